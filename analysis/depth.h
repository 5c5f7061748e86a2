// depth.h - the one depth rule for deep contexts.
//
// A GEDCOM level number has at most two digits, so no conforming line
// stands below level 99 and no conforming context path holds more than
// CONTEXT_DEPTH_MAX tags (the record's tag included). The report lists
// and counts contexts one by one down to that depth; contexts deeper than
// it are summed up in one finding per record context instead of one row
// each, which keeps the report within a constant times the input's size.
#pragma once

#include <cstdint>

// Most tags in a context path the report lists one by one: a line of level
// CONTEXT_DEPTH_MAX - 1 is listed, one of level CONTEXT_DEPTH_MAX is not.
inline constexpr int16_t CONTEXT_DEPTH_MAX = 100;
