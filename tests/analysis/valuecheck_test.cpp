// The value checks by type through whole runs of the record pass: one
// fixture line per kind of finding, and how the checks are switched on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/analysis/analysis_support.h"

using analysistest::Outcome;

namespace {

// The payload after each tag decides which form checks apply: a type in angle brackets wants text,
// @<XREF:...>@ wants a pointer, <NULL> in a choice allows an empty value, and RESI with no payload
// allows none. The text holds neither a VALUES switch nor hook lines, and the switching test at
// the end of the file relies on both.
const char* const kGrammar =
    "0 HEAD {1:1}\n"
    "1 SOUR <APPROVED_SYSTEM_ID> {1:1}\n"
    "0 @<XREF:INDI>@ INDI {0:M}\n"
    "1 NAME <NAME_PERSONAL> {0:M}\n"
    "1 SEX <SEX_VALUE> {0:1}\n"
    "1 BIRT [Y|<NULL>] {0:M}\n"
    "2 DATE <DATE_VALUE> {0:1}\n"
    "2 AGE <AGE_AT_EVENT> {0:1}\n"
    "1 RESI {0:M}\n"
    "2 PLAC <PLACE_NAME> {0:1}\n"
    "1 FAMC @<XREF:FAM>@ {0:M}\n"
    "2 PEDI <PEDIGREE_LINKAGE_TYPE> {0:1}\n"
    "1 NOTE @<XREF:NOTE>@ | <SUBMITTER_TEXT> | <NULL> {0:M}\n"
    "2 CONT <SUBMITTER_TEXT> {0:M}\n"
    "1 OCCU <OCCUPATION> {0:M}\n"
    "1 EVEN <UNDESCRIBED_TYPE> {0:M}\n"
    "0 TRLR {1:1}\n";

// Tab-separated fields: the type, its smallest and largest size, a parser, and a closed list of
// values, with a dash where there is no parser or list. UNDESCRIBED_TYPE is absent, which the EVEN
// rows below depend on. The sizes 1:12 of PLACE_NAME and 3:90 of OCCUPATION are built into
// expected messages.
const char* const kFacts =
    "# test facts\n"
    "FACTS\tTEST\n"
    "TYPE\tDATE_VALUE\t1:35\tDateValue\t-\n"
    "TYPE\tAGE_AT_EVENT\t1:12\tAge\t-\n"
    "TYPE\tSEX_VALUE\t1:7\t-\tM|F|U\n"
    "TYPE\tPEDIGREE_LINKAGE_TYPE\t5:7\t-\tadopted|birth|foster|sealing\n"
    "TYPE\tPLACE_NAME\t1:12\t-\t-\n"
    "TYPE\tOCCUPATION\t3:90\t-\t-\n"
    "TYPE\tSUBMITTER_TEXT\t1:248\t-\t-\n"
    "TYPE\tNAME_PERSONAL\t1:120\t-\t-\n";

// Handed to the run as its setup step. A failed ASSERT returns from this function only, so the
// calling test goes on and its comparisons fail as well.
void attach_test_facts(NODE* ndView)
{
    FILE* fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    fputs(kFacts, fp);
    // Needed between writing and reading the same stream; without it the reader would start at the
    // end and find no facts.
    rewind(fp);
    ASSERT_EQ(value_facts_read(fp), 1);
    fclose(fp);
    // Works from the facts read just before, so the order of the two calls matters. The stream is
    // not passed on and can already be closed.
    ASSERT_EQ(value_checks_attach_read(ndView), 1);
}

// Puts the lines inside one INDI record of an otherwise complete file, so every message names @I1@
// INDI. The outcome stays with the caller, who also needs its counts.
std::string run_lines(const std::string& sLines, Outcome& r)
{
    analysistest::analyze(r, kGrammar, "0 HEAD\n1 SOUR S\n0 @I1@ INDI\n" + sLines + "0 TRLR\n", nullptr,
                          nullptr, attach_test_facts);
    return r.values;
}

// A blank at either end is reported first, and the value is then judged without it: ' 5 Aug 1901'
// gives a blank finding and a letter case finding. A value that fails only by its case gets the
// case message, not the invalid one. The basic SEX check accepts Male and m, so the closed list
// judges those, while X is left to the basic check alone.
TEST(ValueCheck, EveryKindOfFinding)
{
    const struct {
        // An empty OCCU is missing its value, but an empty CONT passes although its payload has no
        // <NULL>. The twelve two-byte letters of the PLAC row take 24 bytes and still fit the
        // limit of 12, because characters are counted.
        const char* lines;   // beneath "0 @I1@ INDI"
        // A long value is shown by its first 24 characters, here "Springfield, Sangamon Co", then
        // three dots. The sentence's own full stop makes the fourth.
        const char* values;  // the value work file
    } table[] = {
        {"1 BIRT\n2 DATE 5 AUG 1901\n2 AGE 4y 8m\n", ""},
        {"1 BIRT\n2 DATE 06/24/1873\n",
         "The DATE in record (@I1@ INDI) is not a valid <DATE_VALUE>: 06/24/1873.\n"},
        {"1 BIRT\n2 DATE 5 aug 1901\n",
         "The DATE in record (@I1@ INDI) is not in the letter case of <DATE_VALUE>: 5 aug 1901.\n"},
        // Blanks have a message of their own; the value is judged as well.
        {"1 BIRT\n2 DATE  5 AUG 1901\n",
         "The DATE in record (@I1@ INDI) has a blank before or after its value: ' 5 AUG 1901'.\n"},
        {"1 BIRT\n2 DATE  5 Aug 1901\n",
         "The DATE in record (@I1@ INDI) has a blank before or after its value: ' 5 Aug 1901'.\n"
         "The DATE in record (@I1@ INDI) is not in the letter case of <DATE_VALUE>: 5 Aug 1901.\n"},
        {"1 BIRT\n2 AGE 0Y\n",
         "The AGE in record (@I1@ INDI) is not in the letter case of <AGE_AT_EVENT>: 0Y.\n"},
        {"1 BIRT\n2 AGE 76\n", "The AGE in record (@I1@ INDI) is not a valid <AGE_AT_EVENT>: 76.\n"},
        // Closed lists, in their letter case.
        {"1 SEX m\n", "The SEX in record (@I1@ INDI) is not in the letter case of <SEX_VALUE>: m.\n"},
        {"1 SEX Male\n", "The SEX in record (@I1@ INDI) is not one of the values of <SEX_VALUE>: Male.\n"},
        {"1 FAMC @F1@\n2 PEDI Birth\n",
         "The PEDI in record (@I1@ INDI) is not in the letter case of <PEDIGREE_LINKAGE_TYPE>: Birth.\n"},
        {"1 FAMC @F1@\n2 PEDI natural\n",
         "The PEDI in record (@I1@ INDI) is not one of the values of <PEDIGREE_LINKAGE_TYPE>: natural.\n"},
        // Payload form.
        {"1 BIRT Y\n1 BIRT\n", ""},
        {"1 BIRT yes\n", "The BIRT in record (@I1@ INDI) is not a valid [Y|<NULL>]: yes.\n"},
        {"1 BIRT y\n", "The BIRT in record (@I1@ INDI) is not in the letter case of [Y|<NULL>]: y.\n"},
        {"1 BIRT Y \n", "The BIRT in record (@I1@ INDI) has a blank before or after its value: 'Y '.\n"},
        {"1 BIRT  yes\n",
         "The BIRT in record (@I1@ INDI) has a blank before or after its value: ' yes'.\n"
         "The BIRT in record (@I1@ INDI) is not a valid [Y|<NULL>]: yes.\n"},
        {"1 RESI at home\n", "The RESI in record (@I1@ INDI) should have no value: at home.\n"},
        {"1 FAMC Smith family\n",
         "The FAMC in record (@I1@ INDI) has text where a pointer to a FAM record is required: Smith family.\n"},
        {"1 FAMC\n", "The FAMC in record (@I1@ INDI) is missing its value @<XREF:FAM>@.\n"},
        {"1 OCCU @N1@\n",
         "The OCCU in record (@I1@ INDI) has a pointer where <OCCUPATION> is required: @N1@.\n"},
        {"1 OCCU\n", "The OCCU in record (@I1@ INDI) is missing its value <OCCUPATION>.\n"},
        {"1 NOTE @N1@\n1 NOTE\n1 NOTE Some text\n2 CONT\n2 CONT more\n", ""},
        // Sizes in characters, not bytes; a long value is shown by its start.
        {"1 OCCU ab\n", "The OCCU in record (@I1@ INDI) is shorter than the 3 characters of <OCCUPATION>: ab.\n"},
        {"1 RESI\n2 PLAC \xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\n", ""},
        {"1 RESI\n2 PLAC Springfield, Sangamon County, Illinois\n",
         "The PLAC in record (@I1@ INDI) is longer than the 12 characters of <PLACE_NAME>: "
         "Springfield, Sangamon Co....\n"},
        // A type the facts do not describe gets the payload checks only.
        {"1 EVEN anything at all\n", ""},
        {"1 EVEN @X1@\n",
         "The EVEN in record (@I1@ INDI) has a pointer where <UNDESCRIBED_TYPE> is required: @X1@.\n"},
        // Where today's checks speak, they alone do.
        {"1 SEX X\n", "The SEX value in record (@I1@ INDI) ought to be M or F.\n"},
        {"1 NAME\n", "The NAME line of record (@I1@ INDI) should not be blank.\n"},
    };
    for (const auto& t : table) {
        Outcome r;
        EXPECT_EQ(run_lines(t.lines, r), t.values) << t.lines;
        int32_t nLines = 0;
        // Each finding is one line of the work file, so the line breaks in the expected text give
        // the number the counter must show.
        for (const char* p = t.values; *p; ++p) nLines += *p == '\n';
        EXPECT_EQ(r.nValues, nLines) << t.lines;
    }
    // The facts attached by the runs are kept outside the outcome and would otherwise still be
    // there for later tests.
    value_checks_reset();
}

TEST(ValueCheck, ALineCutAtTheLengthLimitIsNotJudged)
{
    // Its value is not all there: the line's "Line too long" stands alone.
    Outcome r;
    // Judged in full, the DATE would be no valid date and the 300 characters of OCCU would exceed
    // the 90 allowed. An empty result therefore shows that both checks were held back.
    EXPECT_EQ(run_lines("1 BIRT\n2 DATE 5 AUG 1901 " + std::string(260, 'x') + "\n1 OCCU " +
                            std::string(300, 'o') + "\n",
                        r),
              "");
    // One length error for each of the two cut lines.
    EXPECT_EQ(r.nSyntax, 2);
    value_checks_reset();
}

TEST(ValueCheck, FactsMustBeWellFormed)
{
    // Every entry but the first starts with a proper FACTS line, so what gets it refused is the
    // fault named beside it.
    const char* const aBad[] = {
        "TYPE\tX\t1:2\t-\t-\n",                       // no FACTS line
        "FACTS\tT\nTYPE\tX\t2:1\t-\t-\n",             // a size the wrong way round
        "FACTS\tT\nTYPE\tX\t1:2\tNoSuchParser\t-\n",  // an unknown parser
        "FACTS\tT\nTAG\tINDI.SEX\tNOSUCHTYPE\n",      // a tag given an unknown type
        "FACTS\tT\nWHAT\tX\n",                         // an unknown line
    };
    for (const char* lp : aBad) {
        FILE* fp = tmpfile();
        ASSERT_NE(fp, nullptr);
        fputs(lp, fp);
        rewind(fp);
        EXPECT_EQ(value_facts_read(fp), 0) << lp;
        fclose(fp);
    }
    // Leaves nothing behind that a refused file may have set before its bad line was reached.
    value_checks_reset();
}

// The grammar's own switch, the facts found beside it, and the console line
// when they are missing; a command-line level overrides the grammar.
TEST(ValueCheck, SwitchedOnByGrammarOrLevel)
{
    std::string dir = testsupport::make_temp_dir();
    // The insertion point is 13, just past the HEAD line, so GEDC becomes the first child of HEAD
    // and VALUES sits below GEDC. Any other place would put the switch in a different context.
    std::string grammar = std::string(kGrammar).insert(strlen("0 HEAD {1:1}\n"), "1 GEDC\n2 VALUES all\n");
    testsupport::write_file(dir + "/on.gmr", grammar);
    testsupport::write_file(dir + "/on.facts", kFacts);
    // Has the switch but no .facts file of the same base name, which is the case that must produce
    // the notice.
    testsupport::write_file(dir + "/nofacts.gmr", grammar);
    testsupport::write_file(dir + "/off.gmr", kGrammar);
    testsupport::write_file(dir + "/off.facts", kFacts);
    // With the level unset the grammar decides. BASIC turns the checks off despite the switch, and
    // ALL turns them on without it, using off.facts. The notice belongs to missing facts only:
    // choosing BASIC is no reason for it.
    const struct {
        const char* grammar;
        ValueCheckLevel level;
        int active;
        bool notice;
    } table[] = {
        {"on.gmr", VALUE_CHECKS_UNSET, 1, false},
        {"off.gmr", VALUE_CHECKS_UNSET, 0, false},
        {"nofacts.gmr", VALUE_CHECKS_UNSET, 0, true},
        {"on.gmr", VALUE_CHECKS_BASIC, 0, false},
        {"off.gmr", VALUE_CHECKS_ALL, 1, false},
    };
    for (const auto& t : table) {
        std::string path = dir + "/" + t.grammar;
        // Set before the attach call below, which is where the level and the grammar's switch take
        // effect. It also replaces the level left by the previous row.
        value_checks_set_level(t.level);
        FILE* fp = fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        NODE* ndView = create_view_tree(fp);
        fclose(fp);
        ASSERT_NE(ndView, nullptr);
        // Capture starts after the view is built, so only what the attach call prints is searched
        // for the notice.
        testing::internal::CaptureStderr();
        EXPECT_EQ(value_checks_attach(ndView, path.c_str()), t.active) << t.grammar;
        std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(value_checks_active(), t.active) << t.grammar;
        EXPECT_EQ(console.find("only the basic value checks") != std::string::npos, t.notice) << t.grammar;
        // Attaching adds a "-" hook line below a checked context. The grammar has none of its own,
        // so finding one below DATE shows that the checks really were hung into the view.
        bool bHook = ged_ask_string(ndView, "INDI BIRT DATE -", 1) != nullptr;
        EXPECT_EQ(bHook, t.active == 1) << t.grammar;
        // The view belongs to the module and not to this loop, so each row has to give it up
        // before the next one builds its own.
        destroy_view_tree();
    }
    // The level is put back by its own call, so that later tests again follow their grammar.
    value_checks_set_level(VALUE_CHECKS_UNSET);
    value_checks_reset();
    testsupport::remove_tree(dir);
}

} // namespace
