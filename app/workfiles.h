// The nine working files of a run: one handle per file, reached through a
// get/set pair; opening and closing them all; the single fatal exit.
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

// Opens the GEDCOM file `lpName1`, the grammar file `lpName2`, the report
// `lpName3` (unless `bReportOnStdout`, when standard output is the report),
// two anonymous temporary files and the four named work files. Returns only
// when all are open; otherwise ends the process through marvek_error_exit.
// A GEDCOM file in UTF-16 or a ZIP archive (a GEDZIP one or any other) is
// refused with status -2 before anything is opened for writing.
// The report is written to a new temporary file beside lpName3, which
// commit_report_file renames over it. A report or work-file name that is a
// symbolic link, a FIFO, a device or a folder is refused with the status of
// that file's open failure; nothing is ever written through a link.
void open_all_working_files(const char* lpName1, const char* lpName2,
                            const char* lpName3, int16_t bReportOnStdout);

// 1 when the stream starts like UTF-16 text: a byte-order mark, or GEDCOM's
// first characters with a zero byte after (little-endian) or before
// (big-endian) each. Read as bytes, such a file is nothing but faults, so
// open_all_working_files refuses it (status -2). Leaves the stream at its
// start.
int16_t gedcom_is_utf16(FILE* fp);

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE (console output to a pipe that
// was closed) remove the named work files this run
// holds and end the run with "MARVEK:  run interrupted." and status 128 plus
// the signal's number. Signals ignored at start stay ignored. SIGXFSZ is
// ignored, so that a write past the file-size limit fails as a full disk
// does and ends the run with that file's message. Called by
// open_all_working_files; may be called earlier and more than once.
void catch_interrupts(void);

// From now on, what is written to the standard error stream is passed on to
// it in few writes: whenever a line ends, when 8,192 bytes are waiting, at
// console_flush, at exit, and on an interrupt ahead of its message. The
// bytes stay the same and in their order. Where the platform offers no way
// to do this, the stream stays as it is.
void console_buffer(void);
// Passes on what the standard error stream holds; call it before reading an
// answer, so that the prompt shows first.
void console_flush(void);

// Puts the finished report in place: the report, written under a temporary
// name beside its own and already closed, is renamed over the report's
// name. 0 on success, and when the report is standard output; -1 when the
// report is still open or the rename fails
// (close_all_working_files then removes the temporary file and the earlier
// report stays as it was).
int16_t commit_report_file(void);

// Closes every open file and removes the named work files this run holds,
// and the report's temporary file unless commit_report_file put it in place.
void close_all_working_files(int16_t bReportOnStdout);

// Closes everything, writes "MARVEK:  <lpErrorMsg>" as the last line on the
// standard error stream and ends the process with `nExitValue`.
[[noreturn]] void marvek_error_exit(const char* lpErrorMsg, int16_t nExitValue,
                                    int16_t bReportOnStdout);
