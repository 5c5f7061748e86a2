// Capture of line-syntax errors into the detail work file.
//
// Detail work file: plain text lines, each ended by one line feed, appended
// in the order problems are found. A line-syntax error takes two lines,
//   "Error(<code>):  "
//   "\t<message>  Near offset <offset>."
// where the offset is the GEDCOM file's read position when the error was
// reported; cardinality findings take one line each (cardinality.h).
#pragma once

#include <cstdint>

#include "ged/gednode.h"

// Error handler of the record pass. Codes 200 to 299 are written to the
// detail work file and counted as syntax errors; codes below 200 and from
// 300 to 499 are shown on the standard error stream; 500 and above are
// accepted silently. Returns 1 always.
int16_t analyze_syntax_errors(int16_t nErrorCode, NODE* ndError);

// The message text of a line-syntax code (200 to 299).
const char* syntax_error_message(int16_t nErrorCode);
