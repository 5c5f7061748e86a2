// Writing node trees back out as GEDCOM lines: into a stream one formatted
// line at a time, into a memory buffer, or as one block built in a pool
// buffer. A line's level is not stored in the tree: it is the node's depth
// below the start node plus the start level the caller gives.
//
// The stream writers emit CR LF after every line themselves; open the
// stream in binary mode so that nothing is added to them. The callback
// writers run on ged_apply_tree, whose levels are 16-bit: start levels
// above 32767 are taken as 32767 there. Every walk here is iterative, so
// trees of any depth are written.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ged/gednode.h"

// Writes tree and its descendants (not its siblings), in pre-order, as
// "%d %s\r\n" lines with ged_fprintf_line. Null tree or stream: nothing.
void ged_tree_to_file(NODE* tree, FILE* fp, uint16_t level);

// Walk callback: writes "%d %s\r\n" (level, text) to the stream tfp (a
// FILE*), then raises 109 when the stream's error indicator is set; the
// answer is ignored. A node without text writes nothing. Returns 1.
int16_t ged_fprintf_line(int16_t level, NODE* node, void* tfp, void* unused);

// Writes tree and its descendants as "%d %s\n" lines into gedBuf, each
// followed by its terminating zero byte, one after the other, with limit
// bytes of room. Returns the position one past the last zero byte written
// (gedBuf when nothing was written); null when gedBuf is null. A line that
// does not fit is left out, without a report, and writing goes on.
char* ged_tree_to_ged(NODE* tree, char* gedBuf, uint16_t limit, uint16_t level);

// Walk callback of ged_tree_to_ged: tempGedBuf is a char** (the buffer
// position), tempLimit a uint16_t* (the room left). A line is written only
// when the room is greater than its text's length plus 3 plus the larger of
// 2 and the number of characters of its level: for levels of one and two
// digits, "room greater than length plus 5"; longer levels need a byte
// more for each further digit. The room drops by the bytes written, zero
// byte included, and the position moves past the zero byte. Returns 1.
int16_t ged_sprintf_line(int16_t level, NODE* node, void* tempGedBuf, void* tempLimit);

// Builds the text of tree and of every node after it in pre-order (as
// ged_get_next_level steps: past tree's subtree into the following
// siblings of tree and of its ancestors; a record root writes exactly its
// record) in one buffer from the current pool, and writes it with one block
// write: per node the level, a blank, the node's length bytes of text and
// CR LF. Levels below 10 are one digit, others all their digits; a level
// that falls below zero (past the start node's ancestors) is written with
// its sign. Levels are counted wide here, from the start level as given.
// The buffer is sized by a 32-bit count of its own, so records of
// any size fit; when the pool gives no buffer (no current pool, or it
// refuses) nothing is written. The buffer stays in the pool.
void ged_buffered_to_file(NODE* tree, FILE* fp, uint16_t level);
