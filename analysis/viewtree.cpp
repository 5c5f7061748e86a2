// The grammar view tree: loading the grammar file, expanding bracketed
// alternatives and attaching the analysis hook lines.
#include "analysis/viewtree.h"

#include <cstdio>
#include <cstring>

#include "analysis/grammar.h"
#include "analysis/hooks.h"
#include "analysis/results.h"
#include "analysis/dialect.h"
#include "analysis/schema.h"
#include "ged/gedask.h"
#include "ged/gedcopy.h"
#include "ged/gederror.h"
#include "ged/gedrules.h"
#include "ged/gedset.h"
#include "ged/gedtree.h"
#include "ged/gedview.h"

POOL* poolView = nullptr;

namespace {

CompiledGrammar gGrammar;
bool bCompiled = false;

void forget_compiled(void)
{
    results_forget();
    gGrammar = CompiledGrammar();
    bCompiled = false;
}

constexpr uint16_t VIEW_POOL_SIZE = 20000;
constexpr int16_t TAG_AREA = 31;  // tags as the hook rules compare them

// 1 when szTag is one of the null-terminated list of tags.
int is_one_of(const char* szTag, const char* const* lpTags)
{
    for (; *lpTags; ++lpTags)
        if (strcmp(szTag, *lpTags) == 0) return 1;
    return 0;
}

// Inserts a new line lpLine as the first child of nd, in the current pool.
void insert_hook(NODE* nd, const char* lpLine)
{
    NODE* ndHook = ged_copy_node(lpLine, nullptr, nullptr);
    if (ndHook) ged_connect_child(nd, ndHook, 1);
}

// Inserts the hook line of table entry nHook with mark chMark as nd's first child.
void insert_named_hook(NODE* nd, char chMark, AnalysisHookId nHook)
{
    char szLine[VIEW_NAME_SIZE + 4];
    size_t n = strlen(aAnalysisHooks[nHook].lpName);
    if (n > VIEW_NAME_SIZE) n = VIEW_NAME_SIZE;
    szLine[0] = chMark;
    szLine[1] = ' ';
    memcpy(szLine + 2, aAnalysisHooks[nHook].lpName, n);
    szLine[n + 2] = '\0';
    insert_hook(nd, szLine);
}

// Bounded copy of lpFrom into szTo (nSize bytes, always terminated);
// returns the number of characters copied.
size_t copy_bounded(char* szTo, const char* lpFrom, size_t nSize)
{
    size_t n = strlen(lpFrom);
    if (n > nSize - 1) n = nSize - 1;
    memcpy(szTo, lpFrom, n);
    szTo[n] = '\0';
    return n;
}

const char* const aFamilyLinks[] = {"HUSB", "WIFE", "CHIL", nullptr};
const char* const aIndividualLinks[] = {"FAMS", "FAMC", nullptr};
const char* const aPointerRecords[] = {"INDI", "SUBN", "FAM", "SUBM", "OBJE",
                                       "NOTE", "SOUR", "REPO", "SNOTE", nullptr};
const char* const aPointerContexts[] = {"SUBN", "SUBM", "ANCI", "DESI", "ALIA",
                                        "OBJE", "NOTE", "ASSO", "SOUR", "REPO",
                                        "SNOTE", nullptr};

// Lines of the view so far, while the alternatives are expanded, and whether
// an expansion was refused for passing VIEW_MAX_LINES.
int32_t nViewLines = 0;
bool bViewTooLarge = false;

// Lines of nd's subtree (nd included), counted up to just past nLimit.
int32_t count_lines(NODE* nd, int32_t nLimit)
{
    int32_t n = 0;
    for (NODE* ndAt = nd; ndAt && n <= nLimit;) {
        ++n;
        if (ged_get_child(ndAt)) {
            ndAt = ged_get_child(ndAt);
            continue;
        }
        while (ndAt != nd && !ged_get_sibling(ndAt)) ndAt = ged_get_parent(ndAt);
        ndAt = ndAt == nd ? nullptr : ged_get_sibling(ndAt);
    }
    return n;
}

} // namespace

