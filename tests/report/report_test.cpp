// The status report: work-file sections with their limit, the layout of the
// whole report, the grammar signature, the summary, the date, and reports
// that cannot be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "analysis/counters.h"
#include "analysis/viewtree.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gedtree.h"
#include "report/gedrpt.h"
#include "sys/handles.h"
#include "tests/analysis/analysis_support.h"
#include "tests/ged/tree_build.h"
#include "tests/report/report_support.h"
#include "tests/support/paths.h"

namespace {

using reporttest::capture;
using reporttest::work_file;

// A syntax entry of the detail work file, as the syntax handler writes it.
std::string syntax_entry(int n)
{
    // The offset makes each entry different: n = 1 gives "Near offset 101." and n = 20 gives 120.
    // A comparison therefore shows which findings were printed and in what order, not just how
    // many.
    return "Error(281):  \n\tSkipped a level number.  Near offset " + std::to_string(100 + n) + ".\n";
}

// The same entry as the report prints it.
std::string printed_entry(int n)
{
    // The section puts one tab before each line it copies. The second line of an entry already
    // starts with a tab, so it comes out with two.
    return "\tError(281):  \n\t\tSkipped a level number.  Near offset " + std::to_string(100 + n) + ".\n";
}

// Both ends are included, so entries(1, 20, ...) gives 20 entries, and nFrom above nTo would give
// an empty string. Passing syntax_entry builds the text of the work file, and passing
// printed_entry builds what the report should show for the same numbers.
std::string entries(int nFrom, int nTo, std::string (*fn)(int))
{
    std::string s;
    for (int i = nFrom; i <= nTo; i++) s += fn(i);
    return s;
}

// Both notes end in an empty line and stand before the count sentence. They are expected only when
// the work file holds something; for a missing or empty file the "No ... errors found." line
// stands alone.
const char* kSyntaxNote = "\t(Invalid line syntax or {min:max} occurrence exceptions)\n\n";
const char* kXrefNote = "\t(Non-existent identifiers, invalid record types, missing back pointers)\n\n";

// report_syntax_errors on a work file holding sFile (or none), with the set
// limit nLimit.
std::string section(const std::string* psFile, const char* lpType, int32_t nCount, int16_t nLimit)
{
    // The limit is shared state that outlives the call, so it is set for every section. Otherwise
    // a case would run with whatever limit the case before it left behind.
    set_detail_error_count(nLimit);
    // A null psFile stands for a work file that was never opened, while an empty string gives an
    // open file with nothing in it. work_file leaves the stream at its end, so the section has to
    // go back to the start itself before it can read any finding.
    FILE* fpIn = psFile ? work_file(*psFile) : nullptr;
    // The result is checked inside the lambda because capture drops what its function returns. It
    // has to be 1 in every case, also when there is no file to read.
    std::string s = capture([&](FILE* fp) { EXPECT_EQ(report_syntax_errors(fpIn, fp, lpType, nCount), 1); });
    // The section only reads its input and leaves it open, so the stream is closed here by the
    // helper that made it.
    if (fpIn) fclose(fpIn);
    return s;
}

// The counts 3 and 2 are passed although there is no text to print. Whether the work file holds
// anything decides for the "No ... errors found." sentence, not the counter.
TEST(WorkFileSection, NoFileOrEmptyFileSaysNoErrors)
{
    const std::string sEmpty;
    EXPECT_EQ(section(nullptr, "syntax", 3, 20), "\tNo syntax errors found.\n");
    EXPECT_EQ(section(&sEmpty, "value format", 2, 20), "\tNo value format errors found.\n");
    EXPECT_EQ(section(&sEmpty, "cross-reference", 0, 20), "\tNo cross-reference errors found.\n");
}

// The limit counts findings: a syntax entry's two lines are one finding.
TEST(WorkFileSection, LimitCountsFindings)
{
    const std::string s25 = entries(1, 25, syntax_entry);
    // The 25 entries are 50 lines in the file. With a limit of 20 the output must run to offset
    // 120, which is 40 lines; counting lines instead would stop after entry 10. An empty line
    // follows the count sentence only when the note about the limit is printed.
    EXPECT_EQ(section(&s25, "syntax", 25, 20),
              std::string(kSyntaxNote) + "\t25 syntax errors were found.  (Only the first 20 are printed.)\n\n" +
                  entries(1, 20, printed_entry));

    const std::string s15 = entries(1, 15, syntax_entry);
    EXPECT_EQ(section(&s15, "syntax", 15, 20),
              std::string(kSyntaxNote) + "\t15 syntax errors were found.\n" + entries(1, 15, printed_entry));

    // A limit equal to the count prints everything, without the note.
    EXPECT_EQ(section(&s15, "syntax", 15, 15),
              std::string(kSyntaxNote) + "\t15 syntax errors were found.\n" + entries(1, 15, printed_entry));

    // Zero or negative limits print as many findings as the count.
    const std::string s3 = entries(1, 3, syntax_entry);
    // With a count of 3, both limits must print all three findings and leave out the note about
    // the limit, so zero does not mean that nothing is printed.
    for (int16_t nLimit : {0, -3})
        EXPECT_EQ(section(&s3, "syntax", 3, nLimit),
                  std::string(kSyntaxNote) + "\t3 syntax errors were found.\n" + entries(1, 3, printed_entry))
            << "limit " << nLimit;

    // A count below the findings in the file prints only the count.
    EXPECT_EQ(section(&s3, "syntax", 2, 20),
              std::string(kSyntaxNote) + "\t2 syntax errors were found.\n" + entries(1, 2, printed_entry));
    // A count above them prints what the file holds.
    EXPECT_EQ(section(&s3, "syntax", 9, 0),
              std::string(kSyntaxNote) + "\t9 syntax errors were found.\n" + entries(1, 3, printed_entry));
}

// One-line and two-line findings are mixed here, so the number of lines printed cannot be worked
// out from the limit alone.
TEST(WorkFileSection, MixedEntriesAndLongLinesStayWhole)
{
    const std::string sCard = "INDI  BIRT context of record (@I1@ INDI) occurred > 1 (maximum)\n";
    const std::string sFile = syntax_entry(1) + sCard + syntax_entry(2) + sCard;
    // The file has four findings in six lines. The limit of 3 takes entry 1 (two lines), the
    // cardinality line and entry 2 (two lines), five lines in all, and drops only the last
    // cardinality line.
    EXPECT_EQ(section(&sFile, "syntax", 4, 3),
              std::string(kSyntaxNote) + "\t4 syntax errors were found.  (Only the first 3 are printed.)\n\n" +
                  printed_entry(1) + "\t" + sCard + printed_entry(2));

    // A line longer than one read is printed in pieces, each after a tab,
    // and counts as one finding.
    const std::string sLong = "Record " + std::string(290, 'x') + " incorrectly points to record X1.\n";
    // sLong is 331 characters with its newline: 7 for "Record ", 290 for the x's and 34 for the
    // rest. Pieces of at most 119 characters split it into 119, 119 and 93, and only the last
    // piece ends in a newline, so the tabs of the later pieces appear in the middle of the printed
    // line.
    const std::string sXref = sLong + "Cross-reference I1 has already been used.\n";
    EXPECT_EQ(section(&sXref, "cross-reference", 2, 1),
              std::string(kXrefNote) + "\t2 cross-reference errors were found.  (Only the first 1 are printed.)\n\n" +
                  "\t" + sLong.substr(0, 119) + "\t" + sLong.substr(119, 119) + "\t" + sLong.substr(238));
}

// The count sentence changes its noun and verb for exactly one finding: "1 cross-reference error
// was found." against "2 value format errors were found."
TEST(WorkFileSection, NotesAndCountSentences)
{
    const std::string sOne = "Cross-reference I1 has already been used.\n";
    EXPECT_EQ(section(&sOne, "cross-reference", 1, 20),
              std::string(kXrefNote) + "\t1 cross-reference error was found.\n\t" + sOne);
    // The value section has no note of its own here.
    const std::string sValues = "The SEX value in record (@I1@ INDI) ought to be M or F.\n"
                                "The NAME in record (@I2@ INDI) is missing a '/' character.\n";
    EXPECT_EQ(section(&sValues, "value format", 2, 20),
              "\t2 value format errors were found.\n\tThe SEX value in record (@I1@ INDI) ought to be M or F.\n"
              "\tThe NAME in record (@I2@ INDI) is missing a '/' character.\n");
    // A count of 0 with findings in the file: the note and an empty line.
    const std::string s2 = entries(1, 2, syntax_entry);
    // The file is not empty, so the "No syntax errors found." sentence does not apply, and a count
    // of 0 gives neither a count sentence nor any finding.
    EXPECT_EQ(section(&s2, "syntax", 0, 20), std::string(kSyntaxNote) + "\n");
}

// The clock is read before and after the call, because the day may change while the test runs. The
// date may match either reading.
TEST(DateString, MonthDayYear)
{
    // The date takes 12 characters and a terminating null, 13 bytes, so 20 leaves room to spare.
    char szDate[20];
    time_t tBefore = time(nullptr);
    std::string sDate = get_date_string(szDate);
    time_t tAfter = time(nullptr);
    // "Mmm dd, yyyy"
    static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The index is checked against the length first, so a date that is too short gives false
    // instead of a read past its end.
    auto digit = [&](size_t i) { return i < sDate.size() && sDate[i] >= '0' && sDate[i] <= '9'; };
    // The length is tested first, which guards the indexing further on. A month must be found at a
    // multiple of 3 in kMonths, so "Feb" at 3 passes while "anF" at 1 does not. The separate npos
    // test is needed because npos, the largest size_t, is itself divisible by 3 for 32-bit and
    // 64-bit sizes and would pass the first test.
    bool bForm = sDate.size() == 12 && kMonths.find(sDate.substr(0, 3)) % 3 == 0 &&
                 kMonths.find(sDate.substr(0, 3)) != std::string::npos && sDate[3] == ' ' &&
                 sDate[4] >= '0' && sDate[4] <= '3' && digit(5) && sDate.compare(6, 2, ", ") == 0 &&
                 digit(8) && digit(9) && digit(10) && digit(11);
    EXPECT_TRUE(bForm) << sDate;
    char szExpected[2][20];
    for (int i = 0; i < 2; i++) {
        time_t t = i == 0 ? tBefore : tAfter;
        struct tm tmNow;
        // The expected date is in local time, and %d pads the day to two digits, as in "Mar 05,
        // 2024". In the C locale %b gives the English month names that the form check looks for.
        localtime_r(&t, &tmNow);
        strftime(szExpected[i], sizeof szExpected[i], "%b %d, %Y", &tmNow);
    }
    EXPECT_TRUE(sDate == szExpected[0] || sDate == szExpected[1]) << sDate;
}

// ---- The whole report ---------------------------------------------------------

const char* kInstructions =
    "This report presents an analysis of the file identified below to determine\n"
    "the GEDCOM file's compliance to the GEDCOM grammar file use in this run.\n"
    "\n"
    "The information is provided as a courtesy with no warranty\n"
    "of any kind.  The user is solely responsible for any use of this\n"
    "information.  The most current version of this program and of the\n"
    "official grammar file corresponding with The GEDCOM Standard may be\n"
    "obtained by anonymous ftp to " MARVEK_DIST_HOST ", in the directory\n"
    MARVEK_DIST_PATH ".\n"
    "\n"
    "This version, Beta 0.9, is submitted for use by the GEDCOM community.\n"
    "Please send suggestions to " MARVEK_CONTACT ".\n"
    "\n"
    "\n";

// The counters a report is written with, given in tests as a brace list, so the order of the
// members matters. {2, 1, 1, 1, 2} means 2 violations, 1 extension, 1 syntax, 1 value and 2
// cross-reference errors. Values come before cross-references here, while the report prints
// cross-references first.
struct Counts {
    int nViolations, nExtensions, nSyntax, nValues, nXref;
};

// Runs the record pass on a grammar and a file (so that the run's table
// holds their contexts), then generate_status_report with the given work
// files and counters, the report going to a temporary file (or to
// fpReport). Gives the report with its date line replaced by "DATE".
class StatusReport : public treebuild::TreePool {
protected:
    // The base class comes last, after the outcome and the streams of the test are gone.
    void TearDown() override
    {
        outcome_.reset();
        // Each setter returns the handle it replaces, so setting null both clears the shared
        // handle for the next test and gives back the stream to close. A handle already cleared,
        // for example by close_status_report, comes back null and is skipped.
        for (FILE* fp : {set_detail_file_handle(nullptr), set_xref_file_handle(nullptr),
                         set_value_file_handle(nullptr), set_report_file_handle(nullptr)})
            if (fp) fclose(fp);
        treebuild::TreePool::TearDown();
    }

