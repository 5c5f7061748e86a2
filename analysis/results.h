// What a run learns, kept apart from the grammar: one entry per context id,
// the compiled grammar's contexts first, then the contexts the data added.
//
// An entry holds how many data lines were matched to the context. A data
// line whose tag matches no child of its parent's context gets a context of
// its own, added below that context with the next id, as a tag violation
// or not (a line with a tag beginning with "_" in its path is none); it has
// no hooks and no children but those added later. Adding, finding and
// counting are amortised constant time.
//
// The children of a context, in order: its grammar children by id, then the
// contexts added below it in the order added. Text views of an entry (the
// line the report lists, the count it shows) are made when asked for; the
// bounds a context is checked by follow from its line as the report shows
// it (see counted_line_text).
//
// The run's table lives from the start of a record pass until the next one
// starts or the grammar is destroyed (results_forget).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/grammar.h"

class RunResults {
public:
    // Empties the table and bases it on g (null: an empty grammar).
    void start(const CompiledGrammar* g);
    const CompiledGrammar* grammar() const { return g; }

    int32_t size() const { return (int32_t)aCounts.size(); }
    bool is_added(int32_t nId) const { return nId >= nGrammar; }

    // The first child of nContext with the tag word, or -1.
    int32_t find_child(int32_t nContext, const char* lpWord, size_t nLen) const
    {
        return find_child(nContext, lpWord, nLen, lpWord ? word_head(lpWord, nLen) : 0);
    }
    // The same, given the word's head (word_head).
    int32_t find_child(int32_t nContext, const char* lpWord, size_t nLen, uint64_t nHead) const
    {
        if (!is_added(nContext)) {
            // (A null word has length 0: only its head is compared.)
            int32_t n = g->find_child(nContext, lpWord, nLen, nHead);
            if (n >= 0) return n;
        }
        if (!aHasAdded[(size_t)nContext]) return -1;
        return addedChildren.find(nContext, lpWord ? lpWord : "", nLen);
    }
    // Adds a context below nParent for the tag word lpWord; returns its id,
    // or -1 (nothing added) when memory or the table's room runs out.
    int32_t add_context(int32_t nParent, const char* lpWord, size_t nLen, bool bViolation);
    void count(int32_t nId)
    {
        int32_t& n = aCounts[(size_t)nId];
        if (n < INT32_MAX) {
            if (n == 0 && !is_added(nId) && g->aContexts[(size_t)nId].bCountedDiffers) ++nEpoch;  // its bounds read otherwise now
            ++n;
        }
    }
    // Changes whenever what the context check reads of the table may have
    // changed: a new start, a context added with bounds, the first count of
    // a context whose bounds read otherwise once counted. Never repeats a
    // value within the process.
    uint64_t epoch() const { return nEpoch; }

    int32_t times(int32_t nId) const { return aCounts[(size_t)nId]; }
    int32_t parent(int32_t nId) const;
    // Its tag word; valid until the next context is added.
    TagWord word(int32_t nId) const
    {
        if (!is_added(nId)) return g->aContexts[(size_t)nId].word();
        const Added& a = added(nId);
        return TagWord{sTags.data() + a.nTag, a.nTagLen};
    }
    NODE* grammar_line(int32_t nId) const { return is_added(nId) ? nullptr : g->aContexts[(size_t)nId].nd; }
    bool is_violation(int32_t nId) const { return is_added(nId) && added(nId).bViolation; }
    bool user_path(int32_t nId) const;
    bool usable(int32_t nId) const
    {
        if (!is_added(nId)) return g->aContexts[(size_t)nId].bUsable;
        size_t n = added(nId).nTagLen;
        return n >= 1 && n <= TAG_USABLE_MAX;
    }
    // The bounds the context is checked by now.
    const GrammarBounds& bounds(int32_t nId) const
    {
        if (is_added(nId)) return added(nId).bounds;
        const GrammarContext& c = g->aContexts[(size_t)nId];
        return times(nId) > 0 && c.bCountedDiffers ? g->counted_bounds(nId) : c.written;
    }

    // Children in order: first_child, then next_child until -1.
    int32_t first_child(int32_t nId) const;
    int32_t next_child(int32_t nParent, int32_t nChild) const;
    bool has_children(int32_t nId) const { return first_child(nId) >= 0; }
    // The siblings sharing a tag word (only grammar contexts share one).
    int32_t first_same(int32_t nId) const { return is_added(nId) ? nId : g->aContexts[(size_t)nId].nFirstSame; }
    int32_t next_same(int32_t nId) const { return is_added(nId) ? -1 : g->aContexts[(size_t)nId].nNextSame; }
    // Contexts were added below it.
    bool has_added_children(int32_t nId) const { return aHasAdded[(size_t)nId]; }
    // The children that may have a minimum above 0, appended to a; in
    // child order.
    void required_children(int32_t nId, std::vector<int32_t>& a) const;
    bool has_required_children(int32_t nId) const
    {
        const Links* l = links(nId);
        if (l && l->nFirstRequired >= 0) return true;
        if (is_added(nId)) return false;
        const GrammarContext& c = g->aContexts[(size_t)nId];
        return c.nRequiredCount > 0;
    }

    // What the context check needs to know of a context at a glance:
    // CHECK_BOUNDED, its bounds may give a finding (it is usable and bounded,
    // or its bounds change once counted); CHECK_REQUIRED, it has children
    // that may have a minimum; CHECK_SHARED, siblings after it share its word.
    enum : uint8_t { CHECK_BOUNDED = 1, CHECK_REQUIRED = 2, CHECK_SHARED = 4 };
    uint8_t check_flags(int32_t nId) const { return aFlags[(size_t)nId]; }

    // The line as the report lists it: the grammar line with its count, or
    // "<tag> c=<n>" for an added context.
    std::string line_text(int32_t nId) const;

private:
    static constexpr size_t TAG_USABLE_MAX = 30;  // as the compiled grammar has it
    // The contexts added below a context (kept for those that have any).
    struct Links {
        int32_t nFirstAdded, nLastAdded;
        int32_t nFirstRequired, nLastRequired;  // those of them with a minimum
    };
    const Links* links(int32_t nId) const
    {
        if (!aHasAdded[(size_t)nId]) return nullptr;
        auto it = mapLinks.find(nId);
        return it != mapLinks.end() ? &it->second : nullptr;
    }
    struct Added {
        int32_t nParent;
        int32_t nNextAdded;      // next added below the same parent, or -1
        int32_t nNextRequired;   // next added with a minimum below the same parent, or -1
        uint32_t nTag, nTagLen;  // in sTags
        bool bViolation;
        bool bUserPath;
        GrammarBounds bounds;    // read from "<tag> c=<n>"
    };
    const Added& added(int32_t nId) const { return aAdded[(size_t)(nId - nGrammar)]; }

    const CompiledGrammar* g = nullptr;
    int32_t nGrammar = 0;
    uint64_t nEpoch = 0;
    std::vector<int32_t> aCounts;     // by id: lines matched
    std::vector<bool> aHasAdded;      // by id: contexts were added below it
    std::vector<uint8_t> aFlags;      // by id: check_flags
    std::unordered_map<int32_t, Links> mapLinks;
    std::vector<Added> aAdded;
    std::string sTags;
    WordTable addedChildren;  // (context, word) -> added child
};

// The run's table.
RunResults& run_results(void);
// Empties it (when the grammar it was based on goes away).
void results_forget(void);
