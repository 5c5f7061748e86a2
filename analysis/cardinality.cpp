// Cardinality checks.
//
// Context check. For a grammar context G with a cardinality, every
// occurrence of G's parent context in the data record is examined on its
// own: the lines directly below it whose tag is G's are counted and compared
// with G's bounds. The occurrences of a context are the data lines reached
// from the record's top line by the context's tag path, in document order;
// they follow from the occurrences of the parent context (the children of
// each, in order, that carry the context's tag), so the record definition is
// walked top-down carrying the occurrences along, and a context that does
// not occur in the record is not descended into: its children are never
// reported. Findings come in the document order of the grammar nodes, then
// by occurrence, minimum before maximum.
//
// Tags are compared as the view engine compares them (first words, case
// significant); a grammar tag of more than 30 characters is not checked and
// not descended into, and neither is a context whose tag path would not fit
// a GED_PATH_MAX area.
//
// The children of each grammar context are read once and kept (tag word,
// bounds) in a table for the record pass: the check runs for every data
// record, the grammar changes only by contexts appended at the end of a
// child chain and by count annotations, which the tables follow (a line
// whose text or length changed is read again). The tables are dropped with
// the view (cardinality_forget_view).
#include "analysis/cardinality.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/counters.h"
#include "analysis/findings.h"
#include "app/workfiles.h"
#include "ged/gedtree.h"

