// Grammar processing: application functions defined by name, a grammar (a
// GEDCOM-syntax tree mirroring the data records) whose function lines name
// them, and walks that pair data lines with grammar lines and call the
// functions named under each matched grammar line.
//
// Function lines: among a grammar line's children, the leading run of lines
// whose tag begins with "-" (pre-function: called before the matched data
// line's subtree is visited) or "+" (post-function: called after it). The
// first word of the value names the function; the whole value is passed to
// it. Function lines after the first ordinary child are not function lines.
//
// Processing status (16-bit): every walk starts with 99; a function's
// result, or the error handler's answer for 301 to 303, becomes the status.
// 100 and more ends the walk of the current record and is passed up; 200
// and more also ends ged_process's record loop. A function (not the
// handler) that returns -1 ends the program at once with exit status -1.
//
// Codes raised: 301 a data line matches no grammar line (with the data
// line); 302 no data line matches a grammar line (with the data context);
// 303 a function line names no defined function (with the function line).
//
// Every walk keeps its place on a heap stack rather than the call stack, so
// trees of any depth are walked. Should the heap refuse to grow that stack,
// the walk stops with status 100.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ged/gednode.h"

// An application function: the data node (none during a solo walk) and the
// function line's value text; returns a processing status.
typedef int16_t (*GED_SEMANTIC_FUNCTION)(NODE* dataNode, const char* value);

inline constexpr int16_t GED_MAX_SEMANTICS = 200;
inline constexpr int16_t GED_SEMANTIC_NAME_SIZE = 31;   // 30 characters and the NUL

struct funcReg {
    char name[GED_SEMANTIC_NAME_SIZE];     // the name the function was defined with
    GED_SEMANTIC_FUNCTION funcPointer;     // the function
};

// ---- The function table --------------------------------------------------------

// Defines funcName as the next table entry. 0 defined; 2 when the name has
// 30 characters or more (or the name or the function is null); 3 when all
// 200 entries are in use. Entries are never removed; a name defined twice
// takes two entries, and lookups find the first.
int16_t ged_define_semantic(const char* funcName, GED_SEMANTIC_FUNCTION funcPointer);

// Index of the first entry whose name equals the first word of line (case
// significant), or the number of entries in use when there is none (also
// for a null line).
int16_t get_func(const char* line);

// Empties the table. Programs define their functions once and never call
// this; it is there for tests and for hosts that process several grammars.
void ged_clear_semantics(void);

// ---- Walks ------------------------------------------------------------------------

// Calls, in order, the functions of the function lines in the leading run
// from grammarCtxt (a grammar line's first child) whose tag begins with
// funcTag ('-' or '+'), with (dataCtxt, value). 303 for a name not defined.
// Returns at the first status of 100 or more; otherwise the last status, or
// 99 when nothing was called.
int16_t preOrPostProcess(NODE* grammarCtxt, NODE* dataCtxt, char funcTag);

// Data-driven walk: for dataCtxt and each following sibling, the first child
// of grammarCtxt with its tag; when there is one, its pre-functions, the walk
// of the data line's children against it, its post-functions; when there is
// none, 301 with the data line.
int16_t ged_traverse(NODE* dataCtxt, NODE* grammarCtxt);

// Grammar-driven walk: for grammarCtxt and each following sibling (function
// lines excepted: they are instructions, not lines to look for), every child
// of dataCtxt with its tag, in order; for each, when the grammar line has
// children: its pre-functions, the walk of that data line against the
// grammar line's children, its post-functions. A grammar line that no child
// of dataCtxt matches raises 302 with dataCtxt and is then walked alone: its
// own subtree only, as traverse_solo walks it (the grammar lines after it
// are still walked with data).
int16_t ged_traverse_grammar(NODE* dataCtxt, NODE* grammarCtxt);

// Solo walk without data: for grammarCtxt and each following sibling that has
// children, its pre-functions, the solo walk of its children, its
// post-functions, each called with no data node.
int16_t traverse_solo(NODE* grammarCtxt);

// Calls the function named by the tag of defintnTree (at most 30 characters
// of it, up to white space) with (defintnTree, its value); 99 when the tag
// begins with DEFINITION, when no function has that name, or for a null
// node. A result of -1 ends the program with exit status -1. The level and
// the two further arguments are not used.
int16_t call_grammar_functions(int16_t level, NODE* defintnTree, int16_t unused1, int16_t unused2);

// ---- Processing -------------------------------------------------------------------

// Reads a grammar from fg with read_tree (records of up to 25,000 bytes) in
// the current pool: a top node "grammar" with every grammar record as a
// child, in file order. Null when the top node cannot be made.
NODE* ged_load_grammar(FILE* fg);

// Loads the grammar from fg in a pool of its own, then reads the data from
// ft record by record (records of up to 5,000 bytes) in a second pool, reset
// after every record, and walks each with ged_traverse from the grammar's
// top node, so that a data record is matched against the grammar's records
// by its tag. Stops at a walk status of 200 or more, when no record was
// read, or at the end. Both pools are destroyed; afterwards no pool is
// current. Returns the last walk status when it is 100 or more, otherwise
// the last read status; -1 when a pool or the grammar's top node cannot be
// made (nothing is read then).
int16_t ged_process(FILE* fg, FILE* ft);
