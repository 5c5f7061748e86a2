// Making nodes, copying trees and building tag paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ged/gedcopy.h"
#include "ged/gedtree.h"
#include "tests/ged/tree_build.h"

using treebuild::build;
using treebuild::nth;
using treebuild::tagged;
using treebuild::show;

namespace {

// Tests node creation, record copies and tag paths: trees are built from short strings with "|"
// between lines, passed to the ged_ functions and turned back into text by show for comparison.
// Clones must point into the source text, while copies must own theirs. Nodes come from whichever
// pool is current, so the last test, which swaps the pool and the heap function, has to put both
// back before it goes on.
class TreeCopy : public treebuild::TreePool {};

TEST_F(TreeCopy, CloneSharesTextCopyDoesNot)
{
    char text[] = "NAME John";
    NODE* clone = ged_clone_node(text, nullptr, nullptr);
    NODE* copy = ged_copy_node(text, nullptr, nullptr);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(clone->line, text);
    EXPECT_EQ(clone->length, 9);
    EXPECT_EQ(copy->length, 9);
    // One write through the array separates the two: the clone now reads SAME John, the copy still
    // NAME John.
    text[0] = 'S';
    EXPECT_STREQ(clone->line, "SAME John");
    EXPECT_STREQ(copy->line, "NAME John");
    EXPECT_EQ(clone->parent, nullptr);

    // Null text is legal for a clone and gives a node with no line and length 0, not a null
    // result.
    NODE* empty = ged_clone_node(nullptr, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->line, nullptr);
    EXPECT_EQ(empty->length, 0);
}

TEST_F(TreeCopy, NewNodesAdoptTheirChildChainOnly)
{
    NODE* kids = build("0 A|0 B|0 C");
    NODE* sibs = build("0 X|1 X1|0 Y");
    NODE* other = ged_copy_node("O", nullptr, nullptr);
    // Gives X a parent that is neither null nor the new node, so a rewritten link would show in
    // the check below.
    sibs->parent = other;   // the sibling chain's links stay as they are
    NODE* nd = ged_copy_node("P", kids, sibs);
    ASSERT_NE(nd, nullptr);
    for (NODE* c = kids; c; c = c->sibling)
        EXPECT_EQ(c->parent, nd);
    EXPECT_EQ(nd->sibling, sibs);
    EXPECT_EQ(sibs->parent, other);
    EXPECT_EQ(nd->parent, nullptr);
    // With false, show leaves out the siblings X and Y. A, B and C were built at level 0 and now
    // print at 1, one below their new parent.
    EXPECT_EQ(show(nd, false), "0 P|1 A|1 B|1 C");
}

TEST_F(TreeCopy, TreeCopiesTakeOneRecord)
{
    // The second INDI record is there to prove that a copy stops before the root's sibling.
    const char* text = "0 @I1@ INDI|1 NAME A /B/|2 GIVN A|2 SURN B|1 BIRT|2 DATE 1900|2 PLAC X|1 SEX M|0 @I2@ INDI";
    NODE* rec = build(text);
    for (bool bCopy : {false, true}) {
        NODE* dup = bCopy ? ged_copy_tree(rec) : ged_clone_tree(rec);
        ASSERT_NE(dup, nullptr);
        EXPECT_EQ(dup->sibling, nullptr);
        EXPECT_EQ(dup->parent, nullptr);
        EXPECT_EQ(show(dup), show(rec, false));
        // Indexes follow line order, INDI at 0 to SEX at 7. Equal text is already proved by show,
        // so only the addresses are compared: shared for a clone, separate for a copy.
        for (int i = 0; i < 8; i++) {
            if (bCopy)
                EXPECT_NE(nth(dup, i)->line, nth(rec, i)->line);
            else
                EXPECT_EQ(nth(dup, i)->line, nth(rec, i)->line);
        }
    }
    // A subtree with three children: copies of the same lines, in order.
    NODE* birt = nth(rec, 4);
    EXPECT_EQ(show(ged_copy_tree(nth(rec, 1))), "0 NAME A /B/|1 GIVN A|1 SURN B");
    EXPECT_EQ(show(ged_copy_tree(birt)), "0 BIRT|1 DATE 1900|1 PLAC X");
    EXPECT_EQ(ged_copy_tree(nullptr), nullptr);
    EXPECT_EQ(ged_duplicate_tree(rec, nullptr), nullptr);
}

TEST_F(TreeCopy, DeepTreeCopiesWithoutRecursion)
{
    NODE* root = treebuild::deep_chain(treebuild::kDeep, [](int i) { return tagged("T", i); });
    ASSERT_NE(root, nullptr);
    NODE* dup = ged_copy_tree(root);
    ASSERT_NE(dup, nullptr);
    int depth = 0;
    NODE* a = root;
    NODE* b = dup;
    // Both chains are walked in step, and the fatal checks stop at the first bad level.
    for (; a && b; a = a->child, b = b->child, depth++) {
        ASSERT_STREQ(a->line, b->line);
        ASSERT_EQ(b->sibling, nullptr);
        if (b->child) {
            ASSERT_EQ(b->child->parent, b);
        }
    }
    EXPECT_EQ(depth, treebuild::kDeep);
    // The loop ends when either chain does, so the depth alone would not notice a copy that is too
    // long.
    EXPECT_EQ(b, nullptr);
}

TEST_F(TreeCopy, MakePath)
{
    struct Case {
        const char* path;
        std::vector<const char*> lines;   // from the first node down
    };
    // One separator stays on the line of the tag before it and further blanks vanish: "SOUR  VERS
    // " gives "SOUR " and "VERS ". An empty path still makes one node, a null path none.
    const Case cases[] = {
        {"HEAD SOUR VERS", {"HEAD ", "SOUR ", "VERS"}},
        {"HEAD", {"HEAD"}},
        {"", {""}},
        {"HEAD\tSOUR  VERS ", {"HEAD\t", "SOUR ", "VERS "}},
        // Blanks before the first tag stay on its line and make no extra node.
        {"  HEAD SOUR", {"  HEAD ", "SOUR"}},
    };
    for (const Case& c : cases) {
        NODE* nd = ged_make_path(c.path);
        ASSERT_NE(nd, nullptr) << c.path;
        EXPECT_EQ(nd->parent, nullptr);
        size_t i = 0;
        for (NODE* p = nd; p; p = p->child, i++) {
            // Must come before the lookup, or a surplus node would index past the vector. The
            // count after the loop catches missing nodes.
            ASSERT_LT(i, c.lines.size()) << c.path;
            EXPECT_STREQ(p->line, c.lines[i]) << c.path;
            EXPECT_EQ(p->length, std::strlen(p->line));
            EXPECT_EQ(p->sibling, nullptr);
            if (p->child) {
                EXPECT_EQ(p->child->parent, p);
            }
        }
        EXPECT_EQ(i, c.lines.size()) << c.path;
    }
    EXPECT_EQ(ged_make_path(nullptr), nullptr);
}

void* refuse_heap(size_t)
{
    return nullptr;
}

int16_t quiet_handler(int16_t, NODE*)
{
    return 1;
}

TEST_F(TreeCopy, NoPoolOrNoMemoryGivesNull)
{
    // Built while the fixture's pool is still current, because the copies below need a source
    // after the pool is taken away.
    NODE* rec = build("0 HEAD|1 SOUR|2 VERS");
    char text[] = "X";
    ged_set_pool(nullptr);
    EXPECT_EQ(ged_clone_node(text, nullptr, nullptr), nullptr);
    EXPECT_EQ(ged_copy_node("X", nullptr, nullptr), nullptr);
    EXPECT_EQ(ged_clone_tree(rec), nullptr);
    EXPECT_EQ(ged_copy_tree(rec), nullptr);
    EXPECT_EQ(ged_make_path("HEAD SOUR"), nullptr);
    ged_set_pool(pool_);

    // The pool runs dry in the middle of a copy: null, the source intact.
    // The heap refuses new chunks and the first one keeps room for one small
    // node only.
    std::string big(5000, 'x');
    NODE* fits = build(std::string("0 R|1 ") + big);
    ASSERT_NE(fits, nullptr);
    // Opened before the heap is refused, since its first chunk comes from the heap too.
    POOL* small = ged_set_pool(ged_open_pool(4000, sizeof(NODE)));
    ASSERT_NE(small, nullptr);
    ged_set_error_handler(quiet_handler);
    ged_set_heap_alloc(refuse_heap);
    // Uses up all but room bytes of the first chunk: with 4000 free and a room of 200, it takes
    // 3800.
    auto leave = [small](uint32_t room) {
        ASSERT_NE(ged_alloc_pool(small->firstChunk->free - room), nullptr);
    };
    leave(200);
    EXPECT_EQ(ged_copy_tree(fits), nullptr);
    EXPECT_EQ(show(fits), std::string("0 R|1 ") + big);
    // Empties the chunk again, so the path case starts from the same 200 bytes.
    ged_reset_pool();
    leave(200);
    EXPECT_EQ(ged_make_path((std::string("HEAD ") + big).c_str()), nullptr);
    // Destroys the current pool, so it must run before the fixture's pool is set again.
    ged_destroy_pool();
    ged_set_pool(pool_);

    // A line a 16-bit length cannot count makes no node.
    ged_set_heap_alloc(nullptr);
    std::string huge(70000, 'x');
    EXPECT_EQ(ged_clone_node(huge.data(), nullptr, nullptr), nullptr);
    EXPECT_EQ(ged_copy_node(huge.c_str(), nullptr, nullptr), nullptr);
}

} // namespace
