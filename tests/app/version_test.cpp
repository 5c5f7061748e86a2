// Runs of files that declare a version: the notice on the console and in the
// report when the grammar checks another version, nothing new otherwise;
// ZIP archives refused before anything is written; a grammar's line rules
// applied to the data, never matched by it, and refused when not understood.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/app_support.h"

using apptest::checking;

namespace {

std::string file_declaring(const std::string& version) {
    std::string head = "0 HEAD\n1 SOUR T\n";
    if (!version.empty()) head += "1 GEDC\n2 VERS " + version + "\n2 FORM LINEAGE-LINKED\n";
    return head + "1 CHAR UTF-8\n1 SUBM @U1@\n0 @U1@ SUBM\n1 NAME N\n0 TRLR\n";
}

// Answers that pick `grammar` ("" for the default) and check IN.GED.
std::string answers_for(const std::string& grammar) {
    if (grammar.empty()) return "yes\nIN.GED\nyes\n";
    return "no\nno\n" + grammar + "\nyes\nIN.GED\nyes\n";
}

struct CheckedRun {
    testsupport::RunResult result;
    std::string report;
};

// Checks `gedcom` with the shipped grammar `grammar` ("" for the default)
// or, with bOwnGrammar, the test grammar under that name.
CheckedRun check(const std::string& gedcom, const std::string& grammar, bool bOwnGrammar = false) {
    std::string dir = testsupport::make_temp_dir();
    testsupport::write_file(dir + "/IN.GED", gedcom);
    if (bOwnGrammar) testsupport::write_file(dir + "/" + grammar, apptest::fixture("mini.gmr"));
    CheckedRun run;
    run.result = testsupport::run_marvek(dir, answers_for(grammar));
    if (testsupport::file_exists(dir + "/IN.TXT")) run.report = testsupport::read_file(dir + "/IN.TXT");
    testsupport::remove_tree(dir);
    return run;
}

// The line after `marker` in `text` (without its line end), or "<missing>".
std::string line_after(const std::string& text, const std::string& marker) {
    size_t at = text.find(marker);
    if (at == std::string::npos) return "<missing>";
    at += marker.size();
    return text.substr(at, text.find('\n', at) - at);
}

} // namespace

TEST(VersionNotice, ShownWhereTheGrammarChecksAnotherVersion) {
    struct {
        const char* lpVersion;
        const char* lpGrammar;  // "" for the default, ged55.gmr
        const char* lpConsole;  // "" for no notice
        const char* lpReport;
    } aCases[] = {
        {"5.5.1", "", "\tThe file declares GEDCOM 5.5.1; ged551.gmr checks that version.",
         "\tNOTE: THE FILE DECLARES GEDCOM 5.5.1; ged551.gmr CHECKS THAT VERSION."},
        {"5.5", "ged551.gmr", "\tThe file declares GEDCOM 5.5; ged55.gmr checks that version.",
         "\tNOTE: THE FILE DECLARES GEDCOM 5.5; ged55.gmr CHECKS THAT VERSION."},
        {"7.0", "", "\tThe file declares GEDCOM 7.0; ged70.gmr checks that version.",
         "\tNOTE: THE FILE DECLARES GEDCOM 7.0; ged70.gmr CHECKS THAT VERSION."},
        {"5.5.1", "ged551.gmr", "", ""},
        {"5.5", "", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::string(c.lpVersion) + " with " + c.lpGrammar);
        std::string grammar = c.lpGrammar[0] ? c.lpGrammar : "ged55.gmr";
        CheckedRun run = check(file_declaring(c.lpVersion), c.lpGrammar);
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        std::string after = c.lpConsole[0] ? c.lpConsole : "Analyzing record structures...";
        EXPECT_EQ(line_after(run.result.err, checking("IN.GED", grammar)), after);
        // The report: the notice, then the blank line that always follows.
        std::string marker = " GRAMMAR\n";
        EXPECT_EQ(line_after(run.report, marker), c.lpReport);
        if (c.lpReport[0]) {
            EXPECT_NE(run.report.find(std::string(c.lpReport) + "\n\n"), std::string::npos);
        }
    }
}

TEST(VersionNotice, NotForAGrammarWhoseSignatureNamesNoVersion) {
    CheckedRun run = check(file_declaring("5.5.1"), "own.gmr", true);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.err.find("declares"), std::string::npos);
    EXPECT_EQ(run.report.find("DECLARES"), std::string::npos);
}

