// External merge sort of text streams (see sort.h).
//
// Reading: lines are copied into heap blocks of their own (behind their keys,
// see make_key); up to 2,000 are held. When the limit is reached, when free
// memory falls below 25,000 bytes with more than 20 lines held, or when a
// line cannot be copied, the lines held are sorted (stably) and appended to
// the merge file as a run. If no run was ever written, the lines are sorted
// and written straight to the output.
//
// Merging: every run keeps its current line in `caline` and a read-ahead window
// of its bytes in the merge file. The runs play a tournament ordered by
// (key, creation order), so each output line costs O(log runs) comparisons and
// the earliest run wins among equal keys; the output is the same as that of
// scanning all runs for the smallest line. The windows share one fixed budget.
//
// Invariant of the merge file: every line in it ends in a line feed, except a
// piece of exactly 255 characters cut from a longer line. So a run reads back
// line by line as "up to a line feed, at most 255 characters", exactly as it
// was written, and never past the run's end.
#include "sort/sort.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sys/memory.h"

namespace {

constexpr int16_t kMaxLines = 2000;           // lines held in memory at most
constexpr uint32_t kLowMemory = 25000;        // below this many free bytes ...
constexpr int16_t kLowMemoryLines = 20;       // ... runs are written once more lines than this are held
constexpr int kLineBuffer = 256;              // input buffer: at most 255 characters a line
constexpr int kMaxLineLength = kLineBuffer - 1;
constexpr int kMergeFileBuffer = 8192;        // stream buffer of the merge file
constexpr int32_t kReadAheadBudget = 8 << 20; // read-ahead shared by all runs in the merge
constexpr int32_t kReadAheadMin = 1024;       // ... but at least this much per run
constexpr int32_t kReadAheadDefault = 4096;   // a run read outside the merge of `sort`

// Options of the current sort call, reached by sortcmp.
int16_t width = kMaxLineLength;
int16_t fold = 0;
int16_t column = 0;
int16_t numeric = 0;
int16_t reverse = 0;
int16_t start_col = 0;
SORT_COMPARE ext_sortcmp = nullptr;

FILE* fpmerge = nullptr;              // the merge file of the current call
int32_t nRunsWritten = 0;             // runs written by the current (or last) call
int32_t nNextSequence = 0;            // creation order of the next run
int32_t nReadAhead = kReadAheadDefault;  // window size for runs read from now on

unsigned char achLower[256];          // ASCII lower-case table
bool bLowerReady = false;

void init_lower(void) {
    for (int i = 0; i < 256; i++)
        achLower[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
    bLowerReady = true;
}

int16_t sign_of(int n) { return static_cast<int16_t>(n < 0 ? -1 : (n > 0 ? 1 : 0)); }

// Start of a line's key. A start column beyond the end of a short line gives
// the empty key at the line's end rather than a read past it.
const char* key_of(const char* lpLine) {
    if (!column || start_col <= 0) return lpLine;
    for (int i = 0; i < start_col; i++)
        if (lpLine[i] == '\0') return lpLine + i;
    return lpLine + start_col;
}

// The key of at most `width` characters, copied and ended.
void copy_key(char* szKey, const char* lpKey) {
    int i = 0;
    for (; i < width && lpKey[i] != '\0'; i++) szKey[i] = lpKey[i];
    szKey[i] = '\0';
}

double leading_number(const char* lpKey) {
    char* lpEnd = nullptr;
    double d = std::strtod(lpKey, &lpEnd);
    return lpEnd == lpKey ? 0.0 : d;
}

// Case-folded comparison of at most `width` characters: the order of the two
// keys copied, lower-cased and compared as ordinary texts, without copying.
int fold_compare(const char* lpx, const char* lpy) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(lpx);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(lpy);
    for (int i = 0; i < width; i++) {
        if (x[i] == y[i]) {  // equal characters fold alike
            if (x[i] == 0) return 0;
            continue;
        }
        int cx = achLower[x[i]];
        int cy = achLower[y[i]];
        if (cx != cy) return cx - cy;
        if (cx == 0) return 0;
    }
    return 0;
}

bool is_terminated(const char* lpLine, size_t nLen) { return nLen > 0 && lpLine[nLen - 1] == '\n'; }

// The streams a sort reads and writes belong to it for the call, and the
// program has one thread: where the library offers them, the line reads and
// writes go without taking the stream's lock each time.
#if defined(__GLIBC__)
inline size_t write_bytes(const char* p, size_t n, FILE* fp) { return fwrite_unlocked(p, 1, n, fp); }
inline void write_char(int ch, FILE* fp) { fputc_unlocked(ch, fp); }
inline char* read_line(char* lp, int n, FILE* fp) { return fgets_unlocked(lp, n, fp); }
#else
inline size_t write_bytes(const char* p, size_t n, FILE* fp) { return std::fwrite(p, 1, n, fp); }
inline void write_char(int ch, FILE* fp) { std::fputc(ch, fp); }
inline char* read_line(char* lp, int n, FILE* fp) { return std::fgets(lp, n, fp); }
#endif

// Writes one line to the output; a piece cut from a long line gets its own
// line feed, so that it does not run into the line written after it.
void write_line(FILE* fpout, const char* lpLine) {
    size_t nLen = std::strlen(lpLine);
    write_bytes(lpLine, nLen, fpout);
    if (!is_terminated(lpLine, nLen)) write_char('\n', fpout);
}

// Keyed lines. Unless the keys are compared as numbers or by the caller's
// function, `sort` holds each line behind its key: the key's `width`
// characters as the comparison sees them (lower-cased when folding), and
// zero bytes after its end. Two such keys compare with memcmp exactly as
// sortcmp compares the lines (characters as unsigned codes, a key that ends
// first is the smaller), so every decision of the sort and of the merge is
// the same, at a fraction of the cost.
bool bKeyed = false;

// Eight characters from k to lpKey, ASCII A to Z given the 0x20 bit: a
// byte's top bit in the mask is set when the byte is at least 'A', at most
// 'Z' and below 128.
inline void fold8(char* lpKey, const char* k) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    uint64_t w;
    std::memcpy(&w, k, 8);
    uint64_t x = w & (kOnes * 0x7f);
    uint64_t mask = (x + kOnes * (0x80 - 'A')) & ~(x + kOnes * (0x80 - 'Z' - 1)) & ~w & (kOnes * 0x80);
    w |= mask >> 2;
    std::memcpy(lpKey, &w, 8);
}

