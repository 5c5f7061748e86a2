// The record-structure pass: count annotations, contexts the grammar lacks
// (violations and extensions, counted exactly), records that end their walk,
// progress lines, bounded work areas and work-file write failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/analysis/analysis_support.h"

using analysistest::Outcome;

namespace {

const char* const kGrammar =
    "0 HEAD {1:1}\n"
    "1 SOUR {1:1}\n"
    "2 VERS {0:1}\n"
    "0 @<XREF:INDI>@ INDI {0:M}\n"
    "1 NAME {0:M}\n"
    "1 SEX {0:1}\n"
    "1 NOTE\n"
    "1 BIRT {0:1}\n"
    "2 DATE {0:1}\n"
    "0 TRLR {1:1}\n";

std::string file(const std::string& records)
{
    return "0 HEAD\n1 SOUR X\n" + records + "0 TRLR\n";
}

// The contexts below context nId, in order, as their lines read.
std::vector<std::string> children_of(int32_t nId)
{
    const RunResults& t = run_results();
    std::vector<std::string> a;
    for (int32_t n = t.first_child(nId); n >= 0; n = t.next_child(nId, n)) a.push_back(t.line_text(n));
    return a;
}

TEST(RecordPass, CountsRecordsAndLines)
{
    Outcome r;
    analysistest::analyze(r, kGrammar,
                          file("0 @I1@ INDI\n1 NAME A /B/\n1 NAME C /D/\n1 NOTE x\n"
                               "0 @I2@ INDI\n1 BIRT\n2 DATE 1900\n"));
    EXPECT_EQ(r.nResult, 0);
    EXPECT_EQ(r.line("HEAD"), "HEAD {1:1}, c=1");
    EXPECT_EQ(r.line("HEAD SOUR"), "SOUR {1:1}, c=1");
    EXPECT_EQ(r.line("HEAD SOUR VERS"), "VERS {0:1}");  // never occurred
    EXPECT_EQ(r.line("INDI"), "@<XREF:INDI>@ INDI {0:M}, c=2");
    EXPECT_EQ(r.line("INDI NAME"), "NAME {0:M}, c=2");
    EXPECT_EQ(r.line("INDI NOTE"), "NOTE c=1");  // an empty value gets c=1 alone
    EXPECT_EQ(r.line("INDI BIRT DATE"), "DATE {0:1}, c=1");
    EXPECT_EQ(r.line("TRLR"), "TRLR {1:1}, c=1");
    EXPECT_EQ(r.nViolations + r.nExtensions + r.nSyntax, 0);
    EXPECT_EQ(r.detail, "");
}

TEST(RecordPass, ACountInsideAGrammarValueIsTheOneRaised)
{
    Outcome r;
    analysistest::analyze(r, "0 INDI {0:M}\n1 NOTE abc=7 {0:1}\n", "0 INDI\n1 NOTE x\n");
    EXPECT_EQ(r.line("INDI NOTE"), "NOTE abc=8");
}

TEST(RecordPass, ExtensionsAreCountedOncePerContext)
{
    Outcome r;
    analysistest::analyze(r, kGrammar,
                          file("0 @I1@ INDI\n1 _UID 1\n2 DATE x\n"
                               "0 @I2@ INDI\n1 _UID 2\n"));
    EXPECT_EQ(r.line("INDI _UID"), "_UID c=2");
    // A line below a user-defined line is added without mark or count.
    EXPECT_EQ(r.line("INDI _UID DATE"), "DATE c=1");
    EXPECT_FALSE(r.violation("INDI _UID"));
    EXPECT_FALSE(r.violation("INDI _UID DATE"));
    EXPECT_EQ(r.nExtensions, 1);
    EXPECT_EQ(r.nViolations, 0);
}

TEST(RecordPass, ViolationsAreMarkedAndCountedOncePerContext)
{
    Outcome r;
    analysistest::analyze(r, kGrammar,
                          file("0 @I1@ INDI\n1 XYZ a\n2 ABC b\n0 @I2@ INDI\n1 XYZ c\n"));
    EXPECT_EQ(r.line("INDI XYZ"), "XYZ c=2");
    EXPECT_TRUE(r.violation("INDI XYZ"));
    EXPECT_EQ(r.line("INDI XYZ ABC"), "ABC c=1");
    EXPECT_TRUE(r.violation("INDI XYZ ABC"));
    // The added context is the last child of INDI.
    EXPECT_EQ(children_of(r.context("INDI")).back(), "XYZ c=2");
    EXPECT_EQ(r.nViolations, 2);
    EXPECT_EQ(r.nExtensions, 0);
}

TEST(RecordPass, CountsOfAddedContextsAreExact)
{
    // Two XYZ in the record where XYZ is first met count 2, not 1; a record
    // type the grammar lacks counts 1 for one record and 2 for two.
    Outcome r;
    analysistest::analyze(r, kGrammar,
                          file("0 @I1@ INDI\n1 XYZ a\n1 NAME n\n1 XYZ b\n1 BIRT\n2 XYZ c\n"
                               "0 @I2@ INDI\n1 XYZ d\n"
                               "0 @Z1@ ZZZ\n1 NOTE a\n1 NOTE b\n2 CONT c\n"
                               "0 @Z2@ ZZZ\n1 NOTE c\n"
                               "0 @Q1@ QQQ\n"));
    EXPECT_EQ(r.line("INDI XYZ"), "XYZ c=3");
    EXPECT_EQ(r.line("INDI BIRT XYZ"), "XYZ c=1");
    EXPECT_EQ(r.line("ZZZ"), "ZZZ c=2");
    EXPECT_EQ(r.line("ZZZ NOTE"), "NOTE c=3");
    EXPECT_EQ(r.line("ZZZ NOTE CONT"), "CONT c=1");
    EXPECT_EQ(r.line("QQQ"), "QQQ c=1");
    EXPECT_TRUE(r.violation("ZZZ"));
    EXPECT_EQ(children_of(r.context("ZZZ")), std::vector<std::string>{"NOTE c=3"});
    // INDI XYZ, INDI BIRT XYZ, ZZZ, ZZZ NOTE, ZZZ NOTE CONT, QQQ.
    EXPECT_EQ(r.nViolations, 6);
}

TEST(RecordPass, DataLinesTaggedLikeHooksAreViolations)
{
    // "-" and "+" are tags like any other: a line with one is a violation,
    // counted and listed, never a hook, and the next record is counted and
    // checked as ever.
    Outcome r;
    analysistest::analyze(r, kGrammar,
                          file("0 @I1@ INDI\n1 - x\n1 + y\n2 + z\n"
                               "0 @I2@ INDI\n1 NAME A /B/\n1 SEX M\n1 SEX F\n1 - w\n"));
    EXPECT_EQ(r.line("INDI -"), "- c=2");
    EXPECT_EQ(r.line("INDI +"), "+ c=1");
    EXPECT_EQ(r.line("INDI + +"), "+ c=1");
    EXPECT_TRUE(r.violation("INDI -") && r.violation("INDI +") && r.violation("INDI + +"));
    EXPECT_EQ(r.nViolations, 3);
    EXPECT_EQ(r.line("INDI"), "@<XREF:INDI>@ INDI {0:M}, c=2");
    EXPECT_EQ(r.line("INDI NAME"), "NAME {0:M}, c=1");
    EXPECT_EQ(r.detail, "INDI  SEX context of record (@I2@ INDI) occurred > 1 (maximum)\n");
    EXPECT_EQ(r.console.find("303"), std::string::npos) << r.console;
}

TEST(RecordPass, RecordWithoutTagEndsItsWalkOnly)
{
    Outcome r;
    analysistest::analyze(r, kGrammar, file("0 @I1@\n1 NAME x\n0 @I2@ INDI\n1 NAME y\n"));
    EXPECT_EQ(r.nResult, 0);
    EXPECT_EQ(r.line("INDI"), "@<XREF:INDI>@ INDI {0:M}, c=1");
    EXPECT_EQ(r.line("INDI NAME"), "NAME {0:M}, c=1");
    EXPECT_EQ(r.nViolations, 0);
    // Nothing was added for it: the root still has the grammar's records.
    EXPECT_EQ(children_of(0).size(), 3u);
    EXPECT_EQ(r.line("TRLR"), "TRLR {1:1}, c=1");
}

TEST(RecordPass, ShowsProgressEveryTenRecords)
{
    std::string records;
    for (int i = 1; i <= 23; ++i) records += "0 @I" + std::to_string(i) + "@ INDI\n";
    Outcome r;
    analysistest::analyze(r, kGrammar, file(records));  // 25 records with HEAD and TRLR
    EXPECT_EQ(r.console, "10          \r20          \r");
}

TEST(RecordPass, LastRecordWhoseLastLineSkipsALevelIsAnalysed)
{
    Outcome r;
    analysistest::analyze(r, kGrammar, "0 HEAD\n1 SOUR X\n0 TRLR\n2 FOO\n");
    EXPECT_EQ(r.line("TRLR"), "TRLR {1:1}, c=1");
    EXPECT_EQ(r.detail.find("Record occurred"), std::string::npos) << r.detail;
    EXPECT_NE(r.detail.find("Error(281)"), std::string::npos);
}

TEST(RecordPass, LongestTagsFitTheWorkAreas)
{
    // A tag of 254 characters (the longest a line can carry) gets its
    // context; the walk matches it and goes on with the next line.
    std::string tag(254, 'Q');
    Outcome r;
    analysistest::analyze(r, kGrammar,
                          file("0 @I1@ INDI\n1 " + tag + "\n1 NAME x\n0 @I2@ INDI\n1 " + tag + "\n"));
    EXPECT_EQ(r.line(("INDI " + tag).c_str()), tag + " c=2");
    EXPECT_EQ(r.line("INDI NAME"), "NAME {0:M}, c=1");
    EXPECT_EQ(r.nViolations, 1);
}

TEST(RecordPass, DeepContextsAreCountedExactly)
{
    // 101 levels of 31-character tags below INDI, twice: far more than a
    // tag path area holds, and every level counted twice.
    std::string tag(31, 'A'), record = "0 @I1@ INDI\n", path = "INDI";
    for (int level = 1; level <= 101; ++level) record += std::to_string(level) + " " + tag + "\n";
    Outcome r;
    analysistest::analyze(r, kGrammar, file(record + record + record));
    for (int level = 1; level <= 101; ++level) {
        path += " " + tag;
        ASSERT_EQ(r.line(path.c_str()), tag + " c=3") << level;
    }
    EXPECT_EQ(r.nViolations, 101);
}

TEST(RecordPass, LinesAreCountedWhereTheyAreMatched)
{
    // Two INDI definitions: records match the first, which lacks NAME, so
    // NAME is added below it and every NAME line counts there, once; the
    // second definition's NAME is never met.
    Outcome r;
    analysistest::analyze(r, "0 INDI {0:M}\n1 SEX {0:1}\n0 INDI {0:M}\n1 NAME {0:M}\n",
                          "0 @I1@ INDI\n1 NAME a\n0 @I2@ INDI\n1 NAME b\n1 NAME c\n");
    EXPECT_EQ(children_of(run_results().first_child(0)), (std::vector<std::string>{"SEX {0:1}", "NAME c=3"}));
    int32_t nSecond = run_results().next_child(0, run_results().first_child(0));
    EXPECT_EQ(children_of(nSecond), std::vector<std::string>{"NAME {0:M}"});
    EXPECT_EQ(r.nViolations, 1);
}

TEST(RecordPass, CountsGrowAcrossWidthsAndFromGrammarValues)
{
    struct Case {
        const char* grammarLine;  // the NOTE line below INDI
        int lines;                // NOTE lines in the data
        const char* expected;
    } cases[] = {
        {"1 NOTE {0:M}", 9, "NOTE {0:M}, c=9"},
        {"1 NOTE {0:M}", 10, "NOTE {0:M}, c=10"},
        {"1 NOTE {0:M}", 100, "NOTE {0:M}, c=100"},
        {"1 NOTE {0:M}", 1000, "NOTE {0:M}, c=1000"},
        {"1 NOTE c=0", 1, "NOTE c=1"},
        {"1 NOTE c=09", 2, "NOTE c=11"},             // read as 9, then written plainly
        {"1 NOTE   c=5", 1, "NOTE c=6"},             // the blanks before the value go
        {"1 NOTE c=5 {0:M}", 2, "NOTE c=7"},         // whatever follows the count goes
        {"1 NOTE c=+8", 1, "NOTE c=9"},
        {"1 NOTE x=1 c=2 c=3", 1, "NOTE x=1 c=3"},   // the first count is the one
    };
    for (const Case& c : cases) {
        std::string data = "0 @I1@ INDI\n";
        for (int i = 0; i < c.lines; ++i) data += "1 NOTE n\n";
        Outcome r;
        analysistest::analyze(r, std::string("0 INDI {0:M}\n") + c.grammarLine + "\n", data);
        EXPECT_EQ(r.line("INDI NOTE"), c.expected) << c.grammarLine << " x" << c.lines;
    }
}

TEST(RecordPass, WorkFileWriteFailureFailsThePass)
{
    struct Case {
        const char* name;
        bool detail;
        std::string data;
        const char* message;
    } cases[] = {
        {"detail", true, file("0 @I1@ INDI\n1 NAME @x\n"), "the detail work file could not be written"},
        {"value", false, file("0 @I1@ INDI\n1 NAME \n"), "the value work file could not be written"},
    };
    for (const Case& c : cases) {
        FILE* fpFull = fopen("/dev/full", "w");
        if (!fpFull) GTEST_SKIP() << "no /dev/full";
        Outcome r;
        analysistest::analyze(r, kGrammar, c.data, c.detail ? fpFull : nullptr,
                              c.detail ? nullptr : fpFull);
        EXPECT_EQ(r.nResult, -1) << c.name;
        EXPECT_NE(r.console.find(c.message), std::string::npos) << c.name << ": " << r.console;
    }
}

// A hook that notes each call as "<line> <mark>" (the mark of its hook
// line) and stops the record at the line whose value is "stop".
std::string gTrace;
int16_t trace_hook(NODE* ndData, NODE* ndHook)
{
    const char* lpLine = ged_get_line(ndData);
    gTrace += std::string(lpLine ? lpLine : "") + " " + ged_hook_mark(ndHook) + "\n";
    const char* lpValue = ged_get_value(ndData);
    return lpValue && strcmp(lpValue, "stop") == 0 ? VIEW_STATUS_STOP_RECORD : 1;
}

TEST(RecordPass, HooksRunBeforeAndAfterEachLinesChildren)
{
    // Each matched line: its pre hooks, its children, its post hooks, then
    // its next sibling, at every depth and for lines with and without
    // children. A stop in a post hook ends the record's walk there: what
    // follows is counted where its path leads, and the record is said to be
    // checked only in part.
    const char* grammar =
        "0 @<XREF:INDI>@ INDI {0:M}\n1 - trace\n1 + trace\n"
        "1 NAME {0:M}\n2 - trace\n2 + trace\n"
        "1 BIRT {0:1}\n2 + trace\n2 DATE {0:1}\n3 - trace\n3 + trace\n";
    struct Case {
        const char* data;
        const char* trace;
        const char* counts;  // as the lines of NAME, BIRT and DATE show them
    } cases[] = {
        {"0 @I1@ INDI\n1 NAME a\n1 BIRT\n2 DATE d\n1 NAME b\n",
         "@I1@ INDI -\nNAME a -\nNAME a +\nDATE d -\nDATE d +\nBIRT +\nNAME b -\nNAME b +\n@I1@ INDI +\n",
         "c=2 c=1 c=1"},
        {"0 @I1@ INDI\n1 NAME stop\n1 BIRT\n2 DATE d\n", "@I1@ INDI -\nNAME stop -\n", "c=1 c=1 c=1"},
        {"0 @I1@ INDI\n1 BIRT\n2 DATE stop\n1 NAME b\n1 BIRT\n", "@I1@ INDI -\nDATE stop -\n",
         "c=1 c=2 c=1"},
        // BIRT has a post hook only: the stop comes after the line.
        {"0 @I1@ INDI\n1 BIRT stop\n1 NAME b\n1 BIRT\n2 DATE d\n", "@I1@ INDI -\nBIRT stop +\n",
         "c=1 c=2 c=1"},
    };
    for (const Case& c : cases) {
        gTrace.clear();
        Outcome r;
        analysistest::analyze(r, grammar, c.data, nullptr, nullptr,
                              [](NODE*) { ASSERT_EQ(ged_register_view_function("trace", trace_hook), 0); });
        EXPECT_EQ(gTrace, c.trace) << c.data;
        auto count = [&](const char* path) {
            std::string l = r.line(path);
            return l.substr(l.find("c="));
        };
        EXPECT_EQ(count("INDI NAME") + " " + count("INDI BIRT") + " " + count("INDI BIRT DATE"), c.counts) << c.data;
        EXPECT_EQ(r.detail.find("Error(289)") != std::string::npos, strstr(c.data, "stop") != nullptr) << r.detail;
    }
}

} // namespace
