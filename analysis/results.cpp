// The run's results table.
#include "analysis/results.h"

#include <new>

#include "analysis/cardinality.h"

namespace {

RunResults gResults;

// Stands in when start is given null, so that g points to a grammar of no contexts and the loops
// over it do nothing.
const CompiledGrammar gEmpty = [] {
    CompiledGrammar g;
    return g;
}();

// Whether bounds b can give a finding for some count, as the context check
// reads them (the low 16 bits of each; {0:M} and the like never do).
bool may_break(const GrammarBounds& b)
{
    if (!b.bHas) return false;
    // The casts keep the sign: a minimum of 65536 becomes 0 and one of 40000 becomes -25536, so
    // neither counts; a maximum of 65535 becomes -1 and reads as none.
    int16_t nMin = (int16_t)(uint16_t)((uint32_t)b.nMin & 0xFFFFu);
    int16_t nMax = b.nMax == -1 ? (int16_t)-1 : (int16_t)(uint16_t)((uint32_t)b.nMax & 0xFFFFu);
    return nMin > 0 || nMax != -1;
}

} // namespace

RunResults& run_results(void) { return gResults; }

void results_forget(void) { gResults.start(nullptr); }

// Sizes the per-id arrays to the grammar, so that ids below nGrammar are grammar contexts and
// added ones follow on. Only the pointer is kept: the grammar must outlive its use here, until the
// next start or results_forget.
void RunResults::start(const CompiledGrammar* lpGrammar)
{
    ++nEpoch;
    g = lpGrammar ? lpGrammar : &gEmpty;
    nGrammar = (int32_t)g->aContexts.size();
    aCounts.assign(g->aContexts.size(), 0);
    aCounts.shrink_to_fit();
    aHasAdded.assign(g->aContexts.size(), false);
    aHasAdded.shrink_to_fit();
    aFlags.assign(g->aContexts.size(), 0);
    aFlags.shrink_to_fit();
    for (size_t i = 0; i < g->aContexts.size(); ++i) {
        const GrammarContext& c = g->aContexts[i];
        uint8_t n = 0;
        // Bounds that change with the first count are flagged whatever the written ones say, since
        // the written ones alone can't rule out a finding.
        if (c.bUsable && (c.bCountedDiffers || may_break(c.written))) n |= CHECK_BOUNDED;
        if (c.nRequiredCount > 0) n |= CHECK_REQUIRED;
        if (c.nNextSame >= 0) n |= CHECK_SHARED;
        aFlags[i] = n;
    }
    mapLinks.clear();
    aAdded.clear();
    aAdded.shrink_to_fit();
    sTags.clear();
    sTags.shrink_to_fit();
    addedChildren.clear();
}

