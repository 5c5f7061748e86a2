// Opening and closing the working files of a run, putting its report in
// place, and the single fatal exit.
//
// Invariants: nothing is opened for writing before every input is open and
// no output name is found to be an input, a link or a special file; every
// named work file and the report's temporary file is held (sys/interrupts.h)
// from its creation until it is removed or put in place, so that neither
// the end of a run nor marvek_error_exit nor an interrupt leaves one behind. The handles opened are
// reached through sys/handles.h.
#pragma once

#include <cstdint>
#include <cstdio>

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
