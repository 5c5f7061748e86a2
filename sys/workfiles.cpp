#include "sys/workfiles.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "ged/gedversion.h"
#include "sys/handles.h"
#include "sys/interrupts.h"
#include "sys/memory.h"
#include "sys/platform.h"

// The four named work files, in opening order. The first also serves as the
// folder's lock: while a run holds it, another run in the same folder refuses
// to start instead of truncating the work files under the first one.
enum { WORK_FXRF_TXT, WORK_FXRF_SRT, WORK_XRF_TXT, WORK_XRF_SRT, WORK_COUNT };
static const char* const aszWorkName[WORK_COUNT] = {
    "_gedfxrf.txt", "_gedfxrf.srt", "_gedxrf.txt", "_gedxrf.srt"};
// The slot that holds each for an interrupt (the lock's is removed last).
static const int anWorkHeld[WORK_COUNT] = {HELD_FOLDER_LOCK, HELD_FXRF_SRT, HELD_XRF_TXT,
                                           HELD_XRF_SRT};
// The handle each is reached through.
static FILE* (*const afnSetWork[WORK_COUNT])(FILE*) = {
    set_xref_file_handle, set_sort_file_handle, set_xref_file2_handle, set_sort_file2_handle};

// The report is written under a temporary name beside its final one and
// renamed over it only when complete, so that a run that fails or is
// interrupted leaves the report of an earlier run as it was. The slot
// HELD_REPORT_TEMP is held while szReportTemp names a file of this run's.
static char szReportTemp[PLATFORM_PATH_MAX + 16];
static char szReportFinal[PLATFORM_PATH_MAX + 16];
static bool bReportTempMade = false;  // this run's report goes through szReportTemp

// Descriptor holding the lock on "_gedfxrf.txt", or -1. It is a separate
// open of the file, so the lock survives the cross-reference pass closing and
// reopening that file by name.
static int fdLock = -1;

// ---- Opening ----------------------------------------------------------------

static FILE* open_grammar_file(const char* lpName) {
    FILE* fp = platform_open_input(lpName);
    if (fp == nullptr) fp = platform_open_data_file(lpName);
    return fp;
}

int16_t gedcom_is_utf16(FILE* fp) {
    unsigned char b[4] = {0, 0, 0, 0};
    size_t n = fread(b, 1, sizeof b, fp);
    rewind(fp);
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) return 1;
    if (n < 4) return 0;
    if (b[0] != 0 && b[1] == 0 && b[2] != 0 && b[3] == 0) return 1;
    return b[0] == 0 && b[1] != 0 && b[2] == 0 && b[3] != 0;
}

// Ends the run when `lpName` designates one of the `nIds` files in `aId`
// (the inputs, then the report).
static void refuse_collision(const char* lpWhat, const char* lpName, const FILE_ID* aId,
                             int nIds, int16_t nExitValue, int16_t bReportOnStdout) {
    FILE_ID id;
    if (!platform_name_id(lpName, &id)) return;
    for (int i = 0; i < nIds; i++) {
        if (!platform_same_file(&id, &aId[i])) continue;
        char szMsg[PLATFORM_PATH_MAX + 64];
        snprintf(szMsg, sizeof szMsg, "%s (%s) is the same file as the %s; run refused.", lpWhat,
                 lpName, i == 0 ? "GEDCOM file" : i == 1 ? "grammar file" : "report file");
        marvek_error_exit(szMsg, nExitValue, bReportOnStdout);
    }
}

// Takes the folder's lock on "_gedfxrf.txt" unless this run has it already,
// and marks the file as this run's. Returns as platform_lock_name does.
static int16_t take_folder_lock(void) {
    if (fdLock >= 0) return 1;
    platform_block_interrupts();
    int16_t nLock = platform_lock_name(aszWorkName[WORK_FXRF_TXT], &fdLock);
    if (nLock > 0) hold_file(HELD_FOLDER_LOCK, aszWorkName[WORK_FXRF_TXT]);
    platform_unblock_interrupts();
    return nLock;
}

// Opens the named work file nWhich for update, created or truncated, and
// marks it as this run's. Returns 1, 0 on an open failure, -1 when another
// run holds the folder's lock.
static int16_t open_work_file(int nWhich, FILE** lpfp) {
    if (nWhich == WORK_FXRF_TXT) {
        int16_t nLock = take_folder_lock();
        if (nLock <= 0) return nLock;
    }
    platform_block_interrupts();
    *lpfp = platform_open_work(aszWorkName[nWhich], 1);
    afnSetWork[nWhich](*lpfp);
    if (*lpfp != nullptr) hold_file(anWorkHeld[nWhich], aszWorkName[nWhich]);
    platform_unblock_interrupts();
    return *lpfp != nullptr ? 1 : 0;
}

