// Runs of files that declare a version: the notice on the console and in the
// report when the grammar checks another version, nothing new otherwise;
// ZIP archives refused before anything is written.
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
