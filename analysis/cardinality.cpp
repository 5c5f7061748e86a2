// Cardinality checks.
//
// Context check. For a context G with a cardinality, every occurrence of G's
// parent context in the data record is examined on its own: the lines
// directly below it whose tag is G's are counted and compared with G's
// bounds. The occurrences of a context are the data lines reached from the
// record's top line by the context's tag path, in document order; they
// follow from the occurrences of the parent context (the children of each,
// in order, that carry the context's tag), so the record definition is
// walked top-down carrying the occurrences along, and a context that does
// not occur in the record is not descended into: its children are never
// reported. Findings come in the order of the contexts (each context before
// its children, siblings in order), then by occurrence, minimum before
// maximum.
//
// A line is taken for the first child of its context with its tag word;
// siblings that share a word all see the lines that carry it. A context
// whose tag word is empty or longer than 30 characters is not checked and
// not descended into, and neither is one whose tag path would not fit a
// GED_PATH_MAX area. Bounds are held as 16-bit numbers here and 32-bit ones
// in the record-count check.
#include "analysis/cardinality.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "analysis/counters.h"
#include "analysis/findings.h"
#include "analysis/records.h"
#include "analysis/results.h"
#include "ged/gedtree.h"
#include "sys/handles.h"

namespace {

constexpr size_t TAG_AREA = 31;

// The low 16 or 32 bits of a number read, as the checks hold it.
int16_t low16(long n) { return (int16_t)(uint16_t)((unsigned long)n & 0xFFFFu); }
int32_t low32(long n) { return (int32_t)(uint32_t)((unsigned long)n & 0xFFFFFFFFu); }

// The tag of a context as findings name it (empty when not usable); its length.
size_t tag_text(TagWord w, char* szTag)
{
    size_t n = w.n < TAG_AREA ? w.n : 0;
    if (n) memcpy(szTag, w.p, n);
    szTag[n] = '\0';
    return n;
}

// A data line below an occurrence: its entry in the record's lines, the
// first child of the frame's context that carries its tag (-1 for none),
// the next line of the frame with that child (-1 for none; the lines of one
// child are so chained in document order), and which of the frame's
// occurrences it is below (0 for the first).
struct DataLine {
    int32_t nEntry;
    int32_t nChild;
    int32_t nNext;
    uint32_t nOccurrence;
};

// One context of the record definition that occurs in the record: the
// children to examine (a range of aVisit: those whose tag occurs below an
// occurrence, and those with a minimum, in child order; no other child can
// give a finding or occur), its occurrences (a range of aOccurrences, as
// entries of the record's lines), the lines below them (a range of aLines,
// chained by child), and the length of the tag path
// below the record definition down to it (in szPath). When bMatched, the
// occurrences were matched to this very context, so their lines carry the
// context they match; otherwise each is looked up.
struct ContextFrame {
    int32_t nContext;
    bool bMatched;
    size_t nNextVisit, nVisitEnd;
    size_t nVisitFirst;     // first entry of this frame in aVisit
    size_t nFirst, nEnd;    // occurrences
    size_t nLinesFirst;     // first entry of this frame in aLines
    uint32_t nStamp;        // marks the children that occur (aSeen)
    size_t nPathLen;
};

// Reused from record to record, so that the check allocates only while the
// largest record so far is exceeded.
std::vector<WalkedLine> aOwnLines;  // a record's lines when it is not the one walked
const std::vector<WalkedLine>* lpLines = nullptr;
std::vector<int32_t> aOccurrences;
std::vector<DataLine> aLines;
std::vector<ContextFrame> aFrames;
std::vector<int32_t> aVisit;
// Per context id: the stamp of the last frame that found a line with its
// tag below one of its occurrences (first children of a tag word only).
std::vector<uint32_t> aSeen;
// Per context id: the first line below the frame's occurrences that carries
// its tag, in aLines (valid where aSeen holds the frame's stamp).
std::vector<int32_t> aHead;
uint32_t nLastStamp = 0;
char szPath[GED_PATH_MAX];

uint32_t next_stamp(void)
{
    if (++nLastStamp == 0) {  // wrapped: no old mark may pass for new
        std::fill(aSeen.begin(), aSeen.end(), 0u);
        nLastStamp = 1;
    }
    return nLastStamp;
}

// The lines of the record ndData below context nRecordDef, each matched as
// the walk matches it, into aOwnLines.
void match_lines(const RunResults& r, NODE* ndData, int32_t nRecordDef)
{
    aOwnLines.clear();
    std::vector<int32_t> aParents;  // entry of the current line at each depth
    aOwnLines.push_back(WalkedLine{ndData, nRecordDef, 0, -1, -1});
    aParents.push_back(0);
    NODE* nd = ndData->child;
    int32_t nPrevious = -1;
    while (!aParents.empty()) {
        if (!nd) {
            nPrevious = aParents.back();
            aParents.pop_back();
            if (aParents.empty()) break;
            nd = aOwnLines[(size_t)nPrevious].nd->sibling;
            continue;
        }
        int32_t nParent = aParents.back();
        int32_t nParentContext = aOwnLines[(size_t)nParent].nContext;
        TagWord w = tag_word(nd);
        int32_t nEntry = (int32_t)aOwnLines.size();
        aOwnLines.push_back(WalkedLine{nd, nParentContext >= 0 && w.n ? r.find_child(nParentContext, w.p, w.n) : -1,
                                       (uint32_t)aParents.size(), -1, -1});
        if (nPrevious >= 0 && aOwnLines[(size_t)nPrevious].nd->parent == nd->parent)
            aOwnLines[(size_t)nPrevious].nNextSibling = nEntry;
        else
            aOwnLines[(size_t)nParent].nFirstChild = nEntry;
        if (nd->child) {
            aParents.push_back(nEntry);
            nPrevious = -1;
            nd = nd->child;
        } else {
            nPrevious = nEntry;
            nd = nd->sibling;
        }
    }
}

// Pushes a frame for context nContext whose occurrences are
// aOccurrences[nFirst..end).
void push_frame(const RunResults& r, int32_t nContext, bool bMatched, size_t nFirst, size_t nPathLen)
{
    ContextFrame f{nContext, bMatched, aVisit.size(), 0, aVisit.size(), nFirst, aOccurrences.size(), aLines.size(),
                   next_stamp(), nPathLen};
    const std::vector<WalkedLine>& a = *lpLines;
    for (size_t i = f.nFirst; i < f.nEnd; ++i) {
        for (int32_t e = a[(size_t)aOccurrences[i]].nFirstChild; e >= 0; e = a[(size_t)e].nNextSibling) {
            int32_t nChild;
            if (bMatched) {
                nChild = a[(size_t)e].nContext;
            } else {
                TagWord w = tag_word(a[(size_t)e].nd);
                nChild = w.n ? r.find_child(nContext, w.p, w.n) : -1;
            }
            if (nChild >= 0 && aSeen[(size_t)nChild] != f.nStamp) {
                aSeen[(size_t)nChild] = f.nStamp;
                aHead[(size_t)nChild] = -1;
                for (int32_t k = nChild; k >= 0; k = r.next_same(k)) aVisit.push_back(k);
            }
            aLines.push_back(DataLine{e, nChild, -1, (uint32_t)(i - f.nFirst)});
        }
    }
    // Chains each child's lines, from the last line back, so that they run
    // in document order from aHead.
    for (size_t k = aLines.size(); k-- > f.nLinesFirst;) {
        DataLine& l = aLines[k];
        if (l.nChild < 0) continue;
        l.nNext = aHead[(size_t)l.nChild];
        aHead[(size_t)l.nChild] = (int32_t)k;
    }
    if (r.has_required_children(nContext)) r.required_children(nContext, aVisit);
    auto itFirst = aVisit.begin() + (std::ptrdiff_t)f.nVisitFirst;
    if (aVisit.end() - itFirst > 32) {
        std::sort(itFirst, aVisit.end());
    } else {  // the usual few: insertion
        for (auto it = itFirst; it != aVisit.end(); ++it)
            for (auto jt = it; jt != itFirst && *(jt - 1) > *jt; --jt) std::iter_swap(jt - 1, jt);
    }
    aVisit.erase(std::unique(itFirst, aVisit.end()), aVisit.end());
    f.nVisitEnd = aVisit.size();
    aFrames.push_back(f);
}

void pop_frame(void)
{
    const ContextFrame& f = aFrames.back();
    aOccurrences.resize(f.nFirst);
    aLines.resize(f.nLinesFirst);
    aVisit.resize(f.nVisitFirst);
    aFrames.pop_back();
    if (!aFrames.empty()) szPath[aFrames.back().nPathLen] = '\0';
}

void write_context_finding(TagWord wRoot, TagWord wTag, const char* lpRecord,
                           const char* lpRelation, int16_t nBound, const char* lpWhich, NODE* ndOccurrence)
{
    char szRootTag[TAG_AREA], szTag[TAG_AREA];
    tag_text(wRoot, szRootTag);
    tag_text(wTag, szTag);
    const char* lpRootTag = szRootTag;
    const char* lpTag = szTag;
    increment_syntax_error_count();
    FILE* fpDetail = get_detail_file_for_finding();
    if (fpDetail)
        fprintf(fpDetail, "%s %s %s context of record (%s) occurred %s %d (%s)\n", lpRootTag, szPath,
                lpTag, lpRecord, lpRelation, nBound, lpWhich);
    if (findings_active()) findings_add(FINDING_CARDINALITY, -1, ndOccurrence, "%s %s %s context of record (%s) occurred %s %d (%s)", lpRootTag, szPath, lpTag, lpRecord, lpRelation, nBound, lpWhich);
}

// Bounds of one occurrence: nLines lines with the tag below it.
void check_bounds(TagWord wRoot, TagWord wTag, int16_t nMin, int16_t nMax, const char* lpRecord,
                  long nLines, NODE* ndOccurrence)
{
    if (nMin > 0 && nLines < nMin)
        write_context_finding(wRoot, wTag, lpRecord, "<", nMin, "minimum", ndOccurrence);
    // A maximum below -1 is exceeded by any line at all.
    if (nMax != -1 && nLines >= (nMax >= 0 ? (long)nMax + 1 : 1))
        write_context_finding(wRoot, wTag, lpRecord, ">", nMax, "maximum", ndOccurrence);
}

// Whether a count of nLines lines breaks the bounds b, as check_bounds
// decides it.
bool breaks_bounds(const GrammarBounds& b, long nLines)
{
    if (!b.bHas) return false;
    int16_t nMin = low16(b.nMin);
    int16_t nMax = b.nMax == -1 ? (int16_t)-1 : low16(b.nMax);
    if (nMin > 0 && nLines < nMin) return true;
    return nMax != -1 && nLines >= (nMax >= 0 ? (long)nMax + 1 : 1);
}

// An occurrence to examine against a context its line was not matched to
// (a sibling of that context sharing its word, or a context below one):
// the lines below it are looked up below the context, as the check does.
struct Probe {
    int32_t nEntry;
    int32_t nContext;
};
std::vector<Probe> aProbes;
std::vector<int32_t> aProbeCounts;  // by context id: lines below the occurrence examined
std::vector<int32_t> aTouched;      // the ids counted there
std::vector<int32_t> aProbeRequired;

// Whether occurrence nEntry of context nContext, whose lines below were
// counted into aProbeCounts (ids in aTouched), breaks a child's bounds.
// Leaves the counts at 0.
bool occurrence_breaks(const RunResults& r, int32_t nContext)
{
    bool bFound = false;
    for (size_t i = 0; i < aTouched.size() && !bFound; ++i) {
        const int32_t k = aTouched[i];
        const uint8_t nFlags = r.check_flags(k);
        bFound = (nFlags & RunResults::CHECK_BOUNDED) && breaks_bounds(r.bounds(k), aProbeCounts[(size_t)k]);
        if (nFlags & RunResults::CHECK_SHARED)
            for (int32_t c = r.next_same(k); c >= 0 && !bFound; c = r.next_same(c))
                bFound = (r.check_flags(c) & RunResults::CHECK_BOUNDED) &&
                         breaks_bounds(r.bounds(c), aProbeCounts[(size_t)k]);
    }
    if (bFound || !(r.check_flags(nContext) & RunResults::CHECK_REQUIRED)) {
        // nothing more to look at
    } else if (!r.is_added(nContext) && !r.has_added_children(nContext)) {
        // The grammar's own list, read in place.
        const CompiledGrammar& g = *r.grammar();
        const GrammarContext& x = g.aContexts[(size_t)nContext];
        for (uint32_t j = x.nRequired; j < x.nRequired + x.nRequiredCount && !bFound; ++j) {
            int32_t c = g.aRequired[j];
            int32_t nSame = r.first_same(c);
            bFound = r.usable(c) && breaks_bounds(r.bounds(c), nSame >= 0 ? aProbeCounts[(size_t)nSame] : 0);
        }
    } else {
        aProbeRequired.clear();
        r.required_children(nContext, aProbeRequired);
        for (size_t i = 0; i < aProbeRequired.size() && !bFound; ++i) {
            int32_t c = aProbeRequired[i];
            int32_t nSame = r.first_same(c);
            bFound = r.usable(c) && breaks_bounds(r.bounds(c), nSame >= 0 ? aProbeCounts[(size_t)nSame] : 0);
        }
    }
    for (int32_t k : aTouched) aProbeCounts[(size_t)k] = 0;
    aTouched.clear();
    return bFound;
}

// Whether a line below an occurrence of a context k (matched or looked up)
// has to be examined as an occurrence of c, k or a sibling sharing k's word.
inline bool worth_examining(const RunResults& r, const WalkedLine& l, int32_t c)
{
    return l.nFirstChild >= 0 || (r.check_flags(c) & RunResults::CHECK_REQUIRED);
}

// Examines the probes stacked in aProbes and those they lead to.
bool probes_break(const RunResults& r, const std::vector<WalkedLine>& a)
{
    while (!aProbes.empty()) {
        const Probe p = aProbes.back();
        aProbes.pop_back();
        for (int32_t e = a[(size_t)p.nEntry].nFirstChild; e >= 0; e = a[(size_t)e].nNextSibling) {
            const WalkedLine& l = a[(size_t)e];
            TagWord w = tag_word(l.nd);
            int32_t k = w.n ? r.find_child(p.nContext, w.p, w.n) : -1;
            if (k < 0) continue;
            if (aProbeCounts[(size_t)k]++ == 0) aTouched.push_back(k);
            for (int32_t c = k; c >= 0; c = r.next_same(c))
                if (worth_examining(r, l, c)) aProbes.push_back(Probe{e, c});
        }
        if (occurrence_breaks(r, p.nContext)) return true;
    }
    return false;
}

// Whether the walked record a may give a context finding. Every line the
// walk matched to a context is examined as an occurrence of that context,
// and, where siblings share the context's word, as an occurrence of each of
// them with the lines below looked up as the check looks them up; each
// child is counted as the check counts it and its bounds compared. The
// check examines a subset of these occurrences in the same way, so a record
// found to have none gives no finding. True as well when memory runs out.
bool may_have_findings(const RunResults& r, const std::vector<WalkedLine>& a)
{
    try {
        if (aProbeCounts.size() < (size_t)r.size()) aProbeCounts.resize((size_t)r.size(), 0);
        aProbes.clear();
        aTouched.clear();
        for (const WalkedLine& o : a) {
            const int32_t x = o.nContext;
            if (x < 0 || (o.nFirstChild < 0 && !(r.check_flags(x) & RunResults::CHECK_REQUIRED))) continue;
            for (int32_t e = o.nFirstChild; e >= 0; e = a[(size_t)e].nNextSibling) {
                const WalkedLine& l = a[(size_t)e];
                const int32_t k = l.nContext;
                if (k < 0) continue;
                // Only the counts of children that are checked, or whose
                // word siblings share, can matter (a child that may have a
                // minimum is checked, and so is counted).
                const uint8_t nFlags = r.check_flags(k);
                if (!(nFlags & (RunResults::CHECK_BOUNDED | RunResults::CHECK_SHARED))) continue;
                if (aProbeCounts[(size_t)k]++ == 0) aTouched.push_back(k);
                if (nFlags & RunResults::CHECK_SHARED)
                    for (int32_t c = r.next_same(k); c >= 0; c = r.next_same(c))
                        if (worth_examining(r, l, c)) aProbes.push_back(Probe{e, c});
            }
            if (aTouched.empty() && aProbes.empty() && !(r.check_flags(x) & RunResults::CHECK_REQUIRED)) continue;
            if (occurrence_breaks(r, x) || probes_break(r, a)) {
                for (int32_t k : aTouched) aProbeCounts[(size_t)k] = 0;
                aTouched.clear();
                return true;
            }
        }
    } catch (const std::bad_alloc&) {
        std::fill(aProbeCounts.begin(), aProbeCounts.end(), 0);
        aTouched.clear();
        return true;
    }
    return false;
}

// Shapes of walked records the first look found clean. The first look reads
// nothing of a record but the context of each walked line and how the lines
// nest, and the run's table: a record whose lines have the contexts and
// depths of one found clean while the table's epoch was the same is clean.
// Most records of a file repeat a few shapes. A shape is kept as a word per
// line, its context and depth, in one bounded area, found by a hash of the
// words in a table of fixed size where a newer shape takes an older one's
// slot; when the area is full it is emptied. Records longer than
// SHAPE_MAX_LINES lines are not kept.
constexpr size_t SHAPE_SLOTS = 4096;           // a power of two
constexpr size_t SHAPE_AREA_WORDS = 1u << 15;  // 256 KiB of shapes
constexpr size_t SHAPE_MAX_LINES = 1024;
struct ShapeSlot {
    uint64_t nHash;
    uint64_t nEpoch;
    uint32_t nFirst;  // in aShapeArea
    uint32_t nLen;    // 0: empty
};
std::vector<ShapeSlot> aShapeSlots;
std::vector<uint64_t> aShapeArea;

static_assert(offsetof(WalkedLine, nDepth) == offsetof(WalkedLine, nContext) + sizeof(int32_t),
              "a line's shape word is its context and depth side by side");
inline uint64_t shape_word(const WalkedLine& l)
{
    uint64_t w;
    memcpy(&w, &l.nContext, sizeof w);
    return w;
}

uint64_t shape_hash(const std::vector<WalkedLine>& a)
{
    uint64_t h = 0;
    for (const WalkedLine& l : a) h = (h ^ shape_word(l)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
}

ShapeSlot* shape_slot(uint64_t nHash) { return &aShapeSlots[(size_t)(nHash & (SHAPE_SLOTS - 1))]; }

// Whether the walked lines a, whose shape has hash nHash, have a shape
// found clean in epoch nEpoch.
bool known_clean(const std::vector<WalkedLine>& a, uint64_t nHash, uint64_t nEpoch)
{
    if (aShapeSlots.empty()) return false;
    const ShapeSlot& k = *shape_slot(nHash);
    if (k.nLen != a.size() || k.nHash != nHash || k.nEpoch != nEpoch) return false;
    const uint64_t* p = aShapeArea.data() + k.nFirst;
    for (const WalkedLine& l : a)
        if (*p++ != shape_word(l)) return false;
    return true;
}

// Keeps the shape of the walked lines a (hash nHash) as clean in epoch
// nEpoch, where it fits.
void keep_clean(const std::vector<WalkedLine>& a, uint64_t nHash, uint64_t nEpoch)
{
    if (a.empty() || a.size() > SHAPE_MAX_LINES) return;
    try {
        if (aShapeSlots.empty()) {
            aShapeArea.reserve(SHAPE_AREA_WORDS);
            aShapeSlots.assign(SHAPE_SLOTS, ShapeSlot{0, 0, 0, 0});
        }
    } catch (const std::bad_alloc&) {
        std::vector<ShapeSlot>().swap(aShapeSlots);
        return;
    }
    if (aShapeArea.size() + a.size() > SHAPE_AREA_WORDS) {
        aShapeArea.clear();
        std::fill(aShapeSlots.begin(), aShapeSlots.end(), ShapeSlot{0, 0, 0, 0});
    }
    *shape_slot(nHash) = ShapeSlot{nHash, nEpoch, (uint32_t)aShapeArea.size(), (uint32_t)a.size()};
    for (const WalkedLine& l : a) aShapeArea.push_back(shape_word(l));  // within the room reserved
}

// The context check of one record against record definition nRecordDef.
void check_record(const RunResults& r, NODE* ndData, int32_t nRecordDef)
{
    const TagWord wRoot = r.word(nRecordDef);
    const char* lpRecord = ged_get_line(ndData);
    if (!lpRecord) lpRecord = "";
    if (aSeen.size() < (size_t)r.size()) {
        aSeen.resize((size_t)r.size(), 0u);
        aHead.resize((size_t)r.size(), -1);
    }

    aOccurrences.clear();
    aLines.clear();
    aFrames.clear();
    aVisit.clear();
    szPath[0] = '\0';
    lpLines = walked_record(ndData);
    if (!lpLines || (*lpLines)[0].nContext != nRecordDef) {
        match_lines(r, ndData, nRecordDef);
        lpLines = &aOwnLines;
    }
    aOccurrences.push_back(0);
    push_frame(r, nRecordDef, true, 0, 0);

    while (!aFrames.empty()) {
        ContextFrame& f = aFrames.back();
        if (f.nNextVisit >= f.nVisitEnd) {
            pop_frame();
            continue;
        }
        const int32_t c = aVisit[f.nNextVisit++];
        if (!r.usable(c)) continue;
        const GrammarBounds& b = r.bounds(c);
        bool bChildren = r.has_children(c);
        int16_t nMin = b.bHas ? low16(b.nMin) : 0;
        int16_t nMax = !b.bHas ? -1 : b.nMax == -1 ? (int16_t)-1 : low16(b.nMax);
        // Bounds such as {0:M} never give a finding.
        bool bBounded = b.bHas && (nMin > 0 || nMax != -1);
        if (!bBounded && !bChildren) continue;
        // The tag text is copied only where a finding or a path needs it.
        const TagWord wTag = r.word(c);
        const size_t nTagLen = wTag.n < TAG_AREA ? wTag.n : 0;

        // Count per occurrence, and gather the occurrences of c's own
        // context when it has children to examine.
        size_t nPathLen = f.nPathLen + (f.nPathLen ? 1 : 0) + nTagLen;
        bool bGather = bChildren && nPathLen < (size_t)GED_PATH_MAX;
        size_t nNewFirst = aOccurrences.size();
        bool bLinesBelow = false;  // an occurrence of c has lines of its own
        int32_t nFirstSame = r.first_same(c);
        bool bAny = nFirstSame >= 0 && aSeen[(size_t)nFirstSame] == f.nStamp;
        if (!bGather && f.nEnd - f.nFirst == 1) {
            // One occurrence: all of c's lines are below it.
            if (bBounded && (bAny || nMin > 0)) {
                long nLines = 0;
                for (int32_t k = bAny ? aHead[(size_t)nFirstSame] : -1; k >= 0; k = aLines[(size_t)k].nNext) ++nLines;
                check_bounds(wRoot, wTag, nMin, nMax, lpRecord, nLines, (*lpLines)[(size_t)aOccurrences[f.nFirst]].nd);
            }
            continue;
        }
        // The lines with c's tag, by occurrence in order, from their chain.
        // With a minimum every occurrence is checked; otherwise one without
        // such lines can give no finding and is passed over.
        const bool bEvery = nMin > 0;
        const size_t nOccurrences = f.nEnd - f.nFirst;
        int32_t k = bAny ? aHead[(size_t)nFirstSame] : -1;
        for (size_t i = 0;; ++i) {
            if (!bEvery) {
                if (k < 0) break;
                i = aLines[(size_t)k].nOccurrence;
            } else if (i >= nOccurrences) {
                break;
            }
            long nLines = 0;
            for (; k >= 0 && aLines[(size_t)k].nOccurrence == i; k = aLines[(size_t)k].nNext) {
                ++nLines;
                if (!bGather) continue;
                aOccurrences.push_back(aLines[(size_t)k].nEntry);
                bLinesBelow = bLinesBelow || (*lpLines)[(size_t)aLines[(size_t)k].nEntry].nFirstChild >= 0;
            }
            if (bBounded)
                check_bounds(wRoot, wTag, nMin, nMax, lpRecord, nLines, (*lpLines)[(size_t)aOccurrences[f.nFirst + i]].nd);
        }
        // Occurrences without lines below them give findings only for
        // children that have a minimum.
        if (aOccurrences.size() == nNewFirst || (!bLinesBelow && !r.has_required_children(c))) {
            aOccurrences.resize(nNewFirst);
            continue;
        }

        size_t nParentPathLen = f.nPathLen;
        if (nParentPathLen) szPath[nParentPathLen] = ' ';
        if (nTagLen) memcpy(szPath + nPathLen - nTagLen, wTag.p, nTagLen);
        szPath[nPathLen] = '\0';
        bool bMatched = f.bMatched && c == nFirstSame;
        push_frame(r, c, bMatched, nNewFirst, nPathLen);  // f may not be used after this
    }
}

} // namespace

int16_t read_cardinality(const char* lpLine, long* plMin, long* plMax)
{
    const char* lpOpen = lpLine ? strchr(lpLine, '{') : nullptr;
    if (!lpOpen) return 0;
    *plMin = strtol(lpOpen + 1, nullptr, 10);
    const char* lpColon = strchr(lpOpen, ':');
    if (!lpColon)
        *plMax = *plMin;
    else if (lpColon[1] == 'M' || lpColon[1] == 'm')
        *plMax = -1;
    else
        *plMax = strtol(lpColon + 1, nullptr, 10);
    return 1;
}

int16_t check_cardinality(NODE* ndData, NODE* ndGrammar)
{
    const RunResults& r = run_results();
    NODE* ndRecordDef = ndGrammar ? ndGrammar->parent : nullptr;  // as ged_get_parent reads it
    if (!ndData || !ndRecordDef || !r.grammar()) return 0;
    const std::vector<WalkedLine>* lpWalked = walked_lines(ndData);
    int32_t nRecordDef = lpWalked ? (*lpWalked)[0].nContext : r.grammar()->context_of(ndRecordDef);
    if (nRecordDef < 0 || nRecordDef >= r.size()) return 0;
    // Most records give no finding: that is decided from the walk's own
    // matches (or an earlier record of the same shape found so), and only
    // a record that may give one is checked in order.
    if (lpWalked) {
        const uint64_t nEpoch = r.epoch();
        const uint64_t nHash = shape_hash(*lpWalked);
        if (known_clean(*lpWalked, nHash, nEpoch)) return 0;
        lpWalked = walked_record(ndData);  // the lines linked
        if (lpWalked && !may_have_findings(r, *lpWalked)) {
            keep_clean(*lpWalked, nHash, nEpoch);
            return 0;
        }
    }
    check_record(r, ndData, nRecordDef);
    return 0;
}

void release_cardinality_work(void)
{
    lpLines = nullptr;
    std::vector<WalkedLine>().swap(aOwnLines);
    std::vector<int32_t>().swap(aOccurrences);
    std::vector<DataLine>().swap(aLines);
    std::vector<ContextFrame>().swap(aFrames);
    std::vector<int32_t>().swap(aVisit);
    std::vector<uint32_t>().swap(aSeen);
    std::vector<int32_t>().swap(aHead);
    std::vector<Probe>().swap(aProbes);
    std::vector<int32_t>().swap(aProbeCounts);
    std::vector<int32_t>().swap(aTouched);
    std::vector<int32_t>().swap(aProbeRequired);
    std::vector<ShapeSlot>().swap(aShapeSlots);
    std::vector<uint64_t>().swap(aShapeArea);
}

void analyze__level0_cardinality(NODE* ndGrammar)
{
    const RunResults& r = run_results();
    if (!ndGrammar || r.size() == 0) return;
    for (int32_t nId = r.first_child(0); nId >= 0; nId = r.next_child(0, nId)) {
        const GrammarBounds& b = r.bounds(nId);
        if (!b.bHas) continue;
        int32_t nMin = low32(b.nMin);
        int32_t nMax = b.nMax == -1 ? -1 : low32(b.nMax);
        bool bFound;
        int32_t nOccurrences = shown_count(r.line_text(nId).c_str(), &bFound);

        char szTag[TAG_AREA];
        tag_text(r.word(nId), szTag);
        if (nMin > 0 && nOccurrences < nMin) {
            increment_syntax_error_count();
            if (FILE* fpDetail = get_detail_file_for_finding())
                fprintf(fpDetail, "(%s) Record occurred < %ld (Minimum.)\n", szTag, (long)nMin);
            if (findings_active()) findings_add(FINDING_CARDINALITY, -1, nullptr, "(%s) Record occurred < %ld (Minimum.)", szTag, (long)nMin);
        }
        if (nMax != -1 && nOccurrences > nMax) {
            increment_syntax_error_count();
            if (FILE* fpDetail = get_detail_file_for_finding())
                fprintf(fpDetail, "(%s) Record occurred > %ld (Maximum.)\n", szTag, (long)nMax);
            if (findings_active()) findings_add(FINDING_CARDINALITY, -1, nullptr, "(%s) Record occurred > %ld (Maximum.)", szTag, (long)nMax);
        }
    }
}
