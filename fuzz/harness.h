// The whole checker run for the fuzz targets: the files opened in a scratch
// folder through the working-file layer, the hooks registered once, then per
// input the grammar view, the record pass, both cross-reference passes, the
// report and the final close, in the driver's order, with every piece of
// module state the driver relies on set afresh. Fatal ends of the driver are
// not taken: a pass that fails simply ends the run early, as the driver's
// exit would, but without leaving the process; an input the driver refuses
// before anything is opened is passed over.
//
// After every run: no named work file may remain, and the inputs must hold
// exactly the bytes they were given.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/cardinality.h"
#include "analysis/counters.h"
#include "analysis/records.h"
#include "analysis/syntax.h"
#include "analysis/values.h"
#include "analysis/viewtree.h"
#include "analysis/xref.h"
#include "app/driver.h"
#include "ged/gederror.h"
#include "report/gedrpt.h"
#include "sys/handles.h"
#include "sys/memory.h"
#include "sys/platform.h"
#include "sys/workfiles.h"

namespace harness {

inline std::string gScratch;   // the folder the runs work in
inline int fdHome = -1;        // the folder the fuzzer was started in
inline FILE* fpQuiet = nullptr;

inline const char* const kWorkFiles[] = {"_gedfxrf.txt", "_gedfxrf.srt", "_gedxrf.txt",
                                         "_gedxrf.srt"};

inline std::string read_all(const char* lpName) {
    std::string s;
    FILE* fp = fopen(lpName, "rb");
    if (fp == nullptr) return s;
    char buf[1 << 14];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
    fclose(fp);
    return s;
}

inline void write_all(const char* lpName, const uint8_t* data, size_t size) {
    FILE* fp = fopen(lpName, "wb");
    if (fp == nullptr) abort();
    if (size && fwrite(data, 1, size, fp) != size) abort();
    if (fclose(fp) != 0) abort();
}

inline void remove_scratch() {
    if (gScratch.empty()) return;
    static const char* const aszNames[] = {"IN.GED", "IN.TXT", "IN.GMR", "run.gmr", "vc.gmr", "vc.facts", "_gedfxrf.txt",
                                           "_gedfxrf.srt", "_gedxrf.txt", "_gedxrf.srt"};
    for (const char* lpName : aszNames) unlink((gScratch + "/" + lpName).c_str());
    rmdir(gScratch.c_str());
}

// Once per process: the scratch folder, the hooks, a sink for the console.
inline void init(const char* lpWhat) {
    std::string tmpl = std::string("/tmp/marvek-fuzz-") + lpWhat + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    gScratch = tmpl;
    atexit(remove_scratch);
    fdHome = open(".", O_RDONLY | O_DIRECTORY);
    if (fdHome < 0) abort();
    fpQuiet = fopen("/dev/null", "w");
    if (fpQuiet == nullptr) abort();
    if (ged_check_register_view_function() != 0) abort();
}

// libFuzzer writes what it finds relative to the current folder, which is the
// scratch folder during a run: point it at the folder it was started in.
inline void keep_artifacts_home(int* argc, char*** argv) {
    for (int i = 1; i < *argc; i++)
        if (strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return;
    char szHome[4096];
    if (getcwd(szHome, sizeof szHome) == nullptr) return;
    static std::string sPrefix = std::string("-artifact_prefix=") + szHome + "/";
    static std::vector<char*> aArgs;
    aArgs.assign(*argv, *argv + *argc);
    aArgs.push_back(sPrefix.data());
    aArgs.push_back(nullptr);
    *argc += 1;
    *argv = aArgs.data();
}

// One run of the checker on IN.GED in the scratch folder with the grammar
// lpGrammar (relative to it, or a shipped grammar's bare name).
// lpAfterOpen, when given, is called once every file is open (a target
// that collects findings sets its collector there); lpAfterView once the
// grammar view is made (a target that adds hook lines to it).
inline void run_checker(const char* lpGrammar, int16_t nErrorLines, void (*lpAfterOpen)() = nullptr,
                        void (*lpAfterView)(NODE*, const char*) = nullptr) {
    if (chdir(gScratch.c_str()) != 0) abort();
    // The driver refuses a UTF-16 file outright (and leaves the process).
    FILE* fpPeek = fopen("IN.GED", "rb");
    if (fpPeek == nullptr) abort();
    int16_t bRefused = gedcom_is_utf16(fpPeek);
    fclose(fpPeek);
    if (bRefused) {
        if (fchdir(fdHome) != 0) abort();
        return;
    }
    std::string sGedcom = read_all("IN.GED");
    std::string sGrammar = read_all(lpGrammar);

    // The console output of the passes is not what is tested here; the
    // sanitizers report on the descriptor, not on this stream.
    FILE* fpConsole = stderr;
    stderr = fpQuiet;

    gSystemID[0] = '\0';
    gSystemVER[0] = '\0';
    set_detail_error_count(nErrorLines);
    open_all_working_files("IN.GED", lpGrammar, "IN.TXT", 0);
    if (lpAfterOpen) lpAfterOpen();
    NODE* ndView = create_view_tree(get_view_file_handle());
    FILE* fpGrammar = set_view_file_handle(nullptr);
    if (fpGrammar != nullptr) fclose(fpGrammar);
    if (ndView != nullptr && lpAfterView) lpAfterView(ndView, lpGrammar);
    if (ndView != nullptr) {
        reset_error_count();
        reset_extension_count();
        reset_xref_error_count();
        reset_syntax_error_count();
        reset_value_error_count();
        ged_set_error_handler(analyze_syntax_errors);
        bool bPassed = analyze_record_structures(ndView) >= 0;
        if (bPassed) {  // as the run gives back what only the record pass needs
            release_view_lookup();
            release_cardinality_work();
            give_back_free_memory();
        }
        if (bPassed && analyze_family_cross_references() >= 0 && analyze_cross_references() >= 0) {
            static char szHeading[PLATFORM_PATH_MAX + sizeof gSystemID + sizeof gSystemVER + 32];
            make_heading_text(szHeading, sizeof szHeading, "IN.GED", gSystemID, gSystemVER);
            generate_status_report(ndView, szHeading);
            close_status_report();
        }
        destroy_view_tree();
    }
    close_all_working_files(0);
    stderr = fpConsole;

    for (const char* lpName : kWorkFiles)
        if (access(lpName, F_OK) == 0) {
            fprintf(stderr, "work file %s left behind\n", lpName);
            abort();
        }
    if (read_all("IN.GED") != sGedcom || read_all(lpGrammar) != sGrammar) {
        fprintf(stderr, "an input was changed\n");
        abort();
    }
    unlink("IN.TXT");
    if (fchdir(fdHome) != 0) abort();
}

} // namespace harness
