// Editing trees: connecting and removing chains, moving, promoting,
// pruning, and the four line rewrites with their in-place reuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ged/gedset.h"
#include "ged/gedtree.h"
#include "tests/ged/tree_build.h"

using treebuild::build;
using treebuild::nth;
using treebuild::show;

namespace {

class TreeEdit : public treebuild::TreePool {};

// The lines of a sibling chain, blank-separated; "!" marks a node whose
// parent is not `parent`.
std::string chain(NODE* nd, NODE* parent)
{
    std::string out;
    for (; nd; nd = nd->sibling) {
        if (!out.empty())
            out += ' ';
        out += nd->line;
        if (nd->parent != parent)
            out += '!';
    }
    return out;
}

// Makes a chain of nodes from blank-separated words.
NODE* words(const char* text)
{
    NODE* first = nullptr;
    NODE* last = nullptr;
    std::string s = text;
    size_t at = 0;
    while (at < s.size()) {
        size_t sp = s.find(' ', at);
        if (sp == std::string::npos)
            sp = s.size();
        NODE* nd = ged_copy_node(s.substr(at, sp - at).c_str(), nullptr, nullptr);
        if (last)
            last->sibling = nd;
        else
            first = nd;
        last = nd;
        at = sp + 1;
    }
    return first;
}

TEST_F(TreeEdit, ConnectChildPositions)
{
    struct Case {
        const char* children;   // existing children ("" for none)
        const char* insert;
        int16_t pos;
        const char* expect;
    };
    const Case cases[] = {
        {"C1 C2", "X1 X2 X3", 1, "X1 X2 X3 C1 C2"},
        {"C1", "X", 3, "C1 X"},
        {"C1 C2 C3", "X", 2, "C1 X C2 C3"},
        {"C1 C2 C3", "X Y", 3, "C1 C2 X Y C3"},
        {"", "X Y", -1, "X Y"},
        {"", "X", 5, "X"},
        {"C1 C2", "X", 0, "C1 C2 X"},
        {"C1 C2", "X", -1, "C1 C2 X"},
        {"C1 C2", "X", INT16_MIN, "C1 C2 X"},
        {"C1 C2", "X", INT16_MAX, "C1 C2 X"},
    };
    for (const Case& c : cases) {
        NODE* parent = ged_copy_node("P", words(c.children), nullptr);
        NODE* ins = words(c.insert);
        EXPECT_EQ(ged_connect_child(parent, ins, c.pos), ins);
        EXPECT_EQ(chain(parent->child, parent), c.expect) << c.children << " + " << c.insert << " @" << c.pos;
    }
    EXPECT_EQ(ged_connect_child(nullptr, words("X"), 1), nullptr);
}

TEST_F(TreeEdit, ConnectNullChainsDetachOrCut)
{
    NODE* parent = ged_copy_node("P", words("C1 C2"), nullptr);
    NODE* first = parent->child;
    EXPECT_EQ(ged_connect_child(parent, nullptr, 1), nullptr);
    EXPECT_EQ(parent->child, nullptr);
    EXPECT_EQ(first->parent, parent);   // detached nodes keep their links

    NODE* s = words("A B C D");
    EXPECT_EQ(ged_connect_sibling(s, nullptr, 1), nullptr);
    EXPECT_EQ(chain(s, nullptr), "A");
    s = words("A B C D");
    EXPECT_EQ(ged_connect_sibling(s, nullptr, 2), nullptr);
    EXPECT_EQ(chain(s, nullptr), "A B");
    // Under a parent with children, a null chain at k cuts after the (k-1)-th.
    parent = ged_copy_node("P", words("C1 C2 C3"), nullptr);
    EXPECT_EQ(ged_connect_child(parent, nullptr, 3), nullptr);
    EXPECT_EQ(chain(parent->child, parent), "C1 C2");
}

TEST_F(TreeEdit, ConnectSibling)
{
    struct Case {
        const char* chainText;
        const char* insert;
        int16_t pos;
        const char* expect;
    };
    const Case cases[] = {
        {"A B C", "X Y", 1, "A X Y B C"},
        {"A B C", "X", 2, "A B X C"},
        {"A B C", "X", 9, "A B C X"},
        {"A B C", "X Y", -1, "A B C X Y"},
        {"A", "X", 0, "A X"},
    };
    for (const Case& c : cases) {
        NODE* parent = ged_copy_node("P", words(c.chainText), nullptr);
        NODE* ins = words(c.insert);
        NODE* insLast = ged_get_last_sibling(ins);
        EXPECT_EQ(ged_connect_sibling(parent->child, ins, c.pos), insLast);
        EXPECT_EQ(chain(parent->child, parent), c.expect);
    }
    NODE* x = words("X");
    EXPECT_EQ(ged_connect_sibling(nullptr, x, 1), x);
    EXPECT_EQ(x->sibling, nullptr);
}

TEST_F(TreeEdit, RemoveSubtreeChildrenSiblings)
{
    NODE* r = build("0 R|1 A|1 B|2 B1|1 C");
    NODE* b = nth(r, 2);
    EXPECT_EQ(ged_remove_subtree(b), r);
    EXPECT_EQ(show(r), "0 R|1 A|1 C");
    EXPECT_EQ(show(b), "0 B|1 B1");
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->sibling, nullptr);
    EXPECT_EQ(ged_remove_subtree(nth(r, 1)), r);   // first child
    EXPECT_EQ(show(r), "0 R|1 C");
    EXPECT_EQ(ged_remove_subtree(r), nullptr);     // a root
    EXPECT_EQ(ged_remove_subtree(nullptr), nullptr);

