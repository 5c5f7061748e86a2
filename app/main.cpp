#include "app/cli.h"
#include "app/driver.h"

// Without arguments, the classic dialogue; with any, the command line.
int main(int argc, char** argv) { return argc <= 1 ? marvek_main() : marvek_cli(argc, argv); }
