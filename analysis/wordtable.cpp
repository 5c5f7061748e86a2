// The tag-word rule and the (context, word) table.
#include "analysis/wordtable.h"

#include <cstdint>
#include <cstring>
#include <new>

// Maps a context and a tag word to a value through three arrays that must stay in step: slots hold
// entry numbers, entries hold the key's fixed part and value, and one string holds the words.
// Lookups and insertions hash the same key and probe linearly from there. Entries are never
// removed singly, so a probe may stop at the first free slot.
uint64_t WordTable::head(const char* lpWord, size_t nLen) { return word_head(lpWord, nLen); }

uint32_t WordTable::hash(int32_t nContext, uint64_t nHead, const char* lpWord, size_t nLen)
{
    uint64_t h = (nHead ^ ((uint64_t)(uint32_t)nContext << 32) ^ nLen) * 0x9E3779B97F4A7C15ull;
    for (size_t i = 8; i < nLen; ++i) h = (h ^ (unsigned char)lpWord[i]) * 0x100000001B3ull;
    return (uint32_t)(h >> 32) ^ (uint32_t)h;
}

int32_t WordTable::find(int32_t nContext, const char* lpWord, size_t nLen) const
{
    if (aSlots.empty()) return -1;
    uint64_t nHead = head(lpWord, nLen);
    uint32_t h = hash(nContext, nHead, lpWord, nLen);
    // The slot count is a power of two, so the mask acts as a modulo; at most half the slots are
    // filled, so the probe ends.
    size_t nMask = aSlots.size() - 1;
    for (size_t i = h & nMask;; i = (i + 1) & nMask) {
        uint32_t nSlot = aSlots[i];
        if (nSlot == 0) return -1;
        const Entry& e = aEntries[nSlot - 1];
        // Equal heads and lengths already settle the first eight bytes, so only the rest is
        // compared.
        if (e.nHead == nHead && e.nContext == nContext && e.nLen == nLen &&
            (nLen <= 8 || memcmp(sWords.data() + e.nWord + 8, lpWord + 8, nLen - 8) == 0))
            return e.nValue;
    }
}

uint32_t WordTable::entry_hash(const Entry& e) const
{
    return hash(e.nContext, e.nHead, sWords.data() + e.nWord, e.nLen);
}

void WordTable::place(uint32_t nEntry)
{
    size_t nMask = aSlots.size() - 1;
    size_t i = entry_hash(aEntries[nEntry]) & nMask;
    while (aSlots[i] != 0) i = (i + 1) & nMask;
    // Stored plus one because 0 marks a free slot.
    aSlots[i] = nEntry + 1;
}

bool WordTable::add(int32_t nContext, const char* lpWord, size_t nLen, int32_t nValue)
{
    if (find(nContext, lpWord, nLen) >= 0) return false;
    if (nLen > UINT32_MAX - sWords.size() || aEntries.size() >= UINT32_MAX / 4) return false;
    uint64_t nHead = head(lpWord, nLen);
    Entry e{nHead, nContext, (uint32_t)sWords.size(), (uint32_t)nLen, nValue};
    try {
        // With 64 slots, the 33rd key gives 66 > 64 and doubles them to 128.
        if (2 * (aEntries.size() + 1) > aSlots.size()) {
            std::vector<uint32_t> aNew(aSlots.empty() ? 64 : aSlots.size() * 2, 0);
            // Reserved before anything changes, so the later push_back cannot throw.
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

void WordTable::reserve(size_t nKeys)
{
    if (nKeys <= aEntries.size() || nKeys > UINT32_MAX / 4) return;
    size_t nSlots = aSlots.empty() ? 64 : aSlots.size();
    while (nSlots < 2 * nKeys) nSlots *= 2;
    aEntries.reserve(nKeys);
    if (nSlots != aSlots.size()) {
        aSlots.assign(nSlots, 0);
        for (uint32_t j = 0; j < aEntries.size(); ++j) place(j);
    }
}

void WordTable::clear()
{
    aEntries.clear();
    aSlots.clear();
    sWords.clear();
}
