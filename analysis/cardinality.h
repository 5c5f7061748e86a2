// Cardinality checks: how often each grammar context may occur ({min:max}
// in its grammar line) compared with the data.
//
// Cardinality text: from the line's first "{": a decimal minimum, then, after
// the first ":", a decimal maximum or M/m for no maximum (held as -1); {n}
// without a colon means exactly n. Numbers read as atol reads them (leading
// blanks and a sign accepted, a non-digit ends the number, no digits give 0).
// The compiled grammar reads each line's bounds once (analysis/grammar.h);
// the context check takes them, as the line reads at the time of the check,
// from the run's table (analysis/results.h).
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
// ndGrammar is the hook line (its parent is the record definition). Returns 0.
int16_t check_cardinality(NODE* ndData, NODE* ndGrammar);

// Compares each record type's record count with its cardinality, from the
// run's table; ndGrammar is the view root. Nothing for null.
void analyze__level0_cardinality(NODE* ndGrammar);

// Gives back the work areas the context check keeps from record to record
// (two of them as long as the run's table): for the end of a record pass.
// A later check makes them again.
void release_cardinality_work(void);

// Reads the cardinality of a grammar line. Returns 0 when the line has no
// "{"; otherwise 1 with *plMin and *plMax set (*plMax -1 for no maximum).
int16_t read_cardinality(const char* lpLine, long* plMin, long* plMax);
