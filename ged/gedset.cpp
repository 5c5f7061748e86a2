// Tree editing: linking and unlinking chains, moving, merging and pruning
// nodes, and rewriting the fields of a line in place where they fit.
#include "ged/gedset.h"

#include <cstring>

#include "ged/gedmem.h"
#include "ged/gedtree.h"

namespace {

// The six white-space characters of the line layout.
bool is_ws(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

size_t word_len(const char* s)
{
    size_t n = 0;
    while (s[n] != '\0' && !is_ws(s[n]))
        n++;
    return n;
}

// Length of the identifier that starts at xref and is followed by the tag at
// tag: the text between them without the blanks that end it.
size_t ident_len(const char* xref, const char* tag)
{
    size_t n = static_cast<size_t>(tag - xref);
    while (n > 0 && is_ws(xref[n - 1]))
        n--;
    return n;
}

// A buffer of nBytes from the current pool, or null (no pool, or the pool
// gave nothing: it has reported that itself).
char* pool_text(size_t nBytes)
{
    POOL* pool = ged_get_pool();
    if (!pool)
        return nullptr;
    return static_cast<char*>(pool->ged_alloc_pool(static_cast<uint32_t>(nBytes)));
}

bool has_value(NODE* nd)
{
    const char* value = ged_get_value(nd);
    return value && *value;
}

// Sets parent on every node of the chain and returns its last node.
NODE* adopt_chain(NODE* chain, NODE* parent)
{
    NODE* last = chain;
    for (NODE* nd = chain; nd; nd = nd->sibling) {
        nd->parent = parent;
        last = nd;
    }
    return last;
}

// Unlinks node from its parent's children, given its previous sibling
// (null when it is the first child).
void unlink_child(NODE* node, NODE* prev)
{
    if (node->parent->child == node)
        node->parent->child = node->sibling;
    else if (prev)
        prev->sibling = node->sibling;
    node->parent = nullptr;
    node->sibling = nullptr;
}

} // namespace

// ---- Linking --------------------------------------------------------------

NODE* ged_connect_child(NODE* parent, NODE* child, int16_t pos)
{
    if (!parent)
        return nullptr;
    if (parent->child && pos != 1) {
        // k-th child: after the (k-1)-th; 0 and below stay "at the end".
        ged_connect_sibling(parent->child, child, pos > 1 ? static_cast<int16_t>(pos - 1) : pos);
        return child;
    }
    NODE* oldFirst = pos == 1 ? parent->child : nullptr;
    parent->child = child;
    if (!child)
        return nullptr;
    NODE* last = adopt_chain(child, parent);
    if (pos == 1)
        last->sibling = oldFirst;
    return child;
}

NODE* ged_connect_sibling(NODE* sibling1, NODE* sibling2, int16_t pos)
{
    if (!sibling1)
        return sibling2;
    NODE* at = sibling1;
    if (pos <= 0) {
        while (at->sibling)
            at = at->sibling;
    } else {
        for (int16_t i = 1; i < pos && at->sibling; i++)
            at = at->sibling;
    }
    if (!sibling2) {
        at->sibling = nullptr;
        return nullptr;
    }
    NODE* last = adopt_chain(sibling2, at->parent);
    last->sibling = at->sibling;
    at->sibling = sibling2;
    return last;
}

NODE* ged_remove_subtree(NODE* node)
{
    if (!node || !node->parent || !node->parent->child)
        return nullptr;
    NODE* parent = node->parent;
    NODE* prev = nullptr;
    if (parent->child != node) {
        prev = ged_get_previous_sibling(node);
        if (!prev)
            return nullptr;     // the parent does not hold it: leave it be
    }
    unlink_child(node, prev);
    return ged_get_root(parent);
}

NODE* ged_remove_children(NODE* node)
{
    if (!node)
        return nullptr;
    NODE* first = node->child;
    node->child = nullptr;
    return first;
}

NODE* ged_remove_siblings(NODE* node)
{
    if (!node)
        return nullptr;
    NODE* next = node->sibling;
    node->sibling = nullptr;
    return next;
}

// A null node moves nothing: in particular it must not detach the target's
// children or cut its chain, as a null chain would in the connect calls.
NODE* ged_move_to_child(NODE* node, NODE* parent, int16_t pos)
{
    if (!node)
        return nullptr;
    ged_remove_subtree(node);
    return ged_connect_child(parent, node, pos);
}

NODE* ged_move_to_sibling(NODE* node, NODE* sibling, int16_t pos)
{
    if (!node)
        return nullptr;
    ged_remove_subtree(node);
    return ged_connect_sibling(sibling, node, pos);
}

// ---- Reshaping ------------------------------------------------------------

void ged_remove_node(NODE* node)
{
    if (!node)
        return;
    if (node->child) {
        NODE* first = node->child;
        NODE* rest = first->sibling;
        node->line = first->line;
        node->length = first->length;
        ged_forget_fields(node);
        node->child = first->child;
        adopt_chain(node->child, node);
        if (rest) {
            NODE* last = adopt_chain(rest, node->parent);
            last->sibling = node->sibling;
            node->sibling = rest;
        }
        return;
    }
    if (node->parent) {
        NODE* prev = nullptr;
        if (node->parent->child == node || (prev = ged_get_previous_sibling(node)) != nullptr)
            unlink_child(node, prev);
    }
    node->line = nullptr;
    node->length = 0;
    ged_forget_fields(node);
    node->parent = nullptr;
    node->child = nullptr;
    node->sibling = nullptr;
}

void ged_promote(NODE* node)
{
    if (!node || !node->parent || !node->parent->child)
        return;
    NODE* parent = node->parent;
    parent->line = node->line;
    parent->length = node->length;
    ged_forget_fields(parent);

    NODE* head = nullptr;
    NODE* tail = nullptr;
    auto append = [&](NODE* nd) {
        if (tail)
            tail->sibling = nd;
        else
            head = nd;
        tail = nd;
    };
    for (NODE *nd = node->child, *next; nd; nd = next) {
        next = nd->sibling;
        nd->parent = parent;
        append(nd);
    }
    for (NODE *nd = parent->child, *next; nd; nd = next) {
        next = nd->sibling;
        if (nd != node)
            append(nd);
    }
    if (tail)
        tail->sibling = nullptr;
    parent->child = head;
}

// A bottom-up walk: descend to a leaf; a leaf without value is cut off and
// the walk goes on where it stood (its next sibling, or its parent once that
// has become a leaf); a leaf with a value is kept and the walk moves on in
// pre-order. Subtrees already walked hold only valued leaves, so they are
// not walked again.
NODE* ged_prune_tree(NODE* tree, int16_t forestFlag)
{
    if (!tree)
        return nullptr;
    NODE* top = tree;
    NODE* cur = tree;
    NODE* prev = nullptr;       // cur's previous sibling, when bPrevKnown
    bool bPrevKnown = true;
    for (;;) {
        while (cur->child) {
            cur = cur->child;
            prev = nullptr;
            bPrevKnown = true;
        }
        if (!has_value(cur)) {
            NODE* parent = cur->parent;
            if (!parent || cur == top)
                return nullptr;     // nothing left of this tree; it stays in place
            if (parent->child == cur) {
                prev = nullptr;
            } else if (!bPrevKnown) {
                prev = ged_get_previous_sibling(cur);
                if (!prev)
                    return nullptr;     // broken chain: touch nothing more
            }
            bPrevKnown = true;
            NODE* next = cur->sibling;
            unlink_child(cur, prev);
            if (next) {
                cur = next;             // same previous sibling as the removed node
                continue;
            }
            cur = parent;
            bPrevKnown = false;
            if (!cur->child)
                continue;               // the parent is a leaf now
        }
        // cur and everything below it are done: on to the next in pre-order.
        while (!cur->sibling && cur != top) {
            cur = cur->parent;
            bPrevKnown = false;
        }
        if (cur == top) {
            if (!forestFlag || !top->sibling)
                break;
            top = top->sibling;
            cur = top;
            bPrevKnown = false;     // a root: never unlinked from a parent
            continue;
        }
        prev = cur;
        bPrevKnown = true;
        cur = cur->sibling;
    }
    return tree;
}

// ---- Line rewriting -------------------------------------------------------

char* ged_set_line(NODE* node, const char* line)
{
    if (!node || !line || !ged_get_pool())
        return nullptr;
    size_t len = std::strlen(line);
    if (len > UINT16_MAX)
        return nullptr;
    char* buf = node->line;
    if (!buf || len > node->length) {
        buf = pool_text(len + 1);
        if (!buf)
            return nullptr;
    }
    std::memmove(buf, line, len + 1);   // line may lie in the node's own text
    node->line = buf;
    node->length = static_cast<uint16_t>(len);
    ged_forget_fields(node);
    return buf;
}

char* ged_set_tag(NODE* node, const char* tag)
{
    char* oldTag = ged_get_tag(node);
    if (!oldTag || !tag)
        return nullptr;
    char* line = node->line;
    size_t oldLen = word_len(oldTag);
    size_t newLen = word_len(tag);
    char* value = ged_get_value_raw(node);
    size_t valueLen = std::strlen(value);
    size_t tail = valueLen ? 1 + valueLen : 0;

    if (newLen <= oldLen) {
        // The new tag lies within the old one and the value only moves left.
        size_t total = static_cast<size_t>(oldTag - line) + newLen + tail;
        std::memmove(oldTag, tag, newLen);
        if (valueLen) {
            oldTag[newLen] = ' ';
            std::memmove(oldTag + newLen + 1, value, valueLen + 1);
        } else {
            oldTag[newLen] = '\0';
        }
        node->length = static_cast<uint16_t>(total);
        ged_forget_fields(node);
        return line;
    }

    char* xref = ged_get_xref(node);
    size_t xrefLen = xref ? ident_len(xref, oldTag) : 0;
    size_t total = (xref ? xrefLen + 1 : 0) + newLen + tail;
    if (total > UINT16_MAX || !ged_get_pool())
        return nullptr;
    char* buf = pool_text(valueLen + newLen + xrefLen + 3);
    if (!buf)
        return nullptr;
    char* out = buf;
    if (xref) {
        std::memcpy(out, xref, xrefLen);
        out += xrefLen;
        *out++ = ' ';
    }
    std::memcpy(out, tag, newLen);
    out += newLen;
    if (valueLen) {
        *out++ = ' ';
        std::memcpy(out, value, valueLen);
        out += valueLen;
    }
    *out = '\0';
    node->line = buf;
    node->length = static_cast<uint16_t>(total);
    ged_forget_fields(node);
    return buf;
}

char* ged_set_value(NODE* node, const char* value)
{
    if (!node || !value || !node->line)
        return nullptr;
    char* line = node->line;
    char* old = ged_get_value_raw(node);
    size_t oldLen = std::strlen(old);
    size_t newLen = std::strlen(value);
    if (newLen <= oldLen) {
        std::memmove(old, value, newLen + 1);
        node->length = static_cast<uint16_t>(static_cast<size_t>(old - line) + newLen);
        ged_forget_fields(node);
        return line;
    }
    // The line up to its value; the blank before a non-empty value goes too.
    size_t keep = static_cast<size_t>(old - line) - (oldLen ? 1 : 0);
    size_t total = keep + 1 + newLen;
    if (total > UINT16_MAX || !ged_get_pool())
        return nullptr;
    char* buf = pool_text(newLen + keep + 2);
    if (!buf)
        return nullptr;
    std::memcpy(buf, line, keep);
    buf[keep] = ' ';
    std::memcpy(buf + keep + 1, value, newLen);
    buf[total] = '\0';
    node->line = buf;
    node->length = static_cast<uint16_t>(total);
    ged_forget_fields(node);
    return buf;
}

char* ged_set_xref(NODE* node, const char* xref)
{
    char* tag = ged_get_tag(node);
    if (!tag || !xref)
        return nullptr;
    char* line = node->line;
    char* oldXref = ged_get_xref(node);
    size_t oldLen = oldXref ? ident_len(oldXref, tag) : 0;
    size_t newLen = std::strlen(xref);
    size_t restLen = std::strlen(tag);

    if (!oldXref && newLen == 0)
        return line;
    // In place when the identifier and one blank fit before the tag.
    if (oldXref && newLen <= oldLen && newLen + 1 <= static_cast<size_t>(tag - oldXref)) {
        std::memmove(oldXref, xref, newLen);
        oldXref[newLen] = ' ';
        if (newLen < oldLen) {
            std::memmove(oldXref + newLen + 1, tag, restLen + 1);
            tag = oldXref + newLen + 1;
        }
        node->length = static_cast<uint16_t>(static_cast<size_t>(tag - line) + restLen);
        ged_forget_fields(node);
        return line;
    }
    size_t total = newLen + 1 + restLen;
    if (total > UINT16_MAX || !ged_get_pool())
        return nullptr;
    char* buf = pool_text(restLen + newLen + 2);
    if (!buf)
        return nullptr;
    std::memcpy(buf, xref, newLen);
    buf[newLen] = ' ';
    std::memcpy(buf + newLen + 1, tag, restLen + 1);
    node->line = buf;
    node->length = static_cast<uint16_t>(total);
    ged_forget_fields(node);
    return buf;
}
