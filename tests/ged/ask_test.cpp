// Queries by tag path: whole paths with backtracking and occurrence counts,
// partial paths counted over every starting node, identifiers, and very
// deep trees.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ged/gedask.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedread.h"
#include "ged/gedset.h"

namespace {

class AskTest : public ::testing::Test {
protected:
    POOL* previous = nullptr;

    void SetUp() override {
        previous = ged_get_pool();
        ged_set_pool(ged_open_pool(20000, sizeof(NODE)));
        ASSERT_NE(ged_get_pool(), nullptr);
    }
    void TearDown() override {
        if (ged_get_pool()) ged_get_pool()->ged_destroy_pool();
        ged_set_pool(previous);
    }

    // Reads GEDCOM text into its records, chained as siblings; returns the first.
    NODE* forest(const std::string& text) {
        FILE* fp = tmpfile();
        EXPECT_NE(fp, nullptr);
        fwrite(text.data(), 1, text.size(), fp);
        rewind(fp);
        NODE* first = nullptr;
        NODE* last = nullptr;
        int16_t status = GED_READ_MORE;
        while (status != GED_READ_LAST) {
            NODE* rec = ged_read_nodetree(fp, &status);
            if (rec == nullptr || status == GED_READ_END) break;
            if (first == nullptr) first = rec;
            else ged_connect_sibling(last, rec, -1);
            last = rec;
        }
        fclose(fp);
        return first;
    }

