// Memory pools: rounding, first fit, chunk order, reset, destroy, errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ged/gederror.h"
#include "ged/gedmem.h"

namespace {

std::vector<int16_t> gCodes;     // codes reported while a test runs
int gHeapCallsLeft = -1;         // heap calls still granted; -1 unlimited
std::vector<size_t> gHeapSizes;  // every size asked of the heap

int16_t record_code(int16_t err_no, NODE*)
{
    gCodes.push_back(err_no);
    return 1;
}

void* counting_heap(size_t nBytes)
{
    gHeapSizes.push_back(nBytes);
    if (gHeapCallsLeft == 0)
        return nullptr;
    if (gHeapCallsLeft > 0)
        gHeapCallsLeft--;
    return std::malloc(nBytes);
}

std::vector<CHUNK*> chunks(POOL* pool)
{
    std::vector<CHUNK*> v;
    for (CHUNK* c = pool->firstChunk; c != nullptr; c = c->nextChunk)
        v.push_back(c);
    return v;
}

// A fresh current pool of 2,500 bytes per test; every report is recorded.
struct PoolTest : ::testing::Test {
    POOL* pool = nullptr;
    void SetUp() override
    {
        gCodes.clear();
        gHeapSizes.clear();
        gHeapCallsLeft = -1;
        ged_set_error_handler(record_code);
        ged_set_heap_alloc(counting_heap);
        pool = ged_set_pool(ged_open_pool(2500, sizeof(NODE)));
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override
    {
        if (pool != nullptr) {
            ged_set_pool(pool);
            ged_destroy_pool();
        }
        ged_set_pool(nullptr);
        ged_set_heap_alloc(nullptr);
        ged_set_error_handler(nullptr);
    }
    char* alloc(uint32_t n) { return static_cast<char*>(pool->ged_alloc_pool(n)); }
};

TEST_F(PoolTest, CreateLaysOutOneBlock)
{
    EXPECT_EQ(pool->size, 2504);   // 2,500 is not a multiple of 8
    EXPECT_EQ(pool->nodeSize, sizeof(NODE));
    EXPECT_EQ(pool->ged_alloc_pool, &ged_alloc_pool);
    EXPECT_EQ(pool->ged_reset_pool, &ged_reset_pool);
    EXPECT_EQ(pool->ged_destroy_pool, &ged_destroy_pool);

    CHUNK* first = pool->firstChunk;
    char* base = reinterpret_cast<char*>(pool);
    EXPECT_GE(reinterpret_cast<char*>(first), base + sizeof(POOL));
    EXPECT_GE(first->bufPtr, reinterpret_cast<char*>(first) + sizeof(CHUNK));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first->bufPtr) % GED_POOL_ALIGN, 0u);
    ASSERT_EQ(gHeapSizes.size(), 1u);
    EXPECT_EQ(base + gHeapSizes[0], first->bufPtr + 2504);   // buffer ends the block
    EXPECT_EQ(first->size, 2504u);
    EXPECT_EQ(first->free, 2504u);
    EXPECT_EQ(first->curPtr, first->bufPtr);
    EXPECT_EQ(first->endPtr, first->bufPtr + 2504);
    EXPECT_EQ(first->nextChunk, nullptr);
    EXPECT_EQ(ged_pool_size(), 2504u);
    EXPECT_TRUE(gCodes.empty());
}

TEST(PoolSizes, RoundedToNodeAlignment)
{
    struct Case {
        uint16_t size, nodeSize, expectSize, expectNodeSize;
    };
    const Case cases[] = {
        {2501, 40, 2504, 40},
        {2504, 41, 2504, 48},
        {0, 1, 0, 8},
        {65535, 65535, 65528, 65528},   // rounding up would not fit 16 bits
    };
    POOL* before = ged_get_pool();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        POOL* pool = ged_create_pool(c.size, c.nodeSize);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->size, c.expectSize);
        EXPECT_EQ(pool->nodeSize, c.expectNodeSize);
        EXPECT_EQ(pool->firstChunk->size, c.expectSize);
        EXPECT_EQ(ged_get_pool(), before);   // creating does not make it current
        ged_set_pool(pool);
        ged_destroy_pool();
    }
    ged_set_pool(before);
}

