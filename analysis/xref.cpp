// Cross-reference capture and checks (see xref.h).
//
// The capture area: the longer identifier texts (one arena), the entries (an
// array holding each identifier's first eight bytes, reached from the text
// through an open-addressing table of entry numbers tagged with hash bits),
// and three link arrays of entry numbers: family links, pointers and
// definitions. Nothing in the area points outside it, so that writing it out
// and clearing it loses nothing. The hooks queue their links briefly so that
// the table's cache misses for a batch of look-ups overlap.
//
// Writing out (a spill, and the end of the pass): the entries are ordered by
// identifier once and moved to their ranks; each link array is then ordered
// by the ranks of its identifiers (stable: equal links stay in input order;
// family and pointer links through an order array, definitions in place),
// and written as one run of records carrying their identifier texts. The
// last area is not written: it is read in place, as the last source of the
// merge.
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
// Every run record: the byte kRecordMark; varint first-text length + 1, or
// 0 for the first text of the record before; varint second-text length
// (not in definition runs); type, role and sex bytes (family runs only);
// varint offset + 1 of the line (only in runs written while findings are
// collected); then the texts. A run file starts with kRunMagic; a run is a
// byte range of it.
#include "analysis/xref.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/counters.h"
#include "analysis/dialect.h"
#include "analysis/findings.h"
#include "ged/gednode.h"
#include "ged/gedtree.h"
#include "sys/growarray.h"
#include "sys/handles.h"
#include "sys/platform.h"