void make_key(char* lpKey, const char* lpLine) {
    const char* k = key_of(lpLine);
    size_t nWidth = static_cast<size_t>(width);
    size_t n = strnlen(k, nWidth);
    if (fold && n >= 8) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) fold8(lpKey + i, k + i);
        if (i < n) fold8(lpKey + n - 8, k + n - 8);  // the last eight again: folding twice changes nothing
    } else if (fold) {
        for (size_t i = 0; i < n; i++) {
            unsigned char c = static_cast<unsigned char>(k[i]);
            lpKey[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
        }
    } else {
        std::memcpy(lpKey, k, n);
    }
    std::memset(lpKey + n, 0, nWidth - n);
}

int16_t compare_keys(const char* lpKey1, const char* lpKey2) {
    int16_t r = sign_of(std::memcmp(lpKey1, lpKey2, static_cast<size_t>(width)));
    return static_cast<int16_t>(reverse ? -r : r);
}

// A held line's key, in front of it in its block.
const char* held_key(const char* lpLine) { return lpLine - width; }

// The comparison of held lines.
int16_t compare_held(const char* cpx, const char* cpy) {
    return bKeyed ? compare_keys(held_key(cpx), held_key(cpy)) : sortcmp(cpx, cpy);
}

// The first eight bytes of a key (zero bytes past its width) as a number
// that orders as memcmp orders them.
uint64_t key_prefix(const char* lpKey) {
    unsigned char ab[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(ab, lpKey, width < 8 ? static_cast<size_t>(width) : 8);
    uint64_t n = 0;
    for (unsigned char b : ab) n = (n << 8) | b;
    return n;
}

// The sign of compare_keys, with the first eight bytes of each key already
// read into numbers.
int key_order(uint64_t nPrefix1, const char* lpKey1, uint64_t nPrefix2, const char* lpKey2) {
    int c;
    if (nPrefix1 != nPrefix2) c = nPrefix1 < nPrefix2 ? -1 : 1;
    else c = width > 8 ? std::memcmp(lpKey1 + 8, lpKey2 + 8, static_cast<size_t>(width - 8)) : 0;
    return reverse ? -c : c;
}

bool key_before(uint64_t nPrefix1, const char* lpKey1, uint64_t nPrefix2, const char* lpKey2) {
    return key_order(nPrefix1, lpKey1, nPrefix2, lpKey2) < 0;
}

// Sorts held lines into the order msort with compare_held gives. Any
// stable sort by the same comparison gives that one order; this one reads
// each key's first eight bytes once, which decide most comparisons.
int16_t sort_held(char** cplines, int16_t i_count) {
    if (!bKeyed || i_count < 2) return msort(cplines, i_count, compare_held);
    struct Held {
        uint64_t nPrefix;
        char* lpLine;
    };
    std::vector<Held> a;
    try {
        a.resize(static_cast<size_t>(i_count));
    } catch (...) {
        return msort(cplines, i_count, compare_held);
    }
    for (int16_t i = 0; i < i_count; i++) a[static_cast<size_t>(i)] = Held{key_prefix(held_key(cplines[i])), cplines[i]};
    std::stable_sort(a.begin(), a.end(), [](const Held& x, const Held& y) {
        return key_before(x.nPrefix, held_key(x.lpLine), y.nPrefix, held_key(y.lpLine));
    });
    for (int16_t i = 0; i < i_count; i++) cplines[i] = a[static_cast<size_t>(i)].lpLine;
    return 1;
}

char* copy_line(const char* lpLine, size_t nLen) {
    size_t nKey = bKeyed ? static_cast<size_t>(width) : 0;
    char* lp = static_cast<char*>(std::malloc(nKey + nLen + 1));
    if (lp == nullptr) return nullptr;
    std::memcpy(lp + nKey, lpLine, nLen + 1);
    if (bKeyed) make_key(lp, lp + nKey);
    return lp + nKey;
}

void free_line(char* lpLine) {
    if (lpLine != nullptr) std::free(bKeyed ? lpLine - width : lpLine);
}

void release_lines(char** cplines, int16_t nCount) {
    for (int16_t i = 0; i < nCount; i++) {
        free_line(cplines[i]);
        cplines[i] = nullptr;
    }
}

MERGE_BUCKET* find_bucket(MERGE_BUCKET* phead, int16_t i_bucket_id) {
    if (phead == nullptr || phead->pnext == nullptr) return nullptr;
    MERGE_BUCKET* p = phead->pnext;
    for (int16_t i = 1; i < i_bucket_id && p->pnext != nullptr; i++) p = p->pnext;
    return p;
}

void unlink_bucket(MERGE_BUCKET* p) {
    if (p->pprev != nullptr) p->pprev->pnext = p->pnext;
    if (p->pnext != nullptr) p->pnext->pprev = p->pprev;
    std::free(p->lp_buffer);
    std::free(p);
}

// Moves the unread bytes of the window to its front and fills the rest from
// the run. Returns 1 if bytes were added, 0 if the run has none left, -1 on a
// failed allocation or read.
int fill_window(MERGE_BUCKET* p) {
    if (p->lp_buffer == nullptr) {
        int64_t nExtent = p->l_bucket_end - p->l_fetch_offset;
        int32_t nSize = nReadAhead;
        if (nExtent < nSize) nSize = nExtent > 0 ? static_cast<int32_t>(nExtent) : 1;
        p->lp_buffer = static_cast<char*>(std::malloc(static_cast<size_t>(nSize)));
        if (p->lp_buffer == nullptr) return -1;
        p->n_buffer_size = nSize;
        p->n_buffer_pos = 0;
        p->n_buffer_len = 0;
    }
    int32_t nAvail = p->n_buffer_len - p->n_buffer_pos;
    if (p->n_buffer_pos > 0 && nAvail > 0)
        std::memmove(p->lp_buffer, p->lp_buffer + p->n_buffer_pos, static_cast<size_t>(nAvail));
    p->n_buffer_pos = 0;
    p->n_buffer_len = nAvail;
    int64_t nWant = p->n_buffer_size - nAvail;
    if (p->l_bucket_end - p->l_fetch_offset < nWant) nWant = p->l_bucket_end - p->l_fetch_offset;
    if (nWant <= 0) return 0;
    if (fpmerge == nullptr || fseeko(fpmerge, static_cast<off_t>(p->l_fetch_offset), SEEK_SET) != 0)
        return -1;
    size_t nGot = std::fread(p->lp_buffer + nAvail, 1, static_cast<size_t>(nWant), fpmerge);
    if (nGot != static_cast<size_t>(nWant)) return -1;
    p->n_buffer_len += static_cast<int32_t>(nWant);
    p->l_fetch_offset += nWant;
    return 1;
}

// Reads the run's next line into its caline; null when the run is exhausted
// or cannot be read (then b_read_error is set).
char* next_bucket_line(MERGE_BUCKET* p) {
    if (p->i_current_bucket_line <= p->i_bucket_lines) p->i_current_bucket_line++;
    if (p->i_current_bucket_line > p->i_bucket_lines) {
        std::memset(p->caline, 0, sizeof p->caline);
        return nullptr;
    }
    int32_t nLine = 0;
    for (;;) {
        int32_t nAvail = p->n_buffer_len - p->n_buffer_pos;
        int32_t nLook = nAvail < kMaxLineLength ? nAvail : kMaxLineLength;
        const char* lpStart = p->lp_buffer != nullptr ? p->lp_buffer + p->n_buffer_pos : nullptr;
        const void* lpEnd = nLook > 0 ? std::memchr(lpStart, '\n', static_cast<size_t>(nLook)) : nullptr;
        if (lpEnd != nullptr) {
            nLine = static_cast<int32_t>(static_cast<const char*>(lpEnd) - lpStart) + 1;
            break;
        }
        if (nAvail >= kMaxLineLength) {
            nLine = kMaxLineLength;
            break;
        }
        int nFill = fill_window(p);
        if (nFill < 0) {
            p->b_read_error = 1;
            std::memset(p->caline, 0, sizeof p->caline);
            return nullptr;
        }
        if (nFill == 0) {
            if (nAvail > 0) {  // the run's last bytes (never short of a line feed as written)
                nLine = nAvail;
                break;
            }
            p->b_read_error = 1;  // fewer lines than the run was written with
            std::memset(p->caline, 0, sizeof p->caline);
            return nullptr;
        }
    }
    std::memcpy(p->caline, p->lp_buffer + p->n_buffer_pos, static_cast<size_t>(nLine));
    p->caline[nLine] = '\0';
    p->n_buffer_pos += nLine;
    p->l_bucket_offset += nLine;
    return p->caline;
}

// Keys of the runs' current lines during a keyed merge, and their first
// eight bytes as numbers (key_prefix), by run sequence.
char* lpRunKeys = nullptr;
uint64_t* pnRunPrefix = nullptr;

const char* run_key(const MERGE_BUCKET* p) {
    return lpRunKeys + static_cast<size_t>(p->n_sequence) * static_cast<size_t>(width);
}

// Order of the merge: smaller key first, then the older run.
bool bucket_before(const MERGE_BUCKET* a, const MERGE_BUCKET* b) {
    if (lpRunKeys != nullptr) {
        int c = key_order(pnRunPrefix[a->n_sequence], run_key(a), pnRunPrefix[b->n_sequence], run_key(b));
        if (c != 0) return c < 0;
        return a->n_sequence < b->n_sequence;
    }
    int16_t c = sortcmp(a->caline, b->caline);
    if (c != 0) return c < 0;
    return a->n_sequence < b->n_sequence;
}

// The run's next line, with its key when the merge is keyed.
char* next_merge_line(MERGE_BUCKET* p) {
    char* lp = next_bucket_line(p);
    if (lp != nullptr && lpRunKeys != nullptr) {
        char* lpKey = const_cast<char*>(run_key(p));
        make_key(lpKey, lp);
        pnRunPrefix[p->n_sequence] = key_prefix(lpKey);
    }
    return lp;
}

// Merges all runs of the list into `fpout`. Returns 1, or 0 when a run could
// not be read to its end.
int16_t merge_runs(MERGE_BUCKET* phead, FILE* fpout, SORT_PROGRESS proc, int32_t* pnProgress) {
    int32_t nRuns = 0;
    for (MERGE_BUCKET* p = phead->pnext; p != nullptr; p = p->pnext) nRuns++;
    if (nRuns == 0) return 1;
    int32_t nShare = kReadAheadBudget / nRuns;
    nReadAhead = nShare < kReadAheadMin ? kReadAheadMin : nShare;

    MERGE_BUCKET** apHeap = static_cast<MERGE_BUCKET**>(std::malloc(sizeof(MERGE_BUCKET*) * static_cast<size_t>(nRuns)));
    if (apHeap == nullptr) return 0;
    // Keys only for runs numbered as this call numbered them.
    bool bSequenced = true;
    for (MERGE_BUCKET* p = phead->pnext; p != nullptr; p = p->pnext)
        if (p->n_sequence < 0 || p->n_sequence >= nNextSequence) bSequenced = false;
    lpRunKeys = nullptr;
    pnRunPrefix = nullptr;
    if (bKeyed && bSequenced && width > 0) {
        lpRunKeys = static_cast<char*>(std::malloc(static_cast<size_t>(nNextSequence) * static_cast<size_t>(width)));
        pnRunPrefix = static_cast<uint64_t*>(std::malloc(static_cast<size_t>(nNextSequence) * sizeof(uint64_t)));
        if (lpRunKeys == nullptr || pnRunPrefix == nullptr) {
            std::free(lpRunKeys);
            std::free(pnRunPrefix);
            lpRunKeys = nullptr;
            pnRunPrefix = nullptr;
        }
    }
    int16_t bOk = 1;
    int32_t nHeap = 0;
    for (MERGE_BUCKET* p = phead->pnext; p != nullptr;) {
        MERGE_BUCKET* pNext = p->pnext;
        if (next_merge_line(p) != nullptr) {
            apHeap[nHeap++] = p;
        } else {
            if (p->b_read_error) bOk = 0;
            unlink_bucket(p);
        }
        p = pNext;
    }
    // A tournament over the runs (a loser tree): leaf nHeap + r stands for
    // run r, every inner node keeps the run that lost there, and the
    // overall winner is the run with the smallest current line (the oldest
    // among equals). A run that is done (null) loses to every other. After
    // the winner's line is written its run plays again up its own path.
    int32_t* anLoser = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(nHeap > 0 ? 2 * nHeap : 1)));
    if (anLoser == nullptr) bOk = 0;
    auto beats = [apHeap](int32_t a, int32_t b) {
        if (apHeap[a] == nullptr) return false;
        if (apHeap[b] == nullptr) return true;
        return bucket_before(apHeap[a], apHeap[b]);
    };
    int32_t nWinner = 0;
    int32_t nLeft = nHeap;
    if (bOk && nHeap > 1) {
        // Node n's winner in anWinner[n]; nodes nHeap .. 2 nHeap - 1 are the
        // leaves, whose winner is their run.
        int32_t* anWinner = anLoser + nHeap;  // room for nodes 1 .. nHeap - 1, shifted
        auto winner_of = [&](int32_t n) { return n >= nHeap ? n - nHeap : anWinner[n - 1]; };
        for (int32_t n = nHeap - 1; n >= 1; n--) {
            int32_t a = winner_of(2 * n);
            int32_t b = winner_of(2 * n + 1);
            bool bFirst = !beats(b, a);
            anWinner[n - 1] = bFirst ? a : b;
            anLoser[n] = bFirst ? b : a;
        }
        nWinner = anWinner[0];
    }
    while (bOk && nLeft > 0) {
        if (proc != nullptr) proc(*pnProgress);
        *pnProgress = *pnProgress == INT32_MAX ? 0 : *pnProgress + 1;
        MERGE_BUCKET* p = apHeap[nWinner];
        write_line(fpout, p->caline);
        if (next_merge_line(p) == nullptr) {
            if (p->b_read_error) bOk = 0;
            unlink_bucket(p);
            apHeap[nWinner] = nullptr;
            nLeft--;
        }
        int32_t nCur = nWinner;
        for (int32_t n = (nHeap + nWinner) / 2; n >= 1; n /= 2)
            if (beats(anLoser[n], nCur)) std::swap(anLoser[n], nCur);
        nWinner = nCur;
    }
    std::free(anLoser);
    std::free(apHeap);
    std::free(lpRunKeys);
    std::free(pnRunPrefix);
    lpRunKeys = nullptr;
    pnRunPrefix = nullptr;
    nReadAhead = kReadAheadDefault;
    return bOk;
}

}  // namespace

