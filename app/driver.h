// The interactive run: banner, dialogue, analysis passes, summary.
#pragma once

#include <cstddef>
#include <cstdint>

// Calendar time (seconds) taken once at the start of the run.
extern int32_t gStartTime2;

// The whole run; returns the process exit status of a complete run (0).
int marvek_main();

// "Beta 0.9": the version the banner and the report name.
const char* marvek_version_text();

// Grammar view, record pass, cross-reference passes and the report, with
// every working file open (open_all_working_files); the report heading names
// lpGedcomName. Ends the process through marvek_error_exit on a failure.
// The view is left for destroy_view_tree. lpGrammarName is the grammar as
// opened, beside which the value facts are looked for (null: none).
void run_analysis(const char* lpGedcomName, const char* lpGrammarName = nullptr);

// The report's name for a GEDCOM name: everything from the name's first "."
// (wherever it stands, a folder part included) replaced by ".TXT", or ".TXT"
// appended when there is no ".". Returns 0; -1 (empty result) when it does
// not fit in nSize bytes.
int16_t make_report_name(const char* lpGedcomName, char* lpReportName, size_t nSize);

// The report heading: "<name> produced by <system> version <version>".
// Returns 0; -1 when it had to be cut to fit nSize bytes.
int16_t make_heading_text(char* lpHeading, size_t nSize, const char* lpGedcomName,
                          const char* lpSystemID, const char* lpSystemVER);

// The closing run-time line for nElapsed seconds (negative counts as 0):
// "\n%6ld min. %2ld sec. total run time.\n".
void format_run_time(int32_t nElapsed, char* lpText, size_t nSize);

// Registers the analysis hooks by name with the view engine, in order;
// stops at the first registration that fails and returns its status
// (0 when all succeed).
int16_t ged_check_register_view_function();
