// The record-structure pass and tag counting.
//
// Every data record is read into the data pool, matched against the grammar
// view and then dropped by a reset of that pool, so memory stays bounded by
// the largest record. Everything the pass adds to the view (count
// annotations, contexts the grammar lacks) is made in the view pool.
//
// Counts are exact: the "- inc" hook of a record definition counts the whole
// record before the view engine descends into it, so a context that is
// added during the walk (view_error) starts with the number of lines of the
// current record that fall into it; lines of later records are counted by
// the counting walk.
#include "analysis/records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/cardinality.h"
#include "analysis/counters.h"
#include "analysis/dialect.h"
#include "analysis/findings.h"
#include "analysis/viewtree.h"
#include "analysis/xref.h"
#include "app/workfiles.h"
#include "ged/gedask.h"
#include "ged/gedcopy.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gedread.h"
#include "ged/gedset.h"
#include "ged/gedtree.h"
#include "ged/gedview.h"

namespace {

constexpr uint16_t DATA_POOL_SIZE = 32768;

// Work areas. A grammar line holds at most GED_LINE_KEEP characters, so its
// value with ", c=" and a 32-bit count always fits the annotation area; a
// tag copied with the limit 255 has at most 254 characters, so the text of
// an added context ("<tag> c=<count>") always fits its area.
constexpr int16_t TAG_COPY_LIMIT = 255;
constexpr size_t ANNOTATION_AREA = GED_LINE_KEEP + 32;
constexpr size_t ADDED_CONTEXT_AREA = TAG_COPY_LIMIT + 32;

// The new value of a view node whose context occurred once more: the number
// after the value's first "c=" plus one (that "c=" ends the text there), or
// the value with ", c=1" (just "c=1" for an empty value). Returns 0 when the
// result would not fit nSize bytes.
int annotate_value(char* szValue, size_t nSize, const char* lpValue)
{
    const char* lpCount = strstr(lpValue, "c=");
    if (lpCount) {
        // Read as atol does, but without overflow: the count saturates at
        // the largest 32-bit value.
        long nCount = strtol(lpCount + 2, nullptr, 10);
        if (nCount < INT32_MIN) nCount = INT32_MIN;
        if (nCount >= INT32_MAX) nCount = INT32_MAX - 1;
        size_t nKeep = (size_t)(lpCount - lpValue) + 2;
        int n = snprintf(szValue, nSize, "%.*s%ld", (int)nKeep, lpValue, nCount + 1);
        return n > 0 && (size_t)n < nSize;
    }
    int n = snprintf(szValue, nSize, "%s%sc=1", lpValue, *lpValue ? ", " : "");
    return n > 0 && (size_t)n < nSize;
}

// 1 when the two lines, which stand at the same depth of one record, have
// the same tag path.
int same_tag_path(NODE* nd1, NODE* nd2)
{
    while (nd1 && nd2 && nd1 != nd2) {
        if (ged_match_tags(nd1, nd2) != 0) return 0;
        nd1 = ged_get_parent(nd1);
        nd2 = ged_get_parent(nd2);
    }
    return nd1 && nd1 == nd2;
}

// The number of lines of ndData's record whose tag path is ndData's path.
// They all stand at or after ndData in document order: an earlier one would
// already have brought about the context that ndData lacks.
int32_t count_lines_on_path(NODE* ndData)
{
    NODE* ndRoot = ged_get_root(ndData);
    int32_t nCount = 0;
    NODE* nd = ndData;
    long nDepth = 0;  // depth relative to ndData
    while (nd) {
        if (nDepth == 0 && same_tag_path(nd, ndData) && nCount < INT32_MAX) ++nCount;
        if (ged_get_child(nd)) {
            nd = ged_get_child(nd);
            ++nDepth;
            continue;
        }
        while (nd != ndRoot && !ged_get_sibling(nd)) {
            nd = ged_get_parent(nd);
            --nDepth;
        }
        nd = nd == ndRoot ? nullptr : ged_get_sibling(nd);
    }
    return nCount;
}

// The progress line "%ld          \r" for a record number, made by hand:
// the pass shows one every ten records.
void show_progress(int32_t nRecord)
{
    char sz[32];
    char* p = sz + sizeof sz;
    *--p = '\0';
    *--p = '\r';
    for (int i = 0; i < 10; ++i) *--p = ' ';
    uint32_t n = nRecord < 0 ? 0u - (uint32_t)nRecord : (uint32_t)nRecord;
    do *--p = (char)('0' + n % 10);
    while ((n /= 10) != 0);
    if (nRecord < 0) *--p = '-';
    fputs(p, stderr);
}

// 1 when a detail or value line could not be written.
int work_file_failed(void)
{
    FILE* fpDetail = get_detail_file_handle();
    FILE* fpValue = get_value_file_handle();
    if (fpDetail && ferror(fpDetail)) {
        fprintf(stderr, "\nERROR:  the detail work file could not be written.\n");
        return 1;
    }
    if (fpValue && ferror(fpValue)) {
        fprintf(stderr, "\nERROR:  the value work file could not be written.\n");
        return 1;
    }
    return 0;
}

// Flushes the detail and value work files; 1 when either failed.
int flush_work_files(void)
{
    FILE* fpDetail = get_detail_file_handle();
    FILE* fpValue = get_value_file_handle();
    if (fpDetail) fflush(fpDetail);
    if (fpValue) fflush(fpValue);
    return work_file_failed();
}

// 1 when nd is a hook line of the context it hangs under ("- inc").
int is_hook_line(NODE* nd)
{
    return ged_hook_mark(nd) != 0;
}

// The first view node that the tag path of ndData reaches from ndRoot, or
// null (also when the path does not fit its area).
NODE* view_of_path(NODE* ndData, NODE* ndRoot)
{
    char szPath[GED_PATH_MAX];
    if (!ged_get_path_str(ndData, szPath, GED_PATH_MAX, 1)) return nullptr;
    return ged_ask_string(ndRoot, szPath, 1);
}

// ---- Counting ---------------------------------------------------------------

// The six whitespace characters, as the line model has them.
inline bool is_white(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// Structural changes of the view during the record pass: a context added,
// or a count annotation that changed a view line's tag (a line without a
// tag gets one). Path results found before such a change are found again.
uint32_t nViewGeneration = 1;

void view_changed(void);

// The tag word of a line: its start and length (up to a blank or the end).
const char* tag_of(NODE* nd, size_t* pnLen)
{
    const char* lpTag = ged_get_tag(nd);
    size_t n = 0;
    if (lpTag)
        while (lpTag[n] != '\0' && lpTag[n] != ' ') ++n;
    *pnLen = n;
    return lpTag;
}

// The common case of a count annotation: a value already ending in "c="
// and the count written in plain digits, one blank after the tag, and a
// count that keeps its width when raised by one. The digits are raised in
// place, which is exactly what the general rewrite below gives in that
// case. Returns 0, changing nothing, in every other case.
// Raises the count written in the n digits at lpDigits by one, in place;
// 0, changing nothing, when it would grow by a digit (9, 99, ...).
int raise_digits(char* lpDigits, size_t n)
{
    size_t i = n;
    while (i > 0 && lpDigits[i - 1] == '9') --i;
    if (i == 0) return 0;
    ++lpDigits[i - 1];
    for (; i < n; ++i) lpDigits[i] = '0';
    return 1;
}

int raise_count_in_place(NODE* nd, char** ppDigits, size_t* pnDigits)
{
    // The value as ged_get_value finds it, in one scan of the line.
    char* p = nd->line;
    if (!p) return 0;
    while (is_white(*p)) ++p;
    if (*p == '@') {
        char* q = p + 1;
        while (*q != '\0' && !is_white(*q) && *q != '@') ++q;
        if (*q == '@')
            for (p = q + 1; is_white(*p);) ++p;
    }
    while (*p != '\0' && !is_white(*p)) ++p;
    if (*p != '\0' && is_white(p[1])) return 0;  // more than one blank before the value
    char* lpValue = *p != '\0' ? p + 1 : p;

    char* lpCount = lpValue;
    while (*lpCount != '\0' && !(lpCount[0] == 'c' && lpCount[1] == '=')) ++lpCount;
    if (*lpCount == '\0') return 0;
    char* lpDigits = lpCount + 2;
    size_t n = 0;
    while (lpDigits[n] >= '0' && lpDigits[n] <= '9') ++n;
    if (n == 0 || n > 9 || lpDigits[n] != '\0' || (n > 1 && lpDigits[0] == '0')) return 0;
    if ((size_t)(lpDigits + n - lpValue) >= ANNOTATION_AREA) return 0;
    if (!raise_digits(lpDigits, n)) return 0;
    nd->length = (uint16_t)(lpDigits + n - nd->line);
    *ppDigits = lpDigits;
    *pnDigits = n;
    return 1;
}

// Counts the data line ndData in the view node ndView that its path reached.
// Returns 1 when the count was raised in place in a line that is no hook
// line, with the count's digits in *ppDigits and *pnDigits; else 0.
int count_line(NODE* ndData, NODE* ndView, char** ppDigits, size_t* pnDigits)
{
    // A data line tagged "-" or "+" reaches a hook line of its context by
    // that path; a count written there would change the hook's name and
    // silence the hook for every later record.
    int bHook = is_hook_line(ndView);
    if (bHook) {
        if (ged_get_parent(ndData)) return 0;
        // A record's top line reached a hook line of the view's root: it is
        // counted, and the walk is told, as a hook's text changed.
        view_changed();
    }
    if (raise_count_in_place(ndView, ppDigits, pnDigits)) return !bHook;

    const char* lpValue = ged_get_value(ndView);
    char szValue[ANNOTATION_AREA];
    if (!lpValue || !annotate_value(szValue, sizeof szValue, lpValue)) return 0;

    size_t nTagBefore;
    const char* lpTagBefore = tag_of(ndView, &nTagBefore);
    char szTagBefore[ANNOTATION_AREA];
    size_t nKeep = nTagBefore < sizeof szTagBefore ? nTagBefore : sizeof szTagBefore - 1;
    if (lpTagBefore) memcpy(szTagBefore, lpTagBefore, nKeep);

    // A count of the same width is rewritten in place; only a longer text
    // takes memory, which must come from the view's pool.
    cardinality_view_changed();
    const char* lpRaw = ged_get_value_raw(ndView);
    if (lpRaw && strlen(szValue) <= strlen(lpRaw)) {
        ged_set_value(ndView, szValue);
    } else {
        POOL* poolPrevious = ged_get_pool();
        if (poolView) ged_set_pool(poolView);
        ged_set_value(ndView, szValue);
        ged_set_pool(poolPrevious);
    }

    size_t nTagAfter;
    const char* lpTagAfter = tag_of(ndView, &nTagAfter);
    if (nTagAfter != nTagBefore || nKeep != nTagBefore ||
        (lpTagAfter && memcmp(lpTagAfter, szTagBefore, nKeep) != 0))
        view_changed();
    return 0;
}

// ---- Path cache ---------------------------------------------------------------
//
// During the record pass every data line is looked up in the view by its
// tag path, and the answer is the same for every line with the same path
// as long as the view keeps its shape. So the pass keeps, per path met, the
// view node it reached: a path is its parent path's entry and its last tag,
// and the entries of a record's lines are found from their parents' while
// the record is walked. A path is still looked up in the view by the query
// the first time it is met, and again after every structural change of
// the view (nViewGeneration).

struct PathEntry {
    int32_t nParent;        // entry of the path without its last tag; -1 for a top line
    uint32_t nHash;
    uint32_t nTag;          // the last tag, in achPathTags
    uint32_t nTagLen;
    NODE* ndView;           // what the path reached ...
    uint32_t nGeneration;   // ... in this generation of the view
    // Where the count of ndView was last raised in place: its line and
    // length then, and the count's digits at the line's end. While the line
    // and length are the same, only such raises have touched the text (any
    // other rewrite of a count changes its length), so the digits are still
    // there and the next raise needs no scan.
    char* lpCountLine;
    uint16_t nCountLength;
    uint16_t nDigits;
};

constexpr int32_t PATH_TOP = -1;        // parent of a record's top line
constexpr int32_t PATH_UNCACHED = -2;   // a line (and its lines) outside the cache
constexpr size_t PATH_CACHE_MAX = 1 << 16;

bool bPassActive = false;
NODE* ndPathRoot = nullptr;
std::vector<PathEntry> aPaths;
std::vector<int32_t> aPathSlots;  // entry + 1, or 0 for an empty slot
std::vector<char> achPathTags;
std::vector<int32_t> aDepthEntry;

void forget_paths(void)
{
    aPaths.clear();
    aPathSlots.clear();
    achPathTags.clear();
    ndPathRoot = nullptr;
}

void forget_path_results(void)
{
    if (++nViewGeneration == 0) {  // wrapped: no entry may pass for current
        for (PathEntry& e : aPaths) e.nGeneration = 0;
        nViewGeneration = 1;
    }
}

void view_changed(void)
{
    ged_view_changed();
    cardinality_view_changed();
    forget_path_results();
}

// ndChild, complete with its children, was appended as the last child of
// ndParent.
void view_grown(NODE* ndParent, NODE* ndChild)
{
    ged_view_child_added(ndParent, ndChild);
    cardinality_view_changed();
    forget_path_results();
}

void place_path(int32_t nEntry)
{
    size_t nMask = aPathSlots.size() - 1;
    size_t i = aPaths[(size_t)nEntry].nHash & nMask;
    while (aPathSlots[i] != 0) i = (i + 1) & nMask;
    aPathSlots[i] = nEntry + 1;
}

// The entry of the path of nd, a child of the line whose entry is nParent
// (PATH_TOP for a top line); made when new. PATH_UNCACHED when the cache
// is full or the parent is outside it.
int32_t path_entry(int32_t nParent, NODE* nd)
{
    if (nParent == PATH_UNCACHED) return PATH_UNCACHED;
    // The tag (as tag_of finds it) and its hash in one scan.
    const char* lpTag = ged_get_tag(nd);
    uint32_t h = 2166136261u ^ (uint32_t)nParent;
    size_t nLen = 0;
    if (lpTag)
        for (; lpTag[nLen] != '\0' && lpTag[nLen] != ' '; ++nLen)
            h = (h ^ (unsigned char)lpTag[nLen]) * 16777619u;
    if (aPathSlots.empty()) aPathSlots.assign(1024, 0);
    size_t nMask = aPathSlots.size() - 1;
    for (size_t i = h & nMask;; i = (i + 1) & nMask) {
        int32_t nSlot = aPathSlots[i];
        if (nSlot == 0) break;
        const PathEntry& e = aPaths[(size_t)nSlot - 1];
        if (e.nHash != h || e.nParent != nParent || e.nTagLen != nLen) continue;
        const char* lpKept = achPathTags.data() + e.nTag;
        size_t k = 0;
        while (k < nLen && lpKept[k] == lpTag[k]) ++k;
        if (k == nLen) return nSlot - 1;
    }
    if (aPaths.size() >= PATH_CACHE_MAX) return PATH_UNCACHED;
    PathEntry e{nParent, h, (uint32_t)achPathTags.size(), (uint32_t)nLen, nullptr, 0, nullptr, 0, 0};
    if (nLen) achPathTags.insert(achPathTags.end(), lpTag, lpTag + nLen);
    aPaths.push_back(e);
    int32_t nEntry = (int32_t)aPaths.size() - 1;
    if (2 * aPaths.size() > aPathSlots.size()) {
        aPathSlots.assign(aPathSlots.size() * 2, 0);
        for (int32_t j = 0; j <= nEntry; ++j) place_path(j);
    } else {
        place_path(nEntry);
    }
    return nEntry;
}

// The view node that the path of entry nEntry reaches; nd is a data line
// with that path.
NODE* entry_view(int32_t nEntry, NODE* nd)
{
    PathEntry& e = aPaths[(size_t)nEntry];
    if (e.nGeneration != nViewGeneration) {
        e.ndView = view_of_path(nd, ndPathRoot);
        e.nGeneration = nViewGeneration;
        e.lpCountLine = nullptr;
    }
    return e.ndView;
}

// Counts nd, a data line with the path of entry nEntry, in the view node
// the path reaches.
void count_entry_line(int32_t nEntry, NODE* nd)
{
    NODE* ndView = entry_view(nEntry, nd);
    if (!ndView) return;
    PathEntry& e = aPaths[(size_t)nEntry];
    if (e.lpCountLine && ndView->line == e.lpCountLine && ndView->length == e.nCountLength &&
        raise_digits(ndView->line + ndView->length - e.nDigits, e.nDigits))
        return;
    char* lpDigits;
    size_t nDigits;
    e.lpCountLine = nullptr;
    if (count_line(nd, ndView, &lpDigits, &nDigits)) {
        e.lpCountLine = ndView->line;
        e.nCountLength = ndView->length;
        e.nDigits = (uint16_t)nDigits;
    }
}

} // namespace

int16_t analyze_record_structures(NODE* ndView)
{
    POOL* poolPrevious = ged_get_pool();
    POOL* poolData = ged_set_pool(ged_open_pool(DATA_POOL_SIZE, sizeof(NODE)));
    if (!poolData) {
        ged_set_pool(poolPrevious);
        return -1;
    }

    forget_paths();
    reset_xref_capture();
    bPassActive = true;
    ged_view_compile(1);  // every change the pass makes to the view is reported
    cardinality_trust_view(1);
    int16_t nStatus = GED_READ_MORE;
    int32_t nRecord = 1;
    int bFailed = 0;
    FILE* fpGedcom = get_gedcom_file_handle();
    ged_read_utf8_stream(ged_declares_utf8(fpGedcom) ? fpGedcom : nullptr);
    while (nStatus != GED_READ_LAST) {
        NODE* ndRecord = ged_read_nodetree(fpGedcom, &nStatus);
        if (!ndRecord || nStatus == GED_READ_END) break;
        int16_t nWalk = ged_apply_view(ndRecord, ndView);
        if (findings_active()) findings_record_walked(ndRecord, ndView);
        forget_record_sex();
        // A walk that stopped short left the rest of the record unchecked:
        // that is said in the report, not passed over.
        if (nWalk >= VIEW_STATUS_STOP_RECORD && nWalk < VIEW_STATUS_STOP_READING) ged_error(289, ndRecord);
        ged_set_pool(poolData);
        poolData->ged_reset_pool();
        if (work_file_failed()) {
            bFailed = 1;
            break;
        }
        if (nWalk >= VIEW_STATUS_STOP_READING) break;
        if (nRecord % 10 == 0) show_progress(nRecord);
        if (nRecord < INT32_MAX) ++nRecord;
    }

    bPassActive = false;
    ged_read_utf8_stream(nullptr);
    ged_view_compile(0);
    cardinality_trust_view(0);
    forget_paths();
    if (!bFailed) {
        analyze__level0_cardinality(ndView);
        bFailed = flush_work_files();
    }

    ged_set_pool(poolData);
    if (ged_get_pool()) ged_get_pool()->ged_destroy_pool();
    ged_set_pool(poolPrevious);
    return bFailed ? -1 : 0;
}

int16_t update_record_counts(NODE* ndData, NODE* ndGrammar)
{
    NODE* ndRoot = ged_get_root(ndGrammar);
    if (!bPassActive || !ndData || ged_get_parent(ndData)) {
        // Outside the pass, or for a line below a record's top line, every
        // line is looked up afresh.
        ged_apply_tree(ndData, 0, 0, increment_tag_count, ndRoot, nullptr);
        return 0;
    }
    if (ndRoot != ndPathRoot || aPaths.size() >= PATH_CACHE_MAX) {
        forget_paths();
        ndPathRoot = ndRoot;
    }

    // The record in pre-order, each line's path entry found from its
    // parent's: aDepthEntry[d] is the entry of the current line at depth d.
    aDepthEntry.clear();
    NODE* nd = ndData;
    int32_t nParent = PATH_TOP;
    for (;;) {
        int32_t nEntry = path_entry(nParent, nd);
        if (nEntry >= 0) {
            count_entry_line(nEntry, nd);
        } else {
            NODE* ndView = view_of_path(nd, ndRoot);
            char* lpDigits;
            size_t nDigits;
            if (ndView) count_line(nd, ndView, &lpDigits, &nDigits);
        }
        if (nd->child) {
            aDepthEntry.push_back(nEntry);
            nParent = nEntry;
            nd = nd->child;
            continue;
        }
        while (nd != ndData && !nd->sibling) {
            nd = nd->parent;
            aDepthEntry.pop_back();
        }
        if (nd == ndData) break;
        nd = nd->sibling;
        nParent = aDepthEntry.back();
    }
    return 0;
}

int16_t increment_tag_count(int16_t, NODE* ndData, void* lpndGrammar, void*)
{
    NODE* ndView = view_of_path(ndData, static_cast<NODE*>(lpndGrammar));
    char* lpDigits;
    size_t nDigits;
    if (ndView) count_line(ndData, ndView, &lpDigits, &nDigits);
    return 1;
}

int16_t view_error(NODE* ndData, NODE* ndGrammar)
{
    POOL* poolPrevious = ged_get_pool();
    if (poolView) ged_set_pool(poolView);

    char szTag[TAG_COPY_LIMIT];
    if (!ged_get_tag_with_null(ndData, szTag, TAG_COPY_LIMIT) || szTag[0] == '\0') {
        ged_set_pool(poolPrevious);
        return VIEW_STATUS_STOP_RECORD;
    }

    // A record's top line is counted by the "- inc" hook given below, when
    // the view engine matches the line again.
    int32_t nCount = ged_get_parent(ndData) ? count_lines_on_path(ndData) : 0;
    char szContext[ADDED_CONTEXT_AREA];
    snprintf(szContext, sizeof szContext, "%s c=%ld", szTag, (long)nCount);

    NODE* ndNew = ged_copy_node(szContext, nullptr, nullptr);
    if (!ndNew) {
        // Without the new context the engine would meet the same line again
        // and again; end this record's walk instead.
        ged_set_pool(poolPrevious);
        return VIEW_STATUS_STOP_RECORD;
    }
    if (!have_user_defined_tag_in_path(ndData)) {
        increment_error_count();
        NODE* ndMark = ged_copy_node("error : invalid tag", nullptr, nullptr);
        if (ndMark) ged_connect_child(ndNew, ndMark, 1);
    } else if (szTag[0] == '_') {
        increment_extension_count();
    }
    if (!ged_get_parent(ndData)) {
        // A GEDCOM 7 extension record is a record like any other: standard
        // structures may point to it, so its identifier is noted.
        if (szTag[0] == '_' && dialect_is_gedcom7()) {
            NODE* ndXref = ged_copy_node("- xpointer", nullptr, nullptr);
            if (ndXref) ged_connect_child(ndNew, ndXref, 1);
        }
        NODE* ndInc = ged_copy_node("- inc", nullptr, nullptr);
        if (ndInc) ged_connect_child(ndNew, ndInc, 1);
    }
    ged_connect_child(ndGrammar, ndNew, -1);
    view_grown(ndGrammar, ndNew);

    ged_set_pool(poolPrevious);
    return 0;
}
