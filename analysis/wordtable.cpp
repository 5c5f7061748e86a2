// The tag-word rule and the (context, word) table.
#include "analysis/wordtable.h"

#include <cstdint>
#include <cstring>
#include <new>

TagWord tag_word(NODE* nd)
{
    const char* p = ged_get_tag(nd);
    size_t n = 0;
    if (p)
        while (p[n] != '\0' && !is_word_white(p[n])) ++n;
    return TagWord{p, n};
}

uint32_t WordTable::hash(int32_t nContext, const char* lpWord, size_t nLen)
{
    uint32_t h = 2166136261u ^ (uint32_t)nContext;
    h *= 16777619u;
    for (size_t i = 0; i < nLen; ++i) h = (h ^ (unsigned char)lpWord[i]) * 16777619u;
    return h;
}

int32_t WordTable::find(int32_t nContext, const char* lpWord, size_t nLen) const
{
    if (aSlots.empty()) return -1;
    uint32_t h = hash(nContext, lpWord, nLen);
    size_t nMask = aSlots.size() - 1;
    for (size_t i = h & nMask;; i = (i + 1) & nMask) {
        uint32_t nSlot = aSlots[i];
        if (nSlot == 0) return -1;
        const Entry& e = aEntries[nSlot - 1];
        if (e.nHash == h && e.nContext == nContext && e.nLen == nLen &&
            (nLen == 0 || memcmp(sWords.data() + e.nWord, lpWord, nLen) == 0))
            return e.nValue;
    }
}

void WordTable::place(uint32_t nEntry)
{
    size_t nMask = aSlots.size() - 1;
    size_t i = aEntries[nEntry].nHash & nMask;
    while (aSlots[i] != 0) i = (i + 1) & nMask;
    aSlots[i] = nEntry + 1;
}

bool WordTable::add(int32_t nContext, const char* lpWord, size_t nLen, int32_t nValue)
{
    if (find(nContext, lpWord, nLen) >= 0) return false;
    if (nLen > UINT32_MAX - sWords.size() || aEntries.size() >= UINT32_MAX / 4) return false;
    Entry e{hash(nContext, lpWord, nLen), nContext, (uint32_t)sWords.size(), (uint32_t)nLen, nValue};
    try {
        if (2 * (aEntries.size() + 1) > aSlots.size()) {
            std::vector<uint32_t> aNew(aSlots.empty() ? 64 : aSlots.size() * 2, 0);
            aEntries.reserve(aNew.size() / 2);
            sWords.append(lpWord, nLen);
            aEntries.push_back(e);
            aSlots.swap(aNew);
            for (uint32_t j = 0; j < aEntries.size(); ++j) place(j);
        } else {
            sWords.append(lpWord, nLen);
            aEntries.push_back(e);
            place((uint32_t)aEntries.size() - 1);
        }
    } catch (const std::bad_alloc&) {
        sWords.resize(e.nWord);  // as it was: the key is not there
        return false;
    }
    return true;
}

void WordTable::clear()
{
    aEntries.clear();
    aSlots.clear();
    sWords.clear();
}
