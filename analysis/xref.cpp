// Cross-reference capture and checks (see xref.h).
//
// The capture area: the identifier texts (one arena), their entries (an
// array, reached from the text through an open-addressing table of entry
// numbers), and three link arrays of entry numbers: family links, pointers
// and, in each entry, the number of records defining it. Nothing in the area
// points outside it, so that writing it out and clearing it loses nothing.
//
// Writing out (a spill, and the end of the pass): the entries are ordered by
// identifier once; each link array is then sorted by the ranks of its
// identifiers and its sequence number, and written as one run of records
// carrying their identifier texts. The last area is not written: it is read
// in place, as the last source of the merge.
//
// Family pass: links ordered by family, then individual, so that the links of
// one family form one batch and, within it, those of one individual one
// group. A consistent link is a group of two: the family's HUSB, WIFE or CHIL
// line and the individual's FAMS or FAMC line.
//
// Pointer pass: definitions and pointers, both ordered by identifier (the
// pointers then by the first 11 characters of their holder, folded), are
// walked together: an identifier defined more than once gives a finding per
// extra definition, a pointer to an identifier defined nowhere one finding.
//
// Every run record is 24 bytes of header, then its two texts:
//   u32 length 1, u32 length 2, u32 0, u8 type, u8 role, u8 sex, u8 0,
//   i64 offset of the line (-1 unless findings are collected).
// A run file starts with kRunMagic; a run is a byte range of it.
#include "analysis/xref.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/counters.h"
#include "analysis/dialect.h"
#include "analysis/findings.h"
#include "ged/gedask.h"
#include "ged/gednode.h"
#include "ged/gedtree.h"
#include "sys/handles.h"
#include "sys/platform.h"

namespace {

constexpr size_t kDefaultBudget = 8u << 20;   // the capture area, bytes
constexpr size_t kMinimumBudget = 4096;
constexpr size_t kHolderKey = 11;             // holder characters that order pointers
constexpr size_t kRunHeader = 24;
constexpr size_t kMergeWindows = 1u << 20;    // read-ahead of a merge, shared by its runs, so that
constexpr size_t kMinWindow = 4096;           // ... memory stays the same whatever their number
constexpr uint32_t kMaxText = 1u << 20;       // longer texts in a run mean a damaged file
const char kRunMagic[] = "MARVEK link runs 1\n";
constexpr size_t kMagicSize = sizeof kRunMagic - 1;

const char* const kErrorFileName = "_gedfxrf.txt";

// ---- Identifier order ---------------------------------------------------------

// Letters A to Z as a to z, every other byte as itself (as the sort folds).
constexpr std::array<unsigned char, 256> make_lower() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; i++) t[static_cast<size_t>(i)] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    return t;
}
constexpr std::array<unsigned char, 256> achLower = make_lower();

inline unsigned char at_or_blank(const unsigned char* p, size_t n, size_t i) { return i < n ? p[i] : ' '; }

// Folded order of two texts over their first nLimit positions, a text that
// ends taken as blanks from there on.
int fold_compare(const char* lp1, size_t n1, const char* lp2, size_t n2, size_t nLimit) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(lp1);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(lp2);
    size_t n = std::min(std::max(n1, n2), nLimit);
    for (size_t i = 0; i < n; i++) {
        unsigned char ca = at_or_blank(a, n1, i), cb = at_or_blank(b, n2, i);
        if (ca == cb) continue;
        if (achLower[ca] != achLower[cb]) return achLower[ca] < achLower[cb] ? -1 : 1;
    }
    return 0;
}

// Identifier order: folded, then exact (both blank-padded), then the shorter
// first, so that only equal texts compare equal.
int id_compare(const char* lp1, size_t n1, const char* lp2, size_t n2) {
    int r = fold_compare(lp1, n1, lp2, n2, SIZE_MAX);
    if (r != 0) return r;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(lp1);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(lp2);
    size_t n = std::max(n1, n2);
    for (size_t i = 0; i < n; i++) {
        unsigned char ca = at_or_blank(a, n1, i), cb = at_or_blank(b, n2, i);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
}

// The first eight positions of a text as fold_compare sees them, as one
// number: two keys that differ order their texts.
uint64_t fold_key(const char* lp, size_t n) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(lp);
    uint64_t k = 0;
    for (size_t i = 0; i < 8; i++) k = k << 8 | achLower[at_or_blank(p, n, i)];
    return k;
}

// ---- Links as the passes see them ---------------------------------------------------

struct Link {
    const char* lp1 = "";  // family / identifier pointed to / identifier defined
    uint32_t n1 = 0;
    const char* lp2 = "";  // individual / holder
    uint32_t n2 = 0;
    uint64_t nKey1 = 0;    // fold_key of each text
    uint64_t nKey2 = 0;
    int64_t nOffset = -1;  // the line's offset in the input, when findings are collected
    uint8_t chType = 0;    // family: 'C' FAMC, 'S' FAMS (individual side), 'F' HUSB, WIFE, CHIL
    uint8_t chRole = 0;    // family side: 'H', 'W' or 'C'
    uint8_t chSex = 0;     // individual side: first character of the first SEX value, or blank
};

enum Stream { STREAM_FAMILY, STREAM_DEFINITION, STREAM_POINTER, STREAM_COUNT };

int link_compare(Stream s, const Link& a, const Link& b) {
    if (a.nKey1 != b.nKey1) return a.nKey1 < b.nKey1 ? -1 : 1;
    int r = id_compare(a.lp1, a.n1, b.lp1, b.n1);
    if (r != 0 || s == STREAM_DEFINITION) return r;
    if (a.nKey2 != b.nKey2) return a.nKey2 < b.nKey2 ? -1 : 1;
    if (s == STREAM_FAMILY) return id_compare(a.lp2, a.n2, b.lp2, b.n2);
    return fold_compare(a.lp2, a.n2, b.lp2, b.n2, kHolderKey);
}

