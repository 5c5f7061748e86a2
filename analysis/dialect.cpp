// The version the grammar's signature names (see dialect.h).
#include "analysis/dialect.h"

#include <cstring>

#include "ged/gedask.h"
#include "ged/gednode.h"
#include "ged/gedversion.h"

namespace {

int nMajor = 0;  // 7 for a 7.x signature, 5 for 5.x, 0 for none

} // namespace

void dialect_set_from_signature(const char* lpSignature)
{
    // Cleared before the early return, so a null or unreadable signature cannot leave the previous
    // grammar's version in force.
    nMajor = 0;
    char szVersion[GED_VERSION_TEXT];
    if (!lpSignature || !ged_signature_version(lpSignature, szVersion, sizeof szVersion)) return;
    // The character after the digit must be a dot or the end: "7.0" gives 7, "70.1" stays 0.
    if (szVersion[0] == '7' && (szVersion[1] == '\0' || szVersion[1] == '.')) nMajor = 7;
    else if (szVersion[0] == '5' && (szVersion[1] == '\0' || szVersion[1] == '.')) nMajor = 5;
}

void dialect_set_from_view(NODE* ndView)
{
    // A null view clears the version too.
    NODE* nd = ndView ? ged_ask_string(ndView, "HEAD GEDC SIGNATURE", 1) : nullptr;
    dialect_set_from_signature(nd ? ged_get_value(nd) : nullptr);
}

int dialect_is_gedcom7(void) { return nMajor == 7; }

int dialect_is_null_pointer(const char* lpPointer)
{
    // Case-sensitive; without a 7.x signature, "VOID" is an ordinary identifier.
    return nMajor == 7 && lpPointer && strcmp(lpPointer, "VOID") == 0;
}
