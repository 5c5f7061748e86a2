// The compiled grammar: the grammar view read once into a table of contexts
// that the record pass, the cardinality check and the report share, and
// that nothing changes once it is made.
//
// Every line of the view other than a hook line is a context with an id:
// the view's root ("grammar") is 0; the children of a context have
// consecutive ids in line order, so that among siblings a smaller id stands
// earlier. A context has its tag word (analysis/wordtable.h), its bounds
// ({min:max}, read once), its children in a table by tag word (the first
// child with each word, as a data line is matched), the siblings that share
// its word, and its hook lines ("- name" before the matched line's children,
// "+ name" after them) resolved to registry indices once.
//
// The counts of a run are not here: they are kept, with the contexts the
// data adds, in the run's own table (analysis/results.h).
//
// The grammar lines stay in the view's pool, which outlives the compiled
// form; the compiled form points into them and never writes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/wordtable.h"
#include "ged/gednode.h"
#include "ged/gedview.h"

// {min:max} as read_cardinality reads it, in the low 32 bits of each number
// (all the checks use); nMax -1 for no maximum.
struct GrammarBounds {
    bool bHas = false;
    int32_t nMin = 0;
    int32_t nMax = 0;
};

struct GrammarHook {
    NODE* nd;          // the hook line, handed to the hook
    int16_t nWhich;    // registry index; -1 when the name is not registered (raises 303)
    VIEW_HOOK lpFunc;  // the registry's function for nWhich when compiled (null for none)
};

struct GrammarContext {
    NODE* nd;                   // its line in the view
    const char* lpTag;          // its tag word, in the line: lpTag, nTagLen
    int32_t nParent;            // -1 for the root
    int32_t nFirstChild;        // children: ids nFirstChild .. nChildEnd - 1
    int32_t nChildEnd;
    int32_t nFirstSame;         // first sibling with its tag word (itself when it is)
    int32_t nNextSame;          // next sibling with its tag word, or -1
    uint32_t nHooks;            // in aHooks: nPreCount pre hooks, then nPostCount post hooks, in line order
    uint32_t nRequired;         // in aRequired: nRequiredCount children that may have a minimum
    uint16_t nPreCount, nPostCount, nRequiredCount;
    uint16_t nTagLen;
    // Bounds as the line is written. Once the context has been counted they
    // read otherwise only when the line's value holds "c=" (its first count
    // drops the text after that "c=", bounds included): bCountedDiffers, and
    // CompiledGrammar::counted_bounds has them.
    GrammarBounds written;
    bool bUsable;               // a tag word of 1 to 30 characters: checked and listed
    bool bUserPath;             // it or a context above it has a tag beginning with "_"
    bool bCountedDiffers;
    // In CompiledGrammar::aSlots: the table of its children by word; 0 when
    // it has few children, which are then compared one by one.
    uint32_t nSlots;

    TagWord word() const { return TagWord{lpTag, nTagLen}; }
    uint32_t pre_begin() const { return nHooks; }
    uint32_t pre_end() const { return nHooks + nPreCount; }
    uint32_t post_begin() const { return pre_end(); }
    uint32_t post_end() const { return pre_end() + nPostCount; }
};

struct CompiledGrammar {
    std::vector<GrammarContext> aContexts;
    std::vector<GrammarHook> aHooks;
    std::vector<int32_t> aRequired;
    std::vector<std::pair<int32_t, GrammarBounds>> aCounted;  // by id: bounds once counted, where they differ
    // Finding a child by its word: by id, each context's word as a head and
    // a length; for a context with many children, a table (at nSlots: its
    // mask, then the slots, each a child id + 1 or 0 for none, open-addressed
    // with linear probing, at most half full) of the first child with each
    // word. aSlots[0] is unused, so that 0 means no table.
    struct WordKey {
        uint64_t nHead;
        uint32_t nLen;
    };
    std::vector<WordKey> aKeys;
    std::vector<uint32_t> aSlots;

    // The first child of context nContext with the tag word, or -1 (always
    // -1 once the lookup was released).
    int32_t find_child(int32_t nContext, const char* lpWord, size_t nLen) const
    {
        return find_child(nContext, lpWord, nLen, word_head(lpWord, nLen));
    }
    // The same, given the word's head.
    int32_t find_child(int32_t nContext, const char* lpWord, size_t nLen, uint64_t nHead) const
    {
        if (aKeys.empty() || nLen > UINT16_MAX) return -1;
        const GrammarContext& c = aContexts[(size_t)nContext];
        const WordKey k{nHead, (uint32_t)nLen};
        if (c.nSlots == 0) {
            for (int32_t i = c.nFirstChild; i < c.nChildEnd; ++i)
                if (same_word(i, k, lpWord)) return i;
            return -1;
        }
        const uint32_t nMask = aSlots[c.nSlots];
        for (uint32_t i = slot_of(k) & nMask;; i = (i + 1) & nMask) {
            uint32_t v = aSlots[c.nSlots + 1 + i];
            if (v == 0) return -1;
            if (same_word((int32_t)(v - 1), k, lpWord)) return (int32_t)(v - 1);
        }
    }
    static uint32_t slot_of(WordKey k) { return (uint32_t)(((k.nHead ^ k.nLen) * 0x9E3779B97F4A7C15ull) >> 32); }
    bool same_word(int32_t nId, WordKey k, const char* lpWord) const
    {
        const WordKey& e = aKeys[(size_t)nId];
        return e.nHead == k.nHead && e.nLen == k.nLen &&
               (k.nLen <= 8 || memcmp(aContexts[(size_t)nId].lpTag + 8, lpWord + 8, k.nLen - 8) == 0);
    }
    // Gives back what only finding children by word needs.
    void release_lookup()
    {
        std::vector<WordKey>().swap(aKeys);
        std::vector<uint32_t>().swap(aSlots);
    }
    // The bounds of nId once counted.
    const GrammarBounds& counted_bounds(int32_t nId) const;
    // The id of the context whose line is nd, or -1 (time in proportion to
    // its depth and its ancestors' children).
    int32_t context_of(NODE* nd) const;
};

// Compiles the view whose root is ndRoot. Hook names are looked up in the
// registry as it is now; "inc" and "error" name the record pass's own work
// (counting, adding what the grammar lacks) and are no calls. Returns false
// (g left empty) for a null root or when memory runs out.
bool compile_grammar(NODE* ndRoot, CompiledGrammar& g);

// The text of a grammar line after its context was counted nTimes, as the
// report shows it: the value gets ", c=<n>" ("c=<n>" when empty) or, when
// it holds "c=" already, the number after that first "c=" raised (the rest
// of the value dropped). nTimes 0 gives the line as written.
std::string counted_line_text(const char* lpLine, int64_t nTimes);

// The count a line's text shows: the number after the first "c=" of its
// value, held within 32 bits; 0 and *pbFound false when there is none.
int32_t shown_count(const char* lpLine, bool* pbFound);
