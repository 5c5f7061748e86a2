/*
 * Keeps the run's current streams in module-wide slots, so that code which shares no parameters
 * can reach them, and rations how many findings go to two of them. The setters go through one swap
 * that hands back the previous stream, so a caller can restore or close it. The detail and value
 * streams can also be asked for once per finding, each against its own count but under one shared
 * limit. Nothing here locks, so calls from several threads need outside ordering.
 */
#include "sys/handles.h"

static FILE* fpGEDCOM = nullptr;
static FILE* fpView = nullptr;
static FILE* fpReport = nullptr;
static FILE* fpDetail = nullptr;
static FILE* fpXref = nullptr;
static FILE* fpSort = nullptr;
static FILE* fpXref2 = nullptr;
static FILE* fpSort2 = nullptr;
static FILE* fpValue = nullptr;

static FILE* swap_handle(FILE** fpSlot, FILE* fpNew) {
    FILE* fpOld = *fpSlot;
    *fpSlot = fpNew;
    return fpOld;
}

FILE* get_gedcom_file_handle() { return fpGEDCOM; }
FILE* set_gedcom_file_handle(FILE* fpNew) { return swap_handle(&fpGEDCOM, fpNew); }
FILE* get_view_file_handle() { return fpView; }
FILE* set_view_file_handle(FILE* fpNew) { return swap_handle(&fpView, fpNew); }
FILE* get_report_file_handle() { return fpReport; }
FILE* set_report_file_handle(FILE* fpNew) { return swap_handle(&fpReport, fpNew); }
FILE* get_detail_file_handle() { return fpDetail; }
FILE* set_detail_file_handle(FILE* fpNew) { return swap_handle(&fpDetail, fpNew); }
FILE* get_xref_file_handle() { return fpXref; }
FILE* set_xref_file_handle(FILE* fpNew) { return swap_handle(&fpXref, fpNew); }
FILE* get_sort_file_handle() { return fpSort; }
FILE* set_sort_file_handle(FILE* fpNew) { return swap_handle(&fpSort, fpNew); }
FILE* get_xref_file2_handle() { return fpXref2; }
FILE* set_xref_file2_handle(FILE* fpNew) { return swap_handle(&fpXref2, fpNew); }
FILE* get_sort_file2_handle() { return fpSort2; }
FILE* set_sort_file2_handle(FILE* fpNew) { return swap_handle(&fpSort2, fpNew); }
FILE* get_value_file_handle() { return fpValue; }
FILE* set_value_file_handle(FILE* fpNew) { return swap_handle(&fpValue, fpNew); }

// ---- Findings kept ----------------------------------------------------------

static int32_t nFindingsKept = 0;  // 0: all
static int32_t nDetailFindings = 0;
static int32_t nValueFindings = 0;

// Negative limits become 0, so the test for a limit needs only one comparison. The counts are
// untouched: a limit changed midway applies to findings already counted.
void set_findings_kept(int32_t nLimit) { nFindingsKept = nLimit > 0 ? nLimit : 0; }

void start_findings_count(void) {
    nDetailFindings = 0;
    nValueFindings = 0;
}

// With a limit of 2, the first two calls return the stream and the third returns null, leaving the
// count at 2. A null stream still uses up a place.
static FILE* file_for_finding(FILE* fp, int32_t* lpnWritten) {
    if (nFindingsKept > 0 && *lpnWritten >= nFindingsKept) return nullptr;
    ++*lpnWritten;
    return fp;
}

FILE* get_detail_file_for_finding(void) { return file_for_finding(fpDetail, &nDetailFindings); }
FILE* get_value_file_for_finding(void) { return file_for_finding(fpValue, &nValueFindings); }
