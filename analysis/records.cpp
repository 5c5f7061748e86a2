// The record-structure pass.
//
// Every data record is read into the data pool, walked against the compiled
// grammar and then dropped by a reset of that pool, so memory stays bounded
// by the largest record and the contexts met. The walk keeps its place in
// frames on a heap stack (one per level being walked), so a record of any
// depth costs heap, not call stack; the stack is module-level and only
// grows. Each line is counted once, when it is matched, whatever its depth.
//
// Hooks run as the view engine runs them (ged/gedview.h): for each matched
// line the pre hooks of its context, its children, its post hooks, then its
// next sibling; a status of 100 or more stops the record's walk.
#include "analysis/records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "analysis/cardinality.h"
#include "analysis/counters.h"
#include "analysis/dialect.h"
#include "analysis/findings.h"
#include "analysis/grammar.h"
#include "analysis/hooks.h"
#include "analysis/results.h"
#include "analysis/viewtree.h"
#include "analysis/xref.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gedread.h"
#include "ged/gedview.h"
#include "sys/handles.h"

namespace {

constexpr uint16_t DATA_POOL_SIZE = 32768;

// A tag this long or longer gets no context of its own.
constexpr size_t ADDED_TAG_LIMIT = 255;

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

// ---- The walk ----------------------------------------------------------------

// One level of the walk: the data line being matched (null once its chain
// is done), the context whose children are its candidates, and the context
// it matched.
struct WalkFrame {
    NODE* nd;
    int32_t nView;
    int32_t nMatch;
};

std::vector<WalkFrame> aFrames;

// The lines of the record walked last, and whether the walk matched them
// all (it did not stop early).
std::vector<WalkedLine> aWalked;
NODE* ndWalked = nullptr;
bool bWalkedWhole = false;
size_t nWalkedLinked = 0;  // lines of aWalked link_walked linked

// Lines of the record walked so far whose context is a violation or an
// extension, for the findings sink, in document order.
struct TagOccurrence {
    NODE* nd;
    bool bViolation;
};
std::vector<TagOccurrence> aOccurrences;

// The registry index of the hook a record type the grammar lacks runs when
// it is a GEDCOM 7 extension record (its identifier is noted), or -1.
int16_t nExtensionRecordHook = -1;

// Counts the line nd, matched to context nId.
void count_line(RunResults& r, NODE* nd, int32_t nId)
{
    r.count(nId);
    if (!findings_active()) return;
    bool bViolation = r.is_violation(nId);
    TagWord w = r.word(nId);
    if (bViolation || (w.n > 0 && w.p[0] == '_')) aOccurrences.push_back(TagOccurrence{nd, bViolation});
}

// A hook; a fatal answer ends the process here. The registry does not
// change while a pass runs: the function found when the grammar was
// compiled is the one its index names.
int16_t call_hook(const GrammarHook& h, NODE* ndData)
{
    int16_t nStatus;
    if (h.lpFunc) {
        nStatus = h.lpFunc(ndData, h.nd);
    } else {
        if (h.nWhich < 0) return ged_error(303, h.nd);
        nStatus = ged_call_view_function(h.nWhich, ndData, h.nd);
    }
    if (nStatus == VIEW_STATUS_FATAL) exit(-1);
    return nStatus;
}

// Runs hooks [nFirst, nEnd) of the grammar for ndData; stops at the first
// status of 100 or more. VIEW_STATUS_NONE when there are none.
int16_t run_hooks(const CompiledGrammar& g, uint32_t nFirst, uint32_t nEnd, NODE* ndData)
{
    if (nEnd - nFirst == 1) return call_hook(g.aHooks[nFirst], ndData);  // the usual one
    int16_t nStatus = VIEW_STATUS_NONE;
    for (uint32_t k = nFirst; k < nEnd; ++k) {
        nStatus = call_hook(g.aHooks[k], ndData);
        if (nStatus >= VIEW_STATUS_STOP_RECORD) break;
    }
    return nStatus;
}

// The context for nd, which matched no child of nView: added below it.
// -1 when the line can have none (no tag, a tag too long, no memory).
int32_t add_unmatched(RunResults& r, NODE* nd, int32_t nView)
{
    TagWord w = tag_word(nd);
    if (w.n == 0 || w.n >= ADDED_TAG_LIMIT) return -1;
    bool bUser = r.user_path(nView) || w.p[0] == '_';
    int32_t nId = r.add_context(nView, w.p, w.n, !bUser);
    if (nId < 0) return -1;
    if (!bUser) increment_error_count();
    else if (w.p[0] == '_') increment_extension_count();
    return nId;
}

// Counts the chain from nd on (with every line below it) where its tag
// path leads to a known context: the lines a stopped walk did not reach.
void count_unwalked(RunResults& r, NODE* nd, int32_t nView)
{
    std::vector<WalkFrame> aRest;
    try {
        if (nd) aRest.push_back(WalkFrame{nd, nView, -1});
        while (!aRest.empty()) {
            WalkFrame& f = aRest.back();
            if (!f.nd) {
                aRest.pop_back();
                continue;
            }
            NODE* ndLine = f.nd;
            f.nd = ndLine->sibling;
            uint64_t nHead;
            TagWord w = tag_word(ndLine, &nHead);
            int32_t nId = r.find_child(f.nView, w.p, w.n, nHead);
            if (nId < 0) continue;
            count_line(r, ndLine, nId);
            if (ndLine->child) aRest.push_back(WalkFrame{ndLine->child, nId, -1});
        }
    } catch (const std::bad_alloc&) {
        // what was not reached stays uncounted
    }
}

// After a stop in frame nTop: counts what follows the current line of each
// frame (and, when bBelow, the current line's children first).
void count_after_stop(RunResults& r, size_t nTop, bool bBelow)
{
    if (bBelow) count_unwalked(r, aFrames[nTop].nd->child, aFrames[nTop].nMatch);
    for (size_t j = nTop + 1; j-- > 0;) count_unwalked(r, aFrames[j].nd->sibling, aFrames[j].nView);
}

// Makes room for more frames (the walk keeps its frames in aFrames[0..i],
// the rest of it spare). False when memory runs out.
bool grow_frames(void)
{
    try {
        aFrames.resize(aFrames.size() < 16 ? 16 : aFrames.size() * 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Enters line nd (frame nDepth), matched to nId (-1 for an empty tag word),
// in aWalked as entry nEntry (aWalked's size, counted by the caller), its
// links left for link_walked. False when memory or the entries' numbering
// runs out.
inline bool enter_line(NODE* nd, int32_t nId, size_t nEntry, size_t nDepth)
{
    if (nEntry >= (size_t)INT32_MAX) return false;
    try {
        aWalked.push_back(WalkedLine{nd, nId, (uint32_t)nDepth, -1, -1});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Links each walked line to its first child and next sibling, from the
// lines' depths (document order). Linking again once more lines were
// entered sets the same links and the new ones. False when memory runs
// out.
std::vector<int32_t> aPath;  // the last entry at each depth so far
bool link_walked(void)
{
    try {
        aPath.clear();
        WalkedLine* a = aWalked.data();
        for (size_t e = 0; e < aWalked.size(); ++e) {
            const size_t d = a[e].nDepth;  // at most one deeper than the line before
            if (d < aPath.size()) {
                a[aPath[d]].nNextSibling = (int32_t)e;
                aPath.resize(d);
            } else if (d > 0) {
                a[aPath[d - 1]].nFirstChild = (int32_t)e;
            }
            aPath.push_back((int32_t)e);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

int16_t walk_record(NODE* ndRecord)
{
    RunResults& r = run_results();
    const CompiledGrammar& g = *r.grammar();
    int16_t nStatus = VIEW_STATUS_NONE;
    aOccurrences.clear();
    aWalked.clear();
    nWalkedLinked = 0;
    ndWalked = ndRecord;
    bWalkedWhole = true;
    if (!ndRecord || g.aContexts.empty()) return nStatus;
    if (aFrames.empty() && !grow_frames()) return VIEW_STATUS_STOP_RECORD;

    // i is the top frame and f points to it (aFrames[i]); only grow_frames
    // moves the frames, and f is taken again after it.
    size_t i = 0;
    WalkFrame* f = aFrames.data();
    size_t nEntries = 0;  // aWalked.size()
    *f = WalkFrame{ndRecord, 0, -1};
    for (;;) {
        NODE* nd = f->nd;

        if (nd == nullptr) {
            // This chain is done; back to the line whose children it was.
            if (i == 0) break;
            --i;
            --f;
        } else {
            const int32_t nView = f->nView;
            uint64_t nHead;
            TagWord w = tag_word(nd, &nHead);
            int32_t nId = r.find_child(nView, w.p, w.n, nHead);
            if (nId < 0 && (nId = add_unmatched(r, nd, nView)) < 0) {
                count_after_stop(r, i, false);
                nStatus = VIEW_STATUS_STOP_RECORD;
                bWalkedWhole = false;
                break;
            }
            count_line(r, nd, nId);
            f->nMatch = nId;
            const bool bAdded = r.is_added(nId);
            if (bAdded && i == 0 && nExtensionRecordHook >= 0 && w.p[0] == '_' && dialect_is_gedcom7()) {
                // A GEDCOM 7 extension record is a record like any other:
                // standard structures may point to it, so its identifier
                // is noted.
                nStatus = call_hook(GrammarHook{nullptr, nExtensionRecordHook, ged_view_function(nExtensionRecordHook)}, nd);
                if (nStatus >= VIEW_STATUS_STOP_RECORD) {
                    count_after_stop(r, i, true);
                    bWalkedWhole = false;
                    break;
                }
            }
            if (bWalkedWhole) {
                if (enter_line(nd, w.n ? nId : -1, nEntries, i)) ++nEntries;
                else bWalkedWhole = false;
            }
            const GrammarContext* pc = bAdded ? nullptr : &g.aContexts[(size_t)nId];
            if (pc && pc->nPreCount > 0) {
                nStatus = run_hooks(g, pc->pre_begin(), pc->pre_end(), nd);
                if (nStatus >= VIEW_STATUS_STOP_RECORD) {
                    count_after_stop(r, i, true);
                    break;
                }
            }
            if (!nd->child) {
                // No children: its post hooks now, then its next sibling.
                if (pc && pc->nPostCount > 0) {
                    nStatus = run_hooks(g, pc->post_begin(), pc->post_end(), nd);
                    if (nStatus >= VIEW_STATUS_STOP_RECORD) {
                        count_after_stop(r, i, false);
                        break;
                    }
                }
                f->nd = nd->sibling;
                continue;
            }
            if (i + 1 == aFrames.size()) {
                if (!grow_frames()) {
                    count_after_stop(r, i, true);
                    nStatus = VIEW_STATUS_STOP_RECORD;  // no heap for the walk
                    break;
                }
                f = &aFrames[i];
            }
            ++i;
            ++f;
            *f = WalkFrame{nd->child, nId, -1};
            nStatus = VIEW_STATUS_NONE;
            continue;
        }

        // Frame i's line has had its children walked: run its post hooks and
        // move on to its next sibling.
        const int32_t nMatch = f->nMatch;
        if (!r.is_added(nMatch)) {
            const GrammarContext& c = g.aContexts[(size_t)nMatch];
            if (c.nPostCount > 0) {
                nStatus = run_hooks(g, c.post_begin(), c.post_end(), f->nd);
                if (nStatus >= VIEW_STATUS_STOP_RECORD) {
                    count_after_stop(r, i, false);
                    break;
                }
            }
        }
        f->nd = f->nd->sibling;
    }

    ndWalked = nullptr;  // its lines are the check's only while it is walked
    if (findings_active())
        for (const TagOccurrence& o : aOccurrences) findings_tag_occurrence(o.nd, o.bViolation);
    aOccurrences.clear();
    return nStatus;
}

const std::vector<WalkedLine>* walked_lines(NODE* ndRecord)
{
    return ndRecord && ndRecord == ndWalked && bWalkedWhole && !aWalked.empty() ? &aWalked : nullptr;
}

const std::vector<WalkedLine>* walked_record(NODE* ndRecord)
{
    const std::vector<WalkedLine>* a = walked_lines(ndRecord);
    if (a && nWalkedLinked != a->size()) {  // lines were entered since
        if (!link_walked()) return nullptr;
        nWalkedLinked = a->size();
    }
    return a;
}

int16_t analyze_record_structures(NODE* ndView)
{
    const CompiledGrammar* g = compile_view(ndView);
    if (!g) {
        fprintf(stderr, "\nERROR:  out of memory compiling the grammar.\n");
        return -1;
    }
    POOL* poolPrevious = ged_get_pool();
    POOL* poolData = ged_set_pool(ged_open_pool(DATA_POOL_SIZE, sizeof(NODE)));
    if (!poolData) {
        ged_set_pool(poolPrevious);
        return -1;
    }

    run_results().start(g);
    nExtensionRecordHook = ged_match_view_function(aAnalysisHooks[HOOK_XPOINTER].lpName);
    reset_xref_capture();
    int16_t nStatus = GED_READ_MORE;
    int32_t nRecord = 1;
    int bFailed = 0;
    FILE* fpGedcom = get_gedcom_file_handle();
    ged_read_utf8_stream(ged_declares_utf8(fpGedcom) ? fpGedcom : nullptr);
    while (nStatus != GED_READ_LAST) {
        NODE* ndRecord = ged_read_nodetree(fpGedcom, &nStatus);
        if (!ndRecord || nStatus == GED_READ_END) break;
        int16_t nWalk = walk_record(ndRecord);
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

    ged_read_utf8_stream(nullptr);
    if (!bFailed) {
        analyze__level0_cardinality(ndView);
        bFailed = flush_work_files();
    }

    ged_set_pool(poolData);
    if (ged_get_pool()) ged_get_pool()->ged_destroy_pool();
    ged_set_pool(poolPrevious);
    return bFailed ? -1 : 0;
}