void lwrstr(char* s) {
    if (s == nullptr) return;
    if (!bLowerReady) init_lower();
    for (; *s != '\0'; s++) *s = static_cast<char>(achLower[static_cast<unsigned char>(*s)]);
}

int16_t sortcmp(const char* cpx, const char* cpy) {
    const char* kx = key_of(cpx);
    const char* ky = key_of(cpy);
    int16_t r;
    if (numeric) {
        double dx = leading_number(kx);
        double dy = leading_number(ky);
        r = static_cast<int16_t>(dx > dy ? 1 : (dx < dy ? -1 : 0));
    } else if (ext_sortcmp != nullptr) {
        char szx[kLineBuffer];
        char szy[kLineBuffer];
        copy_key(szx, kx);
        copy_key(szy, ky);
        r = sign_of(ext_sortcmp(szx, szy));
    } else if (fold) {
        if (!bLowerReady) init_lower();
        r = sign_of(fold_compare(kx, ky));
    } else {
        r = sign_of(std::strncmp(kx, ky, static_cast<size_t>(width)));
    }
    return static_cast<int16_t>(reverse ? -r : r);
}

void merge(char** in, int16_t start, int16_t mid, int16_t stop, char** out, SORT_COMPARE cmp) {
    int i = start;
    int j = mid + 1;
    int k = start;
    while (i <= mid && j <= stop) {
        if (cmp(in[i], in[j]) > 0)
            out[k++] = in[j++];
        else
            out[k++] = in[i++];
    }
    while (i <= mid) out[k++] = in[i++];
    while (j <= stop) out[k++] = in[j++];
}

