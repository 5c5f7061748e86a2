// The record reader: copies one record's text from a stream into a buffer
// in a compact form, with a light check of each line, and lays a node tree
// over that buffer in place (the nodes' texts are references into it, not
// copies). It can also read part of a record: stop before a given line, and
// pass over marked stretches of the input.
//
// Record text, line after line: the level's digits as read (a plus sign in
// the level field is not stored); the rest of the line from after the one
// character that ended the digits (normally the delimiting blank, which is
// lost); the CR or LF that ended the line (of CR LF only the CR). The record
// ends in NUL: the last line end is overwritten with it when the next
// record's line ended the record, or a NUL follows the text at the end of
// the input. "0 HEAD\n1 SOUR X\n0 TRLR" gives the record 0HEAD\n1SOUR X\0.
//
// The stream must be seekable and read without line-end translation ("rb"):
// the line that begins the next record is given back by seeking back over
// exactly the bytes it took. Byte counts are kept wide inside the readers,
// so lines and runs of blank lines of any length are given back exactly.
//
// Faults are reported through ged_error, whose answers are ignored:
//   101 102  stream error while a level number is read
//   103-107  stream error while a line is read
//   108      the stream could not be sought back over a line given back
//   201 202  identifier: character below 0x20 or above 0x7F; longer than 22
//            (at-signs counted; the line rules in force may set another
//            length or none, see gedrules.h)
//   203 204  tag: character below 0x20 or above 0x7F; longer than 31 (or
//            the line rules' length)
//   205      the line ended inside an identifier
//   216      a stray character between a line's end and the next level
//            number (with "\nERROR 216 occured on byte position %ld\n" on
//            stderr, the position just after that character)
//   304      read_tree: no buffer, no tree, or the record filled the buffer
//   2060     a stray character before a level number (silent by default)
// 201 to 204 are raised for every offending character; the line is stored
// unchanged.
//
// Room. Every stored byte lowers the room left (a signed 32-bit count, the
// buffer's size at the start); nothing is ever written past the buffer's
// end, and the record readers always leave their buffer terminated.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ged/gednode.h"

// Read status, through the caller's reference.
enum {
    GED_RDMEM_STARTED = -1,  // set at the start of every record read
    GED_RDMEM_NOTHING = 0,   // the level read found no digit (nothing read, or
                             // only the end of the input), or the last line
                             // stored at most one byte
    GED_RDMEM_FULL = 1,      // the buffer's room ran out
    GED_RDMEM_MORE = 2,      // a line was read and more input follows
    GED_RDMEM_LAST = 3       // the end of the input came after the line
};

// ged_read_level returns this when the room ran out inside a level number.
inline constexpr int16_t GED_RDMEM_NO_ROOM = -99;

// Bytes of free heap memory, shown in the "gedread rec long" line. The
// library does not measure memory itself: the host's platform layer
// provides this.
uint32_t platform_free_heap_size(void);

// Buffer sizes the library's own callers take for one record.
inline constexpr uint32_t GED_GRAMMAR_RECORD_SIZE = 25000;
inline constexpr uint32_t GED_DATA_RECORD_SIZE = 5000;

// ---- Building blocks -------------------------------------------------------

// Reads a level number at *gedBuf, with *limit bytes of room, storing its
// digits and moving *gedBuf and *limit on. White space, 0x1A, CR and LF
// before it are passed over; any other character raises 2060. A plus sign
// makes the level 19 and is not stored. Levels saturate at 32767.
// When at least one digit was stored and the level is not above startLevel,
// the line belongs to the next record: the stream returns to where this
// call began, the digits are cleared, and the position steps back over them
// and over one more byte (the previous line's end), giving the room back;
// the status is then 2. REQUIRES for startLevel 0 and up: a stored line end
// precedes *gedBuf. At the end of the input a NUL is stored (status 3).
// Status 1 when the room is below 1 afterwards; 0 when no level character
// was read and at most that NUL was stored. *bytesRead grows by the bytes
// this call consumed (saturating at 32767). Returns the level (0 without
// digits), or GED_RDMEM_NO_ROOM when the room ran out inside the number.
int16_t ged_read_level(FILE* fp, char** gedBuf, int32_t* limit, int16_t startLevel,
                       int16_t* status, int16_t* bytesRead);

