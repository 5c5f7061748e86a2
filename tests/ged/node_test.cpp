// Line node accessors, copying accessors and word functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ged/gednode.h"

namespace {

// A node over a private copy of text.
struct Line {
    // The node points into this string, so the string must not be reassigned or grown while nd is
    // in use. A copied Line would have a node that still points at the original's text.
    std::string text;
    NODE nd{};
    explicit Line(const std::string& s) : text(s)
    {
        nd.line = text.data();
        nd.length = static_cast<uint16_t>(text.size());
    }
};

std::string str_or_null(const char* p)
{
    // Keeps null distinct from an empty string in comparisons, where a std::string made from null
    // would be undefined.
    return p == nullptr ? "<null>" : std::string(p);
}

// The first word at p, or "<null>".
std::string word_at(const char* p)
{
    if (p == nullptr)
        return "<null>";
    std::string s;
    // Ends at any ASCII white space, so "NAME\tJohn" gives NAME.
    while (*p != '\0' && !std::strchr(" \t\n\v\f\r", *p))
        s += *p++;
    return s;
}

struct FieldCase {
    const char* text;
    // Offset of the opening "@", which is 2 in "  @X@  NAME".
    int xrefOffset;        // -1 when there is no identifier
    const char* tag;       // first word at the tag position
    const char* value;
    // Only one separator is dropped here: "NOTE   three blanks" keeps two of its three blanks,
    // while value drops them all.
    const char* valueRaw;
    const char* xrefCopy;  // ged_get_xref_with_null, limit 23
    const char* ptrCopy;   // ged_get_ptr_with_null, limit 23
};

TEST(NodeFields, AccessorsFindEachField)
{
    // An identifier needs its closing "@": in "@I1 INDI" the tag is @I1 and INDI becomes the
    // value. No blank is needed after it, so "@A@B C" has tag B. A pointer must open the value and
    // hold at least one character, which rules out "x@y@" and "@@", but text may follow it. A
    // missing tag or value is an empty string, not null.
    const FieldCase cases[] = {
        {"@I1@ INDI", 0, "INDI", "", "", "I1", ""},
        {"FAMC @F1@", -1, "FAMC", "@F1@", "@F1@", "", "F1"},
        {"NOTE   three blanks", -1, "NOTE", "three blanks", "  three blanks", "", ""},
        {" INDI", -1, "INDI", "", "", "", ""},
        {"@I1 INDI", -1, "@I1", "INDI", "INDI", "", ""},
        {"@I1@", 0, "", "", "", "I1", ""},
        {"  @X@  NAME  J /D/", 2, "NAME", "J /D/", " J /D/", "X", ""},
        {"NAME ", -1, "NAME", "", "", "", ""},
        {"NAME\tJohn", -1, "NAME", "John", "John", "", ""},
        {"FAMC @@", -1, "FAMC", "@@", "@@", "", ""},
        {"FAMC @F1", -1, "FAMC", "@F1", "@F1", "", ""},
        {"NOTE x@y@", -1, "NOTE", "x@y@", "x@y@", "", ""},
        {"DATE @#DJULIAN@ 1700", -1, "DATE", "@#DJULIAN@ 1700", "@#DJULIAN@ 1700", "", "#DJULIAN"},
        {"@A@B C", 0, "B", "C", "C", "A", ""},
        {"", -1, "", "", "", "", ""},
        {"- inc", -1, "-", "inc", "inc", "", ""},
    };
    // Found in the text, and read from the offsets ged_note_fields notes.
    for (bool bNoted : {false, true})
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (bNoted ? " (noted)" : ""));
        Line l(c.text);
        if (bNoted)
            ged_note_fields(&l.nd);
        // Longer than any word in the table, so a length that was never stored would show.
        size_t nWord = 99;
        EXPECT_EQ(ged_get_tag_word(&l.nd, &nWord), ged_get_tag(&l.nd));
        EXPECT_EQ(nWord, word_at(ged_get_tag(&l.nd)).size());
        char* xref = ged_get_xref(&l.nd);
        if (c.xrefOffset < 0)
            EXPECT_EQ(xref, nullptr);
        else
            EXPECT_EQ(xref, l.text.data() + c.xrefOffset);
        EXPECT_EQ(ged_get_line(&l.nd), l.text.data());
        EXPECT_EQ(word_at(ged_get_tag(&l.nd)), c.tag);
        EXPECT_EQ(str_or_null(ged_get_value(&l.nd)), c.value);
        EXPECT_EQ(str_or_null(ged_get_value_raw(&l.nd)), c.valueRaw);