// The GEDCOM file and the four named work files are read and written
// through in whole passes of millions of lines: each gets a stream buffer of
// STREAM_AREA bytes, so that it costs a sixteenth of the system calls a
// default buffer would. Set before the stream's first use.
enum { AREA_GEDCOM = WORK_COUNT, AREA_COUNT };
static constexpr size_t STREAM_AREA = 65536;
static char aachStreamArea[AREA_COUNT][STREAM_AREA];

static void give_stream_area(FILE* fp, int nArea) {
    if (fp != nullptr) setvbuf(fp, aachStreamArea[nArea], _IOFBF, STREAM_AREA);
}

// Ends the run when `lpName` is something no output may be written to: a
// symbolic link, a FIFO, a device or a folder.
static void refuse_special(const char* lpWhat, const char* lpName, int16_t nExitValue,
                           int16_t bReportOnStdout) {
    const char* lpKind = platform_output_refusal(lpName);
    if (lpKind == nullptr) return;
    char szMsg[PLATFORM_PATH_MAX + 64];
    snprintf(szMsg, sizeof szMsg, "%s (%s) is %s; run refused.", lpWhat, lpName, lpKind);
    marvek_error_exit(szMsg, nExitValue, bReportOnStdout);
}

// Creates the report's temporary file beside lpName; null on failure.
static FILE* open_report_temp(const char* lpName) {
    if (snprintf(szReportFinal, sizeof szReportFinal, "%s", lpName) >= static_cast<int>(sizeof szReportFinal))
        return nullptr;
    platform_block_interrupts();
    FILE* fp = platform_create_beside(lpName, szReportTemp, sizeof szReportTemp);
    if (fp != nullptr) hold_file(HELD_REPORT_TEMP, szReportTemp);
    bReportTempMade = fp != nullptr;
    platform_unblock_interrupts();
    return fp;
}

static void refuse_busy_folder(int16_t bReportOnStdout) {
    marvek_error_exit("another run is using the work files in this folder.", -6,
                      bReportOnStdout);
}

