#include "report/gedrpt.h"

static int16_t nDetailErrors = 10;

void set_detail_error_count(int16_t nCount) { nDetailErrors = nCount; }

int16_t generate_status_report(InternalNode*, const char*) { return 0; }