    r = build("0 R|1 A|2 A1|1 B|1 C");
    NODE* a = nth(r, 1);
    EXPECT_EQ(ged_remove_children(a), nth(r, 2));
    EXPECT_EQ(show(r), "0 R|1 A|1 B|1 C");
    EXPECT_EQ(ged_remove_siblings(a), nth(r, 2));
    EXPECT_EQ(show(r), "0 R|1 A");
    EXPECT_EQ(ged_remove_children(nullptr), nullptr);
    EXPECT_EQ(ged_remove_siblings(nullptr), nullptr);
}

TEST_F(TreeEdit, MoveNodes)
{
    NODE* r = build("0 R|1 A|2 A1|1 B|1 C");
    NODE* a = nth(r, 1);
    NODE* c = nth(r, 4);
    EXPECT_EQ(ged_move_to_child(a, c, -1), a);
    EXPECT_EQ(show(r), "0 R|1 B|1 C|2 A|3 A1");
    NODE* b = nth(r, 1);
    EXPECT_EQ(ged_move_to_sibling(b, c, 1), b);
    EXPECT_EQ(show(r), "0 R|1 C|2 A|3 A1|1 B");
    // A root moves with the roots that follow it.
    NODE* f = build("0 X|0 Y");
    ged_move_to_child(f, nth(r, 2), 1);
    EXPECT_EQ(show(r), "0 R|1 C|2 A|3 X|3 Y|3 A1|1 B");
    // Moving nothing leaves the target alone.
    EXPECT_EQ(ged_move_to_child(nullptr, r, 1), nullptr);
    EXPECT_EQ(ged_move_to_sibling(nullptr, nth(r, 1), 1), nullptr);
    EXPECT_EQ(show(r), "0 R|1 C|2 A|3 X|3 Y|3 A1|1 B");
}

TEST_F(TreeEdit, RemoveNodeKeepsDescendants)
{
    // With children: N takes F's line and children; S and T follow N.
    NODE* r = build("0 R|1 N|2 F|3 F1|3 F2|2 S|3 S1|2 T|1 Z");
    NODE* n = nth(r, 1);
    ged_remove_node(n);
    EXPECT_EQ(nth(r, 1), n);
    EXPECT_EQ(show(r), "0 R|1 F|2 F1|2 F2|1 S|2 S1|1 T|1 Z");

    // Without children: unlinked and cleared (first, middle, and a root).
    r = build("0 R|1 A|1 B|1 C");
    NODE* b = nth(r, 2);
    ged_remove_node(b);
    EXPECT_EQ(show(r), "0 R|1 A|1 C");
    EXPECT_EQ(b->line, nullptr);
    EXPECT_EQ(b->length, 0);
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->sibling, nullptr);
    ged_remove_node(nth(r, 1));
    EXPECT_EQ(show(r), "0 R|1 C");
    NODE* lone = build("0 L");
    ged_remove_node(lone);
    EXPECT_EQ(lone->line, nullptr);
    ged_remove_node(nullptr);
}

