// The verifying reader: reads a GEDCOM stream one record at a time into a
// tree of nodes in the current pool, checking the syntax of every line as it
// goes and reporting each fault through ged_error.
//
// The stream must be opened for reading without line-end translation ("rb")
// and must be seekable: a line that ends a record is given back by seeking
// back over the bytes it consumed, and is read again as the first line of
// the next record. Lines end in CR, LF or CR LF; blank lines and the white
// space before a level number are skipped. A UTF-8 byte-order mark at the
// very start of the stream is skipped like white space (it still counts in
// the byte offsets).
//
// After a line is read, the white space that follows it (its line end, blank
// lines, the indentation of the next line) is consumed before the line is
// verified, so a fault found in a line is reported with the stream standing
// at the first non-blank character of the next line.
//
// Codes raised (see gederror.h for the classes):
//   103-106  stream error indicator set while a line is read
//   201 202 205  cross-reference identifier: bad character, length, no "@"
//   203 204      tag: bad character, missing or longer than 31
//   221 222 225  pointer value: bad character, length, no closing "@"
//   280          no level number
//   281          a level more than one deeper than the line before
//   290 291 292  value: lone "@", bad character, text after a pointer
//   293 294 295  escape: no closing "@", too long, bad character
//   296          last line without CR or LF
//   297          line longer than 255 characters
//   298          level, identifier and tag separated by more than one blank
// A handler answer of 0 makes the raising operation give up; any other
// answer lets it go on (296 goes on whatever the answer).
//
// One fault, one report: a line that ends a record is read twice (once to
// see that it does, once as the next record's first line), and its 296 and
// 297 are raised by the reading that takes it. Fields separated by a run of
// blanks are read as if one blank stood there (298 once for the line), and
// the node's text has one blank between identifier and tag; blanks after
// the tag belong to the value. A node made from a line too long is marked
// GED_NODE_CUT (gednode.h). Line length is counted in characters of UTF-8
// for the stream named by ged_read_utf8_stream and while the rules say
// values are UTF-8; such a line is kept in up to four bytes a character.
//
// The lengths and characters above are those of the default line rules.
// The rules in force (ged/gedrules.h, set from the grammar) may change them:
// the longest line (with no maximum, lines are kept up to
// GED_LONG_LINE_KEEP bytes and never reported as too long), the characters
// and longest length of tags (203, 204), identifiers (201, 202) and
// pointers (221, 222), a null pointer no identifier may be (201), levels
// without leading zeros (280 for "01"), "@@" only at a value's start (every
// later "@" is then a plain character and there are no escapes), the
// characters banned from values (291) and values that must be UTF-8 (291
// for a byte that is not).
//
// Level numbers larger than 32767 are taken as 32767 (they saturate).
// When the last line of the input skips a level, the record read so far is
// still returned with status 3, the end of the input. A line whose first
// byte is NUL is reported (280, 204) and kept with an empty text, like any
// line without level number and tag.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ged/gednode.h"

// Read status, set through the caller's reference.
enum {
    GED_READ_END = 0,       // nothing more could be read
    GED_READ_MORE = 2,      // a line or record was read, more input follows
    GED_READ_LAST = 3,      // a line or record was read, the input ends after it
    GED_READ_SKIPPED = 4    // a line skipped a level (just before code 281)
};

// Longest line text: GEDCOM allows 255 characters; the reader keeps 256 so
// that an over-long line can be told apart.
inline constexpr int GED_MAX_LINE = 255;
inline constexpr int GED_LINE_KEEP = 256;
inline constexpr int GED_LINE_BUFFER = 300;

// An observer of the lines read, for callers that locate findings: when set,
// ged_read_node calls it as a line begins (nd null, nOffset the stream's
// position, which is the line's first non-blank byte) and again with the
// node made of that line. A record begins when startLevel is below 0.
typedef void (*GED_LINE_WATCH)(FILE* fp, int16_t startLevel, NODE* nd, long nOffset);
extern GED_LINE_WATCH gedLineWatch;

// Line length is counted in bytes, except for the one stream named here,
// whose lines are counted in characters of UTF-8 (a byte that is not a
// continuation byte begins a character). Null: every stream in bytes. The
// stream must be named again after it is closed and another opened.
void ged_read_utf8_stream(FILE* fp);

// 1 when the stream, from its position, is a GEDCOM text in UTF-8: it
// begins with the UTF-8 byte-order mark, or its first record has a level-1
// CHAR line whose value is UTF-8 (letter case ignored). 0 otherwise. Reads
// no further than the first record and leaves the stream where it was.
int16_t ged_declares_utf8(FILE* fp);

// Reads the next record: its first line is the root, every deeper line
// hangs below the line one level up. Null at the end of the input, when fp
// is null, or when the first line failed verification.
NODE* ged_read_nodetree(FILE* fp, int16_t* status);

// Reads one line. A line whose level is not above startLevel is given back
// to the stream (no node, status 2); otherwise it is verified and, when it
// passes, made into a node in the current pool (*node). Returns the line's
// level (0 when it has no level number), or -10 when no line could be read.
int16_t ged_read_node(FILE* fp, int16_t startLevel, int16_t* status, NODE** node);

// Reads one line into line (size at least 257), without its terminator, and
// the white space after it. Returns the bytes consumed (at most INT32_MAX),
// or -1: at the end of the input (status 0), for a buffer too small, or for
// a stream error the handler gave up on. A stream that fails before a line
// begins is reported (103) and then counts as ended (status 0).
int32_t ged_read_a_line(FILE* fp, int16_t* status, char* line, int16_t size);

// Verifies a whole line (level, identifier, tag, value). Returns the text
// after the level number and its one blank, or null when a fault was raised
// and the handler answered 0. An empty or null line gives null, silently.
char* ged_verify_line(char* line);

// Level number at the start of line (-1 when there is none); returns the
// position after the digits and one blank. Raises nothing.
char* ged_get_level(char* line, int16_t* level);
// As ged_get_level, raising 280 when there is no level number (the level is
// then taken as 0).
char* ged_verify_level(char* line, int16_t* level);
// Identifier (errorBase 200) or pointer (errorBase 220) at line, when it
// begins with "@"; returns the position after it and one blank.
char* ged_verify_xref(char* line, int16_t errorBase);
// Tag at line, up to the next blank; returns the position after it and one blank.
char* ged_verify_tag(char* line);
// Escape ("@#...@") at line, when there is one; returns the position after
// it and one blank.
char* ged_verify_escape(char* line);
// The value after the tag: 1 when it passes (or the handler let every fault
// go), 0 when the handler answered 0.
int16_t ged_verify_value(char* line);