        char buf[23];
        // Leaves no zero byte in the buffer, so the terminator has to come from the accessor.
        std::memset(buf, 'z', sizeof buf);
        // The buffer comes back even when there is no identifier, with empty text in it, whereas
        // ged_get_xref gives null.
        EXPECT_EQ(ged_get_xref_with_null(&l.nd, buf, sizeof buf), buf);
        EXPECT_STREQ(buf, c.xrefCopy);
        std::memset(buf, 'z', sizeof buf);
        EXPECT_EQ(ged_get_ptr_with_null(&l.nd, buf, sizeof buf), buf);
        EXPECT_STREQ(buf, c.ptrCopy);
    }
}

TEST(NodeFields, NullNodeOrTextGivesNull)
{
    EXPECT_EQ(ged_get_line(nullptr), nullptr);
    EXPECT_EQ(ged_get_xref(nullptr), nullptr);
    EXPECT_EQ(ged_get_tag(nullptr), nullptr);
    EXPECT_EQ(ged_get_value(nullptr), nullptr);
    EXPECT_EQ(ged_get_value_raw(nullptr), nullptr);

    // The node exists but its line is null, a separate case from a null node.
    NODE nd{};
    EXPECT_EQ(ged_get_xref(&nd), nullptr);
    EXPECT_EQ(ged_get_tag(&nd), nullptr);
    EXPECT_EQ(ged_get_value(&nd), nullptr);
    EXPECT_EQ(ged_get_value_raw(&nd), nullptr);

    // Copying accessors: null node or buffer touches nothing.
    char buf[8] = "keep";
    // A valid line, so the nulls for a missing buffer cannot be blamed on the text.
    Line l("@I1@ INDI");
    EXPECT_EQ(ged_get_tag_with_null(nullptr, buf, sizeof buf), nullptr);
    EXPECT_EQ(ged_get_xref_with_null(nullptr, buf, sizeof buf), nullptr);
    EXPECT_EQ(ged_get_ptr_with_null(nullptr, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(ged_get_tag_with_null(&l.nd, nullptr, 8), nullptr);
    EXPECT_EQ(ged_get_xref_with_null(&l.nd, nullptr, 8), nullptr);
    EXPECT_EQ(ged_get_ptr_with_null(&l.nd, nullptr, 8), nullptr);

    // A node without text: no tag (null result), no identifier, no pointer.
    EXPECT_EQ(ged_get_tag_with_null(&nd, buf, sizeof buf), nullptr);
    // The buffer is emptied although the result is null.
    EXPECT_STREQ(buf, "");
    // Puts text back, so the empty string after the next call is that call's own work.
    std::strcpy(buf, "keep");
    EXPECT_EQ(ged_get_xref_with_null(&nd, buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "keep");
    EXPECT_EQ(ged_get_ptr_with_null(&nd, buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "");
}

// The copying accessors at the edge of the caller's buffer; the bytes past
// the buffer must never be written.
TEST(NodeCopy, BufferLimits)
{
    enum Which { TAG, XREF, PTR };
    struct Case {
        Which which;
        std::string text;
        int nLength;
        bool bNullResult;
        std::string expect;
    };
    // These lengths straddle the limits: 30 characters and a terminator fill 31 bytes and 31 do
    // not fit; 22 and 23 do the same for 23 bytes.
    const std::string s30(30, 'T'), s31(31, 'T'), s22(22, 'X'), s23(23, 'X');
    // Text that is too long is refused, not cut short. For a tag or identifier that gives null;
    // for a pointer it gives the buffer with empty text, the same answer as for no pointer. "@I1@"
    // has no tag, so one byte is enough for its terminator.
    const Case cases[] = {
        {TAG, s30 + " v", 31, false, s30},
        {TAG, s30, 31, false, s30},
        {TAG, s31 + " v", 31, true, ""},
        {TAG, "NAME\tJohn /D/", 31, false, "NAME\tJohn"},  // only a space ends it
        {TAG, "X", 1, true, ""},
        {TAG, "@I1@", 1, false, ""},
        {TAG, "AB", 2, true, ""},
        {TAG, "A", 2, false, "A"},
        {XREF, "@" + s22 + "@ INDI", 23, false, s22},
        {XREF, "@" + s23 + "@ INDI", 23, true, ""},
        {XREF, "INDI", 23, false, ""},
        {PTR, "FAMC @" + s22 + "@", 23, false, s22},
        {PTR, "FAMC @" + s23 + "@", 23, false, ""},
        {PTR, "FAMC @" + s22, 23, false, ""},
        {PTR, "FAMC", 23, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.nLength));
        Line l(c.text);
        // Larger than the biggest limit of 31, so a small overrun lands on the "#" bytes and can
        // be seen.
        char area[64];
        std::memset(area, '#', sizeof area);
        char* buf = area;
        int16_t n = static_cast<int16_t>(c.nLength);
        char* r = c.which == TAG    ? ged_get_tag_with_null(&l.nd, buf, n)
                  : c.which == XREF ? ged_get_xref_with_null(&l.nd, buf, n)
                                    : ged_get_ptr_with_null(&l.nd, buf, n);
        EXPECT_EQ(r, c.bNullResult ? nullptr : buf);
        EXPECT_EQ(std::string(buf), c.expect);
        for (size_t i = static_cast<size_t>(c.nLength); i < sizeof area; i++)
            ASSERT_EQ(area[i], '#') << "written past the buffer at " << i;
    }
}

TEST(NodeWords, ClipAndSkip)
{
    struct Case {
        const char* text;
        const char* clipped;
        const char* next;   // word at ged_skip_word, or <null>
    };
    // Clipping cuts at the first blank, so " INDI" becomes empty. Skipping gives null, not an
    // empty string, when only blanks remain.
    const Case cases[] = {
        {"HEAD SOUR VERS", "HEAD", "SOUR"},
        {" INDI", "", "INDI"},
        {"INDI", "INDI", "<null>"},
        {"INDI   ", "INDI", "<null>"},
        {"A\tB", "A", "B"},
        {"", "", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string s = c.text;
        // Must come before the clip, which writes a terminator into s: "HEAD SOUR VERS" would then
        // end at HEAD and have no next word.
        EXPECT_EQ(word_at(ged_skip_word(s.data())), c.next);
        ged_clip_word(s.data());
        EXPECT_STREQ(s.c_str(), c.clipped);
    }
    ged_clip_word(nullptr);
    EXPECT_EQ(ged_skip_word(static_cast<const char*>(nullptr)), nullptr);
}

TEST(NodeWords, PrevWord)
{
    struct Case {
        const char* text;
        int at;             // offset of wordPtr in text
        const char* prev;   // word at the result, or <null>
    };
    // The answer is the word before the one at the offset. Offsets 10 and 12 are both in VERS and
    // give SOUR; offset 2 is in the first word, which has none before it.
    const Case cases[] = {
        {"HEAD SOUR VERS", 10, "SOUR"},
        {"HEAD SOUR VERS", 5, "HEAD"},
        {"HEAD SOUR VERS", 0, "<null>"},
        {"HEAD SOUR VERS", 12, "SOUR"},       // inside VERS
        {"HEAD SOUR VERS", 2, "<null>"},      // inside the first word
        {"  HEAD   SOUR", 9, "HEAD"},
        {"  HEAD   SOUR", 1, "<null>"},       // blanks before the first word
        {"HEAD   SOUR", 4, "HEAD"},           // blanks before a word count as on it
        {"HEAD SOUR", 9, "<null>"},           // the empty text at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.at));
        std::string s = c.text;
        // The second argument marks where the text begins, so both pointers must lie in the same
        // string.
        EXPECT_EQ(word_at(ged_prev_word(s.data() + c.at, s.data())), c.prev);
    }
    const char* t = "A B";
    EXPECT_EQ(ged_prev_word(t + 2, static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(ged_prev_word(static_cast<const char*>(nullptr), t), nullptr);
}

TEST(NodeWords, MatchAndImatch)
{
    struct Case {
        const char* a;
        const char* b;
        // 0 means the words are equal and 1 that they are not; the 1 says nothing about order.
        int match;
        int imatch;
    };
    // Only the first words count, and they must end together: "INDI" equals "INDI {0:M}", but NAME
    // and NAMES differ. An empty word equals another empty word, so "" matches " x".
    const Case cases[] = {
        {"INDI", "INDI {0:M}", 0, 0},
        {"grammar", "grammar and more", 0, 0},
        {"INDI", "indi", 1, 0},
        {"NAME", "NAMR", 1, 1},
        {"NAME", "NAMES", 1, 1},
        {"NAMES", "NAME", 1, 1},
        {"NAME\tx", "NAME y", 0, 0},
        {"NAME\t", "NAME", 0, 0},
        {"", "", 0, 0},
        {"", " x", 0, 0},
        {"x", "", 1, 1},
        {"\xc3\xa9", "\xc3\xa9 x", 0, 0},
        {"[", "{", 1, 1},   // folding touches letters only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(ged_match(c.a, c.b), c.match);
        // "[" and "{" are 32 apart, the same distance as an upper-case letter and its lower-case
        // form, so folding without a letter check would call them equal.
        EXPECT_EQ(ged_imatch(c.a, c.b), c.imatch);
    }
    EXPECT_EQ(ged_match(nullptr, "x"), 1);
    EXPECT_EQ(ged_match("x", nullptr), 1);
    // Two nulls do not match each other either.
    EXPECT_EQ(ged_imatch(nullptr, nullptr), 1);
}

TEST(NodeWords, MatchTags)
{
    Line a("@I1@ INDI"), b("INDI {0:M}"), c("FAM");
    NODE none{};
    // The identifier before the tag and the text after it play no part, so INDI meets INDI.
    EXPECT_EQ(ged_match_tags(&a.nd, &b.nd), 0);
    EXPECT_EQ(ged_match_tags(&a.nd, &c.nd), 1);
    EXPECT_EQ(ged_match_tags(&a.nd, nullptr), 1);
    // A node without text has no tag and counts as a mismatch, like a null node.
    EXPECT_EQ(ged_match_tags(&none, &a.nd), 1);
}

TEST(NodeWords, Matchn)
{
    struct Case {
        const char* a;
        const char* b;
        int n;
        int result;
    };
    // With n words equal, 0 means both texts end there, 1 that only b goes on and 3 that only a
    // does. If the words differ, 3 means a sorts higher and 4 lower. "x y" against "x" with n = 2
    // gives 2, because b has no second word. Two texts that both stop short of n give -1, as does
    // n = 0.
    const Case cases[] = {
        {"x", "x", 1, 0},
        {"x", "x y", 1, 1},
        {"x y", "x", 1, 3},
        {"x y", "x z", 1, 3},
        {"x", "y", 1, 4},
        {"x y", "x", 2, 2},
        {"x y", "x y", 2, 0},
        {"x", "x", 2, -1},
        {"HEAD SOUR VERS", "HEAD SOUR", 2, 3},
        {"HEAD SOUR", "HEAD SOUR VERS", 2, 1},
        {"x", "x", 0, -1},
        {"\xe9", "a", 1, 3},   // unsigned order
        {"a", "\xe9", 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b + " n=" + std::to_string(c.n));
        EXPECT_EQ(ged_matchn(c.a, c.b, static_cast<int16_t>(c.n)), c.result);
    }
    // A null text shares -1 with the unusable counts, so callers cannot tell the two apart.
    EXPECT_EQ(ged_matchn(nullptr, "x", 1), -1);
    EXPECT_EQ(ged_matchn("x", nullptr, 1), -1);
}

} // namespace
