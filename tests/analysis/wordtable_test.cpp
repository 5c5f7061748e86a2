// The (context, tag word) table and the tag-word rule.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/grammar.h"
#include "analysis/wordtable.h"
#include "tests/analysis/analysis_support.h"

namespace {

TEST(WordTable, KeysAreContextAndWholeWord)
{
    WordTable t;
    // Words that share their first eight bytes, differ in length only, or
    // hold bytes a zero pad could be taken for.
    const struct { int32_t nContext; std::string sWord; } aKeys[] = {
        {0, "NAME"}, {1, "NAME"}, {0, "NAM"}, {0, ""}, {0, "ABCDEFGH"}, {0, "ABCDEFGHI"},
        {0, "ABCDEFGHJ"}, {0, std::string("A\0", 2)}, {0, "A"}, {-1, "NAME"}, {0, std::string(300, 'x')},
    };
    int32_t nValue = 0;
    for (const auto& k : aKeys) EXPECT_TRUE(t.add(k.nContext, k.sWord.data(), k.sWord.size(), nValue++)) << k.sWord;
    EXPECT_FALSE(t.add(0, "NAME", 4, 99));  // the key is there: kept as it was
    nValue = 0;
    for (const auto& k : aKeys) EXPECT_EQ(t.find(k.nContext, k.sWord.data(), k.sWord.size()), nValue++) << k.sWord;
    EXPECT_EQ(t.find(2, "NAME", 4), -1);
    EXPECT_EQ(t.find(0, "ABCDEFGHK", 9), -1);
    EXPECT_EQ(t.find(0, std::string(299, 'x').data(), 299), -1);
    EXPECT_EQ(t.size(), sizeof aKeys / sizeof aKeys[0]);
}

TEST(WordTable, GrowsWithoutLosingKeys)
{
    WordTable t;
    for (int32_t i = 0; i < 100000; ++i) {
        std::string s = std::to_string(i);
        s.insert(s.begin(), 'T');
        ASSERT_TRUE(t.add(i % 7, s.data(), s.size(), i));
    }
    for (int32_t i = 0; i < 100000; i += 997) {
        std::string s = std::to_string(i);
        s.insert(s.begin(), 'T');
        EXPECT_EQ(t.find(i % 7, s.data(), s.size()), i);
        EXPECT_EQ(t.find(i % 7 + 1, s.data(), s.size()), -1);
    }
    t.clear();
    EXPECT_EQ(t.find(0, "T0", 2), -1);
}

TEST(CompiledGrammar, FindsTheFirstChildWithEachWord)
{
    // One context with few children (compared one by one) and one with
    // many (a table): words sharing their first eight bytes or differing in
    // length only, and siblings sharing a word, found as the first of them.
    const char* aWords[] = {"NAME", "NAM", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHJ", "NAME", "A", "ABCDEFGHI"};
    std::string sGrammar = "0 FEW\n", sMany = "0 MANY\n";
    for (const char* w : aWords) sGrammar += std::string("1 ") + w + "\n";
    for (int i = 0; i < 40; ++i) sMany += "1 T" + std::to_string(i % 30) + "\n";
    for (const char* w : aWords) sMany += std::string("1 ") + w + "\n";
    analysistest::Outcome r;
    analysistest::analyze(r, sGrammar + sMany, "");
    CompiledGrammar g;
    ASSERT_TRUE(compile_grammar(r.ndView, g));
    size_t nTables = 0;
    for (int32_t p = g.aContexts[0].nFirstChild; p < g.aContexts[0].nChildEnd; ++p) {
        const GrammarContext& c = g.aContexts[(size_t)p];
        nTables += c.nSlots != 0;
        std::vector<std::string> aAsked;
        for (int32_t k = c.nFirstChild; k < c.nChildEnd; ++k) {
            TagWord w = g.aContexts[(size_t)k].word();
            aAsked.emplace_back(w.p, w.n);
        }
        for (const char* w : {"NAMES", "ABCDEFGHK", "", "T30", "ABCDEFG"}) aAsked.push_back(w);
        for (const std::string& s : aAsked) {
            int32_t nExpected = -1;
            for (int32_t k = c.nFirstChild; k < c.nChildEnd && nExpected < 0; ++k) {
                TagWord w = g.aContexts[(size_t)k].word();
                if (std::string(w.p, w.n) == s) nExpected = k;
            }
            EXPECT_EQ(g.find_child(p, s.data(), s.size()), nExpected) << s << " below " << p;
        }
    }
    EXPECT_EQ(nTables, 1u);
    g.release_lookup();
    EXPECT_EQ(g.find_child(0, "FEW", 3), -1);
}

TEST(TagWord, EndsAtAnyWhiteSpaceAfterTheIdentifier)
{
    const struct { const char* lpLine; const char* lpWord; } aCases[] = {
        {"NAME John /Smith/", "NAME"}, {"@I1@ INDI", "INDI"}, {"SEX\tM", "SEX"}, {"A\vB", "A"},
        {"  NOTE x", "NOTE"}, {"@I1@", ""}, {"", ""}, {"ABCDEFGH x", "ABCDEFGH"}, {"ABCDEFGHIJ\rx", "ABCDEFGHIJ"},
        {"_\xC3\xA9T\fx", "_\xC3\xA9T"},
    };
    for (const auto& c : aCases) {
        NODE nd{};
        std::string s = c.lpLine;
        nd.line = s.data();
        TagWord w = tag_word(&nd);
        EXPECT_EQ(std::string(w.p ? w.p : "", w.n), c.lpWord) << c.lpLine;
        // The scan that also gives the head finds the same word.
        uint64_t nHead = 1;
        TagWord wHead = tag_word(&nd, &nHead);
        EXPECT_EQ(wHead.p, w.p) << c.lpLine;
        EXPECT_EQ(wHead.n, w.n) << c.lpLine;
        EXPECT_EQ(nHead, w.p ? word_head(w.p, w.n) : 0u) << c.lpLine;
    }
    EXPECT_EQ(tag_word(nullptr).p, nullptr);
    uint64_t nHead = 1;
    EXPECT_EQ(tag_word(nullptr, &nHead).n, 0u);
    EXPECT_EQ(nHead, 0u);
}

// A word's head is its first eight bytes, zero-padded, whatever its length,
// read from exactly its own bytes (each word is its own allocation here, so
// the sanitizer build sees any read past it).
TEST(TagWord, HeadIsTheFirstEightBytes)
{
    char achPattern[12];
    for (size_t i = 0; i < sizeof achPattern; ++i) achPattern[i] = (char)(0x81 + 7 * i);
    for (size_t n = 0; n <= sizeof achPattern; ++n) {
        std::unique_ptr<char[]> p(new char[n ? n : 1]);
        memcpy(p.get(), achPattern, n);
        uint64_t nExpected = 0;
        for (size_t i = 0; i < n && i < 8; ++i) nExpected |= (uint64_t)(unsigned char)achPattern[i] << (8 * i);
        EXPECT_EQ(word_head(p.get(), n), nExpected) << n;
    }
}

} // namespace
