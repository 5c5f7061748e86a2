// The record-structure pass: reads the GEDCOM file one record at a time and
// walks each record against the compiled grammar (analysis/grammar.h),
// counting every line into the context it matches in the run's table
// (analysis/results.h) and running the hooks of each matched context.
//
// A data line whose tag matches no child of its parent's context gets a
// context of its own below that context, counted as a tag violation, or as
// an extension when its tag begins with "_"; below a user-defined tag it is
// neither. A line whose tag is empty or has 255 characters or more can be
// given no context: the walk of its record stops there, and the rest of the
// record is counted wherever its tag path leads to a known context.
#pragma once

#include <cstdint>

#include "ged/gednode.h"

// Runs the whole pass over the GEDCOM file of the working files and then the
// record-count check. ndView is the grammar view made by create_view_tree,
// complete with every hook line: the pass compiles it and walks the compiled
// form. Returns 0; -1 when there is no view or no memory to compile it, the
// data pool cannot be made, or a detail or value work file could not be
// written.
int16_t analyze_record_structures(NODE* ndView);

// Walks one data record (its top line ndRecord) against the compiled
// grammar, counting into the run's table. Returns the status of the last
// hook called (see ged/gedview.h), or VIEW_STATUS_STOP_RECORD when the walk
// stopped early.
int16_t walk_record(NODE* ndRecord);
