// Value checks (names, sex, submitter) and the capture of the sending
// system's identifier and version, through whole runs of the record pass.
#include <gtest/gtest.h>

#include <string>

#include "tests/analysis/analysis_support.h"

using analysistest::Outcome;

namespace {

// The payloads name no types, so only the basic checks can speak here. NAME stands below both INDI
// and SUBM, which is how one line can meet two checks.
const char* const kGrammar =
    "0 HEAD {1:1}\n"
    "1 SOUR {1:1}\n"
    "2 VERS {0:1}\n"
    "0 @<XREF:INDI>@ INDI {0:M}\n"
    "1 NAME {0:M}\n"
    "1 SEX {0:1}\n"
    "0 @<XREF:SUBM>@ SUBM {0:1}\n"
    "1 NAME {1:1}\n"
    "1 ADDR {0:1}\n"
    "2 CONT {0:M}\n"
    "0 TRLR {1:1}\n";

// A name passes with no slash or with two; one is reported as missing, three as too many. SEX is
// accepted for Male, u and f, so neither case nor length matters. A submitter's name needs more
// than one word unless it has a slash, so "Smith/" gets only the slash message. Text on a CONT
// line does not complete an empty ADDR.
TEST(ValueChecks, EveryRuleOnItsOwnLine)
{
    const struct {
        const char* lines;  // below "0 @X1@ INDI" or, for submitters, "0 @X1@ SUBM"
        // Selects the record type that the lines are put under, and with it whether the submitter
        // checks apply.
        bool submitter;
        // Compared as a whole, so the order counts too: in the row with an empty NAME and ADDR
        // Box, the address finding comes before the name finding.
        const char* values;
    } table[] = {
        {"1 NAME John /Smith/\n", false, ""},
        {"1 NAME John\n", false, ""},
        {"1 NAME John /Smith\n", false, "The NAME in record (@X1@ INDI) is missing a '/' character.\n"},
        {"1 NAME /A/B/\n", false, "The NAME in record (@X1@ INDI) has too many '/' characters.\n"},
        {"1 NAME    \n", false, "The NAME line of record (@X1@ INDI) should not be blank.\n"},
        {"1 NAME\n", false, "The NAME line of record (@X1@ INDI) should not be blank.\n"},
        {"1 SEX Male\n", false, ""},
        {"1 SEX u\n", false, ""},
        {"1 SEX f\n", false, ""},
        {"1 SEX X\n", false, "The SEX value in record (@X1@ INDI) ought to be M or F.\n"},
        {"1 SEX\n", false, "The SEX value in record (@X1@ INDI) ought to be M or F.\n"},
        {"1 NAME John Smith\n1 ADDR 1 Main St\n", true, ""},
        {"1 NAME Smith\n", true, "The NAME in submitter record (@X1@ SUBM) may not be complete.\n"},
        {"1 NAME /Smith/\n", true, ""},
        {"1 NAME J. Smith\n1 ADDR Box\n", true,
         "The ADDRess in submitter record (@X1@ SUBM) may not be complete.\n"},
        {"1 NAME J. Smith\n1 ADDR\n2 CONT 1 Main St\n", true,
         "The ADDRess in submitter record (@X1@ SUBM) may not be complete.\n"},
        // A submitter's NAME is also a NAME: both checks may speak, but a
        // blank one is one finding, the name check's.
        {"1 NAME Smith/\n", true, "The NAME in record (@X1@ SUBM) is missing a '/' character.\n"},
        {"1 NAME\n1 ADDR Box\n", true,
         "The ADDRess in submitter record (@X1@ SUBM) may not be complete.\n"
         "The NAME line of record (@X1@ SUBM) should not be blank.\n"},
        {"1 NAME   \n", true, "The NAME line of record (@X1@ SUBM) should not be blank.\n"},
    };
    for (const auto& t : table) {
        Outcome r;
        analysistest::analyze(r, kGrammar,
                              std::string("0 HEAD\n1 SOUR S\n0 @X1@ ") + (t.submitter ? "SUBM\n" : "INDI\n") +
                                  t.lines + "0 TRLR\n");
        EXPECT_EQ(r.values, t.values) << t.lines;
        int32_t nLines = 0;
        // Counts the expected findings, one to a line, for comparison with the run's own counter.
        for (const char* p = t.values; *p; ++p) nLines += *p == '\n';
        EXPECT_EQ(r.nValues, nLines) << t.lines;
    }
}

TEST(ValueChecks, ALineCutAtTheLengthLimitIsNotJudged)
{
    // The second slash of the NAME, the SEX letter and the submitter's
    // blanks all lie past character 256: only the length is reported.
    const std::string pad(260, 'x');
    const struct {
        std::string lines;
        bool submitter;
    } cases[] = {
        {"1 NAME John " + pad + " /Smith/\n", false},
        {"1 SEX " + pad + "\n", false},
        {"1 NAME " + pad + " Smith\n1 ADDR " + pad + " Main St\n", true},
    };
    for (const auto& c : cases) {
        Outcome r;
        analysistest::analyze(r, kGrammar,
                              std::string("0 HEAD\n1 SOUR S\n0 @X1@ ") + (c.submitter ? "SUBM\n" : "INDI\n") +
                                  c.lines + "0 TRLR\n");
        EXPECT_EQ(r.values, "") << c.lines.substr(0, 12);
        // The submitter case has two overlong lines, NAME and ADDR, and each is reported once.
        EXPECT_EQ(r.nSyntax, c.submitter ? 2 : 1) << c.lines.substr(0, 12);
    }
}

// A line that is there but empty gives a substitute text and a console message; a line that is
// absent gives an empty string and no message. The last row expects both areas empty although
// earlier rows filled them, so each run has to clear what the one before captured.
TEST(HeaderCapture, SystemIdentifierAndVersion)
{
    const struct {
        const char* header;
        const char* id;
        const char* ver;
        const char* console;
    } table[] = {
        {"1 SOUR SYS1\n2 VERS 2.0\n", "SYS1", "2.0", ""},
        {"1 SOUR\n2 VERS\n", "unknown system", "none",
         "The SOUR tag in the HEADer record (HEAD) is missing.\n"
         "The SOUR.VER context in the HEADer record (HEAD) is missing.\n"},
        {"1 SOUR SYS1\n", "SYS1", "", ""},
        {"1 DEST X\n", "", "", ""},
    };
    for (const auto& t : table) {
        Outcome r;
        analysistest::analyze(r, kGrammar, std::string("0 HEAD\n") + t.header + "0 TRLR\n");
        EXPECT_STREQ(gSystemID, t.id) << t.header;
        EXPECT_STREQ(gSystemVER, t.ver) << t.header;
        EXPECT_EQ(r.console, t.console) << t.header;
        // The messages about an empty SOUR or VERS go to the console and are not counted as value
        // findings.
        EXPECT_EQ(r.nValues, 0);
    }
}

TEST(HeaderCapture, LongValuesAreCutToTheirAreas)
{
    // With its level and tag the SOUR line has 127 characters, well below the line limit, so any
    // loss comes from the receiving areas. They keep 79 and 19 characters and still end in a zero
    // byte, which the conversions to std::string below depend on.
    std::string id(120, 'I'), ver(40, 'V');
    Outcome r;
    analysistest::analyze(r, kGrammar, "0 HEAD\n1 SOUR " + id + "\n2 VERS " + ver + "\n0 TRLR\n");
    EXPECT_EQ(std::string(gSystemID), id.substr(0, 79));
    EXPECT_EQ(std::string(gSystemVER), ver.substr(0, 19));
}

} // namespace
