// The grammar view tree.
#include "analysis/viewtree.h"

POOL* poolView = nullptr;

NODE* create_view_tree(FILE*) { return nullptr; }
void destroy_view_tree(void) {}
int16_t load_view_error(int16_t, NODE*) { return 1; }
int16_t expand_grammar_context(int16_t, NODE*, void*, void*) { return 1; }
int16_t get_next_grammar_line_tag(char* lpTag, const char*, int16_t)
{
    if (lpTag) lpTag[0] = '\0';
    return -1;
}
int16_t add_view_hooks(int16_t, NODE*, void*, void*) { return 1; }