// ---- The capture area --------------------------------------------------------------

struct IdEntry {
    uint32_t nOffset;  // text in the arena
    uint32_t nLength;
    uint32_t nHash;
    uint32_t nUnused;
    uint64_t nKey;     // fold_key of the text
};

// Entry numbers; ranks once the area is ordered.
struct FamilyLink {
    uint32_t nFamily, nIndividual, nSequence;
    uint8_t chType, chRole, chSex, chUnused;
};

struct PointerLink {
    uint32_t nTarget, nHolder, nSequence;
};

struct DefinitionLink {
    uint32_t nId, nSequence;
};

struct Area {
    std::vector<char> text;
    std::vector<IdEntry> ids;
    std::vector<uint32_t> slots;   // entry number + 1, 0 free; twice the entries' capacity
    std::vector<FamilyLink> families;
    std::vector<PointerLink> pointers;
    std::vector<DefinitionLink> definitions;
    std::vector<int64_t> offsets;  // by sequence number, while findings are collected
    uint32_t nSequence = 0;
    // Set by order_area: the entries by identifier (rank to entry), each
    // entry's rank, and each rank's holder rank (equal for identifiers alike
    // in their first 11 folded characters).
    std::vector<uint32_t> order;
    std::vector<uint32_t> rank;
    std::vector<uint32_t> holderRank;
    std::vector<FamilyLink> familyScratch;  // the counting sorts' output
    std::vector<PointerLink> pointerScratch;
    std::vector<DefinitionLink> definitionScratch;
    bool bOrdered = false;
};

Area area;
uint32_t nAreaGeneration = 1;  // changes whenever the area is emptied
size_t nBudget = kDefaultBudget;
size_t nNextBudget = kDefaultBudget;
int32_t nSpills = 0;

// One stream's runs in its work file.
struct RunSet {
    bool bHeader = false;   // kRunMagic written
    bool bFailed = false;   // a write failed
    std::vector<std::pair<int64_t, int64_t>> runs;  // [begin, end) offsets
    uint64_t nLinks = 0;    // links captured, written or not
};
RunSet aRuns[STREAM_COUNT];

FILE* stream_file(Stream s) {
    switch (s) {
        case STREAM_FAMILY: return get_sort_file_handle();
        case STREAM_DEFINITION: return get_xref_file2_handle();
        default: return get_sort_file2_handle();
    }
}

// Bytes the area would hold with the given capacities, the ordering
// arrays included.
size_t area_bytes(size_t nText, size_t nIds, size_t nFamilies, size_t nPointers, size_t nDefinitions) {
    return nText + nIds * (sizeof(IdEntry) + 2 * sizeof(uint32_t) + 3 * sizeof(uint32_t)) +
           nFamilies * 2 * sizeof(FamilyLink) + nPointers * 2 * sizeof(PointerLink) +
           nDefinitions * 2 * sizeof(DefinitionLink) +
           (findings_active() ? (nFamilies + nPointers + nDefinitions) * sizeof(int64_t) : 0);
}

size_t grown(size_t nSize, size_t nCapacity, size_t nMore, size_t nMinimum) {
    if (nSize + nMore <= nCapacity) return nCapacity;
    size_t n = std::max(nCapacity, nMinimum);
    while (n < nSize + nMore) n *= 2;
    return n;
}

uint32_t hash_text(const char* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
    return h;
}

void rehash(size_t nSlots) {
    area.slots.assign(nSlots, 0);
    size_t nMask = nSlots - 1;
    for (uint32_t i = 0; i < area.ids.size(); i++) {
        size_t k = area.ids[i].nHash & nMask;
        while (area.slots[k] != 0) k = (k + 1) & nMask;
        area.slots[k] = i + 1;
    }
}

void clear_area() {
    nAreaGeneration++;
    area.text.clear();
    area.ids.clear();
    std::fill(area.slots.begin(), area.slots.end(), 0);
    area.families.clear();
    area.pointers.clear();
    area.definitions.clear();
    area.offsets.clear();
    area.order.clear();
    area.rank.clear();
    area.holderRank.clear();
    area.nSequence = 0;
    area.bOrdered = false;
}

void spill();

// Makes room for texts of nText bytes, nIds new entries, nFamilies family
// links and nPointers pointers: grows the arrays while the area stays within
// its budget, else writes the area out first. An area holding nothing grows
// whatever the budget, so that any one link fits.
[[gnu::noinline]] void grow_area(size_t nText, size_t nIds, size_t nFamilies, size_t nPointers,
                                  size_t nDefinitions) {
    for (int nTry = 0; nTry < 2; nTry++) {
        size_t cText = grown(area.text.size(), area.text.capacity(), nText, 4096);
        size_t cIds = grown(area.ids.size(), area.ids.capacity(), nIds, 256);
        size_t cFamilies = grown(area.families.size(), area.families.capacity(), nFamilies, 256);
        size_t cPointers = grown(area.pointers.size(), area.pointers.capacity(), nPointers, 256);
        size_t cDefinitions = grown(area.definitions.size(), area.definitions.capacity(), nDefinitions, 256);
        bool bEmpty = area.ids.empty() && area.families.empty() && area.pointers.empty();
        if (nTry == 0 && !bEmpty && area_bytes(cText, cIds, cFamilies, cPointers, cDefinitions) > nBudget) {
            spill();
            continue;
        }
        area.text.reserve(cText);
        area.families.reserve(cFamilies);
        area.pointers.reserve(cPointers);
        area.definitions.reserve(cDefinitions);
        if (cIds != area.ids.capacity() || area.slots.size() < 2 * cIds) {
            area.ids.reserve(cIds);
            rehash(2 * cIds);
        }
        return;
    }
}

