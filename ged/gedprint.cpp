// Tree listings with level numbers or indentation.
#include "ged/gedprint.h"

#include "ged/gedtree.h"

namespace {

// Stops at INT16_MAX, so a long listing cannot wrap the count to a negative number. A null counter
// is ignored.
void count_line(void* tLineCount)
{
    int16_t* count = static_cast<int16_t*>(tLineCount);
    if (count && *count < INT16_MAX)
        ++*count;
}

const char* text_of(NODE* node)
{
    return node && node->line ? node->line : "";
}

int16_t print_tree(NODE* tree, FILE* stream, GED_WALK_FUNCTION callback)
{
    int16_t count = 0;
    // The stream and the counter's address reach the callback as tStream and tLineCount; a null
    // argument skips the walk and leaves the count at 0.
    if (tree && stream)
        ged_apply_tree(tree, 0, 0, callback, stream, &count);
    return count;
}

} // namespace

int16_t ged_print_levels(NODE* tree, FILE* stream)
{
    return print_tree(tree, stream, ged_output_level);
}

int16_t ged_print_indented(NODE* tree, FILE* stream)
{
    return print_tree(tree, stream, ged_indent_line);
}

int16_t ged_output_level(int16_t level, NODE* node, void* tStream, void* tLineCount)
{
    FILE* fp = static_cast<FILE*>(tStream);
    // Counted before the stream test, so a node counts even when nothing is printed.
    count_line(tLineCount);
    if (fp)
        fprintf(fp, "%d %s\n", level, text_of(node));
    return 1;
}

int16_t ged_indent_line(int16_t level, NODE* node, void* tStream, void* tLineCount)
{
    FILE* fp = static_cast<FILE*>(tStream);
    count_line(tLineCount);
    if (!fp)
        return 1;
    // Level 3 gives six blanks. The 32-bit counter holds twice the largest level, 65534, which
    // int16_t could not.
    for (int32_t i = 0; i < 2 * static_cast<int32_t>(level); i++)
        fputs(" ", fp);
    fprintf(fp, "%s\n", text_of(node));
    return 1;
}
