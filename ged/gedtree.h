// Moving over a node tree: single steps over the links, pre-order steps
// (with and without a level kept in step), the two generic walks with a
// callback, and the services that look up a node's chain of ancestors (the
// root, the tag path, the user-defined tag test) and size a tree's text.
//
// Levels. A level is counted from a starting node: the start node and its
// siblings have the start level, each step to a child adds one, each step up
// to a parent takes one away. Levels are 16-bit; trees may be far deeper
// than that allows, so a level never overflows: every level given out
// saturates at INT16_MAX (and, for ged_get_next_level's decrements, at
// INT16_MIN). The walks keep their depth in a wide counter of their own, so
// a saturated level never changes where a walk goes, only the number the
// callback is shown.
//
// Nothing here allocates, reports errors or recurses: trees of any depth
// are walked in constant stack space. A null node gives null (or 0, or the
// empty result stated) from every operation.
#pragma once

#include <cstdint>

#include "ged/gednode.h"

// Size of the tag path areas callers use with ged_get_path_str: room for
// 99 levels of 31-character tags with their separating blanks and the
// terminating zero byte (99 * 32 = 3168 bytes).
inline constexpr int16_t GED_PATH_MAX = 3200;

// Walk callback: the node's level, the node, and the two references the
// walk's caller handed in. Non-zero goes on, zero stops the walk there.
typedef int16_t (*GED_WALK_FUNCTION)(int16_t level, NODE* node, void* arg1, void* arg2);

// ---- Single steps ---------------------------------------------------------

NODE* ged_get_child(NODE* node);
NODE* ged_get_parent(NODE* node);
NODE* ged_get_sibling(NODE* node);
// Last node of the sibling chain that starts at node (node itself when it
// has no next sibling).
NODE* ged_get_last_sibling(NODE* node);
// The sibling before node under its parent; null for a first child, for a
// node without parent (chained top nodes have no previous sibling here), and
// for a node its parent's child chain does not contain.
NODE* ged_get_previous_sibling(NODE* node);
// Topmost ancestor of nd (nd itself when it has no parent).
NODE* ged_get_root(NODE* nd);

// ---- Pre-order steps ------------------------------------------------------

// Next node in pre-order over the whole structure: after the last node
// below a root it goes on to the root's next sibling, if records are chained.
NODE* ged_get_next_node(NODE* node);
// As ged_get_next_node, keeping *level in step: +1 for the step to a child,
// -1 for every step up to a parent (including the last one, past a root,
// before null is returned). Saturates at INT16_MAX and INT16_MIN. A null
// level is allowed and then only the node is stepped.
NODE* ged_get_next_level(NODE* node, int16_t* level);
// The node before node in pre-order: the deepest last descendant of its
// previous sibling, or its parent when it has no previous sibling.
NODE* ged_get_previous_node(NODE* node);

// ---- Walks ----------------------------------------------------------------

// Pre-order walk from tree: the callback sees every node once, before its
// descendants, with startLevel for tree (and its siblings) and startLevel +
// depth below (saturated at INT16_MAX). With forestFlag zero only tree and
// its descendants are visited; otherwise also every following sibling of
// tree with its descendants. The walk never climbs above tree's level.
// Links are read after each callback, so siblings the callback inserts are
// visited, as are children added under a node that already had children;
// children given to a node that had none when it was reached are not.
// Callbacks that detach the children of the node they are called for belong
// with ged_apply_tree2 (this walk copes with them the same way). Returns the
// node at which the callback returned zero, or null when the walk ran to its
// end. Null tree or callback: null.
NODE* ged_apply_tree(NODE* tree, int16_t startLevel, int16_t forestFlag,
                     GED_WALK_FUNCTION function, void* arg1, void* arg2);
// The same walk, for callbacks that may detach the subtrees below the node
// they are called for: every node still attached when it is reached is
// passed to the callback exactly once.
NODE* ged_apply_tree2(NODE* tree, int16_t startLevel, int16_t forestFlag,
                      GED_WALK_FUNCTION function, void* arg1, void* arg2);

// ---- Ancestors and sizes --------------------------------------------------

// The tag path of nd: the tags from its root down to nd (or to nd's parent
// when bIncCurrentNodeInPath is zero), separated by single blanks, in
// lpPath, whose capacity is nPathLen bytes (use GED_PATH_MAX). A tag is
// taken whole, up to a space or the end of the line. Returns lpPath; a root
// without the current node gives the empty text. Null nd, null lpPath or
// nPathLen below 1: null and lpPath untouched. A path that does not fit
// (with its zero byte) is not made: lpPath is made empty and the result is
// null; nothing is ever written past nPathLen bytes.
char* ged_get_path_str(NODE* nd, char* lpPath, int16_t nPathLen, int16_t bIncCurrentNodeInPath);
// 1 when nd or one of its ancestors has a tag that begins with "_", else 0.
int16_t have_user_defined_tag_in_path(NODE* nd);
// Reverses s in place and returns it (null and the empty text unchanged).
char* revstr(char* s);
// Bytes needed to write node and every node after it in pre-order (as
// ged_get_next_level steps from level 0, so past node's subtree into the
// following siblings of node and its ancestors), one line each as the level's
// digits (a negative level counts one), a blank, the text and CR LF, plus one
// terminating zero byte. A null node gives 1. The count saturates: a text of
// UINT16_MAX bytes or more gives UINT16_MAX.
uint16_t ged_get_tree_size(NODE* node);
