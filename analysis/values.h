// Value checks (personal names, sex, the submitter's name and address) and
// capture of the sending system's identifier and version from the header.
//
// Every finding adds one to the value-error counter and appends one line to
// the value work file, naming the top line of the record that holds the
// examined line:
//   "The NAME in submitter record (%s) may not be complete."
//   "The ADDRess in submitter record (%s) may not be complete."
//   "The SEX value in record (%s) ought to be M or F."
//   "The NAME line of record (%s) should not be blank."
//   "The NAME in record (%s) is missing a '/' character."
//   "The NAME in record (%s) has too many '/' characters."
// All five are view hooks: ndData is the matched data line, ndGrammar the
// hook line (not used); each returns 0.
#pragma once

#include <cstdint>

#include "ged/gednode.h"

// The sending system's identifier and version from the GEDCOM header; empty
// until the header hooks fill them.
extern char gSystemID[80];
extern char gSystemVER[20];

// "check_submitter": NAME without blank or "/", ADDR without blank.
int16_t check_submitter_validity(NODE* ndData, NODE* ndGrammar);
// "check_sex": the value must begin with M, F or U (either case).
int16_t check_sex_validity(NODE* ndData, NODE* ndGrammar);
// "check_name": not blank; when it has "/" characters, exactly two.
int16_t check_name_validity(NODE* ndData, NODE* ndGrammar);
// "store_system_id": HEAD SOUR value into gSystemID ("unknown system" and a
// console notice when the value is empty).
int16_t store_system_id(NODE* ndData, NODE* ndGrammar);
// "store_system_ver": HEAD SOUR VERS value into gSystemVER ("none" and a
// console notice when the value is empty).
int16_t store_system_ver(NODE* ndData, NODE* ndGrammar);

// 1 when one of the checks above reports the data line ndData (its NAME or
// SEX, or a submitter record's NAME or ADDR): the value checks by type then
// leave that line to it, so that one finding stands.
int classic_value_check_reports(NODE* ndData);
