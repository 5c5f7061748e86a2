// Making nodes and copies of trees, in the current pool. Cloning makes a
// node on text the caller already holds (nothing copied); copying first
// copies the text into the current pool. Tree copies come in the same two
// kinds. Without a current pool, or when the pool gives no memory, every
// operation returns null; whatever was made before the failure stays in the
// pool, unlinked from the caller's trees.
#pragma once

#include <cstddef>

#include <cstdint>
#include <new>

#include "ged/gedmem.h"
#include "ged/gednode.h"

// A node maker: the arguments and result of ged_clone_node.
typedef NODE* (*GED_NODE_MAKER)(char* line, NODE* child, NODE* sibling);

// New node on line (kept by reference; may be null, giving length 0) with
// the given child and sibling chains. Every node of the child chain gets the
// new node as parent; the sibling chain's parent links are not touched; the
// new node has no parent. Null also when line is longer than a node's 16-bit
// length can count.
NODE* ged_clone_node(char* line, NODE* child, NODE* sibling);
// As ged_clone_node, on a copy of line taken from the current pool.
NODE* ged_copy_node(const char* line, NODE* child, NODE* sibling);
// As ged_copy_node without child or sibling, for the n characters at text
// (no zero byte among them): the node and its text are one allocation.
NODE* ged_copy_line_node(const char* text, size_t n);
// As ged_copy_line_node, with the text left to the caller: a node whose line
// is room for n characters and the NUL after them (not written; length 0),
// from ged_take_pool; the room is n + 1 bytes rounded up to GED_POOL_ALIGN,
// all of it the caller's to write. Null, with nothing raised, when that gives no room;
// ged_copy_line_node then makes the node the usual way.
inline NODE* ged_take_line_node(size_t n);
// The same, in the shape of a GED_NODE_MAKER.
inline NODE* ged_copy_node(char* line, NODE* child, NODE* sibling)
{
    return ged_copy_node(static_cast<const char*>(line), child, sibling);
}
// Copies tree and all its descendants in pre-order, children in order, each
// node made by funPtr; tree's parent and siblings are not copied. Returns
// the copy's root (no parent, no sibling), or null. Walks without recursion.
NODE* ged_duplicate_tree(NODE* tree, GED_NODE_MAKER funPtr);
// ged_duplicate_tree with ged_clone_node: the copy shares the lines.
NODE* ged_clone_tree(NODE* tree);
// ged_duplicate_tree with ged_copy_node: the copy has lines of its own.
NODE* ged_copy_tree(NODE* tree);
// A chain of nodes from a text of tags separated by white space, each the
// first child of the one before: "HEAD SOUR VERS" gives HEAD > SOUR > VERS.
// Every line holds its tag, followed by one blank when more text followed
// it in path. An empty text gives one node with an empty line. Returns the
// first node, or null.
NODE* ged_make_path(const char* path);

inline NODE* ged_take_line_node(size_t n)
{
    POOL* pool = ged_peek_pool();
    if (!pool || n > UINT16_MAX)
        return nullptr;
    uint32_t size = pool->nodeSize < sizeof(NODE) ? static_cast<uint32_t>(sizeof(NODE)) : pool->nodeSize;
    size = (size + GED_POOL_ALIGN - 1) & ~(GED_POOL_ALIGN - 1);
    char* mem = static_cast<char*>(ged_take_pool(size + static_cast<uint32_t>(n) + 1));
    if (!mem)
        return nullptr;
    NODE* nd = new (mem) NODE;
    nd->line = mem + size;
    nd->length = 0;
    nd->flags = 0;
    nd->parent = nullptr;
    nd->child = nullptr;
    nd->sibling = nullptr;
    return nd;
}
