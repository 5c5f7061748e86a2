// Growable arrays: contents kept through growth, zero fills exact whatever was
// written before, failures that leave the array as it was.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "sys/growarray.h"

namespace {

TEST(GrowArray, KeepsItsContentsThroughGrowthAndReportsTheCapacityAsked) {
    GrowArray<uint32_t> a;
    EXPECT_TRUE(a.empty());
    a.reserve(1000);
    EXPECT_EQ(a.capacity(), 1000u);  // not the mapping's rounded length
    for (uint32_t i = 0; i < 3'000'000; i++) a.push_back(i * 7);
    ASSERT_EQ(a.size(), 3'000'000u);
    for (uint32_t i = 0; i < a.size(); i++)
        if (a[i] != i * 7) FAIL() << "element " << i;
    GrowArray<char> t;
    for (int i = 0; i < 5000; i++) t.append("0123456789", 10);
    ASSERT_EQ(t.size(), 50000u);
    EXPECT_EQ(t[49999], '9');
    EXPECT_EQ(t[12340], '0');
}

// Each way of zero-filling, over memory written before (below, across and
// past the earlier size, after a clear and after a move).
TEST(GrowArray, ZeroFillsWhatWasWrittenBefore) {
    GrowArray<uint64_t> a;
    a.resize(10000, ~uint64_t{0});
    a.clear();
    a.resize(20000);
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != 0) FAIL() << "resize, element " << i;
    a.resize(5000, 5);
    a.resize(3000);
    a.assign_zero(15000);
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != 0) FAIL() << "assign_zero, element " << i;
    a.resize_for_overwrite(30000);
    for (size_t i = 0; i < a.size(); i++) a[i] = i + 1;
    a.clear();
    a.reserve(1u << 20);  // moves the block, or the mapping
    a.resize(40000);
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != 0) FAIL() << "after a move, element " << i;

    GrowArray<uint64_t> b;
    b.resize(100, 9);
    b.swap(a);
    EXPECT_EQ(a.size(), 100u);
    EXPECT_EQ(b.size(), 40000u);
    a.clear();
    a.resize(200);
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != 0) FAIL() << "after a swap, element " << i;
    GrowArray<uint64_t> c = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.capacity(), 0u);
    c.assign_zero(300);
    for (size_t i = 0; i < c.size(); i++)
        if (c[i] != 0) FAIL() << "after a move, element " << i;
}

// A growth the address space cannot hold throws as operator new does, or
// ends in the installed handler, and leaves the array as it was.
TEST(GrowArray, AFailedGrowthLeavesTheArrayAsItWas) {
#if defined(GROWARRAY_ASAN)
    GTEST_SKIP() << "the sanitizer's allocator ends the run itself";
#endif
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        GrowArray<uint32_t> a;
        for (uint32_t i = 0; i < 1000; i++) a.push_back(i);
        rlimit lim = {1u << 30, 1u << 30};
        if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(10);
        int nCode = 1;
        try {
            a.reserve(size_t{1} << 30);
        } catch (const std::bad_alloc&) {
            nCode = 0;
        }
        if (nCode == 0 && (a.size() != 1000 || a.capacity() < 1000 || a[999] != 999)) nCode = 2;
        if (nCode == 0) {
            std::set_new_handler([] { _exit(42); });
            a.reserve(size_t{1} << 30);
            nCode = 3;
        }
        _exit(nCode);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42) << "1: nothing thrown, 2: array changed, 3: handler not called";
}

#if defined(GROWARRAY_ASAN)
// The sanitizer sees the elements past the size as unaddressable, also
// after growth, a clear and a shrink.
TEST(GrowArray, TheSanitizerCatchesAReadPastTheSize) {
    GrowArray<uint32_t> a;
    for (uint32_t i = 0; i < 5000; i++) a.push_back(i);
    a.resize(100);
    volatile uint32_t* p = a.data();
    EXPECT_EQ(p[99], 99u);
    EXPECT_DEATH((void)p[100], "container-overflow");
    a.clear();
    EXPECT_DEATH((void)p[0], "container-overflow");
}
#endif

}  // namespace
