// The five run-wide problem counters.
#include "analysis/counters.h"

#include <cstdint>

namespace {

int32_t nErrors = 0;        // tag violations
int32_t nExtensions = 0;    // user-defined tags the grammar lacks
int32_t nSyntaxErrors = 0;  // syntax and cardinality findings
int32_t nValueErrors = 0;   // value findings
int32_t nXrefErrors = 0;    // cross-reference findings

// Counting stops at the largest value rather than wrapping around.
void bump(int32_t* n)
{
    if (*n < INT32_MAX) ++*n;
}

} // namespace

void reset_error_count(void) { nErrors = 0; }
void increment_error_count(void) { bump(&nErrors); }
int32_t get_error_count(void) { return nErrors; }

void reset_extension_count(void) { nExtensions = 0; }
void increment_extension_count(void) { bump(&nExtensions); }
int32_t get_extension_count(void) { return nExtensions; }

void reset_syntax_error_count(void) { nSyntaxErrors = 0; }
void increment_syntax_error_count(void) { bump(&nSyntaxErrors); }
int32_t get_syntax_error_count(void) { return nSyntaxErrors; }

void reset_value_error_count(void) { nValueErrors = 0; }
void increment_value_error_count(void) { bump(&nValueErrors); }
int32_t get_value_error_count(void) { return nValueErrors; }

void reset_xref_error_count(void) { nXrefErrors = 0; }
void increment_xref_error_count(void) { bump(&nXrefErrors); }
int32_t get_xref_error_count(void) { return nXrefErrors; }
