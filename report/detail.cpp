// The report sections made from the run's table: tag exceptions, extensions
// and the detail listing, and the tag-context table.
#include "report/detail.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/depth.h"
#include "analysis/schema.h"
#include "ged/gedtree.h"

namespace {

// Longest tag a row shows; a longer one is shown empty.
constexpr size_t TAG_AREA = 31;

// Root of the table: the view's root, "grammar" (7 characters), which the
// context paths start from and the rows leave out.
constexpr size_t ROOT_TAG_LEN = 7;

// Contexts the sections met deeper than CONTEXT_DEPTH_MAX and did not list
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

// Calls f(id, level) for every context below the root in view order; the
// root's children are at level 1 (a context's level is the number of tags
// in its path).
template <class F>
void visit_contexts(const RunResults& r, F f)
{
    if (r.size() == 0) return;
    int32_t nLevel = 1;
    int32_t n = r.first_child(0);
    while (n >= 0) {
        f(n, nLevel);
        int32_t nChild = r.first_child(n);
        if (nChild >= 0) {
            n = nChild;
            ++nLevel;
            continue;
        }
        for (;;) {
            int32_t nParent = r.parent(n);
            int32_t nNext = r.next_child(nParent, n);
            if (nNext >= 0) {
                n = nNext;
                break;
            }
            if (nParent == 0) {
                n = -1;
                break;
            }
            n = nParent;
            --nLevel;
        }
    }
}

// The tag as a row shows it: empty when longer than 30 characters.
std::string shown_tag(const RunResults& r, int32_t nId)
{
    TagWord w = r.word(nId);
    return w.n < TAG_AREA ? std::string(w.p ? w.p : "", w.n) : std::string();
}

// "\t" and the tag path of nId's parent from the record's tag on, or
// "\t(Record)". A path of GED_PATH_MAX characters or more (counted with the
// root's tag) shows its tags as rows show them, empty when longer than 30.
void write_context(FILE* fpReport, const RunResults& r, int32_t nId)
{
    std::vector<int32_t> aAncestors;
    size_t nLen = ROOT_TAG_LEN;
    for (int32_t n = r.parent(nId); n > 0; n = r.parent(n)) {
        aAncestors.push_back(n);
        nLen += 1 + r.word(n).n;
    }
    if (aAncestors.empty()) {
        fputs("\t(Record)", fpReport);
        return;
    }
    bool bFits = nLen + 1 <= (size_t)GED_PATH_MAX;
    fputc('\t', fpReport);
    for (size_t i = aAncestors.size(); i-- > 0;) {
        if (bFits) {
            TagWord w = r.word(aAncestors[i]);
            fwrite(w.p, 1, w.n, fpReport);
        } else {
            fputs(shown_tag(r, aAncestors[i]).c_str(), fpReport);
        }
        if (i > 0) fputc(' ', fpReport);
    }
}

// The value of a line's text, as the line model finds it.
const char* value_of(const std::string& sLine)
{
    NODE nd{};
    nd.line = const_cast<char*>(sLine.c_str());
    return ged_get_value(&nd);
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

void print_tag_context(FILE* fpReport, const RunResults& r, int32_t nId, int16_t bIncCount)
{
    if (!fpReport || nId <= 0 || nId >= r.size()) return;
    std::string sTag = shown_tag(r, nId);
    fputc('\t', fpReport);
    if (!sTag.empty()) {
        fputs(sTag.c_str(), fpReport);
        if (sTag.size() < 4) fputc(' ', fpReport);
    }
    if (bIncCount) {
        bool bFound = false;
        int32_t nCount = shown_count(r.line_text(nId).c_str(), &bFound);
        if (bFound) fprintf(fpReport, "\t%ld      ", static_cast<long>(nCount));
    }
    write_context(fpReport, r, nId);
    fputc('\n', fpReport);
}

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

void report_tag_violations(FILE* fpReport, const RunResults& r)
{
    visit_contexts(r, [&](int32_t nId, int32_t nLevel) {
        if (r.is_violation(nId) && listed_at(nLevel)) print_tag_context(fpReport, r, nId, 1);
    });
}

void report_standards_extensions(FILE* fpReport, const RunResults& r)
{
    visit_contexts(r, [&](int32_t nId, int32_t nLevel) {
        TagWord w = r.word(nId);
        if (w.n == 0 || w.p[0] != '_' || !listed_at(nLevel)) return;
        print_tag_context(fpReport, r, nId, 1);
        // A tag the file documents (GEDCOM 7's HEAD SCHMA TAG) is shown with
        // what it stands for, on the line below.
        std::string sTag = shown_tag(r, nId);
        const char* lpUris = !sTag.empty() ? schema_uris(sTag.c_str()) : nullptr;
        if (fpReport && lpUris) fprintf(fpReport, "\t\tdocumented as %s\n", lpUris);
    });
}

int32_t report_view_detail(FILE* fpReport, const RunResults& r)
{
    int32_t nLines = 0;
    visit_contexts(r, [&](int32_t nId, int32_t nLevel) {
        // Contexts never met have no count, unless their grammar line
        // itself holds "c=": such a line is listed as it stands.
        if (!r.is_added(nId) && r.times(nId) == 0 && !strstr(ged_get_line(r.grammar_line(nId)), "c="))
            return;
        std::string sLine = r.line_text(nId);
        if (!strstr(sLine.c_str(), "c=") || !listed_at(nLevel)) return;
        if (nLines < INT32_MAX) ++nLines;
        if (!fpReport) return;
        const char* lpValue = value_of(sLine);
        const char* lpSeparator = lpValue && *lpValue ? ", " : "";
        for (int32_t i = 0; i <= nLevel; i++) fputs("  ", fpReport);
        fputs(sLine.c_str(), fpReport);
        if (r.is_violation(nId)) fprintf(fpReport, "%sException", lpSeparator);
        if (r.user_path(nId)) fprintf(fpReport, "%sExtension", lpSeparator);
        fputc('\n', fpReport);
    });
    return nLines;
}
