// The findings of one checked file as a listing for programs: `lines`, one
// finding per line in the form compilers use, or `json`, one JSON object per
// file on one line.
//
// Every text written is valid UTF-8: the bytes of a text that are valid
// UTF-8 are written as they are, each byte that is not as "\u00XX" (its
// value in hexadecimal). JSON strings also escape '"', '\\' and the control
// characters below 0x20.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/findings.h"

// A finding as kept for the listing: its texts copied, its line found.
struct ListedFinding {
    FindingKind eKind;
    int32_t nCode;      // -1 for none
    std::string sMessage;
    int64_t nOffset;    // -1 for none
    int64_t nLine;      // 0 for none
    bool bHasRecord;
    std::string sRecord;
    bool bHasPath;
    std::string sPath;
};

// What the JSON object says of the run besides its findings.
struct ListedRun {
    std::string sFile;            // the name as given ("<stdin>" for standard input)
    std::string sProgram;         // "MARVEK Beta 0.9"
    std::string sGrammar;         // the grammar file used
    std::string sSignature;       // as the report names it
    bool bHasDeclaredVersion;
    std::string sDeclaredVersion;
    int32_t nTag, nSyntax, nXref, nValue, nExtension;
};

// Appends lpText[0..nLen-1] to sOut as valid UTF-8 (see the top); with
// bJson, escaped for a JSON string (without the quotes).
void listing_append_text(std::string& sOut, const char* lpText, size_t nLen, bool bJson);

// One finding's entry in two parts, written around its line number (which
// is known only once the whole file has been read): for lines "FILE:" and
// " KIND: MESSAGE\n", for json "{...,\"line\":" and ",\"offset\":...}".
void listing_entry_parts(bool bJson, const std::string& sFile, const ListedFinding& f,
                         std::string& sBefore, std::string& sAfter);
// The line number between the parts: "N:" or nothing (lines), N or null (json).
void listing_append_line(bool bJson, std::string& sOut, int64_t nLine);
// The JSON object up to its findings ("...\"findings\":["), and its end.
std::string listing_json_head(const ListedRun& run);
inline constexpr char LISTING_JSON_TAIL[] = "]}\n";

// "FILE:LINE: KIND: MESSAGE\n" per finding ("FILE: KIND: MESSAGE\n" for one
// without a line), in the order given.
std::string listing_lines(const std::string& sFile, const std::vector<ListedFinding>& aFindings);

// The JSON object, one line ended by "\n".
std::string listing_json(const ListedRun& run, const std::vector<ListedFinding>& aFindings);