namespace {

constexpr int16_t TAG_AREA = 31;

// The low 16 or 32 bits of a number read, as the checks hold it.
int16_t low16(long n) { return (int16_t)(uint16_t)((unsigned long)n & 0xFFFFu); }
int32_t low32(long n) { return (int32_t)(uint32_t)((unsigned long)n & 0xFFFFFFFFu); }

// The tag of a node as a word: its start and length (0 for no tag).
const char* tag_word(NODE* nd, size_t* pnLen)
{
    const char* lpTag = ged_get_tag(nd);
    size_t n = 0;
    if (lpTag)
        while (lpTag[n] && lpTag[n] != ' ' && (lpTag[n] < '\t' || lpTag[n] > '\r')) ++n;
    *pnLen = n;
    return lpTag;
}

// The 16-bit bounds of a context line; 0 when it has no cardinality.
int context_bounds(NODE* nd, int16_t* pnMin, int16_t* pnMax)
{
    long nMin, nMax;
    if (!read_cardinality(ged_get_line(nd), &nMin, &nMax)) return 0;
    *pnMin = low16(nMin);
    *pnMax = nMax == -1 ? (int16_t)-1 : low16(nMax);
    return 1;
}

// ---- Compiled grammar contexts ---------------------------------------------

// One child of a grammar context, as the check uses it.
struct GrammarChild {
    NODE* nd;
    const char* lpLine;   // the line and length it was read from
    uint16_t nLength;
    const char* lpWord;   // tag word, for matching data lines
    size_t nWordLen;
    bool bUsable;         // a tag of 1 to 30 characters
    bool bBounded;        // has a cardinality
    int16_t nMin, nMax;
    int32_t nFirstSame;   // index of the first child with the same tag word
    int32_t nNextSame;    // index of the next child with that tag word, or -1
    size_t nTagLen;
    char szTag[TAG_AREA]; // the tag as the finding lines name it
};

// The children of one grammar context, and an open-addressing table from
// tag word to the first child carrying it.
struct GrammarContext {
    std::vector<GrammarChild> aChildren;
    std::vector<int32_t> aSlots;     // child index + 1, or 0 for an empty slot
    std::vector<int32_t> aRequired;  // children with a minimum above 0, in order
    bool bDirty = true;
    uint32_t nChecked = 0;           // line generation it was last brought up to date in
    // Per child: the stamp of the frame that found a line with its tag
    // below one of its occurrences (only first children of a tag word).
    std::vector<uint32_t> aSeen;
};

size_t hash_word(const char* lpWord, size_t nLen)
{
    size_t h = 2166136261u;
    for (size_t i = 0; i < nLen; ++i) h = (h ^ (unsigned char)lpWord[i]) * 16777619u;
    return h;
}

bool same_words(const char* lp1, size_t n1, const char* lp2, size_t n2)
{
    return n1 == n2 && (n1 == 0 || (lp1[0] == lp2[0] && memcmp(lp1, lp2, n1) == 0));
}

// Index of the first child of gc whose tag word is the given one, or -1.
int32_t find_word(const GrammarContext& gc, const char* lpWord, size_t nLen)
{
    if (!lpWord || nLen == 0 || gc.aSlots.empty()) return -1;
    size_t nMask = gc.aSlots.size() - 1;
    for (size_t i = hash_word(lpWord, nLen) & nMask;; i = (i + 1) & nMask) {
        int32_t n = gc.aSlots[i];
        if (n == 0) return -1;
        const GrammarChild& c = gc.aChildren[(size_t)n - 1];
        if (same_words(c.lpWord, c.nWordLen, lpWord, nLen)) return n - 1;
    }
}

void rebuild_words(GrammarContext& gc)
{
    size_t nSlots = 8;
    while (nSlots < 2 * gc.aChildren.size()) nSlots *= 2;
    gc.aSlots.assign(nSlots, 0);
    gc.aRequired.clear();
    gc.aSeen.assign(gc.aChildren.size(), 0);
    std::vector<int32_t> aLastSame(gc.aChildren.size(), -1);
    for (size_t j = 0; j < gc.aChildren.size(); ++j) {
        GrammarChild& c = gc.aChildren[j];
        c.nFirstSame = -1;
        c.nNextSame = -1;
        if (c.bUsable && c.bBounded && c.nMin > 0) gc.aRequired.push_back((int32_t)j);
        if (!c.lpWord || c.nWordLen == 0) continue;
        int32_t nFirst = find_word(gc, c.lpWord, c.nWordLen);
        if (nFirst >= 0) {
            c.nFirstSame = nFirst;
            gc.aChildren[(size_t)aLastSame[(size_t)nFirst]].nNextSame = (int32_t)j;
            aLastSame[(size_t)nFirst] = (int32_t)j;
            continue;
        }
        c.nFirstSame = (int32_t)j;
        aLastSame[j] = (int32_t)j;
        size_t i = hash_word(c.lpWord, c.nWordLen) & (nSlots - 1);
        while (gc.aSlots[i] != 0) i = (i + 1) & (nSlots - 1);
        gc.aSlots[i] = (int32_t)j + 1;
    }
    gc.bDirty = false;
}

std::unordered_map<NODE*, GrammarContext> mapContexts;

// While the record pass vouches for the view (cardinality_trust_view), a
// table brought up to date stays so until the pass reports a change.
bool bTrusted = false;
uint32_t nLineGeneration = 1;

void read_child(GrammarChild& c, NODE* nd)
{
    c.nd = nd;
    c.lpLine = nd->line;
    c.nLength = nd->length;
    c.lpWord = tag_word(nd, &c.nWordLen);
    c.bUsable = ged_get_tag_with_null(nd, c.szTag, TAG_AREA) && c.szTag[0] != '\0';
    if (!c.bUsable) c.szTag[0] = '\0';
    c.nTagLen = strlen(c.szTag);
    c.bBounded = context_bounds(nd, &c.nMin, &c.nMax) != 0;
}

// The table of ndContext's children, brought up to date.
GrammarContext& compiled_context(NODE* ndContext)
{
    GrammarContext& gc = mapContexts[ndContext];
    if (bTrusted && gc.nChecked == nLineGeneration && !gc.bDirty) return gc;
    std::vector<GrammarChild>& a = gc.aChildren;
    NODE* ndFirst = ged_get_child(ndContext);
    if (!a.empty() && a.front().nd != ndFirst) a.clear();
    NODE* ndNext = a.empty() ? ndFirst : ged_get_sibling(a.back().nd);
    if (a.empty()) gc.bDirty = true;
    for (; ndNext; ndNext = ged_get_sibling(ndNext)) {
        a.emplace_back();
        read_child(a.back(), ndNext);
        gc.bDirty = true;
    }
    for (GrammarChild& c : a) {
        if (c.nd->line == c.lpLine && c.nd->length == c.nLength) continue;
        read_child(c, c.nd);
        gc.bDirty = true;
    }
    if (gc.bDirty) rebuild_words(gc);
    gc.nChecked = nLineGeneration;
    return gc;
}

// ---- The walk ----------------------------------------------------------------

// A data line below an occurrence, with its tag word.
struct DataLine {
    NODE* nd;
    int32_t nChild;  // first grammar child of the frame's context with its tag, or -1
};

// One context of the record definition that occurs in the record: its
// compiled children and those of them to examine (a range of aVisit: the
// children whose tag occurs below an occurrence, and those with a minimum,
// in child order; no other child can give a finding or occur), its
// occurrences (a range of aOccurrences), for each occurrence the range of
// its lines in aLines (aLineStart[nFirst .. nEnd]), and the length of the
// tag path below the record definition down to it (in szPath).
struct ContextFrame {
    GrammarContext* gc;
    size_t nNextVisit, nVisitEnd;
    size_t nVisitFirst;     // first entry of this frame in aVisit
    size_t nFirst, nEnd;    // occurrences
    size_t nLinesFirst;     // first entry of this frame in aLines
    size_t nStartsFirst;    // first entry of this frame in aLineStart
    uint32_t nStamp;        // marks the children of gc that occur (GrammarContext::aSeen)
    size_t nPathLen;
};

// Reused from record to record, so that the check allocates only while the
// largest record so far is exceeded.
std::vector<NODE*> aOccurrences;
std::vector<DataLine> aLines;
std::vector<size_t> aLineStart;
uint32_t nLastStamp = 0;

uint32_t next_stamp(void)
{
    if (++nLastStamp == 0) {  // wrapped: no old mark may pass for new
        for (auto& e : mapContexts) std::fill(e.second.aSeen.begin(), e.second.aSeen.end(), 0u);
        nLastStamp = 1;
    }
    return nLastStamp;
}
std::vector<ContextFrame> aFrames;
std::vector<int32_t> aVisit;
char szPath[GED_PATH_MAX];

// Pushes a frame for gc whose occurrences are aOccurrences[nFirst..end).
void push_frame(GrammarContext* gc, size_t nFirst, size_t nPathLen)
{
    ContextFrame f{gc, aVisit.size(), 0, aVisit.size(), nFirst, aOccurrences.size(), aLines.size(),
                   aLineStart.size(), next_stamp(), nPathLen};
    for (size_t i = f.nFirst; i < f.nEnd; ++i) {
        aLineStart.push_back(aLines.size());
        for (NODE* nd = ged_get_child(aOccurrences[i]); nd; nd = ged_get_sibling(nd)) {
            size_t nLen;
            const char* lpWord = tag_word(nd, &nLen);
            DataLine d{nd, find_word(*gc, lpWord, nLen)};
            if (d.nChild >= 0 && gc->aSeen[(size_t)d.nChild] != f.nStamp) {
                gc->aSeen[(size_t)d.nChild] = f.nStamp;
                for (int32_t k = d.nChild; k >= 0; k = gc->aChildren[(size_t)k].nNextSame)
                    aVisit.push_back(k);
            }
            aLines.push_back(d);
        }
    }
    aLineStart.push_back(aLines.size());
    aVisit.insert(aVisit.end(), gc->aRequired.begin(), gc->aRequired.end());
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
    aLineStart.resize(f.nStartsFirst);
    aVisit.resize(f.nVisitFirst);
    aFrames.pop_back();
    if (!aFrames.empty()) szPath[aFrames.back().nPathLen] = '\0';
}

// ---- Findings by record shape ---------------------------------------------
//
// What the check finds in a record follows from its record definition, the
// grammar below it and the record's tree of tag words alone; only the
// record's top line, quoted in each finding, differs between two records
// of the same shape. So while the pass vouches for the view, the findings
// of each shape met are kept (the text around the quoted line) and written
// again for the next record of that shape, until the view changes.

struct ShapeFinding {
    std::string sBefore;  // up to the quoted top line
    std::string sAfter;   // from the closing parenthesis on
};

struct ShapeEntry {
    uint32_t nGeneration = 0;
    std::vector<ShapeFinding> aFindings;
};

constexpr size_t SHAPE_KEY_MAX = 1024;      // bytes of a shape worth keeping
constexpr size_t SHAPE_ENTRIES_MAX = 4096;  // shapes kept at most

std::unordered_map<std::string, ShapeEntry> mapShapes;
std::string sShapeKey;
bool bRecording = false;
std::vector<ShapeFinding> aRecorded;

// The shape of the record ndData under the definition ndRecordDef into
// sShapeKey: every line in pre-order, its depth and its tag word. False
// when it is too long to keep.
bool make_shape_key(NODE* ndData, NODE* ndRecordDef)
{
    sShapeKey.assign(reinterpret_cast<const char*>(&ndRecordDef), sizeof ndRecordDef);
    uint32_t nDepth = 0;
    for (NODE* nd = ndData;;) {
        size_t nLen;
        const char* lpWord = tag_word(nd, &nLen);
        uint32_t anHead[2] = {nDepth, (uint32_t)nLen};
        sShapeKey.append(reinterpret_cast<const char*>(anHead), sizeof anHead);
        if (nLen) sShapeKey.append(lpWord, nLen);
        if (sShapeKey.size() > SHAPE_KEY_MAX) return false;
        if (nd->child) {
            nd = nd->child;
            ++nDepth;
            continue;
        }
        while (nd != ndData && !nd->sibling) {
            nd = nd->parent;
            --nDepth;
        }
        if (nd == ndData) return true;
        nd = nd->sibling;
    }
}

void write_finding(const char* lpBefore, const char* lpRecord, const char* lpAfter)
{
    increment_syntax_error_count();
    FILE* fpDetail = get_detail_file_for_finding();
    if (fpDetail) fprintf(fpDetail, "%s%s%s", lpBefore, lpRecord, lpAfter);
}

void check_record(NODE* ndData, NODE* ndRecordDef);

void write_context_finding(const char* lpRootTag, const GrammarChild& c, const char* lpRecord,
                           const char* lpRelation, int16_t nBound, const char* lpWhich, NODE* ndOccurrence)
{
    if (bRecording) {
        ShapeFinding f;
        f.sBefore = std::string(lpRootTag) + " " + szPath + " " + c.szTag + " context of record (";
        f.sAfter = std::string(") occurred ") + lpRelation + " " + std::to_string(nBound) + " (" + lpWhich + ")\n";
        aRecorded.push_back(std::move(f));
    }
    increment_syntax_error_count();
    FILE* fpDetail = get_detail_file_for_finding();
    if (fpDetail)
        fprintf(fpDetail, "%s %s %s context of record (%s) occurred %s %d (%s)\n", lpRootTag, szPath,
                c.szTag, lpRecord, lpRelation, nBound, lpWhich);
    if (findings_active()) findings_add(FINDING_CARDINALITY, -1, ndOccurrence, "%s %s %s context of record (%s) occurred %s %d (%s)", lpRootTag, szPath, c.szTag, lpRecord, lpRelation, nBound, lpWhich);
}

// Bounds of one occurrence: nLines lines with the tag below it.
void check_bounds(const char* lpRootTag, const GrammarChild& c, const char* lpRecord, long nLines,
                  NODE* ndOccurrence)
{
    if (c.nMin > 0 && nLines < c.nMin) write_context_finding(lpRootTag, c, lpRecord, "<", c.nMin, "minimum", ndOccurrence);
    // A maximum below -1 is exceeded by any line at all.
    if (c.nMax != -1 && nLines >= (c.nMax >= 0 ? (long)c.nMax + 1 : 1))
        write_context_finding(lpRootTag, c, lpRecord, ">", c.nMax, "maximum", ndOccurrence);
}

} // namespace