inline void make_room(size_t nText, size_t nIds, size_t nFamilies, size_t nPointers, size_t nDefinitions) {
    if (area.text.size() + nText > area.text.capacity() || area.ids.size() + nIds > area.ids.capacity() ||
        area.families.size() + nFamilies > area.families.capacity() ||
        area.pointers.size() + nPointers > area.pointers.capacity() ||
        area.definitions.size() + nDefinitions > area.definitions.capacity())
        grow_area(nText, nIds, nFamilies, nPointers, nDefinitions);
}

// The arena may hold no byte at all (only empty identifiers met).
const char* arena() { return area.text.data() != nullptr ? area.text.data() : ""; }

// Identifiers are short: compared in line rather than through a call.
inline bool same_bytes(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i]) return false;
    return true;
}

// The entry of a text, made when new. Room for it was made.
uint32_t intern(const char* p, size_t n) {
    uint32_t h = hash_text(p, n);
    size_t nMask = area.slots.size() - 1;
    size_t k = h & nMask;
    for (uint32_t s; (s = area.slots[k]) != 0; k = (k + 1) & nMask) {
        const IdEntry& e = area.ids[s - 1];
        if (e.nHash == h && e.nLength == n && same_bytes(arena() + e.nOffset, p, n)) return s - 1;
    }
    IdEntry e = {static_cast<uint32_t>(area.text.size()), static_cast<uint32_t>(n), h, 0, fold_key(p, n)};
    area.text.insert(area.text.end(), p, p + n);
    area.ids.push_back(e);
    area.slots[k] = static_cast<uint32_t>(area.ids.size());
    return static_cast<uint32_t>(area.ids.size() - 1);
}

const char* id_text(uint32_t nId) { return arena() + area.ids[nId].nOffset; }

// The entry of the record's own identifier, met by every link of the record,
// is kept from one link to the next: the area's generation tells it is
// still in the area.
uint32_t nRootGeneration = 0;
uint32_t nRootId = 0;

uint32_t intern_root(const char* p, size_t n) {
    if (nRootGeneration == nAreaGeneration) {
        const IdEntry& e = area.ids[nRootId];
        if (e.nLength == n && same_bytes(arena() + e.nOffset, p, n)) return nRootId;
    }
    nRootId = intern(p, n);
    nRootGeneration = nAreaGeneration;
    return nRootId;
}

// Stable sort of v by key(element), a rank below the number of entries.
std::vector<FamilyLink>& scratch_for(std::vector<FamilyLink>&) { return area.familyScratch; }
std::vector<PointerLink>& scratch_for(std::vector<PointerLink>&) { return area.pointerScratch; }
std::vector<DefinitionLink>& scratch_for(std::vector<DefinitionLink>&) { return area.definitionScratch; }

template <class T, class Key>
void counting_sort(std::vector<T>& v, Key key) {
    if (v.size() < 2) return;
    std::vector<uint32_t>& counts = area.rank;  // no longer needed once the links hold ranks
    std::fill(counts.begin(), counts.end(), 0);
    for (const T& x : v) counts[key(x)]++;
    uint32_t nSum = 0;
    for (uint32_t& c : counts) {
        uint32_t n = c;
        c = nSum;
        nSum += n;
    }
    std::vector<T>& out = scratch_for(v);
    if (out.size() < v.size()) out.resize(std::max(v.size(), v.capacity()));
    for (const T& x : v) out[counts[key(x)]++] = x;
    std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(v.size()), v.begin());
}

// Orders the entries, turns the links' entry numbers into ranks and sorts
// the links. Nothing is added to the area after it.
void order_area() {
    if (area.bOrdered) return;
    size_t n = area.ids.size();
    area.order.resize(n);
    for (uint32_t i = 0; i < n; i++) area.order[i] = i;
    // By key, eight bits at a time from the lowest (stable passes), then
    // each run of equal keys by the whole text.
    area.rank.resize(n);
    std::vector<uint32_t>& other = area.rank;
    for (int nShift = 0; nShift < 64 && n > 1; nShift += 8) {
        uint32_t anCount[257] = {0};
        for (uint32_t i : area.order) anCount[((area.ids[i].nKey >> nShift) & 0xFF) + 1]++;
        if (anCount[((area.ids[area.order[0]].nKey >> nShift) & 0xFF) + 1] == n) continue;  // one digit
        for (int d = 0; d < 256; d++) anCount[d + 1] += anCount[d];
        for (uint32_t i : area.order) other[anCount[(area.ids[i].nKey >> nShift) & 0xFF]++] = i;
        area.order.swap(other);
    }
    for (size_t a = 0; a < n;) {
        size_t b = a + 1;
        while (b < n && area.ids[area.order[b]].nKey == area.ids[area.order[a]].nKey) b++;
        if (b - a > 1)
            std::sort(area.order.begin() + static_cast<std::ptrdiff_t>(a), area.order.begin() + static_cast<std::ptrdiff_t>(b),
                      [](uint32_t x, uint32_t y) {
                          return id_compare(id_text(x), area.ids[x].nLength, id_text(y), area.ids[y].nLength) < 0;
                      });
        a = b;
    }
    area.rank.resize(n);
    area.holderRank.resize(n);
    uint32_t nHolderRank = 0;
    for (uint32_t r = 0; r < n; r++) {
        uint32_t i = area.order[r];
        if (r > 0) {
            uint32_t j = area.order[r - 1];
            if (area.ids[j].nKey != area.ids[i].nKey ||
                fold_compare(id_text(j), area.ids[j].nLength, id_text(i), area.ids[i].nLength, kHolderKey) != 0)
                nHolderRank++;
        }
        area.rank[i] = r;
        area.holderRank[r] = nHolderRank;
    }
    for (FamilyLink& f : area.families) {
        f.nFamily = area.rank[f.nFamily];
        f.nIndividual = area.rank[f.nIndividual];
    }
    for (PointerLink& p : area.pointers) {
        p.nTarget = area.rank[p.nTarget];
        p.nHolder = area.rank[p.nHolder];
    }
    for (DefinitionLink& d : area.definitions) d.nId = area.rank[d.nId];
    // The links are in sequence order: two stable counting sorts, by the
    // second key and then by the first, order them by both keys and then
    // sequence. The rank array serves as the counts.
    counting_sort(area.families, [](const FamilyLink& f) { return f.nIndividual; });
    counting_sort(area.families, [](const FamilyLink& f) { return f.nFamily; });
    counting_sort(area.pointers, [](const PointerLink& p) { return area.holderRank[p.nHolder]; });
    counting_sort(area.pointers, [](const PointerLink& p) { return p.nTarget; });
    counting_sort(area.definitions, [](const DefinitionLink& d) { return d.nId; });
    area.bOrdered = true;
}

