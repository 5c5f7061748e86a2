// The record-structure pass over one GEDCOM file with a grammar, as the run
// makes it: every hook registered, the view built, the syntax handler
// installed, the work files anonymous temporary files. Prints the records,
// lines and bytes of the file, the seconds of the pass, its throughput, the
// view pool's size and the process's peak memory.
//   bench_analyze GRAMMAR GEDCOM
#include <sys/resource.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "analysis/counters.h"
#include "analysis/records.h"
#include "analysis/syntax.h"
#include "analysis/viewtree.h"
#include "app/driver.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "sys/handles.h"
#include "sys/workfiles.h"

namespace {

// Lines and records (level-0 lines) of the file, and its size.
void count_file(const char* lpName, long* pnLines, long* pnRecords, long* pnBytes)
{
    *pnLines = *pnRecords = *pnBytes = 0;
    FILE* fp = fopen(lpName, "rb");
    if (!fp) return;
    char buf[1 << 16];
    size_t n;
    bool bLineStart = true;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) {
        *pnBytes += (long)n;
        for (size_t i = 0; i < n; ++i) {
            if (bLineStart && buf[i] == '0' && i + 1 < n && buf[i + 1] == ' ') ++*pnRecords;
            bLineStart = buf[i] == '\n';
            *pnLines += bLineStart;
        }
    }
    fclose(fp);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bench_analyze GRAMMAR GEDCOM\n");
        return 2;
    }
    long nLines, nRecords, nBytes;
    count_file(argv[2], &nLines, &nRecords, &nBytes);

    set_gedcom_file_handle(fopen(argv[2], "rb"));
    FILE* fpGrammar = fopen(argv[1], "rb");
    set_detail_file_handle(tmpfile());
    set_value_file_handle(tmpfile());
    set_xref_file_handle(tmpfile());
    set_xref_file2_handle(tmpfile());
    if (!get_gedcom_file_handle() || !fpGrammar || !get_detail_file_handle()) {
        fprintf(stderr, "bench_analyze: cannot open the files\n");
        return 1;
    }
    if (ged_check_register_view_function() < 0) return 1;
    NODE* ndView = create_view_tree(fpGrammar);
    fclose(fpGrammar);
    if (!ndView) {
        fprintf(stderr, "bench_analyze: cannot load the grammar\n");
        return 1;
    }
    reset_error_count();
    reset_extension_count();
    reset_xref_error_count();
    reset_syntax_error_count();
    reset_value_error_count();
    ged_set_error_handler(analyze_syntax_errors);

    // The pass's progress lines would only blur the figures.
    fflush(stderr);
    int fdErr = dup(2);
    int fdNull = open("/dev/null", O_WRONLY);
    if (fdNull >= 0) dup2(fdNull, 2);
    auto t0 = std::chrono::steady_clock::now();
    int16_t nResult = analyze_record_structures(ndView);
    auto t1 = std::chrono::steady_clock::now();
    fflush(stderr);
    if (fdErr >= 0) dup2(fdErr, 2);

    double dSeconds = std::chrono::duration<double>(t1 - t0).count();
    ged_set_pool(poolView);
    unsigned long nViewKB = ged_pool_size() / 1024;
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);

    printf("file          %s\n", argv[2]);
    printf("records       %ld\n", nRecords);
    printf("lines         %ld\n", nLines);
    printf("megabytes     %.1f\n", nBytes / 1e6);
    printf("seconds       %.3f\n", dSeconds);
    printf("MB/s          %.1f\n", dSeconds > 0 ? nBytes / 1e6 / dSeconds : 0.0);
    printf("lines/s       %.0f\n", dSeconds > 0 ? nLines / dSeconds : 0.0);
    printf("view pool KB  %lu\n", nViewKB);
    printf("peak RSS KB   %ld\n", (long)ru.ru_maxrss);
    printf("findings      %ld violations, %ld syntax, %ld values, %ld extensions\n",
           (long)get_error_count(), (long)get_syntax_error_count(),
           (long)get_value_error_count(), (long)get_extension_count());
    printf("result        %d\n", nResult);
    destroy_view_tree();
    // The link files are anonymous here: close them before the clean-up,
    // which removes the named work files.
    fclose(set_xref_file_handle(nullptr));
    fclose(set_xref_file2_handle(nullptr));
    close_all_working_files(0);
    return nResult < 0 ? 1 : 0;
}