namespace {

constexpr size_t kDefaultBudget = 8u << 20;   // the capture area, bytes
constexpr size_t kMinimumBudget = 4096;
constexpr size_t kHolderKey = 11;             // holder characters that order pointers
constexpr size_t kMergeWindows = 1u << 18;    // read-ahead of a merge, shared by its runs, so that
constexpr size_t kMinWindow = 4096;           // ... memory stays the same whatever their number
constexpr uint32_t kMaxText = 1u << 20;       // longer texts in a run mean a damaged file
const char kRunMagic[] = "MARVEK link runs 2\n";
constexpr unsigned char kRecordMark = 0xA5;   // begins every run record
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
    if (n1 == n2 && (n1 == 0 || std::memcmp(lp1, lp2, n1) == 0)) return 0;  // the common case in a merge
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

// The first eight bytes of a text of n bytes, zeros past its end, as they
// lie in memory; no byte past the text is read.
inline uint64_t load_prefix(const char* p, size_t n) {
    uint64_t v = 0;
    if (n >= 8) {
        std::memcpy(&v, p, 8);
    } else if constexpr (std::endian::native == std::endian::little) {
        const auto* q = reinterpret_cast<const unsigned char*>(p);
        if (n >= 4) {
            // Two loads that overlap cover 4 to 7 bytes.
            uint32_t nLow, nHigh;
            std::memcpy(&nLow, q, 4);
            std::memcpy(&nHigh, q + n - 4, 4);
            v = nLow | (uint64_t{nHigh} << (8 * (n - 4)));
        } else if (n > 0) {
            v = uint64_t{q[0]} | (uint64_t{q[n / 2]} << (8 * (n / 2))) | (uint64_t{q[n - 1]} << (8 * (n - 1)));
        }
    } else {
        unsigned char ach[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (size_t i = 0; i < n; i++) ach[i] = static_cast<unsigned char>(p[i]);
        std::memcpy(&v, ach, 8);
    }
    return v;
}

// The first eight positions of a text as fold_compare sees them, as one
// number: two keys that differ order their texts.
// Eight bytes at once: each of A to Z gains 0x20, the first byte ends up
// the most significant.
uint64_t fold_key(const char* lp, size_t n) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    uint64_t v = load_prefix(lp, n);
    if (n < 8) {  // blanks past the end
        if constexpr (std::endian::native == std::endian::little)
            v |= (0x20 * kOnes) << (8 * n);
        else
            v |= (0x20 * kOnes) >> (8 * n);
    }
    uint64_t nLow = v & 0x7F * kOnes;
    uint64_t nAtLeastA = nLow + (0x80 - 'A') * kOnes;      // top bit: at least 'A'
    uint64_t nAboveZ = nLow + (0x80 - 'Z' - 1) * kOnes;    // top bit: above 'Z'
    uint64_t nUpper = nAtLeastA & ~nAboveZ & ~v & 0x80 * kOnes;
    v |= nUpper >> 2;
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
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

// An identifier of up to eight bytes is held in its entry; a longer one in
// the arena (whole, so that its text is contiguous), after its length in
// four bytes, its first eight bytes in the entry as well, so that a look-up
// compares them without touching the arena. 12 bytes an entry.
struct IdEntry {
    unsigned char achPrefix[8];  // the first eight bytes, zero past the end
    uint32_t nPlace;             // the length (up to 8), else kLongPlace + the length's offset in the arena
    uint64_t prefix() const {
        uint64_t n;
        std::memcpy(&n, achPrefix, 8);
        return n;
    }
};
static_assert(sizeof(IdEntry) == 12);
// The budget counts an entry as kIdEntryBytes, the size it had with its
// length and offset apart, so that an area holds what it held.
constexpr size_t kIdEntryBytes = 16;
constexpr uint32_t kLongPlace = 9;
constexpr size_t kLongHead = sizeof(uint32_t);  // the arena's bytes before a longer text

// A slot of the table: 0 free, else the entry number + 1 in its low
// kEntryBits and the top bits of the text's hash above them, so that a
// probe reads an entry only when those bits agree.
constexpr unsigned kEntryBits = 21;
constexpr uint32_t kMaxEntries = (1u << kEntryBits) - 2;
constexpr uint32_t kEntryMask = (1u << kEntryBits) - 1;

// Entry numbers, ranks once the area is ordered. Links carry no sequence
// number: they are appended in input order and every sort is stable.
//
// A family link's type and role are one of five kinds (FAMC, FAMS, HUSB,
// WIFE, CHIL), held with the SEX character above the individual's entry:
// 8 bytes a link. The budget counts it as kFamilyLinkBytes, the size it had
// with a byte for each, so that an area holds what it held and spills
// where it spilled.
constexpr unsigned kKindShift = kEntryBits;  // 3 bits
constexpr unsigned kSexShift = 24;           // 8 bits
constexpr size_t kFamilyLinkBytes = 12;
constexpr uint8_t kTypeOfKind[8] = {'C', 'S', 'F', 'F', 'F', 0, 0, 0};
constexpr uint8_t kRoleOfKind[8] = {' ', ' ', 'H', 'W', 'C', 0, 0, 0};

// The kind of a link's type and role as store_family_xref sets them, told
// by the low five bits of type ^ role, which differ for the five.
constexpr unsigned kind_index(uint8_t chType, uint8_t chRole) { return (chType ^ chRole) & 31u; }
constexpr std::array<uint8_t, 32> kKindOfIndex = [] {
    std::array<uint8_t, 32> a{};
    for (unsigned k = 0; k < 5; k++) a[kind_index(kTypeOfKind[k], kRoleOfKind[k])] = static_cast<uint8_t>(k);
    return a;
}();
static_assert(kind_index('C', ' ') != kind_index('S', ' ') && kind_index('F', 'H') != kind_index('F', 'W') &&
              kind_index('F', 'W') != kind_index('F', 'C') && kind_index('F', 'H') != kind_index('F', 'C') &&
              kind_index('C', ' ') != kind_index('F', 'C') && kind_index('S', ' ') != kind_index('F', 'W'));
inline uint32_t kind_of(uint8_t chType, uint8_t chRole) { return kKindOfIndex[kind_index(chType, chRole)]; }

struct FamilyLink {
    uint32_t nFamily;
    uint32_t nPacked;  // the individual, the kind and the SEX character
    uint32_t individual() const { return nPacked & kEntryMask; }
    void set_individual(uint32_t n) { nPacked = (nPacked & ~kEntryMask) | n; }
    uint8_t type() const { return kTypeOfKind[(nPacked >> kKindShift) & 7]; }
    uint8_t role() const { return kRoleOfKind[(nPacked >> kKindShift) & 7]; }
    uint8_t sex() const { return static_cast<uint8_t>(nPacked >> kSexShift); }
};
static_assert(kKindShift + 3 <= kSexShift && sizeof(FamilyLink) == 8);

struct PointerLink {
    uint32_t nTarget, nHolder;
};

struct DefinitionLink {
    uint32_t nId;
};

struct Area {
    GrowArray<char> text;
    GrowArray<IdEntry> ids;
    GrowArray<uint32_t> slots;   // a power of two, at most half full
    GrowArray<FamilyLink> families;
    GrowArray<PointerLink> pointers;
    GrowArray<DefinitionLink> definitions;
    // While findings are collected: each link's line offset, in the order
    // of its stream's links.
    GrowArray<int64_t> familyOffsets, pointerOffsets, definitionOffsets;
    // Set by order_area: the entries by identifier (rank to entry), each
    // entry's rank; then each rank's holder rank in place of the order
    // (equal for identifiers alike in their first 11 folded characters); and
    // the entries move to their ranks. The slot table is dead by then: it
    // holds each entry's fold key (two slots an entry: it is at least twice
    // as long as the entries), and then the permutation that orders a
    // family and pointer links' orders (perm holds them when the table is
    // too short). The links stay in input order and are read through them.
    GrowArray<uint32_t> order;
    GrowArray<uint32_t> rank;
    GrowArray<uint32_t> perm;
    const uint32_t* familyOrder = nullptr;  // position to link, set by order_area
    const uint32_t* pointerOrder = nullptr;
    bool bOrdered = false;
};

Area area;
// Links of the most a link adds (kQuickText bytes of text, two entries)
// that still fit without a look at the arrays, and links of each stream.
constexpr size_t kQuickText = 64;
size_t nQuickLinks = 0;
size_t anQuickLinks[STREAM_COUNT] = {};
uint32_t nAreaGeneration = 1;  // changes whenever the area is emptied
size_t nBudget = kDefaultBudget;
size_t nNextBudget = kDefaultBudget;
int32_t nSpills = 0;

// One stream's runs in its work file.
struct RunSet {
    bool bHeader = false;   // kRunMagic written
    bool bFailed = false;   // a write failed
    bool bOffsets = false;  // its records carry their line's offset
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
// arrays and the links' orders (beyond what the slot table holds) included.
size_t area_bytes(size_t nText, size_t nIds, size_t nSlots, size_t nFamilies, size_t nPointers, size_t nDefinitions) {
    size_t nMostLinks = nFamilies + nPointers + (findings_active() ? nDefinitions : 0);
    return nText + nIds * (kIdEntryBytes + 2 * sizeof(uint32_t)) + nSlots * sizeof(uint32_t) +
           (nMostLinks > nSlots ? (nMostLinks - nSlots) * sizeof(uint32_t) : 0) + nFamilies * kFamilyLinkBytes +
           nPointers * sizeof(PointerLink) + nDefinitions * sizeof(DefinitionLink) +
           (findings_active() ? (nFamilies + nPointers + nDefinitions) * sizeof(int64_t) : 0);
}

// The capacity for nMore elements more: the old one while they fit, else
// doubled (bModest: grown by an eighth) until they do.
size_t grown(size_t nSize, size_t nCapacity, size_t nMore, size_t nMinimum, bool bModest) {
    if (nSize + nMore <= nCapacity) return nCapacity;
    size_t n = std::max(nCapacity, nMinimum);
    while (n < nSize + nMore) n = bModest ? n + n / 8 + 1 : n * 2;
    return n;
}


// A text kept past the line or record it came from: one of up to eight
// bytes (an identifier, as a rule) in a word, a longer one in a string.
class KeptText {
public:
    void assign(const char* p, size_t n) {
        nLength = n;
        if (n <= 8)
            nWord = load_prefix(p, n);
        else
            longer.assign(p, n);
    }
    const char* data() const { return nLength <= 8 ? reinterpret_cast<const char*>(&nWord) : longer.data(); }
    size_t size() const { return nLength; }
    bool same(const char* p, size_t n) const {
        if (n != nLength) return false;
        return n <= 8 ? load_prefix(p, n) == nWord : std::memcmp(longer.data(), p, n) == 0;
    }
    std::string str() const { return std::string(data(), nLength); }

private:
    uint64_t nWord = 0;  // zeros past the end
    size_t nLength = 0;
    std::string longer;
};

inline uint64_t mix(uint64_t h) {
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

// The hash of a text whose first eight bytes are nPrefix.
inline uint64_t hash_text(uint64_t nPrefix, const char* p, size_t n) {
    uint64_t h = (nPrefix ^ (n * 0x9E3779B97F4A7C15ull)) * 0x94D049BB133111EBull;
    for (size_t i = 8; i < n; i += 8) h = (h ^ load_prefix(p + i, n - i)) * 0x94D049BB133111EBull;
    return mix(h);
}

inline uint32_t slot_tag(uint64_t h) { return static_cast<uint32_t>(h >> (64 - (32 - kEntryBits))) << kEntryBits; }

// The arena may hold no byte at all (only short identifiers met).
const char* arena() { return area.text.data() != nullptr ? area.text.data() : ""; }

const char* entry_text(const IdEntry& e) {
    return e.nPlace < kLongPlace ? reinterpret_cast<const char*>(e.achPrefix) : arena() + (e.nPlace - kLongPlace) + kLongHead;
}
uint32_t entry_length(const IdEntry& e) {
    if (e.nPlace < kLongPlace) return e.nPlace;
    uint32_t n;
    std::memcpy(&n, arena() + (e.nPlace - kLongPlace), sizeof n);
    return n;
}
const char* id_text(uint32_t nId) { return entry_text(area.ids[nId]); }

void rehash(size_t nSlots) {
    // Zeroed whole, even where never written: the probes below read a
    // slot before they write it, and a page read first is faulted in
    // twice (the zero page, then a copy of its own).
    area.slots.resize_for_overwrite(nSlots);
    std::memset(area.slots.data(), 0, nSlots * sizeof(uint32_t));
    size_t nMask = nSlots - 1;
    for (uint32_t i = 0; i < area.ids.size(); i++) {
        const IdEntry& e = area.ids[i];
        uint64_t h = hash_text(e.prefix(), entry_text(e), entry_length(e));
        size_t k = h & nMask;
        while (area.slots[k] != 0) k = (k + 1) & nMask;
        area.slots[k] = slot_tag(h) | (i + 1);
    }
}

void clear_area() {
    nAreaGeneration++;
    nQuickLinks = 0;
    area.text.clear();
    area.ids.clear();
    area.slots.assign_zero(area.slots.size());
    area.families.clear();
    area.pointers.clear();
    area.definitions.clear();
    area.familyOffsets.clear();
    area.pointerOffsets.clear();
    area.definitionOffsets.clear();
    area.order.clear();
    area.rank.clear();
    area.familyOrder = nullptr;
    area.pointerOrder = nullptr;
    area.bOrdered = false;
}

void spill();

// Makes room for texts of nText bytes, nIds new entries, nFamilies family
// links and nPointers pointers: grows the arrays while the area stays within
// its budget (by halves, and near the budget by eighths), else writes the
// area out first. An area holding nothing grows whatever the budget, so
// that any one link fits.
[[gnu::noinline]] void grow_area(size_t nText, size_t nIds, size_t nFamilies, size_t nPointers,
                                  size_t nDefinitions) {
    bool bOffsets = findings_active();
    for (int nTry = 0; nTry < 2; nTry++) {
        bool bEmpty = area.ids.empty() && area.families.empty() && area.pointers.empty() && area.definitions.empty();
        size_t nSlots = std::max<size_t>(area.slots.size(), 512);
        while (2 * (area.ids.size() + nIds) > nSlots) nSlots *= 2;
        size_t cText = 0, cIds = 0, cFamilies = 0, cPointers = 0, cDefinitions = 0;
        bool bFits = false;
        for (bool bModest : {false, true}) {
            cText = grown(area.text.size(), area.text.capacity(), nText, 4096, bModest);
            cIds = grown(area.ids.size(), area.ids.capacity(), nIds, 256, bModest);
            cFamilies = grown(area.families.size(), area.families.capacity(), nFamilies, 256, bModest);
            cPointers = grown(area.pointers.size(), area.pointers.capacity(), nPointers, 256, bModest);
            cDefinitions = grown(area.definitions.size(), area.definitions.capacity(), nDefinitions, 256, bModest);
            bFits = area_bytes(cText, cIds, nSlots, cFamilies, cPointers, cDefinitions) <= nBudget &&
                    area.ids.size() + nIds <= kMaxEntries;
            if (bFits) break;
        }
        if (nTry == 0 && !bEmpty && !bFits) {
            spill();
            continue;
        }
        area.text.reserve(cText);
        area.ids.reserve(cIds);
        area.families.reserve(cFamilies);
        area.pointers.reserve(cPointers);
        area.definitions.reserve(cDefinitions);
        if (bOffsets) {
            area.familyOffsets.reserve(cFamilies);
            area.pointerOffsets.reserve(cPointers);
            area.definitionOffsets.reserve(cDefinitions);
        }
        if (nSlots != area.slots.size()) rehash(nSlots);
        return;
    }
}

[[gnu::noinline]] void make_room_slowly(Stream s, size_t nText, size_t nIds) {
    size_t nFamilies = s == STREAM_FAMILY, nPointers = s == STREAM_POINTER, nDefinitions = s == STREAM_DEFINITION;
    if (area.text.size() + nText > area.text.capacity() || area.ids.size() + nIds > area.ids.capacity() ||
        2 * (area.ids.size() + nIds) > area.slots.size() ||
        area.families.size() + nFamilies > area.families.capacity() ||
        area.pointers.size() + nPointers > area.pointers.capacity() ||
        area.definitions.size() + nDefinitions > area.definitions.capacity())
        grow_area(nText, nIds, nFamilies, nPointers, nDefinitions);
    // What fits after this link, which adds at most one link's most.
    size_t n = (area.text.capacity() - area.text.size()) / kQuickText;
    n = std::min(n, (area.ids.capacity() - area.ids.size()) / 2);
    n = std::min(n, area.slots.size() / 2 >= area.ids.size() ? (area.slots.size() / 2 - area.ids.size()) / 2 : 0);
    anQuickLinks[STREAM_FAMILY] = area.families.capacity() - area.families.size();
    anQuickLinks[STREAM_POINTER] = area.pointers.capacity() - area.pointers.size();
    anQuickLinks[STREAM_DEFINITION] = area.definitions.capacity() - area.definitions.size();
    nQuickLinks = n > 0 ? n - 1 : 0;
    if (anQuickLinks[s] > 0) anQuickLinks[s]--;
}

// Makes room for one link of stream s, its texts nText bytes, its new
// entries at most nIds.
inline void make_room(Stream s, size_t nText, size_t nIds) {
    if (nText <= kQuickText && nQuickLinks > 0 && anQuickLinks[s] > 0) {
        nQuickLinks--;
        anQuickLinks[s]--;
        return;
    }
    make_room_slowly(s, nText, nIds);
}

// Identifiers are short: compared in line rather than through a call.
inline bool same_bytes(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i]) return false;
    return true;
}

inline bool entry_is(const IdEntry& e, uint64_t nPrefix, const char* p, size_t n) {
    if (e.prefix() != nPrefix) return false;
    if (n <= 8) return e.nPlace == n;
    return e.nPlace >= kLongPlace && entry_length(e) == n && same_bytes(entry_text(e) + 8, p + 8, n - 8);
}

// The entry of a text (its first eight bytes nPrefix, its hash h), made
// when new. Room for it was made.
uint32_t intern(const char* p, size_t n, uint64_t nPrefix, uint64_t h) {
    uint32_t nTag = slot_tag(h);
    size_t nMask = area.slots.size() - 1;
    size_t k = h & nMask;
    for (uint32_t s; (s = area.slots[k]) != 0; k = (k + 1) & nMask) {
        if ((s & ~kEntryMask) == nTag && entry_is(area.ids[(s & kEntryMask) - 1], nPrefix, p, n))
            return (s & kEntryMask) - 1;
    }
    IdEntry e;
    std::memcpy(e.achPrefix, &nPrefix, 8);
    e.nPlace = static_cast<uint32_t>(n);
    if (n > 8) {
        e.nPlace = kLongPlace + static_cast<uint32_t>(area.text.size());
        uint32_t nLength = static_cast<uint32_t>(n);
        area.text.append(reinterpret_cast<const char*>(&nLength), kLongHead);
        area.text.append(p, n);
    }
    area.ids.push_back(e);
    area.slots[k] = nTag | static_cast<uint32_t>(area.ids.size());
    return static_cast<uint32_t>(area.ids.size() - 1);
}

// The entry of the record's own identifier, met by every link of the record,
// is kept from one link to the next: the area's generation tells it is
// still in the area.
uint32_t nRootGeneration = 0;
uint32_t nRootId = 0;

uint32_t intern_root(const char* p, size_t n, uint64_t nPrefix, uint64_t h) {
    if (nRootGeneration == nAreaGeneration && entry_is(area.ids[nRootId], nPrefix, p, n)) return nRootId;
    nRootId = intern(p, n, nPrefix, h);
    nRootGeneration = nAreaGeneration;
    return nRootId;
}

// Places between a link's fetch and its use, when links are read in an order.
constexpr size_t kLinkAhead = 16;

// Room for the links' orders (position to link): the slot table's memory
// when it is long enough.
uint32_t* link_permutation(size_t nLinks) {
    if (area.slots.size() >= nLinks) return area.slots.data();
    if (area.perm.size() < nLinks) area.perm.resize_for_overwrite(nLinks);
    return area.perm.data();
}

// The stable order of v by key1(element), a rank below the number of
// entries, then by key2(element) when bTwoKeys, as perm[position] = element:
// a counting sort by the first key, then each run of equal first keys
// sorted by the second key and the element's place. When bMove, the
// elements (and their offsets, when there are any) then move in place along
// the permutation's cycles, and perm is left as the identity.
template <bool bTwoKeys, bool bMove, class T, class Key1, class Key2>
void sort_links(GrowArray<T>& v, GrowArray<int64_t>& offsets, uint32_t* perm, Key1 key1, Key2 key2) {
    size_t n = v.size();
    if (n == 1) perm[0] = 0;
    if (n < 2) return;
    GrowArray<uint32_t>& counts = area.rank;  // no longer needed once the links hold ranks
    std::fill(counts.begin(), counts.end(), 0);
    for (const T& x : v) counts[key1(x)]++;
    uint32_t nSum = 0;
    for (uint32_t& c : counts) {
        uint32_t k = c;
        c = nSum;
        nSum += k;
    }
    for (size_t i = 0; i < n; i++) perm[counts[key1(v[i])]++] = static_cast<uint32_t>(i);
    if constexpr (bTwoKeys) {
        // counts[k] is now where the links of first key k end.
        auto before = [&](uint32_t x, uint32_t y) {
            uint32_t kx = key2(v[x]), ky = key2(v[y]);
            return kx != ky ? kx < ky : x < y;
        };
        size_t nFetched = 0;  // elements of perm[0, nFetched) asked for
        for (size_t a = 0; a < n;) {
            for (; nFetched < n && nFetched < a + kLinkAhead; nFetched++) __builtin_prefetch(&v[perm[nFetched]]);
            size_t b = counts[key1(v[perm[a]])];
            if (b - a > 16) {
                std::sort(perm + a, perm + b, before);
            } else {
                for (size_t i = a + 1; i < b; i++) {
                    uint32_t x = perm[i];
                    size_t j = i;
                    for (; j > a && before(x, perm[j - 1]); j--) perm[j] = perm[j - 1];
                    perm[j] = x;
                }
            }
            a = b;
        }
    }
    if constexpr (!bMove) return;
    bool bOffsets = offsets.size() == n;
    for (size_t i = 0; i < n; i++) {
        if (perm[i] == i) continue;
        T t = v[i];
        int64_t nOffset = bOffsets ? offsets[i] : 0;
        for (size_t j = i;;) {
            size_t k = perm[j];
            perm[j] = static_cast<uint32_t>(j);
            if (k == i) {
                v[j] = t;
                if (bOffsets) offsets[j] = nOffset;
                break;
            }
            v[j] = v[k];
            if (bOffsets) offsets[j] = offsets[k];
            j = k;
        }
    }
}

// Entry i's fold key, kept in the slot table while the area is ordered.
inline uint64_t key_at(uint32_t i) {
    return static_cast<uint64_t>(area.slots[2 * size_t{i}]) << 32 | area.slots[2 * size_t{i} + 1];
}

// Moves each entry i to its rank, rank[i], leaving rank undefined. The
// entries of the lower half of the ranks are set aside in the dead slot
// table (it is at least twice as long as the entries: half of them fit),
// those of the upper half are closed up at the front and then put at their
// ranks, and the lower half is put back: every step reads or writes
// entries independently of the others, not one cache miss after the last.
void move_entries_to_ranks() {
    size_t n = area.ids.size();
    size_t nLow = (n + 1) / 2;  // ranks below it are set aside; the rest fit in [0, n - nLow)
    unsigned char* pAside = reinterpret_cast<unsigned char*>(area.slots.data());
    if (area.slots.size() * sizeof(uint32_t) < nLow * sizeof(IdEntry)) {
        for (uint32_t i = 0; i < n; i++) {
            while (area.rank[i] != i) {
                uint32_t j = area.rank[i];
                std::swap(area.ids[i], area.ids[j]);
                std::swap(area.rank[i], area.rank[j]);
            }
        }
        return;
    }
    IdEntry* pIds = area.ids.data();
    uint32_t* pRank = area.rank.data();
    size_t c = 0;
    for (size_t i = 0; i < n; i++) {
        if (pRank[i] < nLow) {
            std::memcpy(pAside + pRank[i] * sizeof(IdEntry), &pIds[i], sizeof(IdEntry));
        } else {
            pIds[c] = pIds[i];
            pRank[c++] = pRank[i];
        }
    }
    for (size_t k = 0; k < c; k++) pIds[pRank[k]] = pIds[k];  // from [0, n - nLow) to [nLow, n)
    if (nLow > 0) std::memcpy(pIds, pAside, nLow * sizeof(IdEntry));
}

// The ordering's digit counts, kept from one spill's ordering to the next
// (a fresh block each time is some forty pages faulted in again) and let go
// once the last area is ordered.
GrowArray<uint32_t> radixCounts;

// Orders the entries, turns the links' entry numbers into ranks and sorts
// the links. Nothing is added to the area after it.
void order_area() {
    if (area.bOrdered) return;
    size_t n = area.ids.size();
    for (uint32_t i = 0; i < n; i++) {
        uint64_t k = fold_key(id_text(i), entry_length(area.ids[i]));
        area.slots[2 * size_t{i}] = static_cast<uint32_t>(k >> 32);
        area.slots[2 * size_t{i} + 1] = static_cast<uint32_t>(k);
    }
    area.order.resize_for_overwrite(n);
    for (uint32_t i = 0; i < n; i++) area.order[i] = i;
    // By key, thirteen bits at a time from the lowest (stable passes, every
    // digit counted in one reading of the keys), then each run of equal
    // keys by the whole text.
    area.rank.resize_for_overwrite(n);
    GrowArray<uint32_t>& other = area.rank;
    constexpr unsigned kDigitBits = 13;
    constexpr unsigned kPasses = (64 + kDigitBits - 1) / kDigitBits;
    constexpr size_t kBuckets = size_t{1} << kDigitBits;
    constexpr uint64_t kDigit = kBuckets - 1;
    if (n > 1) {
        radixCounts.assign_zero(kPasses * kBuckets);
        uint32_t* counts = radixCounts.data();
        for (uint32_t i = 0; i < n; i++) {
            uint64_t k = key_at(i);
            for (unsigned d = 0; d < kPasses; d++) counts[d * kBuckets + ((k >> (d * kDigitBits)) & kDigit)]++;
        }
        uint64_t nFirst = key_at(0);
        for (unsigned d = 0; d < kPasses; d++) {
            unsigned nShift = d * kDigitBits;
            uint32_t* pCount = counts + d * kBuckets;
            if (pCount[(nFirst >> nShift) & kDigit] == n) continue;  // one digit
            uint32_t nSum = 0;
            for (size_t b = 0; b < kBuckets; b++) {
                uint32_t c = pCount[b];
                pCount[b] = nSum;
                nSum += c;
            }
            for (uint32_t i : area.order) other[pCount[(key_at(i) >> nShift) & kDigit]++] = i;
            area.order.swap(other);
        }
    }
    for (size_t a = 0; a < n;) {
        size_t b = a + 1;
        while (b < n && key_at(area.order[b]) == key_at(area.order[a])) b++;
        if (b - a > 1)
            std::sort(area.order.begin() + static_cast<std::ptrdiff_t>(a), area.order.begin() + static_cast<std::ptrdiff_t>(b),
                      [](uint32_t x, uint32_t y) {
                          return id_compare(id_text(x), entry_length(area.ids[x]), id_text(y), entry_length(area.ids[y])) < 0;
                      });
        a = b;
    }
    // Each rank's holder rank takes the place of its entry in the order.
    area.rank.resize_for_overwrite(n);
    uint32_t nHolderRank = 0;
    for (uint32_t r = 0, j = 0; r < n; r++) {
        uint32_t i = area.order[r];
        if (r > 0 && (key_at(j) != key_at(i) ||
                      fold_compare(id_text(j), entry_length(area.ids[j]), id_text(i), entry_length(area.ids[i]), kHolderKey) != 0))
            nHolderRank++;
        area.rank[i] = r;
        area.order[r] = nHolderRank;
        j = i;
    }
    for (FamilyLink& f : area.families) {
        f.nFamily = area.rank[f.nFamily];
        f.set_individual(area.rank[f.individual()]);
    }
    for (PointerLink& p : area.pointers) {
        p.nTarget = area.rank[p.nTarget];
        p.nHolder = area.rank[p.nHolder];
    }
    for (DefinitionLink& d : area.definitions) d.nId = area.rank[d.nId];
    // The entries move to their ranks, so that a rank reaches its entry
    // directly (and the entries of a sorted stream are read in order).
    move_entries_to_ranks();
    // The links are in input order; the rank array serves as the counts.
    // Family and pointer links are read through their orders (moving them
    // would follow one cache miss with the next); definitions are only
    // their ranks and are rewritten in order, unless offsets go with them.
    bool bDefinitionOffsets = area.definitionOffsets.size() == area.definitions.size();
    uint32_t* perm = link_permutation(area.families.size() + area.pointers.size() +
                                      (bDefinitionOffsets ? area.definitions.size() : 0));
    sort_links<true, false>(area.families, area.familyOffsets, perm, [](const FamilyLink& f) { return f.nFamily; },
                            [](const FamilyLink& f) { return f.individual(); });
    area.familyOrder = perm;
    perm += area.families.size();
    sort_links<true, false>(area.pointers, area.pointerOffsets, perm, [](const PointerLink& p) { return p.nTarget; },
                            [](const PointerLink& p) { return area.order[p.nHolder]; });
    area.pointerOrder = perm;
    perm += area.pointers.size();
    if (bDefinitionOffsets) {
        sort_links<false, true>(area.definitions, area.definitionOffsets, perm,
                                [](const DefinitionLink& d) { return d.nId; },
                                [](const DefinitionLink& d) { return d.nId; });
    } else {
        GrowArray<uint32_t>& counts = area.rank;
        std::fill(counts.begin(), counts.end(), 0);
        for (const DefinitionLink& d : area.definitions) counts[d.nId]++;
        size_t k = 0;
        for (uint32_t r = 0; r < counts.size(); r++)
            for (uint32_t c = counts[r]; c > 0; c--) area.definitions[k++].nId = r;
    }
    area.bOrdered = true;
}

// A link of the ordered area, whose entries are in rank order; its fold
// keys only when a merge compares them (bKeys).
template <bool bKeys>
void set_text1(Link* l, uint32_t nRank) {
    const IdEntry& e = area.ids[nRank];
    l->lp1 = entry_text(e);
    l->n1 = entry_length(e);
    if (bKeys) l->nKey1 = fold_key(l->lp1, l->n1);
}
template <bool bKeys>
void set_text2(Link* l, uint32_t nRank) {
    const IdEntry& e = area.ids[nRank];
    l->lp2 = entry_text(e);
    l->n2 = entry_length(e);
    if (bKeys) l->nKey2 = fold_key(l->lp2, l->n2);
}

int64_t offset_at(const GrowArray<int64_t>& offsets, size_t i) { return i < offsets.size() ? offsets[i] : -1; }

// Link i of a stream in its order; the link kLinkAhead places on is
// fetched ahead, and the second entry of the one half as far on.
inline size_t family_at(size_t i) {
    size_t n = area.families.size();
    if (i + kLinkAhead < n) __builtin_prefetch(&area.families[area.familyOrder[i + kLinkAhead]]);
    if (i + kLinkAhead / 2 < n)
        __builtin_prefetch(&area.ids[area.families[area.familyOrder[i + kLinkAhead / 2]].individual()]);
    return area.familyOrder[i];
}

inline size_t pointer_at(size_t i) {
    size_t n = area.pointers.size();
    if (i + kLinkAhead < n) __builtin_prefetch(&area.pointers[area.pointerOrder[i + kLinkAhead]]);
    if (i + kLinkAhead / 2 < n)
        __builtin_prefetch(&area.ids[area.pointers[area.pointerOrder[i + kLinkAhead / 2]].nHolder]);
    return area.pointerOrder[i];
}

template <bool bKeys = true>
Link pointer_link(size_t i) {
    size_t k = pointer_at(i);
    Link l;
    l.nOffset = offset_at(area.pointerOffsets, k);
    set_text1<bKeys>(&l, area.pointers[k].nTarget);
    set_text2<bKeys>(&l, area.pointers[k].nHolder);
    return l;
}

// ---- Runs --------------------------------------------------------------------------

constexpr size_t kOutBlock = 64 * 1024;
constexpr size_t kMaxHead = 40;  // a record's fields before its texts, at most

// Run records are gathered here and written in blocks.
struct OutBuffer {
    unsigned char ach[kOutBlock + 2 * 65536 + kMaxHead + 16];  // a block and one more record of the longest texts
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

unsigned char* put_varint(unsigned char* p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<unsigned char>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<unsigned char>(v);
    return p;
}

// False when the varint does not end before e or is longer than ten bytes.
bool get_varint(const unsigned char** pp, const unsigned char* e, uint64_t* pv) {
    uint64_t v = 0;
    const unsigned char* p = *pp;
    for (int nShift = 0; nShift < 70; nShift += 7) {
        if (p == e) return false;
        unsigned char c = *p++;
        v |= static_cast<uint64_t>(c & 0x7F) << nShift;
        if (c < 0x80) {
            *pp = p;
            *pv = v;
            return true;
        }
    }
    return false;
}

// A record: the mark, then the first text's length + 1, or 0 when it is
// the text of the record before, the second text's length, the family
// fields, the offset + 1 when offsets are kept, then the texts.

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
        rs.bOffsets = findings_active();
    }
    return fp;
}

// An entry's text at q, and q past it; eight bytes of room at least.
inline unsigned char* put_text(unsigned char* q, const IdEntry& e) {
    if (e.nPlace < kLongPlace) {
        std::memcpy(q, e.achPrefix, 8);  // zeros past the text, overwritten by what follows
        return q + e.nPlace;
    }
    uint32_t n = entry_length(e);
    std::memcpy(q, entry_text(e), n);
    return q + n;
}

// Writes the ordered area's links of stream S as one run of the records
// above, made from the entries in place.
template <Stream S>
void write_run() {
    FILE* fp = run_file(S);
    if (fp == nullptr) return;
    RunSet& rs = aRuns[S];
    int64_t nBegin = ftello(fp);
    outBuffer.clear();
    bool bOffsets = rs.bOffsets;
    bool bOk = nBegin >= 0;
    size_t nLinks = S == STREAM_FAMILY    ? area.families.size()
                    : S == STREAM_POINTER ? area.pointers.size()
                                          : area.definitions.size();
    uint32_t nPrevious = 0;
    for (size_t i = 0; i < nLinks && bOk; i++) {
        uint32_t nRank1 = 0, nRank2 = 0;
        int64_t nOffset = -1;
        const FamilyLink* f = nullptr;
        if constexpr (S == STREAM_FAMILY) {
            size_t k = family_at(i);
            f = &area.families[k];
            nRank1 = f->nFamily;
            nRank2 = f->individual();
            if (bOffsets) nOffset = offset_at(area.familyOffsets, k);
        } else if constexpr (S == STREAM_POINTER) {
            size_t k = pointer_at(i);
            nRank1 = area.pointers[k].nTarget;
            nRank2 = area.pointers[k].nHolder;
            if (bOffsets) nOffset = offset_at(area.pointerOffsets, k);
        } else {
            nRank1 = area.definitions[i].nId;
            if (bOffsets) nOffset = offset_at(area.definitionOffsets, i);
        }
        bool bSame = i > 0 && nRank1 == nPrevious;
        nPrevious = nRank1;
        const IdEntry& e1 = area.ids[nRank1];
        const IdEntry& e2 = area.ids[S == STREAM_DEFINITION ? nRank1 : nRank2];
        size_t n1 = entry_length(e1), n2 = S == STREAM_DEFINITION ? 0 : entry_length(e2);
        if (n1 > kMaxText || n2 > kMaxText || kMaxHead + 16 + (bSame ? 0 : n1) + n2 > sizeof outBuffer.ach - outBuffer.n) {
            bOk = false;  // no node holds texts this long
            break;
        }
        unsigned char* q = outBuffer.ach + outBuffer.n;
        *q++ = kRecordMark;
        q = put_varint(q, bSame ? 0 : n1 + 1u);
        if constexpr (S != STREAM_DEFINITION) q = put_varint(q, n2);
        if constexpr (S == STREAM_FAMILY) {
            *q++ = f->type();
            *q++ = f->role();
            *q++ = f->sex();
        }
        if (bOffsets) q = put_varint(q, static_cast<uint64_t>(nOffset + 1));
        if (!bSame) q = put_text(q, e1);
        if constexpr (S != STREAM_DEFINITION) q = put_text(q, e2);
        outBuffer.n = static_cast<size_t>(q - outBuffer.ach);
        if (outBuffer.size() >= kOutBlock) bOk = flush_out(fp);
    }
    bOk = bOk && flush_out(fp);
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
    write_run<STREAM_FAMILY>();
    write_run<STREAM_DEFINITION>();
    write_run<STREAM_POINTER>();
    nSpills++;
    clear_area();
}

// Reads one run back through a window of its own.
struct RunReader {
    int fd = -1;
    Stream stream = STREAM_FAMILY;
    bool bOffsets = false;
    int64_t nNext = 0, nEnd = 0;  // file offsets still to read
    std::vector<unsigned char> window;
    size_t nPos = 0, nLen = 0;    // unread bytes window[nPos, nLen)
    KeptText text1;               // the current first text
    bool bHaveText1 = false;
    bool bNewText1 = false;       // the current record's first text is not its predecessor's
    bool bKey2 = true;            // the second text's fold key is wanted
    bool bError = false;