TEST_F(TreeEdit, PromoteMergesIntoTheParent)
{
    NODE* r = build("0 R|1 P|2 A|2 N|3 N1|3 N2|2 B|1 Z");
    NODE* p = nth(r, 1);
    NODE* n = nth(r, 3);
    ged_promote(n);
    EXPECT_EQ(show(r), "0 R|1 N|2 N1|2 N2|2 A|2 B|1 Z");
    EXPECT_EQ(nth(r, 1), p);
    // A childless node is simply unlinked (the parent still takes its line).
    r = build("0 R|1 P|2 A|2 L");
    ged_promote(nth(r, 3));
    EXPECT_EQ(show(r), "0 R|1 L|2 A");
    NODE* root = build("0 R|1 A");
    ged_promote(root);
    EXPECT_EQ(show(root), "0 R|1 A");
    ged_promote(nullptr);
}

TEST_F(TreeEdit, PruneKeepsValuedBranches)
{
    struct Case {
        const char* tree;
        int16_t forest;
        bool kept;          // the result is the tree (not null)
        const char* expect;
    };
    const Case cases[] = {
        // Only a grandchild carries a value.
        {"0 R|1 A|2 G v|2 H|1 B|2 B1|1 C", 0, true, "0 R|1 A|2 G v"},
        {"0 R v|1 A|1 B", 0, true, "0 R v"},
        {"0 R|1 A x|1 B|1 C y|1 D|2 E|1 F z", 0, true, "0 R|1 A x|1 C y|1 F z"},
        {"0 R|1 A|2 B|3 C", 0, false, "0 R"},
        {"0 R", 0, false, "0 R"},
        // The forest: every root pruned in turn; the flag off keeps to one.
        {"0 R|1 A|1 B v|0 S|1 C v|1 D", 1, true, "0 R|1 B v|0 S|1 C v"},
        {"0 R|1 A|1 B v|0 S|1 C v|1 D", 0, true, "0 R|1 B v|0 S|1 C v|1 D"},
        // A bare root ends the work at once; later roots are left as they are.
        {"0 R|1 A|0 S|1 B", 1, false, "0 R|0 S|1 B"},
    };
    for (const Case& c : cases) {
        NODE* r = build(c.tree);
        NODE* got = ged_prune_tree(r, c.forest);
        EXPECT_EQ(got, c.kept ? r : nullptr) << c.tree;
        EXPECT_EQ(show(r), c.expect) << c.tree;
    }
    EXPECT_EQ(ged_prune_tree(nullptr, 1), nullptr);
}

TEST_F(TreeEdit, PruneDeepAndWideTrees)
{
    // A 32,000-level chain with a value at the bottom stays whole; without
    // it everything below the root goes.
    const int n = treebuild::kDeep;
    NODE* keep = treebuild::deep_chain(n, [n](int i) { return i == n - 1 ? std::string("L v") : std::string("T"); });
    EXPECT_EQ(ged_prune_tree(keep, 0), keep);
    int depth = 0;
    for (NODE* nd = keep; nd; nd = nd->child)
        depth++;
    EXPECT_EQ(depth, n);
    NODE* drop = treebuild::deep_chain(n, [](int) { return std::string("T"); });
    EXPECT_EQ(ged_prune_tree(drop, 0), nullptr);
    EXPECT_EQ(drop->child, nullptr);

    // A wide record: valued and valueless leaves and branches interleaved.
    std::string text = "0 R";
    std::string expect = "0 R";
    for (int i = 0; i < 3000; i++) {
        switch (i % 4) {
        case 0: text += "|1 K v"; expect += "|1 K v"; break;
        case 1: text += "|1 E"; break;
        case 2: text += "|1 B|2 E|2 K w"; expect += "|1 B|2 K w"; break;
        case 3: text += "|1 B|2 E|3 E"; break;
        }
    }
    NODE* wide = build(text);
    EXPECT_EQ(ged_prune_tree(wide, 0), wide);
    EXPECT_EQ(show(wide), expect);
}

