// Faults of a line's form through the record pass and whole runs: fields
// separated by runs of blanks are one finding and the record is still
// checked, a walk that stops short says so, lines of UTF-8 are measured in
// characters, and each fault is reported once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/analysis/analysis_support.h"

using analysistest::Outcome;

namespace {

const char* const kGrammar =
    "0 HEAD {1:1}\n"
    "1 SOUR {1:1}\n"
    "1 CHAR {0:1}\n"
    "0 @<XREF:INDI>@ INDI {0:M}\n"
    "1 NAME {0:M}\n"
    "1 SEX {0:1}\n"
    "1 NOTE {0:1}\n"
    "0 TRLR {1:1}\n";

// The codes of the detail file's syntax entries, in order.
std::vector<int> syntax_codes(const std::string& detail)
{
    std::vector<int> v;
    for (size_t i = detail.find("Error("); i != std::string::npos; i = detail.find("Error(", i + 1))
        v.push_back(std::stoi(detail.substr(i + 6, 3)));
    return v;
}

TEST(LineFaults, RunsOfBlanksBetweenFieldsAreOneFindingAndTheRecordIsChecked)
{
    Outcome r;
    analysistest::analyze(r, kGrammar,
                          "0 HEAD\n1 SOUR X\n"
                          "0   @I1@  INDI\n"
                          "1  NAME A /B/\n"
                          "1   SEX M\n"
                          "1  SEX F\n"      // one SEX too many: the walk reached it
                          "1  FOO x\n"      // a tag the grammar lacks
                          "1 NOTE  @x\n"    // blanks after the tag are the value's
                          "0 TRLR\n");
    EXPECT_EQ(syntax_codes(r.detail), (std::vector<int>{298, 298, 298, 298, 298, 290}));
    EXPECT_NE(r.detail.find("Fields separated by more than one blank."), std::string::npos);
    EXPECT_NE(r.detail.find("INDI  SEX context of record (@I1@ INDI) occurred > 1 (maximum)"),
              std::string::npos)
        << r.detail;
    EXPECT_EQ(r.line("INDI"), "@<XREF:INDI>@ INDI {0:M}, c=1");
    EXPECT_EQ(r.line("INDI NAME"), "NAME {0:M}, c=1");
    EXPECT_EQ(r.line("INDI SEX"), "SEX {0:1}, c=2");
    EXPECT_EQ(r.nViolations, 1);  // FOO
}

TEST(LineFaults, AWalkThatStopsShortIsAFinding)
{
    // A line of a level number alone has no tag to match; the rest of its
    // record goes unchecked, and the report says so.
    Outcome r;
    analysistest::analyze(r, kGrammar,
                          "0 HEAD\n1 SOUR X\n0 @I1@ INDI\n1\n1 SEX M\n1 SEX F\n0 @I2@ INDI\n1 SEX M\n0 TRLR\n");
    EXPECT_EQ(syntax_codes(r.detail), (std::vector<int>{204, 289}));
    EXPECT_NE(r.detail.find("Rest of record not checked."), std::string::npos);
    EXPECT_EQ(r.line("TRLR"), "TRLR {1:1}, c=1");  // later records are walked
}

TEST(LineFaults, LinesOfUtf8FilesAreMeasuredInCharacters)
{
    std::string note = "1 NOTE ";
    while (note.size() < 255 + 248) note += "\xC3\xA9";  // 255 characters, 503 bytes
    const struct {
        std::string head;
        std::vector<int> codes;
    } cases[] = {
        {"\xEF\xBB\xBF" "0 HEAD\n1 SOUR X\n", {}},
        {"0 HEAD\n1 SOUR X\n1 CHAR UTF-8\n", {}},
        {"0 HEAD\n1 SOUR X\n1 CHAR ANSEL\n", {297}},
        {"0 HEAD\n1 SOUR X\n", {297}},
    };
    for (const auto& c : cases) {
        Outcome r;
        analysistest::analyze(r, kGrammar, c.head + "0 @I1@ INDI\n" + note + "\n0 TRLR\n");
        EXPECT_EQ(syntax_codes(r.detail), c.codes) << c.head;
    }
}

TEST(LineFaults, EachFaultOfALineIsReportedOnce)
{
    const std::string longNote = "1 NOTE " + std::string(300, 'x');
    const struct {
        std::string records;
        std::vector<int> codes;
    } cases[] = {
        {"0 TRLR", {296}},                                     // read twice, taken once
        {"0 @I1@ INDI\n" + longNote + "\n0 TRLR\n", {297}},
        {"0 @I1@ INDI\n0 NOTE " + std::string(300, 'y') + "\n0 TRLR\n", {297}},  // ends a record
    };
    for (const auto& c : cases) {
        Outcome r;
        analysistest::analyze(r, kGrammar, "0 HEAD\n1 SOUR X\n" + c.records);
        std::vector<int> got = syntax_codes(r.detail);
        EXPECT_EQ(got, c.codes) << c.records.substr(0, 30);
    }
}

// ---- Whole runs ---------------------------------------------------------------

// The report of a run of the built program over text with the shipped
// 5.5 grammar, every finding listed.
std::string report_of(const std::string& text)
{
    std::string dir = testsupport::make_temp_dir();
    testsupport::write_file(dir + "/R.GED", text);
    testsupport::RunResult run = testsupport::run_marvek(dir, "no\nno\nged55.gmr\nno\n999999\nR.GED\nyes\n");
    EXPECT_EQ(run.status, 0) << run.err;
    std::string report = testsupport::read_file(dir + "/R.TXT");
    testsupport::remove_tree(dir);
    return report;
}

// The report's lines with the entries of one syntax code taken out (their
// number in *pnTaken), offsets and syntax counts masked.
std::vector<std::string> masked_lines(const std::string& report, const std::string& sDrop, size_t* pnTaken)
{
    std::vector<std::string> out;
    size_t nTaken = 0;
    size_t i = 0;
    while (i < report.size()) {
        size_t j = report.find('\n', i);
        if (j == std::string::npos) j = report.size();
        std::string line = report.substr(i, j - i);
        i = j + 1;
        if (line.find(sDrop) != std::string::npos) {
            ++nTaken;
            i = report.find('\n', i) + 1;  // and its message line
            continue;
        }
        size_t k = line.find("Near offset ");
        if (k != std::string::npos) line = line.substr(0, k) + "Near offset N.";
        if (line.find("syntax error") != std::string::npos) line = "SYNTAX COUNT";
        out.push_back(line);
    }
    if (pnTaken) *pnTaken = nTaken;
    return out;
}

TEST(LineFaults, DoubledBlanksInARealFileAddOneFindingPerLineAndChangeNoOther)
{
    std::string path = testsupport::corpus_file("samples/royal92.ged");
    if (path.empty()) GTEST_SKIP() << "corpus absent";
    std::string original = testsupport::read_file(path);
    std::string doubled;
    size_t nLines = 0;
    bool bFirstBlank = true;
    for (char ch : original) {
        doubled += ch;
        if (ch == ' ' && bFirstBlank) {
            doubled += ' ';
            bFirstBlank = false;
        }
        if (ch == '\n') {
            ++nLines;
            bFirstBlank = true;
        }
    }
    ASSERT_GT(nLines, 10000u);

    std::string before = testsupport::mask_evaluation_date(report_of(original));
    std::string after = testsupport::mask_evaluation_date(report_of(doubled));
    size_t nBefore = 0, nAfter = 0;
    std::vector<std::string> a = masked_lines(before, "Error(298)", &nBefore);
    std::vector<std::string> b = masked_lines(after, "Error(298)", &nAfter);
    EXPECT_EQ(nBefore, 0u);
    EXPECT_EQ(nAfter, nLines);
    EXPECT_EQ(a, b);  // the same tag, cardinality and cross-reference findings, record by record
}

} // namespace
