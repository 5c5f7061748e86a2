// The report sections made from the run's table of contexts
// (analysis/results.h): the tag exceptions, the extensions and the detail
// listing of every context that occurred, with the routines that print a
// tag-context table. They read the table and change nothing, so they may be
// written in any order.
//
// Contexts are visited in view order: each context before its children, a
// context's grammar children in line order, then the contexts the data added
// below it in the order added.
#pragma once

#include <cstdint>
#include <cstdio>

#include "analysis/results.h"

// The two heading lines of a tag-context table: "\tTag\t", the count column
// when bIncCount ("Count  \t"), the label; then the same columns underlined
// with one "-" per character of the label.
void print_tag_context_subheading(FILE* fpReport, const char* lpContextLabel, int16_t bIncCount);

// One row for context nId: tab, the tag (one blank more when it is shorter
// than 4 characters; empty when it is longer than 30), with bIncCount and
// when its line shows a count ("c=", see RunResults::line_text) a tab, the
// count and six blanks, then a tab and the tag path of its parent context
// from the record's tag on ("INDI BIRT"), or "(Record)" for a record; then
// a newline.
void print_tag_context(FILE* fpReport, const RunResults& r, int32_t nId, int16_t bIncCount);

// In the three sections a context whose path holds more than
// CONTEXT_DEPTH_MAX tags (analysis/depth.h) gets no row: it is counted for
// take_unlisted_contexts instead, so that the report stays within a constant
// times the input's size however deep the data nests.

// A row (with count) for every context the data added as a tag violation.
void report_tag_violations(FILE* fpReport, const RunResults& r);
// A row (with count) for every context whose tag begins with "_".
void report_standards_extensions(FILE* fpReport, const RunResults& r);

// The detail listing: every context whose line (as line_text gives it)
// holds "c=", indented by two blanks per level (records at four), with
// ", Exception" for a violation and ", Extension" at or below a
// user-defined tag (no ", " when the line's value is empty). Returns the
// number of lines listed (held at INT32_MAX).
int32_t report_view_detail(FILE* fpReport, const RunResults& r);

// The contexts the sections left unlisted since the last call; starts the
// count afresh.
int32_t take_unlisted_contexts(void);
// "\t(<n> more context(s) deeper than 100 levels are not listed one by
// one.)" for nCount above 0; nothing otherwise.
void print_unlisted_contexts(FILE* fpReport, int32_t nCount);
