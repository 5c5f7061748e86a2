// Small trees for the tree library's tests: built from indented text, shown
// back as text, in a pool of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ged/gedcopy.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gedset.h"

namespace treebuild {

// A forest from lines "LEVEL TEXT" separated by "|" ("0 HEAD|1 SOUR|2 VERS"),
// made with direct links so that the code under test does not build its own
// fixtures. Top lines are chained as siblings. Returns the first top node.
inline NODE* build(const std::string& text)
{
    std::vector<NODE*> open;    // the last node seen at each level
    NODE* first = nullptr;
    size_t at = 0;
    while (at <= text.size()) {
        size_t bar = text.find('|', at);
        if (bar == std::string::npos)
            bar = text.size();
        std::string item = text.substr(at, bar - at);
        at = bar + 1;
        size_t sp = item.find(' ');
        size_t level = std::strtoul(item.c_str(), nullptr, 10);
        std::string line = sp == std::string::npos ? std::string() : item.substr(sp + 1);
        NODE* nd = ged_copy_node(line.c_str(), nullptr, nullptr);
        if (!nd || level > open.size())
            return nullptr;
        open.resize(level);
        if (level == 0) {
            if (!first)
                first = nd;
        } else {
            nd->parent = open[level - 1];
        }
        NODE* head = level == 0 ? first : open[level - 1]->child;
        if (level > 0 && !head) {
            open[level - 1]->child = nd;
        } else if (head != nd) {
            while (head->sibling)
                head = head->sibling;
            head->sibling = nd;
        }
        open.push_back(nd);
    }
    return first;
}

// The structure below and after nd, in the notation build() reads, with
// levels counted from nd. A node whose parent link is wrong, or whose
// length is not its text's, is marked with "!".
inline std::string show(NODE* nd, bool bForest = true)
{
    std::string out;
    int level = 0;
    while (nd) {
        if (!out.empty())
            out += '|';
        out += std::to_string(level) + ' ' + (nd->line ? nd->line : "(null)");
        if (nd->line && nd->length != std::char_traits<char>::length(nd->line))
            out += '!';
        for (NODE* c = nd->child; c; c = c->sibling)
            if (c->parent != nd)
                out += '!';
        if (nd->child) {
            nd = nd->child;
            level++;
            continue;
        }
        while (nd && !nd->sibling && level > 0) {
            nd = nd->parent;
            level--;
        }
        if (!nd || (level == 0 && !bForest))
            break;
        nd = nd->sibling;
    }
    return out;
}

// The n-th node of the forest in pre-order, counted from 0.
inline NODE* nth(NODE* nd, int n)
{
    while (nd && n-- > 0) {
        if (nd->child) {
            nd = nd->child;
            continue;
        }
        while (nd && !nd->sibling)
            nd = nd->parent;
        nd = nd ? nd->sibling : nullptr;
    }
    return nd;
}

// A chain of n nodes, each the only child of the one before; the lines are
// taken from line(i).
template <class LineOf>
NODE* deep_chain(int n, LineOf line)
{
    NODE* root = nullptr;
    NODE* last = nullptr;
    for (int i = 0; i < n; i++) {
        std::string text = line(i);
        NODE* nd = ged_copy_node(text.c_str(), nullptr, nullptr);
        if (!nd)
            return nullptr;
        if (last) {
            last->child = nd;
            nd->parent = last;
        } else {
            root = nd;
        }
        last = nd;
    }
    return root;
}

inline constexpr int kDeep = 32000;

// prefix followed by the decimal digits of n.
inline std::string tagged(const char* prefix, int n)
{
    std::string s = prefix;
    s += std::to_string(n);
    return s;
}

// Every test runs with a fresh pool of its own made current, and no error
// handler; the pool is destroyed afterwards and the previous one restored.
class TreePool : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = ged_get_pool();
        pool_ = ged_set_pool(ged_open_pool(20000, sizeof(NODE)));
        ASSERT_NE(pool_, nullptr);
    }
    void TearDown() override
    {
        ged_set_heap_alloc(nullptr);
        ged_set_error_handler(nullptr);
        ged_set_pool(pool_);
        if (ged_get_pool())
            ged_get_pool()->ged_destroy_pool();
        ged_set_pool(saved_);
    }
    POOL* pool_ = nullptr;
    POOL* saved_ = nullptr;
};

} // namespace treebuild