void mpass(char** a, char** b, int16_t n, int16_t s, SORT_COMPARE cmp) {
    if (s < 1) s = 1;
    int i = 0;
    while (i <= n - 2 * s) {
        merge(a, static_cast<int16_t>(i), static_cast<int16_t>(i + s - 1), static_cast<int16_t>(i + 2 * s - 1), b, cmp);
        i += 2 * s;
    }
    if (i + s < n)
        merge(a, static_cast<int16_t>(i), static_cast<int16_t>(i + s - 1), static_cast<int16_t>(n - 1), b, cmp);
    else
        for (int j = i; j < n; j++) b[j] = a[j];
}

int16_t msort(char** cplines, int16_t i_count, SORT_COMPARE cmp) {
    if (i_count < 0 || cplines == nullptr || cmp == nullptr) return 0;
    if (i_count < 2) return 1;
    char** work = static_cast<char**>(std::malloc(sizeof(char*) * static_cast<size_t>(i_count)));
    if (work == nullptr) return 0;
    // Passes come in pairs, so the result always ends in the caller's array;
    // a run length of at least the count just copies.
    for (int s = 1; s < i_count;) {
        mpass(cplines, work, i_count, static_cast<int16_t>(s > INT16_MAX ? INT16_MAX : s), cmp);
        s *= 2;
        mpass(work, cplines, i_count, static_cast<int16_t>(s > INT16_MAX ? INT16_MAX : s), cmp);
        s *= 2;
    }
    std::free(work);
    return 1;
}

