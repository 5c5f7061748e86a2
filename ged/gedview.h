// Views: named hook functions and the walk that applies a view (a tree of
// contexts named by tag, with hook lines) to data records; and the two tag
// searches the walks pair lines with.
//
// A view's root has the text "grammar"; every node below it is a context
// named by its tag. Among a context's children, a hook line has a tag that
// begins with "-" (run before the matched data line's children are walked)
// or "+" (run after them), and a value whose first word names a registered
// function: "- inc", "+ check_cardinality". Hook lines and contexts share
// one child chain; data lines are matched against all children alike.
//
// Hook status, returned by every hook and by the walks:
//   -1          fatal: the walk ends the process at once with status -1
//   below 100   carry on
//   100..199    stop the walk of this data record; the walk returns it
//   200 and up  as 100..199, and the caller stops reading records
//   99          the walk called nothing
#pragma once

#include <cstdint>
#include <cstdio>

struct InternalNode;
typedef struct InternalNode NODE;

// A hook. Pre and post hooks get the data node matched to the hook line's
// parent context and the hook line itself; the "error" function gets the
// data node that matched nothing and the view node whose children were
// searched.
typedef int16_t (*VIEW_HOOK)(NODE* ndData, NODE* ndGrammar);

inline constexpr int16_t VIEW_STATUS_FATAL = -1;
inline constexpr int16_t VIEW_STATUS_NONE = 99;          // nothing was called
inline constexpr int16_t VIEW_STATUS_STOP_RECORD = 100;  // 100..199
inline constexpr int16_t VIEW_STATUS_STOP_READING = 200; // 200 and up

// Registry capacity, and the size of a registered name (at most
// VIEW_NAME_SIZE - 2 characters are accepted, zero-terminated).
inline constexpr int16_t VIEW_MAX_FUNCTIONS = 30;
inline constexpr int16_t VIEW_NAME_SIZE = 31;

typedef struct tagViewFunctions VIEW_FUNCTIONS;

struct tagViewFunctions {
    char szName[VIEW_NAME_SIZE];  // name used on hook lines
    VIEW_HOOK lpFunc;             // the function
};

// ---- Registry ---------------------------------------------------------------

// Adds lpName -> lpFunc as the next entry. Returns 0; -1 when lpName has 30
// characters or more (or lpName or lpFunc is null); -2 when all 30 entries
// are in use (the name is tested first). A name registered twice gets a
// second entry; lookups find the first.
int16_t ged_register_view_function(const char* lpName, VIEW_HOOK lpFunc);

// Index of the first entry whose name equals the first word of lpName
// (case significant; the rest of lpName is ignored), or -1.
int16_t ged_match_view_function(const char* lpName);

// The registry itself, for the call below; read and changed only through
// these functions.
namespace ged_view_registry {
extern VIEW_FUNCTIONS aFunctions[VIEW_MAX_FUNCTIONS];
extern int16_t nFunctions;
} // namespace ged_view_registry

// Calls entry nWhich with (nd1, nd2) and returns its status unchanged; -1
// when nWhich is not the index of a registered entry. Inline: a walk calls
// hooks for most lines.
inline int16_t ged_call_view_function(int16_t nWhich, NODE* nd1, NODE* nd2)
{
    if (nWhich < 0 || nWhich >= ged_view_registry::nFunctions || nWhich >= VIEW_MAX_FUNCTIONS) return -1;
    return ged_view_registry::aFunctions[nWhich].lpFunc(nd1, nd2);
}

// The function of entry nWhich, or null when nWhich is not the index of a
// registered entry: calling it is ged_call_view_function(nWhich, ...) for
// as long as the registry is not emptied.
inline VIEW_HOOK ged_view_function(int16_t nWhich)
{
    if (nWhich < 0 || nWhich >= ged_view_registry::nFunctions || nWhich >= VIEW_MAX_FUNCTIONS) return nullptr;
    return ged_view_registry::aFunctions[nWhich].lpFunc;
}

// Empties the registry. The program registers its hooks once and never
// calls this; it exists for tests and for hosts that run several analyses.
void ged_clear_view_functions(void);

// ---- Views ------------------------------------------------------------------

// Reads a view from fpView with the verifying reader: a root "grammar" made
// in the current pool, with every tree read appended as its last child, in
// file order. Null when the root cannot be made.
NODE* ged_load_view(FILE* fpView);
// ged_load_view, stopping as soon as the trees read hold more than
// nMaxLines lines: null then, with *lpbOverBound set to 1 (0 otherwise);
// what was read stays in the current pool. Each tree is appended in
// constant time, so loading takes time in proportion to the file.
NODE* ged_load_view_bounded(FILE* fpView, int32_t nMaxLines, int16_t* lpbOverBound);

// Walks the sibling chain that starts at ndData (normally a record's top
// line) against the children of ndView (normally the view root): for each
// data line, the pre hooks of its matched context, its children (against
// that context's children), its post hooks, then its next sibling. A data
// line that matches no child goes to the "error" function (or, when none is
// registered, raises 301) and is then matched once more; if it still
// matches nothing the walk of the record stops with VIEW_STATUS_STOP_RECORD.
// Returns the status of the last call made, or 99.
//
// The walk keeps its place on a heap stack, not the call stack, so records
// of any depth are walked; hooks may start walks of their own. Should the
// heap refuse to grow that stack, the record's walk stops with
// VIEW_STATUS_STOP_RECORD.
int16_t ged_apply_view(NODE* ndData, NODE* ndView);

// The mark of a hook line: '-' when nd's tag is exactly "-" (a pre hook),
// '+' when it is exactly "+" (a post hook), else 0. A longer tag that merely
// begins with one of them ("-X", a valid data tag) names a context, not a
// hook, so contexts added from data never run as hooks.
char ged_hook_mark(NODE* nd);

// Runs, in chain order, every hook line of the chain that starts at ndView
// whose hook mark (ged_hook_mark) is chPreOrPost ('-' or '+'), with
// (ndData, hook line).
// A name that is not registered raises 303 with the hook line. Stops at the
// first status of 100 or more; returns the last status, or 99 when the chain
// has no such hook line.
int16_t ged_apply_view_node(NODE* ndData, NODE* ndView, char chPreOrPost);

// ---- Tag hunting ------------------------------------------------------------
// Tags are compared as ged_match_tags compares them: first words, after any
// cross-reference identifier, case significant. Only child and sibling links
// are read; nothing is allocated and nothing is reported.

// The first child of grammarCtxt whose tag equals dataCtxt's tag, or null.
NODE* huntForTags(NODE* dataCtxt, NODE* grammarCtxt);

// The first sibling after grammarCtxt (never grammarCtxt itself) whose tag
// equals dataCtxt's tag, or null.
NODE* huntForMoreTags(NODE* dataCtxt, NODE* grammarCtxt);