NODE* create_view_tree(FILE* fpView)
{
    ged_set_error_handler(load_view_error);
    forget_compiled();
    dialect_set_from_view(nullptr);
    schema_forget();

    POOL* poolPrevious = ged_get_pool();
    poolView = ged_set_pool(ged_open_pool(VIEW_POOL_SIZE, sizeof(NODE)));
    if (!poolView) {
        ged_set_pool(poolPrevious);
        return nullptr;
    }

    // Every grammar is read by the default line rules; its own LINE_RULES
    // record, taken out of it, sets those the data is read by.
    ged_set_line_rules(nullptr);
    int16_t bOverBound = 0;
    NODE* ndRoot = ged_load_view_bounded(fpView, VIEW_MAX_LINES, &bOverBound);
    if (bOverBound)
        fprintf(stderr, "\nERROR:  the grammar has more than %ld lines.\n", (long)VIEW_MAX_LINES);
    GED_LINE_RULES rules;
    if (ndRoot && ged_take_line_rules(ndRoot, &rules) < 0) ndRoot = nullptr;
    if (!ndRoot) {
        if (ged_get_pool()) ged_get_pool()->ged_destroy_pool();
        poolView = nullptr;
        ged_set_pool(poolPrevious);
        return nullptr;
    }

    // The header hooks go to the contexts as written, before expansion.
    NODE* nd = ged_ask_string(ndRoot, "HEAD SOUR", 1);
    if (nd) insert_named_hook(nd, '-', HOOK_STORE_SYSTEM_ID);
    nd = ged_ask_string(ndRoot, "HEAD SOUR VERS", 1);
    if (nd) insert_named_hook(nd, '-', HOOK_STORE_SYSTEM_VER);
    nd = ged_ask_string(ndRoot, "HEAD SCHMA TAG", 1);
    if (nd) insert_named_hook(nd, '-', HOOK_STORE_SCHEMA_TAG);
    dialect_set_from_view(ndRoot);

    nViewLines = 0;
    bViewTooLarge = false;
    for (nd = ged_get_child(ndRoot); nd; nd = ged_get_sibling(nd))
        nViewLines += count_lines(nd, VIEW_MAX_LINES - nViewLines);
    bViewTooLarge = nViewLines > VIEW_MAX_LINES;
    ged_apply_tree(ged_get_child(ndRoot), 0, 1, expand_grammar_context, nullptr, nullptr);
    if (bViewTooLarge) {
        fprintf(stderr, "\nERROR:  the grammar's bracketed alternatives stand for more than %ld lines.\n",
                (long)VIEW_MAX_LINES);
        ged_get_pool()->ged_destroy_pool();
        poolView = nullptr;
        ged_set_pool(poolPrevious);
        return nullptr;
    }
    ged_apply_tree(ged_get_child(ndRoot), 0, 1, add_view_hooks, nullptr, nullptr);
    ged_set_line_rules(&rules);
    return ndRoot;
}

const CompiledGrammar* compile_view(NODE* ndView)
{
    forget_compiled();
    if (!ndView || !compile_grammar(ndView, gGrammar)) return nullptr;
    bCompiled = true;
    return &gGrammar;
}

const CompiledGrammar* view_grammar(void) { return bCompiled ? &gGrammar : nullptr; }

void release_view_lookup(void)
{
    gGrammar.release_lookup();  // gives its memory back, not only empties it
}

void destroy_view_tree(void)
{
    forget_compiled();
    ged_set_line_rules(nullptr);
    dialect_set_from_view(nullptr);
    ged_set_pool(poolView);
    POOL* pool = ged_get_pool();
    if (pool) pool->ged_destroy_pool();
    poolView = nullptr;
}

int16_t load_view_error(int16_t nErrorCode, NODE* ndError)
{
    // Grammar lines use "[" and "]" in tags and values that begin with a
    // pointer placeholder followed by text; both are part of the format.
    if (nErrorCode == 203 || nErrorCode == 292) return 1;
    fprintf(stderr, "\nERROR:  Error Number %d has occurred\n", nErrorCode);
    const char* lpLine = ged_get_line(ndError);
    if (lpLine) fprintf(stderr, "LINE: %s\n", lpLine);
    return 1;
}