// A link of the ordered area.
void set_text1(Link* l, uint32_t nRank) {
    const IdEntry& e = area.ids[area.order[nRank]];
    l->lp1 = arena() + e.nOffset;
    l->n1 = e.nLength;
    l->nKey1 = e.nKey;
}
void set_text2(Link* l, uint32_t nRank) {
    const IdEntry& e = area.ids[area.order[nRank]];
    l->lp2 = arena() + e.nOffset;
    l->n2 = e.nLength;
    l->nKey2 = e.nKey;
}

int64_t offset_of_sequence(uint32_t nSequence) {
    return nSequence < area.offsets.size() ? area.offsets[nSequence] : -1;
}

Link family_link(const FamilyLink& f) {
    Link l;
    l.nOffset = offset_of_sequence(f.nSequence);
    set_text1(&l, f.nFamily);
    set_text2(&l, f.nIndividual);
    l.chType = f.chType;
    l.chRole = f.chRole;
    l.chSex = f.chSex;
    return l;
}

Link pointer_link(const PointerLink& p) {
    Link l;
    l.nOffset = offset_of_sequence(p.nSequence);
    set_text1(&l, p.nTarget);
    set_text2(&l, p.nHolder);
    return l;
}

Link definition_link(const DefinitionLink& d) {
    Link l;
    l.nOffset = offset_of_sequence(d.nSequence);
    set_text1(&l, d.nId);
    return l;
}

// ---- Runs --------------------------------------------------------------------------

void put_u32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_i64(unsigned char* p, int64_t v) {
    uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; i++) p[i] = static_cast<unsigned char>(u >> (8 * i));
}
int64_t get_i64(const unsigned char* p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; i--) u = u << 8 | p[i];
    return static_cast<int64_t>(u);
}
uint32_t get_u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

constexpr size_t kOutBlock = 64 * 1024;

// Run records are gathered here and written in blocks.
struct OutBuffer {
    unsigned char ach[kOutBlock + 2 * 65536 + 64];  // a block and one more record of the longest texts
    size_t n = 0;
    bool empty() const { return n == 0; }
    size_t size() const { return n; }
    const unsigned char* data() const { return ach; }
    void clear() { n = 0; }
};
OutBuffer outBuffer;

bool flush_out(FILE* fp) {
    bool bOk = outBuffer.empty() || std::fwrite(outBuffer.data(), 1, outBuffer.size(), fp) == outBuffer.size();
    outBuffer.clear();
    return bOk;
}

bool write_link(FILE* fp, const Link& l) {
    unsigned char h[kRunHeader];
    put_u32(h, l.n1);
    put_u32(h + 4, l.n2);
    put_u32(h + 8, 0);
    h[12] = l.chType;
    h[13] = l.chRole;
    h[14] = l.chSex;
    h[15] = 0;
    put_i64(h + 16, l.nOffset);
    size_t nNeed = sizeof h + l.n1 + l.n2;
    if (nNeed > sizeof outBuffer.ach - outBuffer.n) return false;  // no node holds texts this long
    unsigned char* q = outBuffer.ach + outBuffer.n;
    outBuffer.n += nNeed;
    std::memcpy(q, h, sizeof h);
    if (l.n1 > 0) std::memcpy(q + sizeof h, l.lp1, l.n1);
    if (l.n2 > 0) std::memcpy(q + sizeof h + l.n1, l.lp2, l.n2);
    return outBuffer.size() < kOutBlock || flush_out(fp);
}

// The stream's work file with its header written; null (and the stream
// failed) when there is none or it cannot be written.
FILE* run_file(Stream s) {
    RunSet& rs = aRuns[s];
    FILE* fp = stream_file(s);
    if (fp == nullptr) rs.bFailed = true;
    if (rs.bFailed) return nullptr;
    if (!rs.bHeader) {
        if (std::fwrite(kRunMagic, 1, kMagicSize, fp) != kMagicSize || std::fflush(fp) != 0) {
            rs.bFailed = true;
            return nullptr;
        }
        rs.bHeader = true;
    }
    return fp;
}

template <class Each>
void write_run(Stream s, Each each) {
    FILE* fp = run_file(s);
    if (fp == nullptr) return;
    RunSet& rs = aRuns[s];
    int64_t nBegin = ftello(fp);
    outBuffer.clear();
    bool bOk = nBegin >= 0 && each([fp](const Link& l) { return write_link(fp, l); }) && flush_out(fp);
    int64_t nEnd = bOk ? ftello(fp) : -1;
    if (!bOk || nEnd < nBegin || std::ferror(fp)) {
        rs.bFailed = true;
        return;
    }
    if (nEnd > nBegin) rs.runs.emplace_back(nBegin, nEnd);
}