void cardinality_forget_view(void)
{
    mapContexts.clear();
    mapShapes.clear();
}

void cardinality_trust_view(int16_t bOn)
{
    bTrusted = bOn != 0;
    cardinality_view_changed();
}

void cardinality_view_changed(void)
{
    if (++nLineGeneration == 0) {  // wrapped: no table may pass for checked
        for (auto& e : mapContexts) e.second.nChecked = 0;
        nLineGeneration = 1;
    }
}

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
    NODE* ndRecordDef = ged_get_parent(ndGrammar);
    if (!ndData || !ndRecordDef) return 0;

    ShapeEntry* pShape = nullptr;
    // Findings being located need their lines, which a replayed shape lacks.
    if (bTrusted && !findings_active() && make_shape_key(ndData, ndRecordDef)) {
        auto it = mapShapes.find(sShapeKey);
        if (it != mapShapes.end() && it->second.nGeneration == nLineGeneration) {
            const char* lpRecord = ged_get_line(ndData);
            if (!lpRecord) lpRecord = "";
            for (const ShapeFinding& f : it->second.aFindings)
                write_finding(f.sBefore.c_str(), lpRecord, f.sAfter.c_str());
            return 0;
        }
        if (it != mapShapes.end()) pShape = &it->second;
        else if (mapShapes.size() < SHAPE_ENTRIES_MAX) pShape = &mapShapes[sShapeKey];
    }
    if (pShape) {
        bRecording = true;
        aRecorded.clear();
    }
    check_record(ndData, ndRecordDef);
    if (pShape) {
        bRecording = false;
        pShape->aFindings.swap(aRecorded);
        pShape->nGeneration = nLineGeneration;
    }
    return 0;
}

