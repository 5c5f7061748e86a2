// Value checks and header capture.
#include "analysis/values.h"

int16_t check_submitter_validity(NODE*, NODE*) { return 0; }
int16_t check_sex_validity(NODE*, NODE*) { return 0; }
int16_t check_name_validity(NODE*, NODE*) { return 0; }
int16_t store_system_id(NODE*, NODE*) { return 0; }
int16_t store_system_ver(NODE*, NODE*) { return 0; }
