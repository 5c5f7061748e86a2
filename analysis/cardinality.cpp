// Cardinality checks.
#include "analysis/cardinality.h"

int16_t check_cardinality(NODE*, NODE*) { return 0; }
int16_t analyze_leveln_cardinality(int16_t, NODE*, void*, void*) { return 1; }
void analyze__level0_cardinality(NODE*) {}
int16_t read_cardinality(const char*, long*, long*) { return 0; }
