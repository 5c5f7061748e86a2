// Line rules: the default, each rule line and the values it refuses, and
// taking a grammar's LINE_RULES record out of the loaded grammar.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedrules.h"
#include "ged/gedtree.h"
#include "ged/gedview.h"

namespace {

// True for an empty string, since the loop then checks nothing. The cast keeps bytes such as \x80
// and \xff in the range 128 to 255 where char is signed. NUL ends the string, so it can't be
// tested this way.
bool in_set(const GED_BYTE_SET& set, const char* lpChars) {
    for (const char* p = lpChars; *p; p++)
        if (!ged_byte_in_set(set, static_cast<unsigned char>(*p))) return false;
    return true;
}

// Not the negation of in_set: against a set of A-Z the string "Aa" fails both, so each helper
// makes a claim about the whole string.
bool none_in_set(const GED_BYTE_SET& set, const char* lpChars) {
    for (const char* p = lpChars; *p; p++)
        if (ged_byte_in_set(set, static_cast<unsigned char>(*p))) return false;
    return true;
}

TEST(LineRules, DefaultIsWhatTheReaderHasAlwaysChecked) {
    const GED_LINE_RULES& r = ged_default_line_rules();
    EXPECT_EQ(r.nMaxLine, 255);
    EXPECT_TRUE(r.bLevelLeadingZeros);
    EXPECT_TRUE(in_set(r.tagChars, "AZaz09_+-"));
    EXPECT_TRUE(none_in_set(r.tagChars, " @#.*\x7f\x80"));
    EXPECT_EQ(r.nMaxTag, 31);
    EXPECT_TRUE(in_set(r.xrefChars, " az#\x7f\x80\xff"));
    EXPECT_TRUE(none_in_set(r.xrefChars, "@\x1f\t"));
    EXPECT_EQ(r.nMaxXref, 20);
    // Compares the whole sets byte for byte, so a change to the default for one must be made to
    // the other too.
    EXPECT_EQ(memcmp(&r.pointerChars, &r.xrefChars, sizeof r.xrefChars), 0);
    EXPECT_EQ(r.nMaxPointer, 20);
    EXPECT_STREQ(r.szNullPointer, "");
    EXPECT_FALSE(r.bAtEscapeLeadingOnly);
    // Stops the test here on another count, so the indexes below stay within the filled entries.
    ASSERT_EQ(r.nBanned, 3);
    // The first range ends at 0x08 and the second begins at 0x0A, which leaves tab, 0x09, allowed.
    EXPECT_EQ(r.aBanned[0].nLast, 0x08u);
    EXPECT_EQ(r.aBanned[1].nFirst, 0x0Au);
    EXPECT_EQ(r.aBanned[2].nFirst, 0xFFu);
    EXPECT_FALSE(r.bUtf8Only);
}

TEST(LineRules, EachRuleLineAndTheValuesItRefuses) {
    struct {
        const char* lpTag;
        const char* lpValue;
        bool bUnderstood;
    } aCases[] = {
        {"LINE_LENGTH", "NONE", true},        {"LINE_LENGTH", "80", true},
        {"LINE_LENGTH", "  512  ", true},     {"LINE_LENGTH", "0", false},
        {"LINE_LENGTH", "65536", false},      {"LINE_LENGTH", "12x", false},
        {"LINE_LENGTH", "", false},           {"LINE_LENGTH", "none", false},
        {"LEVEL", "NO_LEADING_ZEROS", true},  {"LEVEL", "LEADING_ZEROS", true},
        {"LEVEL", "ZEROS", false},            {"TAG_CHARACTERS", "A-Z 0-9 _", true},
        {"TAG_CHARACTERS", "%x41-5A %x5F", true}, {"TAG_CHARACTERS", "- +", true},
        {"TAG_CHARACTERS", "Z-A", false},     {"TAG_CHARACTERS", "AB", false},
        {"TAG_CHARACTERS", "%x100", false},   {"TAG_CHARACTERS", "%xG1", false},
        {"TAG_CHARACTERS", "%x", false},      {"TAG_CHARACTERS", "", false},
        {"TAG_FIRST_CHARACTERS", "A-Z _", true}, {"TAG_FIRST_CHARACTERS", "ANY", true},
        {"TAG_FIRST_CHARACTERS", "", false},  {"TAG_FIRST_CHARACTERS", "%x100", false},
        {"TAG_PREFIX_CHARACTERS", "_", true}, {"TAG_PREFIX_CHARACTERS", "NONE", true},
        {"TAG_PREFIX_CHARACTERS", "", false}, {"TAG_PREFIX_CHARACTERS", "ANY", false},
        {"XREF_LENGTH", "NONE", true},        {"POINTER_CHARACTERS", "a-z", true},
        {"POINTER_LENGTH", "40", true},       {"NULL_POINTER", "@VOID@", true},
        {"NULL_POINTER", "NONE", true},       {"NULL_POINTER", "VOID", false},
        {"NULL_POINTER", "@@", false},        {"NULL_POINTER", "@A@B@", false},
        {"AT_ESCAPE", "LEADING", true},       {"AT_ESCAPE", "ANYWHERE", true},
        {"AT_ESCAPE", "NEVER", false},
        {"BANNED", "%x00-08 %x0B-0C %x0E-1F %x7F %x80-9F %xD800-DFFF %xFFFE-FFFF", true},
        {"BANNED", "%x110000", false},        {"BANNED", "%x9-1", false},
        {"BANNED", "%x1 %x2 %x3 %x4 %x5 %x6 %x7 %x8 %x9 %xA %xB %xC %xD %xE %xF %x10", true},
        {"BANNED", "%x1 %x2 %x3 %x4 %x5 %x6 %x7 %x8 %x9 %xA %xB %xC %xD %xE %xF %x10 %x11", false},
        {"ENCODING", "UTF-8", true},          {"ENCODING", "ANSEL", false},
        {"SIGNATURE", "GEDCOM 7.0", false},   {"LINE_LENGTHS", "NONE", false},
    };
    for (const auto& c : aCases) {
        // Each row starts from a fresh copy of the default, so no row depends on what an earlier
        // one stored.
        GED_LINE_RULES r = ged_default_line_rules();
        EXPECT_EQ(ged_parse_rule_line(c.lpTag, c.lpValue, &r), c.bUnderstood ? 1 : 0)
            << c.lpTag << " " << c.lpValue;
        // A refused line must leave the rules untouched, even when it fails late: the BANNED row
        // with seventeen entries is one over the sixteen accepted above it, and none of them may
        // remain.
        if (!c.bUnderstood) {
            EXPECT_EQ(memcmp(&r, &ged_default_line_rules(), sizeof r), 0) << c.lpTag << " " << c.lpValue;
        }
    }
}

TEST(LineRules, ParsedValuesLandInTheirFields) {
    // One copy takes every line in turn; the earlier values stay in it when it is installed
    // further down.
    GED_LINE_RULES r = ged_default_line_rules();
    ASSERT_EQ(ged_parse_rule_line("TAG_CHARACTERS", "A-Z 0-9 _", &r), 1);
    EXPECT_TRUE(in_set(r.tagChars, "AMZ059_"));
    // These four are in the default set, so their absence shows that the line replaces the set and
    // does not add to it.
    EXPECT_TRUE(none_in_set(r.tagChars, "az+-"));
    ASSERT_EQ(ged_parse_rule_line("LINE_LENGTH", "NONE", &r), 1);
    // NONE is stored as 0. It can't be confused with a written length, because the table above has
    // "0" refused.
    EXPECT_EQ(r.nMaxLine, 0);
    ASSERT_EQ(ged_parse_rule_line("BANNED", "%x7F %xD800-DFFF", &r), 1);
    // The default holds three ranges, so a count of two shows that BANNED also replaces what was
    // there.
    ASSERT_EQ(r.nBanned, 2);
    EXPECT_EQ(r.aBanned[1].nFirst, 0xD800u);
    EXPECT_EQ(r.aBanned[1].nLast, 0xDFFFu);
    ASSERT_EQ(ged_parse_rule_line("NULL_POINTER", "@VOID@", &r), 1);
    // ged_is_null_pointer takes no rules argument and answers by the rules installed here. Its
    // length counts both at signs, 6 for @VOID@, and letter case matters.
    ged_set_line_rules(&r);
    EXPECT_TRUE(ged_is_null_pointer("@VOID@", 6));
    EXPECT_FALSE(ged_is_null_pointer("@VOID1@", 7));
    EXPECT_FALSE(ged_is_null_pointer("@void@", 6));
    // Null drops the installed rules, as the next check shows. Without this, later tests in the
    // same process would be left with this test's rules.
    ged_set_line_rules(nullptr);
    EXPECT_FALSE(ged_is_null_pointer("@VOID@", 6));
}

class TakeRules : public ::testing::Test {
protected:
    // The pool that was current before the test, put back in TearDown.
    POOL* previous = nullptr;
    void SetUp() override {
        previous = ged_get_pool();
        ged_set_pool(ged_open_pool(20000, sizeof(NODE)));
    }
    void TearDown() override {
        // The test's own pool must go while it is still the current one; after the next line
        // ged_get_pool would return the earlier pool.
        if (ged_get_pool()) ged_get_pool()->ged_destroy_pool();
        ged_set_pool(previous);
    }
    // Puts the text through a temporary file because ged_load_view reads from a stream. The rewind
    // is needed, as writing leaves the position at the end. The tree is used after the file is
    // closed.
    NODE* load(const std::string& text) {
        FILE* fp = tmpfile();
        fwrite(text.data(), 1, text.size(), fp);
        rewind(fp);
        NODE* nd = ged_load_view(fp);
        fclose(fp);
        return nd;
    }
    // Lists the records directly beneath the root, in order. Tags are cut to four characters, so a
    // LINE_RULES record left behind would show as "LINE". A blank follows each tag, hence the one
    // at the end of the expected strings.
    static std::string record_tags(NODE* ndGrammar) {
        std::string tags;
        for (NODE* nd = ged_get_child(ndGrammar); nd; nd = ged_get_sibling(nd))
            tags += std::string(ged_get_tag(nd)).substr(0, 4) + " ";
        return tags;
    }
};

TEST_F(TakeRules, TheRecordIsReadAndTakenOutWherever) {
    NODE* ndGrammar = load("0 HEAD {1:1}\n0 LINE_RULES\n1 LINE_LENGTH NONE\n1 NULL_POINTER @VOID@\n"
                           "0 INDI {0:M}\n0 TRLR {1:1}\n");
    GED_LINE_RULES r;
    EXPECT_EQ(ged_take_line_rules(ndGrammar, &r), 1);
    EXPECT_EQ(record_tags(ndGrammar), "HEAD INDI TRLR ");
    EXPECT_EQ(r.nMaxLine, 0);
    EXPECT_STREQ(r.szNullPointer, "@VOID@");
    EXPECT_EQ(r.nMaxTag, 31);  // not declared: the default

    // Here the record is the root's first child, so taking it out must make HEAD the first child
    // instead of joining two siblings.
    ndGrammar = load("0 LINE_RULES\n1 LEVEL NO_LEADING_ZEROS\n0 HEAD {1:1}\n");
    EXPECT_EQ(ged_take_line_rules(ndGrammar, &r), 1);
    EXPECT_EQ(record_tags(ndGrammar), "HEAD ");
    EXPECT_FALSE(r.bLevelLeadingZeros);

    ndGrammar = load("0 HEAD {1:1}\n1 GEDC {0:1}\n2 LINE_RULES\n");  // only a record counts
    EXPECT_EQ(ged_take_line_rules(ndGrammar, &r), 0);
    // The variable still holds the previous grammar's rules, so this shows that the default is
    // written even when no record is found.
    EXPECT_EQ(memcmp(&r, &ged_default_line_rules(), sizeof r), 0);
    // The steps go from the root to HEAD, GEDC and then the nested LINE_RULES, which must still be
    // in place.
    EXPECT_NE(ged_get_child(ged_get_child(ged_get_child(ndGrammar))), nullptr);
}

// Refused in turn: a value that is no length, a line beneath a rule, a second record and an
// unknown rule tag.
TEST_F(TakeRules, AGrammarWithALineNotUnderstoodIsRefused) {
    const char* aGrammars[] = {
        "0 HEAD {1:1}\n0 LINE_RULES\n1 LINE_LENGTH LONG\n",
        "0 LINE_RULES\n1 TAG_LENGTH 31\n2 NOTE beneath a rule\n",
        "0 LINE_RULES\n1 LINE_LENGTH NONE\n0 LINE_RULES\n1 TAG_LENGTH NONE\n",
        "0 LINE_RULES\n1 LINE_LENGHT NONE\n",
    };
    for (const char* lpGrammar : aGrammars) {
        NODE* ndGrammar = load(lpGrammar);
        GED_LINE_RULES r;
        // Capture has to begin before the call, so that the message can be checked for the
        // record's name and the offending line.
        testing::internal::CaptureStderr();
        EXPECT_EQ(ged_take_line_rules(ndGrammar, &r), -1) << lpGrammar;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("LINE_RULES record"), std::string::npos) << err;
        EXPECT_NE(err.find("LINE: "), std::string::npos) << err;
        // Refusal still takes the records out, both of them in the third grammar. Comparing ten
        // characters covers LINE_RULES and ignores whatever follows it in the tag.
        for (NODE* nd = ged_get_child(ndGrammar); nd; nd = ged_get_sibling(nd))
            EXPECT_NE(strncmp(ged_get_tag(nd), "LINE_RULES", 10), 0) << lpGrammar;
    }
}

} // namespace