    // At least n contiguous unread bytes (or all the run has left, when
    // bUpTo), reading more as needed.
    bool need(size_t n, bool bUpTo = false) {
        if (nLen - nPos >= n) return true;
        std::memmove(window.data(), window.data() + nPos, nLen - nPos);
        nLen -= nPos;
        nPos = 0;
        if (window.size() < n) window.resize(n);
        while (nLen < n) {
            size_t nWant = window.size() - nLen;
            if (static_cast<int64_t>(nWant) > nEnd - nNext) nWant = static_cast<size_t>(nEnd - nNext);
            if (nWant == 0) return bUpTo;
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
        if (!need(kMaxHead, true)) return (bError = true, false);
        const unsigned char* p = window.data() + nPos;
        const unsigned char* e = window.data() + nLen;
        uint64_t v1 = 0, n2 = 0, nOffset = 0;
        if (*p++ != kRecordMark || !get_varint(&p, e, &v1) || v1 > kMaxText + 1u || (v1 == 0 && !bHaveText1))
            return (bError = true, false);
        if (stream != STREAM_DEFINITION && (!get_varint(&p, e, &n2) || n2 > kMaxText)) return (bError = true, false);
        unsigned char ach[3] = {0, 0, 0};
        if (stream == STREAM_FAMILY) {
            if (e - p < 3) return (bError = true, false);
            std::memcpy(ach, p, 3);
            p += 3;
        }
        if (bOffsets && !get_varint(&p, e, &nOffset)) return (bError = true, false);
        size_t nHead = static_cast<size_t>(p - (window.data() + nPos));
        size_t n1 = v1 == 0 ? 0 : static_cast<size_t>(v1 - 1);
        if (!need(nHead + n1 + n2)) return (bError = true, false);
        p = window.data() + nPos + nHead;
        bNewText1 = v1 != 0;
        if (v1 != 0) {
            text1.assign(reinterpret_cast<const char*>(p), n1);
            l->nKey1 = fold_key(text1.data(), text1.size());
            bHaveText1 = true;
            p += n1;
        }
        l->lp1 = text1.data();
        l->n1 = static_cast<uint32_t>(text1.size());
        l->lp2 = reinterpret_cast<const char*>(p);
        l->n2 = static_cast<uint32_t>(n2);
        if (bKey2) l->nKey2 = n2 > 0 ? fold_key(l->lp2, l->n2) : fold_key("", 0);
        l->chType = ach[0];
        l->chRole = ach[1];
        l->chSex = ach[2];
        l->nOffset = bOffsets ? static_cast<int64_t>(nOffset) - 1 : -1;
        nPos += nHead + n1 + n2;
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
                r.stream = stream;
                r.bOffsets = rs.bOffsets;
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

    // The source of the smallest link gives its next one in place, which
    // then sinks to its rank: one path down instead of out and back in.
    // The order is total (equal links by source), so the links come out
    // in the same order whatever the heap's shape.
    void pop() {
        size_t i = heap.front();
        advance(sources[i]);
        if (!sources[i].bHave) {
            std::pop_heap(heap.begin(), heap.end(), Later{this});
            heap.pop_back();
            return;
        }
        Later later{this};
        size_t n = heap.size();
        for (size_t k = 0;;) {
            size_t c = 2 * k + 1;
            if (c >= n) break;
            if (c + 1 < n && later(heap[c], heap[c + 1])) c++;
            if (!later(heap[k], heap[c])) break;
            std::swap(heap[k], heap[c]);
            k = c;
        }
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
            case STREAM_POINTER:
                if (src.nIndex < area.pointers.size()) {
                    src.link = pointer_link<true>(src.nIndex++);
                    src.bHave = true;
                }
                break;
            default:
                if (src.nIndex < area.definitions.size()) {
                    size_t i = src.nIndex++;
                    set_text1<true>(&src.link, area.definitions[i].nId);
                    src.link.nOffset = offset_at(area.definitionOffsets, i);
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

// One source of the family pass: a run in its file, or the ordered area in
// place. Its links come family by family, each family's by individual.
struct FamilyFeed {
    RunReader reader;
    bool bArea = false;
    size_t nIndex = 0;            // area: next link
    uint32_t nFamily = 0, nIndividual = 0;  // area: the current link's ranks
    Link link;                    // current link; its family's fold key only
    bool bHave = false;
    bool bNewFamily = false;      // the current link is its family's first in this source
    bool bNewIndividual = false;  // area: ... or its individual's first in its family
    bool bError = false;

    void advance() {
        if (!bArea) {
            bHave = reader.next(&link);
            bError = reader.bError;
            bNewFamily = reader.bNewText1;
            return;
        }
        bHave = nIndex < area.families.size();
        if (!bHave) return;
        size_t i = nIndex++;
        const FamilyLink& f = area.families[family_at(i)];
        bNewFamily = i == 0 || f.nFamily != nFamily;
        bNewIndividual = bNewFamily || f.individual() != nIndividual;
        if (bNewFamily) set_text1<true>(&link, f.nFamily);
        set_text2<false>(&link, f.individual());
        nFamily = f.nFamily;
        nIndividual = f.individual();
        link.nOffset = offset_at(area.familyOffsets, area.familyOrder[i]);
        link.chType = f.type();
        link.chRole = f.role();
        link.chSex = f.sex();
    }
};

// Family order of two feeds' current links, equal families by feed.
int family_compare(const FamilyFeed& a, const FamilyFeed& b) {
    if (a.link.nKey1 != b.link.nKey1) return a.link.nKey1 < b.link.nKey1 ? -1 : 1;
    return id_compare(a.link.lp1, a.link.n1, b.link.lp1, b.link.n1);
}

// Individual order of two feeds' current links (of one family).
int individual_compare(const FamilyFeed& a, const FamilyFeed& b) {
    uint64_t ka = fold_key(a.link.lp2, a.link.n2), kb = fold_key(b.link.lp2, b.link.n2);
    if (ka != kb) return ka < kb ? -1 : 1;
    return id_compare(a.link.lp2, a.link.n2, b.link.lp2, b.link.n2);
}

// The family feeds, each at its first link: one per run, the area last.
// False when the work file cannot be read.
bool open_feeds(std::vector<FamilyFeed>* pFeeds) {
    const RunSet& rs = aRuns[STREAM_FAMILY];
    FILE* fp = stream_file(STREAM_FAMILY);
    std::vector<FamilyFeed>& feeds = *pFeeds;
    feeds.resize(rs.runs.size() + 1);
    if (!rs.runs.empty()) {
        if (fp == nullptr || std::fflush(fp) != 0) return false;
        size_t nWindow = std::max(kMinWindow, kMergeWindows / rs.runs.size());
        for (size_t i = 0; i < rs.runs.size(); i++) {
            RunReader& r = feeds[i].reader;
            r.fd = fileno(fp);
            r.stream = STREAM_FAMILY;
            r.bOffsets = rs.bOffsets;
            r.bKey2 = false;
            r.nNext = rs.runs[i].first;
            r.nEnd = rs.runs[i].second;
            r.window.resize(nWindow);
        }
    }
    feeds.back().bArea = true;
    for (FamilyFeed& f : feeds) {
        f.advance();
        if (f.bError) return false;
    }
    return true;
}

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

// A pass's progress lines, gathered and written to the console in blocks
// (the console is unbuffered: one write a line otherwise); a pass writes
// what is left before it returns.
struct Progress {
    char ach[8192];
    size_t n = 0;
    void flush() {
        if (n > 0) std::fwrite(ach, 1, n, stderr);
        n = 0;
    }
    void add(int32_t cnt) {
        if (n > sizeof ach - 32) flush();
        n += format_count(ach + n, cnt);
    }
};
Progress progress;

// Writes a pass's progress that is left, however the pass returns.
struct ProgressWritten {
    ~ProgressWritten() { progress.flush(); }
};

void next_progress(int32_t* pcnt) {
    if (*pcnt % 10 == 0) progress.add(*pcnt);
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

bool same_text(const KeptText& s, const char* p, uint32_t n) { return s.same(p, n); }

// The links of one individual within one family.
struct Group {
    KeptText individual;
    size_t nRecords = 0, nFamilyReferences = 0, nIndividualReferences = 0;
    uint8_t chFamilyRole = 0;  // of the first family-side link
    uint8_t chSex = 0;         // of the first individual-side link
    int64_t nFirstFamily = -1, nSecondFamily = -1, nFirstIndividual = -1;  // their offsets

    // Empty again (the individual's text is set by the group's first link).
    void reset() {
        nRecords = nFamilyReferences = nIndividualReferences = 0;
        chFamilyRole = chSex = 0;
        nFirstFamily = nSecondFamily = nFirstIndividual = -1;
    }
};

// One family's state while its groups go by.
struct FamilyCheck {
    explicit FamilyCheck(FILE* fp) : fpErr(fp) {}
    FILE* fpErr;
    KeptText family;
    bool bHaveHusband = false, bHaveWife = false;
    Group g;
    int32_t cnt = 1;

    void close_group() {
        if (g.nRecords == 0) return;
        if (g.nRecords == 1) {
            if (g.nFamilyReferences > g.nIndividualReferences)
                finding(fpErr, g.nFirstFamily, "FAM:  INDI @%s@ was in, but didn't point to FAM @%s@.\n",
                        g.individual.str(), family.str());
            else
                finding(fpErr, g.nFirstIndividual, "INDI: INDI @%s@ pointed to, but was not in  FAM @%s@.\n",
                        g.individual.str(), family.str());
        }
        if (g.nRecords > 2 && g.nFamilyReferences >= g.nIndividualReferences)
            finding(fpErr, g.nSecondFamily, "Multiple references from family %s to individual %s.\n", family.str(),
                    g.individual.str());
        if (g.nFamilyReferences > 0) {
            uint8_t chRole = g.chFamilyRole;
            bool bIndividual = g.nIndividualReferences > 0;
            if (chRole == 'H' && bHaveHusband) {
                finding(fpErr, g.nFirstFamily, "More than one husband in family %s\n", family.str());
            } else if (chRole == 'W' && bHaveWife) {
                finding(fpErr, g.nFirstFamily, "More than one wife in family %s\n", family.str());
            } else if (chRole == 'H') {
                bHaveHusband = true;
                // GEDCOM 7 lets either partner be of any sex.
                if (bIndividual && g.chSex != 'M' && !dialect_is_gedcom7())
                    finding(fpErr, g.nFirstFamily, "FAM @%s@ contains HUSB who isn't male.\n", family.str());
            } else if (chRole == 'W') {
                bHaveWife = true;
                if (bIndividual && g.chSex != 'F' && !dialect_is_gedcom7())
                    finding(fpErr, g.nFirstFamily, "FAM @%s@ contains WIFE who isn't female.\n", family.str());
            }
        }
        g.reset();
        next_progress(&cnt);
    }

    // A link whose family and individual are told by their texts.
    void add(const Link& l) {
        bool bNewFamily = bFirst || !same_text(family, l.lp1, l.n1);
        add(l, bNewFamily, bNewFamily || !same_text(g.individual, l.lp2, l.n2));
    }

    // A link that begins a family, or a group within its family, as its
    // source tells.
    void add(const Link& l, bool bNewFamily, bool bNewIndividual) {
        if (bNewFamily) {
            close_group();
            family.assign(l.lp1, l.n1);
            bHaveHusband = bHaveWife = false;
        } else if (bNewIndividual) {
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
    size_t nWord = 0;
    const char* p = ged_get_tag_word(nd, &nWord);  // up to any whitespace
    if (p == nullptr) return t;
    size_t n = nWord;
    if (p[n] != '\0' && p[n] != ' ')
        while (p[n] != '\0' && p[n] != ' ') n++;
    t.p = p;
    t.n = n;
    return t;
}

// The first child of nd whose tag's first word is "SEX", as a query by tag
// finds it.
NODE* sex_line_of(NODE* nd) {
    if (nd == nullptr) return nullptr;
    for (NODE* c = nd->child; c != nullptr; c = c->sibling) {
        size_t n = 0;
        const char* p = ged_get_tag_word(c, &n);
        if (p != nullptr && n == 3 && p[0] == 'S' && p[1] == 'E' && p[2] == 'X') return c;
    }
    return nullptr;
}

bool is_tag(const Text& t, std::string_view tag) { return t.n == tag.size() && std::memcmp(t.p, tag.data(), t.n) == 0; }

// The null pointer of the grammar's version (7.0's @VOID@) points to nothing.
bool is_null_pointer(const Text& t) {
    char sz[16];
    if (t.n == 0 || t.n >= sizeof sz || !dialect_is_gedcom7()) return false;  // only 7.0 has one
    std::memcpy(sz, t.p, t.n);
    sz[t.n] = '\0';
    return dialect_is_null_pointer(sz) != 0;
}

// Record tags whose definitions count, and pointer tags (FAMC below level 1
// only, checked by the caller) whose pointers count.
constexpr std::string_view aDefinitionTags[] = {"SUBN", "SUBM", "INDI", "FAM", "OBJE", "NOTE", "SOUR", "REPO", "SNOTE"};
constexpr std::string_view aPointerTags[] = {"SUBN", "SUBM", "ANCI", "DESI", "ASSO", "ALIA", "FAMC",
                                             "OBJE", "NOTE", "SOUR", "REPO", "SNOTE"};

template <size_t N>
bool tag_in(const std::string_view (&aTags)[N], const Text& t) {
    for (std::string_view tag : aTags)
        if (is_tag(t, tag)) return true;
    return false;
}

// Keeps the offset of a link's line while findings are collected.
[[gnu::noinline]] void keep_offset_of(GrowArray<int64_t>& offsets, size_t nLinks, int64_t nOffset) {
    offsets.resize(nLinks, -1);
    offsets.push_back(nOffset);
}

inline void keep_offset(GrowArray<int64_t>& offsets, size_t nLinks, int64_t nOffset) {
    if (findings_active()) keep_offset_of(offsets, nLinks, nOffset);
}

// The record a line belongs to (its top line).
inline NODE* root_of(NODE* nd) {
    if (nd != nullptr)
        while (nd->parent != nullptr) nd = nd->parent;
    return nd;
}

// ---- Links waiting for their look-ups -----------------------------------------------
//
// The hooks queue each link with its texts' prefixes and hashes (and a copy
// of any text longer than its prefix); the queue is taken
// into the area in input order when it is full and before the passes. Its
// table slots, and then the entries they name, are fetched ahead, so that
// the look-ups' cache misses overlap instead of following one another.

struct Pending {
    uint64_t nPrefix1, h1, nPrefix2, h2;
    int64_t nOffset;
    uint32_t nText1, n1, nText2, n2;  // texts in queueText
    Stream stream;
    bool bRootFirst;                  // the first text is the record's own identifier
    uint8_t chType, chRole, chSex;
};

constexpr size_t kQueueLinks = 128;
constexpr size_t kQueueText = 8192;
constexpr size_t kEntryAhead = 8;  // links between an entry's fetch and its use

// A fixed array: its records are filled in place, field by field.
struct Queue {
    Pending a[kQueueLinks];
    size_t n = 0;
    bool empty() const { return n == 0; }
    size_t size() const { return n; }
    void clear() { n = 0; }
    Pending& operator[](size_t i) { return a[i]; }
    Pending* begin() { return a; }
    Pending* end() { return a + n; }
};
Queue queue;
std::vector<char> queueText;

void flush_queue();

// A text with its first eight bytes and its hash.
struct HashedText {
    Text t;
    uint64_t nPrefix = 0, h = 0;
};

HashedText hashed(const Text& t) {
    HashedText x;
    x.t = t;
    x.nPrefix = load_prefix(t.p, t.n);
    x.h = hash_text(x.nPrefix, t.p, t.n);
    return x;
}

// The identifier of the record being walked (or its tag when it has none,
// if bTagIfNone), hashed once for all its links. Valid for that record
// only: forget_record_sex drops it between records.
NODE* ndHashedRoot = nullptr;
HashedText hashedRoot, hashedRootTag;

const HashedText& root_text(NODE* ndRoot, bool bTagIfNone) {
    if (ndRoot != ndHashedRoot || ndRoot == nullptr) {
        hashedRoot = hashed(xref_of(ndRoot));
        ndHashedRoot = ndRoot;
    }
    if (!bTagIfNone || hashedRoot.t.n > 0) return hashedRoot;
    hashedRootTag = hashed(tag_of(ndRoot));
    return hashedRootTag;
}

// Keeps a text's first bytes and hash with its link; only a text longer
// than its prefix is copied (the line it came from does not outlive its
// record, the queue may).
inline void queue_text(const HashedText& x, uint64_t& nPrefix, uint64_t& h, uint32_t& nText, uint32_t& n) {
    nPrefix = x.nPrefix;
    h = x.h;
    n = static_cast<uint32_t>(x.t.n);
    nText = static_cast<uint32_t>(queueText.size());
    if (x.t.n > 8) queueText.insert(queueText.end(), x.t.p, x.t.p + x.t.n);
}

void queue_link(Stream s, const HashedText& t1, const HashedText& t2, bool bRootFirst, uint8_t chType,
                uint8_t chRole, uint8_t chSex, NODE* nd) {
    Pending& q = queue.a[queue.n++];
    q.stream = s;
    q.bRootFirst = bRootFirst;
    q.chType = chType;
    q.chRole = chRole;
    q.chSex = chSex;
    q.nOffset = findings_active() ? findings_offset_of(nd) : -1;
    queue_text(t1, q.nPrefix1, q.h1, q.nText1, q.n1);
    queue_text(t2, q.nPrefix2, q.h2, q.nText2, q.n2);
    if (queue.size() >= kQueueLinks || queueText.size() >= kQueueText) flush_queue();
}

// Asks for the entry a text's slot names, when its hash bits agree.
void fetch_entry(uint64_t h) {
    if (area.slots.empty()) return;
    uint32_t s = area.slots[h & (area.slots.size() - 1)];
    if (s != 0 && (s & ~kEntryMask) == slot_tag(h) && (s & kEntryMask) <= area.ids.size())
        __builtin_prefetch(&area.ids[(s & kEntryMask) - 1]);
}

void take_link(const Pending& q, const char* lpText) {
    const char* p1 = lpText + q.nText1;
    const char* p2 = lpText + q.nText2;
    switch (q.stream) {
        case STREAM_FAMILY: {
            make_room(STREAM_FAMILY, q.n1 + q.n2 + 2 * kLongHead, 2);
            FamilyLink f;
            f.nFamily = q.bRootFirst ? intern_root(p1, q.n1, q.nPrefix1, q.h1) : intern(p1, q.n1, q.nPrefix1, q.h1);
            f.nPacked = q.bRootFirst ? intern(p2, q.n2, q.nPrefix2, q.h2) : intern_root(p2, q.n2, q.nPrefix2, q.h2);
            f.nPacked |= kind_of(q.chType, q.chRole) << kKindShift | uint32_t{q.chSex} << kSexShift;
            keep_offset(area.familyOffsets, area.families.size(), q.nOffset);
            area.families.push_back(f);
            break;
        }
        case STREAM_DEFINITION: {
            make_room(STREAM_DEFINITION, q.n1 + kLongHead, 1);
            DefinitionLink d;
            d.nId = intern_root(p1, q.n1, q.nPrefix1, q.h1);  // the record's own identifier, met again by its links
            keep_offset(area.definitionOffsets, area.definitions.size(), q.nOffset);
            area.definitions.push_back(d);
            break;
        }
        default: {
            make_room(STREAM_POINTER, q.n1 + q.n2 + 2 * kLongHead, 2);
            PointerLink pl;
            pl.nTarget = intern(p1, q.n1, q.nPrefix1, q.h1);
            pl.nHolder = intern_root(p2, q.n2, q.nPrefix2, q.h2);
            keep_offset(area.pointerOffsets, area.pointers.size(), q.nOffset);
            area.pointers.push_back(pl);
            break;
        }
    }
}

void flush_queue() {
    if (queue.empty()) return;
    const char* lpText = queueText.data() != nullptr ? queueText.data() : "";
    if (!area.slots.empty()) {
        size_t nMask = area.slots.size() - 1;
        for (const Pending& q : queue) {
            __builtin_prefetch(&area.slots[q.h1 & nMask]);
            if (q.stream != STREAM_DEFINITION) __builtin_prefetch(&area.slots[q.h2 & nMask]);
        }
    }
    for (size_t i = 0; i < queue.size(); i++) {
        if (i + kEntryAhead < queue.size()) {
            const Pending& a = queue[i + kEntryAhead];
            fetch_entry(a.h1);
            if (a.stream != STREAM_DEFINITION) fetch_entry(a.h2);
        }
        take_link(queue[i], lpText);
    }
    queue.clear();
    queueText.clear();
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
    radixCounts = GrowArray<uint32_t>();
    nQuickLinks = 0;
    queue.clear();
    queueText.clear();
    queueText.reserve(kQueueText + 256);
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
    ndHashedRoot = nullptr;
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
    uint8_t chType = 0, chRole = ' ', chSex = ' ';
    const HashedText* pRoot = nullptr;
    if (is_tag(tag, "FAMC") || is_tag(tag, "FAMS")) {
        family = pointer_of(ndData);
        pRoot = &root_text(root_of(ndData), false);
        individual = pRoot->t;
        chType = static_cast<uint8_t>(tag.p[3]);
        NODE* ndParent = ndData != nullptr ? ndData->parent : nullptr;
        if (ndParent != ndSexParent || ndParent == nullptr) {
            ndSexParent = ndParent;
            ndSexFound = sex_line_of(ndParent);
        }
        const char* lpSex = ndSexFound != nullptr ? ged_get_value(ndSexFound) : nullptr;
        chSex = static_cast<uint8_t>(lpSex != nullptr && lpSex[0] != '\0' ? lpSex[0] : ' ');
    } else if (is_tag(tag, "HUSB") || is_tag(tag, "WIFE") || is_tag(tag, "CHIL")) {
        pRoot = &root_text(root_of(ndData), false);
        family = pRoot->t;
        individual = pointer_of(ndData);
        chType = 'F';
        chRole = static_cast<uint8_t>(tag.p[0]);
    } else {
        return 0;
    }
    if (dialect_is_gedcom7() && (is_null_pointer(family) || is_null_pointer(individual))) return 0;
    bool bRootFirst = chType == 'F';
    if (bRootFirst)
        queue_link(STREAM_FAMILY, *pRoot, hashed(individual), true, chType, chRole, chSex, ndData);
    else
        queue_link(STREAM_FAMILY, hashed(family), *pRoot, false, chType, chRole, chSex, ndData);
    aRuns[STREAM_FAMILY].nLinks++;
    return 0;
}

int16_t store_xref(InternalNode* ndData, InternalNode* ndGrammar) {
    (void)ndGrammar;
    Text tag = tag_of(ndData);
    NODE* ndParent = ged_get_parent(ndData);
    if (ndParent == nullptr) {
        const HashedText& xref = root_text(ndData, false);
        bool bCounts = tag_in(aDefinitionTags, tag);
        if (dialect_is_gedcom7()) {
            // A GEDCOM 7 record may have no identifier: nothing can point to
            // it. An extension record (0 @U1@ _USER) may be pointed to.
            if (xref.t.n == 0) return 0;
            if (!bCounts && tag.n > 0 && tag.p[0] == '_') bCounts = true;
        }
        if (!bCounts) return 0;
        queue_link(STREAM_DEFINITION, xref, HashedText(), true, 0, 0, 0, ndData);
        return 0;
    }
    Text target = pointer_of(ndData);
    if (target.n == 0) return 0;  // not a pointer (a NOTE with text, say)
    if (is_null_pointer(target)) return 0;
    bool bBelowLevel1 = ged_get_parent(ndParent) != nullptr;
    if (is_tag(tag, "FAMC") ? !bBelowLevel1 : !tag_in(aPointerTags, tag)) return 0;
    queue_link(STREAM_POINTER, hashed(target), root_text(root_of(ndData), true), false, 0, 0, 0, ndData);
    aRuns[STREAM_POINTER].nLinks++;
    return 0;
}

void report_sort_progress(int32_t cnt) {
    if (cnt % 100 == 0) report_count(cnt);
}

// ---- Analysis -----------------------------------------------------------------

int16_t analyze_family_cross_references(void) {
    ProgressWritten written;
    flush_queue();
    FILE* fpWork = get_xref_file_handle();
    RunSet& rs = aRuns[STREAM_FAMILY];
    if (fpWork == nullptr || !flushed(fpWork) || run_file(STREAM_FAMILY) == nullptr || rs.bFailed) return -1;
    order_area();
    radixCounts = GrowArray<uint32_t>();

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

    // The runs in the order written, the area last. A family found in one
    // feed only (the rule) is taken from it whole, its groups told by the
    // area's ranks; one found in several is merged link by link.
    std::vector<FamilyFeed> feeds;
    if (!open_feeds(&feeds)) return -1;
    FamilyCheck check(fpErr);
    auto laterFamily = [&feeds](size_t a, size_t b) {
        int r = family_compare(feeds[a], feeds[b]);
        return r != 0 ? r > 0 : a > b;
    };
    auto laterIndividual = [&feeds](size_t a, size_t b) {
        int r = individual_compare(feeds[a], feeds[b]);
        return r != 0 ? r > 0 : a > b;
    };
    std::vector<size_t> heap, shared;
    for (size_t i = 0; i < feeds.size(); i++)
        if (feeds[i].bHave) heap.push_back(i);
    std::make_heap(heap.begin(), heap.end(), laterFamily);
    bool bFailed = false;
    while (!heap.empty() && !bFailed) {
        std::pop_heap(heap.begin(), heap.end(), laterFamily);
        size_t i = heap.back();
        heap.pop_back();
        if (heap.empty() || family_compare(feeds[heap.front()], feeds[i]) != 0) {
            FamilyFeed& f = feeds[i];
            bool bFirst = true;
            do {
                if (f.bArea)
                    check.add(f.link, bFirst, f.bNewIndividual);
                else
                    check.add(f.link, bFirst, bFirst || !same_text(check.g.individual, f.link.lp2, f.link.n2));
                bFirst = false;
                f.advance();
            } while (f.bHave && !f.bNewFamily);
            bFailed = f.bError;
            if (f.bHave) {
                heap.push_back(i);
                std::push_heap(heap.begin(), heap.end(), laterFamily);
            }
            continue;
        }
        // Every feed holding the family, merged by individual, equal ones in feed order.
        shared.assign(1, i);
        while (!heap.empty() && family_compare(feeds[heap.front()], feeds[i]) == 0) {
            std::pop_heap(heap.begin(), heap.end(), laterFamily);
            shared.push_back(heap.back());
            heap.pop_back();
        }
        std::make_heap(shared.begin(), shared.end(), laterIndividual);
        while (!shared.empty() && !bFailed) {
            std::pop_heap(shared.begin(), shared.end(), laterIndividual);
            size_t k = shared.back();
            shared.pop_back();
            FamilyFeed& f = feeds[k];
            check.add(f.link);
            f.advance();
            bFailed = f.bError;
            if (!f.bHave) continue;
            if (f.bNewFamily) {
                heap.push_back(k);
                std::push_heap(heap.begin(), heap.end(), laterFamily);
            } else {
                shared.push_back(k);
                std::push_heap(shared.begin(), shared.end(), laterIndividual);
            }
        }
    }
    check.close_group();
    if (bFailed || !flushed(fpErr)) return -1;
    return 0;
}

int16_t analyze_cross_references(void) {
    ProgressWritten written;
    flush_queue();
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

    int32_t cnt = 1;
    if (rsDefinitions.runs.empty() && rsPointers.runs.empty()) {
        // All in the area: its ranks order the identifiers.
        size_t nDefinitions = area.definitions.size(), nPointers = area.pointers.size();
        auto text = [](uint32_t nRank) { return std::string(entry_text(area.ids[nRank]), entry_length(area.ids[nRank])); };
        for (size_t d = 0, p = 0; d < nDefinitions || p < nPointers;) {
            uint32_t nRank = UINT32_MAX;
            if (d < nDefinitions) nRank = area.definitions[d].nId;
            if (p < nPointers) nRank = std::min(nRank, area.pointers[area.pointerOrder[p]].nTarget);
            bool bDefined = false;
            for (; d < nDefinitions && area.definitions[d].nId == nRank; d++) {
                if (bDefined)
                    finding(fpErr, offset_at(area.definitionOffsets, d), "Cross-reference %s has already been used.\n",
                            text(nRank));
                bDefined = true;
            }
            for (size_t k; p < nPointers && area.pointers[k = pointer_at(p)].nTarget == nRank; p++)
                if (!bDefined)
                    finding(fpErr, offset_at(area.pointerOffsets, k), "Record %s incorrectly points to record %s.\n",
                            text(area.pointers[k].nHolder), text(nRank));
            next_progress(&cnt);
        }
        return flushed(fpErr) ? 0 : -1;
    }
    Merge definitions(STREAM_DEFINITION);
    Merge pointers(STREAM_POINTER);
    if (!definitions.open() || !pointers.open()) return -1;
    KeptText id;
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
            if (bDefined) finding(fpErr, d->nOffset, "Cross-reference %s has already been used.\n", id.str());
            bDefined = true;
        }
        for (; (p = pointers.peek()) != nullptr && same_text(id, p->lp1, p->n1); pointers.pop())
            if (!bDefined)
                finding(fpErr, p->nOffset, "Record %s incorrectly points to record %s.\n", std::string(p->lp2, p->n2),
                        id.str());
        next_progress(&cnt);
    }
    if (definitions.failed() || pointers.failed() || !flushed(fpErr)) return -1;
    return 0;
}
