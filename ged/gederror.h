// The library's error codes and its one replaceable error handler.
//
// Code classes by range: below 100 Memory (pools), 100-199 IO (stream error
// indicators), 200-299 Bad GEDCOM (line syntax and levels), 300-399 GEDPROC
// (grammar processing and views), 400-499 GEDHASH (unused), 500 and above
// silent unless a handler is installed.
#pragma once

#include <cstdint>

#include "ged/gednode.h"

typedef int16_t (*GED_ERROR_HANDLER)(int16_t err_no, NODE* err_node);

// Installs the handler that receives every report, replacing the one before;
// null restores the default report.
void ged_set_error_handler(GED_ERROR_HANDLER error_handler);

// Reports a fault. With a handler: returns its answer, prints nothing.
// Without: codes 500 and above are silent; others write the class line and,
// when err_node has a text, "LINE: <text>" to stderr. Returns 1.
int16_t ged_error(int16_t err_no, NODE* err_node);
