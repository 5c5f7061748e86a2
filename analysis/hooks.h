// The analysis hooks: the one table of the names that the grammar view's
// hook lines carry and the functions they call. The driver registers it,
// the grammar loader writes its hook lines from it, and the tests use it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ged/gedview.h"

// ORDER HOOKS: the registration order, and the index of each in the table.
enum AnalysisHookId {
    HOOK_INC,                // record definitions: the record is counted (by the pass)
    HOOK_POINTER,            // family links HUSB WIFE CHIL FAMS FAMC
    HOOK_XPOINTER,           // other pointers
    HOOK_CHECK_CARDINALITY,  // post hook of every record definition
    HOOK_CHECK_SUBMITTER,
    HOOK_CHECK_NAME,
    HOOK_CHECK_SEX,
    HOOK_STORE_SYSTEM_ID,
    HOOK_STORE_SYSTEM_VER,
    HOOK_STORE_SCHEMA_TAG,   // GEDCOM 7's HEAD SCHMA TAG lines
    HOOK_CHECK_VALUE,        // value checks by type (analysis/valuecheck.h)
    HOOK_ERROR,              // a data line the grammar lacks (by the pass)
    HOOK_COUNT
};

struct AnalysisHook {
    const char* lpName;  // as hook lines name it
    VIEW_HOOK lpFunc;    // null: the record pass does this work itself
};

extern const AnalysisHook aAnalysisHooks[HOOK_COUNT];

// Registers every hook of the table that has a function, in table order.
// Returns 0, or the registry's status for the first that failed.
int16_t register_analysis_hooks(void);

// True when lpName's first word names work the record pass does itself
// (counting a record, adding a context the grammar lacks): such a hook
// line calls nothing.
bool is_pass_hook(const char* lpName);
