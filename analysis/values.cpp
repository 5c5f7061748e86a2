// Value checks and header capture.
#include "analysis/values.h"

#include <cstdio>
#include <cstring>

#include "analysis/counters.h"
#include "analysis/dialect.h"
#include "analysis/findings.h"
#include "ged/gedask.h"
#include "ged/gedtree.h"
#include "sys/handles.h"

char gSystemID[80] = "";
char gSystemVER[20] = "";

namespace {

// Counts one value finding and appends its line, naming the top line of the
// record that holds ndData; ndLine is the line of the value (ndData when null).
void record_value_error(const char* lpFormat, NODE* ndData, NODE* ndLine = nullptr)
{
    increment_value_error_count();
    const char* lpRecord = ged_get_line(ged_get_root(ndData));
    if (findings_active()) findings_add(FINDING_VALUE, -1, ndLine ? ndLine : ndData, lpFormat, lpRecord ? lpRecord : "");
    FILE* fpValue = get_value_file_for_finding();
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

namespace {

// The verdicts of the checks below, each the finding's format or null, so
// that the hooks and classic_value_check_reports judge alike.

// A line cut at the length limit (reported as too long) has lost the end of
// its value: its value is not judged.

const char* submitter_name_finding(NODE* ndName)
{
    if (dialect_is_gedcom7()) return nullptr;  // a GEDCOM 7 submitter's NAME is free text
    if (ged_node_is_cut(ndName)) return nullptr;
    // A blank NAME is the name check's finding ("should not be blank"),
    // which runs on every NAME context: one fault, one finding.
    const char* lpName = value_of(ndName);
    if (*lpName != '\0' && !strchr(lpName, ' ') && !strchr(lpName, '/'))
        return "The NAME in submitter record (%s) may not be complete.\n";
    return nullptr;
}

const char* submitter_addr_finding(NODE* ndAddr)
{
    if (dialect_is_gedcom7() || ged_node_is_cut(ndAddr)) return nullptr;
    if (!strchr(value_of(ndAddr), ' ')) return "The ADDRess in submitter record (%s) may not be complete.\n";
    return nullptr;
}

const char* sex_finding(NODE* ndSex)
{
    if (ged_node_is_cut(ndSex)) return nullptr;
    const char* lpSex = value_of(ndSex);
    if (dialect_is_gedcom7()) {
        // An enumeration value of 7.0: exactly one of the four.
        if (strcmp(lpSex, "M") != 0 && strcmp(lpSex, "F") != 0 && strcmp(lpSex, "X") != 0 &&
            strcmp(lpSex, "U") != 0)
            return "The SEX value in record (%s) ought to be M, F, X or U.\n";
        return nullptr;
    }
    if (*lpSex == '\0' || !strchr("MmFfUu", *lpSex)) return "The SEX value in record (%s) ought to be M or F.\n";
    return nullptr;
}

const char* name_finding(NODE* ndName)
{
    if (ged_node_is_cut(ndName)) return nullptr;
    const char* lpName = value_of(ndName);
    while (*lpName == ' ') ++lpName;
    if (*lpName == '\0') return "The NAME line of record (%s) should not be blank.\n";
    const char* lpFirst = strchr(lpName, '/');
    if (!lpFirst) return nullptr;
    const char* lpLast = strrchr(lpName, '/');
    if (lpFirst == lpLast) return "The NAME in record (%s) is missing a '/' character.\n";
    if (strchr(lpFirst + 1, '/') != lpLast) return "The NAME in record (%s) has too many '/' characters.\n";
    return nullptr;
}

bool tag_is(NODE* nd, const char* lpTag)
{
    const char* lp = nd ? ged_get_tag(nd) : nullptr;
    size_t n = strlen(lpTag);
    return lp && strncmp(lp, lpTag, n) == 0 && (lp[n] == '\0' || lp[n] == ' ');
}

} // namespace

int16_t check_submitter_validity(NODE* ndData, NODE*)
{
    NODE* ndName = ged_ask_string(ndData, "NAME", 1);
    const char* lpFormat = ndName ? submitter_name_finding(ndName) : nullptr;
    if (lpFormat) record_value_error(lpFormat, ndData, ndName);
    NODE* ndAddr = ged_ask_string(ndData, "ADDR", 1);
    lpFormat = ndAddr ? submitter_addr_finding(ndAddr) : nullptr;
    if (lpFormat) record_value_error(lpFormat, ndData, ndAddr);
    return 0;
}

int16_t check_sex_validity(NODE* ndData, NODE*)
{
    if (!ndData) return 0;
    const char* lpFormat = sex_finding(ndData);
    if (lpFormat) record_value_error(lpFormat, ndData);
    return 0;
}

int16_t check_name_validity(NODE* ndData, NODE*)
{
    if (!ndData) return 0;
    const char* lpFormat = name_finding(ndData);
    if (lpFormat) record_value_error(lpFormat, ndData);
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
    // Only NAME, ADDR and SEX lines are judged here.
    const char* lpTag = ndData ? ged_get_tag(ndData) : nullptr;
    if (!lpTag || (*lpTag != 'N' && *lpTag != 'A' && *lpTag != 'S')) return 0;
    NODE* ndRecord = ged_get_parent(ndData);
    if (ndRecord && !ged_get_parent(ndRecord) && tag_is(ndRecord, "SUBM")) {
        // The submitter check judges the record's first NAME and ADDR.
        if (tag_is(ndData, "NAME") && ged_ask_string(ndRecord, "NAME", 1) == ndData &&
            submitter_name_finding(ndData))
            return 1;
        if (tag_is(ndData, "ADDR") && ged_ask_string(ndRecord, "ADDR", 1) == ndData &&
            submitter_addr_finding(ndData))
            return 1;
    }
    if (tag_is(ndData, "SEX")) return sex_finding(ndData) != nullptr;
    if (tag_is(ndData, "NAME")) return name_finding(ndData) != nullptr;
    return 0;
}
