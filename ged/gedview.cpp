// View functions and view application.
//
// The walk of ged_apply_view is depth-first in document order: for each data
// line, the pre hooks of its matched context, the line's children against
// that context's children, the post hooks, then the next sibling. Its place
// is kept in frames on a heap stack (one frame per level being walked), so a
// record of any depth costs heap, not call stack. The stack is module-level
// and only grows, so a walk allocates nothing once it has seen its deepest
// record. Frames are addressed by index: a hook may start a walk of its own,
// which pushes above the caller's frames and may move the stack.
#include "ged/gedview.h"

#include <cstdlib>
#include <cstring>

#include "ged/gedcopy.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedread.h"
#include "ged/gedset.h"

// ---- Registry ---------------------------------------------------------------

VIEW_FUNCTIONS ged_view_registry::aFunctions[VIEW_MAX_FUNCTIONS];
int16_t ged_view_registry::nFunctions = 0;
static VIEW_FUNCTIONS (&vfFunctions)[VIEW_MAX_FUNCTIONS] = ged_view_registry::aFunctions;
static int16_t& nViewFunctions = ged_view_registry::nFunctions;

// Index of the first "error" entry once it has been found. Entries are only
// ever appended, so the first match cannot change after that.
static int16_t nErrorFunction = -1;

static const char szErrorFunction[] = "error";

int16_t ged_register_view_function(const char* lpName, VIEW_HOOK lpFunc)
{
    if (lpName == nullptr || lpFunc == nullptr)
        return -1;
    size_t nLen = 0;
    while (nLen < VIEW_NAME_SIZE - 1 && lpName[nLen] != '\0')
        nLen++;
    if (nLen >= VIEW_NAME_SIZE - 1)
        return -1;
    if (nViewFunctions >= VIEW_MAX_FUNCTIONS)
        return -2;
    VIEW_FUNCTIONS* vf = &vfFunctions[nViewFunctions];
    memcpy(vf->szName, lpName, nLen);
    vf->szName[nLen] = '\0';
    vf->lpFunc = lpFunc;
    nViewFunctions++;
    return 0;
}

// Neither the end of the text nor whitespace (tab, LF, VT, FF, CR, space).
static inline bool is_word_char(char ch)
{
    return ch != '\0' && ch != ' ' && (ch < '\t' || ch > '\r');
}

int16_t ged_match_view_function(const char* lpName)
{
    if (lpName == nullptr)
        return -1;
    // Two first words whose first characters differ are equal only when
    // both are empty; that rules out most entries before the comparison.
    const char ch = lpName[0];
    const bool bEmpty = !is_word_char(ch);
    for (int16_t i = 0; i < nViewFunctions; i++) {
        const char chEntry = vfFunctions[i].szName[0];
        if (chEntry != ch && (!bEmpty || is_word_char(chEntry)))
            continue;
        if (ged_match(vfFunctions[i].szName, lpName) == 0)
            return i;
    }
    return -1;
}

void ged_clear_view_functions(void)
{
    memset(vfFunctions, 0, sizeof vfFunctions);
    nViewFunctions = 0;
    nErrorFunction = -1;
}

static int16_t error_function(void)
{
    if (nErrorFunction < 0)
        nErrorFunction = ged_match_view_function(szErrorFunction);
    return nErrorFunction;
}

// Calls registered function nWhich; a fatal answer ends the process here.
static int16_t call_hook(int16_t nWhich, NODE* nd1, NODE* nd2)
{
    int16_t nStatus = ged_call_view_function(nWhich, nd1, nd2);
    if (nStatus == VIEW_STATUS_FATAL)
        exit(-1);
    return nStatus;
}

// ---- Views ------------------------------------------------------------------

// Lines of the tree under nd (nd included), counted up to just past nLimit.
static int32_t count_tree_lines(NODE* nd, int32_t nLimit)
{
    int32_t n = 0;
    for (NODE* ndAt = nd; ndAt != nullptr && n <= nLimit;) {
        ++n;
        if (ndAt->child != nullptr) {
            ndAt = ndAt->child;
            continue;
        }
        while (ndAt != nd && ndAt->sibling == nullptr)
            ndAt = ndAt->parent;
        ndAt = ndAt == nd ? nullptr : ndAt->sibling;
    }
    return n;
}

NODE* ged_load_view_bounded(FILE* fpView, int32_t nMaxLines, int16_t* lpbOverBound)
{
    if (lpbOverBound != nullptr)
        *lpbOverBound = 0;
    NODE* ndRoot = ged_copy_node("grammar", nullptr, nullptr);
    if (ndRoot == nullptr)
        return nullptr;
    NODE* ndLast = nullptr;  // the root's last child: appending walks no list
    int32_t nLines = 0;
    int16_t nStatus = GED_READ_MORE;
    while (nStatus == GED_READ_MORE) {
        NODE* ndTree = ged_read_nodetree(fpView, &nStatus);
        if (ndTree == nullptr || nStatus == GED_READ_END)
            break;
        if (nMaxLines >= 0) {
            nLines += count_tree_lines(ndTree, nMaxLines - nLines);
            if (nLines > nMaxLines) {
                if (lpbOverBound != nullptr)
                    *lpbOverBound = 1;
                return nullptr;
            }
        }
        // the last tree comes with status 3
        if (ndLast == nullptr) {
            ged_connect_child(ndRoot, ndTree, -1);
            for (ndLast = ndTree; ndLast->sibling != nullptr; ndLast = ndLast->sibling) {}
        } else {
            ndLast = ged_connect_sibling(ndLast, ndTree, 1);
        }
    }
    return ndRoot;
}