// ---- Line rewriting -------------------------------------------------------

struct Rewrite {
    const char* line;
    const char* arg;
    const char* expect;
    bool inPlace;           // the node keeps its buffer
};

using Setter = char* (*)(NODE*, const char*);

void check_rewrites(Setter set, const char* name, const Rewrite* cases, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const Rewrite& c = cases[i];
        NODE* nd = ged_copy_node(c.line, nullptr, nullptr);
        ged_note_fields(nd);   // as the reader leaves its nodes
        char* before = nd->line;
        char* got = set(nd, c.arg);
        ASSERT_NE(got, nullptr) << name << "(\"" << c.line << "\", \"" << c.arg << "\")";
        EXPECT_EQ(got, nd->line);
        EXPECT_STREQ(nd->line, c.expect) << name << "(\"" << c.line << "\", \"" << c.arg << "\")";
        EXPECT_EQ(nd->length, std::strlen(nd->line)) << name << " \"" << c.line << "\"";
        EXPECT_EQ(nd->line == before, c.inPlace) << name << " \"" << c.line << "\"";
        // The offsets noted for the old text must not outlive it.
        EXPECT_EQ(ged_get_tag(nd), ged_find_tag(nd)) << name << " \"" << c.line << "\"";
        EXPECT_EQ(ged_get_xref(nd), ged_find_xref(nd)) << name << " \"" << c.line << "\"";
        EXPECT_EQ(ged_get_value(nd), ged_find_value(nd)) << name << " \"" << c.line << "\"";
    }
}

TEST_F(TreeEdit, SetLine)
{
    const Rewrite cases[] = {
        {"NAME John /Doe/", "SEX M", "SEX M", true},
        {"NAME", "NAME", "NAME", true},
        {"SEX M", "NAME John /Doe/", "NAME John /Doe/", false},
    };
    check_rewrites(ged_set_line, "ged_set_line", cases, std::size(cases));
    // The new text may be the node's own.
    NODE* nd = ged_copy_node("NOTE some text", nullptr, nullptr);
    EXPECT_STREQ(ged_set_line(nd, ged_get_value(nd)), "some text");
    EXPECT_EQ(ged_set_line(nullptr, "X"), nullptr);
    EXPECT_EQ(ged_set_line(nd, nullptr), nullptr);
}

TEST_F(TreeEdit, SetTag)
{
    const Rewrite cases[] = {
        {"NAME John", "NAM", "NAM John", true},
        {"NAME John", "GIVN", "GIVN John", true},
        {"NAME  John", "NAM", "NAM  John", true},     // further blanks are the value's
        {"NAME", "NA", "NA", true},
        {"NAME ", "GIVN", "GIVN", true},
        {"@I1@ INDI", "FAM", "@I1@ FAM", true},
        {"@I1@ FAM x y", "INDIV", "@I1@ INDIV x y", false},
        {"  SEX M", "SEXES", "SEXES M", false},
        {"NAME John", "SURN extra words", "SURN John", true},   // the first word only
        {"SEX", "SEXES", "SEXES", false},
    };
    check_rewrites(ged_set_tag, "ged_set_tag", cases, std::size(cases));
    EXPECT_EQ(ged_set_tag(nullptr, "X"), nullptr);
    EXPECT_EQ(ged_set_tag(ged_copy_node("A", nullptr, nullptr), nullptr), nullptr);
}

TEST_F(TreeEdit, SetValue)
{
    const Rewrite cases[] = {
        {"NAME John /Doe/", "Bob", "NAME Bob", true},
        {"NAME John", "", "NAME ", true},
        {"NAME  John", "Jo", "NAME Jo", true},
        {"@I1@ NOTE a", "longer text", "@I1@ NOTE longer text", false},
        {"NAME", "X", "NAME X", false},
        // An emptied line keeps its one blank; the value then follows it.
        {"NAME ", "X", "NAME  X", false},
        {"NAME", "", "NAME", true},
    };
    check_rewrites(ged_set_value, "ged_set_value", cases, std::size(cases));
    EXPECT_EQ(ged_set_value(nullptr, "X"), nullptr);
    EXPECT_EQ(ged_set_value(ged_copy_node("A", nullptr, nullptr), nullptr), nullptr);
}

