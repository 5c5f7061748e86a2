// Queries by tag path. A path is a text of tags separated by white space
// ("HEAD SOUR VERS"); each word stands for one level further down, and is
// compared with a node's tag case-sensitively, word for word. An occurrence
// count nth picks the n-th match in document order (values below 1 mean 1).
// Queries allocate nothing, report nothing and use no recursion.
#pragma once

#include <cstdint>

#include "ged/gednode.h"

// The nth node below obj that ends the whole path, starting with obj's
// children. A null path gives obj itself for nth below 2; an empty path
// gives null.
NODE* ged_ask(NODE* obj, const char* msg, int16_t nth);
// The same as ged_ask.
NODE* ged_ask_string(NODE* obj, const char* msg, int16_t nth);
// The nth match of the path starting below any node from obj onwards in
// pre-order (running on past obj's subtree), counted over all starts.
NODE* ged_ask_partial(NODE* obj, const char* msg, int16_t nth);
// Depth-first search with backtracking: the first word among obj and its
// following siblings, each further word among the children of the node that
// matched the word before. *nth is counted down once per complete match; the
// match that brings it to 0 or below is returned.
NODE* ged_hunt_tags(NODE* obj, const char* msg, int16_t* nth);
// 0 when the node's tag equals the first word of tag, else non-zero.
int16_t ged_inherits(NODE* node, const char* tag);
// First node, from obj through its descendants and its following siblings
// (and theirs), whose identifier equals xref (with its "@" signs).
NODE* ged_ask_xref(NODE* obj, const char* xref);
// Walk callback: 0 when obj's identifier equals the text xref, else non-zero.
int16_t ged_match_xrefs(int16_t unreferencedLevel, NODE* obj, void* xref, void* unreferencedArg);
