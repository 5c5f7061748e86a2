// The five run-wide problem counters: tag violations, extensions, syntax
// errors, value errors and cross-reference errors. Each is a 32-bit signed
// count, 0 at program start, with a reset, an increment and a get.
// An increment at the largest 32-bit value leaves the count there.
#pragma once

#include <cstdint>

// Contexts found in the data that the grammar lacks (not user-defined).
void reset_error_count(void);
void increment_error_count(void);
int32_t get_error_count(void);

// Contexts the grammar lacks whose own tag begins with "_".
void reset_extension_count(void);
void increment_extension_count(void);
int32_t get_extension_count(void);

// Line-syntax errors and cardinality violations.
void reset_syntax_error_count(void);
void increment_syntax_error_count(void);
int32_t get_syntax_error_count(void);

// Value findings (names, sex, submitter).
void reset_value_error_count(void);
void increment_value_error_count(void);
int32_t get_value_error_count(void);

// Cross-reference findings.
void reset_xref_error_count(void);
void increment_xref_error_count(void);
int32_t get_xref_error_count(void);