void open_all_working_files(const char* lpName1, const char* lpName2,
                            const char* lpName3, int16_t bReportOnStdout) {
    static const char* const aszFailure[WORK_COUNT] = {
        "error opening family cross-reference work file.",
        "error opening family cross-reference sort file.",
        "error opening cross-reference work file.",
        "error opening cross-reference sort file."};
    catch_interrupts();
    catch_out_of_memory();
    start_findings_count();

    FILE* fpGEDCOM = platform_open_input(lpName1);
    set_gedcom_file_handle(fpGEDCOM);
    if (fpGEDCOM == nullptr)
        marvek_error_exit("error opening GEDCOM file.", -2, bReportOnStdout);
    give_stream_area(fpGEDCOM, AREA_GEDCOM);
    if (gedcom_is_utf16(fpGEDCOM))
        marvek_error_exit("GEDCOM file is in UTF-16, which cannot be checked; "
                          "save it as UTF-8, ANSEL or ASCII.",
                          -2, bReportOnStdout);
    int16_t nArchive = ged_archive_kind(fpGEDCOM);
    if (nArchive == GED_ARCHIVE_GEDZIP)
        marvek_error_exit("GEDCOM file is a GEDZIP archive, which cannot be checked as it is; "
                          "extract the gedcom.ged inside it and check that.",
                          -2, bReportOnStdout);
    if (nArchive == GED_ARCHIVE_ZIP)
        marvek_error_exit("GEDCOM file is a ZIP archive, not a GEDCOM text file.", -2,
                          bReportOnStdout);
    FILE* fpView = open_grammar_file(lpName2);
    set_view_file_handle(fpView);
    if (fpView == nullptr)
        marvek_error_exit("error opening grammar file.", -3, bReportOnStdout);

    // Nothing is opened for writing until it is sure that no output file
    // is one of the inputs under another name (or another letter case).
    FILE_ID aId[3];
    platform_stream_id(fpGEDCOM, &aId[0]);
    platform_stream_id(fpView, &aId[1]);
    if (!bReportOnStdout) refuse_collision("report file", lpName3, aId, 2, -4, bReportOnStdout);
    for (int i = 0; i < WORK_COUNT; i++)
        refuse_collision("work file", aszWorkName[i], aId, 2, static_cast<int16_t>(-6 - i),
                         bReportOnStdout);
    // Outputs are regular files this run writes itself, never through a link.
    if (!bReportOnStdout) refuse_special("report file", lpName3, -4, bReportOnStdout);
    for (int i = 0; i < WORK_COUNT; i++)
        refuse_special("work file", aszWorkName[i], static_cast<int16_t>(-6 - i), bReportOnStdout);

    // A run already working in this folder is left alone, its report (the
    // same name when the input is the same) included. A lock that cannot be
    // taken for other reasons is tried again when the work file is opened.
    if (take_folder_lock() < 0) refuse_busy_folder(bReportOnStdout);

    FILE* fpReport = bReportOnStdout ? stdout : open_report_temp(lpName3);
    set_report_file_handle(fpReport);
    if (fpReport == nullptr)
        marvek_error_exit("error opening report file.", -4, bReportOnStdout);
    // Where letter case is ignored, a work file can also be the report.
    int nIds = 2;
    if (!bReportOnStdout && platform_name_id(lpName3, &aId[2])) nIds = 3;

    FILE* fpDetail = tmpfile();
    set_detail_file_handle(fpDetail);
    if (fpDetail == nullptr)
        marvek_error_exit("error opening temporary work file.", -5, bReportOnStdout);
    for (int i = 0; i < WORK_COUNT; i++) {
        int16_t nExitValue = static_cast<int16_t>(-6 - i);
        refuse_collision("work file", aszWorkName[i], aId, nIds, nExitValue, bReportOnStdout);
        FILE* fpWork = nullptr;
        int16_t nOpen = open_work_file(i, &fpWork);
        if (nOpen < 0) refuse_busy_folder(bReportOnStdout);
        if (nOpen == 0) marvek_error_exit(aszFailure[i], nExitValue, bReportOnStdout);
        give_stream_area(fpWork, i);
    }
    FILE* fpValue = tmpfile();
    set_value_file_handle(fpValue);
    if (fpValue == nullptr)
        marvek_error_exit("error opening value temporary work file.", -10, bReportOnStdout);
}

// ---- Closing ----------------------------------------------------------------

// Closes the stream in a handle and empties the handle.
static void close_handle(FILE* (*fnSet)(FILE*)) {
    FILE* fp = fnSet(nullptr);
    if (fp != nullptr) fclose(fp);
}

int16_t commit_report_file(void) {
    if (!bReportTempMade) return 0;  // the report is standard output
    if (!file_is_held(HELD_REPORT_TEMP)) return -1;
    if (get_report_file_handle() != nullptr) return -1;  // still open: not written whole
    platform_block_interrupts();
    int16_t bDone = platform_replace_file(szReportTemp, szReportFinal);
    if (bDone) release_held_file(HELD_REPORT_TEMP);
    platform_unblock_interrupts();
    return bDone ? 0 : -1;
}

void close_all_working_files(int16_t bReportOnStdout) {
    platform_block_interrupts();
    close_handle(set_gedcom_file_handle);
    if (!bReportOnStdout) close_handle(set_report_file_handle);
    else set_report_file_handle(nullptr);
    // A report not renamed into place is no report: the earlier one stays.
    remove_held_file(HELD_REPORT_TEMP);
    close_handle(set_view_file_handle);
    close_handle(set_detail_file_handle);
    close_handle(set_xref_file_handle);
    close_handle(set_sort_file_handle);
    remove_held_file(HELD_FXRF_SRT);
    close_handle(set_xref_file2_handle);
    remove_held_file(HELD_XRF_TXT);
    close_handle(set_sort_file2_handle);
    remove_held_file(HELD_XRF_SRT);
    // The lock file goes last, and the lock with it, so that a run starting
    // meanwhile cannot create work files that this clean-up would remove.
    remove_held_file(HELD_FOLDER_LOCK);
    platform_unlock(&fdLock);
    close_handle(set_value_file_handle);
    platform_unblock_interrupts();
}

void marvek_error_exit(const char* lpErrorMsg, int16_t nExitValue, int16_t bReportOnStdout) {
    close_all_working_files(bReportOnStdout);
    fprintf(stderr, "MARVEK:  %s\n", lpErrorMsg);
    exit(nExitValue);
}