NODE* ged_load_view(FILE* fpView)
{
    return ged_load_view_bounded(fpView, -1, nullptr);
}

// Every matched line scans its context's children twice, so the scan looks
// at the first character of a text directly whenever that is the tag's.
char ged_hook_mark(NODE* nd)
{
    const char* lpTag = ged_get_tag(nd);
    if (lpTag == nullptr || (lpTag[0] != '-' && lpTag[0] != '+'))
        return 0;
    const char ch = lpTag[1];
    if (ch != '\0' && ch != ' ' && (ch < '\t' || ch > '\r'))
        return 0;
    return lpTag[0];
}

// The hook scan from nd on, going on from the status nStatus.
static int16_t scan_hooks(NODE* ndData, NODE* nd, char chPreOrPost, int16_t nStatus)
{
    for (; nd != nullptr; nd = nd->sibling) {
        const char* lpLine = nd->line;
        if (lpLine == nullptr)
            continue;
        const char ch = lpLine[0];
        if (ch != chPreOrPost && ch != '@' && is_word_char(ch))
            continue;
        if (ged_hook_mark(nd) != chPreOrPost)
            continue;
        int16_t nWhich = ged_match_view_function(ged_get_value(nd));
        if (nWhich >= 0)
            nStatus = call_hook(nWhich, ndData, nd);
        else
            nStatus = ged_error(303, nd);
        if (nStatus >= VIEW_STATUS_STOP_RECORD)
            return nStatus;
    }
    return nStatus;
}

int16_t ged_apply_view_node(NODE* ndData, NODE* ndView, char chPreOrPost)
{
    return scan_hooks(ndData, ndView, chPreOrPost, VIEW_STATUS_NONE);
}

// One level of the walk: the data line being matched (null once its chain
// is done), the view node whose children are the candidates, and the
// context the data line matched.
struct ViewFrame {
    NODE* ndData;
    NODE* ndView;
    NODE* ndMatch;
};

static ViewFrame* pFrames = nullptr;
static size_t nFrameCap = 0;
static size_t nFrameTop = 0;  // frames in use, all walks together

static bool push_frame(NODE* ndData, NODE* ndView)
{
    if (nFrameTop == nFrameCap) {
        size_t nCap = nFrameCap ? nFrameCap * 2 : 64;
        if (nCap > SIZE_MAX / sizeof(ViewFrame))
            return false;
        void* p = realloc(pFrames, nCap * sizeof(ViewFrame));
        if (p == nullptr) {
            ged_heap_refused();
            return false;
        }
        pFrames = static_cast<ViewFrame*>(p);
        nFrameCap = nCap;
    }
    pFrames[nFrameTop].ndData = ndData;
    pFrames[nFrameTop].ndView = ndView;
    pFrames[nFrameTop].ndMatch = nullptr;
    nFrameTop++;
    return true;
}

// Gives the stack back to the level it had when the walk began, however
// the walk ends.
namespace {
struct FrameMark {
    size_t nBase;
    ~FrameMark() { nFrameTop = nBase; }
};
}

// A data line that matches no candidate: the "error" function, or code 301
// when none is registered.
static int16_t unmatched_line(NODE* ndData, NODE* ndView)
{
    int16_t nWhich = error_function();
    if (nWhich >= 0)
        return call_hook(nWhich, ndData, ndView);
    return ged_error(301, ndData);
}

int16_t ged_apply_view(NODE* ndData, NODE* ndView)
{
    int16_t nStatus = VIEW_STATUS_NONE;
    if (ndData == nullptr)
        return nStatus;

    const size_t nBase = nFrameTop;
    FrameMark mark{nBase};
    if (!push_frame(ndData, ndView))
        return VIEW_STATUS_STOP_RECORD;  // no heap for the walk

    bool bRetry = false;  // the current data line was offered once already
    for (;;) {
        size_t i = nFrameTop - 1;
        NODE* nd = pFrames[i].ndData;

        if (nd == nullptr) {
            // This chain is done; back to the line whose children it was.
            if (i == nBase)
                break;
            nFrameTop = i--;
        } else {
            NODE* ndMatch = huntForTags(nd, pFrames[i].ndView);
            if (ndMatch == nullptr) {
                if (bRetry) {
                    // Neither the "error" function nor the handler gave the
                    // line a context: give up on this record.
                    nStatus = VIEW_STATUS_STOP_RECORD;
                    break;
                }
                nStatus = unmatched_line(nd, pFrames[i].ndView);
                if (nStatus >= VIEW_STATUS_STOP_RECORD)
                    break;
                bRetry = true;
                continue;
            }
            bRetry = false;
            pFrames[i].ndMatch = ndMatch;

            if (ndMatch->child != nullptr) {
                nStatus = ged_apply_view_node(nd, ndMatch->child, '-');
                if (nStatus >= VIEW_STATUS_STOP_RECORD)
                    break;
            }
            if (nd->child != nullptr) {
                if (!push_frame(nd->child, ndMatch)) {
                    nStatus = VIEW_STATUS_STOP_RECORD;  // no heap for the walk
                    break;
                }
                nStatus = VIEW_STATUS_NONE;
                continue;
            }
        }

        // Frame i's line has had its children walked (or has none): run its
        // post hooks and move on to its next sibling.
        NODE* ndLine = pFrames[i].ndData;
        NODE* ndMatch = pFrames[i].ndMatch;
        if (ndMatch->child != nullptr) {
            nStatus = ged_apply_view_node(ndLine, ndMatch->child, '+');
            if (nStatus >= VIEW_STATUS_STOP_RECORD)
                break;
        }
        pFrames[i].ndData = ndLine->sibling;
    }
    return nStatus;
}