    // The counters are brought to zero first, whatever the analysis or an earlier case left in
    // them, and then raised one by one. The sentences of the summary can thus be tested apart from
    // the contexts in the view, and the caller has to pass numbers that fit the data where the two
    // should agree.
    void set_counts(const Counts& c)
    {
        reset_error_count();
        reset_extension_count();
        reset_syntax_error_count();
        reset_value_error_count();
        reset_xref_error_count();
        for (int i = 0; i < c.nViolations; i++) increment_error_count();
        for (int i = 0; i < c.nExtensions; i++) increment_extension_count();
        for (int i = 0; i < c.nSyntax; i++) increment_syntax_error_count();
        for (int i = 0; i < c.nValues; i++) increment_value_error_count();
        for (int i = 0; i < c.nXref; i++) increment_xref_error_count();
    }

    void analyze(const std::string& sGrammar, const std::string& sData)
    {
        // The old outcome is destroyed before the new one is made. A plain assignment would
        // construct the new Outcome while the old one is still alive and run the old destructor
        // after it.
        outcome_.reset();
        outcome_ = std::make_unique<analysistest::Outcome>();
        analysistest::analyze(*outcome_, sGrammar, sData);
        release_view_lookup();  // as the run does before its report
        // The fixture's pool is made the current one again after the analysis, so a report starts
        // from a known pool and tests can compare ged_get_pool() with pool_ afterwards.
        ged_set_pool(pool_);
    }

