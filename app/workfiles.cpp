#include "app/workfiles.h"

#include <cstdlib>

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

void open_all_working_files(const char* lpName1, const char* lpName2,
                            const char* lpName3, int16_t bReportOnStdout) {
    if ((fpGEDCOM = fopen(lpName1, "rb")) == nullptr)
        marvek_error_exit("error opening GEDCOM file.", -2, bReportOnStdout);
    if ((fpView = fopen(lpName2, "rb")) == nullptr)
        marvek_error_exit("error opening grammar file.", -3, bReportOnStdout);
    if (bReportOnStdout) fpReport = stdout;
    else if ((fpReport = fopen(lpName3, "w")) == nullptr)
        marvek_error_exit("error opening report file.", -4, bReportOnStdout);
    if ((fpDetail = tmpfile()) == nullptr)
        marvek_error_exit("error opening temporary work file.", -5, bReportOnStdout);
    if ((fpXref = fopen("_gedfxrf.txt", "w+")) == nullptr)
        marvek_error_exit("error opening family cross-reference work file.", -6, bReportOnStdout);
    if ((fpSort = fopen("_gedfxrf.srt", "w+")) == nullptr)
        marvek_error_exit("error opening family cross-reference sort file.", -7, bReportOnStdout);
    if ((fpXref2 = fopen("_gedxrf.txt", "w+")) == nullptr)
        marvek_error_exit("error opening cross-reference work file.", -8, bReportOnStdout);
    if ((fpSort2 = fopen("_gedxrf.srt", "w+")) == nullptr)
        marvek_error_exit("error opening cross-reference sort file.", -9, bReportOnStdout);
    if ((fpValue = tmpfile()) == nullptr)
        marvek_error_exit("error opening value temporary work file.", -10, bReportOnStdout);
}

static void close_and_remove(FILE** fpSlot, const char* lpName) {
    if (*fpSlot == nullptr) return;
    fclose(*fpSlot);
    *fpSlot = nullptr;
    remove(lpName);
}

static void close_only(FILE** fpSlot) {
    if (*fpSlot == nullptr) return;
    fclose(*fpSlot);
    *fpSlot = nullptr;
}

void close_all_working_files(int16_t bReportOnStdout) {
    close_only(&fpGEDCOM);
    if (!bReportOnStdout) close_only(&fpReport);
    close_only(&fpView);
    close_only(&fpDetail);
    close_and_remove(&fpXref, "_gedfxrf.txt");
    close_and_remove(&fpSort, "_gedfxrf.srt");
    close_and_remove(&fpXref2, "_gedxrf.txt");
    close_and_remove(&fpSort2, "_gedxrf.srt");
    close_only(&fpValue);
}

void marvek_error_exit(const char* lpErrorMsg, int16_t nExitValue, int16_t bReportOnStdout) {
    close_all_working_files(bReportOnStdout);
    fprintf(stderr, "MARVEK:  %s\n", lpErrorMsg);
    exit(nExitValue);
}
