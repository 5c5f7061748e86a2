#include "app/driver.h"

int marvek_main() { return 0; }
