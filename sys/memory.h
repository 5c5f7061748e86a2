// Free-memory measure: how much more memory the process can still obtain.
//
// The sort uses it to decide when to write its lines out early and leave
// working room for the rest of the analysis. There is no "largest free block"
// on a virtual-memory system, so the measure is what the process can still use:
// the physical memory the kernel reports as available (MemAvailable in
// /proc/meminfo, or the free pages from sysconf where that is missing), bounded
// by the headroom under an address-space limit set on the process
// (RLIMIT_AS minus the address space already in use).
//
// The value is cached: it is measured again at most a few times a second, so
// calling it for every line read costs a counter test, not a file read.
#pragma once

#include <cstdint>

// Bytes the process can still allocate, at most 0xFFFFFFFF.
uint32_t get_free_memory_size(void);

// The same measure taken now, without the cache.
uint32_t measure_free_memory(void);

// Replaces the measure by `probe` (for tests that simulate a machine short of
// memory); a null `probe` restores the system measure, which is then taken
// afresh at the next call. Returns the probe that was installed before, or
// null for the system measure.
typedef uint32_t (*FREE_MEMORY_PROBE)(void);
FREE_MEMORY_PROBE set_free_memory_probe(FREE_MEMORY_PROBE probe);

// Returns to the system the free pages the heap keeps for later use (those
// between blocks still in use too), where the C library can do so; called
// where a stage has given back large areas that the next does not reuse.
void give_back_free_memory(void);

// ---- Running out of memory ------------------------------------------------
// A run that cannot get the memory it needs cannot go on without losing
// data, so it ends: "MARVEK:  out of memory while <stage>." with status
// MEMORY_EXIT_STATUS (239 for the shell), its files closed and its work
// files removed, and no report put in place. No allocation failure is
// thrown as an exception.

inline constexpr int16_t MEMORY_EXIT_STATUS = -17;

// Makes every failed operator new, and every heap refusal of the tree
// library, end the run as above. May be called more than once.
void catch_out_of_memory(void);

// Names what the run is doing, for the message ("analyzing record
// structures"); a static text, kept by reference. Null: "starting the run".
void set_memory_stage(const char* lpStage);

// Ends the run as above.
[[noreturn]] void out_of_memory(void);