// Writes the area out as one run per stream and clears it.
void spill() {
    order_area();
    write_run(STREAM_FAMILY, [](auto put) {
        for (const FamilyLink& f : area.families)
            if (!put(family_link(f))) return false;
        return true;
    });
    write_run(STREAM_DEFINITION, [](auto put) {
        for (const DefinitionLink& d : area.definitions)
            if (!put(definition_link(d))) return false;
        return true;
    });
    write_run(STREAM_POINTER, [](auto put) {
        for (const PointerLink& p : area.pointers)
            if (!put(pointer_link(p))) return false;
        return true;
    });
    nSpills++;
    clear_area();
}

// Reads one run back through a window of its own.
struct RunReader {
    int fd = -1;
    int64_t nNext = 0, nEnd = 0;  // file offsets still to read
    std::vector<unsigned char> window;
    size_t nPos = 0, nLen = 0;    // unread bytes window[nPos, nLen)
    bool bError = false;

    // At least n contiguous unread bytes, reading more as needed.
    bool need(size_t n) {
        if (nLen - nPos >= n) return true;
        std::memmove(window.data(), window.data() + nPos, nLen - nPos);
        nLen -= nPos;
        nPos = 0;
        if (window.size() < n) window.resize(n);
        while (nLen < n) {
            size_t nWant = window.size() - nLen;
            if (static_cast<int64_t>(nWant) > nEnd - nNext) nWant = static_cast<size_t>(nEnd - nNext);
            if (nWant == 0) return false;
            ssize_t k = pread(fd, window.data() + nLen, nWant, nNext);
            if (k <= 0) {
                bError = true;
                return false;
            }
            nLen += static_cast<size_t>(k);
            nNext += k;
        }
        return true;
    }

    bool at_end() const { return nPos == nLen && nNext >= nEnd; }

    // The next record; false at the end of the run or when it is damaged.
    bool next(Link* l) {
        if (at_end()) return false;
        if (!need(kRunHeader)) return (bError = true, false);
        const unsigned char* h = window.data() + nPos;
        uint32_t n1 = get_u32(h), n2 = get_u32(h + 4);
        if (n1 > kMaxText || n2 > kMaxText) return (bError = true, false);
        if (!need(kRunHeader + n1 + n2)) return (bError = true, false);
        h = window.data() + nPos;
        l->n1 = n1;
        l->n2 = n2;
        l->chType = h[12];
        l->chRole = h[13];
        l->chSex = h[14];
        l->nOffset = get_i64(h + 16);
        l->lp1 = reinterpret_cast<const char*>(h + kRunHeader);
        l->lp2 = l->lp1 + n1;
        l->nKey1 = fold_key(l->lp1, n1);
        l->nKey2 = fold_key(l->lp2, n2);
        nPos += kRunHeader + n1 + n2;
        return true;
    }
};

// One source of a merge: a run in its file, or the area in place.
struct Source {
    RunReader reader;
    bool bArea = false;
    size_t nIndex = 0;  // area: next element
    Link link;          // current record
    bool bHave = false;
};

// The merged links of one stream in order, equal keys in input order (runs
// in the order written, the area last).
class Merge {
public:
    Merge(Stream s) : stream(s) {}

    // False when the stream's work file cannot be read.
    bool open() {
        const RunSet& rs = aRuns[stream];
        FILE* fp = stream_file(stream);
        if (!rs.runs.empty()) {
            if (fp == nullptr || std::fflush(fp) != 0) return false;
            size_t nWindow = std::max(kMinWindow, kMergeWindows / rs.runs.size());
            sources.resize(rs.runs.size() + 1);
            for (size_t i = 0; i < rs.runs.size(); i++) {
                RunReader& r = sources[i].reader;
                r.fd = fileno(fp);
                r.nNext = rs.runs[i].first;
                r.nEnd = rs.runs[i].second;
                r.window.resize(nWindow);
            }
        } else {
            sources.resize(1);
        }
        sources.back().bArea = true;
        for (size_t i = 0; i < sources.size(); i++) {
            advance(sources[i]);
            if (sources[i].bHave) heap.push_back(i);
            if (failed()) return false;
        }
        std::make_heap(heap.begin(), heap.end(), Later{this});
        return true;
    }

    // The current smallest link, or null when none is left.
    const Link* peek() const { return heap.empty() ? nullptr : &sources[heap.front()].link; }

    void pop() {
        std::pop_heap(heap.begin(), heap.end(), Later{this});
        size_t i = heap.back();
        advance(sources[i]);
        if (sources[i].bHave) std::push_heap(heap.begin(), heap.end(), Later{this});
        else heap.pop_back();
    }

    bool failed() const { return bFailed; }

private:
    struct Later {
        const Merge* m;
        bool operator()(size_t a, size_t b) const {
            int r = link_compare(m->stream, m->sources[a].link, m->sources[b].link);
            return r != 0 ? r > 0 : a > b;
        }
    };

    void advance(Source& src) {
        if (!src.bArea) {
            src.bHave = src.reader.next(&src.link);
            if (src.reader.bError) bFailed = true;
            return;
        }
        src.bHave = false;
        switch (stream) {
            case STREAM_FAMILY:
                if (src.nIndex < area.families.size()) {
                    src.link = family_link(area.families[src.nIndex++]);
                    src.bHave = true;
                }
                break;
            case STREAM_POINTER:
                if (src.nIndex < area.pointers.size()) {
                    src.link = pointer_link(area.pointers[src.nIndex++]);
                    src.bHave = true;
                }
                break;
            default:
                if (src.nIndex < area.definitions.size()) {
                    src.link = definition_link(area.definitions[src.nIndex++]);
                    src.bHave = true;
                }
                break;
        }
    }