// Copies the rest of the line after its level number and checks it (the
// codes 103 to 107 and 201 to 205 above). A line whose identifier is not
// closed keeps its line end, so each stored line ends where the input line
// did. A line cut short by the room is passed over to its end without
// further reports. Then the input is passed over up to the next digit, plus
// sign or end (216 for stray characters) and that character is pushed back.
// Status 2, or 3 at the end of the input; 1 when the room is below 1; 0 when
// the room is what it was at entry or one less. A NUL is stored at the
// position without moving past it (when there is room for it).
void ged_read_line(FILE* fp, char** gedBuf, int32_t* limit, int16_t* status, int16_t* bytesRead);

// Reads lines (ended by CR or LF) until one contains endString, and leaves
// the stream at the start of that line; at the end of the input, leaves it
// at its end. Lines of any length are searched whole. An empty endString is
// found at once; one of more than 2,499 characters is never found. Null
// arguments do nothing.
void skip_this_level(FILE* fp, const char* endString);

// ---- Record readers ----------------------------------------------------------

// Reads one record into gedBuf (limit bytes): its first line and every
// following line deeper than it, up to the line that begins the next record
// (given back to the stream). A line more than one level deeper than the
// line before it is dropped, without a report, and gives its room back; so
// is a line whose level field holds a plus sign, which has no digits to
// store. Returns the position just past the record text (on the NUL at the
// end of the input). Null fp: null. Null gedBuf or limit below 1: status 1
// and null. When the room ran out, "gedread rec long = %lu \n" with the free
// heap in bytes goes to stderr and the status is 1. The status is 0 only
// when nothing was read; a record that ends the input gives 3.
char* ged_read_rec(FILE* fp, char* gedBuf, int32_t limit, int16_t* status);

// As ged_read_rec, reading part of a record. After the first line, only a
// level-0 line (or the end of the input) ends the record. A line whose
// level field is a plus sign alone, and every line after it, are passed over
// up to the line containing "2 UDER", which is read normally (a plus sign
// with digits is dropped). A line at endLevel whose tag (the first word
// after any identifier) equals endTag is the stop line: it is given back to
// the stream, is not part of the record, and ends it with status 2, so that
// the next call begins with it. A null endTag stops at no line. A room
// below 1 at the end gives status 1 without a message.
char* ged_read_partial_rec(FILE* fp, char* gedBuf, int32_t limit, int16_t* status,
                           int16_t endLevel, const char* endTag);

// ---- Trees over record text --------------------------------------------------

// The level at *ged: non-digits are passed over up to a digit or NUL; a
// digit gives its value, one digit only, and *ged moves past it; at NUL the
// level is 0 and *ged stays on it. Returns 0 to 9. (Record text does not
// say where a level of two or more digits ends; ged_to_tree settles that.)
int16_t ged_find_level(char** ged);

// The line's text at *ged: blanks and TABs are passed over, and the text
// runs to the next LF, CR or NUL. A LF or CR is overwritten with NUL (status
// 1) and *ged moves past it; at NUL the status is 2 and *ged stays on it.
char* ged_find_line(char** ged, int16_t* status);

// Lays a tree over the record text at *ged, one node per line (texts by
// reference), in the current pool, and moves *ged past what it used. The
// first line's level is read with ged_find_level; every later line's level
// is its longest run of digits not above one more than the line before it
// (so "10" after a level 9 is 10, while "12ND" after a level 0 is level 1
// with the text "2ND"). The tree ends at the first line not deeper than the
// first, or at the end of the text. None when a node cannot be made or a
// line is more than one level deeper than the one before it (the whole
// tree is abandoned). Walks without recursion.
NODE* ged_to_tree(char** ged, int16_t* status);

// ged_read_rec, then ged_to_tree from the start of gedBuf. The status is the
// record read's. Limits above 2147483647 are taken as that.
NODE* ged_read_tree(FILE* fp, char* gedBuf, uint32_t limit, int16_t* status);
// The same with ged_read_partial_rec.
NODE* ged_read_partial_tree(FILE* fp, char* gedBuf, uint32_t limit, int16_t* status,
                            int16_t endLevel, const char* endTag);

// Takes a buffer of limit bytes from the current pool and reads one record
// into a tree there: partially (ged_read_partial_tree) when partial is
// above 0, else whole (ged_read_tree). A missing buffer, no tree, or a
// record that filled the buffer (status 1) raise 304 and give none; for
// whole reads "\nbefore dataPool out of memory\n" goes to stderr first. The
// buffer stays in the pool until the pool is reset.
NODE* read_tree(FILE* fg, int16_t* status, uint32_t limit, int16_t endLevel,
                const char* endTag, int16_t partial);
