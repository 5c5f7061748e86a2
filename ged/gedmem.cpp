// Memory pools: chunk chains carved from the front, reset or destroyed whole.
#include "ged/gedmem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ged/gederror.h"

static_assert(GED_POOL_ALIGN <= alignof(std::max_align_t),
              "heap blocks must be aligned enough for the pool's buffers");

static constexpr size_t round_up(size_t n, size_t a)
{
    return (n + a - 1) / a * a;
}

// Offsets inside a pool block (pool record, first chunk record, buffer) and
// inside a further chunk's block (chunk record, buffer). The buffers start
// on a GED_POOL_ALIGN boundary.
static constexpr size_t kPoolChunkOffset = round_up(sizeof(POOL), alignof(CHUNK));
static constexpr size_t kPoolBufOffset =
    round_up(kPoolChunkOffset + sizeof(CHUNK), GED_POOL_ALIGN);
static constexpr size_t kChunkBufOffset = round_up(sizeof(CHUNK), GED_POOL_ALIGN);

POOL* gedCurrentPool = nullptr;
static POOL*& curPool = gedCurrentPool;

static void* heap_default(size_t nBytes)
{
    return std::malloc(nBytes);
}

static GED_HEAP_ALLOC heap_alloc = heap_default;

void ged_set_heap_alloc(GED_HEAP_ALLOC fn)
{
    heap_alloc = fn != nullptr ? fn : heap_default;
}

static GED_HEAP_REFUSED heap_refused = nullptr;

void ged_set_heap_refused(GED_HEAP_REFUSED fn)
{
    heap_refused = fn;
}

void ged_heap_refused(void)
{
    if (heap_refused != nullptr)
        heap_refused();
}

// Rounds a request up to the pool alignment; false when the result would not
// fit 32 bits.
static bool round_request(uint32_t nSize, uint32_t* pnRounded)
{
    uint64_t n = (static_cast<uint64_t>(nSize) + GED_POOL_ALIGN - 1) &
                 ~static_cast<uint64_t>(GED_POOL_ALIGN - 1);
    if (n > UINT32_MAX)
        return false;
    *pnRounded = static_cast<uint32_t>(n);
    return true;
}

// Rounds a 16-bit pool size up to the alignment, or down to the largest
// aligned 16-bit value when rounding up would not fit.
static uint16_t round_pool_size(uint16_t nSize)
{
    uint32_t n = (static_cast<uint32_t>(nSize) + GED_POOL_ALIGN - 1) & ~(GED_POOL_ALIGN - 1);
    if (n > UINT16_MAX)
        n = UINT16_MAX & ~(GED_POOL_ALIGN - 1);
    return static_cast<uint16_t>(n);
}

static void init_chunk(CHUNK* chunk, char* buf, uint32_t nSize)
{
    chunk->size = nSize;
    chunk->free = nSize;
    chunk->bufPtr = buf;
    chunk->curPtr = buf;
    chunk->endPtr = buf + nSize;
    chunk->nextChunk = nullptr;
}

POOL* ged_create_pool(uint16_t size, uint16_t nodeSize)
{
    size = round_pool_size(size);
    nodeSize = round_pool_size(nodeSize);

    char* block = static_cast<char*>(heap_alloc(kPoolBufOffset + size));
    if (block == nullptr) {
        ged_heap_refused();
        ged_error(2, nullptr);
        return nullptr;
    }
    POOL* pool = reinterpret_cast<POOL*>(block);
    CHUNK* chunk = reinterpret_cast<CHUNK*>(block + kPoolChunkOffset);
    init_chunk(chunk, block + kPoolBufOffset, size);

    pool->ged_alloc_pool = ged_alloc_pool;
    pool->ged_reset_pool = ged_reset_pool;
    pool->ged_destroy_pool = ged_destroy_pool;
    pool->size = size;
    pool->nodeSize = nodeSize;
    pool->firstChunk = chunk;
    return pool;
}

