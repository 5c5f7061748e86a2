// The compiled grammar.
//
// Contexts are numbered breadth-first per family: a context's children get
// their ids together when the context is taken from the queue, which keeps
// each family's ids consecutive and in line order.
#include "analysis/grammar.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "analysis/cardinality.h"
#include "analysis/hooks.h"
#include "ged/gedread.h"
#include "ged/gedview.h"

namespace {

// Tags the cardinality check and the report name: 1 to 30 characters.
constexpr size_t TAG_USABLE_MAX = 30;

// The longest value text a count may be written into (a value is at most
// GED_LINE_KEEP characters; ", c=" and a 32-bit count fit beside it).
constexpr size_t COUNTED_VALUE_AREA = GED_LINE_KEEP + 32;

int32_t low32(long n) { return (int32_t)(uint32_t)((unsigned long)n & 0xFFFFFFFFu); }

GrammarBounds bounds_of(const char* lpLine)
{
    GrammarBounds b;
    long nMin = 0, nMax = 0;
    b.bHas = read_cardinality(lpLine, &nMin, &nMax) != 0;
    b.nMin = low32(nMin);
    b.nMax = nMax == -1 ? -1 : low32(nMax);
    return b;
}

bool same_bounds(const GrammarBounds& a, const GrammarBounds& b)
{
    return a.bHas == b.bHas && (!a.bHas || (a.nMin == b.nMin && a.nMax == b.nMax));
}

// A node over a text, for the line accessors.
NODE node_on(const std::string& s)
{
    NODE nd{};
    nd.line = const_cast<char*>(s.c_str());
    nd.length = (uint16_t)std::min<size_t>(s.size(), UINT16_MAX);
    return nd;
}

// One count written into a line's text: the number after the value's first
// "c=" raised by one (the value ends after it), or ", c=1" appended ("c=1"
// for an empty value); the value then replaces the one after the tag's
// delimiter, as ged_set_value writes it. The text is left as it is when the
// value would not fit.
std::string count_once(const std::string& sLine)
{
    NODE nd = node_on(sLine);
    const char* lpValue = ged_get_value(&nd);
    const char* lpRaw = ged_get_value_raw(&nd);
    if (!lpValue || !lpRaw) return sLine;
    std::string sValue;
    const char* lpCount = strstr(lpValue, "c=");
    if (lpCount) {
        long nCount = strtol(lpCount + 2, nullptr, 10);
        if (nCount < INT32_MIN) nCount = INT32_MIN;
        if (nCount >= INT32_MAX) nCount = INT32_MAX - 1;
        sValue.assign(lpValue, (size_t)(lpCount - lpValue) + 2);
        sValue += std::to_string(nCount + 1);
    } else {
        sValue = lpValue;
        sValue += *lpValue ? ", c=1" : "c=1";
    }
    if (sValue.size() >= COUNTED_VALUE_AREA) return sLine;
    size_t nRaw = (size_t)(lpRaw - nd.line);
    size_t nOld = strlen(lpRaw);
    if (sValue.size() <= nOld) return sLine.substr(0, nRaw) + sValue;
    size_t nKeep = nRaw - (nOld ? 1 : 0);
    if (nKeep + 1 + sValue.size() > UINT16_MAX) return sLine;
    return sLine.substr(0, nKeep) + " " + sValue;
}

// Fills c for the line nd; false when its tag is too long to hold.
bool fill_context(CompiledGrammar& g, GrammarContext& c, int32_t nId, NODE* nd, int32_t nParent, bool bParentUser)
{
    c.nd = nd;
    c.nParent = nParent;
    c.nFirstChild = c.nChildEnd = 0;
    c.nFirstSame = -1;
    c.nNextSame = -1;
    c.nHooks = c.nRequired = 0;
    c.nPreCount = c.nPostCount = c.nRequiredCount = 0;
    c.nSlots = 0;
    TagWord w = tag_word(nd);
    if (w.n > UINT16_MAX) return false;
    c.lpTag = w.p;
    c.nTagLen = (uint16_t)w.n;
    c.bUsable = w.n >= 1 && w.n <= TAG_USABLE_MAX;
    c.bUserPath = bParentUser || (w.p && w.p[0] == '_');
    const char* lpLine = ged_get_line(nd);
    c.written = bounds_of(lpLine);
    // A count appended to the value (", c=<n>") holds no "{" or ":" and
    // stops every number the bounds are read from; only a count written
    // into a value that holds "c=" can change them.
    c.bCountedDiffers = false;
    const char* lpValue = ged_get_value(nd);
    if (lpValue && strstr(lpValue, "c=")) {
        GrammarBounds b = bounds_of(counted_line_text(lpLine, 1).c_str());
        if (!same_bounds(b, c.written)) {
            c.bCountedDiffers = true;
            g.aCounted.emplace_back(nId, b);
        }
    }
    return true;
}

// Hook names resolved so far: a view names a few functions many times.
struct ResolvedName {
    std::string sName;
    int16_t nWhich;  // registry index, -1 when not registered, -2 for the pass's own
};

int16_t resolve_hook(std::vector<ResolvedName>& aNames, const char* lpName)
{
    size_t n = 0;
    while (lpName[n] != '\0' && !is_word_white(lpName[n])) ++n;
    for (const ResolvedName& r : aNames)
        if (r.sName.size() == n && memcmp(r.sName.data(), lpName, n) == 0) return r.nWhich;
    int16_t nWhich = is_pass_hook(lpName) ? -2 : ged_match_view_function(lpName);
    aNames.push_back(ResolvedName{std::string(lpName, n), nWhich});
    return nWhich;
}

// The hook lines of ndContext's children, by mark, in line order; false when
// a context has more than 65,535 of a mark.
bool add_hooks(CompiledGrammar& g, GrammarContext& c, NODE* ndContext, std::vector<ResolvedName>& aNames)
{
    c.nHooks = (uint32_t)g.aHooks.size();
    for (char chMark : {'-', '+'}) {
        size_t nFirst = g.aHooks.size();
        for (NODE* nd = ndContext->child; nd; nd = nd->sibling) {
            if (!nd->line || ged_hook_mark(nd) != chMark) continue;
            int16_t nWhich = resolve_hook(aNames, ged_get_value(nd));
            if (nWhich == -2) continue;  // the pass's own work
            g.aHooks.push_back(GrammarHook{nd, nWhich, ged_view_function(nWhich)});
        }
        size_t nCount = g.aHooks.size() - nFirst;
        if (nCount > UINT16_MAX) return false;
        (chMark == '-' ? c.nPreCount : c.nPostCount) = (uint16_t)nCount;
    }
    return true;
}

// Lines of the view (hook lines included) and hook lines among them.
void count_view(NODE* ndRoot, size_t* pnLines, size_t* pnHooks)
{
    size_t nLines = 0, nHooks = 0;
    for (NODE* nd = ndRoot; nd;) {
        ++nLines;
        if (nd->line && ged_hook_mark(nd) != 0) ++nHooks;
        if (nd->child) {
            nd = nd->child;
            continue;
        }
        while (nd != ndRoot && !nd->sibling) nd = nd->parent;
        nd = nd == ndRoot ? nullptr : nd->sibling;
    }
    *pnLines = nLines;
    *pnHooks = nHooks;
}

// A context with more children than this gets a table of them by word;
// fewer are compared one by one (a line or two of cache).
constexpr int32_t SCANNED_CHILDREN_MAX = 12;

// The keys of every context and the tables of those with many children;
// false when the tables would not fit 32-bit slot numbers.
bool make_lookup(CompiledGrammar& g)
{
    g.aKeys.resize(g.aContexts.size());
    size_t nSlots = 1;
    for (size_t i = 0; i < g.aContexts.size(); ++i) {
        const GrammarContext& c = g.aContexts[i];
        g.aKeys[i] = CompiledGrammar::WordKey{word_head(c.lpTag ? c.lpTag : "", c.nTagLen), c.nTagLen};
        if (c.nChildEnd - c.nFirstChild <= SCANNED_CHILDREN_MAX) continue;
        size_t nTable = 2;
        while (nTable < 2 * (size_t)(c.nChildEnd - c.nFirstChild)) nTable *= 2;
        nSlots += 1 + nTable;
    }
    if (nSlots > UINT32_MAX) return false;
    g.aSlots.assign(nSlots, 0);
    uint32_t nAt = 1;
    for (GrammarContext& c : g.aContexts) {
        if (c.nChildEnd - c.nFirstChild <= SCANNED_CHILDREN_MAX) continue;
        uint32_t nTable = 2;
        while (nTable < 2 * (uint32_t)(c.nChildEnd - c.nFirstChild)) nTable *= 2;
        c.nSlots = nAt;
        g.aSlots[nAt] = nTable - 1;
        for (int32_t k = c.nFirstChild; k < c.nChildEnd; ++k) {
            if (g.aContexts[(size_t)k].nFirstSame != k) continue;  // its word has a slot already
            uint32_t j = CompiledGrammar::slot_of(g.aKeys[(size_t)k]) & (nTable - 1);
            while (g.aSlots[nAt + 1 + j] != 0) j = (j + 1) & (nTable - 1);
            g.aSlots[nAt + 1 + j] = (uint32_t)k + 1;
        }
        nAt += 1 + nTable;
    }
    return true;
}

bool compile(NODE* ndRoot, CompiledGrammar& g)
{
    // Room for all at once: the form is made once and kept whole, so it
    // holds no spare capacity and never an old copy beside a new one.
    size_t nLines, nHooks;
    count_view(ndRoot, &nLines, &nHooks);
    if (nLines > (size_t)INT32_MAX) return false;
    g.aContexts.reserve(nLines - nHooks);
    g.aHooks.reserve(nHooks);
    WordTable children;  // (context, word) -> first child with it, while compiling
    children.reserve(nLines - nHooks);
    g.aContexts.emplace_back();
    if (!fill_context(g, g.aContexts[0], 0, ndRoot, -1, false)) return false;
    std::vector<int32_t> aLastSame(nLines - nHooks, -1);
    std::vector<ResolvedName> aNames;
    for (size_t i = 0; i < g.aContexts.size(); ++i) {
        NODE* ndContext = g.aContexts[i].nd;
        GrammarContext c = g.aContexts[i];
        if (!add_hooks(g, c, ndContext, aNames)) return false;
        c.nFirstChild = (int32_t)g.aContexts.size();
        c.nRequired = (uint32_t)g.aRequired.size();
        for (NODE* nd = ndContext->child; nd; nd = nd->sibling) {
            if (!nd->line || ged_hook_mark(nd) != 0) continue;  // no tag, or a hook line
            int32_t nId = (int32_t)g.aContexts.size();
            GrammarContext k;
            if (!fill_context(g, k, nId, nd, (int32_t)i, c.bUserPath)) return false;
            const char* lpWord = k.lpTag ? k.lpTag : "";
            if (children.add((int32_t)i, lpWord, k.nTagLen, nId)) {
                k.nFirstSame = nId;
            } else {
                k.nFirstSame = children.find((int32_t)i, lpWord, k.nTagLen);
                if (k.nFirstSame < 0) return false;  // the table is full
                g.aContexts[(size_t)aLastSame[(size_t)k.nFirstSame]].nNextSame = nId;
            }
            aLastSame[(size_t)nId] = nId;
            aLastSame[(size_t)k.nFirstSame] = nId;
            bool bMinimum = k.written.bHas && k.written.nMin > 0;
            if (k.bCountedDiffers) {
                const GrammarBounds& b = g.aCounted.back().second;
                bMinimum = bMinimum || (b.bHas && b.nMin > 0);
            }
            if (k.bUsable && bMinimum) g.aRequired.push_back(nId);
            g.aContexts.push_back(k);
        }
        c.nChildEnd = (int32_t)g.aContexts.size();
        size_t nRequired = g.aRequired.size() - c.nRequired;
        if (nRequired > UINT16_MAX) return false;
        c.nRequiredCount = (uint16_t)nRequired;
        g.aContexts[i] = c;
    }
    g.aRequired.shrink_to_fit();
    g.aCounted.shrink_to_fit();
    return make_lookup(g);
}

} // namespace