TEST_F(PoolTest, RequestsAreRoundedAndAligned)
{
    char* a = alloc(7);
    char* b = alloc(7);
    EXPECT_EQ(a, pool->firstChunk->bufPtr);
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(pool->firstChunk->free, 2504u - 16);

    // A NODE placed after an odd-sized text is aligned and usable.
    alloc(5);
    NODE* nd = static_cast<NODE*>(pool->ged_alloc_pool(pool->nodeSize));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(nd) % alignof(NODE), 0u);
    *nd = NODE{};
    nd->length = 3;

    char* z = pool->firstChunk->curPtr;
    EXPECT_EQ(alloc(0), z);   // a zero-byte request does not move curPtr
    EXPECT_EQ(pool->firstChunk->curPtr, z);
}

TEST_F(PoolTest, FirstFitAndChunkOrder)
{
    CHUNK* first = pool->firstChunk;
    ASSERT_NE(alloc(2000), nullptr);

    // Does not fit the first chunk's 504 free bytes: a chunk of the pool size.
    char* p = alloc(600);
    std::vector<CHUNK*> v = chunks(pool);
    ASSERT_EQ(v.size(), 2u);
    CHUNK* older = v[1];
    EXPECT_EQ(older->size, 2504u);
    EXPECT_EQ(p, older->bufPtr);
    EXPECT_GE(older->bufPtr, reinterpret_cast<char*>(older) + sizeof(CHUNK));

    // Larger than the pool size: a chunk of exactly the (rounded) request,
    // linked in directly after the first chunk.
    p = alloc(5001);
    v = chunks(pool);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], first);
    EXPECT_EQ(v[2], older);
    EXPECT_EQ(v[1]->size, 5008u);
    EXPECT_EQ(v[1]->free, 0u);
    EXPECT_EQ(p, v[1]->bufPtr);

    // A small request that still fits the first chunk is served there.
    p = alloc(100);
    EXPECT_GE(p, first->bufPtr);
    EXPECT_LT(p, first->endPtr);

    // Exactly the free rest of the first chunk: served from it, free drops to 0.
    uint32_t nRest = first->free;
    p = alloc(nRest);
    EXPECT_EQ(p + nRest, first->endPtr);
    EXPECT_EQ(first->free, 0u);

    // Next in list order with room: the older chunk, not a new one.
    p = alloc(8);
    EXPECT_GE(p, older->bufPtr);
    EXPECT_LT(p, older->endPtr);
    EXPECT_EQ(chunks(pool).size(), 3u);
    EXPECT_EQ(ged_pool_size(), 2504u + 5008u + 2504u);
    EXPECT_TRUE(gCodes.empty());
}

TEST_F(PoolTest, ResetKeepsOnlyTheFirstChunk)
{
    alloc(2000);
    alloc(3000);
    alloc(3000);
    ASSERT_EQ(chunks(pool).size(), 3u);
    EXPECT_EQ(pool->ged_reset_pool(), 1);
    EXPECT_EQ(chunks(pool).size(), 1u);
    EXPECT_EQ(pool->firstChunk->free, 2504u);
    EXPECT_EQ(ged_pool_size(), 2504u);
    EXPECT_EQ(alloc(10), pool->firstChunk->bufPtr);
    EXPECT_TRUE(gCodes.empty());
}

TEST_F(PoolTest, SetGetAndDestroy)
{
    POOL* other = ged_create_pool(100, sizeof(NODE));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ged_set_pool(other), other);   // the argument, not the previous pool
    EXPECT_EQ(ged_get_pool(), other);
    char* q = static_cast<char*>(other->ged_alloc_pool(16));
    EXPECT_EQ(q, other->firstChunk->bufPtr);
    EXPECT_EQ(pool->firstChunk->free, 2504u);   // the other pool is untouched

    other->ged_destroy_pool();
    EXPECT_EQ(ged_get_pool(), nullptr);
    ged_check_mem();   // nothing to check
    EXPECT_EQ(ged_set_pool(nullptr), nullptr);

    // Destroying one pool leaves another intact.
    ged_set_pool(pool);
    EXPECT_EQ(alloc(8), pool->firstChunk->bufPtr);
    EXPECT_TRUE(gCodes.empty());
}

