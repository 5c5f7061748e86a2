// The findings sink: every place that makes a finding (a syntax error, a tag
// violation, an extension, a cardinality, cross-reference or value finding)
// also hands it here, with what is known of where it stands.
//
// Invariants:
// - With no collector set (the dialogue) nothing is kept and nothing is
//   formatted: each call site tests findings_active() first, one load and a
//   branch, and the report and counters are untouched either way.
// - A finding's offset is the byte offset of the first character of the
//   line it concerns in the GEDCOM file being checked (-1 when it has none).
//   While a collector is set, the sink watches the reader (gedLineWatch)
//   for where each line of the input starts and which node it made of it;
//   the table of nodes holds the current record only and is emptied when
//   the next one starts.
// - Cross-reference findings are located by the offset the cross-reference
//   pass kept with each link (findings_offset_of at capture); the sink keeps
//   each such line's record and path for them.
// - Memory kept grows with the cross-reference links of one run only;
//   findings_set_collector empties it all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ged/gednode.h"

enum FindingKind : uint8_t {
    FINDING_TAG,
    FINDING_SYNTAX,
    FINDING_CARDINALITY,
    FINDING_XREF,
    FINDING_VALUE,
    FINDING_EXTENSION,
};

// The name of a kind as the command line writes it ("tag", "syntax", ...).
const char* finding_kind_name(FindingKind eKind);

// One finding as a collector receives it. Texts live until the call returns.
struct Finding {
    FindingKind eKind;
    int32_t nCode;          // the syntax code, or -1
    const char* lpMessage;  // the text as the report prints it, without line end
    int64_t nOffset;        // start of the line concerned, or -1
    const char* lpRecord;   // "@I1@" or the record's tag; null when unknown
    const char* lpPath;     // tag path from the record's top line; null when unknown
};

typedef void (*FINDINGS_COLLECTOR)(const Finding& finding, void* lpContext);

// Sets (or, with null, removes) the collector, and the GEDCOM stream whose
// lines findings are located in. Empties every table.
void findings_set_collector(FINDINGS_COLLECTOR lpCollector, void* lpContext, FILE* fpInput);
void findings_set_input(FILE* fpInput);

extern bool gbFindingsActive;
inline bool findings_active() { return gbFindingsActive; }

// ---- Making findings (call only when findings_active()) ----------------------

// A finding about the data line nd of the current record (null: none known).
void findings_add(FindingKind eKind, int32_t nCode, NODE* nd, const char* lpFormat, ...)
    __attribute__((format(printf, 4, 5)));
// A syntax finding about the line the reader is reading.
void findings_add_syntax(int32_t nCode, const char* lpMessage);

// Tag violations and extensions, one finding per occurrence: the record
// pass hands over, in document order once a record is walked, every line
// whose context is a violation (bViolation) or has a tag beginning with "_".
void findings_tag_occurrence(NODE* nd, bool bViolation);

// ---- Locating (called by the cross-reference pass) ----------------------------

// The offset of the line the data node nd of the current record was read
// from, or -1. The line is remembered with its record and path as one that
// made a cross-reference link, for findings_add_xref.
int64_t findings_offset_of(NODE* nd);
// A cross-reference finding about the line at nOffset (-1: none known),
// naming its record and path when findings_offset_of gave that offset.
void findings_add_xref(int64_t nOffset, const char* lpFormat, ...) __attribute__((format(printf, 2, 3)));

// ---- Line numbers -------------------------------------------------------------

// Line numbers (from 1) for ascending offsets anOffsets[0..n-1], read from
// fp from its start: CR, LF and CR LF each end a line. An offset past the
// end gets the last line's number. Leaves fp at its start. Returns 0, -1
// when fp could not be read (anLines then holds 0s from the failure on).
int findings_line_numbers(FILE* fp, const int64_t* anOffsets, int64_t* anLines, size_t n);