POOL* ged_open_pool(uint16_t size, uint16_t nodesize)
{
    POOL* pool = ged_create_pool(size, nodesize);
    if (pool == nullptr)
        ged_error(2, nullptr);
    return pool;
}

// Every pool operation validates the chunk list first. The list of a pool
// that is reset after each record stays short and is walked whole. A pool
// that grows long (the grammar view, one record of a million lines) would
// make every operation cost as much as its list is long, and reading such a
// record take time growing with the square of its size: past its first
// kCheckedAlways chunks such a list is checked kCheckedInTurn chunks per
// operation, taken in turn, so that every chunk is still checked again and
// again. ged_check_mem itself always walks the whole list. For the same
// reason the first-fit search looks at no more than kSearchedChunks chunks.
static constexpr int kCheckedAlways = 8;
static constexpr int kCheckedInTurn = 8;
static constexpr int kSearchedChunks = 32;
static POOL* poolInTurn = nullptr;    // the pool whose chunks are taken in turn
static CHUNK* chunkInTurn = nullptr;  // the next of them to check

// Compared as addresses, so that a damaged record cannot lead to pointer
// arithmetic outside its buffer.
static inline void check_chunk(const CHUNK* chunk)
{
    uintptr_t nBuf = reinterpret_cast<uintptr_t>(chunk->bufPtr);
    uintptr_t nEnd = nBuf + chunk->size;
    if (reinterpret_cast<uintptr_t>(chunk->endPtr) != nEnd ||
        reinterpret_cast<uintptr_t>(chunk->curPtr) != nEnd - chunk->free)
        ged_error(1, nullptr);
}

// The validation of an operation, as described above, for a list of more
// than one chunk.
static void check_chunk_list(void)
{
    CHUNK* chunk = curPool->firstChunk;
    for (int i = 0; chunk != nullptr && i < kCheckedAlways; i++, chunk = chunk->nextChunk)
        check_chunk(chunk);
    if (chunk == nullptr)
        return;
    // New chunks go in after the first, so a chunk once past the part
    // checked always stays past it. A turn ends early where it began, so
    // that a short rest is checked whole, each chunk once.
    if (poolInTurn != curPool || chunkInTurn == nullptr) {
        poolInTurn = curPool;
        chunkInTurn = chunk;
    }
    CHUNK* start = chunkInTurn;
    for (int i = 0; i < kCheckedInTurn; i++) {
        check_chunk(chunkInTurn);
        chunkInTurn = chunkInTurn->nextChunk != nullptr ? chunkInTurn->nextChunk : chunk;
        if (chunkInTurn == start)
            break;
    }
}

// The validation of an operation. Most of the time the list is the first
// chunk alone (a record pool between resets), checked here directly.
static inline void check_pool(void)
{
    if (curPool == nullptr)
        return;
    const CHUNK* first = curPool->firstChunk;
    if (first != nullptr && first->nextChunk == nullptr)
        check_chunk(first);
    else
        check_chunk_list();
}

// The current pool's chunks after the first are about to be released.
static void forget_chunks_in_turn(void)
{
    if (poolInTurn == curPool) {
        poolInTurn = nullptr;
        chunkInTurn = nullptr;
    }
}

POOL* ged_get_pool(void)
{
    check_pool();
    return curPool;
}

POOL* ged_set_pool(POOL* pool)
{
    curPool = pool;
    check_pool();
    return pool;
}

void ged_check_mem(void)
{
    if (curPool == nullptr)
        return;
    for (CHUNK* chunk = curPool->firstChunk; chunk != nullptr; chunk = chunk->nextChunk)
        check_chunk(chunk);
}

