// A growable array of plain values whose growth copies nothing.
//
// Where the system allows it (Linux, not the web build, not a sanitizer
// build) the array's memory is its own anonymous mapping: growing it moves
// the mapping's pages (mremap) instead of copying them into a new block,
// and the pages past what was ever written are the kernel's zero pages, so
// a zero fill there writes nothing and only the pages written become part
// of the process. Elsewhere it is a block from operator new, copied into a
// larger one as it grows, as a vector's is; under AddressSanitizer the
// elements past the size are marked unaddressable.
//
// Invariants: size() <= capacity(); capacity() is exactly what the last
// reserve asked for (or what resize or push_back needed), whatever the
// mapping rounds it up to, so that a caller counting its memory by the
// capacity counts the same on every path. Elements at and past nClean are
// zero (mapping path only; on the other path nClean is the capacity).
//
// On failure (no memory or address space left for a growth) the array is
// left as it was and the failure is that of operator new: the installed
// new handler is called (the checker's ends the run), else std::bad_alloc
// is thrown.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define GROWARRAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GROWARRAY_ASAN 1
#endif
#endif
#if defined(GROWARRAY_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

namespace growarray {

// True when blocks are the array's own mappings, whose unwritten bytes read
// as zero.
bool blocks_are_mapped();
// The mapping of nNewBytes (> 0) that p, a mapping of nOldBytes (none when
// p is null), becomes, its bytes kept; null when it cannot grow, p then
// left as it was.
void* grow_mapping(void* p, size_t nOldBytes, size_t nNewBytes);
void free_mapping(void* p, size_t nBytes);
// Calls the new handler, or throws std::bad_alloc when none is installed.
void refused();
// AddressSanitizer's view of a block of nCapacity bytes: addressable up to
// nNewSize (was nOldSize). Nothing in other builds.
inline void annotate(const void* p, size_t nCapacity, size_t nOldSize, size_t nNewSize) {
#if defined(GROWARRAY_ASAN)
    if (p == nullptr || nCapacity == 0 || nOldSize == nNewSize) return;
    const char* b = static_cast<const char*>(p);
    __sanitizer_annotate_contiguous_container(b, b + nCapacity, b + nOldSize, b + nNewSize);
#else
    (void)p;
    (void)nCapacity;
    (void)nOldSize;
    (void)nNewSize;
#endif
}

}  // namespace growarray

template <class T>
class GrowArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    GrowArray() = default;
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;
    GrowArray(GrowArray&& o) noexcept { take(o); }
    GrowArray& operator=(GrowArray&& o) noexcept {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    ~GrowArray() { release(); }

    size_t size() const { return nSize; }
    size_t capacity() const { return nCapacity; }
    bool empty() const { return nSize == 0; }
    T* data() { return p; }
    const T* data() const { return p; }
    T* begin() { return p; }
    T* end() { return p + nSize; }
    const T* begin() const { return p; }
    const T* end() const { return p + nSize; }
    T& operator[](size_t i) { return p[i]; }
    const T& operator[](size_t i) const { return p[i]; }

    void reserve(size_t n) {
        if (n > nCapacity) regrow(n);
    }
    void clear() { set_size(0); }
    void push_back(const T& x) {
        if (nSize == nCapacity) regrow(nCapacity == 0 ? 1 : 2 * nCapacity);
        set_size(nSize + 1);
        p[nSize - 1] = x;
        written(nSize);
    }
    // Appends n elements from a (which is not in this array).
    void append(const T* a, size_t n) {
        if (n == 0) return;
        if (nSize + n > nCapacity) regrow(std::max(nSize + n, 2 * nCapacity));
        set_size(nSize + n);
        std::memcpy(p + nSize - n, a, n * sizeof(T));
        written(nSize);
    }
    // Resizes to n, new elements zero.
    void resize(size_t n) {
        size_t nOld = nSize;
        size_to(n);
        if (n > nOld) zero(nOld, n);
    }
    // Resizes to n, new elements x.
    void resize(size_t n, const T& x) {
        size_t nOld = nSize;
        size_to(n);
        for (size_t i = nOld; i < n; i++) p[i] = x;
        written(n);
    }
    // Resizes to n, new elements left as they are (the caller writes them).
    void resize_for_overwrite(size_t n) {
        size_to(n);
        written(n);
    }
    // n elements, each zero.
    void assign_zero(size_t n) {
        size_to(n);
        zero(0, n);
    }
    void swap(GrowArray& o) noexcept {
        std::swap(p, o.p);
        std::swap(nSize, o.nSize);
        std::swap(nCapacity, o.nCapacity);
        std::swap(nClean, o.nClean);
    }

private:
    T* p = nullptr;
    size_t nSize = 0;
    size_t nCapacity = 0;
    size_t nClean = 0;

    void take(GrowArray& o) {
        p = std::exchange(o.p, nullptr);
        nSize = std::exchange(o.nSize, 0);
        nCapacity = std::exchange(o.nCapacity, 0);
        nClean = std::exchange(o.nClean, 0);
    }
    void release() {
        if (p != nullptr) {
            if (growarray::blocks_are_mapped()) {
                growarray::free_mapping(p, nCapacity * sizeof(T));
            } else {
                growarray::annotate(p, nCapacity * sizeof(T), nSize * sizeof(T), nCapacity * sizeof(T));
                ::operator delete(p);
            }
        }
        p = nullptr;
        nSize = nCapacity = nClean = 0;
    }
    void set_size(size_t n) {
        growarray::annotate(p, nCapacity * sizeof(T), nSize * sizeof(T), n * sizeof(T));
        nSize = n;
    }
    void size_to(size_t n) {
        if (n > nCapacity) regrow(std::max(n, 2 * nCapacity));
        set_size(n);
    }
    void written(size_t n) {
        if (n > nClean) nClean = n;
    }
    // Zeroes [a, b): only what was written before needs it.
    void zero(size_t a, size_t b) {
        size_t e = std::min(b, nClean);
        if (a < e) std::memset(static_cast<void*>(p + a), 0, (e - a) * sizeof(T));
        written(b);
    }
    // Only elements below the capacity are ever written, so those at and
    // past it read as zero in a grown mapping, however it moved.
    void regrow(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T) / 2) {
            growarray::refused();
            throw std::bad_alloc();
        }
        if (growarray::blocks_are_mapped()) {
            void* q;
            while ((q = growarray::grow_mapping(p, nCapacity * sizeof(T), n * sizeof(T))) == nullptr)
                growarray::refused();
            p = static_cast<T*>(q);
        } else {
            T* q = static_cast<T*>(::operator new(n * sizeof(T)));
            if (p != nullptr) {
                if (nSize > 0) std::memcpy(static_cast<void*>(q), p, nSize * sizeof(T));
                growarray::annotate(p, nCapacity * sizeof(T), nSize * sizeof(T), nCapacity * sizeof(T));
                ::operator delete(p);
            }
            growarray::annotate(q, n * sizeof(T), n * sizeof(T), nSize * sizeof(T));
            p = q;
            nClean = n;  // a new block's bytes are whatever they were
        }
        nCapacity = n;
    }
};
