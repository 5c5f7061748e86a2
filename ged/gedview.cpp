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
#include <string>
#include <unordered_map>
#include <vector>

#include "ged/gedcopy.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedread.h"
#include "ged/gedset.h"

// ---- Registry ---------------------------------------------------------------

static VIEW_FUNCTIONS vfFunctions[VIEW_MAX_FUNCTIONS];
static int16_t nViewFunctions = 0;

// Index of the first "error" entry once it has been found. Entries are only
// ever appended, so the first match cannot change after that.
static int16_t nErrorFunction = -1;

static const char szErrorFunction[] = "error";

// Raised by every change of the registry, so that compiled contexts know
// when the functions their hook lines name must be looked up again.
static uint32_t nRegistryGeneration = 0;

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
    nRegistryGeneration++;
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

int16_t ged_call_view_function(int16_t nWhich, NODE* nd1, NODE* nd2)
{
    if (nWhich < 0 || nWhich >= nViewFunctions)
        return -1;
    return vfFunctions[nWhich].lpFunc(nd1, nd2);
}

void ged_clear_view_functions(void)
{
    memset(vfFunctions, 0, sizeof vfFunctions);
    nViewFunctions = 0;
    nErrorFunction = -1;
    nRegistryGeneration++;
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

// ---- Compiled contexts ------------------------------------------------------
//
// Every data line is looked up among the children of its parent's context,
// and every matched line has its context's children scanned for hook lines
// twice; the contexts of a record number in the hundreds and every line
// passes them. So, while a caller vouches that it reports every change it
// makes to the view (ged_view_compile, ged_view_changed), the walk keeps
// for each context it uses a table of its children by tag word (the first
// child with each word) and its hook lines by mark with the registry index
// of the function each names. A table is made afresh after any reported
// change of the view or any change of the registry; what it answers is
// what the scans of the chain would answer.

namespace {

struct HookRef {
    NODE* nd;
    int16_t nWhich;  // registry index, or -1 (raises 303)
};

struct CompiledContext {
    uint32_t nGeneration = 0;
    uint32_t nRegistry = 0;
    bool bValid = false;
    size_t nWords = 0;             // slots in use
    std::vector<NODE*> aChild;     // first child with each word, by slot (null: empty)
    std::vector<uint8_t> aMarks;   // its hook marks: HAS_PRE, HAS_POST
    std::vector<uint32_t> aWord;   // its word: offset in sWords ...
    std::vector<uint32_t> aLen;    // ... and length
    std::string sWords;
    std::vector<HookRef> aPre, aPost;
};

constexpr size_t COMPILED_MAX = 1 << 16;  // contexts kept at most

// Which hook lines a context has among its children.
constexpr uint8_t HAS_PRE = 1;
constexpr uint8_t HAS_POST = 2;
constexpr uint8_t HAS_ANY = HAS_PRE | HAS_POST;  // also: not known

uint8_t hook_marks_of(NODE* ndContext)
{
    uint8_t n = 0;
    for (NODE* nd = ndContext->child; nd != nullptr; nd = nd->sibling) {
        if (nd->line == nullptr)
            continue;
        char ch = ged_hook_mark(nd);
        n |= ch == '-' ? HAS_PRE : ch == '+' ? HAS_POST : 0;
    }
    return n;
}

bool bCompiling = false;
uint32_t nViewGeneration = 1;
std::unordered_map<NODE*, CompiledContext> mapCompiled;

// The tables used last, by address, in front of the map.
struct RecentContext {
    NODE* nd;
    CompiledContext* cc;
};
RecentContext aRecent[256];

void drop_compiled(void)
{
    mapCompiled.clear();
    memset(aRecent, 0, sizeof aRecent);
}

inline bool is_white_char(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

size_t word_length(const char* p)
{
    size_t n = 0;
    while (p[n] != '\0' && !is_white_char(p[n]))
        n++;
    return n;
}

uint32_t hash_word(const char* p, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++)
        h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
    return h;
}

// The slot of word p (n characters) in cc's table: its own, or the empty
// one where it would go.
size_t find_slot(const CompiledContext& cc, const char* p, size_t n)
{
    size_t nMask = cc.aChild.size() - 1;
    for (size_t i = hash_word(p, n) & nMask;; i = (i + 1) & nMask) {
        if (cc.aChild[i] == nullptr)
            return i;
        if (cc.aLen[i] == n && memcmp(cc.sWords.data() + cc.aWord[i], p, n) == 0)
            return i;
    }
}

void compile_context(CompiledContext& cc, NODE* ndContext)
{
    size_t nChildren = 0;
    for (NODE* nd = ndContext->child; nd != nullptr; nd = nd->sibling)
        nChildren++;
    size_t nSlots = 8;
    while (nSlots < 4 * nChildren + 8)  // room for as many appended again
        nSlots *= 2;
    cc.nWords = 0;
    cc.aChild.assign(nSlots, nullptr);
    cc.aMarks.assign(nSlots, 0);
    cc.aWord.assign(nSlots, 0);
    cc.aLen.assign(nSlots, 0);
    cc.sWords.clear();
    cc.aPre.clear();
    cc.aPost.clear();
    for (NODE* nd = ndContext->child; nd != nullptr; nd = nd->sibling) {
        if (nd->line == nullptr)
            continue;  // no tag: matches nothing, is no hook
        const char* lpTag = ged_get_tag(nd);
        size_t n = word_length(lpTag);
        size_t i = find_slot(cc, lpTag, n);
        if (cc.aChild[i] == nullptr) {
            cc.nWords++;
            cc.aChild[i] = nd;
            cc.aMarks[i] = hook_marks_of(nd);
            cc.aWord[i] = static_cast<uint32_t>(cc.sWords.size());
            cc.aLen[i] = static_cast<uint32_t>(n);
            cc.sWords.append(lpTag, n);
        }
        char chMark = ged_hook_mark(nd);
        if (chMark != 0) {
            HookRef h{nd, ged_match_view_function(ged_get_value(nd))};
            (chMark == '-' ? cc.aPre : cc.aPost).push_back(h);
        }
    }
    cc.nGeneration = nViewGeneration;
    cc.nRegistry = nRegistryGeneration;
    cc.bValid = true;
}

// The compiled children of ndContext, or null when the walk does not
// compile (or ndContext is null).
CompiledContext* compiled(NODE* ndContext)
{
    if (!bCompiling || ndContext == nullptr)
        return nullptr;
    RecentContext& r = aRecent[(reinterpret_cast<uintptr_t>(ndContext) >> 4) & 255];
    CompiledContext* cc = r.nd == ndContext ? r.cc : nullptr;
    if (cc == nullptr) {
        auto it = mapCompiled.find(ndContext);
        if (it == mapCompiled.end()) {
            if (mapCompiled.size() >= COMPILED_MAX) {
                drop_compiled();
                ged_view_changed();  // so that no scan goes on with a dropped table
            }
            it = mapCompiled.emplace(ndContext, CompiledContext()).first;
        }
        cc = &it->second;
        r.nd = ndContext;
        r.cc = cc;
    }
    if (!cc->bValid || cc->nGeneration != nViewGeneration || cc->nRegistry != nRegistryGeneration)
        compile_context(*cc, ndContext);
    return cc;
}

// huntForTags, from the table when there is one; *pnMarks tells which
// hook lines the context found has (HAS_ANY when not known).
NODE* find_match(NODE* ndData, NODE* ndView, uint8_t* pnMarks)
{
    *pnMarks = HAS_ANY;
    CompiledContext* cc = compiled(ndView);
    if (cc == nullptr)
        return huntForTags(ndData, ndView);
    const char* lpTag = ged_get_tag(ndData);
    if (lpTag == nullptr)
        return nullptr;
    size_t i = find_slot(*cc, lpTag, word_length(lpTag));
    *pnMarks = cc->aMarks[i];
    return cc->aChild[i];
}

// ged_apply_view_node on ndMatch's children, from the table when there is
// one. Should a hook report a change of the view, the scan goes on along
// the chain itself after that hook line.
int16_t run_hooks(NODE* ndData, NODE* ndMatch, char chPreOrPost)
{
    CompiledContext* cc = compiled(ndMatch);
    if (cc == nullptr)
        return ged_apply_view_node(ndData, ndMatch->child, chPreOrPost);
    const uint32_t nGeneration = nViewGeneration;
    const uint32_t nRegistry = nRegistryGeneration;
    const std::vector<HookRef>& aHooks = chPreOrPost == '-' ? cc->aPre : cc->aPost;
    int16_t nStatus = VIEW_STATUS_NONE;
    for (size_t k = 0; k < aHooks.size(); k++) {
        const HookRef h = aHooks[k];
        if (h.nWhich >= 0)
            nStatus = call_hook(h.nWhich, ndData, h.nd);
        else
            nStatus = ged_error(303, h.nd);
        if (nStatus >= VIEW_STATUS_STOP_RECORD)
            return nStatus;
        if (nViewGeneration != nGeneration || nRegistryGeneration != nRegistry)
            return scan_hooks(ndData, h.nd->sibling, chPreOrPost, nStatus);
    }
    return nStatus;
}

} // namespace

void ged_view_compile(int16_t bOn)
{
    bCompiling = bOn != 0;
    drop_compiled();
    ged_view_changed();
}

void ged_view_child_added(NODE* ndParent, NODE* ndChild)
{
    if (!bCompiling)
        return;
    if (ndParent == nullptr || ndChild == nullptr || ged_hook_mark(ndChild) != 0) {
        ged_view_changed();  // a hook line: hook lists and marks change
        return;
    }
    if (ndChild->line == nullptr)
        return;  // no tag: matches nothing, is no hook
    auto it = mapCompiled.find(ndParent);
    if (it == mapCompiled.end())
        return;  // made when first used
    CompiledContext& cc = it->second;
    if (!cc.bValid || cc.nGeneration != nViewGeneration || cc.nRegistry != nRegistryGeneration)
        return;  // made afresh when next used
    if (2 * (cc.nWords + 2) > cc.aChild.size()) {
        cc.bValid = false;  // full: made afresh, twice as large, when next used
        return;
    }
    const char* lpTag = ged_get_tag(ndChild);
    size_t n = word_length(lpTag);
    size_t i = find_slot(cc, lpTag, n);
    if (cc.aChild[i] != nullptr)
        return;  // an earlier child has the word and is still the one found
    cc.nWords++;
    cc.aChild[i] = ndChild;
    cc.aMarks[i] = hook_marks_of(ndChild);
    cc.aWord[i] = static_cast<uint32_t>(cc.sWords.size());
    cc.aLen[i] = static_cast<uint32_t>(n);
    cc.sWords.append(lpTag, n);
}

void ged_view_changed(void)
{
    if (++nViewGeneration == 0) {  // wrapped: no table may pass for current
        for (auto& e : mapCompiled)
            e.second.bValid = false;
        nViewGeneration = 1;
    }
}

// One level of the walk: the data line being matched (null once its chain
// is done), the view node whose children are the candidates, and the
// context the data line matched.
struct ViewFrame {
    NODE* ndData;
    NODE* ndView;
    NODE* ndMatch;
    uint8_t nMarks;        // ndMatch's hook marks ...
    uint32_t nMarksSeen;   // ... as of this view generation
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
            uint8_t nMarks;
            NODE* ndMatch = find_match(nd, pFrames[i].ndView, &nMarks);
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
            pFrames[i].nMarks = nMarks;
            pFrames[i].nMarksSeen = nViewGeneration;

            // A context without hook lines of a mark would only have its
            // chain scanned for none, with status 99.
            if (ndMatch->child != nullptr) {
                nStatus = nMarks & HAS_PRE ? run_hooks(nd, ndMatch, '-') : VIEW_STATUS_NONE;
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
            bool bPost = (pFrames[i].nMarks & HAS_POST) || pFrames[i].nMarksSeen != nViewGeneration;
            nStatus = bPost ? run_hooks(ndLine, ndMatch, '+') : VIEW_STATUS_NONE;
            if (nStatus >= VIEW_STATUS_STOP_RECORD)
                break;
        }
        pFrames[i].ndData = ndLine->sibling;
    }
    return nStatus;
}
