#include "app/workfiles.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "app/memory.h"
#include "app/platform.h"
#include "ged/gedversion.h"

static FILE* fpGEDCOM = nullptr;
static FILE* fpView = nullptr;
static FILE* fpReport = nullptr;
static FILE* fpDetail = nullptr;
static FILE* fpXref = nullptr;
static FILE* fpSort = nullptr;
static FILE* fpXref2 = nullptr;
static FILE* fpSort2 = nullptr;
static FILE* fpValue = nullptr;

// The four named work files, in opening order. The first also serves as the
// folder's lock: while a run holds it, another run in the same folder refuses
// to start instead of truncating the work files under the first one.
enum { WORK_FXRF_TXT, WORK_FXRF_SRT, WORK_XRF_TXT, WORK_XRF_SRT, WORK_COUNT };
static const char* const aszWorkName[WORK_COUNT] = {
    "_gedfxrf.txt", "_gedfxrf.srt", "_gedxrf.txt", "_gedxrf.srt"};

// Set once this run has created (or truncated) the named file: it is then
// this run's to remove, at the end or on an interrupt. Read by the signal
// handler, so only whole-word stores.
static volatile sig_atomic_t abWorkHeld[WORK_COUNT];

// The report is written under a temporary name beside its final one and
// renamed over it only when complete, so that a run that fails or is
// interrupted leaves the report of an earlier run as it was. bReportTempHeld
// is set while szReportTemp names a file of this run's (read by the signal
// handler, so only whole-word stores).
static char szReportTemp[PLATFORM_PATH_MAX + 16];
static char szReportFinal[PLATFORM_PATH_MAX + 16];
static volatile sig_atomic_t bReportTempHeld = 0;
static bool bReportTempMade = false;  // this run's report goes through szReportTemp

// Descriptor holding the lock on "_gedfxrf.txt", or -1. It is a separate
// open of the file, so the lock survives the cross-reference pass closing and
// reopening that file by name.
static int fdLock = -1;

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

// ---- Console ----------------------------------------------------------------
// Once console_buffer has been called, what the run writes to the standard
// error stream is gathered in achConsole and passed on whole: when a line
// ends, when the area is full, before an answer is read, at exit and ahead
// of the interrupt message. The bytes are those written, in their order;
// only the progress lines, which end in a carriage return, now go out many
// at a time instead of one write each.

static char achConsole[8192];
// Bytes waiting in achConsole. Raised only after the bytes are in place, so
// that the interrupt handler always finds whole bytes below it.
static volatile sig_atomic_t nConsole = 0;