namespace {

// Sorts the lines with cmp and appends them to the merge file as a new run,
// releasing each line once written (with free_line when bHeld).
int16_t make_run(MERGE_BUCKET* phead, char** cplines, int16_t i_count, SORT_COMPARE cmp, bool bHeld) {
    if (phead == nullptr || cplines == nullptr || i_count <= 0 || fpmerge == nullptr) return 0;
    if (fseeko(fpmerge, 0, SEEK_END) != 0) return 0;
    off_t nEnd = ftello(fpmerge);
    if (nEnd < 0) return 0;
    MERGE_BUCKET* pLast = phead;
    while (pLast->pnext != nullptr) pLast = pLast->pnext;
    MERGE_BUCKET* p = static_cast<MERGE_BUCKET*>(std::calloc(1, sizeof(MERGE_BUCKET)));
    if (p == nullptr) return 0;
    if (!(bHeld ? sort_held(cplines, i_count) : msort(cplines, i_count, cmp))) {
        std::free(p);
        return 0;
    }
    p->pprev = pLast;
    p->pnext = nullptr;
    pLast->pnext = p;
    p->l_bucket_offset = static_cast<int64_t>(nEnd);
    p->l_fetch_offset = p->l_bucket_offset;
    p->i_bucket_lines = i_count;
    p->i_current_bucket_line = 0;
    p->n_sequence = nNextSequence++;
    int64_t nBytes = 0;
    int16_t bOk = 1;
    for (int16_t i = 0; i < i_count; i++) {
        if (bOk) {
            size_t nLen = std::strlen(cplines[i]);
            if (write_bytes(cplines[i], nLen, fpmerge) != nLen) bOk = 0;
            nBytes += static_cast<int64_t>(nLen);
        }
        if (bHeld) free_line(cplines[i]);
        else std::free(cplines[i]);
        cplines[i] = nullptr;
    }
    p->l_bucket_end = p->l_bucket_offset + nBytes;
    if (!bOk) {
        unlink_bucket(p);
        return 0;
    }
    nRunsWritten++;
    return 1;
}

}  // namespace