int16_t get_next_grammar_line_tag(char* lpTag, const char* lpLine, int16_t nStartPos)
{
    if (!lpTag || !lpLine || nStartPos < 0) return -1;
    size_t nLineLen = strlen(lpLine);
    size_t nPos = (size_t)nStartPos;
    if (nPos >= nLineLen || lpLine[nPos] == ']') return -1;

    size_t n = 0;
    while (nPos < nLineLen && lpLine[nPos] != ' ' && lpLine[nPos] != ']') {
        if (n < (size_t)VIEW_LINE_AREA - 1) lpTag[n++] = lpLine[nPos];
        ++nPos;
    }
    lpTag[n] = '\0';
    while (nPos < nLineLen && lpLine[nPos] == ' ') ++nPos;

    const char* lpCard = strchr(lpLine, '{');
    if (lpCard && n < (size_t)VIEW_LINE_AREA - 1) {
        lpTag[n++] = ' ';
        copy_bounded(lpTag + n, lpCard, (size_t)VIEW_LINE_AREA - n);
    }
    // nPos <= strlen(lpLine), which may exceed 16 bits only for texts no
    // grammar line can hold; such a text has no further alternative.
    return nPos > (size_t)INT16_MAX ? -1 : (int16_t)nPos;
}

int16_t expand_grammar_context(int16_t, NODE* ndView, void*, void*)
{
    if (bViewTooLarge) return 1;
    const char* lpTag = ged_get_tag(ndView);
    if (!lpTag || lpTag[0] != '[') return 1;

    char szLine[VIEW_LINE_AREA];
    copy_bounded(szLine, lpTag, sizeof szLine);

    char szAlt[VIEW_LINE_AREA];
    int16_t nPos = get_next_grammar_line_tag(szAlt, szLine, 1);
    if (nPos < 0) return 1;
    if (!ged_set_line(ndView, szAlt)) return 1;

    // Each copy goes directly after the node, so later alternatives end up
    // in reverse order: [X Y Z] gives X, Z, Y.
    while ((nPos = get_next_grammar_line_tag(szAlt, szLine, nPos)) >= 0) {
        int32_t nCopy = count_lines(ndView, VIEW_MAX_LINES - nViewLines);
        if (nCopy > VIEW_MAX_LINES - nViewLines) {
            bViewTooLarge = true;
            break;
        }
        nViewLines += nCopy;
        NODE* ndCopy = ged_copy_tree(ndView);
        if (!ndCopy || !ged_set_line(ndCopy, szAlt)) break;
        ged_connect_sibling(ndView, ndCopy, 1);
    }
    return 1;
}

int16_t add_view_hooks(int16_t nLevel, NODE* ndView, void*, void*)
{
    char szTag[TAG_AREA];
    if (!ged_get_tag_with_null(ndView, szTag, TAG_AREA)) szTag[0] = '\0';

    if (nLevel == 1 && is_one_of(szTag, aFamilyLinks)) insert_named_hook(ndView, '-', HOOK_POINTER);
    if (nLevel == 1 && is_one_of(szTag, aIndividualLinks)) insert_named_hook(ndView, '-', HOOK_POINTER);
    if (nLevel == 0 && is_one_of(szTag, aPointerRecords))
        insert_named_hook(ndView, '-', HOOK_XPOINTER);
    else if (nLevel > 0 && is_one_of(szTag, aPointerContexts))
        insert_named_hook(ndView, '-', HOOK_XPOINTER);
    else if (nLevel > 1 && strcmp(szTag, "FAMC") == 0)
        insert_named_hook(ndView, '-', HOOK_XPOINTER);
    if (nLevel == 0 && strcmp(szTag, "SUBM") == 0) insert_named_hook(ndView, '-', HOOK_CHECK_SUBMITTER);
    if (strcmp(szTag, "NAME") == 0) insert_named_hook(ndView, '-', HOOK_CHECK_NAME);
    if (strcmp(szTag, "SEX") == 0) insert_named_hook(ndView, '-', HOOK_CHECK_SEX);
    if (nLevel != 0) return 1;
    insert_named_hook(ndView, '+', HOOK_CHECK_CARDINALITY);
    insert_named_hook(ndView, '-', HOOK_INC);
    return 1;
}
