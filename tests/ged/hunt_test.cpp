// Tag hunting: the first child with a tag, and the next sibling with it.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "ged/gednode.h"
#include "ged/gedview.h"

namespace {

struct Nodes {
    std::deque<NODE> nodes;
    std::deque<std::string> texts;

    NODE* make(const char* text)
    {
        texts.emplace_back(text);
        nodes.push_back(NODE{});
        NODE* nd = &nodes.back();
        nd->line = texts.back().data();
        nd->length = static_cast<uint16_t>(texts.back().size());
        return nd;
    }

    // A context with the given children, in order.
    NODE* context(const char* text, std::initializer_list<const char*> children)
    {
        NODE* ctx = make(text);
        NODE** link = &ctx->child;
        for (const char* c : children) {
            NODE* nd = make(c);
            nd->parent = ctx;
            *link = nd;
            link = &nd->sibling;
        }
        return ctx;
    }
};

NODE* nth_child(NODE* nd, int n)
{
    NODE* c = nd->child;
    while (c != nullptr && n-- > 0)
        c = c->sibling;
    return c;
}

TEST(HuntTest, FirstMatchThenEachLaterOne)
{
    Nodes t;
    NODE* ctx = t.context("INDI", {"NAME {0:M}", "SEX {0:1}", "NAME {0:M}"});
    NODE* data = t.make("NAME John /Doe/");
    NODE* first = huntForTags(data, ctx);
    EXPECT_EQ(first, nth_child(ctx, 0));
    NODE* second = huntForMoreTags(data, first);
    EXPECT_EQ(second, nth_child(ctx, 2));
    EXPECT_EQ(huntForMoreTags(data, second), nullptr);
    EXPECT_EQ(huntForTags(t.make("SEX F"), ctx), nth_child(ctx, 1));
    // grammarCtxt itself is never the answer, even when it matches.
    EXPECT_EQ(huntForMoreTags(t.make("SEX"), nth_child(ctx, 1)), nullptr);
}

TEST(HuntTest, TagsCompareAsWholeCaseSignificantWordsAfterTheIdentifier)
{
    Nodes t;
    NODE* root = t.context("grammar", {"indi {1:M}", "@X@ FAM", "INDIV", "- inc", "INDI {0:M}",
                                       "+ check_cardinality", "\t NOTE", "@N1 NOTE"});
    struct {
        const char* data;
        int expected;  // index of the child found, -1 for none
    } cases[] = {
        {"@I1@ INDI", 4},       // identifier skipped, lower-case indi passed over
        {"  INDI", 4},          // leading blanks are not part of the tag
        {"INDI\tx", 4},         // a tab ends the word
        {"FAM", 1},             // a context's own identifier is skipped too
        {"IND", -1},
        {"Indi", -1},
        {"-", 3},               // hook marks match the hook lines
        {"+", 5},
        {"- other", 3},
        {"", -1},
        {"NOTE x", 6},          // a context's leading blanks are skipped
        {"@N1", 7},             // no closing "@": the tag is @N1
    };
    for (const auto& c : cases) {
        NODE* found = huntForTags(t.make(c.data), root);
        EXPECT_EQ(found, c.expected < 0 ? nullptr : nth_child(root, c.expected)) << c.data;
    }
}

TEST(HuntTest, NothingToSearchGivesNone)
{
    Nodes t;
    NODE* leaf = t.make("INDI");
    NODE* data = t.make("INDI");
    EXPECT_EQ(huntForTags(data, leaf), nullptr);
    EXPECT_EQ(huntForMoreTags(data, leaf), nullptr);
    EXPECT_EQ(huntForTags(data, nullptr), nullptr);
    EXPECT_EQ(huntForMoreTags(data, nullptr), nullptr);
    NODE* ctx = t.context("x", {"INDI"});
    EXPECT_EQ(huntForTags(nullptr, ctx), nullptr);
    NODE lineless{};  // a node without text has no tag
    EXPECT_EQ(huntForTags(&lineless, ctx), nullptr);
    NODE* withLineless = t.context("x", {"A"});
    withLineless->child->sibling = &lineless;
    EXPECT_EQ(huntForTags(t.make("B"), withLineless), nullptr);
}

}  // namespace
