// Interrupts: what a signal that ends the run undoes, and how it ends it.
//
// Invariants: a held slot names a file this run created (or truncated) and
// must remove, at the end or on an interrupt; its name stays valid (a static
// text or buffer) while the slot is held. Callers change slots only with
// the interrupt signals blocked (platform_block_interrupts), so the handler
// finds each slot either held with its whole name or free.
#pragma once

#include <cstdint>

// The files an interrupt removes, in the order it removes them: the report's
// temporary file, the three work files, and the work file that is also the
// folder's lock last, so that a run starting meanwhile cannot create work
// files that this clean-up would remove.
enum {
    HELD_REPORT_TEMP,
    HELD_FXRF_SRT,
    HELD_XRF_TXT,
    HELD_XRF_SRT,
    HELD_FOLDER_LOCK,
    HELD_COUNT
};

// Marks the file `lpName` (kept by reference) as this run's, in slot nSlot.
void hold_file(int nSlot, const char* lpName);
// 1 when slot nSlot holds a file.
int16_t file_is_held(int nSlot);
// Frees slot nSlot and leaves its file where it is (it was put in place).
void release_held_file(int nSlot);
// Removes the file of slot nSlot, if held, and frees the slot; a file that
// cannot be removed is left where it is, and the slot is freed all the same.
void remove_held_file(int nSlot);

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE (console output to a pipe that
// was closed) remove the named work files this run
// holds and end the run with "MARVEK:  run interrupted." and status 128 plus
// the signal's number. Signals ignored at start stay ignored. SIGXFSZ is
// ignored, so that a write past the file-size limit fails as a full disk
// does and ends the run with that file's message. Called by
// open_all_working_files; may be called earlier and more than once.
void catch_interrupts(void);
