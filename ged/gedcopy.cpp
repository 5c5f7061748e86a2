// Making nodes in the current pool, copying trees, and building a chain of
// nodes from a path of tags.
#include "ged/gedcopy.h"

#include <cstring>
#include <new>

#include "ged/gedmem.h"
#include "ged/gedset.h"

namespace {

bool is_ws(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// A node on a pool copy of the first n characters of text.
NODE* copy_prefix(const char* text, size_t n, NODE* child, NODE* sibling)
{
    POOL* pool = ged_get_pool();
    if (!pool || n > UINT16_MAX)
        return nullptr;
    char* buf = static_cast<char*>(pool->ged_alloc_pool(static_cast<uint32_t>(n + 1)));
    if (!buf)
        return nullptr;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    return ged_clone_node(buf, child, sibling);
}

// The line a node of a tag path keeps: what copying the text at s and
// writing an empty value over it would leave, that is the text up to where
// its value begins (the tag and the one delimiter after it, if any).
size_t path_line_len(const char* s)
{
    NODE probe{};
    probe.line = const_cast<char*>(s);  // only read
    return static_cast<size_t>(ged_get_value_raw(&probe) - s);
}

} // namespace

NODE* ged_clone_node(char* line, NODE* child, NODE* sibling)
{
    POOL* pool = ged_get_pool();
    if (!pool)
        return nullptr;
    size_t len = line ? std::strlen(line) : 0;
    if (len > UINT16_MAX)
        return nullptr;
    // A pool whose node size is too small still gets whole nodes.
    uint32_t size = pool->nodeSize < sizeof(NODE) ? static_cast<uint32_t>(sizeof(NODE)) : pool->nodeSize;
    void* mem = pool->ged_alloc_pool(size);
    if (!mem)
        return nullptr;
    NODE* nd = new (mem) NODE;
    nd->line = line;
    nd->length = static_cast<uint16_t>(len);
    nd->flags = 0;
    nd->parent = nullptr;
    nd->child = child;
    nd->sibling = sibling;
    for (NODE* c = child; c; c = c->sibling)
        c->parent = nd;
    return nd;
}

NODE* ged_copy_line_node(const char* text, size_t n)
{
    POOL* pool = ged_get_pool();
    if (!pool || n > UINT16_MAX)
        return nullptr;
    // Node first, then the text: the node's place stays aligned, as every
    // pool size is rounded up to a multiple of GED_POOL_ALIGN.
    uint32_t size = pool->nodeSize < sizeof(NODE) ? static_cast<uint32_t>(sizeof(NODE)) : pool->nodeSize;
    size = (size + GED_POOL_ALIGN - 1) & ~(GED_POOL_ALIGN - 1);
    char* mem = static_cast<char*>(pool->ged_alloc_pool(size + static_cast<uint32_t>(n) + 1));
    if (!mem)
        return nullptr;
    char* buf = mem + size;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    NODE* nd = new (mem) NODE;
    nd->line = buf;
    nd->length = static_cast<uint16_t>(n);
    nd->flags = 0;
    nd->parent = nullptr;
    nd->child = nullptr;
    nd->sibling = nullptr;
    return nd;
}

NODE* ged_copy_node(const char* line, NODE* child, NODE* sibling)
{
    if (!line)
        return ged_clone_node(nullptr, child, sibling);
    return copy_prefix(line, std::strlen(line), child, sibling);
}

// Pre-order walk over the source with the copy of the current source node
// kept in step; each new copy is appended after the current one (as its
// first child or next sibling), which is always the end of its chain.
NODE* ged_duplicate_tree(NODE* tree, GED_NODE_MAKER funPtr)
{
    if (!tree || !funPtr)
        return nullptr;
    NODE* root = funPtr(tree->line, nullptr, nullptr);
    if (!root)
        return nullptr;
    NODE* src = tree;
    NODE* dst = root;
    for (;;) {
        while (src->child) {
            src = src->child;
            NODE* nd = funPtr(src->line, nullptr, nullptr);
            if (!nd)
                return nullptr;
            ged_connect_child(dst, nd, -1);
            dst = nd;
        }
        while (!src->sibling && src != tree) {
            src = src->parent;
            dst = dst->parent;
        }
        if (src == tree)
            break;
        src = src->sibling;
        NODE* nd = funPtr(src->line, nullptr, nullptr);
        if (!nd)
            return nullptr;
        ged_connect_sibling(dst, nd, -1);
        dst = nd;
    }
    return root;
}

NODE* ged_clone_tree(NODE* tree)
{
    return ged_duplicate_tree(tree, ged_clone_node);
}

NODE* ged_copy_tree(NODE* tree)
{
    return ged_duplicate_tree(tree, ged_copy_node);
}

// The first node keeps any blanks before the first word; the words are
// taken from the first one on, so leading blanks do not make an extra node.
NODE* ged_make_path(const char* path)
{
    if (!path)
        return nullptr;
    NODE* first = copy_prefix(path, path_line_len(path), nullptr, nullptr);
    if (!first)
        return nullptr;
    NODE* last = first;
    const char* p = path;
    while (is_ws(*p))
        p++;
    for (;;) {
        while (*p != '\0' && !is_ws(*p))
            p++;
        while (is_ws(*p))
            p++;
        if (*p == '\0')
            break;
        NODE* nd = copy_prefix(p, path_line_len(p), nullptr, nullptr);
        if (!nd)
            return nullptr;
        ged_connect_child(last, nd, -1);
        last = nd;
    }
    return first;
}