    // Needs an analysis before it, as the tag sections and the detail come from that run. An
    // argument left out gives an empty work file, not a missing one. With lpnResult the caller
    // judges the result; without it the report must succeed with 0.
    std::string report(const Counts& c, const std::string& sDetail = "", const std::string& sXref = "",
                       const std::string& sValues = "", int16_t* lpnResult = nullptr)
    {
        set_counts(c);
        // The setters return the work files of the previous report, which are closed here, so
        // several reports can be made in one test.
        for (FILE* fp : {set_detail_file_handle(work_file(sDetail)), set_xref_file_handle(work_file(sXref)),
                         set_value_file_handle(work_file(sValues))})
            if (fp) fclose(fp);
        FILE* fpReport = tmpfile();
        set_report_file_handle(fpReport);
        int16_t nResult = generate_status_report(outcome_ ? outcome_->ndView : nullptr,
                                                 "FAMILY.GED produced by SYS1 version 2.0");
        if (lpnResult) *lpnResult = nResult;
        else EXPECT_EQ(nResult, 0);
        // Reading the text does not close the report. Its handle stays set, so a test can still
        // call close_status_report afterwards.
        std::string s = reporttest::stream_text(fpReport);
        return testsupport::mask_evaluation_date(s);
    }

    std::string run(const std::string& sGrammar, const std::string& sData, const Counts& c,
                    const std::string& sDetail = "", const std::string& sXref = "",
                    const std::string& sValues = "", int16_t* lpnResult = nullptr)
    {
        analyze(sGrammar, sData);
        return report(c, sDetail, sXref, sValues, lpnResult);
    }