TEST(Archives, RefusedBeforeAnyOutput) {
    struct {
        const char* lpFixture;
        const char* lpMessage;
    } aCases[] = {
        {"gedzip.gdz",
         "MARVEK:  GEDCOM file is a GEDZIP archive, which cannot be checked as it is; "
         "extract the gedcom.ged inside it and check that.\n"},
        {"document.zip", "MARVEK:  GEDCOM file is a ZIP archive, not a GEDCOM text file.\n"},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.lpFixture);
        std::string dir = testsupport::make_temp_dir();
        std::string bytes =
            testsupport::read_file(testsupport::tests_dir() + "/ged/fixtures/version/" + c.lpFixture);
        testsupport::write_file(dir + "/IN.GED", bytes);
        auto r = testsupport::run_marvek(dir, answers_for(""));
        EXPECT_EQ(r.status, 254);
        EXPECT_TRUE(apptest::ends_with(r.err, checking("IN.GED", "ged55.gmr") + c.lpMessage)) << r.err;
        EXPECT_FALSE(testsupport::file_exists(dir + "/IN.TXT"));
        EXPECT_FALSE(testsupport::file_exists(dir + "/_gedfxrf.txt"));
        EXPECT_EQ(testsupport::read_file(dir + "/IN.GED"), bytes);
        testsupport::remove_tree(dir);
    }
}

// The test grammar with a LINE_RULES record of its own in front.
std::string grammar_with_rules(const std::string& rules) {
    return "0 LINE_RULES\n" + rules + apptest::fixture("mini.gmr");
}

CheckedRun check_with_grammar(const std::string& gedcom, const std::string& grammar) {
    std::string dir = testsupport::make_temp_dir();
    testsupport::write_file(dir + "/IN.GED", gedcom);
    testsupport::write_file(dir + "/own.gmr", grammar);
    CheckedRun run;
    run.result = testsupport::run_marvek(dir, answers_for("own.gmr"));
    if (testsupport::file_exists(dir + "/IN.TXT")) run.report = testsupport::read_file(dir + "/IN.TXT");
    testsupport::remove_tree(dir);
    return run;
}

// The count the console gives for one kind of finding ("tag violation(s)").
std::string count_of(const std::string& err, const std::string& kind) {
    size_t at = err.find(" " + kind + " found.");
    if (at == std::string::npos) return "<missing>";
    size_t start = err.rfind('\t', at);
    return err.substr(start + 1, at - start - 1);
}

TEST(GrammarLineRules, TheDataIsReadByTheGrammarsRules) {
    const std::string data =
        "0 HEAD\n1 SOUR T\n1 GEDC\n2 VERS 7.0\n2 FORM L\n1 CHAR UTF-8\n"
        "0 @i1@ INDI\n1 NAME " + std::string(300, 'n') + "\n0 TRLR\n";
    CheckedRun plain = check_with_grammar(data, apptest::fixture("mini.gmr"));
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    EXPECT_NE(plain.report.find("Error(297)"), std::string::npos);  // the long line
    EXPECT_EQ(plain.report.find("Error(201)"), std::string::npos);
    CheckedRun ruled = check_with_grammar(
        data, grammar_with_rules("1 LINE_LENGTH NONE\n1 XREF_CHARACTERS A-Z 0-9\n"));
    ASSERT_EQ(ruled.result.status, 0) << ruled.result.err;
    EXPECT_EQ(count_of(ruled.result.err, "syntax error(s)"), "1");  // the lower-case identifier
    EXPECT_NE(ruled.report.find("Error(201)"), std::string::npos);
    EXPECT_EQ(ruled.report.find("Error(297)"), std::string::npos);
    EXPECT_EQ(ruled.report.find("LINE_RULES"), std::string::npos);  // not in the grammar listing
}

TEST(GrammarLineRules, ADataRecordNamedLikeTheRulesIsATagViolation) {
    const std::string data =
        "0 HEAD\n1 SOUR T\n1 GEDC\n2 VERS 7.0\n2 FORM L\n1 CHAR UTF-8\n"
        "0 LINE_RULES\n1 LINE_LENGTH NONE\n0 TRLR\n";
    CheckedRun run = check_with_grammar(data, grammar_with_rules("1 LINE_LENGTH NONE\n"));
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(count_of(run.result.err, "tag violation(s)"), "2");
}

TEST(GrammarLineRules, AGrammarWithARuleNotUnderstoodIsRefused) {
    CheckedRun run = check_with_grammar(file_declaring(""), grammar_with_rules("1 LINE_LENGTH LONG\n"));
    EXPECT_EQ(run.result.status, 244);
    EXPECT_NE(run.result.err.find("LINE: LINE_LENGTH LONG"), std::string::npos) << run.result.err;
    EXPECT_TRUE(apptest::ends_with(run.result.err, "MARVEK:  error loading grammar.\n")) << run.result.err;
}
