#include "app/driver.h"

int main() { return marvek_main(); }
