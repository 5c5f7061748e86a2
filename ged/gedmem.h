// Memory pools: every node and line text of the tree library comes from the
// current pool, a chain of chunks carved from the front and never freed piece
// by piece. A pool is emptied as a whole (reset) or released (destroy).
//
// Layout: the pool record, its first chunk record and the first buffer are
// one heap block, in that order; every further chunk record is one block with
// its buffer. Chunk list order: first chunk, then the newest added chunk,
// then older ones, newest to oldest.
//
// Every size handed out and every buffer size is rounded up to
// GED_POOL_ALIGN, so every reference handed out is aligned for a NODE.
// Invariants per chunk: endPtr == bufPtr + size, curPtr == endPtr - free.
//
// The method fields of a pool refer to ged_alloc_pool, ged_reset_pool and
// ged_destroy_pool, which act on the current pool: make a pool current with
// ged_set_pool, then call the methods of ged_get_pool().
//
// Errors (through ged_error, no node; the answer is ignored):
//   1  a chunk breaks an invariant (the operation goes on)
//   2  the heap refused a new pool (ged_create_pool, again ged_open_pool)
//   3  the heap refused a new chunk, or the request is too large to serve
#pragma once

#include <cstddef>
#include <cstdint>

#include "ged/gednode.h"

inline constexpr uint32_t GED_POOL_ALIGN = alignof(NODE);
static_assert(GED_POOL_ALIGN <= 8 && (GED_POOL_ALIGN & (GED_POOL_ALIGN - 1)) == 0,
              "pool alignment must be a power of two no larger than 8");

typedef struct memChunk CHUNK;
typedef struct pool POOL;

struct memChunk {
    uint32_t size;       // bytes in this chunk's buffer
    uint32_t free;       // bytes of the buffer not yet handed out
    char* bufPtr;        // start of the buffer
    char* curPtr;        // next byte to hand out
    char* endPtr;        // one past the last byte of the buffer
    CHUNK* nextChunk;    // next chunk, or null
};

struct pool {
    void* (*ged_alloc_pool)(uint32_t size);   // allocation method
    int16_t (*ged_reset_pool)(void);          // reset method
    void (*ged_destroy_pool)(void);           // destroy method
    uint16_t size;       // first buffer size, least size of every further one
    uint16_t nodeSize;   // bytes taken for one NODE
    CHUNK* firstChunk;   // the first chunk; never null while the pool exists
};

// Builds a pool (not made current); null when the heap refuses (code 2).
// Sizes are rounded up to GED_POOL_ALIGN (down, for a value so close to
// 65535 that rounding up would not fit 16 bits).
POOL* ged_create_pool(uint16_t size, uint16_t nodeSize);
// ged_create_pool, reporting code 2 a second time on failure.
POOL* ged_open_pool(uint16_t size, uint16_t nodesize);
// The current pool (validated first), or null.
POOL* ged_get_pool(void);
// Makes pool current (null allowed), validates it, and returns it.
POOL* ged_set_pool(POOL* pool);
// size bytes (rounded up) from the current pool, not cleared; null when no
// chunk can be had (code 3). Needs a current pool.
void* ged_alloc_pool(uint32_t size);
// The hot path of ged_alloc_pool for a caller that can fall back on it:
// size bytes (rounded up) from the current pool's first chunk or, when it
// is full, its newest, exactly where ged_alloc_pool would carve them. Null,
// with nothing raised, nothing validated and no chunk added, when there is
// no current pool or neither chunk has room.
inline void* ged_take_pool(uint32_t size);
// The current pool, not validated; null when none is current.
inline POOL* ged_peek_pool(void);
// Drops every chunk but the first and empties it; returns 1.
int16_t ged_reset_pool(void);
// Releases the current pool; afterwards no pool is current.
void ged_destroy_pool(void);
// Sum of the buffer sizes of all chunks of the current pool.
uint32_t ged_pool_size(void);
// Validates every chunk of the current pool (code 1 per faulty chunk).
void ged_check_mem(void);
// First chunk, in list order, with at least size free bytes; adds one of
// max(pool size, size) bytes when none fits; null when the heap refuses.
CHUNK* ged_get_chunk(uint32_t size);

// Test hook: the function every pool block is obtained with. It must return
// memory that free() accepts, or null to refuse. Null restores malloc.
typedef void* (*GED_HEAP_ALLOC)(size_t nBytes);
void ged_set_heap_alloc(GED_HEAP_ALLOC fn);

// The heap refused memory the library needs to go on (a pool block, a chunk,
// the frame stack of a walk): ged_heap_refused calls the installed hook, if
// any, before the failure is reported and handled as usual. A program that
// cannot go on without the memory installs a hook that ends it; null (the
// default) installs none.
typedef void (*GED_HEAP_REFUSED)(void);
void ged_set_heap_refused(GED_HEAP_REFUSED fn);
void ged_heap_refused(void);

// ---- Inline parts ---------------------------------------------------------

// The current pool; set only through ged_set_pool and the pool operations.
extern POOL* gedCurrentPool;

inline POOL* ged_peek_pool(void)
{
    return gedCurrentPool;
}

inline void* ged_take_pool(uint32_t size)
{
    POOL* pool = gedCurrentPool;
    if (pool == nullptr || size > UINT32_MAX - (GED_POOL_ALIGN - 1))
        return nullptr;
    uint32_t nSize = (size + GED_POOL_ALIGN - 1) & ~(GED_POOL_ALIGN - 1);
    // First fit in list order: the first chunk, then the newest.
    CHUNK* chunk = pool->firstChunk;
    if (chunk->free < nSize) {
        chunk = chunk->nextChunk;
        if (chunk == nullptr || chunk->free < nSize)
            return nullptr;
    }
    char* p = chunk->curPtr;
    chunk->curPtr += nSize;
    chunk->free -= nSize;
    return p;
}