TEST_F(TreeEdit, SetXref)
{
    const Rewrite cases[] = {
        {"@I1@ INDI", "@I22@", "@I22@ INDI", false},
        {"@I22@ INDI", "@I1@", "@I1@ INDI", true},
        {"@I1@ INDI", "@I2@", "@I2@ INDI", true},
        {"@I1@\tINDI x", "@I2@", "@I2@ INDI x", true},
        {"@I1@ INDI", "", " INDI", true},
        {"INDI", "@I1@", "@I1@ INDI", false},
        {"INDI", "", "INDI", true},
        // No tag after the identifier, or none set apart from it: the new
        // identifier and its blank do not fit in place.
        {"@I1@", "@I2@", "@I2@ ", false},
        {"@I1@INDI", "@I2@", "@I2@ INDI", false},
    };
    check_rewrites(ged_set_xref, "ged_set_xref", cases, std::size(cases));
    EXPECT_EQ(ged_set_xref(nullptr, "@X@"), nullptr);
    EXPECT_EQ(ged_set_xref(ged_copy_node("A", nullptr, nullptr), nullptr), nullptr);
}

TEST_F(TreeEdit, RewritesThatFitAllocateNothing)
{
    NODE* nd = ged_copy_node("NAME {0:M}, c=1", nullptr, nullptr);
    uint32_t freeBefore = pool_->firstChunk->free;
    for (int i = 2; i <= 9; i++) {
        std::string v = "{0:M}, c=" + std::to_string(i);
        ged_set_value(nd, v.c_str());
        ged_set_tag(nd, "NAMR");
        ged_set_line(nd, ("NAME " + v).c_str());
    }
    EXPECT_STREQ(nd->line, "NAME {0:M}, c=9");
    EXPECT_EQ(pool_->firstChunk->free, freeBefore);
    EXPECT_EQ(pool_->firstChunk->nextChunk, nullptr);
}

void* refuse_heap(size_t)
{
    return nullptr;
}

int16_t quiet_handler(int16_t, NODE*)
{
    return 1;
}

TEST_F(TreeEdit, FailedAllocationKeepsTheLine)
{
    // A new line larger than the pool's buffer needs a chunk the heap refuses.
    ged_set_error_handler(quiet_handler);
    ged_set_heap_alloc(refuse_heap);
    std::string big(30000, 'x');
    NODE* nd = ged_copy_node("@I1@ NOTE short", nullptr, nullptr);
    char* before = nd->line;
    EXPECT_EQ(ged_set_line(nd, big.c_str()), nullptr);
    EXPECT_EQ(ged_set_tag(nd, big.c_str()), nullptr);
    EXPECT_EQ(ged_set_value(nd, big.c_str()), nullptr);
    EXPECT_EQ(ged_set_xref(nd, big.c_str()), nullptr);
    EXPECT_EQ(nd->line, before);
    EXPECT_STREQ(nd->line, "@I1@ NOTE short");
    EXPECT_EQ(nd->length, 15);
}

TEST_F(TreeEdit, RewritesNeedAPoolToGrowAndRefuseOverlongLines)
{
    NODE* nd = ged_copy_node("NAME John", nullptr, nullptr);
    ged_set_pool(nullptr);
    EXPECT_EQ(ged_set_line(nd, "X"), nullptr);          // needs a pool in any case
    EXPECT_EQ(ged_set_value(nd, "Jo"), nd->line);       // fits: no pool needed
    EXPECT_EQ(ged_set_value(nd, "Johnathan"), nullptr);
    EXPECT_EQ(ged_set_tag(nd, "NAMES"), nullptr);
    EXPECT_EQ(ged_set_xref(nd, "@I1@"), nullptr);
    EXPECT_STREQ(nd->line, "NAME Jo");
    ged_set_pool(pool_);
    // A line a 16-bit length cannot count is refused, the node untouched.
    std::string huge(70000, 'x');
    EXPECT_EQ(ged_set_line(nd, huge.c_str()), nullptr);
    EXPECT_EQ(ged_set_value(nd, huge.c_str()), nullptr);
    EXPECT_STREQ(nd->line, "NAME Jo");
    EXPECT_EQ(nd->length, 7);
}

} // namespace
