// Cross-reference capture and checks (see xref.h).
#include "analysis/xref.h"

int16_t store_family_xref(InternalNode*, InternalNode*) { return 0; }
int16_t store_xref(InternalNode*, InternalNode*) { return 0; }
int16_t analyze_family_cross_references(void) { return 0; }
int16_t analyze_cross_references(void) { return 0; }
int16_t read_family_pointer_record(FAMILY_POINTER_RECORD*, FILE*) { return -1; }
int16_t read_pointer_record(POINTER_RECORD*, FILE*) { return -1; }
void report_sort_progress(int32_t) {}
