// The GEDCOM version whose meaning the passes give the data: the version the
// grammar in use names in its signature (HEAD GEDC SIGNATURE "GEDCOM 7.0").
//
// The grammar says which tags stand where; a few rules lie outside what a
// grammar can say, and they differ between versions. 7.0 has shared-note
// records, the null pointer @VOID@, records without an identifier, extension
// records that standard structures may point to, partners of any sex, the
// SEX values M, F, X and U, and a submitter NAME that is free text. Those
// rules are taken from here, so that a grammar of any other version, or one
// whose signature names no version, keeps the passes' 5.5 meaning.
//
// Invariant: set when the grammar view is built, cleared when it is
// destroyed; with no view, no version (the 5.5 meaning).
#pragma once

#include "ged/gednode.h"

// Takes the version from the signature of a grammar view (null: none).
void dialect_set_from_view(NODE* ndView);
// Takes the version from a signature text ("GEDCOM 7.0"; null: none).
void dialect_set_from_signature(const char* lpSignature);

// 1 when the grammar checks GEDCOM 7 (its signature names 7.x).
int dialect_is_gedcom7(void);

// 1 when lpPointer (an identifier without its "@" signs) is the null
// pointer of the grammar's version: "VOID" in 7.0; never in 5.5.
int dialect_is_null_pointer(const char* lpPointer);
