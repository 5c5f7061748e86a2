// Value checks by type: every data value judged against the type its matched
// grammar line names, with the facts shipped beside the grammar.
//
// A grammar line's value text names what its data line may hold:
//   <DATE_VALUE>                     text of that type
//   [Y|<NULL>]                       the literal Y, or nothing
//   @<XREF:FAM>@                     a pointer
//   @<XREF:SOUR>@ | <SOURCE_DESCRIPTION>   either
//   (nothing)                        no value at all
// The facts file (grammar name with ".facts" for ".gmr", found where the
// grammar is found) gives each type its size in characters, its parser
// (analysis/valuetypes.h) and the values of a closed list; 7.0's generic
// <Enum> and <List:Enum> take their list from the file's TAG lines, by the
// tag and its parent's tag.
//
// Level: basic (today's checks only) or all. The command line sets it; when
// it has not (the dialogue), a grammar turns the full checks on with the
// line "2 VALUES all" beneath HEAD GEDC. Full checks need the facts file:
// without one the run says so on the console and stays basic.
//
// Attaching compiles every typed context of the view into a rule and gives
// it the hook line "- check_value <rule>"; the hook then costs one table
// lookup and the parse of the value. Findings go to VALUE FORMAT ERRORS
// (value work file, value counter, findings sink) in the form
//   The DATE in record (@I12@ INDI) is not a valid <DATE_VALUE>: 06/24/1873.
// A line that one of today's checks (name, sex, submitter) already reports
// gets no second finding from here.
//
// State: the level, the facts and the rules are module state; a failed
// attach leaves the basic checks and no hook lines.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ged/gednode.h"

enum ValueCheckLevel : uint8_t {
    VALUE_CHECKS_UNSET,  // the grammar decides (dialogue)
    VALUE_CHECKS_BASIC,
    VALUE_CHECKS_ALL,
};

void value_checks_set_level(ValueCheckLevel eLevel);
ValueCheckLevel value_checks_get_level(void);

// Reads the facts from fp (the format grammar/facts.py writes). Returns 1,
// or 0 with the facts emptied when a line is malformed.
int value_facts_read(FILE* fp);
// Forgets the facts, the rules and whether the full checks ran.
void value_checks_reset(void);

// Decides the run's level, reads the facts beside lpGrammarName and adds the
// hook lines to ndView (in the current pool). Returns 1 when the full checks
// will run, 0 when only the basic ones will.
int value_checks_attach(NODE* ndView, const char* lpGrammarName);
// The same with facts already read (tests): attaches when the facts are there.
int value_checks_attach_read(NODE* ndView);

// 1 when the full checks ran in this run (the report says which checks ran).
int value_checks_active(void);

// The sentence beneath VALUE FORMAT ERRORS when the full checks ran.
const char* value_checks_sentence(void);

// Hook "check_value": ndData is the matched data line, ndGrammar the hook
// line, whose value names the rule. Returns 0.
int16_t check_value_type(NODE* ndData, NODE* ndGrammar);
