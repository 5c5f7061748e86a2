// Syntax error capture.
#include "analysis/syntax.h"

int16_t analyze_syntax_errors(int16_t, NODE*) { return 1; }
const char* syntax_error_message(int16_t) { return "Un-identified syntax error."; }
