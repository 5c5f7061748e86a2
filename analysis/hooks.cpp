// The analysis hooks table.
#include "analysis/hooks.h"

#include "analysis/cardinality.h"
#include "analysis/schema.h"
#include "analysis/valuecheck.h"
#include "analysis/values.h"
#include "analysis/xref.h"
#include "ged/gednode.h"

// ORDER HOOKS
const AnalysisHook aAnalysisHooks[HOOK_COUNT] = {
    {"inc", nullptr},
    {"pointer", store_family_xref},
    {"xpointer", store_xref},
    {"check_cardinality", check_cardinality},
    {"check_submitter", check_submitter_validity},
    {"check_name", check_name_validity},
    {"check_sex", check_sex_validity},
    {"store_system_id", store_system_id},
    {"store_system_ver", store_system_ver},
    {"store_schema_tag", store_schema_tag},
    {"check_value", check_value_type},
    {"error", nullptr},
};

int16_t register_analysis_hooks(void)
{
    for (const AnalysisHook& h : aAnalysisHooks) {
        // "inc" and "error" take no place in the registry, so an AnalysisHookId is no registry
        // index: "pointer" is 1 in the table yet the first registered here.
        if (!h.lpFunc) continue;
        int16_t nStatus = ged_register_view_function(h.lpName, h.lpFunc);
        // Hooks registered before the failure stay registered; nothing is undone here.
        if (nStatus != 0) return nStatus;
    }
    return 0;
}

bool is_pass_hook(const char* lpName)
{
    if (!lpName) return false;
    // A name whose entry has a function gives false, just as a name the table lacks does.
    for (const AnalysisHook& h : aAnalysisHooks)
        if (!h.lpFunc && ged_match(h.lpName, lpName) == 0) return true;
    return false;
}
