// Cross-reference capture and checks.
//
// During the record pass two view hooks capture every link: "pointer"
// (store_family_xref) the links between families and individuals, "xpointer"
// (store_xref) every record definition and every other pointer. Each
// identifier is interned once per capture area (a table from its text to a
// small integer), so that a link is a small fixed-size record of integers
// and no identifier has a width limit. The area holds at most the capture
// budget (8 MiB by default); past it, its contents are written to the run's
// work files as sorted runs ("_gedfxrf.srt" family links, "_gedxrf.txt"
// definitions, "_gedxrf.srt" pointers) and the area starts afresh, so that
// memory stays flat whatever the file's size. After the pass the two
// analyses merge the runs with what the area still holds, in one pass each;
// every finding is one line in the cross-reference error file
// ("_gedfxrf.txt") and one count of the cross-reference error counter.
//
// Order: identifiers by their case-folded text (blanks past the end, as in a
// padded field), the exact text breaking ties, so that the links of one
// identifier are always neighbours; links of equal keys in input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct InternalNode;

// Starts the capture of a record pass afresh: what an earlier pass captured
// and any write failure of it no longer count. The record pass calls it
// before its first record.
void reset_xref_capture(void);
// Forgets what the capture knows of the record just walked (its SEX line,
// its identifier); the record pass calls it before it lets go of each
// record's lines.
void forget_record_sex(void);

// View hook "pointer": a HUSB, WIFE, CHIL, FAMS or FAMC line. Returns 0.
int16_t store_family_xref(InternalNode* ndData, InternalNode* ndGrammar);
// View hook "xpointer": a record's top line or a pointer line. Returns 0.
int16_t store_xref(InternalNode* ndData, InternalNode* ndGrammar);

// Reports inconsistent family links. Returns 0, or -1 when a work file is
// missing or could not be written or read, or the error file cannot be
// opened.
int16_t analyze_family_cross_references(void);
// Reports pointers to undefined identifiers and identifiers defined twice,
// after the family findings. Returns 0, or -1 as
// analyze_family_cross_references does.
int16_t analyze_cross_references(void);

// Progress of the family pass: "cnt" on the console every 100th link.
void report_sort_progress(int32_t cnt);

// Bytes the capture area may hold before it writes runs (at least 4 KiB);
// returns the budget it replaces. Takes effect at the next
// reset_xref_capture.
size_t set_xref_capture_budget(size_t nBytes);
// Times the capture area of the current pass was written out as runs.
int32_t get_xref_spill_count(void);
