// The status report file: title and date, the instructions paragraph, the
// grammar the run was based on, a summary of the counts, one section per
// kind of finding (tag exceptions, syntax, cross-reference and value errors,
// extensions) and the detail listing of the contexts the run met.
#pragma once

#include <cstdint>
#include <cstdio>

struct InternalNode;

// Number of findings printed per work-file section (the dialogue's value).
// Zero and negative values print every finding. The detail and value work
// files then keep only the findings printed (set_findings_kept).
void set_detail_error_count(int16_t nCount);

// The line printed right after the report's grammar line (the version
// notice, ending in a line end); copied, cut to 255 bytes. Empty (the
// default) prints nothing.
void set_version_notice(const char* lpNotice);

// Writes the whole report to the report file of the working files, from the
// counters, the work files and the run's table of contexts (the grammar view
// `ndView` was walked into it and is not changed); `lpFileName` is the
// heading text. The report stays open. Returns 0, or -1 when the report could not be written completely
// (no report file, a write error, or a failed flush).
int16_t generate_status_report(InternalNode* ndView, const char* lpFileName);

// Closes the report file of the working files and clears its handle (the
// standard output stream, when it is the report, is only flushed). Returns
// 0, or -1 when the last of the report could not be written (a failed flush
// or close) or there was no report file.
int16_t close_status_report(void);

// The fixed paragraph of instructions, naming the distribution host, its
// directory and archive, and the contact address of the build settings.
void print_report_instructions(FILE* fpReport);

// Copies the findings of a work file into the report, under the note of its
// kind ("syntax", "cross-reference" or "value format") and the sentence
// with nErrorCount. A finding is a line of the work file together with the
// lines beginning with a tab that follow it; each piece of at most 119
// characters is printed after a tab. When the count is above the set number
// (and that is above 0) only that many findings are printed, after a note
// saying so. A missing or empty work file gives "\tNo %s errors found.\n".
// Returns 1.
int16_t report_syntax_errors(FILE* fpIn, FILE* fpReport, const char* lpErrorType,
                             int32_t nErrorCount);

// Today's local date as "Mmm dd, yyyy" in s (at least 13 bytes); returns s.
char* get_date_string(char* s);