    Stream stream;
    std::vector<Source> sources;
    std::vector<size_t> heap;
    bool bFailed = false;
};

// ---- Findings ----------------------------------------------------------------------

// A progress line as "%ld" and ten blanks and a carriage return print it.
size_t format_count(char* lp, int32_t cnt) {
    char szDigits[16];
    size_t n = 0;
    uint32_t u = cnt < 0 ? 0u - static_cast<uint32_t>(cnt) : static_cast<uint32_t>(cnt);
    do szDigits[n++] = static_cast<char>('0' + u % 10);
    while ((u /= 10) != 0);
    size_t k = 0;
    if (cnt < 0) lp[k++] = '-';
    while (n > 0) lp[k++] = szDigits[--n];
    std::memcpy(lp + k, "          \r", 11);
    return k + 11;
}

void report_count(int32_t cnt) {
    char sz[32];
    std::fwrite(sz, 1, format_count(sz, cnt), stderr);
}

void next_progress(int32_t* pcnt) {
    if (*pcnt % 10 == 0) report_count(*pcnt);
    *pcnt = *pcnt == INT32_MAX ? 0 : *pcnt + 1;
}

// Writes and counts one finding about the link at nOffset; the texts are
// printed as "%s" prints them.
void finding(FILE* fpErr, int64_t nOffset, const char* lpFormat, const std::string& s1,
             const std::string& s2 = std::string()) {
    std::fprintf(fpErr, lpFormat, s1.c_str(), s2.c_str());
    increment_xref_error_count();
    if (findings_active()) findings_add_xref(nOffset, lpFormat, s1.c_str(), s2.c_str());
}

// 1 when the stream holds everything written to it so far.
bool flushed(FILE* fp) { return fp != nullptr && std::fflush(fp) == 0 && !std::ferror(fp); }

bool same_text(const std::string& s, const char* p, uint32_t n) {
    return s.size() == n && (n == 0 || std::memcmp(s.data(), p, n) == 0);
}

// The links of one individual within one family.
struct Group {
    std::string individual;
    size_t nRecords = 0, nFamilyReferences = 0, nIndividualReferences = 0;
    uint8_t chFamilyRole = 0;  // of the first family-side link
    uint8_t chSex = 0;         // of the first individual-side link
    int64_t nFirstFamily = -1, nSecondFamily = -1, nFirstIndividual = -1;  // their offsets
};

// One family's state while its groups go by.
struct FamilyCheck {
    explicit FamilyCheck(FILE* fp) : fpErr(fp) {}
    FILE* fpErr;
    std::string family;
    bool bHaveHusband = false, bHaveWife = false;
    Group g;
    int32_t cnt = 1;

    void close_group() {
        if (g.nRecords == 0) return;
        if (g.nRecords == 1) {
            if (g.nFamilyReferences > g.nIndividualReferences)
                finding(fpErr, g.nFirstFamily, "FAM:  INDI @%s@ was in, but didn't point to FAM @%s@.\n",
                        g.individual, family);
            else
                finding(fpErr, g.nFirstIndividual, "INDI: INDI @%s@ pointed to, but was not in  FAM @%s@.\n",
                        g.individual, family);
        }
        if (g.nRecords > 2 && g.nFamilyReferences >= g.nIndividualReferences)
            finding(fpErr, g.nSecondFamily, "Multiple references from family %s to individual %s.\n", family,
                    g.individual);
        if (g.nFamilyReferences > 0) {
            uint8_t chRole = g.chFamilyRole;
            bool bIndividual = g.nIndividualReferences > 0;
            if (chRole == 'H' && bHaveHusband) {
                finding(fpErr, g.nFirstFamily, "More than one husband in family %s\n", family);
            } else if (chRole == 'W' && bHaveWife) {
                finding(fpErr, g.nFirstFamily, "More than one wife in family %s\n", family);
            } else if (chRole == 'H') {
                bHaveHusband = true;
                // GEDCOM 7 lets either partner be of any sex.
                if (bIndividual && g.chSex != 'M' && !dialect_is_gedcom7())
                    finding(fpErr, g.nFirstFamily, "FAM @%s@ contains HUSB who isn't male.\n", family);
            } else if (chRole == 'W') {
                bHaveWife = true;
                if (bIndividual && g.chSex != 'F' && !dialect_is_gedcom7())
                    finding(fpErr, g.nFirstFamily, "FAM @%s@ contains WIFE who isn't female.\n", family);
            }
        }
        std::string individual = std::move(g.individual);  // its memory is kept
        g = Group();
        g.individual = std::move(individual);
        g.individual.clear();
        next_progress(&cnt);
    }

    void add(const Link& l) {
        if (bFirst || !same_text(family, l.lp1, l.n1)) {
            close_group();
            family.assign(l.lp1, l.n1);
            bHaveHusband = bHaveWife = false;
        } else if (!same_text(g.individual, l.lp2, l.n2)) {
            close_group();
        }
        bFirst = false;
        if (g.nRecords == 0) g.individual.assign(l.lp2, l.n2);
        g.nRecords++;
        if (l.chType == 'F') {
            if (g.nFamilyReferences == 1) g.nSecondFamily = l.nOffset;
            if (g.nFamilyReferences++ == 0) {
                g.chFamilyRole = l.chRole;
                g.nFirstFamily = l.nOffset;
            }
        } else if (g.nIndividualReferences++ == 0) {
            g.chSex = l.chSex;
            g.nFirstIndividual = l.nOffset;
        }
    }

    bool bFirst = true;
};

// ---- Capture helpers ---------------------------------------------------------------

struct Text {
    const char* p = "";
    size_t n = 0;
};

