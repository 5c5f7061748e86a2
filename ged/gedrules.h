// Line rules: the line-level rules of a GEDCOM version that the verifying
// reader applies (line length, the characters and lengths of tags,
// identifiers and pointers, the level's form, the null pointer, where "@@"
// escapes an at-sign, banned characters, the encoding). A grammar declares
// them in its LINE_RULES record; a grammar without one gets the default,
// which is exactly what the reader has always checked.
//
// The reader holds one set of rules at a time (ged_set_line_rules); the
// grammar loader sets the default before a grammar is read, so that every
// grammar is read by the same rules, and the grammar's own rules after.
//
// A LINE_RULES record, as the grammar files write it (every line optional;
// a missing line keeps the default):
//   0 LINE_RULES
//   1 LINE_LENGTH 255                 most characters of a line, or NONE
//   1 LEVEL LEADING_ZEROS             or NO_LEADING_ZEROS ("01" is a fault)
//   1 TAG_CHARACTERS A-Z a-z 0-9 _ + -
//   1 TAG_FIRST_CHARACTERS ANY        or the set a tag's first character is of
//   1 TAG_PREFIX_CHARACTERS NONE      or first characters that need one more
//   1 TAG_LENGTH 31                   or NONE
//   1 XREF_CHARACTERS %x20-3F %x41-FF between an identifier's at-signs
//   1 XREF_LENGTH 20                  or NONE
//   1 POINTER_CHARACTERS %x20-3F %x41-FF
//   1 POINTER_LENGTH 20               or NONE
//   1 NULL_POINTER NONE               or the pointer, such as @VOID@
//   1 AT_ESCAPE ANYWHERE              or LEADING (only a value's first "@@")
//   1 BANNED %x00-08 %x0A-1F %xFF     characters no value may hold
//   1 ENCODING ANY                    or UTF-8 (values must be UTF-8)
// A set is a list of items separated by blanks: one character ("_"), a
// range of two characters ("A-Z"), or a code or range of codes in hex as
// the standards' grammars write them ("%x5F", "%xD800-DFFF"). Codes are
// bytes, or with ENCODING UTF-8 characters of the decoded text (only BANNED
// goes above %x7F then; the other sets hold ASCII characters).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ged/gednode.h"

// Most ranges a BANNED line may list.
inline constexpr int GED_RULES_MAX_RANGES = 16;
// Longest null pointer, at-signs included.
inline constexpr size_t GED_RULES_NULL_POINTER = 32;
// With LINE_LENGTH NONE a line is still kept only up to this many bytes
// (what a node's length can count); the rest of a longer line is read past
// unchecked.
inline constexpr int32_t GED_LONG_LINE_KEEP = 65535;

// One range of codes, both ends included.
typedef struct tagCodeRange GED_CODE_RANGE;
struct tagCodeRange {
    uint32_t nFirst;
    uint32_t nLast;
};

// A set of bytes (or ASCII characters): bit c of aBits[c / 32].
typedef struct tagByteSet GED_BYTE_SET;
struct tagByteSet {
    uint32_t aBits[8];
};

inline bool ged_byte_in_set(const GED_BYTE_SET& set, unsigned char c) {
    return (set.aBits[c >> 5] >> (c & 31)) & 1u;
}

typedef struct tagLineRules GED_LINE_RULES;
struct tagLineRules {
    int32_t nMaxLine;                    // most characters of a line; 0: no maximum
    bool bLevelLeadingZeros;             // "01" is a level
    GED_BYTE_SET tagChars;               // characters of a tag
    GED_BYTE_SET tagFirstChars;          // what its first character may be (all: any tag character)
    GED_BYTE_SET tagPrefixChars;         // first characters that cannot be the whole tag
    int32_t nMaxTag;                     // most characters of a tag; 0: no maximum
    GED_BYTE_SET xrefChars;              // characters between an identifier's at-signs
    int32_t nMaxXref;                    // most of them; 0: no maximum
    GED_BYTE_SET pointerChars;           // characters between a pointer's at-signs
    int32_t nMaxPointer;                 // most of them; 0: no maximum
    char szNullPointer[GED_RULES_NULL_POINTER];  // "" when the version has none
    bool bAtEscapeLeadingOnly;           // only a value's first "@@" is an escape
    int16_t nBanned;                     // ranges in aBanned
    GED_CODE_RANGE aBanned[GED_RULES_MAX_RANGES];  // codes no value may hold
    bool bUtf8Only;                      // values are decoded and checked as UTF-8
};

// The rules the reader has always applied: lines of 255, tags of letters,
// digits, "_", "+", "-" of at most 31 beginning with any of them, identifiers and pointers of 1 to 20
// characters of any byte from 0x20 up, leading zeros in levels allowed, no
// null pointer, "@@" anywhere, control characters but TAB and the byte 0xFF
// banned, any encoding.
const GED_LINE_RULES& ged_default_line_rules();

// The rules the reader applies now, and setting them (copied; null sets the
// default). Every set counts up gnLineRulesGeneration, so that a reader
// holding a compiled form of the rules can tell it is out of date.
extern uint32_t gnLineRulesGeneration;
const GED_LINE_RULES& ged_line_rules();
void ged_set_line_rules(const GED_LINE_RULES* lpRules);

// True when the pointer text (at-signs included, nLen bytes) is the null
// pointer of the rules in force.
bool ged_is_null_pointer(const char* lpPointer, size_t nLen);

// Reads one rule line ("LINE_LENGTH NONE", tag and value as a node of the
// LINE_RULES record carries them) into *lpRules. Returns 1, or 0 for a line
// not understood (an unknown rule, a value out of its form), lpRules then
// unchanged.
int16_t ged_parse_rule_line(const char* lpTag, const char* lpValue, GED_LINE_RULES* lpRules);

// Takes the grammar's LINE_RULES record out of the loaded grammar (the
// root's children are its records) and reads it into *lpRules, which starts
// from the default. Returns 1 when the grammar had such a record, 0 when not
// (*lpRules is the default), -1 when a line of it is not understood or a
// second record follows (a message names the line on the standard error
// stream). The record is unlinked in every case but 0, so no data record
// can ever match it.
int16_t ged_take_line_rules(NODE* ndGrammar, GED_LINE_RULES* lpRules);
