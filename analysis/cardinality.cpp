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
#include "analysis/cardinality.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/counters.h"
#include "app/workfiles.h"
#include "ged/gedtree.h"

namespace {

constexpr int16_t TAG_AREA = 31;

// The low 16 or 32 bits of a number read, as the checks hold it.
int16_t low16(long n) { return (int16_t)(uint16_t)((unsigned long)n & 0xFFFFu); }
int32_t low32(long n) { return (int32_t)(uint32_t)((unsigned long)n & 0xFFFFFFFFu); }

// One context of the record definition whose occurrences are known: the
// grammar node, the next of its children to examine, its occurrences (a
// range of aOccurrences) and the length of the tag path below the record
// definition down to it (in szPath).
struct ContextFrame {
    NODE* ndContext;
    NODE* ndNextChild;
    size_t nFirst;
    size_t nEnd;
    size_t nPathLen;
};

// Reused from record to record, so that the check allocates only while the
// largest record so far is exceeded.
std::vector<NODE*> aOccurrences;
std::vector<ContextFrame> aFrames;

// The record tag, the path and the tag of the node under test, and the data
// record's top line, as the finding lines name them.
struct ContextNames {
    char szRootTag[TAG_AREA];
    const char* lpPath;
    char szTag[TAG_AREA];
    const char* lpRecord;
};

// Number of children of ndOccurrence that carry ndGrammar's tag, counting no
// further than nEnough.
long count_children(NODE* ndOccurrence, NODE* ndGrammar, long nEnough)
{
    long n = 0;
    for (NODE* nd = ged_get_child(ndOccurrence); nd && n < nEnough; nd = ged_get_sibling(nd))
        if (ged_match_tags(nd, ndGrammar) == 0) ++n;
    return n;
}

// Checks the grammar node ndGrammar, whose cardinality is nMin and nMax,
// against each occurrence of its parent context.
void check_occurrences(NODE* ndGrammar, int16_t nMin, int16_t nMax,
                       NODE* const* aOcc, size_t nOcc, const ContextNames& names)
{
    FILE* fpDetail = get_detail_file_handle();
    // A maximum below -1 is exceeded by any line at all.
    long nEnough = nMax >= 0 ? (long)nMax + 1 : 1;
    if (nMin > nEnough) nEnough = nMin;
    for (size_t i = 0; i < nOcc; ++i) {
        long nLines = count_children(aOcc[i], ndGrammar, nEnough);
        if (nMin > 0 && nLines < nMin) {
            increment_syntax_error_count();
            if (fpDetail)
                fprintf(fpDetail, "%s %s %s context of record (%s) occurred < %d (minimum)\n",
                        names.szRootTag, names.lpPath, names.szTag, names.lpRecord, nMin);
        }
        if (nMax != -1 && nLines >= (nMax >= 0 ? (long)nMax + 1 : 1)) {
            increment_syntax_error_count();
            if (fpDetail)
                fprintf(fpDetail, "%s %s %s context of record (%s) occurred > %d (maximum)\n",
                        names.szRootTag, names.lpPath, names.szTag, names.lpRecord, nMax);
        }
    }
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

// Appends the children of every occurrence in [nFirst, nEnd) that carry
// ndGrammar's tag to aOccurrences.
void gather_occurrences(NODE* ndGrammar, size_t nFirst, size_t nEnd)
{
    for (size_t i = nFirst; i < nEnd; ++i)
        for (NODE* nd = ged_get_child(aOccurrences[i]); nd; nd = ged_get_sibling(nd))
            if (ged_match_tags(nd, ndGrammar) == 0) aOccurrences.push_back(nd);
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
    NODE* ndRecordDef = ged_get_parent(ndGrammar);
    if (!ndData || !ndRecordDef) return 0;

    ContextNames names;
    if (!ged_get_tag_with_null(ndRecordDef, names.szRootTag, TAG_AREA)) names.szRootTag[0] = '\0';
    const char* lpRecord = ged_get_line(ndData);
    names.lpRecord = lpRecord ? lpRecord : "";

    // szPath holds the tag path below the record definition down to the
    // context on top of the frame stack.
    static char szPath[GED_PATH_MAX];
    szPath[0] = '\0';
    names.lpPath = szPath;

    aOccurrences.clear();
    aFrames.clear();
    aOccurrences.push_back(ndData);
    aFrames.push_back(ContextFrame{ndRecordDef, ged_get_child(ndRecordDef), 0, 1, 0});

    while (!aFrames.empty()) {
        ContextFrame& f = aFrames.back();
        NODE* nd = f.ndNextChild;
        if (!nd) {
            aOccurrences.resize(f.nFirst);
            aFrames.pop_back();
            if (!aFrames.empty()) szPath[aFrames.back().nPathLen] = '\0';
            continue;
        }
        f.ndNextChild = ged_get_sibling(nd);
        if (!ged_get_tag_with_null(nd, names.szTag, TAG_AREA) || names.szTag[0] == '\0')
            continue;

        int16_t nMin, nMax;
        if (context_bounds(nd, &nMin, &nMax))
            check_occurrences(nd, nMin, nMax, aOccurrences.data() + f.nFirst,
                              f.nEnd - f.nFirst, names);

        if (!ged_get_child(nd)) continue;
        size_t nTagLen = strlen(names.szTag);
        size_t nPathLen = f.nPathLen + (f.nPathLen ? 1 : 0) + nTagLen;
        if (nPathLen >= (size_t)GED_PATH_MAX) continue;
        size_t nFirst = aOccurrences.size();
        size_t nParentFirst = f.nFirst, nParentEnd = f.nEnd, nParentPathLen = f.nPathLen;
        gather_occurrences(nd, nParentFirst, nParentEnd);  // may move aOccurrences
        if (aOccurrences.size() == nFirst) continue;
        if (nParentPathLen) szPath[nParentPathLen] = ' ';
        memcpy(szPath + nPathLen - nTagLen, names.szTag, nTagLen + 1);
        aFrames.push_back(ContextFrame{nd, ged_get_child(nd), nFirst, aOccurrences.size(), nPathLen});
    }
    return 0;
}

int16_t analyze_leveln_cardinality(int16_t, NODE* ndGrammar, void* lpndData, void*)
{
    NODE* ndData = static_cast<NODE*>(lpndData);
    int16_t nMin, nMax;
    if (!ndData || !context_bounds(ndGrammar, &nMin, &nMax)) return 1;
    NODE* ndParent = ged_get_parent(ndGrammar);
    if (!ged_get_parent(ndParent)) return 1;  // a record definition

    ContextNames names;
    if (!ged_get_tag_with_null(ndGrammar, names.szTag, TAG_AREA) || names.szTag[0] == '\0')
        return 1;

    // The contexts from the record definition's child down to the parent.
    std::vector<NODE*> aChain;
    NODE* ndTop = ndParent;
    for (; ged_get_parent(ged_get_parent(ndTop)); ndTop = ged_get_parent(ndTop))
        aChain.push_back(ndTop);
    if (!ged_get_tag_with_null(ndTop, names.szRootTag, TAG_AREA)) names.szRootTag[0] = '\0';

    static char szPath[GED_PATH_MAX];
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
    names.lpPath = szPath;
    const char* lpRecord = ged_get_line(ndData);
    names.lpRecord = lpRecord ? lpRecord : "";

    // Occurrences of the parent context, level by level from the top line.
    std::vector<NODE*> aOcc{ndData}, aNext;
    for (size_t i = aChain.size(); i-- > 0 && !aOcc.empty();) {
        aNext.clear();
        for (NODE* ndOcc : aOcc)
            for (NODE* nd = ged_get_child(ndOcc); nd; nd = ged_get_sibling(nd))
                if (ged_match_tags(nd, aChain[i]) == 0) aNext.push_back(nd);
        aOcc.swap(aNext);
    }
    check_occurrences(ndGrammar, nMin, nMax, aOcc.data(), aOcc.size(), names);
    return 1;
}

void analyze__level0_cardinality(NODE* ndGrammar)
{
    if (!ndGrammar) return;
    FILE* fpDetail = get_detail_file_handle();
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
            if (fpDetail) fprintf(fpDetail, "(%s) Record occurred < %ld (Minimum.)\n", szTag, (long)nMin);
        }
        if (nMax != -1 && nOccurrences > nMax) {
            increment_syntax_error_count();
            if (fpDetail) fprintf(fpDetail, "(%s) Record occurred > %ld (Maximum.)\n", szTag, (long)nMax);
        }
    }
}
