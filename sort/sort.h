// External merge sort of text streams in bounded memory.
//
// `sort` reads lines from one stream and writes them to another ordered by a
// fixed-width key. At most 2,000 lines are held in memory at a time; when more
// arrive (or memory runs short) the lines held are sorted and appended as a run
// to one anonymous merge file, and the runs are merged into the output at the
// end. Equal keys keep their input order, within and across runs.
//
// Lines are read into a 256-byte buffer: a line longer than 255 characters is
// taken as several lines, and every piece is written out ending in its own line
// feed. A line of fewer than two characters (an empty line, a lone line feed)
// is dropped; a last line without a line feed gets one.
//
// Not reentrant: the options and the merge file belong to the module.
#pragma once

#include <cstdint>
#include <cstdio>

// Caller-supplied key comparison: two key texts, negative, 0 or positive.
typedef int16_t (*SORT_COMPARE)(const char* lpKey1, const char* lpKey2);
// Progress callback: called with a running count before each line read and
// each line written.
typedef void (*SORT_PROGRESS)(int32_t cnt);

// Sorts the lines of `fpin` (from its current position) into `fpout`.
// The key is `i_width` characters (at most 255) from the start of the line, or
// from character `i_start_col` (0-based) when `i_column` is set; it is compared
// as numbers when `i_numeric` is set (the width is then capped at 11), else by
// `sort_proc` when given, else case-insensitively when `i_fold` is set, else by
// character codes; `i_reverse` gives descending order. `proc` may be null.
// Returns 1 on success and 0 on failure (no memory, no merge file, or a read
// or write error on the merge file or the output); it prints nothing.
int16_t sort(FILE* fpin, FILE* fpout, int16_t i_width, int16_t i_fold, int16_t i_column,
             int16_t i_numeric, int16_t i_reverse, int16_t i_start_col, SORT_PROGRESS proc,
             SORT_COMPARE sort_proc);

// Orders two lines by the options of the current (or last) `sort` call.
int16_t sortcmp(const char* cpx, const char* cpy);

// Number of runs the last `sort` call wrote to its merge file (0 when all its
// lines were sorted in memory).
int32_t get_sort_run_count(void);

// One run of the merge file, in a doubly linked list behind a head record of
// the same type that carries no run. Runs are numbered from 1 in list order.
typedef struct tag_merge_bucket {
    struct tag_merge_bucket* pnext;  // next run, or null
    struct tag_merge_bucket* pprev;  // previous run (the head for the first)
    int64_t l_bucket_offset;         // merge file offset of the next unread line
    int16_t i_bucket_lines;          // lines in the run
    int16_t i_current_bucket_line;   // lines taken from the run so far
    char caline[256];                // current line with its terminator; empty when exhausted

    // Read-ahead: a window of the run's bytes, so that a run is read in blocks
    // rather than with a seek per line.
    int64_t l_bucket_end;            // merge file offset just past the run
    int64_t l_fetch_offset;          // merge file offset of the byte after the window
    char* lp_buffer;                 // the window, or null until the first read
    int32_t n_buffer_size;           // its capacity
    int32_t n_buffer_pos;            // first unread byte in the window
    int32_t n_buffer_len;            // bytes in the window
    int32_t n_sequence;              // creation order, for ties in the merge
    int16_t b_read_error;            // set when the merge file could not be read
} MERGE_BUCKET;

// Sorts `cplines` (`i_count` lines, each in its own heap block) and appends
// them as a new run at the end of the merge file and of the list, releasing
// each line once written. Returns 1 if the run was written, 0 otherwise (no
// lines, no memory, or a write error).
int16_t create_merge_bucket(MERGE_BUCKET* phead, char** cplines, int16_t i_count);
// Unlinks and releases run `i_bucket_id` (the last run when there are fewer).
// Returns 1, or 0 when there is no run.
int16_t destroy_merge_bucket(MERGE_BUCKET* phead, int16_t i_bucket_id);
int16_t get_merge_bucket_count(MERGE_BUCKET* phead);
// Reads the next line of run `i_bucket_id` into its `caline` and returns it;
// null when the run is exhausted or cannot be read.
char* read_merge_bucket_line(MERGE_BUCKET* phead, int16_t i_bucket_id);
// The run's current line (`caline`) without reading, or null when no run.
char* get_merge_bucket_line_ptr(MERGE_BUCKET* phead, int16_t i_bucket_id);

// Stable bottom-up merge sort of `i_count` line references with `cmp`.
// Returns 1, or 0 if no work array was obtained.
int16_t msort(char** cplines, int16_t i_count, SORT_COMPARE cmp);
// One merge pass: neighbouring runs of length `s` of `a` merged into `b`.
void mpass(char** a, char** b, int16_t n, int16_t s, SORT_COMPARE cmp);
// Merges `in`[start..mid] and `in`[mid+1..stop] into `out`[start..stop];
// ties take the left part.
void merge(char** in, int16_t start, int16_t mid, int16_t stop, char** out, SORT_COMPARE cmp);

// Lower-cases the plain ASCII letters of `s` in place.
void lwrstr(char* s);