int16_t create_merge_bucket(MERGE_BUCKET* phead, char** cplines, int16_t i_count) {
    return make_run(phead, cplines, i_count, sortcmp, false);
}

int16_t destroy_merge_bucket(MERGE_BUCKET* phead, int16_t i_bucket_id) {
    MERGE_BUCKET* p = find_bucket(phead, i_bucket_id);
    if (p == nullptr) return 0;
    unlink_bucket(p);
    return 1;
}

int16_t get_merge_bucket_count(MERGE_BUCKET* phead) {
    int32_t n = 0;
    for (MERGE_BUCKET* p = phead != nullptr ? phead->pnext : nullptr; p != nullptr && n < INT16_MAX; p = p->pnext) n++;
    return static_cast<int16_t>(n);
}

char* read_merge_bucket_line(MERGE_BUCKET* phead, int16_t i_bucket_id) {
    MERGE_BUCKET* p = find_bucket(phead, i_bucket_id);
    if (p == nullptr) return nullptr;
    return next_bucket_line(p);
}

char* get_merge_bucket_line_ptr(MERGE_BUCKET* phead, int16_t i_bucket_id) {
    MERGE_BUCKET* p = find_bucket(phead, i_bucket_id);
    return p != nullptr ? p->caline : nullptr;
}

