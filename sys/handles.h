// The nine working files of a run, one handle each, reached through a
// get/set pair, and how many findings the detail and value files keep.
//
// Invariants: a slot holds whatever was last set in it (null at start and
// after close_all_working_files); nothing here opens, closes or writes a
// stream. The findings counts start afresh with start_findings_count.
#pragma once

#include <cstdint>
#include <cstdio>

// Each get returns the current handle (possibly null). Each set stores
// `fpNew` and returns the handle it replaced; it neither closes nor opens
// anything, the caller owns the old stream.
FILE* get_gedcom_file_handle();
FILE* set_gedcom_file_handle(FILE* fpNew);
FILE* get_view_file_handle();
FILE* set_view_file_handle(FILE* fpNew);
FILE* get_report_file_handle();
FILE* set_report_file_handle(FILE* fpNew);
FILE* get_detail_file_handle();
FILE* set_detail_file_handle(FILE* fpNew);
FILE* get_xref_file_handle();
FILE* set_xref_file_handle(FILE* fpNew);
FILE* get_sort_file_handle();
FILE* set_sort_file_handle(FILE* fpNew);
FILE* get_xref_file2_handle();
FILE* set_xref_file2_handle(FILE* fpNew);
FILE* get_sort_file2_handle();
FILE* set_sort_file2_handle(FILE* fpNew);
FILE* get_value_file_handle();
FILE* set_value_file_handle(FILE* fpNew);

// ---- Findings kept ---------------------------------------------------------
// The report prints the first findings of the detail and value work files
// up to its limit and counts the rest, so only those are written: each
// writer asks for the file once per finding and writes nothing when it gets
// null. What the report prints is the same either way.

// Findings kept per file from now on: nLimit > 0 keeps the first nLimit,
// 0 or less keeps all (the default, and what a listing of every finding
// needs). The counts start afresh when open_all_working_files opens the files.
void set_findings_kept(int32_t nLimit);

// The detail (value) work file for one more finding, or null when the
// findings kept are already written; counts the finding either way.
FILE* get_detail_file_for_finding(void);
FILE* get_value_file_for_finding(void);

// Sets both findings counts to zero (open_all_working_files calls it); the
// limit set by set_findings_kept stays.
void start_findings_count(void);
