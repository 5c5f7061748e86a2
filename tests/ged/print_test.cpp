// Tree listings for people: level numbers, indentation, line counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ged/gedprint.h"
#include "tests/ged/tree_build.h"

using treebuild::build;
using treebuild::nth;

namespace {

// Checks the text and the returned line count of two tree listers, one writing level numbers and
// one indenting two spaces per level. Each test builds a tree and mostly runs the lister through
// one helper, which captures the output in a temporary file and hands back text and count. The
// trees range from a null pointer to very deep chains.
class Print : public treebuild::TreePool {};

using Lister = int16_t (*)(NODE*, FILE*);

// The text printed by fn, and its result.
std::string listed(Lister fn, NODE* tree, int16_t* count)
{
    FILE* fp = tmpfile();
    // An ASSERT_ macro returns void and cannot be used here, so the null check is repeated by
    // hand; count then stays unset.
    EXPECT_NE(fp, nullptr);
    if (!fp)
        return "";
    *count = fn(tree, fp);
    std::string out;
    rewind(fp);
    // An int keeps EOF distinct from a byte of 0xFF.
    for (int ch; (ch = getc(fp)) != EOF;)
        out += static_cast<char>(ch);
    fclose(fp);
    return out;
}

TEST_F(Print, LevelsAndIndentation)
{
    // FAM is a sibling of the root, so it is neither printed nor counted.
    NODE* rec = build("0 INDI|1 BIRT|2 DATE 1 JAN 1900|1 SEX M|0 FAM");
    int16_t n = 0;
    EXPECT_EQ(listed(ged_print_levels, rec, &n), "0 INDI\n1 BIRT\n2 DATE 1 JAN 1900\n1 SEX M\n");
    EXPECT_EQ(n, 4);
    EXPECT_EQ(listed(ged_print_indented, rec, &n), "INDI\n  BIRT\n    DATE 1 JAN 1900\n  SEX M\n");
    EXPECT_EQ(n, 4);
    // A subtree is listed from level 0.
    EXPECT_EQ(listed(ged_print_indented, nth(rec, 1), &n), "BIRT\n  DATE 1 JAN 1900\n");
    EXPECT_EQ(n, 2);
}

TEST_F(Print, NullsAndNodesWithoutText)
{
    int16_t n = 5;
    EXPECT_EQ(listed(ged_print_levels, nullptr, &n), "");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ged_print_levels(build("0 HEAD"), nullptr), 0);
    NODE bare{};
    EXPECT_EQ(listed(ged_print_levels, &bare, &n), "0 \n");
    EXPECT_EQ(listed(ged_print_indented, &bare, &n), "\n");
    EXPECT_EQ(n, 1);
}

TEST_F(Print, CountStopsAt16BitLimit)
{
    NODE* rec = build("0 R");
    NODE* last = nullptr;
    for (int i = 0; i < 33000; i++) {
        NODE* nd = ged_copy_node("C", nullptr, nullptr);
        ASSERT_NE(nd, nullptr);
        nd->parent = rec;
        (last ? last->sibling : rec->child) = nd;
        last = nd;
    }
    int16_t n = 0;
    std::string out = listed(ged_print_levels, rec, &n);
    EXPECT_EQ(n, INT16_MAX);
    // "0 R\n" and each "1 C\n" take 4 bytes: 33,001 lines, 132,004 bytes, while the count stays at
    // 32,767.
    EXPECT_EQ(out.size(), 4u + 33000u * 4u);  // every line still printed
}

TEST_F(Print, DeepTrees)
{
    NODE* rec = treebuild::deep_chain(treebuild::kDeep, [](int) { return std::string("X"); });
    ASSERT_NE(rec, nullptr);
    int16_t n = 0;
    std::string out = listed(ged_print_levels, rec, &n);
    EXPECT_EQ(n, treebuild::kDeep);
    std::string last = std::to_string(treebuild::kDeep - 1) + " X\n";
    EXPECT_EQ(out.substr(out.size() - last.size()), last);

    // Indentation grows with the square of the depth: a shallower chain.
    rec = treebuild::deep_chain(1000, [](int) { return std::string("X"); });
    out = listed(ged_print_indented, rec, &n);
    EXPECT_EQ(n, 1000);
    // The root has no indent, so the 1000th line has 999 * 2 = 1998 spaces.
    last = std::string(2 * 999, ' ') + "X\n";
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

} // namespace
