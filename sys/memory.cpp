// Free-memory measure (see memory.h for what is measured and why).
#include "sys/memory.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include "ged/gedmem.h"
#include "sys/workfiles.h"

namespace {

FREE_MEMORY_PROBE probeInstalled = nullptr;  // null: the system measure

// Cache of the system measure. It is refreshed when at least kRefreshTime has
// passed since the last measurement; the clock itself is read only every
// kClockEvery calls, so a call in a tight loop is a counter update.
constexpr uint32_t kClockEvery = 256;
constexpr std::chrono::milliseconds kRefreshTime{250};

// Every figure is capped here before it is multiplied or compared, so that no
// product can overflow; the result is capped again at 32 bits.
constexpr unsigned long long kPlenty = 1ULL << 62;

bool bCacheValid = false;
uint32_t nCachedSize = 0;
uint32_t nCallsSinceClock = 0;
std::chrono::steady_clock::time_point tMeasured;

// Available physical memory in bytes, or -1 when it cannot be told.
long long available_physical(void) {
    FILE* fp = std::fopen("/proc/meminfo", "r");
    if (fp != nullptr) {
        char szLine[128];
        long long nKiB = -1;
        while (std::fgets(szLine, sizeof szLine, fp) != nullptr) {
            if (std::strncmp(szLine, "MemAvailable:", 13) == 0) {
                char* lpEnd = nullptr;
                nKiB = std::strtoll(szLine + 13, &lpEnd, 10);
                if (lpEnd == szLine + 13) nKiB = -1;
                break;
            }
        }
        std::fclose(fp);
        if (nKiB >= 0 && static_cast<unsigned long long>(nKiB) <= kPlenty / 1024) return nKiB * 1024;
    }
#if defined(_SC_AVPHYS_PAGES) && defined(_SC_PAGESIZE)
    long nPages = sysconf(_SC_AVPHYS_PAGES);
    long nPageSize = sysconf(_SC_PAGESIZE);
    if (nPages >= 0 && nPageSize > 0 && static_cast<unsigned long long>(nPages) <= kPlenty / nPageSize)
        return static_cast<long long>(nPages) * nPageSize;
#endif
    return -1;
}

// Address space the process uses now, in bytes, or -1 when it cannot be told.
long long address_space_in_use(void) {
    FILE* fp = std::fopen("/proc/self/statm", "r");
    if (fp == nullptr) return -1;
    char szLine[128];
    long long nPages = -1;
    if (std::fgets(szLine, sizeof szLine, fp) != nullptr) {
        char* lpEnd = nullptr;
        nPages = std::strtoll(szLine, &lpEnd, 10);
        if (lpEnd == szLine) nPages = -1;
    }
    std::fclose(fp);
    long nPageSize = sysconf(_SC_PAGESIZE);
    if (nPages < 0 || nPageSize <= 0 || static_cast<unsigned long long>(nPages) > kPlenty / nPageSize) return -1;
    return nPages * nPageSize;
}

uint32_t measure_now(void) {
    long long nFree = available_physical();
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
        long long nUsed = address_space_in_use();
        if (nUsed >= 0) {
            unsigned long long nLimit = rl.rlim_cur;
            unsigned long long nUsedU = static_cast<unsigned long long>(nUsed);
            unsigned long long nRoom = nLimit > nUsedU ? nLimit - nUsedU : 0;
            if (nRoom > kPlenty) nRoom = kPlenty;
            if (nFree < 0 || static_cast<long long>(nRoom) < nFree) nFree = static_cast<long long>(nRoom);
        }
    }
    // Nothing could be measured: claim plenty, so that only the line limit
    // and failed allocations decide when runs are written.
    if (nFree < 0) return UINT32_MAX;
    return nFree > static_cast<long long>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(nFree);
}

}  // namespace

uint32_t measure_free_memory(void) { return measure_now(); }

void give_back_free_memory(void) {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

uint32_t get_free_memory_size(void) {
    if (probeInstalled != nullptr) return probeInstalled();
    if (bCacheValid && ++nCallsSinceClock < kClockEvery) return nCachedSize;
    nCallsSinceClock = 0;
    auto tNow = std::chrono::steady_clock::now();
    if (!bCacheValid || tNow - tMeasured >= kRefreshTime) {
        nCachedSize = measure_now();
        tMeasured = tNow;
        bCacheValid = true;
    }
    return nCachedSize;
}

FREE_MEMORY_PROBE set_free_memory_probe(FREE_MEMORY_PROBE probe) {
    FREE_MEMORY_PROBE old = probeInstalled;
    probeInstalled = probe;
    bCacheValid = false;  // the system measure starts afresh
    return old;
}

// ---- Running out of memory ------------------------------------------------

static const char* lpMemoryStage = nullptr;

void set_memory_stage(const char* lpStage) { lpMemoryStage = lpStage; }

void out_of_memory(void) {
    // Once: a failure while the run is being closed must not come back here.
    static bool bEnding = false;
    if (bEnding) _exit(256 + MEMORY_EXIT_STATUS);
    bEnding = true;
    std::set_new_handler(nullptr);
    ged_set_heap_refused(nullptr);
    char szMsg[160];
    std::snprintf(szMsg, sizeof szMsg, "out of memory while %s.",
                  lpMemoryStage != nullptr ? lpMemoryStage : "starting the run");
    marvek_error_exit(szMsg, MEMORY_EXIT_STATUS, 0);
}

void catch_out_of_memory(void) {
    std::set_new_handler(out_of_memory);
    ged_set_heap_refused(out_of_memory);
}