int32_t get_sort_run_count(void) { return nRunsWritten; }

int16_t sort(FILE* fpin, FILE* fpout, int16_t i_width, int16_t i_fold, int16_t i_column,
             int16_t i_numeric, int16_t i_reverse, int16_t i_start_col, SORT_PROGRESS proc,
             SORT_COMPARE sort_proc) {
    fold = i_fold;
    column = i_column;
    numeric = i_numeric;
    reverse = i_reverse;
    start_col = i_start_col;
    width = i_width < 0 ? 0 : (i_width > kMaxLineLength ? kMaxLineLength : i_width);
    if (numeric && width > 11) width = 11;
    ext_sortcmp = sort_proc;
    nRunsWritten = 0;
    nNextSequence = 0;
    if (!bLowerReady) init_lower();
    if (fpin == nullptr || fpout == nullptr) return 0;

    MERGE_BUCKET* phead = static_cast<MERGE_BUCKET*>(std::calloc(1, sizeof(MERGE_BUCKET)));
    char** cplines = static_cast<char**>(std::calloc(kMaxLines, sizeof(char*)));
    char* lpMergeBuffer = static_cast<char*>(std::malloc(kMergeFileBuffer));
    fpmerge = std::tmpfile();
    if (phead == nullptr || cplines == nullptr || lpMergeBuffer == nullptr || fpmerge == nullptr) {
        if (fpmerge != nullptr) std::fclose(fpmerge);
        fpmerge = nullptr;
        std::free(lpMergeBuffer);
        std::free(cplines);
        std::free(phead);
        return 0;
    }
    std::setvbuf(fpmerge, lpMergeBuffer, _IOFBF, kMergeFileBuffer);
    bKeyed = !numeric && ext_sortcmp == nullptr;

    int32_t nProgress = 0;
    int16_t nHeld = 0;
    bool bRuns = false;
    bool bFailed = false;
    uint32_t nFree = get_free_memory_size();
    char szLine[kLineBuffer];
    while (read_line(szLine, kLineBuffer, fpin) != nullptr) {
        if (proc != nullptr) proc(nProgress);
        nProgress = nProgress == INT32_MAX ? 0 : nProgress + 1;
        size_t nLen = std::strlen(szLine);
        if (nLen < 2) continue;
        // A last line without its line feed gets one, so that it stays a line
        // of its own in the merge file and the output.
        if (!is_terminated(szLine, nLen) && nLen < static_cast<size_t>(kMaxLineLength)) {
            szLine[nLen++] = '\n';
            szLine[nLen] = '\0';
        }
        char* lpCopy = nullptr;
        bool bWriteRun = (nFree < kLowMemory && nHeld > kLowMemoryLines) || nHeld == kMaxLines;
        if (!bWriteRun) {
            lpCopy = copy_line(szLine, nLen);
            bWriteRun = lpCopy == nullptr;
        }
        if (bWriteRun) {
            bRuns = true;
            if (!make_run(phead, cplines, nHeld, compare_held, true)) {
                release_lines(cplines, nHeld);
                nHeld = 0;
                bFailed = true;
                break;
            }
            nHeld = 0;
            lpCopy = copy_line(szLine, nLen);
            if (lpCopy == nullptr) {  // no memory even with nothing held
                bFailed = true;
                break;
            }
        }
        cplines[nHeld++] = lpCopy;
        nFree = get_free_memory_size();
    }
    if (std::ferror(fpin)) bFailed = true;

    if (!bFailed && bRuns) {
        if (!make_run(phead, cplines, nHeld, compare_held, true)) {
            release_lines(cplines, nHeld);
            bFailed = true;
        } else if (std::fflush(fpmerge) != 0 || std::ferror(fpmerge)) {
            bFailed = true;
        } else if (!merge_runs(phead, fpout, proc, &nProgress)) {
            bFailed = true;
        }
        nHeld = 0;
    } else if (!bFailed) {
        if (!sort_held(cplines, nHeld)) {
            bFailed = true;
        } else {
            for (int16_t i = 0; i < nHeld; i++) {
                if (proc != nullptr) proc(nProgress);
                nProgress = nProgress == INT32_MAX ? 0 : nProgress + 1;
                write_line(fpout, cplines[i]);
                free_line(cplines[i]);
                cplines[i] = nullptr;
            }
        }
    }
    release_lines(cplines, nHeld);
    // A full disk must not pass for a sorted file.
    if (!bFailed && (std::fflush(fpout) != 0 || std::ferror(fpout))) bFailed = true;

    MERGE_BUCKET* pLast = phead;
    while (pLast->pnext != nullptr) pLast = pLast->pnext;
    while (pLast != phead) {  // remaining runs, from the last to the first
        MERGE_BUCKET* pPrev = pLast->pprev;
        unlink_bucket(pLast);
        pLast = pPrev;
    }
    std::free(phead);
    std::free(cplines);
    std::fclose(fpmerge);
    fpmerge = nullptr;
    std::free(lpMergeBuffer);
    bKeyed = false;
    return bFailed ? 0 : 1;
}