TEST_F(PoolTest, RefusedHeapReportsCodesTwoAndThree)
{
    // A refused pool: code 2 from creating, and once more from opening.
    gHeapCallsLeft = 0;
    EXPECT_EQ(ged_create_pool(100, sizeof(NODE)), nullptr);
    EXPECT_EQ(gCodes, std::vector<int16_t>({2}));
    gCodes.clear();
    EXPECT_EQ(ged_open_pool(100, sizeof(NODE)), nullptr);
    EXPECT_EQ(gCodes, std::vector<int16_t>({2, 2}));
    EXPECT_EQ(ged_get_pool(), pool);

    // A refused chunk: code 3, none returned, the pool unchanged and usable.
    gCodes.clear();
    alloc(2000);
    CHUNK before = *pool->firstChunk;
    EXPECT_EQ(alloc(1000), nullptr);
    EXPECT_EQ(ged_get_chunk(1000), nullptr);
    EXPECT_EQ(gCodes, std::vector<int16_t>({3, 3}));
    EXPECT_EQ(chunks(pool).size(), 1u);
    EXPECT_EQ(pool->firstChunk->free, before.free);
    EXPECT_EQ(pool->firstChunk->curPtr, before.curPtr);
    EXPECT_NE(alloc(8), nullptr);
    gHeapCallsLeft = -1;
    EXPECT_NE(alloc(1000), nullptr);
    EXPECT_EQ(chunks(pool).size(), 2u);
}

TEST_F(PoolTest, HugeRequestsNeverGetAShortBuffer)
{
    size_t nHeapCalls = gHeapSizes.size();
    for (uint32_t n : {UINT32_MAX, UINT32_MAX - 6}) {
        SCOPED_TRACE(n);
        gCodes.clear();
        EXPECT_EQ(alloc(n), nullptr);
        EXPECT_EQ(gCodes, std::vector<int16_t>({3}));
    }
    EXPECT_EQ(gHeapSizes.size(), nHeapCalls);   // nothing was asked of the heap
    EXPECT_EQ(chunks(pool).size(), 1u);

    // The largest request that rounds within 32 bits is passed on whole.
    gHeapCallsLeft = 0;
    gCodes.clear();
    EXPECT_EQ(alloc(UINT32_MAX - 7), nullptr);
    ASSERT_EQ(gHeapSizes.size(), nHeapCalls + 1);
    EXPECT_GE(gHeapSizes.back(), size_t{UINT32_MAX - 7});
    EXPECT_EQ(gCodes, std::vector<int16_t>({3}));
}

TEST_F(PoolTest, DamagedChunksReportCodeOneEach)
{
    alloc(2000);
    alloc(3000);
    alloc(3000);
    std::vector<CHUNK*> v = chunks(pool);
    ASSERT_EQ(v.size(), 3u);
    CHUNK saved0 = *v[0], saved2 = *v[2];
    v[0]->free -= 8;          // curPtr no longer endPtr - free
    v[2]->endPtr -= 8;        // endPtr no longer bufPtr + size

    ged_check_mem();
    EXPECT_EQ(gCodes, std::vector<int16_t>({1, 1}));
    gCodes.clear();
    EXPECT_EQ(ged_get_pool(), pool);
    EXPECT_EQ(ged_set_pool(pool), pool);
    EXPECT_EQ(gCodes, std::vector<int16_t>({1, 1, 1, 1}));
    gCodes.clear();
    EXPECT_NE(alloc(8), nullptr);   // the operation goes on
    EXPECT_EQ(gCodes, std::vector<int16_t>({1, 1}));

    *v[0] = saved0;
    *v[2] = saved2;
    gCodes.clear();
    pool->ged_reset_pool();
    EXPECT_TRUE(gCodes.empty());
}

} // namespace
