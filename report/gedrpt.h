// The status report file.
#pragma once

#include <cstdint>

struct InternalNode;

// Number of findings printed per work-file section (the dialogue's value).
void set_detail_error_count(int16_t nCount);

// Writes the whole report for the annotated grammar view `ndView`;
// `lpFileName` is the heading text. Returns 0.
int16_t generate_status_report(InternalNode* ndView, const char* lpFileName);
