// Listing node trees for people: one line per node with its level number,
// or indented two blanks per level. Both walk the start node and its
// descendants (not its siblings) in pre-order, from level 0, without
// recursion.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ged/gednode.h"

// Prints tree as "%d %s\n" lines (level, text) to stream. Returns the number
// of lines printed; 0 for a null tree or stream. Counts are 16-bit and stop
// at 32767 (a larger tree is still printed whole).
int16_t ged_print_levels(NODE* tree, FILE* stream);

// Prints tree with two blanks per level before each text, "%s\n". Returns
// the number of lines printed, as ged_print_levels.
int16_t ged_print_indented(NODE* tree, FILE* stream);

// Walk callbacks of the two listings: tStream is the FILE*, tLineCount an
// int16_t* line count, raised by one (up to 32767) for every node. A node
// without text prints as an empty text. Return 1.
int16_t ged_output_level(int16_t level, NODE* node, void* tStream, void* tLineCount);
int16_t ged_indent_line(int16_t level, NODE* node, void* tStream, void* tLineCount);
