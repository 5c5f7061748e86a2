// Cross-reference capture and checks.
//
// During the record pass two view hooks write one fixed-length record per
// link: "pointer" (store_family_xref) writes the links between families and
// individuals to the family work file, "xpointer" (store_xref) every record
// definition and every other pointer to the pointer work file. After the pass
// the two analyses sort those files and compare neighbouring records; each
// finding is one line in the cross-reference error file ("_gedfxrf.txt",
// reused once the family records are sorted) and one count of the
// cross-reference error counter.
#pragma once

#include <cstdint>
#include <cstdio>

struct InternalNode;

// One family link, one line of the family work file (50 bytes). Identifier
// fields hold the identifier without its "@" signs, padded with blanks.
typedef struct tagFamilyPointerRecord {
    char szXref[23];     // the family
    char szPointer[23];  // the individual
    char chType;         // 'C' FAMC, 'S' FAMS (individual side); 'F' HUSB, WIFE, CHIL (family side)
    char chRole;         // family side: 'H', 'W' or 'C'; individual side: blank
    char chSex;          // individual side: first character of the first SEX value, or blank
    char chTerminator;   // '\n'
} FAMILY_POINTER_RECORD;

// One definition or pointer, one line of the pointer work file (49 bytes).
typedef struct tagPointerRecord {
    char szXref[23];     // definition: the record's identifier; pointer: the identifier pointed to
    char chType;         // 'C' definition, 'P' pointer
    char szPointer[23];  // pointer: the holding record's identifier, or its tag; definition: blanks
    char chRole;         // record type letter: N M I F O T S R
    char chTerminator;   // '\n'
} POINTER_RECORD;

static_assert(sizeof(FAMILY_POINTER_RECORD) == 50, "family record layout");
static_assert(sizeof(POINTER_RECORD) == 49, "pointer record layout");

// View hook "pointer": a HUSB, WIFE, CHIL, FAMS or FAMC line. Returns 0.
// Starts the capture of a record pass afresh: a write failure of an earlier
// pass no longer counts. The record pass calls it before its first record.
void reset_xref_capture(void);
// Forgets what the capture knows of the record just walked (its SEX line);
// the record pass calls it before it lets go of each record's lines.
void forget_record_sex(void);

int16_t store_family_xref(InternalNode* ndData, InternalNode* ndGrammar);
// View hook "xpointer": a record's top line or a pointer line. Returns 0.
int16_t store_xref(InternalNode* ndData, InternalNode* ndGrammar);

// Sorts the family work file and reports inconsistent family links. Returns
// 0, or -1 when the error file cannot be opened, a work file could not be
// written or read, or the sort failed.
int16_t analyze_family_cross_references(void);
// Sorts the pointer work file and reports pointers to undefined identifiers
// and identifiers defined twice, after the family findings. Returns 0, or -1
// as analyze_family_cross_references does.
int16_t analyze_cross_references(void);

// Read one record from `fp`; the trailing blanks of both identifier fields
// become zero bytes. Return 0, or -1 when a whole record cannot be read.
int16_t read_family_pointer_record(FAMILY_POINTER_RECORD* fpr, FILE* fp);
int16_t read_pointer_record(POINTER_RECORD* pr, FILE* fp);

// Progress of the family sort: "cnt" on the console every 100th line.
void report_sort_progress(int32_t cnt);
