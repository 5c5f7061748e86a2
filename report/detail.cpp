// The report sections made by walking the annotated grammar view: tag
// exceptions, extensions and the detail listing, and the tag-context table.
#include "report/detail.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/schema.h"
#include "analysis/depth.h"
#include "ged/gedset.h"
#include "ged/gedtree.h"
#include "ged/gedview.h"

namespace {

// Longest tag a row shows; a longer one is shown empty.
constexpr int16_t TAG_AREA = 31;

// Work area of the context path (see GED_PATH_MAX).
char szPath[GED_PATH_MAX];

// Contexts the walks met deeper than CONTEXT_DEPTH_MAX and did not list
// (see take_unlisted_contexts).
int32_t nUnlisted = 0;

// 1 when a context whose path holds nDepth tags is listed one by one;
// otherwise counts it as unlisted.
int16_t listed_at(int32_t nDepth)
{
    if (nDepth <= CONTEXT_DEPTH_MAX) return 1;
    if (nUnlisted < INT32_MAX) ++nUnlisted;
    return 0;
}

// The count after the first "c=" of the node's value, read as atol reads
// it (blanks, a sign, digits) but held within 32 bits. 0 when there is none
// or when no digits follow; *lpbFound tells whether "c=" was there.
int32_t context_count(NODE* nd, int16_t* lpbFound)
{
    const char* lpValue = ged_get_value(nd);
    const char* lpCount = lpValue ? strstr(lpValue, "c=") : nullptr;
    *lpbFound = lpCount != nullptr;
    if (!lpCount) return 0;
    long long nCount = strtoll(lpCount + 2, nullptr, 10);
    if (nCount > INT32_MAX) return INT32_MAX;
    if (nCount < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(nCount);
}

// A violation marker as the record pass makes it: the line
// "error : invalid tag" (a count may follow when a data line of that name
// was matched to it). Data tags that merely begin with "error" or "ERROR"
// are contexts of their own, not markers.
int16_t is_violation_marker(NODE* nd)
{
    const char* lpTag = ged_get_tag(nd);
    if (!lpTag || ged_match(lpTag, "error") != 0) return 0;
    const char* lpValue = ged_get_value(nd);
    return lpValue && strncmp(lpValue, ": invalid tag", 13) == 0;
}

// A hook line: tag "-" or "+" followed by the hook's name.
int16_t is_hook_line(NODE* nd)
{
    return ged_hook_mark(nd) != 0;
}

// The context path of nd without the view root, for paths too long for the
// path area: the tags from the root's child down to nd's parent.
void write_long_context(FILE* fpReport, NODE* nd)
{
    std::vector<NODE*> aAncestors;
    for (NODE* ndUp = ged_get_parent(nd); ndUp && ged_get_parent(ndUp); ndUp = ged_get_parent(ndUp))
        aAncestors.push_back(ndUp);
    if (aAncestors.empty()) {
        fputs("\t(Record)", fpReport);
        return;
    }
    char szTag[TAG_AREA];
    fputc('\t', fpReport);
    for (size_t i = aAncestors.size(); i-- > 0;) {
        szTag[0] = '\0';
        ged_get_tag_with_null(aAncestors[i], szTag, TAG_AREA);
        fputs(szTag, fpReport);
        if (i > 0) fputc(' ', fpReport);
    }
}

} // namespace

// ---- Tag-context table ------------------------------------------------------

void print_tag_context_subheading(FILE* fpReport, const char* lpContextLabel, int16_t bIncCount)
{
    if (!fpReport) return;
    if (!lpContextLabel) lpContextLabel = "";
    fputs("\tTag\t", fpReport);
    if (bIncCount) fputs("Count  \t", fpReport);
    fprintf(fpReport, "%s\n", lpContextLabel);
    fputs("\t---\t", fpReport);
    if (bIncCount) fputs("-------\t", fpReport);
    for (const char* p = lpContextLabel; *p; p++) fputc('-', fpReport);
    fputc('\n', fpReport);
}

void print_tag_context(FILE* fpReport, NODE* nd, int16_t bIncCount)
{
    if (!fpReport || !nd) return;
    char szTag[TAG_AREA];
    szTag[0] = '\0';
    ged_get_tag_with_null(nd, szTag, TAG_AREA);

    fputc('\t', fpReport);
    if (szTag[0]) {
        fputs(szTag, fpReport);
        if (strlen(szTag) < 4) fputc(' ', fpReport);
    }
    if (bIncCount) {
        int16_t bFound = 0;
        int32_t nCount = context_count(nd, &bFound);
        if (bFound) fprintf(fpReport, "\t%ld      ", static_cast<long>(nCount));
    }
    if (ged_get_path_str(nd, szPath, GED_PATH_MAX, 0)) {
        const char* lpBlank = strchr(szPath, ' ');
        if (lpBlank) fprintf(fpReport, "\t%s", lpBlank + 1);
        else fputs("\t(Record)", fpReport);
    } else {
        write_long_context(fpReport, nd);
    }
    fputc('\n', fpReport);
}

// ---- Walk callbacks ---------------------------------------------------------

int32_t take_unlisted_contexts(void)
{
    int32_t n = nUnlisted;
    nUnlisted = 0;
    return n;
}

void print_unlisted_contexts(FILE* fpReport, int32_t nCount)
{
    if (!fpReport || nCount <= 0) return;
    fprintf(fpReport, "\t(%ld more context(s) deeper than %d levels are not listed one by one.)\n",
            static_cast<long>(nCount), static_cast<int>(CONTEXT_DEPTH_MAX));
}

int16_t report_tag_violations(int16_t nLevel, NODE* ndView, void* lpfpReport, void*)
{
    // the marker stands one level below the context it marks
    if (is_violation_marker(ndView) && listed_at(static_cast<int32_t>(nLevel) - 1))
        print_tag_context(static_cast<FILE*>(lpfpReport), ged_get_parent(ndView), 1);
    return 1;
}

int16_t report_standards_extensions(int16_t nLevel, NODE* ndView, void* lpfpReport, void*)
{
    const char* lpTag = ged_get_tag(ndView);
    if (!lpTag || lpTag[0] != '_' || !listed_at(nLevel)) return 1;
    FILE* fpReport = static_cast<FILE*>(lpfpReport);
    print_tag_context(fpReport, ndView, 1);
    // A tag the file documents (GEDCOM 7's HEAD SCHMA TAG) is shown with
    // what it stands for, on the line below.
    char szTag[TAG_AREA];
    const char* lpUris = ged_get_tag_with_null(ndView, szTag, TAG_AREA) ? schema_uris(szTag) : nullptr;
    if (fpReport && lpUris) fprintf(fpReport, "\t\tdocumented as %s\n", lpUris);
    return 1;
}

int16_t report_view_detail(int16_t nLevel, NODE* ndView, void* lpfpReport, void* lpnLineCount)
{
    FILE* fpReport = static_cast<FILE*>(lpfpReport);
    const char* lpLine = ged_get_line(ndView);
    if (!lpLine || !strstr(lpLine, "c=")) return 1;
    // the walk starts at level 2 for the record definitions
    if (!listed_at(static_cast<int32_t>(nLevel) - 1)) return 1;

    // Hooks and markers leave the view before the walk goes down; the line
    // text itself is not touched by the removals.
    int16_t nExceptions = 0;
    for (NODE* nd = ged_get_child(ndView); nd;) {
        NODE* ndNext = ged_get_sibling(nd);
        if (is_hook_line(nd)) {
            ged_remove_subtree(nd);
        } else if (is_violation_marker(nd)) {
            ged_remove_subtree(nd);
            if (nExceptions < INT16_MAX) nExceptions++;
        }
        nd = ndNext;
    }

    const char* lpValue = ged_get_value(ndView);
    const char* lpSeparator = lpValue && *lpValue ? ", " : "";
    if (lpnLineCount) {
        int16_t* lpnCount = static_cast<int16_t*>(lpnLineCount);
        if (*lpnCount < INT16_MAX) ++*lpnCount;
    }
    if (!fpReport) return 1;
    for (int32_t i = 0; i < nLevel; i++) fputs("  ", fpReport);
    fputs(lpLine, fpReport);
    for (int16_t i = 0; i < nExceptions; i++) fprintf(fpReport, "%sException", lpSeparator);
    if (have_user_defined_tag_in_path(ndView)) fprintf(fpReport, "%sExtension", lpSeparator);
    fputc('\n', fpReport);
    return 1;
}