static void write_console(const char* p, size_t n) {
    while (n > 0) {
        ssize_t k = write(STDERR_FILENO, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return;  // as before: a console that cannot be written is not an error
        p += k;
        n -= static_cast<size_t>(k);
    }
}

void console_flush(void) {
    size_t n = static_cast<size_t>(nConsole);
    if (n == 0) return;
    write_console(achConsole, n);
    nConsole = 0;
}

#if defined(__GLIBC__)
static ssize_t console_cookie_write(void*, const char* lpData, size_t nData) {
    bool bLineEnd = memchr(lpData, '\n', nData) != nullptr;
    for (size_t nDone = 0; nDone < nData;) {
        size_t nHeld = static_cast<size_t>(nConsole);
        if (nHeld == sizeof achConsole) {
            console_flush();
            continue;
        }
        size_t k = nData - nDone;
        if (k > sizeof achConsole - nHeld) k = sizeof achConsole - nHeld;
        memcpy(achConsole + nHeld, lpData + nDone, k);
        nConsole = static_cast<sig_atomic_t>(nHeld + k);
        nDone += k;
    }
    if (bLineEnd) console_flush();
    return static_cast<ssize_t>(nData);
}

static int console_cookie_close(void*) {
    console_flush();
    return 0;
}
#endif

void console_buffer(void) {
#if defined(__GLIBC__)
    static bool bDone = false;
    if (bDone) return;
    cookie_io_functions_t io;
    memset(&io, 0, sizeof io);
    io.write = console_cookie_write;
    io.close = console_cookie_close;
    FILE* fp = fopencookie(nullptr, "w", io);
    if (fp == nullptr) return;  // stays unbuffered
    setvbuf(fp, nullptr, _IONBF, 0);
    fflush(stderr);
    stderr = fp;
    atexit(console_flush);
    bDone = true;
#endif
}

// ---- Interrupts -------------------------------------------------------------

static void remove_held_file(int nWhich) {
    if (!abWorkHeld[nWhich]) return;
    unlink(aszWorkName[nWhich]);
    abWorkHeld[nWhich] = 0;
}

// Removes the work files this run holds, the lock file last, and ends the
// process. Only async-signal-safe calls.
static void on_interrupt(int nSignal) {
    static const char szMsg[] = "\nMARVEK:  run interrupted.\n";
    if (bReportTempHeld) unlink(szReportTemp);
    for (int i = WORK_FXRF_SRT; i < WORK_COUNT; i++)
        if (abWorkHeld[i]) unlink(aszWorkName[i]);
    if (abWorkHeld[WORK_FXRF_TXT]) unlink(aszWorkName[WORK_FXRF_TXT]);
    write_console(achConsole, static_cast<size_t>(nConsole));  // what the run wrote comes first
    ssize_t n = write(STDERR_FILENO, szMsg, sizeof szMsg - 1);
    (void)n;
    _exit(128 + nSignal);
}

void catch_interrupts(void) {
    // SIGPIPE: the console went away (its output piped into a program that
    // has ended), which ends the run as a closed terminal does.
    static const int anSignal[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    // A write past the file-size limit (ulimit -f) then fails with EFBIG like
    // any other write failure, and the run ends with that file's message
    // instead of dying without one.
    signal(SIGXFSZ, SIG_IGN);
    for (int nSignal : anSignal) {
        struct sigaction saOld;
        if (sigaction(nSignal, nullptr, &saOld) == 0 && saOld.sa_handler == SIG_IGN)
            continue;  // started with the signal ignored (nohup): keep it so
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_interrupt;
        sigfillset(&sa.sa_mask);
        sigaction(nSignal, &sa, nullptr);
    }
}

// ---- Findings kept ----------------------------------------------------------

static int32_t nFindingsKept = 0;  // 0: all
static int32_t nDetailFindings = 0;
static int32_t nValueFindings = 0;

void set_findings_kept(int32_t nLimit) { nFindingsKept = nLimit > 0 ? nLimit : 0; }

static FILE* file_for_finding(FILE* fp, int32_t* lpnWritten) {
    if (nFindingsKept > 0 && *lpnWritten >= nFindingsKept) return nullptr;
    ++*lpnWritten;
    return fp;
}

FILE* get_detail_file_for_finding(void) { return file_for_finding(fpDetail, &nDetailFindings); }
FILE* get_value_file_for_finding(void) { return file_for_finding(fpValue, &nValueFindings); }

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
    if (nLock > 0) abWorkHeld[WORK_FXRF_TXT] = 1;
    platform_unblock_interrupts();
    return nLock;
}

// Opens the named work file nWhich for update, created or truncated, and
// marks it as this run's. Returns 1, 0 on an open failure, -1 when another
// run holds the folder's lock.
static int16_t open_work_file(int nWhich, FILE** fpSlot) {
    if (nWhich == WORK_FXRF_TXT) {
        int16_t nLock = take_folder_lock();
        if (nLock <= 0) return nLock;
    }
    platform_block_interrupts();
    *fpSlot = platform_open_work(aszWorkName[nWhich], 1);
    if (*fpSlot != nullptr) abWorkHeld[nWhich] = 1;
    platform_unblock_interrupts();
    return *fpSlot != nullptr ? 1 : 0;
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
    if (fp != nullptr) bReportTempHeld = 1;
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
    static FILE** const afpWork[WORK_COUNT] = {&fpXref, &fpSort, &fpXref2, &fpSort2};
    catch_interrupts();
    catch_out_of_memory();
    nDetailFindings = 0;
    nValueFindings = 0;

    if ((fpGEDCOM = platform_open_input(lpName1)) == nullptr)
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
    if ((fpView = open_grammar_file(lpName2)) == nullptr)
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

    if (bReportOnStdout) fpReport = stdout;
    else if ((fpReport = open_report_temp(lpName3)) == nullptr)
        marvek_error_exit("error opening report file.", -4, bReportOnStdout);
    // Where letter case is ignored, a work file can also be the report.
    int nIds = 2;
    if (!bReportOnStdout && platform_name_id(lpName3, &aId[2])) nIds = 3;

    if ((fpDetail = tmpfile()) == nullptr)
        marvek_error_exit("error opening temporary work file.", -5, bReportOnStdout);
    for (int i = 0; i < WORK_COUNT; i++) {
        int16_t nExitValue = static_cast<int16_t>(-6 - i);
        refuse_collision("work file", aszWorkName[i], aId, nIds, nExitValue, bReportOnStdout);
        int16_t nOpen = open_work_file(i, afpWork[i]);
        if (nOpen < 0) refuse_busy_folder(bReportOnStdout);
        if (nOpen == 0) marvek_error_exit(aszFailure[i], nExitValue, bReportOnStdout);
        give_stream_area(*afpWork[i], i);
    }
    if ((fpValue = tmpfile()) == nullptr)
        marvek_error_exit("error opening value temporary work file.", -10, bReportOnStdout);
}

// ---- Closing ----------------------------------------------------------------

static void close_handle(FILE** fpSlot) {
    if (*fpSlot == nullptr) return;
    fclose(*fpSlot);
    *fpSlot = nullptr;
}

int16_t commit_report_file(void) {
    if (!bReportTempMade) return 0;  // the report is standard output
    if (!bReportTempHeld) return -1;
    if (fpReport != nullptr) return -1;  // still open: not written whole
    platform_block_interrupts();
    int16_t bDone = platform_replace_file(szReportTemp, szReportFinal);
    if (bDone) bReportTempHeld = 0;
    platform_unblock_interrupts();
    return bDone ? 0 : -1;
}

void close_all_working_files(int16_t bReportOnStdout) {
    platform_block_interrupts();
    close_handle(&fpGEDCOM);
    if (!bReportOnStdout) close_handle(&fpReport);
    else fpReport = nullptr;
    // A report not renamed into place is no report: the earlier one stays.
    if (bReportTempHeld) {
        unlink(szReportTemp);
        bReportTempHeld = 0;
    }
    close_handle(&fpView);
    close_handle(&fpDetail);
    close_handle(&fpXref);
    close_handle(&fpSort);
    remove_held_file(WORK_FXRF_SRT);
    close_handle(&fpXref2);
    remove_held_file(WORK_XRF_TXT);
    close_handle(&fpSort2);
    remove_held_file(WORK_XRF_SRT);
    // The lock file goes last, and the lock with it, so that a run starting
    // meanwhile cannot create work files that this clean-up would remove.
    remove_held_file(WORK_FXRF_TXT);
    platform_unlock(&fdLock);
    close_handle(&fpValue);
    platform_unblock_interrupts();
}

void marvek_error_exit(const char* lpErrorMsg, int16_t nExitValue, int16_t bReportOnStdout) {
    close_all_working_files(bReportOnStdout);
    fprintf(stderr, "MARVEK:  %s\n", lpErrorMsg);
    exit(nExitValue);
}