    // Owns the view that generate_status_report reads, so it has to live until the report is
    // written.
    std::unique_ptr<analysistest::Outcome> outcome_;
};

// Counted contexts, a context never met (GEDC), a violation under INDI
// BIRT, an undefined record type and an extension.
const char* kGrammar =
    "0 HEAD {1:1}\n"
    "1 GEDC {1:1}\n"
    "2 SIGNATURE GEDCOM 5.5\n"
    "1 SOUR {1:1}\n"
    "0 INDI {0:M}\n"
    "1 BIRT {0:1}\n";
// The third XYZ stands under the _UID of the second record and is a context of its own. INDI BIRT
// XYZ is therefore counted 2, not 3.
const char* kData =
    "0 HEAD\n1 SOUR SYS1\n"
    "0 @I1@ INDI\n1 BIRT\n2 XYZ a\n2 XYZ b\n1 _UID 1\n"
    "0 @I2@ INDI\n1 _UID 2\n2 XYZ c\n"
    "0 @X1@ FOO\n";

// The whole text is compared, so a changed blank line or a section out of order fails here.
TEST_F(StatusReport, WholeLayoutInOrder)
{
    // Set here because the limit is shared and the section tests leave other values in it.
    set_detail_error_count(20);
    // The 2 violations are contexts, not lines: XYZ under INDI BIRT, met three times, and the
    // record type FOO. GEDC is in the grammar but never met, so it is missing from the detail. The
    // one extension is listed in its own section and not mentioned in the summary.
    std::string sReport = run(kGrammar, "0 HEAD\n1 SOUR SYS1\n0 @I1@ INDI\n1 BIRT\n2 XYZ a\n2 XYZ b\n2 XYZ c\n"
                              "1 _UID 1\n0 @I2@ INDI\n1 _UID 2\n0 @X1@ FOO\n",
                              {2, 1, 1, 1, 2}, syntax_entry(1),
                              "Record @I1@ incorrectly points to record F9.\n"
                              "Cross-reference I1 has already been used.\n",
                              "The SEX value in record (@I1@ INDI) ought to be M or F.\n");
    EXPECT_EQ(sReport,
              std::string("\n\nGEDCOM SYNTAX STATUS REPORT, MARVEK Version Beta 0.9\n"
                          "Evaluation Date: DATE\n"
                          "\n") +
                  kInstructions +
                  "THIS EVALUATION IS BASED ON GEDCOM 5.5 GRAMMAR\n"
                  "\n"
                  "\tThe file FAMILY.GED produced by SYS1 version 2.0\n"
                  "\tcontained the following exception(s):\n"
                  "\tThere were 2 tag exceptions.\n"
                  "\tThere was 1 syntax error.\n"
                  "\tThere were 2 cross-reference errors.\n"
                  "\tThere was 1 value format error.\n"
                  "\n\n"
                  "TAG EXCEPTIONS:\n"
                  "\tThe following are non-standard tags or tags out of context.\n"
                  "\tThese exceptions indicate a potential incompatibility and \n"
                  "\tshould be discussed with the product developer or vendor.\n"
                  "\n"
                  "\tTag\tCount  \tContext Where Found\n"
                  "\t---\t-------\t-------------------\n"
                  "\tXYZ \t3      \tINDI BIRT\n"
                  "\tFOO \t1      \t(Record)\n"
                  "\n"
                  "SYNTAX ERRORS:\n" +
                  kSyntaxNote +
                  "\t1 syntax error was found.\n" + printed_entry(1) +
                  "\n"
                  "CROSS-REFERENCE ERRORS:\n" +
                  kXrefNote +
                  "\t2 cross-reference errors were found.\n"
                  "\tRecord @I1@ incorrectly points to record F9.\n"
                  "\tCross-reference I1 has already been used.\n"
                  "\n"
                  "VALUE FORMAT ERRORS:\n"
                  "\t(This version of MARVEK does not check for any value format\n"
                  "\terrors, except for minimum name, sex, and submitter information)\n"
                  "\n"
                  "\t1 value format error was found.\n"
                  "\tThe SEX value in record (@I1@ INDI) ought to be M or F.\n"
                  "\n"
                  "EXTENSIONS:\n"
                  "\tThe following extensions to the grammar were found:\n"
                  "\n"
                  "\tTag\tCount  \tParent Context Where Found\n"
                  "\t---\t-------\t--------------------------\n"
                  "\t_UID\t2      \tINDI\n"
                  "\n"
                  "DETAIL:\n"
                  "\t(Count of GEDCOM line occurrences, User Extensions,and Violations.)\n"
                  "\t\t{n:m} shows specified {MINimum:MAXimum} occurrences\n"
                  "\t\t c=n  shows the actual occurrence(s) of the context.\n"
                  "\n"
                  "    HEAD {1:1}, c=1\n"
                  "      SOUR {1:1}, c=1\n"
                  "    INDI {0:M}, c=2\n"
                  "      BIRT {0:1}, c=1\n"
                  "        XYZ c=3, Exception\n"
                  "      _UID c=2, Extension\n"
                  "    FOO c=1, Exception\n"
                  "\n"
                  "\n\nEnd of Report\n");
}

// One extension and no other finding still gives "There were NO exceptions encountered.";
// extensions do not count as exceptions.
TEST_F(StatusReport, NoFindingsAndOnlyExtensions)
{
    std::string sReport = run("0 HEAD {1:1}\n0 INDI {0:M}\n", "0 HEAD\n0 INDI\n1 _UID\n", {0, 1, 0, 0, 0});
    // Gives the text from lpFrom up to, but not including, lpTo. If a mark is missing or the two
    // are in the wrong order it gives "?", so the comparison fails with a readable text instead of
    // substr throwing on npos.
    auto between = [&](const char* lpFrom, const char* lpTo) {
        size_t a = sReport.find(lpFrom), b = sReport.find(lpTo);
        return a == std::string::npos || b == std::string::npos || b < a ? std::string("?")
                                                                          : sReport.substr(a, b - a);
    };
    // With a count of zero the tag and value sections say "None.", while the syntax and
    // cross-reference sections have a sentence of their own.
    EXPECT_EQ(between("THIS EVALUATION", "DETAIL:"),
              "THIS EVALUATION IS BASED ON AN UKNOWN GRAMMAR\n"
              "\n"
              "\tThere were NO exceptions encountered.\n"
              "\n\n"
              "TAG EXCEPTIONS:\n\tNone.\n"
              "\n"
              "SYNTAX ERRORS:\n\tNo syntax errors found.\n"
              "\n"
              "CROSS-REFERENCE ERRORS:\n\tNo cross-reference errors found.\n"
              "\n"
              "VALUE FORMAT ERRORS:\n"
              "\t(This version of MARVEK does not check for any value format\n"
              "\terrors, except for minimum name, sex, and submitter information)\n"
              "\n"
              "\tNone.\n"
              "\n"
              "EXTENSIONS:\n"
              "\tThe following extensions to the grammar were found:\n"
              "\n"
              "\tTag\tCount  \tParent Context Where Found\n"
              "\t---\t-------\t--------------------------\n"
              "\t_UID\t1      \tINDI\n"
              "\n");
}

TEST_F(StatusReport, GrammarSignature)
{
    // The data's SIGNATURE has the value x, which must not show up in the evaluation line either.
    // Used twice in a row, it raises the count to 2.
    const std::string sCounted = "0 HEAD\n1 GEDC\n2 SIGNATURE x\n";
    // The 26-letter signature is expected back as A to S, so at most 19 characters of it are
    // printed. The value abc=1.0 must stay whole although "c=1" in it looks like a count.
    const struct { const char* lpGrammar; std::string sData; const char* lpLine; } aCases[] = {
        {"0 HEAD\n1 GEDC\n", "", "THIS EVALUATION IS BASED ON AN UKNOWN GRAMMAR\n"},
        {"0 HEAD\n1 GEDC\n2 SIGNATURE\n", "", "THIS EVALUATION IS BASED ON AN UNKNOWN GRAMMAR\n"},
        {"0 HEAD\n1 GEDC\n2 SIGNATURE GEDCOM 5.5.1\n", "", "THIS EVALUATION IS BASED ON GEDCOM 5.5.1 GRAMMAR\n"},
        {"0 HEAD\n1 GEDC\n2 SIGNATURE ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", "",
         "THIS EVALUATION IS BASED ON ABCDEFGHIJKLMNOPQRS GRAMMAR\n"},
        // A SIGNATURE line in the data is counted into the grammar's line;
        // the evaluation names the grammar, not the count.
        {"0 HEAD\n1 GEDC\n2 SIGNATURE GEDCOM 5.5\n", sCounted, "THIS EVALUATION IS BASED ON GEDCOM 5.5 GRAMMAR\n"},
        {"0 HEAD\n1 GEDC\n2 SIGNATURE\n", sCounted + sCounted, "THIS EVALUATION IS BASED ON AN UNKNOWN GRAMMAR\n"},
        {"0 HEAD\n1 GEDC\n2 SIGNATURE abc=1.0\n", "", "THIS EVALUATION IS BASED ON abc=1.0 GRAMMAR\n"},
        // ... or added to a grammar that has none.
        {"0 HEAD\n1 GEDC\n", sCounted, "THIS EVALUATION IS BASED ON AN UKNOWN GRAMMAR\n"},
    };
    for (const auto& c : aCases) {
        std::string sReport = run(c.lpGrammar, c.sData, {0, 0, 0, 0, 0});
        EXPECT_NE(sReport.find(c.lpLine), std::string::npos) << c.lpGrammar << c.sData;
    }
}

TEST_F(StatusReport, SummarySingularAndPlural)
{
    // One violation is worded "1 tag violation encountered", several are "tag exceptions". A kind
    // with a count of zero gets no line at all, and the 5 extensions of the second case are not
    // mentioned.
    const struct { Counts c; const char* lpSummary; } aCases[] = {
        {{1, 0, 1, 1, 1},
         "\tThere was 1 tag violation encountered.\n\tThere was 1 syntax error.\n"
         "\tThere was 1 cross-reference error.\n\tThere was 1 value format error.\n"},
        {{3, 5, 0, 0, 4}, "\tThere were 3 tag exceptions.\n\tThere were 4 cross-reference errors.\n"},
        {{0, 0, 2, 7, 0}, "\tThere were 2 syntax errors.\n\tThere were 7 value format errors.\n"},
    };
    for (const auto& c : aCases) {
        std::string sReport = run("0 HEAD\n", "", c.c);
        // The expected text runs from the file sentence to the next heading without a gap, so a
        // line too many for a zero count is caught as well as a missing one.
        std::string sExpected = std::string("\tThe file FAMILY.GED produced by SYS1 version 2.0\n"
                                            "\tcontained the following exception(s):\n") +
                                c.lpSummary + "\n\nTAG EXCEPTIONS:\n";
        EXPECT_NE(sReport.find(sExpected), std::string::npos) << c.lpSummary;
    }
}

TEST_F(StatusReport, RestoresTheCurrentPool)
{
    run("0 HEAD\n", "0 HEAD\n", {0, 0, 0, 0, 0});
    EXPECT_EQ(ged_get_pool(), pool_);
}

// Without a pool of its own the report is still written whole.
int16_t nPoolErrors = 0;
// Only code 2 is counted; errors with other codes pass through without changing the number.
int16_t count_pool_errors(int16_t nCode, NODE*)
{
    if (nCode == 2) nPoolErrors++;
    return 1;
}
// Fails for every size, so nothing asked of the heap through this hook is granted while it is
// installed.
void* refuse_heap(size_t) { return nullptr; }

// The analysis comes first because it needs a working heap; the refusal is meant for the report
// alone.
TEST_F(StatusReport, WrittenWithoutAPoolOfItsOwn)
{
    analyze(kGrammar, kData);
    nPoolErrors = 0;
    ged_set_error_handler(count_pool_errors);
    ged_set_heap_alloc(refuse_heap);
    std::string sReport = report({2, 1, 0, 0, 0});
    // The hook is shared state, so the refusal ends right after the report, before the checks and
    // the teardown.
    ged_set_heap_alloc(nullptr);
    EXPECT_EQ(nPoolErrors, 2);
    EXPECT_NE(sReport.find("\tXYZ \t2      \tINDI BIRT\n"), std::string::npos);
    EXPECT_NE(sReport.find("        XYZ c=2, Exception\n"), std::string::npos);
    // "\nEnd of Report\n" is 15 characters. Finding it as the tail shows that the writing went on
    // to the last line.
    EXPECT_EQ(sReport.substr(sReport.size() - 15), "\nEnd of Report\n");
    EXPECT_EQ(ged_get_pool(), pool_);
}

// A report that cannot be written completely is a failure, not a report.
TEST_F(StatusReport, WriteFailuresAreReported)
{
    // On Linux /dev/full opens normally, but every write to it fails as if the disk were full. On
    // systems without it the test is skipped.
    FILE* fpFull = fopen("/dev/full", "w");
    if (!fpFull) GTEST_SKIP() << "no /dev/full";
    analyze(kGrammar, kData);
    set_counts({2, 1, 0, 0, 0});
    set_report_file_handle(fpFull);
    EXPECT_EQ(generate_status_report(outcome_->ndView, "X.GED produced by  version "), -1);
    EXPECT_EQ(close_status_report(), -1);
    // The handle is cleared even though the close failed, so TearDown does not close the same
    // stream a second time.
    EXPECT_EQ(get_report_file_handle(), nullptr);

    // A close that cannot write the last buffered bytes fails as well.
    fpFull = fopen("/dev/full", "w");
    ASSERT_NE(fpFull, nullptr);
    // These few bytes stay in the stream's buffer, so fputs itself succeeds and the error appears
    // only when closing flushes them.
    fputs("End of Report\n", fpFull);
    set_report_file_handle(fpFull);
    EXPECT_EQ(close_status_report(), -1);

    // No report file at all.
    EXPECT_EQ(generate_status_report(outcome_->ndView, ""), -1);
    EXPECT_EQ(close_status_report(), -1);

    // A report written whole closes cleanly.
    int16_t nResult = -2;
    report({0, 0, 0, 0, 0}, "", "", "", &nResult);
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(close_status_report(), 0);
}

} // namespace