namespace {

// The context check of one record, as described at the top.
void check_record(NODE* ndData, NODE* ndRecordDef)
{
    char szRootTag[TAG_AREA];
    if (!ged_get_tag_with_null(ndRecordDef, szRootTag, TAG_AREA)) szRootTag[0] = '\0';
    const char* lpRecord = ged_get_line(ndData);
    if (!lpRecord) lpRecord = "";

    aOccurrences.clear();
    aLines.clear();
    aLineStart.clear();
    aFrames.clear();
    aVisit.clear();
    szPath[0] = '\0';
    aOccurrences.push_back(ndData);
    push_frame(&compiled_context(ndRecordDef), 0, 0);

    while (!aFrames.empty()) {
        ContextFrame& f = aFrames.back();
        if (f.nNextVisit >= f.nVisitEnd) {
            pop_frame();
            continue;
        }
        const GrammarChild& c = f.gc->aChildren[(size_t)aVisit[f.nNextVisit++]];
        if (!c.bUsable) continue;
        NODE* ndChildContext = ged_get_child(c.nd);
        if (!c.bBounded && !ndChildContext) continue;

        // Count per occurrence, and gather the occurrences of c's own
        // context when it has children to examine.
        size_t nPathLen = f.nPathLen + (f.nPathLen ? 1 : 0) + c.nTagLen;
        bool bGather = ndChildContext && nPathLen < (size_t)GED_PATH_MAX;
        size_t nNewFirst = aOccurrences.size();
        bool bAny = c.nFirstSame >= 0 && f.gc->aSeen[(size_t)c.nFirstSame] == f.nStamp;
        for (size_t i = f.nFirst; i < f.nEnd && (bAny || (c.bBounded && c.nMin > 0)); ++i) {
            size_t nFrom = aLineStart[f.nStartsFirst + (i - f.nFirst)];
            size_t nTo = bAny ? aLineStart[f.nStartsFirst + (i - f.nFirst) + 1] : nFrom;
            long nLines = 0;
            for (size_t k = nFrom; k < nTo; ++k) {
                if (aLines[k].nChild != c.nFirstSame) continue;
                ++nLines;
                if (bGather) aOccurrences.push_back(aLines[k].nd);
            }
            if (c.bBounded) check_bounds(szRootTag, c, lpRecord, nLines, aOccurrences[i]);
        }
        if (aOccurrences.size() == nNewFirst) continue;

        size_t nParentPathLen = f.nPathLen;
        if (nParentPathLen) szPath[nParentPathLen] = ' ';
        memcpy(szPath + nPathLen - c.nTagLen, c.szTag, c.nTagLen + 1);
        GrammarContext* gc = &compiled_context(c.nd);  // f and c may not be used after this
        push_frame(gc, nNewFirst, nPathLen);
    }
}

} // namespace

