// The extension tags a GEDCOM 7 file documents in its header
// (HEAD SCHMA TAG _TAG URI), so that the report can name what each
// extension found stands for.
//
// Invariants: the table holds the documented tags of the file being checked
// only (schema_forget empties it; the grammar view's loader calls it); a tag
// documented more than once keeps each distinct URI, in the order given. The
// table holds at most SCHEMA_MAX_TAGS tags and each text is cut to
// SCHEMA_TEXT_MAX characters, so a hostile header cannot make it grow
// without bound.
#pragma once

#include <cstddef>

#include "ged/gednode.h"

inline constexpr size_t SCHEMA_MAX_TAGS = 10000;
inline constexpr size_t SCHEMA_TEXT_MAX = 255;
inline constexpr size_t SCHEMA_URIS_TEXT = 1024;  // the URIs of one tag, as the report shows them

// View hook "store_schema_tag": a HEAD SCHMA TAG line, whose value is an
// extension tag and the URI it stands for. Returns 0.
int16_t store_schema_tag(NODE* ndData, NODE* ndGrammar);

// Empties the table.
void schema_forget(void);

// The URIs documented for lpTag, separated by ", " (cut to fit
// SCHEMA_URIS_TEXT), or null when the file does not document it.
const char* schema_uris(const char* lpTag);
