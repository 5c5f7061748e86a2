// Cardinality checks: how often each grammar context may occur ({min:max}
// in its grammar line) compared with the data.
//
// Cardinality text: from the line's first "{": a decimal minimum, then, after
// the first ":", a decimal maximum or M/m for no maximum (held as -1); {n}
// without a colon means exactly n. Numbers read as atol reads them (leading
// blanks and a sign accepted, a non-digit ends the number, no digits give 0).
//
// Findings, one line each in the detail work file, each counted as a syntax
// error:
//   "<record tag> <path> <tag> context of record (<record line>) occurred < <min> (minimum)"
//   "<record tag> <path> <tag> context of record (<record line>) occurred > <max> (maximum)"
//   "(<record tag>) Record occurred < <min> (Minimum.)"
//   "(<record tag>) Record occurred > <max> (Maximum.)"
#pragma once

#include <cstdint>

#include "ged/gednode.h"

// Hook "check_cardinality", a post hook of every record definition: checks
// every context of the record definition against the data record ndData.
// ndGrammar is the hook line. Returns 0.
int16_t check_cardinality(NODE* ndData, NODE* ndGrammar);

// Walk callback over a record definition: checks the grammar node ndGrammar
// against every occurrence of its parent context in the data record
// lpndData. Returns 1.
int16_t analyze_leveln_cardinality(int16_t notUsed, NODE* ndGrammar, void* lpndData, void* lpndNotUsed);

// Compares each record definition's record count (its "c=" annotation) with
// its cardinality; ndGrammar is the view root. Nothing for null.
void analyze__level0_cardinality(NODE* ndGrammar);

// Drops what the context check keeps of the grammar view's contexts; called
// whenever a view is made or destroyed.
void cardinality_forget_view(void);

// The record pass vouches for the view while it runs: it reports every
// change it makes to a view line other than a count raised in place
// (cardinality_view_changed), so the check reads a context's children again
// only after such a change instead of on every record.
void cardinality_trust_view(int16_t bOn);
void cardinality_view_changed(void);

// Reads the cardinality of a grammar line. Returns 0 when the line has no
// "{"; otherwise 1 with *plMin and *plMax set (*plMax -1 for no maximum).
int16_t read_cardinality(const char* lpLine, long* plMin, long* plMax);