// The identifier of a line without its "@" signs; empty when it has none.
Text xref_of(NODE* nd) {
    Text t;
    const char* p = ged_get_xref(nd);
    if (p == nullptr) return t;
    p++;
    size_t n = 0;
    while (p[n] != '\0' && p[n] != '@') n++;
    t.p = p;
    t.n = n;
    return t;
}

// The pointer of a value that begins with "@", without its "@" signs;
// empty unless it is closed by "@" and not empty.
Text pointer_of(NODE* nd) {
    Text t;
    const char* p = ged_get_value(nd);
    if (p == nullptr || *p != '@') return t;
    p++;
    size_t n = 0;
    while (p[n] != '\0' && p[n] != '@') n++;
    if (p[n] == '@') {
        t.p = p;
        t.n = n;
        while (t.n > 0 && p[t.n - 1] == ' ') t.n--;  // as a blank-padded field would hold it
    }
    return t;
}

// The tag, up to a blank or the end.
Text tag_of(NODE* nd) {
    Text t;
    const char* p = ged_get_tag(nd);
    if (p == nullptr) return t;
    size_t n = 0;
    while (p[n] != '\0' && p[n] != ' ') n++;
    t.p = p;
    t.n = n;
    return t;
}

bool is_tag(const Text& t, const char* lpTag) {
    return t.n == std::strlen(lpTag) && std::memcmp(t.p, lpTag, t.n) == 0;
}

// The null pointer of the grammar's version (7.0's @VOID@) points to nothing.
bool is_null_pointer(const Text& t) {
    char sz[16];
    if (t.n == 0 || t.n >= sizeof sz) return false;
    std::memcpy(sz, t.p, t.n);
    sz[t.n] = '\0';
    return dialect_is_null_pointer(sz) != 0;
}

// Record tags whose definitions count, and pointer tags (FAMC below level 1
// only, checked by the caller) whose pointers count.
constexpr const char* aDefinitionTags[] = {"SUBN", "SUBM", "INDI", "FAM", "OBJE", "NOTE", "SOUR", "REPO", "SNOTE"};
constexpr const char* aPointerTags[] = {"SUBN", "SUBM", "ANCI", "DESI", "ASSO", "ALIA", "FAMC",
                                        "OBJE", "NOTE", "SOUR", "REPO", "SNOTE"};

template <size_t N>
bool tag_in(const char* const (&aTags)[N], const Text& t) {
    for (const char* lpTag : aTags)
        if (is_tag(t, lpTag)) return true;
    return false;
}

// The next sequence number, with the offset of its line while findings are
// collected.
uint32_t next_sequence(NODE* nd) {
    if (findings_active()) {
        area.offsets.resize(area.nSequence, -1);
        area.offsets.push_back(findings_offset_of(nd));
    }
    return area.nSequence++;
}

// The SEX line found under ndSexParent, so that a record with many FAMC or
// FAMS lines is searched for it once, not once per line. Valid for the
// record being walked only: forget_record_sex drops it between records.
NODE* ndSexParent = nullptr;
NODE* ndSexFound = nullptr;

}  // namespace

// ---- Capture ----------------------------------------------------------------

void reset_xref_capture(void)
{
    area = Area();  // the memory of an earlier pass, sized for its budget, goes
    nAreaGeneration++;
    for (RunSet& rs : aRuns) rs = RunSet();
    nBudget = nNextBudget;
    nSpills = 0;
    forget_record_sex();
}

void forget_record_sex(void)
{
    ndSexParent = nullptr;
    ndSexFound = nullptr;
}

size_t set_xref_capture_budget(size_t nBytes)
{
    size_t nOld = nNextBudget;
    nNextBudget = std::max(nBytes, kMinimumBudget);
    return nOld;
}

int32_t get_xref_spill_count(void) { return nSpills; }

int16_t store_family_xref(InternalNode* ndData, InternalNode* ndGrammar) {
    (void)ndGrammar;
    Text tag = tag_of(ndData);
    Text family, individual;
    FamilyLink f = {0, 0, 0, 0, ' ', ' ', 0};
    if (is_tag(tag, "FAMC") || is_tag(tag, "FAMS")) {
        family = pointer_of(ndData);
        individual = xref_of(ged_get_root(ndData));
        f.chType = static_cast<uint8_t>(tag.p[3]);
        NODE* ndParent = ged_get_parent(ndData);
        if (ndParent != ndSexParent || ndParent == nullptr) {
            ndSexParent = ndParent;
            ndSexFound = ged_ask_string(ndParent, "SEX", 1);
        }
        const char* lpSex = ndSexFound != nullptr ? ged_get_value(ndSexFound) : nullptr;
        f.chSex = static_cast<uint8_t>(lpSex != nullptr && lpSex[0] != '\0' ? lpSex[0] : ' ');
    } else if (is_tag(tag, "HUSB") || is_tag(tag, "WIFE") || is_tag(tag, "CHIL")) {
        family = xref_of(ged_get_root(ndData));
        individual = pointer_of(ndData);
        f.chType = 'F';
        f.chRole = static_cast<uint8_t>(tag.p[0]);
    } else {
        return 0;
    }
    if (is_null_pointer(family) || is_null_pointer(individual)) return 0;
    make_room(family.n + individual.n, 2, 1, 0, 0);
    bool bIndividualSide = f.chType != 'F';
    f.nFamily = bIndividualSide ? intern(family.p, family.n) : intern_root(family.p, family.n);
    f.nIndividual = bIndividualSide ? intern_root(individual.p, individual.n) : intern(individual.p, individual.n);
    f.nSequence = next_sequence(ndData);
    area.families.push_back(f);
    aRuns[STREAM_FAMILY].nLinks++;
    return 0;
}

