// The interactive run: banner, dialogue, analysis passes, summary.
#pragma once

#include <cstdint>

// Calendar time (seconds) taken once at the start of the run.
extern int32_t gStartTime2;
// The sending system's identifier and version from the GEDCOM header; empty
// until the header hooks fill them.
extern char gSystemID[80];
extern char gSystemVER[20];

// The whole run; returns the process exit status of a complete run (0).
int marvek_main();

// Registers the analysis hooks by name with the view engine, in order;
// stops at the first registration that fails and returns its status
// (0 when all succeed).
int16_t ged_check_register_view_function();
