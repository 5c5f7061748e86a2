// Moving over trees: single and pre-order steps, the two walks, tag paths,
// the user-defined tag test and tree sizes; deep trees throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ged/gedtree.h"
#include "tests/ged/tree_build.h"

using treebuild::build;
using treebuild::nth;
using treebuild::tagged;

namespace {

class TreeNav : public treebuild::TreePool {};

// A walk callback that records "level text" for every node it sees and
// stops (returns 0) at the visit numbered stopAt, counted from 1.
struct Visits {
    std::vector<std::string> seen;
    size_t stopAt = 0;
    std::string joined() const
    {
        std::string out;
        for (const auto& s : seen) {
            if (!out.empty())
                out += ',';
            out += s;
        }
        return out;
    }
};

int16_t record(int16_t level, NODE* nd, void* arg1, void*)
{
    auto* v = static_cast<Visits*>(arg1);
    v->seen.push_back(std::to_string(level) + " " + nd->line);
    return v->stopAt != v->seen.size();
}

using Walk = NODE* (*)(NODE*, int16_t, int16_t, GED_WALK_FUNCTION, void*, void*);
const Walk kWalks[] = {ged_apply_tree, ged_apply_tree2};

TEST_F(TreeNav, StepsGiveNullForNull)
{
    int16_t level = 7;
    EXPECT_EQ(ged_get_child(nullptr), nullptr);
    EXPECT_EQ(ged_get_parent(nullptr), nullptr);
    EXPECT_EQ(ged_get_sibling(nullptr), nullptr);
    EXPECT_EQ(ged_get_last_sibling(nullptr), nullptr);
    EXPECT_EQ(ged_get_previous_sibling(nullptr), nullptr);
    EXPECT_EQ(ged_get_root(nullptr), nullptr);
    EXPECT_EQ(ged_get_next_node(nullptr), nullptr);
    EXPECT_EQ(ged_get_next_level(nullptr, &level), nullptr);
    EXPECT_EQ(level, 7);
    EXPECT_EQ(ged_get_previous_node(nullptr), nullptr);
    for (Walk walk : kWalks)
        EXPECT_EQ(walk(nullptr, 0, 1, record, nullptr, nullptr), nullptr);
}

TEST_F(TreeNav, SingleSteps)
{
    // 0 R, children A B C; A has A1.
    NODE* r = build("0 R|1 A|2 A1|1 B|1 C|0 S");
    NODE* a = nth(r, 1);
    NODE* a1 = nth(r, 2);
    NODE* b = nth(r, 3);
    NODE* c = nth(r, 4);
    NODE* s = nth(r, 5);
    EXPECT_EQ(ged_get_child(r), a);
    EXPECT_EQ(ged_get_parent(a1), a);
    EXPECT_EQ(ged_get_sibling(a), b);
    EXPECT_EQ(ged_get_last_sibling(a), c);
    EXPECT_EQ(ged_get_last_sibling(c), c);
    EXPECT_EQ(ged_get_previous_sibling(c), b);
    EXPECT_EQ(ged_get_previous_sibling(a), nullptr);   // first child
    EXPECT_EQ(ged_get_previous_sibling(s), nullptr);   // a chained root
    EXPECT_EQ(ged_get_root(a1), r);
    EXPECT_EQ(ged_get_root(r), r);

    // A node its parent's chain does not hold has no previous sibling.
    NODE* stray = ged_copy_node("X", nullptr, nullptr);
    stray->parent = r;
    EXPECT_EQ(ged_get_previous_sibling(stray), nullptr);
}

TEST_F(TreeNav, NextNodeRunsOnIntoTheNextRecord)
{
    NODE* r = build("0 R|1 A|2 B|0 S|1 T");
    NODE* b = nth(r, 2);
    EXPECT_EQ(ged_get_next_node(r), nth(r, 1));
    EXPECT_EQ(ged_get_next_node(b), nth(r, 3));
    EXPECT_EQ(ged_get_next_node(nth(r, 4)), nullptr);

    // Levels: +1 down, -1 per climb, including the one past a root.
    int16_t level = 5;
    EXPECT_EQ(ged_get_next_level(r, &level), nth(r, 1));
    EXPECT_EQ(level, 6);
    level = 5;
    EXPECT_EQ(ged_get_next_level(b, &level), nth(r, 3));
    EXPECT_EQ(level, 3);
    level = 5;
    NODE* lone = build("0 R|1 A|2 B");
    EXPECT_EQ(ged_get_next_level(nth(lone, 2), &level), nullptr);
    EXPECT_EQ(level, 2);
}

TEST_F(TreeNav, NextLevelSaturates)
{
    NODE* r = build("0 R|1 A");
    int16_t level = INT16_MAX;
    EXPECT_EQ(ged_get_next_level(r, &level), nth(r, 1));
    EXPECT_EQ(level, INT16_MAX);
    level = INT16_MIN + 1;
    EXPECT_EQ(ged_get_next_level(nth(r, 1), &level), nullptr);
    EXPECT_EQ(level, INT16_MIN);
    EXPECT_EQ(ged_get_next_level(r, nullptr), nth(r, 1));
}

TEST_F(TreeNav, PreviousNode)
{
    NODE* r = build("0 R|1 A|2 A1|2 A2|3 A2a|3 A2b|1 B|0 S");
    EXPECT_EQ(ged_get_previous_node(nth(r, 6)), nth(r, 5));   // B -> A2b, deepest last
    EXPECT_EQ(ged_get_previous_node(nth(r, 3)), nth(r, 2));   // A2 -> A1
    EXPECT_EQ(ged_get_previous_node(nth(r, 1)), r);           // first child -> parent
    EXPECT_EQ(ged_get_previous_node(r), nullptr);
    EXPECT_EQ(ged_get_previous_node(nth(r, 7)), nullptr);     // chained root
}

TEST_F(TreeNav, WalksVisitInPreOrderWithinTheirBounds)
{
    struct Case {
        const char* tree;
        int start;          // pre-order index of the start node
        int16_t startLevel;
        int16_t forest;
        size_t stopAt;
        const char* expect;
        bool stopped;
    };
    const Case cases[] = {
        {"0 L", 0, 0, 0, 0, "0 L", false},
        {"0 A|1 B|2 C|1 D|0 E|1 F|0 G", 0, 0, 0, 0, "0 A,1 B,2 C,1 D", false},
        {"0 A|1 B|2 C|1 D|0 E|1 F|0 G", 0, 0, 1, 0, "0 A,1 B,2 C,1 D,0 E,1 F,0 G", false},
        {"0 A|1 B|2 C|1 D|0 E|1 F|0 G", 0, 2, 1, 0, "2 A,3 B,4 C,3 D,2 E,3 F,2 G", false},
        {"0 A|1 B|2 C|1 D|0 E|1 F|0 G", 0, 0, 1, 3, "0 A,1 B,2 C", true},
        // From a middle child: never its parent or the parent's siblings.
        {"0 A|1 B|2 C|1 D|2 X|1 Z|0 E", 1, 1, 0, 0, "1 B,2 C", false},
        {"0 A|1 B|2 C|1 D|2 X|1 Z|0 E", 1, 1, 1, 0, "1 B,2 C,1 D,2 X,1 Z", false},
        {"0 A|1 B|2 C|1 D|0 E", 0, -3, 0, 0, "-3 A,-2 B,-1 C,-2 D", false},
    };
    for (Walk walk : kWalks) {
        for (const Case& c : cases) {
            NODE* forest = build(c.tree);
            NODE* start = nth(forest, c.start);
            Visits v;
            v.stopAt = c.stopAt;
            NODE* got = walk(start, c.startLevel, c.forest, record, &v, nullptr);
            EXPECT_EQ(v.joined(), c.expect) << c.tree << " from " << c.start;
            if (c.stopped)
                EXPECT_EQ(got, nth(forest, static_cast<int>(c.stopAt) - 1));
            else
                EXPECT_EQ(got, nullptr);
        }
    }
}

// Inserting a sibling after the node visited: the walk reaches it. Giving a
// child to a node that had none when reached: the walk does not.
int16_t grow(int16_t level, NODE* nd, void* arg1, void* arg2)
{
    record(level, nd, arg1, arg2);
    if (std::strcmp(nd->line, "B") == 0)
        ged_connect_sibling(nd, ged_copy_node("B2", nullptr, nullptr), 1);
    if (std::strcmp(nd->line, "C") == 0)
        ged_connect_child(nd, ged_copy_node("C1", nullptr, nullptr), -1);
    return 1;
}

TEST_F(TreeNav, WalksReadLinksAfterTheCallback)
{
    for (Walk walk : kWalks) {
        NODE* r = build("0 A|1 B|1 C");
        Visits v;
        EXPECT_EQ(walk(r, 0, 0, grow, &v, nullptr), nullptr);
        EXPECT_EQ(v.joined(), "0 A,1 B,1 B2,1 C");
    }
}

// Cuts off the children of every node whose text begins with "X".
int16_t prune_x(int16_t level, NODE* nd, void* arg1, void* arg2)
{
    record(level, nd, arg1, arg2);
    if (nd->line[0] == 'X')
        ged_remove_children(nd);
    return 1;
}

TEST_F(TreeNav, WalksSurviveDetachedChildren)
{
    // Both walks: the detaching callback sees the node once and the walk
    // goes on with its next sibling (the first walk must at least not fail).
    for (Walk walk : kWalks) {
        NODE* r = build("0 A|1 X1|2 gone|3 gone|1 B|1 X2|2 gone|0 E");
        Visits v;
        EXPECT_EQ(walk(r, 0, 1, prune_x, &v, nullptr), nullptr);
        EXPECT_EQ(v.joined(), "0 A,1 X1,1 B,1 X2,0 E");
    }
}

TEST_F(TreeNav, PathStrings)
{
    NODE* head = build("0 HEAD|1 SOUR|2 VERS|1 @S1@ SUBM|0 @I1@ INDI|1 ABCDEFGHIJKLMNOPQRSTUVWXYZ01234 x");
    struct Case {
        int node;
        int16_t inc;
        const char* expect;
    };
    const Case cases[] = {
        {2, 1, "HEAD SOUR VERS"},
        {2, 0, "HEAD SOUR"},
        {0, 0, ""},
        {0, 1, "HEAD"},
        {3, 1, "HEAD SUBM"},                                 // identifier skipped
        {5, 1, "INDI ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},      // a 31-character tag, whole
    };
    for (const Case& c : cases) {
        char buf[GED_PATH_MAX];
        std::memset(buf, 'z', sizeof buf);
        EXPECT_EQ(ged_get_path_str(nth(head, c.node), buf, GED_PATH_MAX, c.inc), buf);
        EXPECT_STREQ(buf, c.expect);
    }
}

TEST_F(TreeNav, PathThatDoesNotFitIsNotMade)
{
    NODE* head = build("0 HEAD|1 SOUR|2 VERS");
    NODE* vers = nth(head, 2);
    char buf[32];
    // "HEAD SOUR VERS" takes 15 bytes with its zero byte.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(ged_get_path_str(vers, buf, 15, 1), buf);
    EXPECT_STREQ(buf, "HEAD SOUR VERS");
    for (int16_t size : {14, 5, 1}) {
        std::memset(buf, 'z', sizeof buf);
        EXPECT_EQ(ged_get_path_str(vers, buf, size, 1), nullptr) << size;
        EXPECT_EQ(buf[0], '\0');
        for (int i = size; i < 32; i++)
            ASSERT_EQ(buf[i], 'z') << "written past " << size;
    }
    // Bad arguments: null, and the buffer untouched.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(ged_get_path_str(vers, buf, 0, 1), nullptr);
    EXPECT_EQ(ged_get_path_str(vers, buf, -5, 1), nullptr);
    EXPECT_EQ(ged_get_path_str(nullptr, buf, 32, 1), nullptr);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(ged_get_path_str(vers, nullptr, 32, 1), nullptr);
}

TEST_F(TreeNav, UserDefinedTagInPath)
{
    NODE* r = build("0 INDI|1 _MILT|2 DATE 1900|1 BI_RT|2 DATE 1901|0 _CUSTOM");
    EXPECT_EQ(have_user_defined_tag_in_path(nth(r, 2)), 1);
    EXPECT_EQ(have_user_defined_tag_in_path(nth(r, 1)), 1);
    EXPECT_EQ(have_user_defined_tag_in_path(nth(r, 4)), 0);   // "_" inside a tag
    EXPECT_EQ(have_user_defined_tag_in_path(r), 0);
    EXPECT_EQ(have_user_defined_tag_in_path(nth(r, 5)), 1);
    EXPECT_EQ(have_user_defined_tag_in_path(nullptr), 0);
}

TEST(TreeRevstr, ReversesInPlace)
{
    const char* cases[][2] = {{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"HEAD SOUR", "RUOS DAEH"}};
    for (auto& c : cases) {
        std::string s = c[0];
        EXPECT_EQ(revstr(s.data()), s.data());
        EXPECT_EQ(s, c[1]);
    }
    EXPECT_EQ(revstr(nullptr), nullptr);
}

TEST_F(TreeNav, TreeSize)
{
    EXPECT_EQ(ged_get_tree_size(nullptr), 1);
    EXPECT_EQ(ged_get_tree_size(build("0 ABCDEF")), 11);
    NODE* head = build("0 HEAD|1 SOUR|2 VERS");
    EXPECT_EQ(ged_get_tree_size(head), 3 * (4 + 3 + 1) + 1);
    // From SOUR: SOUR at 0, VERS at 1 (HEAD is not after it).
    EXPECT_EQ(ged_get_tree_size(nth(head, 1)), 2 * (4 + 3 + 1) + 1);
    // Levels of two digits: twelve one-letter lines, levels 0 to 11.
    NODE* chain = treebuild::deep_chain(12, [](int) { return std::string("x"); });
    EXPECT_EQ(ged_get_tree_size(chain), 10 * (1 + 3 + 1) + 2 * (1 + 3 + 2) + 1);
    // Past a subtree the level turns negative and counts one digit:
    // B 0, C 1, then D at -1.
    NODE* r = build("0 A|1 B|2 C|1 D");
    EXPECT_EQ(ged_get_tree_size(nth(r, 1)), 3 * (1 + 3 + 1) + 1);
}

TEST_F(TreeNav, TreeSizeSaturates)
{
    std::string big(40000, 'v');
    NODE* r = ged_copy_node(big.c_str(), nullptr, nullptr);
    EXPECT_EQ(ged_get_tree_size(r), 40000 + 3 + 1 + 1);
    ged_connect_sibling(r, ged_copy_node(big.c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(ged_get_tree_size(r), UINT16_MAX);
    // Exactly 65535 bytes is still the true count.
    std::string fit(65535 - 5, 'v');
    EXPECT_EQ(ged_get_tree_size(ged_copy_node(fit.c_str(), nullptr, nullptr)), UINT16_MAX);
    std::string under(65534 - 5, 'v');
    EXPECT_EQ(ged_get_tree_size(ged_copy_node(under.c_str(), nullptr, nullptr)), 65534);
}

// ---- Deep trees -----------------------------------------------------------

struct DeepWalk {
    long count = 0;
    int16_t first = 0;
    int16_t last = 0;
    int16_t maxLevel = INT16_MIN;
    std::string lastLine;
};

int16_t deep_visit(int16_t level, NODE* nd, void* arg1, void*)
{
    auto* d = static_cast<DeepWalk*>(arg1);
    if (d->count++ == 0)
        d->first = level;
    d->last = level;
    if (level > d->maxLevel)
        d->maxLevel = level;
    d->lastLine = nd->line;
    return 1;
}

TEST_F(TreeNav, DeepTreesWalkInConstantStack)
{
    // 32,000 levels, a user-defined tag at the root only, and a second
    // record after it.
    NODE* root = treebuild::deep_chain(treebuild::kDeep, [](int i) {
        return i == 0 ? std::string("_ROOT") : tagged("T", i);
    });
    ASSERT_NE(root, nullptr);
    NODE* next = ged_copy_node("NEXT", nullptr, nullptr);
    root->sibling = next;
    NODE* deepest = root;
    while (deepest->child)
        deepest = deepest->child;

    // Levels run from the start level one per generation and stop at
    // INT16_MAX; the walk still climbs back exactly to the start and goes on
    // with the next record.
    for (Walk walk : kWalks) {
        for (int16_t start : {int16_t(2), int16_t(1000), int16_t(INT16_MAX)}) {
            int16_t bottom = static_cast<int16_t>(std::min(start + treebuild::kDeep - 1, int(INT16_MAX)));
            DeepWalk d;
            EXPECT_EQ(walk(root, start, 1, deep_visit, &d, nullptr), nullptr);
            EXPECT_EQ(d.count, treebuild::kDeep + 1);
            EXPECT_EQ(d.first, start);
            EXPECT_EQ(d.maxLevel, bottom);
            EXPECT_EQ(d.last, start);
            EXPECT_EQ(d.lastLine, "NEXT");
            // Without the forest flag the second record is not visited.
            DeepWalk solo;
            EXPECT_EQ(walk(root, start, 0, deep_visit, &solo, nullptr), nullptr);
            EXPECT_EQ(solo.count, treebuild::kDeep);
            EXPECT_EQ(solo.last, bottom);
        }
    }

    int16_t level = 0;
    EXPECT_EQ(ged_get_next_level(deepest, &level), next);
    EXPECT_EQ(level, -(treebuild::kDeep - 1));
    EXPECT_EQ(ged_get_next_node(deepest), next);
    EXPECT_EQ(ged_get_root(deepest), root);
    EXPECT_EQ(have_user_defined_tag_in_path(deepest), 1);
    EXPECT_EQ(ged_get_tree_size(root), UINT16_MAX);

    char path[GED_PATH_MAX];
    EXPECT_EQ(ged_get_path_str(deepest, path, GED_PATH_MAX, 1), nullptr);
    EXPECT_STREQ(path, "");
    // 600 levels below the root: "_ROOT T1 ... T600" fits in the area.
    NODE* mid = root;
    std::string expect = "_ROOT";
    for (int i = 1; i <= 600; i++) {
        mid = mid->child;
        expect += tagged(" T", i);
    }
    ASSERT_LT(expect.size(), static_cast<size_t>(GED_PATH_MAX));
    EXPECT_EQ(ged_get_path_str(mid, path, GED_PATH_MAX, 1), path);
    EXPECT_EQ(path, expect);
}

} // namespace