// The first fit for a rounded request of nSize bytes, once the pool has
// been validated; adds a chunk when none fits.
static CHUNK* fit_chunk(uint32_t nSize)
{
    // First fit, in list order; in a long list among the first chunk and
    // the newest ones only (the older ones are all but full).
    CHUNK* first = curPool->firstChunk;
    int nSearched = 0;
    for (CHUNK* chunk = first; chunk != nullptr && nSearched < kSearchedChunks;
         chunk = chunk->nextChunk, nSearched++)
        if (chunk->free >= nSize)
            return chunk;

    uint32_t nBufSize = nSize > curPool->size ? nSize : curPool->size;
    size_t nBlock = kChunkBufOffset + nBufSize;
    if (nBlock < nBufSize) {   // wrapped: only where size_t is 32 bits
        ged_error(3, nullptr);
        return nullptr;
    }
    char* block = static_cast<char*>(heap_alloc(nBlock));
    if (block == nullptr) {
        ged_heap_refused();
        ged_error(3, nullptr);
        return nullptr;
    }
    CHUNK* chunk = reinterpret_cast<CHUNK*>(block);
    init_chunk(chunk, block + kChunkBufOffset, nBufSize);
    chunk->nextChunk = first->nextChunk;
    first->nextChunk = chunk;
    return chunk;
}

CHUNK* ged_get_chunk(uint32_t size)
{
    if (curPool == nullptr)
        return nullptr;
    uint32_t nSize = 0;
    bool bFits = round_request(size, &nSize);
    check_pool();
    if (!bFits) {
        ged_error(3, nullptr);
        return nullptr;
    }
    return fit_chunk(nSize);
}

static inline void* carve(CHUNK* chunk, uint32_t nSize)
{
    char* p = chunk->curPtr;
    chunk->curPtr += nSize;
    chunk->free -= nSize;
    return p;
}

void* ged_alloc_pool(uint32_t size)
{
    // A record pool between resets is its first chunk alone: validated
    // and carved here directly, as ged_get_chunk would.
    if (curPool != nullptr && size <= UINT32_MAX - (GED_POOL_ALIGN - 1)) {
        const CHUNK* only = curPool->firstChunk;
        if (only != nullptr && only->nextChunk == nullptr) {
            uint32_t nSize = (size + GED_POOL_ALIGN - 1) & ~(GED_POOL_ALIGN - 1);
            check_chunk(only);
            CHUNK* first = curPool->firstChunk;
            if (first->free >= nSize)
                return carve(first, nSize);
            CHUNK* chunk = fit_chunk(nSize);
            return chunk != nullptr ? carve(chunk, nSize) : nullptr;
        }
    }
    CHUNK* chunk = ged_get_chunk(size);
    if (chunk == nullptr)
        return nullptr;
    uint32_t nSize = 0;
    round_request(size, &nSize);   // cannot fail: ged_get_chunk checked it
    return carve(chunk, nSize);
}

int16_t ged_reset_pool(void)
{
    if (curPool == nullptr)
        return 1;
    ged_check_mem();
    forget_chunks_in_turn();
    CHUNK* first = curPool->firstChunk;
    first->curPtr = first->bufPtr;
    CHUNK* chunk = first->nextChunk;
    while (chunk != nullptr) {
        CHUNK* next = chunk->nextChunk;
        std::memset(chunk, 0, kChunkBufOffset + chunk->size);
        std::free(chunk);
        chunk = next;
    }
    first->nextChunk = nullptr;
    first->free = first->size;
    return 1;
}

void ged_destroy_pool(void)
{
    if (curPool == nullptr)
        return;
    ged_check_mem();
    ged_reset_pool();
    POOL* pool = curPool;
    std::memset(pool, 0, kPoolBufOffset + pool->size);
    std::free(pool);
    curPool = nullptr;
}

uint32_t ged_pool_size(void)
{
    if (curPool == nullptr)
        return 0;
    ged_check_mem();
    uint32_t nTotal = 0;
    for (CHUNK* chunk = curPool->firstChunk; chunk != nullptr; chunk = chunk->nextChunk)
        nTotal += chunk->size;
    return nTotal;
}
