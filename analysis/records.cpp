// The record-structure pass and tag counting.
#include "analysis/records.h"

int16_t analyze_record_structures(NODE*) { return 0; }
int16_t update_record_counts(NODE*, NODE*) { return 0; }
int16_t increment_tag_count(int16_t, NODE*, void*, void*) { return 1; }
int16_t view_error(NODE*, NODE*) { return 100; }
