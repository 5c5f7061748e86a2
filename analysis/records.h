// The record-structure pass: reads the GEDCOM file one record at a time,
// applies the grammar view to each record (firing every hook of the view)
// and counts how often each grammar context occurs.
//
// Count annotation: a view node's value ends in "c=<count>" once its context
// occurred: an empty value becomes "c=1", a value such as "{0:M}" becomes
// "{0:M}, c=1"; later occurrences rewrite the number after the first "c=".
// A data line whose tag matches no child of its view context gets a context
// of its own, "<tag> c=<n>", appended beneath that view context, marked with
// a child "error : invalid tag" when it is a tag violation, and with a child
// "- inc" when it is a record's top line.
#pragma once

#include <cstdint>

#include "ged/gednode.h"

// Runs the whole pass over the GEDCOM file of the working files and then the
// record-count check. Returns 0; -1 when the data pool cannot be made or a
// detail or value work file could not be written.
int16_t analyze_record_structures(NODE* ndView);

// Hook "inc": counts ndData and every line beneath it into the view that
// ndGrammar (the hook line) belongs to. Returns 0.
int16_t update_record_counts(NODE* ndData, NODE* ndGrammar);

// Walk callback: raises the count of the view context whose path is the
// path of ndData; lpndGrammar is the view root. The path is built in a
// GED_PATH_MAX area; a line whose path does not fit is not counted.
// Returns 1.
int16_t increment_tag_count(int16_t notUsed, NODE* ndData, void* lpndGrammar, void* lpndNotUsed);

// Hook "error": adds the context of ndData (which matched no child of
// ndGrammar) beneath ndGrammar and counts a tag violation or an extension.
// Returns 0, or 100 when the line has no usable tag (the record's walk ends).
int16_t view_error(NODE* ndData, NODE* ndGrammar);
