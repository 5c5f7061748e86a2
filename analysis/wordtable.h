// The tag-word rule and the one table from (context, tag word) to a context.
//
// A tag word is what a line's tag is compared by everywhere in the analysis:
// the tag (after any cross-reference identifier) up to the first white-space
// character (tab, LF, VT, FF, CR or space) or the end of the text.
//
// The table maps a context id and a word to a value (a context id). It is
// open-addressed with linear probing and holds each key once; its words are
// copied into it, so a key outlives the line it came from. Adding is
// amortised constant time (the slots double at half load); finding a key
// costs one hash of the word and the probes of its cluster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ged/gednode.h"

struct TagWord {
    const char* p;  // start of the tag; null when the line has none
    size_t n;       // its length up to the first white space
};

inline bool is_word_white(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// The tag word of nd ({null, 0} for a null node or a node without text).
inline TagWord tag_word(NODE* nd)
{
    size_t n = 0;
    const char* p = ged_get_tag_word(nd, &n);
    return TagWord{p, n};
}

// A word's first eight bytes, zero-padded: with its length it tells most
// words apart, tags being short (words hold no NUL).
// Read as whole words of four bytes where the word is long enough (the two
// loads overlap for five to seven bytes, which agree on the bytes they
// share); it never reads past the word's own bytes.
inline uint64_t word_head(const char* lpWord, size_t nLen)
{
    const unsigned char* p = (const unsigned char*)lpWord;
    auto four = [](const unsigned char* q) {
        return (uint64_t)q[0] | (uint64_t)q[1] << 8 | (uint64_t)q[2] << 16 | (uint64_t)q[3] << 24;
    };
    if (nLen >= 8) return four(p) | four(p + 4) << 32;
    if (nLen >= 4) return four(p) | four(p + nLen - 4) << (8 * (nLen - 4));
    if (nLen == 0) return 0;
    return (uint64_t)p[0] | (uint64_t)p[nLen >> 1] << (8 * (nLen >> 1)) | (uint64_t)p[nLen - 1] << (8 * (nLen - 1));
}

// tag_word, with its word_head in *pnHead.
inline TagWord tag_word(NODE* nd, uint64_t* pnHead)
{
    TagWord w = tag_word(nd);
    *pnHead = w.p ? word_head(w.p, w.n) : 0;
    return w;
}

class WordTable {
public:
    // The value of (nContext, word), or -1.
    int32_t find(int32_t nContext, const char* lpWord, size_t nLen) const;
    // Adds (nContext, word) -> nValue (nValue >= 0) unless the key is there.
    // Returns false, adding nothing, when the key was there or the table is
    // full (4 GiB of words, a billion keys, or no memory for more).
    bool add(int32_t nContext, const char* lpWord, size_t nLen, int32_t nValue);
    void clear();
    // Makes room for nKeys keys in all, so that adding them allocates no
    // more (and holds no old slots beside new ones while it grows).
    void reserve(size_t nKeys);
    size_t size() const { return aEntries.size(); }

private:
    // A word's first eight bytes, zero-padded, compare most words whole:
    // tags are short.
    struct Entry {
        uint64_t nHead;
        int32_t nContext;
        uint32_t nWord;  // in sWords
        uint32_t nLen;
        int32_t nValue;
    };
    static uint64_t head(const char* lpWord, size_t nLen);
    static uint32_t hash(int32_t nContext, uint64_t nHead, const char* lpWord, size_t nLen);
    void place(uint32_t nEntry);
    uint32_t entry_hash(const Entry& e) const;

    std::vector<Entry> aEntries;
    std::vector<uint32_t> aSlots;  // entry + 1, or 0 for an empty slot
    std::string sWords;
};
