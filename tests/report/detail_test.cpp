// Tag-context tables and the sections read from the run's table of
// contexts: rows, view order, the detail listing and its text quirks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "report/detail.h"
#include "tests/analysis/analysis_support.h"
#include "tests/report/report_support.h"

namespace {

using analysistest::Outcome;
using reporttest::capture;

// A grammar and a file as a run leaves them: counted contexts, contexts
// never met (GIVN, DATE under BIRT, the whole FAM), a violation under INDI
// BIRT, an undefined record type, an extension with a counted child.
const char* const kGrammar =
    "0 INDI {0:M}\n"
    "1 NAME {0:M}\n"
    "2 GIVN {0:1}\n"
    "1 BIRT {0:1}\n"
    "2 DATE {0:1}\n"
    "0 FAM {0:M}\n"
    "1 HUSB {0:1}\n";
const char* const kData =
    "0 @I1@ INDI\n1 NAME a\n1 NAME b\n1 BIRT\n2 XYZ 1\n2 XYZ 2\n1 _UID 1\n2 DATE x\n"
    "0 @I2@ INDI\n1 NAME c\n1 _UID 2\n1 BIRT\n2 XYZ 3\n"
    "0 @X1@ FOO\n";

TEST(DetailSection, SubheadingUnderlinesTheLabel)
{
    EXPECT_EQ(capture([](FILE* fp) { print_tag_context_subheading(fp, "Context Where Found", 1); }),
              "\tTag\tCount  \tContext Where Found\n"
              "\t---\t-------\t-------------------\n");
    EXPECT_EQ(capture([](FILE* fp) { print_tag_context_subheading(fp, "Where", 0); }),
              "\tTag\tWhere\n\t---\t-----\n");
}

TEST(DetailSection, RowShowsTagCountAndParentContext)
{
    const std::string sLong(31, 'L');
    Outcome r;
    analysistest::analyze(r, "0 INDI {0:M}\n1 BIRT {0:1}\n2 NOCOUNT\n0 FOO\n1 BIG c=99999999999\n",
                          "0 INDI\n1 BIRT\n2 XYZ\n2 XYZ\n2 XYZ\n2 XY\n2 ABCD\n2 " + sLong +
                              "\n2 " + sLong + "\n0 FOO\n1 BIG\n");
    const struct { const char* path; int16_t bCount; const char* row; } aCases[] = {
        {"INDI BIRT XYZ", 1, "\tXYZ \t3      \tINDI BIRT\n"},   // three letters get one blank
        {"INDI BIRT XY", 1, "\tXY \t1      \tINDI BIRT\n"},     // one blank, not padded to 4
        {"INDI BIRT ABCD", 1, "\tABCD\t1      \tINDI BIRT\n"},
        {"INDI BIRT NOCOUNT", 1, "\tNOCOUNT\tINDI BIRT\n"},     // never met: no count column
        {"INDI BIRT XYZ", 0, "\tXYZ \tINDI BIRT\n"},
        {"INDI", 1, "\tINDI\t1      \t(Record)\n"},
        {"FOO BIG", 1, "\tBIG \t2147483647      \tFOO\n"},     // a count written in the grammar, held within 32 bits
    };
    for (const auto& c : aCases) {
        int32_t nId = r.context(c.path);
        ASSERT_GE(nId, 0) << c.path;
        EXPECT_EQ(capture([&](FILE* fp) { print_tag_context(fp, run_results(), nId, c.bCount); }), c.row)
            << c.path;
    }
    // A tag too long to show is shown empty.
    int32_t nLong = r.context(("INDI BIRT " + sLong).c_str());
    EXPECT_EQ(capture([&](FILE* fp) { print_tag_context(fp, run_results(), nLong, 1); }),
              "\t\t2      \tINDI BIRT\n");
}

TEST(DetailSection, RowKeepsAContextPathTooLongForThePathArea)
{
    // 150 levels of 30-character tags: far more than the path area holds.
    std::string sData = "0 T0\n", sExpected = "\tLEAF\t1      \tT0";
    for (int i = 1; i <= 150; i++) {
        std::string sTag = std::to_string(i);
        sTag.insert(sTag.begin(), 'T');
        sTag.resize(30, 'x');
        sData.append(std::to_string(i)).append(" ").append(sTag).append("\n");
        sExpected.append(" ").append(sTag);
    }
    sData += "151 LEAF\n";
    sExpected += "\n";
    Outcome r;
    analysistest::analyze(r, "0 HEAD\n", sData);
    const RunResults& t = run_results();
    int32_t nLeaf = -1;
    for (int32_t n = t.size() - 1; n > 0 && nLeaf < 0; --n)
        if (t.word(n).n == 4 && std::string(t.word(n).p, 4) == "LEAF") nLeaf = n;
    ASSERT_GT(nLeaf, 0);
    EXPECT_EQ(capture([&](FILE* fp) { print_tag_context(fp, t, nLeaf, 1); }), sExpected);
}

TEST(DetailSection, ViolationsAndExtensionsInViewOrder)
{
    Outcome r;
    analysistest::analyze(r, kGrammar, kData);
    EXPECT_EQ(capture([&](FILE* fp) { report_tag_violations(fp, run_results()); }),
              "\tXYZ \t3      \tINDI BIRT\n"
              "\tFOO \t1      \t(Record)\n");
    EXPECT_EQ(capture([&](FILE* fp) { report_standards_extensions(fp, run_results()); }),
              "\t_UID\t2      \tINDI\n");

    Outcome n;
    analysistest::analyze(n, "0 INDI\n", "0 INDI\n1 _A\n2 DATE\n2 _B\n3 _C\n0 INDI\n1 _A\n2 DATE\n");
    EXPECT_EQ(capture([&](FILE* fp) { report_standards_extensions(fp, run_results()); }),
              "\t_A \t2      \tINDI\n"
              "\t_B \t1      \tINDI _A\n"
              "\t_C \t1      \tINDI _A _B\n");
}

TEST(DetailSection, DetailListsOccurredContextsAndChangesNothing)
{
    Outcome r;
    analysistest::analyze(r, kGrammar, kData);
    const char* const kExpected =
        "    INDI {0:M}, c=2\n"
        "      NAME {0:M}, c=3\n"
        "      BIRT {0:1}, c=2\n"
        "        XYZ c=3, Exception\n"
        "      _UID c=2, Extension\n"
        "        DATE c=1, Extension\n"
        "    FOO c=1, Exception\n";
    int32_t nLines = 0;
    EXPECT_EQ(capture([&](FILE* fp) { nLines = report_view_detail(fp, run_results()); }), kExpected);
    EXPECT_EQ(nLines, 7);
    // The sections read the table only: any order gives the same text.
    EXPECT_EQ(capture([&](FILE* fp) { report_tag_violations(fp, run_results()); }),
              "\tXYZ \t3      \tINDI BIRT\n\tFOO \t1      \t(Record)\n");
    EXPECT_EQ(capture([&](FILE* fp) { report_view_detail(fp, run_results()); }), kExpected);
}

// Lines as counts are written into them: a count after a long value, the
// line listed whole; a count in a grammar value continued (and its line
// listed even when never met), an empty value with its delimiter.
TEST(DetailSection, DetailLinesAsTheirCountsWriteThem)
{
    std::string sValue(240, 'v');
    Outcome r;
    analysistest::analyze(r, "0 NOTE " + sValue + "\n0 INDI\n1 NOTE abc=7 {0:1}\n1 SEX c=2\n1 NAME \n",
                          "0 NOTE x\n0 INDI\n1 NOTE a\n1 NAME n\n0 INDI\n1 NAME m\n");
    EXPECT_EQ(capture([&](FILE* fp) { report_view_detail(fp, run_results()); }),
              "    NOTE " + sValue + ", c=1\n"
              "    INDI c=2\n"
              "      NOTE abc=8\n"
              "      SEX c=2\n"
              "      NAME c=2\n");
    EXPECT_EQ(r.line("INDI NAME"), "NAME c=2");
}

// Data tags that only look like a marker or a hook ("error", "-") are
// contexts of their own: listed, counted, and violations like any other.
TEST(DetailSection, DataTagsNamedLikeMarkersAndHooksAreContexts)
{
    Outcome r;
    analysistest::analyze(r, "0 INDI {0:M}\n", "0 INDI\n1 ERROR\n2 error : invalid tag\n1 -\n1 -\n");
    EXPECT_EQ(capture([&](FILE* fp) { report_tag_violations(fp, run_results()); }),
              "\tERROR\t1      \tINDI\n"
              "\terror\t1      \tINDI ERROR\n"
              "\t- \t2      \tINDI\n");
    EXPECT_EQ(capture([&](FILE* fp) { report_view_detail(fp, run_results()); }),
              "    INDI {0:M}, c=1\n"
              "      ERROR c=1, Exception\n"
              "        error c=1, Exception\n"
              "      - c=2, Exception\n");
}

} // namespace
