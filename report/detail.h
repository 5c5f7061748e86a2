// The report sections made by walking the annotated grammar view: the tag
// exceptions, the extensions and the detail listing of every context that
// occurred, with the two routines that print a tag-context table.
//
// What the walks find in the view: grammar contexts (tag, the rest of the
// grammar line, and "c=<n>" once the context occurred), hook lines (tag "-"
// or "+"), contexts added for data tags the grammar lacks ("<tag> c=<n>",
// with a child "error : invalid tag" when the tag is a violation rather than
// an extension), and the root "grammar".
#pragma once

#include <cstdint>
#include <cstdio>

#include "ged/gednode.h"

// The two heading lines of a tag-context table: "\tTag\t", the count column
// when bIncCount ("Count  \t"), the label; then the same columns underlined
// with one "-" per character of the label.
void print_tag_context_subheading(FILE* fpReport, const char* lpContextLabel, int16_t bIncCount);

// One row for the view node nd: tab, the tag (one blank more when it is
// shorter than 4 characters; empty when it is longer than 30), with
// bIncCount a tab, the "c=" count and six blanks, then a tab and the path
// of nd's parent context without the root ("INDI BIRT"), or "(Record)" for a
// record; then a newline.
void print_tag_context(FILE* fpReport, NODE* nd, int16_t bIncCount);

// Walk callbacks for ged_apply_tree over the whole view from level 0;
// lpfpReport is the report stream. Each returns 1. A context whose path
// holds more than CONTEXT_DEPTH_MAX tags (analysis/depth.h) gets no row: it
// is counted for take_unlisted_contexts instead, so that the report stays
// within a constant times the view's size however deep the data nests.
// A row (with count) for the parent of every "error" marker: the violations.
int16_t report_tag_violations(int16_t nLevel, NODE* ndView, void* lpfpReport, void* notUsed2);
// A row (with count) for every node whose tag begins with "_".
int16_t report_standards_extensions(int16_t nLevel, NODE* ndView, void* lpfpReport, void* notUsed2);

// Walk callback for ged_apply_tree2 from the first record definition: for a
// node whose line holds "c=", removes its hook and marker children from the
// view and writes its line indented by two blanks per level, with
// ", Exception" for a violation and ", Extension" at or below a user-defined
// tag (no ", " when the node's value is empty). lpnLineCount points to an
// int16_t raised by one per line written (held at INT16_MAX). A context
// deeper than CONTEXT_DEPTH_MAX is neither changed nor written, only
// counted for take_unlisted_contexts. Returns 1.
int16_t report_view_detail(int16_t nLevel, NODE* ndView, void* lpfpReport, void* lpnLineCount);

// The contexts the walks left unlisted since the last call; starts the
// count afresh.
int32_t take_unlisted_contexts(void);
// "\t(<n> more context(s) deeper than 100 levels are not listed one by
// one.)" for nCount above 0; nothing otherwise.
void print_unlisted_contexts(FILE* fpReport, int32_t nCount);