bool compile_grammar(NODE* ndRoot, CompiledGrammar& g)
{
    g = CompiledGrammar();
    if (!ndRoot) return false;
    bool bDone = false;
    try {
        bDone = compile(ndRoot, g);
    } catch (const std::bad_alloc&) {
        bDone = false;
    }
    if (!bDone) g = CompiledGrammar();
    return bDone;
}

const GrammarBounds& CompiledGrammar::counted_bounds(int32_t nId) const
{
    auto it = std::lower_bound(aCounted.begin(), aCounted.end(), nId,
                               [](const std::pair<int32_t, GrammarBounds>& a, int32_t n) { return a.first < n; });
    return it != aCounted.end() && it->first == nId ? it->second : aContexts[(size_t)nId].written;
}

int32_t CompiledGrammar::context_of(NODE* nd) const
{
    if (!nd || aContexts.empty()) return -1;
    if (nd == aContexts[0].nd) return 0;
    std::vector<NODE*> aPath;  // nd and its ancestors below the root
    for (NODE* ndUp = nd; ndUp && ndUp != aContexts[0].nd; ndUp = ndUp->parent) aPath.push_back(ndUp);
    int32_t nId = 0;
    for (size_t i = aPath.size(); i-- > 0;) {
        const GrammarContext& c = aContexts[(size_t)nId];
        int32_t nFound = -1;
        for (int32_t k = c.nFirstChild; k < c.nChildEnd && nFound < 0; ++k)
            if (aContexts[(size_t)k].nd == aPath[i]) nFound = k;
        if (nFound < 0) return -1;
        nId = nFound;
    }
    return nId;
}

