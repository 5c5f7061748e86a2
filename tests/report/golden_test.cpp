// Whole runs of the built program compared byte for byte with expected
// reports and console texts kept in tests/report/golden/. The date line of
// the report and the run-time line of the console are masked.
//
// After a deliberate change of the output, set MARVEK_UPDATE_GOLDEN=1 to
// write the expected files anew, and read every changed line before
// committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/paths.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

struct GoldenCase {
    const char* lpName;      // expected files <name>.report and <name>.console
    const char* lpInput;     // fixture, relative to the source tree
    const char* lpAs;        // the name it is checked under
    const char* lpGrammar;   // grammar fixture copied beside it, or null for the shipped one
    const char* lpAnswers;   // the whole dialogue
};

const GoldenCase aCases[] = {
    // Nothing to report, against the small grammar of these tests.
    {"clean", "tests/report/golden/clean.ged", "CLEAN.GED", "tests/report/golden/golden.gmr",
     "no\nno\ngolden.gmr\nyes\nCLEAN.GED\nyes\n"},
    // Every kind of finding at once: violations (a record type among them),
    // extensions, syntax, context and record cardinality, cross-reference
    // and value findings.
    {"all", "tests/report/golden/all.ged", "ALL.GED", "tests/report/golden/golden.gmr",
     "no\nno\ngolden.gmr\nyes\nALL.GED\nyes\n"},
    // More findings than the five lines asked for, in three sections.
    {"many", "tests/report/golden/many.ged", "MANY.GED", "tests/report/golden/golden.gmr",
     "no\nno\ngolden.gmr\nno\n5\nMANY.GED\nyes\n"},
    // The example of the README against the shipped grammar.
    {"family", "examples/family.ged", "FAMILY.GED", nullptr, "yes\nFAMILY.GED\nyes\n"},
};

std::string mask_report(const std::string& s)
{
    return testsupport::mask_evaluation_date(s);
}

std::string mask_console(const std::string& s)
{
    return testsupport::mask_run_time(s);
}

std::string report_name(const std::string& sAs) { return sAs.substr(0, sAs.find('.')) + ".TXT"; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, ReportAndConsoleAsExpected)
{
    const GoldenCase& c = GetParam();
    const std::string sSource = testsupport::source_dir() + "/";
    const std::string sGolden = sSource + "tests/report/golden/" + c.lpName;
    const std::string sInput = read_file(sSource + c.lpInput);
    ASSERT_FALSE(sInput.empty()) << c.lpInput;

    std::string sDir = testsupport::make_temp_dir();
    write_file(sDir + "/" + c.lpAs, sInput);
    if (c.lpGrammar) write_file(sDir + "/golden.gmr", read_file(sSource + c.lpGrammar));

    testsupport::RunResult r = testsupport::run_marvek(sDir, c.lpAnswers);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string sReport = mask_report(read_file(sDir + "/" + report_name(c.lpAs)));
    std::string sConsole = mask_console(r.err);
    EXPECT_EQ(read_file(sDir + "/" + c.lpAs), sInput) << "the input was changed";
    EXPECT_EQ(r.out, "");
    for (const char* lpWork : {"_gedfxrf.txt", "_gedfxrf.srt", "_gedxrf.txt", "_gedxrf.srt"})
        EXPECT_FALSE(testsupport::file_exists(sDir + "/" + lpWork)) << lpWork;
    testsupport::remove_tree(sDir);

    if (std::getenv("MARVEK_UPDATE_GOLDEN")) {
        write_file(sGolden + ".report", sReport);
        write_file(sGolden + ".console", sConsole);
        return;
    }
    EXPECT_EQ(sReport, read_file(sGolden + ".report"));
    EXPECT_EQ(sConsole, read_file(sGolden + ".console"));
}

INSTANTIATE_TEST_SUITE_P(Runs, Golden, ::testing::ValuesIn(aCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             return std::string(info.param.lpName);
                         });

} // namespace
