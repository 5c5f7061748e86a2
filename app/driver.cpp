#include "app/driver.h"

int32_t gStartTime2 = 0;
char gSystemID[80] = "";
char gSystemVER[20] = "";

int16_t ged_check_register_view_function() { return 0; }

int marvek_main() { return 0; }