int16_t store_xref(InternalNode* ndData, InternalNode* ndGrammar) {
    (void)ndGrammar;
    Text tag = tag_of(ndData);
    NODE* ndParent = ged_get_parent(ndData);
    if (ndParent == nullptr) {
        Text xref = xref_of(ndData);
        bool bCounts = tag_in(aDefinitionTags, tag);
        if (dialect_is_gedcom7()) {
            // A GEDCOM 7 record may have no identifier: nothing can point to
            // it. An extension record (0 @U1@ _USER) may be pointed to.
            if (xref.n == 0) return 0;
            if (!bCounts && tag.n > 0 && tag.p[0] == '_') bCounts = true;
        }
        if (!bCounts) return 0;
        make_room(xref.n, 1, 0, 0, 1);
        DefinitionLink d;
        d.nId = intern_root(xref.p, xref.n);  // the record's own identifier, met again by its links
        d.nSequence = next_sequence(ndData);
        area.definitions.push_back(d);
        return 0;
    }
    Text target = pointer_of(ndData);
    if (target.n == 0) return 0;  // not a pointer (a NOTE with text, say)
    if (is_null_pointer(target)) return 0;
    bool bBelowLevel1 = ged_get_parent(ndParent) != nullptr;
    if (is_tag(tag, "FAMC") ? !bBelowLevel1 : !tag_in(aPointerTags, tag)) return 0;
    NODE* ndRoot = ged_get_root(ndData);
    Text holder = xref_of(ndRoot);
    if (holder.n == 0) holder = tag_of(ndRoot);
    make_room(target.n + holder.n, 2, 0, 1, 0);
    PointerLink p;
    p.nTarget = intern(target.p, target.n);
    p.nHolder = intern_root(holder.p, holder.n);
    p.nSequence = next_sequence(ndData);
    area.pointers.push_back(p);
    aRuns[STREAM_POINTER].nLinks++;
    return 0;
}

void report_sort_progress(int32_t cnt) {
    if (cnt % 100 == 0) report_count(cnt);
}

// ---- Analysis -----------------------------------------------------------------

int16_t analyze_family_cross_references(void) {
    FILE* fpWork = get_xref_file_handle();
    RunSet& rs = aRuns[STREAM_FAMILY];
    if (fpWork == nullptr || !flushed(fpWork) || run_file(STREAM_FAMILY) == nullptr || rs.bFailed) return -1;
    order_area();

    // The family links pass by twice as lines once did: read, then written.
    uint64_t nTicks = 2 * rs.nLinks;
    std::string ticks;
    for (uint64_t c = 0; c < nTicks && c <= INT32_MAX; c += 100) {
        char sz[32];
        ticks.append(sz, format_count(sz, static_cast<int32_t>(c)));
        if (ticks.size() >= 8192) {
            std::fwrite(ticks.data(), 1, ticks.size(), stderr);
            ticks.clear();
        }
    }
    std::fwrite(ticks.data(), 1, ticks.size(), stderr);

    // The work file becomes the error file.
    set_xref_file_handle(nullptr);
    std::fclose(fpWork);
    FILE* fpErr = platform_open_work(kErrorFileName, 1);
    if (fpErr == nullptr) return -1;
    set_xref_file_handle(fpErr);

    Merge m(STREAM_FAMILY);
    if (!m.open()) return -1;
    FamilyCheck check(fpErr);
    for (const Link* l; (l = m.peek()) != nullptr; m.pop()) check.add(*l);
    check.close_group();
    if (m.failed() || !flushed(fpErr)) return -1;
    return 0;
}

int16_t analyze_cross_references(void) {
    RunSet& rsDefinitions = aRuns[STREAM_DEFINITION];
    RunSet& rsPointers = aRuns[STREAM_POINTER];
    if (run_file(STREAM_DEFINITION) == nullptr || run_file(STREAM_POINTER) == nullptr || rsDefinitions.bFailed ||
        rsPointers.bFailed)
        return -1;
    order_area();

    // Reopen the error file for update at its end: the pointer findings
    // follow the family findings.
    FILE* fpErr = set_xref_file_handle(nullptr);
    if (fpErr != nullptr && std::fclose(fpErr) != 0) return -1;
    fpErr = platform_open_work(kErrorFileName, 0);
    if (fpErr == nullptr) return -1;
    if (std::fseek(fpErr, 0, SEEK_END) != 0) {
        std::fclose(fpErr);
        return -1;
    }
    set_xref_file_handle(fpErr);

    Merge definitions(STREAM_DEFINITION);
    Merge pointers(STREAM_POINTER);
    if (!definitions.open() || !pointers.open()) return -1;
    int32_t cnt = 1;
    std::string id;
    for (;;) {
        const Link* d = definitions.peek();
        const Link* p = pointers.peek();
        if (d == nullptr && p == nullptr) break;
        const Link* first = d == nullptr ? p : p == nullptr ? d : id_compare(d->lp1, d->n1, p->lp1, p->n1) <= 0 ? d : p;
        id.assign(first->lp1, first->n1);
        // Every definition after the first is a finding, every pointer to an
        // identifier defined nowhere.
        bool bDefined = false;
        for (; (d = definitions.peek()) != nullptr && same_text(id, d->lp1, d->n1); definitions.pop()) {
            if (bDefined) finding(fpErr, d->nOffset, "Cross-reference %s has already been used.\n", id);
            bDefined = true;
        }
        for (; (p = pointers.peek()) != nullptr && same_text(id, p->lp1, p->n1); pointers.pop())
            if (!bDefined)
                finding(fpErr, p->nOffset, "Record %s incorrectly points to record %s.\n", std::string(p->lp2, p->n2),
                        id);
        next_progress(&cnt);
    }
    if (definitions.failed() || pointers.failed() || !flushed(fpErr)) return -1;
    return 0;
}
