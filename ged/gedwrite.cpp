// Writing trees as GEDCOM lines: formatted writes per line, a memory
// buffer of zero-terminated lines, and one block built in a pool buffer.
#include "ged/gedwrite.h"

#include <cinttypes>
#include <cstring>

#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gedtree.h"

namespace {

// The start level as the 16-bit walks take it.
int16_t walk_level(uint16_t level)
{
    return level > INT16_MAX ? INT16_MAX : static_cast<int16_t>(level);
}

// Characters of a level as "%d" writes it.
uint32_t level_width(int64_t level)
{
    uint32_t n = level < 0 ? 2 : 1;
    for (int64_t v = level < 0 ? -(level / 10) : level / 10; v > 0; v /= 10)
        n++;
    return n;
}

// One pre-order step as ged_get_next_level takes it, with a wide level.
NODE* next_node(NODE* nd, int64_t* level)
{
    if (nd->child) {
        ++*level;
        return nd->child;
    }
    while (nd && !nd->sibling) {
        nd = nd->parent;
        --*level;
    }
    return nd ? nd->sibling : nullptr;
}

} // namespace

void ged_tree_to_file(NODE* tree, FILE* fp, uint16_t level)
{
    if (!tree || !fp)
        return;
    ged_apply_tree(tree, walk_level(level), 0, ged_fprintf_line, fp, nullptr);
}

int16_t ged_fprintf_line(int16_t level, NODE* node, void* tfp, void* /*unused*/)
{
    FILE* fp = static_cast<FILE*>(tfp);
    if (!fp || !node || !node->line)
        return 1;
    fprintf(fp, "%d %s\r\n", level, node->line);
    if (ferror(fp))
        ged_error(109, nullptr);
    return 1;
}

char* ged_tree_to_ged(NODE* tree, char* gedBuf, uint16_t limit, uint16_t level)
{
    if (!gedBuf)
        return nullptr;
    char* pos = gedBuf;
    uint16_t room = limit;
    if (tree)
        ged_apply_tree(tree, walk_level(level), 0, ged_sprintf_line, &pos, &room);
    return pos;
}

int16_t ged_sprintf_line(int16_t level, NODE* node, void* tempGedBuf, void* tempLimit)
{
    char** pos = static_cast<char**>(tempGedBuf);
    uint16_t* room = static_cast<uint16_t*>(tempLimit);
    if (!node || !node->line || !pos || !*pos || !room)
        return 1;
    // The text as "%s" will write it, whatever length claims.
    size_t length = std::strlen(node->line);
    uint32_t width = level_width(level);
    size_t need = length + 3 + (width > 2 ? width : 2);
    if (*room <= need)
        return 1;
    int n = snprintf(*pos, *room, "%d %s\n", level, node->line);
    if (n < 0 || static_cast<size_t>(n) >= *room)
        return 1;  // cannot happen after the room check
    *pos += n + 1;
    *room = static_cast<uint16_t>(*room - (n + 1));
    return 1;
}

void ged_buffered_to_file(NODE* tree, FILE* fp, uint16_t level)
{
    if (!tree || !fp)
        return;
    POOL* pool = ged_get_pool();
    if (!pool)
        return;

    // Size the whole text first, wide, so that a record of any size gets a
    // buffer large enough for it.
    uint64_t total = 0;
    int64_t lvl = level;
    for (NODE* nd = tree; nd; nd = next_node(nd, &lvl)) {
        total += level_width(lvl) + 1u + nd->length + 2u;
        if (total > UINT32_MAX)
            return;
    }
    char* buf = static_cast<char*>(pool->ged_alloc_pool(static_cast<uint32_t>(total)));
    if (!buf)
        return;

    char* at = buf;
    lvl = level;
    for (NODE* nd = tree; nd; nd = next_node(nd, &lvl)) {
        if (lvl >= 0 && lvl < 10)
            *at++ = static_cast<char>('0' + lvl);
        else
            at += snprintf(at, level_width(lvl) + 1u, "%" PRId64, lvl);
        *at++ = ' ';
        if (nd->length > 0 && nd->line) {
            std::memcpy(at, nd->line, nd->length);
            at += nd->length;
        }
        *at++ = '\r';
        *at++ = '\n';
    }
    fwrite(buf, 1, static_cast<size_t>(at - buf), fp);
}