// The new id is the next position in the per-id arrays, which must therefore grow together.
// Everything that can fail comes before the parent's links are touched, so a return of -1 leaves
// no half-linked child. nParent must be an existing id.
int32_t RunResults::add_context(int32_t nParent, const char* lpWord, size_t nLen, bool bViolation)
{
    if (!lpWord) lpWord = "";
    // Ids must fit int32_t, and offsets into sTags must fit uint32_t.
    if (aCounts.size() >= (size_t)INT32_MAX || nLen > UINT32_MAX - sTags.size()) return -1;
    int32_t nId = (int32_t)aCounts.size();
    Links* lpLinks = nullptr;
    try {
        Added a;
        a.nParent = nParent;
        a.nNextAdded = -1;
        a.nNextRequired = -1;
        a.nTag = (uint32_t)sTags.size();
        a.nTagLen = (uint32_t)nLen;
        a.bViolation = bViolation;
        a.bUserPath = user_path(nParent) || (nLen > 0 && lpWord[0] == '_');
        // Read as the line "<tag> c=<n>" reads: only a tag holding "{"
        // gives bounds, the same for every count.
        std::string sLine(lpWord, nLen);
        sLine += " c=1";
        long nMin = 0, nMax = 0;
        a.bounds = GrammarBounds();
        a.bounds.bHas = read_cardinality(sLine.c_str(), &nMin, &nMax) != 0;
        a.bounds.nMin = (int32_t)(uint32_t)((unsigned long)nMin & 0xFFFFFFFFu);
        a.bounds.nMax = nMax == -1 ? -1 : (int32_t)(uint32_t)((unsigned long)nMax & 0xFFFFFFFFu);
        aAdded.push_back(a);
        try {
            lpLinks = &mapLinks.try_emplace(nParent, Links{-1, -1, -1, -1}).first->second;
            aCounts.push_back(0);
            aHasAdded.push_back(false);
            aFlags.push_back(nLen >= 1 && nLen <= TAG_USABLE_MAX && may_break(a.bounds) ? CHECK_BOUNDED : 0);
            sTags.append(lpWord, nLen);
        } catch (const std::bad_alloc&) {
            // Each array held nId entries before this call, so a greater size shows that its push
            // succeeded and must be undone. The append to sTags comes last and changes nothing if
            // it throws.
            if (aFlags.size() > (size_t)nId) aFlags.pop_back();
            if (aHasAdded.size() > (size_t)nId) aHasAdded.pop_back();
            if (aCounts.size() > (size_t)nId) aCounts.pop_back();
            aAdded.pop_back();
            return -1;  // an empty entry for nParent may stay: it lists nothing
        }
        // Here every push has succeeded, so all are undone without tests, and sTags is cut back to
        // its length before the append.
        if (!addedChildren.add(nParent, lpWord, nLen, nId)) {
            sTags.resize(a.nTag);
            aFlags.pop_back();
            aHasAdded.pop_back();
            aCounts.pop_back();
            aAdded.pop_back();
            return -1;
        }
    } catch (const std::bad_alloc&) {
        return -1;  // nothing was added
    }
    aHasAdded[(size_t)nParent] = true;
    Links& p = *lpLinks;
    // Linking at the tail keeps added children in the order they came. With 500 grammar contexts,
    // id 502 is aAdded[2].
    if (p.nLastAdded >= 0) aAdded[(size_t)(p.nLastAdded - nGrammar)].nNextAdded = nId;
    else p.nFirstAdded = nId;
    p.nLastAdded = nId;
    const Added& a = aAdded.back();
    // Without bounds it gives no finding, and no context below it can
    // until one with bounds is added: the context check reads as before.
    if (a.bounds.bHas) ++nEpoch;
    if (nLen >= 1 && nLen <= TAG_USABLE_MAX && a.bounds.bHas && a.bounds.nMin > 0) {
        if (p.nLastRequired >= 0) aAdded[(size_t)(p.nLastRequired - nGrammar)].nNextRequired = nId;
        else p.nFirstRequired = nId;
        p.nLastRequired = nId;
        aFlags[(size_t)nParent] |= CHECK_REQUIRED;
    }
    return nId;
}

int32_t RunResults::parent(int32_t nId) const
{
    return is_added(nId) ? added(nId).nParent : g->aContexts[(size_t)nId].nParent;
}

bool RunResults::user_path(int32_t nId) const
{
    return is_added(nId) ? added(nId).bUserPath : g->aContexts[(size_t)nId].bUserPath;
}

int32_t RunResults::first_child(int32_t nId) const
{
    if (!is_added(nId)) {
        const GrammarContext& c = g->aContexts[(size_t)nId];
        if (c.nFirstChild < c.nChildEnd) return c.nFirstChild;
    }
    const Links* l = links(nId);
    return l ? l->nFirstAdded : -1;
}

int32_t RunResults::next_child(int32_t nParent, int32_t nChild) const
{
    if (is_added(nChild)) return added(nChild).nNextAdded;
    // A grammar child has a grammar parent, so nParent can index aContexts. With children 5 to 7
    // and nChildEnd 8, the child after 7 is the parent's first added one, or -1.
    if (nChild + 1 < g->aContexts[(size_t)nParent].nChildEnd) return nChild + 1;
    const Links* l = links(nParent);
    return l ? l->nFirstAdded : -1;
}

// Appends to a without clearing it: the grammar's children first, then the added ones in order of
// arrival.
void RunResults::required_children(int32_t nId, std::vector<int32_t>& a) const
{
    if (!is_added(nId)) {
        const GrammarContext& c = g->aContexts[(size_t)nId];
        a.insert(a.end(), g->aRequired.begin() + c.nRequired, g->aRequired.begin() + c.nRequired + c.nRequiredCount);
    }
    const Links* l = links(nId);
    for (int32_t n = l ? l->nFirstRequired : -1; n >= 0; n = added(n).nNextRequired) a.push_back(n);
}

std::string RunResults::line_text(int32_t nId) const
{
    // An added context has no grammar line, so its text is built below from tag and count: "_ABC"
    // counted 3 times gives "_ABC c=3".
    if (!is_added(nId)) return counted_line_text(ged_get_line(g->aContexts[(size_t)nId].nd), times(nId));
    TagWord w = word(nId);
    std::string s(w.p, w.n);
    s += " c=";
    s += std::to_string(times(nId));
    return s;
}
