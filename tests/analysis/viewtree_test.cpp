// The grammar view: alternation expansion, the hook lines attached to each
// context, the header hooks, and the grammar loader's error handler.
#include <gtest/gtest.h>

#include <string>

#include "analysis/viewtree.h"
#include "tests/analysis/analysis_support.h"

using analysistest::Outcome;

namespace {

// The view built from a grammar, with an empty GEDCOM file.
void build(Outcome& r, const std::string& grammar) { analysistest::analyze(r, grammar, ""); }

// Each call writes one alternative with the cardinality appended and returns the position for the
// next call, or -1 when none is left.
TEST(GrammarLineTag, WalksTheAlternativesOfTheExample)
{
    // The bracket is at 0, BIRT at 1 to 4, CHR at 6 to 8 and "]" at 9. The first call therefore
    // returns 6, past the blank, the second 9, and a call from 9 finds the bracket and ends.
    const char* line = "[BIRT CHR] {0:1}";
    // The function is given no buffer size, so the buffer must have at least VIEW_LINE_AREA bytes.
    char tag[VIEW_LINE_AREA];
    EXPECT_EQ(get_next_grammar_line_tag(tag, line, 1), 6);
    EXPECT_STREQ(tag, "BIRT {0:1}");
    EXPECT_EQ(get_next_grammar_line_tag(tag, line, 6), 9);
    EXPECT_STREQ(tag, "CHR {0:1}");
    EXPECT_EQ(get_next_grammar_line_tag(tag, line, 9), -1);
}

TEST(GrammarLineTag, EdgeForms)
{
    // The alternatives are listed in the order the calls deliver them. An empty list means that
    // the very first call returns a negative position.
    struct Case {
        const char* line;
        std::vector<std::string> alternatives;
    } cases[] = {
        {"[]", {}},
        {"[BIRT CHR]", {"BIRT", "CHR"}},                      // no cardinality: bare tags
        {"[A B {0:1}", {"A {0:1}", "B {0:1}", "{0:1} {0:1}"}},  // no "]": every word
        {"[A   B]  {1:M}", {"A {1:M}", "B {1:M}"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        char tag[VIEW_LINE_AREA];
        // Starts at 1 to skip the opening bracket and feeds each result back in. The sign is
        // tested before the body runs, so whatever the last call leaves in the buffer is not
        // recorded.
        for (int16_t pos = 1; (pos = get_next_grammar_line_tag(tag, c.line, pos)) >= 0;)
            got.push_back(tag);
        EXPECT_EQ(got, c.alternatives) << c.line;
    }
}

// Both the tag and the cardinality are about 300 characters long, so neither fits and the result
// must be cut.
TEST(GrammarLineTag, LongTextIsCutToTheArea)
{
    std::string line = "[" + std::string(300, 'A') + " B] {" + std::string(300, '1') + "}";
    // The 8 extra bytes act as a guard behind the area; filled with 'x', they show a write past
    // its end.
    char tag[VIEW_LINE_AREA + 8];
    memset(tag, 'x', sizeof tag);
    EXPECT_GT(get_next_grammar_line_tag(tag, line.c_str(), 1), 0);
    // A full area is VIEW_LINE_AREA - 1 characters and the terminator, which leaves the first
    // guard byte, checked next, untouched.
    EXPECT_EQ(strlen(tag), size_t(VIEW_LINE_AREA - 1));
    EXPECT_EQ(tag[VIEW_LINE_AREA], 'x');
}

TEST(ViewTree, ExpandsAlternativesWithTheirChildrenInReverseOrder)
{
    Outcome r;
    // Covers nested alternatives, a line with a pointer and text around the brackets, and empty
    // brackets. Three alternatives are needed to see the order, because with two the reversal does
    // not show.
    build(r, "0 INDI {0:M}\n"
             "1 [BIRT CHR DEAT] {0:1}\n"
             "2 DATE {0:1}\n"
             "2 [PLAC ADDR]\n"
             "1 @X@ [ADOP] text {0:1}\n"
             "1 [] {0:1}\n");
    // The first alternative keeps its place and the others follow in reverse: BIRT CHR DEAT
    // becomes BIRT, DEAT, CHR. The nested PLAC and ADDR are expanded under each of the three. ADOP
    // loses its pointer and text but keeps its cardinality, and the empty brackets stay as a plain
    // line.
    EXPECT_EQ(r.view(),
              "INDI {0:M}\n"
              "  - inc\n"
              "  + check_cardinality\n"
              "  - xpointer\n"
              "  BIRT {0:1}\n"
              "    DATE {0:1}\n"
              "    PLAC\n"
              "    ADDR\n"
              "  DEAT {0:1}\n"
              "    DATE {0:1}\n"
              "    PLAC\n"
              "    ADDR\n"
              "  CHR {0:1}\n"
              "    DATE {0:1}\n"
              "    PLAC\n"
              "    ADDR\n"
              "  ADOP {0:1}\n"
              "  [] {0:1}\n");
    // Each alternative has children of its own.
    EXPECT_NE(ged_ask_string(r.ndView, "INDI BIRT DATE", 1), ged_ask_string(r.ndView, "INDI DEAT DATE", 1));
}

TEST(ViewTree, AttachesHookLinesByLevelAndTag)
{
    Outcome r;
    // Some tags appear in several places on purpose. FAMC and HUSB occur both directly under a
    // record and below BIRT, and NAME occurs at levels 1 and 3, so that a hook chosen by tag alone
    // would show up in the wrong place.
    build(r, "0 HEAD {1:1}\n"
             "1 SOUR {1:1}\n"
             "2 VERS {0:1}\n"
             "0 INDI {0:M}\n"
             "1 NAME {0:M}\n"
             "1 SEX {0:1}\n"
             "1 FAMC {0:M}\n"
             "1 FAMS {0:M}\n"
             "1 BIRT {0:1}\n"
             "2 FAMC {0:1}\n"
             "2 HUSB {0:1}\n"
             "3 NAME {0:1}\n"
             "1 ASSO {0:M}\n"
             "0 FAM {0:M}\n"
             "1 HUSB {0:1}\n"
             "1 WIFE {0:1}\n"
             "1 CHIL {0:M}\n"
             "0 SUBM {0:M}\n"
             "1 NAME {1:1}\n"
             "0 NOTE {0:M}\n"
             "0 TRLR {1:1}\n");
    // FAMC gets "pointer" under INDI but "xpointer" under BIRT, and HUSB gets "pointer" under FAM
    // but nothing under BIRT. NAME gets check_name at both levels. HEAD and TRLR are the records
    // without "xpointer", and the order of the hooks within a context is checked too.
    EXPECT_EQ(r.view(),
              "HEAD {1:1}\n"
              "  - inc\n"
              "  + check_cardinality\n"
              "  SOUR {1:1}\n"
              "    - xpointer\n"
              "    - store_system_id\n"
              "    VERS {0:1}\n"
              "      - store_system_ver\n"
              "INDI {0:M}\n"
              "  - inc\n"
              "  + check_cardinality\n"
              "  - xpointer\n"
              "  NAME {0:M}\n"
              "    - check_name\n"
              "  SEX {0:1}\n"
              "    - check_sex\n"
              "  FAMC {0:M}\n"
              "    - pointer\n"
              "  FAMS {0:M}\n"
              "    - pointer\n"
              "  BIRT {0:1}\n"
              "    FAMC {0:1}\n"
              "      - xpointer\n"
              "    HUSB {0:1}\n"
              "      NAME {0:1}\n"
              "        - check_name\n"
              "  ASSO {0:M}\n"
              "    - xpointer\n"
              "FAM {0:M}\n"
              "  - inc\n"
              "  + check_cardinality\n"
              "  - xpointer\n"
              "  HUSB {0:1}\n"
              "    - pointer\n"
              "  WIFE {0:1}\n"
              "    - pointer\n"
              "  CHIL {0:M}\n"
              "    - pointer\n"
              "SUBM {0:M}\n"
              "  - inc\n"
              "  + check_cardinality\n"
              "  - check_submitter\n"
              "  - xpointer\n"
              "  NAME {1:1}\n"
              "    - check_name\n"
              "NOTE {0:M}\n"
              "  - inc\n"
              "  + check_cardinality\n"
              "  - xpointer\n"
              "TRLR {1:1}\n"
              "  - inc\n"
              "  + check_cardinality\n");
}

TEST(ViewTree, HeaderHooksGoOnlyToTheFirstContextsAsWritten)
{
    // The bracketed SOUR of the first HEAD is not found by the header
    // lookup, which runs before expansion; the second HEAD's first SOUR is.
    Outcome r;
    build(r, "0 HEAD\n"
             "1 [SOUR DEST]\n"
             "2 VERS\n"
             "0 HEAD\n"
             "1 SOUR\n"
             "2 VERS\n"
             "1 SOUR\n"
             "2 VERS\n");
    // The SOUR expanded from brackets still receives "xpointer", but neither store hook reaches it
    // or its VERS. In the second HEAD only the first SOUR and its VERS receive them.
    EXPECT_EQ(r.view(),
              "HEAD\n"
              "  - inc\n"
              "  + check_cardinality\n"
              "  SOUR\n"
              "    - xpointer\n"
              "    VERS\n"
              "  DEST\n"
              "    VERS\n"
              "HEAD\n"
              "  - inc\n"
              "  + check_cardinality\n"
              "  SOUR\n"
              "    - xpointer\n"
              "    - store_system_id\n"
              "    VERS\n"
              "      - store_system_ver\n"
              "  SOUR\n"
              "    - xpointer\n"
              "    VERS\n");
}

TEST(ViewTree, EmptyGrammarGivesTheRootAlone)
{
    Outcome r;
    build(r, "");
    // ASSERT rather than EXPECT, because the lines below use the root.
    ASSERT_NE(r.ndView, nullptr);
    EXPECT_STREQ(ged_get_line(r.ndView), "grammar");
    EXPECT_EQ(ged_get_child(r.ndView), nullptr);
}

TEST(ViewTree, GrammarLineErrors)
{
    // "[" and "]" in tags (203) and a pointer placeholder followed by text
    // (292) are part of the grammar format and pass silently; a tag of 32
    // characters (204) is shown, and loading goes on.
    Outcome r;
    build(r, "0 INDI {0:M}\n"
             "1 [BIRT CHR] {0:1}\n"
             "1 FAMC @<XREF:FAM>@ {0:M}\n"
             "1 ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 {0:1}\n"
             "1 SEX {0:1}\n");
    // Comparing the whole console text also proves that the bracketed tags and the pointer
    // placeholder printed nothing.
    EXPECT_EQ(r.console,
              "\nERROR:  Error Number 204 has occurred\n");
    // SEX stands after the line with the long tag, so finding it shows that loading went on.
    EXPECT_NE(ged_ask_string(r.ndView, "INDI SEX", 1), nullptr);
}

// The handler returns 1 for each of these errors, the silent ones included. It accepts a null
// node, in which case the LINE part is left out.
TEST(ViewTree, LoadErrorHandlerShowsTheLine)
{
    // Capture starts before the silent calls, so any output from 203 or 292 would appear ahead of
    // the text expected below.
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_view_error(203, nullptr), 1);
    EXPECT_EQ(load_view_error(292, nullptr), 1);
    // Only the line and its length are filled in; 9 is the length of "NAME John".
    NODE nd{};
    char text[] = "NAME John";
    nd.line = text;
    nd.length = 9;
    EXPECT_EQ(load_view_error(281, &nd), 1);
    EXPECT_EQ(load_view_error(3, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nERROR:  Error Number 281 has occurred\nLINE: NAME John\n"
              "\nERROR:  Error Number 3 has occurred\n");
}

TEST(ViewTree, DestroyReleasesThePool)
{
    Outcome r;
    build(r, "0 INDI {0:M}\n");
    EXPECT_NE(poolView, nullptr);
    destroy_view_tree();
    // The view was released by the call above, so the pointer is cleared to keep the Outcome from
    // holding a stale one.
    r.ndView = nullptr;
    EXPECT_EQ(poolView, nullptr);
    // The current pool must be reset as well as poolView, or it would still name the released
    // pool.
    EXPECT_EQ(ged_get_pool(), nullptr);
}

} // namespace
