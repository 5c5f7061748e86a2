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

#include "analysis/cardinality.h"
#include "analysis/counters.h"
#include "analysis/viewtree.h"
#include "app/workfiles.h"
#include "ged/gedask.h"
#include "ged/gedcopy.h"
#include "ged/gedmem.h"
#include "ged/gedread.h"
#include "ged/gedset.h"
#include "ged/gedtree.h"
#include "ged/gedview.h"

namespace {

constexpr uint16_t DATA_POOL_SIZE = 2500;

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
    const char* lpTag = ged_get_tag(nd);
    return lpTag && (lpTag[0] == '-' || lpTag[0] == '+');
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

    int16_t nStatus = GED_READ_MORE;
    int32_t nRecord = 1;
    int bFailed = 0;
    while (nStatus != GED_READ_LAST) {
        NODE* ndRecord = ged_read_nodetree(get_gedcom_file_handle(), &nStatus);
        if (!ndRecord || nStatus == GED_READ_END) break;
        int16_t nWalk = ged_apply_view(ndRecord, ndView);
        ged_set_pool(poolData);
        poolData->ged_reset_pool();
        if (work_file_failed()) {
            bFailed = 1;
            break;
        }
        if (nWalk >= VIEW_STATUS_STOP_READING) break;
        if (nRecord % 10 == 0) fprintf(stderr, "%ld          \r", (long)nRecord);
        if (nRecord < INT32_MAX) ++nRecord;
    }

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
    ged_apply_tree(ndData, 0, 0, increment_tag_count, ged_get_root(ndGrammar), nullptr);
    return 0;
}

int16_t increment_tag_count(int16_t, NODE* ndData, void* lpndGrammar, void*)
{
    char szPath[GED_PATH_MAX];
    if (!ged_get_path_str(ndData, szPath, GED_PATH_MAX, 1)) return 1;
    NODE* ndView = ged_ask_string(static_cast<NODE*>(lpndGrammar), szPath, 1);
    if (!ndView) return 1;
    // A data line tagged "-" or "+" reaches a hook line of its context by
    // that path; a count written there would change the hook's name and
    // silence the hook for every later record.
    if (ged_get_parent(ndData) && is_hook_line(ndView)) return 1;

    const char* lpValue = ged_get_value(ndView);
    char szValue[ANNOTATION_AREA];
    if (!lpValue || !annotate_value(szValue, sizeof szValue, lpValue)) return 1;

    // A count of the same width is rewritten in place; only a longer text
    // takes memory, which must come from the view's pool.
    const char* lpRaw = ged_get_value_raw(ndView);
    if (lpRaw && strlen(szValue) <= strlen(lpRaw)) {
        ged_set_value(ndView, szValue);
        return 1;
    }
    POOL* poolPrevious = ged_get_pool();
    if (poolView) ged_set_pool(poolView);
    ged_set_value(ndView, szValue);
    ged_set_pool(poolPrevious);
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
        NODE* ndInc = ged_copy_node("- inc", nullptr, nullptr);
        if (ndInc) ged_connect_child(ndNew, ndInc, 1);
    }
    ged_connect_child(ndGrammar, ndNew, -1);

    ged_set_pool(poolPrevious);
    return 0;
}
