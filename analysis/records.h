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
#include <vector>

#include "ged/gednode.h"

// Runs the whole pass over the GEDCOM file of the working files and then the
// record-count check. ndView is the grammar view made by create_view_tree,
// complete with every hook line: the pass compiles it and walks the compiled
// form. Returns 0; -1 when there is no view or no memory to compile it, the
// data pool cannot be made, or a detail or value work file could not be
// written.
int16_t analyze_record_structures(NODE* ndView);

// A line of the record walked last, in document order: its context (-1 for
// a line whose tag word is empty), its depth below the record's own line,
// and its first child and next sibling as entries of the same list (-1 for
// none). The cardinality check reads the record's contexts from it rather
// than matching every line again. The context and the depth, side by side,
// make the line's part of the record's shape: two records whose lines have
// them alike nest the same contexts alike.
struct WalkedLine {
    NODE* nd;
    int32_t nContext;
    uint32_t nDepth;
    int32_t nFirstChild;
    int32_t nNextSibling;
};

// The lines of ndRecord as its walk matched them, while ndRecord is being
// walked (for its post hooks) and every line so far was matched; null
// otherwise (and when memory runs out).
const std::vector<WalkedLine>* walked_record(NODE* ndRecord);
// The same lines at less cost, without their links: each line's first
// child and next sibling may read -1. Null as walked_record is.
const std::vector<WalkedLine>* walked_lines(NODE* ndRecord);

// Walks one data record (its top line ndRecord) against the compiled
// grammar, counting into the run's table. Returns the status of the last
// hook called (see ged/gedview.h), or VIEW_STATUS_STOP_RECORD when the walk
// stopped early.
int16_t walk_record(NODE* ndRecord);
