// Tag-context tables and the walks over the annotated grammar view.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "report/detail.h"
#include "tests/report/report_support.h"
#include "tests/ged/tree_build.h"

#include "ged/gedtree.h"

namespace {

using reporttest::capture;

// A view as the record pass leaves it: counted contexts, contexts never
// met (GIVN, DATE under BIRT, the whole FAM), a violation under INDI BIRT,
// an undefined record type, an extension with a counted child, hook lines.
const char* kView =
    "0 grammar"
    "|1 INDI {0:M}, c=2"
    "|2 - inc"
    "|2 + check_cardinality"
    "|2 - xpointer"
    "|2 NAME {0:M}, c=3"
    "|3 - check_name"
    "|3 GIVN {0:1}"
    "|2 BIRT {0:1}, c=1"
    "|3 DATE {0:1}"
    "|3 XYZ c=3"
    "|4 error : invalid tag"
    "|2 _UID c=2"
    "|3 DATE c=1"
    "|1 FOO c=1"
    "|2 - inc"
    "|2 error : invalid tag"
    "|1 FAM {0:M}"
    "|2 - inc"
    "|2 + check_cardinality"
    "|2 HUSB {0:1}"
    "|3 - pointer";

class DetailTest : public treebuild::TreePool {};

TEST_F(DetailTest, SubheadingUnderlinesTheLabel)
{
    EXPECT_EQ(capture([](FILE* fp) { print_tag_context_subheading(fp, "Context Where Found", 1); }),
              "\tTag\tCount  \tContext Where Found\n"
              "\t---\t-------\t-------------------\n");
    EXPECT_EQ(capture([](FILE* fp) { print_tag_context_subheading(fp, "Parent Context Where Found", 1); }),
              "\tTag\tCount  \tParent Context Where Found\n"
              "\t---\t-------\t--------------------------\n");
    EXPECT_EQ(capture([](FILE* fp) { print_tag_context_subheading(fp, "Where", 0); }),
              "\tTag\tWhere\n\t---\t-----\n");
}

TEST_F(DetailTest, RowShowsTagCountAndParentContext)
{
    const std::string sLong(31, 'L');
    NODE* ndRoot = treebuild::build(
        "0 grammar|1 INDI {0:M}, c=4|2 BIRT {0:1}, c=3"
        "|3 XYZ c=3|3 XY c=12|3 ABCD c=1|3 " + sLong + " c=2|3 NOCOUNT"
        "|1 FOO c=1|2 BIG c=99999999999");
    ASSERT_NE(ndRoot, nullptr);
    const struct { int nNode; int16_t bCount; const char* lpRow; } aCases[] = {
        {3, 1, "\tXYZ \t3      \tINDI BIRT\n"},       // three letters get one blank
        {4, 1, "\tXY \t12      \tINDI BIRT\n"},       // one blank, not padded to 4
        {5, 1, "\tABCD\t1      \tINDI BIRT\n"},
        {6, 1, "\t\t2      \tINDI BIRT\n"},           // a tag too long is shown empty
        {7, 1, "\tNOCOUNT\tINDI BIRT\n"},             // no "c=": no count column
        {3, 0, "\tXYZ \tINDI BIRT\n"},
        {8, 1, "\tFOO \t1      \t(Record)\n"},
        {9, 1, "\tBIG \t2147483647      \tFOO\n"},    // held within 32 bits
    };
    for (const auto& c : aCases) {
        NODE* nd = treebuild::nth(ndRoot, c.nNode);
        EXPECT_EQ(capture([&](FILE* fp) { print_tag_context(fp, nd, c.bCount); }), c.lpRow)
            << "node " << c.nNode;
    }
}

TEST_F(DetailTest, RowKeepsAContextPathTooLongForThePathArea)
{
    // 150 levels of 30-character tags: far more than the path area holds.
    std::string sSpec = "0 grammar", sExpected = "\tLEAF\t1      \t";
    for (int i = 1; i <= 150; i++) {
        std::string sTag = treebuild::tagged("T", i);
        sTag.resize(30, 'x');
        sSpec.append("|").append(std::to_string(i)).append(" ").append(sTag);
        sExpected.append(i > 1 ? " " : "").append(sTag);
    }
    sSpec += "|151 LEAF c=1";
    sExpected += "\n";
    NODE* ndRoot = treebuild::build(sSpec);
    ASSERT_NE(ndRoot, nullptr);
    EXPECT_EQ(capture([&](FILE* fp) { print_tag_context(fp, treebuild::nth(ndRoot, 151), 1); }),
              sExpected);
}

TEST_F(DetailTest, ViolationsAndExtensionsInViewOrder)
{
    NODE* ndRoot = treebuild::build(kView);
    ASSERT_NE(ndRoot, nullptr);
    EXPECT_EQ(capture([&](FILE* fp) { ged_apply_tree(ndRoot, 0, 1, report_tag_violations, fp, nullptr); }),
              "\tXYZ \t3      \tINDI BIRT\n"
              "\tFOO \t1      \t(Record)\n");
    EXPECT_EQ(capture([&](FILE* fp) {
                  ged_apply_tree(ndRoot, 0, 1, report_standards_extensions, fp, nullptr);
              }),
              "\t_UID\t2      \tINDI\n");
}

TEST_F(DetailTest, NestedExtensionsEachGetARow)
{
    NODE* ndRoot = treebuild::build("0 grammar|1 INDI c=1|2 _A c=2|3 DATE c=2|3 _B c=1|4 _C c=1");
    ASSERT_NE(ndRoot, nullptr);
    EXPECT_EQ(capture([&](FILE* fp) {
                  ged_apply_tree(ndRoot, 0, 1, report_standards_extensions, fp, nullptr);
              }),
              "\t_A \t2      \tINDI\n"
              "\t_B \t1      \tINDI _A\n"
              "\t_C \t1      \tINDI _A _B\n");
}

TEST_F(DetailTest, DetailListsOccurredContextsAndDropsHooksAndMarkers)
{
    NODE* ndRoot = treebuild::build(kView);
    ASSERT_NE(ndRoot, nullptr);
    int16_t nLines = 0;
    std::string sText = capture([&](FILE* fp) {
        ged_apply_tree2(ged_get_child(ndRoot), 2, 1, report_view_detail, fp, &nLines);
    });
    EXPECT_EQ(sText,
              "    INDI {0:M}, c=2\n"
              "      NAME {0:M}, c=3\n"
              "      BIRT {0:1}, c=1\n"
              "        XYZ c=3, Exception\n"
              "      _UID c=2, Extension\n"
              "        DATE c=1, Extension\n"
              "    FOO c=1, Exception\n");
    EXPECT_EQ(nLines, 7);
    // Hooks and markers are gone from every listed context; a context that
    // never occurred keeps its subtree as it was.
    EXPECT_EQ(treebuild::show(ndRoot),
              "0 grammar"
              "|1 INDI {0:M}, c=2"
              "|2 NAME {0:M}, c=3"
              "|3 GIVN {0:1}"
              "|2 BIRT {0:1}, c=1"
              "|3 DATE {0:1}"
              "|3 XYZ c=3"
              "|2 _UID c=2"
              "|3 DATE c=1"
              "|1 FOO c=1"
              "|1 FAM {0:M}"
              "|2 - inc"
              "|2 + check_cardinality"
              "|2 HUSB {0:1}"
              "|3 - pointer");
}

TEST_F(DetailTest, DetailKeepsLongLinesWhole)
{
    std::string sValue(300, 'v');
    NODE* ndRoot = treebuild::build("0 grammar|1 NOTE " + sValue + ", c=1|2 error : invalid tag");
    ASSERT_NE(ndRoot, nullptr);
    EXPECT_EQ(capture([&](FILE* fp) {
                  ged_apply_tree2(ged_get_child(ndRoot), 2, 1, report_view_detail, fp, nullptr);
              }),
              "    NOTE " + sValue + ", c=1, Exception\n");
}

// Data tags that only look like a marker ("ERROR", "errors") are contexts
// of their own: they are listed, and their parent is not taken for a
// violation.
TEST_F(DetailTest, DataTagsNamedErrorAreNotMarkers)
{
    NODE* ndRoot = treebuild::build(
        "0 grammar|1 INDI {0:M}, c=1|2 ERROR c=1|3 error : invalid tag"
        "|2 errors c=2|3 error : invalid tag");
    ASSERT_NE(ndRoot, nullptr);
    EXPECT_EQ(capture([&](FILE* fp) { ged_apply_tree(ndRoot, 0, 1, report_tag_violations, fp, nullptr); }),
              "\tERROR\t1      \tINDI\n"
              "\terrors\t2      \tINDI\n");
    EXPECT_EQ(capture([&](FILE* fp) {
                  ged_apply_tree2(ged_get_child(ndRoot), 2, 1, report_view_detail, fp, nullptr);
              }),
              "    INDI {0:M}, c=1\n"
              "      ERROR c=1, Exception\n"
              "      errors c=2, Exception\n");
}

} // namespace
