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
// - Cross-reference findings are located through the records the capture
//   hooks wrote: each record written is remembered with its line's offset,
//   and each record read back from a sorted file takes the offset of the
//   earliest unread record with the same bytes (sorting keeps records of
//   equal bytes in their order, and such records only differ by offset).
// - Memory kept grows with the findings and the cross-reference records of
//   one run only; findings_reset empties it all.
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
// A cross-reference finding about the pointer record last read back from
// the sorted pointer file.
void findings_add_pointer(const char* lpFormat, ...) __attribute__((format(printf, 1, 2)));
// A cross-reference finding about record nIndex of the current family batch
// (the records read since findings_family_batch_begins).
void findings_add_family(size_t nIndex, const char* lpFormat, ...)
    __attribute__((format(printf, 2, 3)));

// Tag violations and extensions, one finding per occurrence: every line of
// the record just walked whose context in the view is one the grammar lacks
// and the record pass marked as a violation, or an extension.
void findings_record_walked(NODE* ndRecord, NODE* ndView);

// ---- Locating (called by the cross-reference pass) ----------------------------

// The offset of the line the data node nd of the current record was read
// from, or -1.
int64_t findings_offset_of(NODE* nd);
// A cross-reference finding about the line at nOffset (-1: none known).
void findings_add_xref(int64_t nOffset, const char* lpFormat, ...) __attribute__((format(printf, 2, 3)));

// Channels of the cross-reference records.
enum { FINDINGS_FAMILY_LINKS = 0, FINDINGS_POINTERS = 1 };
// A capture hook wrote this record for the data line nd.
void findings_xref_written(int nChannel, const void* lpRecord, size_t nSize, NODE* nd);
// A record was read back from a sorted file (before any change to its bytes).
void findings_xref_read(int nChannel, const void* lpRecord, size_t nSize);
// The family record read last is the first of a new batch.
void findings_family_batch_begins();

// ---- Line numbers -------------------------------------------------------------

// Line numbers (from 1) for ascending offsets anOffsets[0..n-1], read from
// fp from its start: CR, LF and CR LF each end a line. An offset past the
// end gets the last line's number. Leaves fp at its start. Returns 0, -1
// when fp could not be read (anLines then holds 0s from the failure on).
int findings_line_numbers(FILE* fp, const int64_t* anOffsets, int64_t* anLines, size_t n);