int16_t analyze_leveln_cardinality(int16_t, NODE* ndGrammar, void* lpndData, void*)
{
    NODE* ndData = static_cast<NODE*>(lpndData);
    if (!ndData) return 1;
    GrammarChild c;
    read_child(c, ndGrammar);
    if (!c.bBounded || !c.bUsable) return 1;
    NODE* ndParent = ged_get_parent(ndGrammar);
    if (!ged_get_parent(ndParent)) return 1;  // a record definition

    // The contexts from the record definition's child down to the parent.
    std::vector<NODE*> aChain;
    NODE* ndTop = ndParent;
    for (; ged_get_parent(ged_get_parent(ndTop)); ndTop = ged_get_parent(ndTop))
        aChain.push_back(ndTop);
    char szRootTag[TAG_AREA];
    if (!ged_get_tag_with_null(ndTop, szRootTag, TAG_AREA)) szRootTag[0] = '\0';

    size_t nPathLen = 0;
    char szStep[TAG_AREA];
    for (size_t i = aChain.size(); i-- > 0;) {
        if (!ged_get_tag_with_null(aChain[i], szStep, TAG_AREA) || szStep[0] == '\0') return 1;
        size_t n = strlen(szStep);
        if (nPathLen + (nPathLen ? 1 : 0) + n >= (size_t)GED_PATH_MAX) return 1;
        if (nPathLen) szPath[nPathLen++] = ' ';
        memcpy(szPath + nPathLen, szStep, n);
        nPathLen += n;
    }
    szPath[nPathLen] = '\0';
    const char* lpRecord = ged_get_line(ndData);
    if (!lpRecord) lpRecord = "";

    // Occurrences of the parent context, level by level from the top line.
    std::vector<NODE*> aOcc{ndData}, aNext;
    for (size_t i = aChain.size(); i-- > 0 && !aOcc.empty();) {
        aNext.clear();
        for (NODE* ndOcc : aOcc)
            for (NODE* nd = ged_get_child(ndOcc); nd; nd = ged_get_sibling(nd))
                if (ged_match_tags(nd, aChain[i]) == 0) aNext.push_back(nd);
        aOcc.swap(aNext);
    }
    for (NODE* ndOcc : aOcc) {
        long nLines = 0;
        for (NODE* nd = ged_get_child(ndOcc); nd; nd = ged_get_sibling(nd))
            if (ged_match_tags(nd, ndGrammar) == 0) ++nLines;
        check_bounds(szRootTag, c, lpRecord, nLines, ndOcc);
    }
    return 1;
}

void analyze__level0_cardinality(NODE* ndGrammar)
{
    if (!ndGrammar) return;
    for (NODE* nd = ged_get_child(ndGrammar); nd; nd = ged_get_sibling(nd)) {
        long nMinRead, nMaxRead;
        if (!read_cardinality(ged_get_line(nd), &nMinRead, &nMaxRead)) continue;
        int32_t nMin = low32(nMinRead);
        int32_t nMax = nMaxRead == -1 ? -1 : low32(nMaxRead);

        int32_t nOccurrences = 0;
        const char* lpValue = ged_get_value(nd);
        const char* lpCount = lpValue ? strstr(lpValue, "c=") : nullptr;
        if (lpCount) {
            long n = strtol(lpCount + 2, nullptr, 10);
            nOccurrences = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : (int32_t)n;
        }

        char szTag[TAG_AREA] = {0};
        if (!ged_get_tag_with_null(nd, szTag, TAG_AREA)) szTag[0] = '\0';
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
