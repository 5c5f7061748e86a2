// Tree navigation and traversal: steps over the node links, pre-order
// walks with levels, and the services that look along a node's ancestors.
#include "ged/gedtree.h"

#include <cstring>

namespace {

// Level of a node `depth` generations below a start level, saturated at the
// top of the 16-bit range (depth is never negative, so the sum never falls
// below the start level).
int16_t level_below(int16_t startLevel, int64_t depth)
{
    int64_t level = static_cast<int64_t>(startLevel) + depth;
    return level > INT16_MAX ? INT16_MAX : static_cast<int16_t>(level);
}

// *level + delta, saturated at both ends of the 16-bit range.
void level_add(int16_t* level, int delta)
{
    if (!level)
        return;
    int v = static_cast<int>(*level) + delta;
    if (v > INT16_MAX)
        v = INT16_MAX;
    else if (v < INT16_MIN)
        v = INT16_MIN;
    *level = static_cast<int16_t>(v);
}

// Decimal digits of a level as the writers print it; a negative level
// counts as one.
uint32_t level_digits(int64_t level)
{
    uint32_t n = 1;
    while (level >= 10) {
        level /= 10;
        n++;
    }
    return n;
}

// The pre-order walk behind ged_apply_tree and ged_apply_tree2. The depth
// below the start node is kept in a wide counter, so that the climb back
// stops exactly at the start level however deep the tree is; callbacks are
// shown the saturated 16-bit level. A node whose children the callback
// detached has had its call and is not called again; a node the callback
// unlinked altogether ends the climb (its links lead nowhere).
NODE* walk_tree(NODE* tree, int16_t startLevel, int16_t forestFlag,
                GED_WALK_FUNCTION function, void* arg1, void* arg2)
{
    if (!tree || !function)
        return nullptr;
    int64_t depth = 0;
    NODE* nd = tree;
    while (nd) {
        bool bLostChild = false;
        while (nd->child) {
            if (!function(level_below(startLevel, depth), nd, arg1, arg2))
                return nd;
            if (!nd->child) {       // the callback detached the children
                bLostChild = true;
                break;
            }
            depth++;
            nd = nd->child;
        }
        if (!bLostChild && !function(level_below(startLevel, depth), nd, arg1, arg2))
            return nd;
        while (nd && !nd->sibling && depth > 0) {
            depth--;
            nd = nd->parent;
        }
        if (nd && (depth > 0 || forestFlag))
            nd = nd->sibling;
        else
            nd = nullptr;
    }
    return nullptr;
}

} // namespace

// ---- Single steps ---------------------------------------------------------

NODE* ged_get_child(NODE* node)
{
    return node ? node->child : nullptr;
}

NODE* ged_get_parent(NODE* node)
{
    return node ? node->parent : nullptr;
}

NODE* ged_get_sibling(NODE* node)
{
    return node ? node->sibling : nullptr;
}

NODE* ged_get_last_sibling(NODE* node)
{
    if (!node)
        return nullptr;
    while (node->sibling)
        node = node->sibling;
    return node;
}

NODE* ged_get_previous_sibling(NODE* node)
{
    if (!node || !node->parent)
        return nullptr;
    NODE* nd = node->parent->child;
    if (nd == node)
        return nullptr;
    while (nd && nd->sibling != node)
        nd = nd->sibling;
    return nd;  // null when the parent's chain does not hold node
}

NODE* ged_get_root(NODE* nd)
{
    if (!nd)
        return nullptr;
    while (nd->parent)
        nd = nd->parent;
    return nd;
}

// ---- Pre-order steps ------------------------------------------------------

NODE* ged_get_next_node(NODE* node)
{
    return ged_get_next_level(node, nullptr);
}

NODE* ged_get_next_level(NODE* node, int16_t* level)
{
    if (!node)
        return nullptr;
    if (node->child) {
        level_add(level, 1);
        return node->child;
    }
    while (node && !node->sibling) {
        node = node->parent;
        level_add(level, -1);
    }
    return node ? node->sibling : nullptr;
}

NODE* ged_get_previous_node(NODE* node)
{
    if (!node)
        return nullptr;
    NODE* nd = ged_get_previous_sibling(node);
    if (!nd)
        return node->parent;
    while (nd->child)
        nd = ged_get_last_sibling(nd->child);
    return nd;
}

// ---- Walks ----------------------------------------------------------------

NODE* ged_apply_tree(NODE* tree, int16_t startLevel, int16_t forestFlag,
                     GED_WALK_FUNCTION function, void* arg1, void* arg2)
{
    return walk_tree(tree, startLevel, forestFlag, function, arg1, arg2);
}

NODE* ged_apply_tree2(NODE* tree, int16_t startLevel, int16_t forestFlag,
                      GED_WALK_FUNCTION function, void* arg1, void* arg2)
{
    return walk_tree(tree, startLevel, forestFlag, function, arg1, arg2);
}

// ---- Ancestors and sizes --------------------------------------------------

// The path is built from the first node upwards, each tag written reversed
// after the last, and the whole reversed once at the end.
char* ged_get_path_str(NODE* nd, char* lpPath, int16_t nPathLen, int16_t bIncCurrentNodeInPath)
{
    if (!nd || !lpPath || nPathLen < 1)
        return nullptr;
    size_t cap = static_cast<size_t>(nPathLen);
    size_t len = 0;
    lpPath[0] = '\0';
    for (NODE* cur = bIncCurrentNodeInPath ? nd : nd->parent; cur; cur = cur->parent) {
        const char* tag = ged_get_tag(cur);
        size_t tagLen = 0;
        if (tag)
            while (tag[tagLen] != '\0' && tag[tagLen] != ' ')
                tagLen++;
        size_t sep = len > 0 ? 1 : 0;
        if (len + sep + tagLen + 1 > cap) {   // does not fit: no path at all
            lpPath[0] = '\0';
            return nullptr;
        }
        if (sep)
            lpPath[len++] = ' ';
        while (tagLen > 0)
            lpPath[len++] = tag[--tagLen];
        lpPath[len] = '\0';
    }
    return revstr(lpPath);
}

int16_t have_user_defined_tag_in_path(NODE* nd)
{
    for (; nd; nd = nd->parent) {
        const char* tag = ged_get_tag(nd);
        if (tag && tag[0] == '_')
            return 1;
    }
    return 0;
}

char* revstr(char* s)
{
    if (!s || !*s)
        return s;
    char* lo = s;
    char* hi = s + std::strlen(s) - 1;
    while (lo < hi) {
        char ch = *lo;
        *lo++ = *hi;
        *hi-- = ch;
    }
    return s;
}

uint16_t ged_get_tree_size(NODE* node)
{
    uint32_t sum = 0;
    int64_t level = 0;
    while (node) {
        sum += static_cast<uint32_t>(node->length) + 3 + level_digits(level);
        if (sum >= UINT16_MAX)
            return UINT16_MAX;
        // One ged_get_next_level step, with the level kept wide.
        if (node->child) {
            level++;
            node = node->child;
            continue;
        }
        while (node && !node->sibling) {
            node = node->parent;
            level--;
        }
        node = node ? node->sibling : nullptr;
    }
    sum += 1;
    return sum >= UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(sum);
}
