// Growable arrays' blocks (see growarray.h for the two paths).
#include "sys/growarray.h"

#include <new>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace growarray {

#if defined(__linux__) && !defined(__EMSCRIPTEN__) && !defined(GROWARRAY_ASAN) && defined(MREMAP_MAYMOVE)

namespace {
size_t page_size() {
    static const size_t n = [] {
        long k = sysconf(_SC_PAGESIZE);
        return k > 0 ? static_cast<size_t>(k) : size_t{4096};
    }();
    return n;
}
// Rounds up to whole pages: with 4,096-byte pages, 1 gives 4,096 and 4,097 gives 8,192. Within a
// page of the largest size_t the sum wraps and the result is 0, which grow_mapping detects.
size_t mapped_length(size_t nBytes) { return (nBytes + page_size() - 1) / page_size() * page_size(); }
}  // namespace

bool blocks_are_mapped() { return true; }

void* grow_mapping(void* p, size_t nOldBytes, size_t nNewBytes) {
    size_t nOld = p != nullptr ? mapped_length(nOldBytes) : 0;
    size_t nNew = mapped_length(nNewBytes);
    if (nNew < nNewBytes) return nullptr;  // no length that large
    // The pages already held cover the request, as when 100 bytes grow to 4,000, so no system call
    // is needed.
    if (nNew <= nOld) return p;
    void* q = nOld == 0 ? mmap(nullptr, nNew, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                        : mremap(p, nOld, nNew, MREMAP_MAYMOVE);
    return q == MAP_FAILED ? nullptr : q;
}

void free_mapping(void* p, size_t nBytes) {
    // Rounds as grow_mapping did, so the byte count last asked for releases every page.
    if (p != nullptr) munmap(p, mapped_length(nBytes));
}

#else

bool blocks_are_mapped() { return false; }
void* grow_mapping(void*, size_t, size_t) { return nullptr; }
void free_mapping(void*, size_t) {}

#endif

// Returns only if the handler does, which lets regrow try the mapping again.
void refused() {
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
}

}  // namespace growarray