std::string counted_line_text(const char* lpLine, int64_t nTimes)
{
    std::string sText = lpLine ? lpLine : "";
    if (!lpLine || nTimes <= 0) return sText;
    std::string sOnce = count_once(sText);
    if (nTimes == 1 || sOnce == sText) return sOnce;
    // The second count may still move the value (a line that ended in its
    // delimiter gets it twice at first); from then on only the number at
    // the end of the value changes.
    std::string sTwice = count_once(sOnce);
    if (nTimes == 2) return sTwice;
    NODE nd = node_on(sTwice);
    const char* lpValue = ged_get_value(&nd);
    const char* lpCount = lpValue ? strstr(lpValue, "c=") : nullptr;
    if (!lpCount) return sTwice;
    long long nCount = strtoll(lpCount + 2, nullptr, 10) + (nTimes - 2);
    if (nCount > INT32_MAX) nCount = INT32_MAX;
    return sTwice.substr(0, (size_t)(lpCount + 2 - nd.line)) + std::to_string(nCount);
}

int32_t shown_count(const char* lpLine, bool* pbFound)
{
    std::string sText = lpLine ? lpLine : "";
    NODE nd = node_on(sText);
    const char* lpValue = lpLine ? ged_get_value(&nd) : nullptr;
    const char* lpCount = lpValue ? strstr(lpValue, "c=") : nullptr;
    *pbFound = lpCount != nullptr;
    if (!lpCount) return 0;
    long long nCount = strtoll(lpCount + 2, nullptr, 10);
    if (nCount > INT32_MAX) return INT32_MAX;
    if (nCount < INT32_MIN) return INT32_MIN;
    return (int32_t)nCount;
}
