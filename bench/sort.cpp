// Sorts a generated pointer work file of fixed-length 49-byte records (one
// million by default) with the options of the cross-reference pass and prints
// the time, the number of runs and the peak memory of the process.
//
//   bench_sort [RECORDS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "sort/sort.h"

namespace {

// One record: identifier (23), type, holder (23), role letter, line feed.
void make_record(char* lpRecord, std::mt19937& rng, long nIndividuals) {
    std::memset(lpRecord, ' ', 48);
    long nId = static_cast<long>(rng() % static_cast<unsigned long>(nIndividuals));
    bool bDefinition = rng() % 4 == 0;
    char szId[32];
    int n = std::snprintf(szId, sizeof szId, "I%ld", nId);
    std::memcpy(lpRecord, szId, static_cast<size_t>(n));
    lpRecord[23] = bDefinition ? 'C' : 'P';
    if (!bDefinition) {
        n = std::snprintf(szId, sizeof szId, "F%lu", static_cast<unsigned long>(rng() % 100000));
        std::memcpy(lpRecord + 24, szId, static_cast<size_t>(n));
    }
    lpRecord[47] = 'I';
    lpRecord[48] = '\n';
}

}  // namespace

int main(int argc, char** argv) {
    long nRecords = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (nRecords <= 0) nRecords = 1000000;
    FILE* fpin = std::tmpfile();
    FILE* fpout = std::tmpfile();
    if (fpin == nullptr || fpout == nullptr) {
        std::fprintf(stderr, "bench_sort: cannot create temporary files\n");
        return 1;
    }
    std::mt19937 rng(12345);
    char achRecord[49];
    for (long i = 0; i < nRecords; i++) {
        make_record(achRecord, rng, nRecords / 4 + 1);
        std::fwrite(achRecord, 1, sizeof achRecord, fpin);
    }
    std::rewind(fpin);

    auto t0 = std::chrono::steady_clock::now();
    int16_t nResult = sort(fpin, fpout, 35, 1, 0, 0, 0, 0, nullptr, nullptr);
    auto t1 = std::chrono::steady_clock::now();
    double dSeconds = std::chrono::duration<double>(t1 - t0).count();

    // Check the result: every record back, in key order.
    std::rewind(fpout);
    char szLine[256];
    char szPrev[64] = "";
    long nLines = 0;
    bool bOrdered = true;
    while (std::fgets(szLine, sizeof szLine, fpout) != nullptr) {
        if (nLines > 0 && strncasecmp(szPrev, szLine, 35) > 0) bOrdered = false;
        std::memcpy(szPrev, szLine, 35);
        szPrev[35] = '\0';
        nLines++;
    }
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    std::printf("records:      %ld\n", nRecords);
    std::printf("result:       %d%s\n", nResult,
                nLines == nRecords && bOrdered ? "" : "  (OUTPUT WRONG)");
    std::printf("seconds:      %.3f\n", dSeconds);
    std::printf("runs:         %ld\n", static_cast<long>(get_sort_run_count()));
    std::printf("peak memory:  %.1f MB\n", static_cast<double>(ru.ru_maxrss) / 1024.0);
    std::fclose(fpin);
    std::fclose(fpout);
    return nResult == 1 && nLines == nRecords && bOrdered ? 0 : 1;
}
