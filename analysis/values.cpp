// Value checks and header capture.
#include "analysis/values.h"

#include <cstdio>
#include <cstring>

#include "analysis/counters.h"
#include "analysis/dialect.h"
#include "analysis/findings.h"
#include "app/driver.h"
#include "app/workfiles.h"
#include "ged/gedask.h"
#include "ged/gedtree.h"

namespace {

// Counts one value finding and appends its line, naming the top line of the
// record that holds ndData; ndLine is the line of the value (ndData when null).
void record_value_error(const char* lpFormat, NODE* ndData, NODE* ndLine = nullptr)
{
    increment_value_error_count();
    const char* lpRecord = ged_get_line(ged_get_root(ndData));
    if (findings_active()) findings_add(FINDING_VALUE, -1, ndLine ? ndLine : ndData, lpFormat, lpRecord ? lpRecord : "");
    FILE* fpValue = get_value_file_handle();
    if (fpValue) fprintf(fpValue, lpFormat, lpRecord ? lpRecord : "");
}

const char* value_of(NODE* nd)
{
    const char* lpValue = ged_get_value(nd);
    return lpValue ? lpValue : "";
}

// Copies lpValue into szTo (nSize bytes); a longer value is cut.
void copy_bounded(char* szTo, const char* lpValue, size_t nSize)
{
    size_t n = strlen(lpValue);
    if (n > nSize - 1) n = nSize - 1;
    memcpy(szTo, lpValue, n);
    szTo[n] = '\0';
}

// Fills szTo from the header line ndData's value, or, when the value is
// empty, shows lpNotice with the header line and stores lpDefault.
void store_header_value(NODE* ndData, char* szTo, size_t nSize,
                        const char* lpNotice, const char* lpDefault)
{
    const char* lpValue = value_of(ndData);
    if (*lpValue) {
        copy_bounded(szTo, lpValue, nSize);
        return;
    }
    const char* lpRecord = ged_get_line(ged_get_root(ndData));
    fprintf(stderr, lpNotice, lpRecord ? lpRecord : "");
    copy_bounded(szTo, lpDefault, nSize);
}

} // namespace

int16_t check_submitter_validity(NODE* ndData, NODE*)
{
    // A GEDCOM 7 submitter's NAME and ADDR are free text.
    if (dialect_is_gedcom7()) return 0;
    // A blank NAME is the name check's finding ("should not be blank"),
    // which runs on every NAME context: one fault, one finding.
    NODE* ndName = ged_ask_string(ndData, "NAME", 1);
    if (ndName && !ged_node_is_cut(ndName)) {
        const char* lpName = value_of(ndName);
        if (*lpName != '\0' && !strchr(lpName, ' ') && !strchr(lpName, '/'))
            record_value_error("The NAME in submitter record (%s) may not be complete.\n", ndData, ndName);
    }
    NODE* ndAddr = ged_ask_string(ndData, "ADDR", 1);
    if (ndAddr && !ged_node_is_cut(ndAddr) && !strchr(value_of(ndAddr), ' '))
        record_value_error("The ADDRess in submitter record (%s) may not be complete.\n", ndData, ndAddr);
    return 0;
}

// A line cut at the length limit (reported as too long) has lost the end of
// its value: its value is not judged.

int16_t check_sex_validity(NODE* ndData, NODE*)
{
    if (!ndData || ged_node_is_cut(ndData)) return 0;
    const char* lpSex = value_of(ndData);
    if (dialect_is_gedcom7()) {
        // An enumeration value of 7.0: exactly one of the four.
        if (strcmp(lpSex, "M") != 0 && strcmp(lpSex, "F") != 0 && strcmp(lpSex, "X") != 0 &&
            strcmp(lpSex, "U") != 0)
            record_value_error("The SEX value in record (%s) ought to be M, F, X or U.\n", ndData);
        return 0;
    }
    if (*lpSex == '\0' || !strchr("MmFfUu", *lpSex))
        record_value_error("The SEX value in record (%s) ought to be M or F.\n", ndData);
    return 0;
}

int16_t check_name_validity(NODE* ndData, NODE*)
{
    if (!ndData || ged_node_is_cut(ndData)) return 0;
    const char* lpName = value_of(ndData);
    while (*lpName == ' ') ++lpName;
    if (*lpName == '\0') {
        record_value_error("The NAME line of record (%s) should not be blank.\n", ndData);
        return 0;
    }
    const char* lpFirst = strchr(lpName, '/');
    if (!lpFirst) return 0;
    const char* lpLast = strrchr(lpName, '/');
    if (lpFirst == lpLast) {
        record_value_error("The NAME in record (%s) is missing a '/' character.\n", ndData);
        return 0;
    }
    if (strchr(lpFirst + 1, '/') != lpLast)
        record_value_error("The NAME in record (%s) has too many '/' characters.\n", ndData);
    return 0;
}

int16_t store_system_id(NODE* ndData, NODE*)
{
    if (!ndData) return 0;
    store_header_value(ndData, gSystemID, sizeof gSystemID,
                       "The SOUR tag in the HEADer record (%s) is missing.\n", "unknown system");
    return 0;
}

int16_t store_system_ver(NODE* ndData, NODE*)
{
    if (!ndData) return 0;
    store_header_value(ndData, gSystemVER, sizeof gSystemVER,
                       "The SOUR.VER context in the HEADer record (%s) is missing.\n", "none");
    return 0;
}

int classic_value_check_reports(NODE* ndData)
{
    const char* lpTag = ged_get_tag(ndData);
    if (!lpTag) return 0;
    const char* lpValue = value_of(ndData);
    bool bName = strncmp(lpTag, "NAME", 4) == 0 && (lpTag[4] == '\0' || lpTag[4] == ' ');
    bool bSex = strncmp(lpTag, "SEX", 3) == 0 && (lpTag[3] == '\0' || lpTag[3] == ' ');
    bool bAddr = strncmp(lpTag, "ADDR", 4) == 0 && (lpTag[4] == '\0' || lpTag[4] == ' ');
    NODE* ndParent = ged_get_parent(ndData);
    const char* lpParentTag = ndParent && !ged_get_parent(ndParent) ? ged_get_tag(ndParent) : nullptr;
    bool bSubmitter = lpParentTag && strncmp(lpParentTag, "SUBM", 4) == 0 &&
                      (lpParentTag[4] == '\0' || lpParentTag[4] == ' ');
    if (bSubmitter && bName && !strchr(lpValue, ' ') && !strchr(lpValue, '/')) return 1;
    if (bSubmitter && bAddr && !strchr(lpValue, ' ')) return 1;
    if (bSex) return *lpValue == '\0' || !strchr("MmFfUu", *lpValue);
    if (bName) {
        while (*lpValue == ' ') ++lpValue;
        if (*lpValue == '\0') return 1;
        const char* lpFirst = strchr(lpValue, '/');
        if (!lpFirst) return 0;
        const char* lpLast = strrchr(lpValue, '/');
        return lpFirst == lpLast || strchr(lpFirst + 1, '/') != lpLast;
    }
    return 0;
}
