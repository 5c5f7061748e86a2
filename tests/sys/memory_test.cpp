// The free-memory measure: bounded by an address-space limit on the process.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sys/memory.h"

namespace {

long long address_space_in_use() {
    FILE* fp = std::fopen("/proc/self/statm", "r");
    if (fp == nullptr) return -1;
    long long nPages = -1;
    if (std::fscanf(fp, "%lld", &nPages) != 1) nPages = -1;
    std::fclose(fp);
    return nPages < 0 ? -1 : nPages * sysconf(_SC_PAGESIZE);
}

TEST(FreeMemory, BoundedByTheAddressSpaceLimit) {
    if (address_space_in_use() < 0) GTEST_SKIP() << "no /proc/self/statm";
    // In a child, so that the limit does not bind the rest of the tests.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const long long nRoom = 256LL << 20;
        struct rlimit rl;
        getrlimit(RLIMIT_AS, &rl);
        rl.rlim_cur = static_cast<rlim_t>(address_space_in_use() + nRoom);
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(2);
        set_free_memory_probe(nullptr);  // measure afresh
        uint32_t nFree = get_free_memory_size();
        _exit(nFree <= nRoom && nFree > nRoom / 2 ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    if (WEXITSTATUS(nStatus) == 2) GTEST_SKIP() << "cannot set an address-space limit";
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
}

uint32_t tiny() { return 100; }

TEST(FreeMemory, ProbeReplacesTheMeasure) {
    EXPECT_GT(get_free_memory_size(), 25000u);  // this machine is not short of memory
    EXPECT_EQ(set_free_memory_probe(tiny), nullptr);
    EXPECT_EQ(get_free_memory_size(), 100u);
    EXPECT_EQ(set_free_memory_probe(nullptr), tiny);
    EXPECT_GT(get_free_memory_size(), 25000u);
}

}  // namespace