    static std::string line(NODE* nd) { return nd ? nd->line : "(none)"; }
};

const char* kHeader =
    "0 ROOT\n"
    "1 HEAD\n"
    "2 SOUR A\n"
    "3 NAME first source\n"
    "2 SOUR B\n"
    "3 VERS 1\n"
    "3 VERS 2\n"
    "2 GEDC\n"
    "3 VERS 5.5\n"
    "2 SOUR C\n"
    "3 VERS 3\n";

TEST_F(AskTest, WholePaths) {
    NODE* root = forest(kHeader);
    NODE* head = root->child;
    EXPECT_EQ(line(ged_ask(root, "HEAD SOUR VERS", 1)), "VERS 1");  // SOUR A backtracked over
    EXPECT_EQ(line(ged_ask(head, "SOUR VERS", 1)), "VERS 1");
    EXPECT_EQ(line(ged_ask(root, "HEAD GEDC VERS", 1)), "VERS 5.5");
    EXPECT_EQ(ged_ask(root, "HEAD VERS", 1), nullptr);   // skips a level
    EXPECT_EQ(ged_ask(root, "SOUR VERS", 1), nullptr);   // starts below the root's children
    EXPECT_EQ(ged_ask(root, "head", 1), nullptr);        // case counts
    EXPECT_EQ(ged_ask(root, "HEAD SOUR VERS X", 1), nullptr);
    EXPECT_EQ(line(ged_ask(root, "  HEAD   SOUR\tVERS  ", 1)), "VERS 1");
    EXPECT_EQ(line(ged_ask_string(root, "HEAD SOUR", 3)), "SOUR C");

    // Occurrences in document order, across the SOUR lines.
    const char* want[] = {"VERS 1", "VERS 2", "VERS 3", "(none)"};
    for (int16_t n = 1; n <= 4; ++n)
        EXPECT_EQ(line(ged_ask(root, "HEAD SOUR VERS", n)), want[n - 1]) << n;
    for (int16_t n : {int16_t(0), int16_t(-5), int16_t(INT16_MIN)})
        EXPECT_EQ(line(ged_ask(root, "HEAD SOUR VERS", n)), "VERS 1") << n;
}

TEST_F(AskTest, MissingAndEmptyPaths) {
    NODE* root = forest(kHeader);
    EXPECT_EQ(ged_ask(root, nullptr, 1), root);
    EXPECT_EQ(ged_ask(root, nullptr, 0), root);
    EXPECT_EQ(ged_ask(root, nullptr, 2), nullptr);
    EXPECT_EQ(ged_ask(root, "", 1), nullptr);
    EXPECT_EQ(ged_ask(root->child->child->child, "X", 1), nullptr);  // a leaf
    EXPECT_EQ(ged_ask(nullptr, "HEAD", 1), nullptr);
    EXPECT_EQ(ged_ask_partial(root, nullptr, 1), root);
    EXPECT_EQ(ged_ask_partial(root, nullptr, 2), nullptr);
    EXPECT_EQ(ged_ask_partial(root, "", 1), nullptr);
    int16_t n = 1;
    EXPECT_EQ(ged_hunt_tags(nullptr, "HEAD", &n), nullptr);
}

TEST_F(AskTest, HuntCountsDownTheSharedCounter) {
    NODE* root = forest("0 INDI\n1 NAME a\n1 SEX M\n1 NAME b\n1 NAME c\n");
    int16_t n = 3;
    EXPECT_EQ(line(ged_hunt_tags(root->child, "NAME", &n)), "NAME c");
    EXPECT_EQ(n, 0);
    n = 5;
    EXPECT_EQ(ged_hunt_tags(root->child, "NAME", &n), nullptr);
    EXPECT_EQ(n, 2);
    // ged_ask keeps the caller's count.
    int16_t nth = 3;
    EXPECT_EQ(line(ged_ask(root, "NAME", nth)), "NAME c");
    EXPECT_EQ(nth, 3);
    EXPECT_EQ(ged_ask(root, "NAME", 4), nullptr);
}

TEST_F(AskTest, PartialPathsStartAtAnyDepth) {
    NODE* root = forest(
        "0 R\n"
        "1 B\n"
        "2 C x1\n"
        "1 A\n"
        "2 B\n"
        "3 C x2\n"
        "3 C x3\n"
        "0 S\n"
        "1 B\n"
        "2 C x4\n");
    EXPECT_EQ(line(ged_ask_partial(root, "B C", 1)), "C x1");
    EXPECT_EQ(line(ged_ask_partial(root, "B C", 2)), "C x2");
    EXPECT_EQ(line(ged_ask_partial(root, "B C", 3)), "C x3");
    // The walk runs on past the root into the next record.
    EXPECT_EQ(line(ged_ask_partial(root, "B C", 4)), "C x4");
    EXPECT_EQ(ged_ask_partial(root, "B C", 5), nullptr);
    EXPECT_EQ(line(ged_ask_partial(root, "B C", 0)), "C x1");
    EXPECT_EQ(line(ged_ask_partial(root, "C", 2)), "C x2");
    // Nothing below with children.
    EXPECT_EQ(ged_ask_partial(forest("0 R\n"), "R", 1), nullptr);
}

TEST_F(AskTest, Identifiers) {
    NODE* first = forest(
        "0 HEAD\n"
        "0 @I1@ INDI\n"
        "1 NAME x\n"
        "0 @F1@ FAM\n"
        "1 HUSB @I1@\n");
    NODE* indi = first->sibling;
    EXPECT_EQ(ged_inherits(indi, "INDI"), 0);
    EXPECT_EQ(ged_inherits(indi, "INDI {0:M}"), 0);
    EXPECT_NE(ged_inherits(indi, "IND"), 0);
    EXPECT_NE(ged_inherits(nullptr, "INDI"), 0);
    EXPECT_EQ(ged_ask_xref(first, "@I1@"), indi);
    EXPECT_EQ(ged_ask_xref(first, "@F1@"), indi->sibling);
    EXPECT_EQ(ged_ask_xref(first, "I1"), nullptr);
    EXPECT_EQ(ged_ask_xref(indi->sibling, "@I1@"), nullptr);  // only forwards; a pointer is no identifier
    EXPECT_EQ(ged_ask_xref(first, nullptr), nullptr);
    EXPECT_EQ(ged_match_xrefs(0, indi, const_cast<char*>("@I1@"), nullptr), 0);
    EXPECT_NE(ged_match_xrefs(0, first, const_cast<char*>("@I1@"), nullptr), 0);
}

TEST_F(AskTest, VeryDeepTrees) {
    const int depth = 32000;
    std::string text, path;
    for (int i = 0; i < depth; ++i) {
        text += std::to_string(i) + (i == depth - 1 ? " @X1@ A\n" : " A\n");
        if (i > 0) path += "A ";
    }
    NODE* root = forest(text);
    ASSERT_NE(root, nullptr);
    NODE* deepest = ged_ask(root, path.c_str(), 1);
    ASSERT_NE(deepest, nullptr);
    EXPECT_STREQ(deepest->line, "@X1@ A");
    EXPECT_EQ(ged_ask(root, path.c_str(), 2), nullptr);  // backtracks all the way up
    EXPECT_EQ(ged_ask_xref(root, "@X1@"), deepest);
    EXPECT_EQ(ged_ask_partial(root, "A A", depth - 2), deepest);
    EXPECT_EQ(ged_ask_partial(root, "A A", depth - 1), nullptr);
}

} // namespace
