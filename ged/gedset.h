// Editing node trees: linking nodes and whole sibling chains in as children
// or siblings at a chosen position, unlinking and moving them, merging a
// node into its parent, pruning valueless branches, and rewriting the line,
// tag, value or identifier of one node.
//
// Nothing here frees memory: unlinked nodes stay valid until their pool is
// reset or destroyed. A chain is a node with every node that follows it
// through sibling; the connect operations insert whole chains, and the chain
// must not already contain the node it is linked at.
//
// Positions (16-bit): 1 is first (for a child) or directly after the given
// node (for a sibling); k >= 2 is k-th (after the (k-1)-th existing node, or
// at the end when there are fewer); 0 and negative values are the end.
//
// Text rewrites write in place when the new text fits in the node's line,
// and otherwise take a new buffer from the current pool (make the pool the
// tree lives in current first). When that allocation fails, or the new line
// would be longer than a node's 16-bit length can count, null is returned
// and the node keeps its line unchanged. After every rewrite, length equals
// the number of characters of the line. A rewrite in place also changes the
// text of every node cloned on the same text.
#pragma once

#include <cstdint>

#include "ged/gednode.h"

// Links the chain child under parent at pos. Returns child, or null when
// parent is null. A null child at pos 1 detaches all of parent's children.
NODE* ged_connect_child(NODE* parent, NODE* child, int16_t pos);
// Links the chain sibling2 after sibling1's pos-th chain node, with
// sibling1's parent. Returns the last node of the inserted chain; sibling2
// when sibling1 is null (nothing linked). A null sibling2 cuts the chain
// after the insertion point and gives null.
NODE* ged_connect_sibling(NODE* sibling1, NODE* sibling2, int16_t pos);

// Unlinks node (with its subtree) from its parent's children; node becomes
// a stand-alone root. Returns the root of the tree it was removed from, or
// null when nothing was done (null node, a root, a node its parent does not
// hold).
NODE* ged_remove_subtree(NODE* node);
// Detaches node's children and returns the former first child (the chain
// keeps its parent links).
NODE* ged_remove_children(NODE* node);
// Cuts the sibling chain after node and returns the former next sibling.
NODE* ged_remove_siblings(NODE* node);
// ged_remove_subtree of node, then ged_connect_child under parent at pos.
// A root moves together with the siblings that follow it.
NODE* ged_move_to_child(NODE* node, NODE* parent, int16_t pos);
// ged_remove_subtree of node, then ged_connect_sibling after sibling at pos.
NODE* ged_move_to_sibling(NODE* node, NODE* sibling, int16_t pos);

// Takes node's line out of the tree and keeps its descendants: with
// children, node keeps its place but takes its first child's line and
// children, and the other children follow it as siblings; without, node is
// unlinked and all its fields cleared.
void ged_remove_node(NODE* node);
// Merges node into its parent: the parent takes node's line, and its
// children become node's children followed by its other former children.
// Nothing happens for a node without parent. node keeps its own fields.
void ged_promote(NODE* node);
// Removes every branch of the root tree (and, when forestFlag is non-zero,
// of the roots that follow it) that carries no value, bottom up: a node with
// a value stays with its ancestors. Returns tree, or null as soon as a root
// is left with nothing (that root stays in place, bare; the roots after it
// are not pruned).
NODE* ged_prune_tree(NODE* tree, int16_t forestFlag);

// Replaces the whole line. Needs a current pool (null without one).
char* ged_set_line(NODE* node, const char* line);
// Replaces the tag (the new tag is its first word); the identifier and the
// value are kept.
char* ged_set_tag(NODE* node, const char* tag);
// Replaces the value. An empty value written over another leaves the line
// as the tag followed by one blank; a longer value gives a new line of the
// text up to the tag's end, one blank and the value.
char* ged_set_value(NODE* node, const char* value);
// Replaces the identifier (given with its "@" signs) and puts one blank
// after it; an empty identifier over an existing one leaves one blank at the
// start of the line. No identifier and an empty one: the line is unchanged.
char* ged_set_xref(NODE* node, const char* xref);
