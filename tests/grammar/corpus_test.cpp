// The shipped grammars over real GEDCOM files written by others, through the
// whole checker: the torture test files, which use every tag GEDCOM 5.5
// allows, pass but for their known faults; every sample and edge file runs to
// a complete report with either grammar; a 5.5.1 export is clean against the
// 5.5.1 grammar where the 5.5 grammar flags the newer tags; and each
// malformed file gets the finding its fault calls for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/paths.h"

namespace {

struct Verdict {
    int status = -1;
    int signal = 0;
    std::string console;
    std::string report;
    long tags = -1, syntax = -1, xrefs = -1, values = -1, extensions = -1;
};

// The number before a summary line's text, or -1.
long summary_count(const std::string& console, const std::string& text)
{
    size_t at = console.find(text);
    if (at == std::string::npos) return -1;
    size_t tab = console.rfind('\t', at);
    if (tab == std::string::npos) return -1;
    return std::stol(console.substr(tab + 1, at - tab - 1));
}

// Runs the checker on a file's text with a shipped grammar, in a scratch
// folder holding copies of both, with room for 1000 lines per error list.
Verdict check_text(const std::string& name, const std::string& text, const std::string& grammar)
{
    Verdict v;
    std::string dir = testsupport::make_temp_dir();
    testsupport::write_file(dir + "/" + name, text);
    testsupport::write_file(dir + "/" + grammar,
                            testsupport::read_file(testsupport::source_dir() + "/grammar/" + grammar));
    std::string answers = "no\n";
    answers += grammar == "ged55.gmr" ? "yes\n" : "no\n" + grammar + "\n";
    answers += "no\n1000\n" + name + "\nyes\n";
    testsupport::RunResult r = testsupport::run_marvek(dir, answers);
    v.status = r.status;
    v.signal = r.signal;
    v.console = r.err;
    const std::string kWritten = "Detailed report was written to (";
    size_t at = r.err.find(kWritten);
    if (at != std::string::npos) {
        at += kWritten.size();
        v.report = testsupport::read_file(dir + "/" + r.err.substr(at, r.err.find(')', at) - at));
    }
    v.tags = summary_count(r.err, " tag violation(s) found.");
    v.syntax = summary_count(r.err, " syntax error(s) found.");
    v.xrefs = summary_count(r.err, " cross-reference error(s) found.");
    v.values = summary_count(r.err, " value error(s) found.");
    v.extensions = summary_count(r.err, " extension(s) found.");
    testsupport::remove_tree(dir);
    return v;
}

Verdict check(const std::string& path, const std::string& grammar)
{
    return check_text(path.substr(path.rfind('/') + 1), testsupport::read_file(path), grammar);
}

const char* kEnd = "\n\nEnd of Report\n";

bool complete(const Verdict& v)
{
    return v.status == 0 && v.signal == 0 && v.report.size() > strlen(kEnd) &&
           v.report.compare(v.report.size() - strlen(kEnd), strlen(kEnd), kEnd) == 0;
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The rows of the report section that runs from lpFrom to lpTo, as "TAG in
// CONTEXT"; a row indented twice (a note under the row above) is no row.
std::set<std::string> section_rows(const std::string& report, const char* lpFrom, const char* lpTo)
{
    std::set<std::string> rows;
    size_t from = report.find(lpFrom);
    size_t to = report.find(lpTo);
    if (from == std::string::npos || to == std::string::npos) return rows;
    std::stringstream ss(report.substr(from, to - from));
    std::string line;
    bool bRows = false;
    while (std::getline(ss, line)) {
        if (line.rfind("\t---\t", 0) == 0) {
            bRows = true;
            continue;
        }
        if (!bRows || line.size() < 2 || line[1] == '\t') continue;
        std::vector<std::string> cols;
        std::stringstream ls(line.substr(1));
        std::string col;
        while (std::getline(ls, col, '\t')) cols.push_back(col);
        if (cols.size() < 3) continue;
        while (!cols[0].empty() && cols[0].back() == ' ') cols[0].pop_back();
        rows.insert(cols[0] + " in " + cols[2]);
    }
    return rows;
}

std::set<std::string> tag_exceptions(const std::string& report)
{
    return section_rows(report, "TAG EXCEPTIONS:\n", "\nSYNTAX ERRORS:\n");
}

TEST(Corpus, TortureFilesPassButForTheirKnownFaults)
{
    for (const char* file : {"torture/TGC55C.ged", "torture/TGC55CLF.ged", "torture/TGC551.ged",
                             "torture/TGC551LF.ged"}) {
        std::string path = testsupport::corpus_file(file);
        if (path.empty()) GTEST_SKIP() << "corpus file " << file << " is absent";
        SCOPED_TRACE(file);
        Verdict v = check(path, "ged55.gmr");
        ASSERT_TRUE(complete(v)) << v.console;
        EXPECT_EQ(v.tags, 0);
        EXPECT_EQ(v.xrefs, 0);
        EXPECT_EQ(v.values, 0);
        EXPECT_EQ(v.extensions, 1);
        // The single "@" of 2 FILE mailto:support@geditcom.com, and PERSON1's
        // two associations without the TYPE that 5.5 requires.
        EXPECT_EQ(v.syntax, 3);
        EXPECT_EQ(occurrences(v.report, "Error(290):"), 1u);
        EXPECT_EQ(occurrences(v.report, "INDI ASSO TYPE context of record (@PERSON1@ INDI) "
                                        "occurred < 1 (minimum)\n"),
                  2u);
        EXPECT_NE(v.report.find("\t_HME\t1      \tHEAD\n"), std::string::npos);
        EXPECT_NE(v.report.find("THIS EVALUATION IS BASED ON GEDCOM 5.5 GRAMMAR\n"), std::string::npos);
        EXPECT_NE(v.report.find(" produced by GEDitCOM version 2.9.4\n"), std::string::npos);
    }
}

TEST(Corpus, SamplesAndEdgeFilesRunToACompleteReportWithEitherGrammar)
{
    const char* files[] = {
        "samples/royal92.ged",          "samples/pres2020.ged",
        "samples/555SAMPLE.GED",        "samples/MINIMAL555.GED",
        "samples/minimal55.ged",        "samples/minimal551.ged",
        "samples/gramps-sample.ged",    "edge/sex-value-variants.ged",
        "edge/xref-case.ged",           "edge/family-structure-variants.ged",
        "edge/structural-edge-cases.ged", "edge/deep-nesting-levels.ged",
        "edge/cont-conc.ged",           "edge/indented-lines.ged",
        "edge/atsign-55.ged",           "edge/calendar-dates.ged",
    };
    size_t nRun = 0;
    for (const char* file : files) {
        std::string path = testsupport::corpus_file(file);
        if (path.empty()) continue;
        for (const char* grammar : {"ged55.gmr", "ged551.gmr"}) {
            SCOPED_TRACE(std::string(file) + " with " + grammar);
            Verdict v = check(path, grammar);
            EXPECT_TRUE(complete(v)) << v.console;
            std::string signature = grammar == std::string("ged55.gmr") ? "GEDCOM 5.5" : "GEDCOM 5.5.1";
            EXPECT_NE(v.report.find("THIS EVALUATION IS BASED ON " + signature + " GRAMMAR\n"),
                      std::string::npos);
            EXPECT_GE(v.tags, 0);
            nRun++;
        }
    }
    if (nRun == 0) GTEST_SKIP() << "the corpus is absent";
}

// A 5.5.1 export: the tags 5.5.1 added where they stand (e-mail of a
// repository or submitter, map coordinates of places, the name type, the
// multimedia record's FILE structure, a submitter's note) are exceptions to
// the 5.5 grammar and not to the 5.5.1 grammar, which reports only what
// 5.5.1 does not allow either.
TEST(Corpus, NewerExportIsCleanAgainstItsOwnVersion)
{
    std::string path = testsupport::corpus_file("samples/pres2020.ged");
    if (path.empty()) GTEST_SKIP() << "corpus file samples/pres2020.ged is absent";
    const char* newer[] = {
        "EMAIL in REPO",         "EMAIL in SUBM",       "NOTE in SUBM",
        "MAP in INDI BIRT PLAC", "LATI in INDI BIRT PLAC MAP", "LONG in FAM MARR PLAC MAP",
        "TYPE in INDI NAME",     "FILE in OBJE",        "FORM in OBJE FILE",
        "TITL in OBJE FILE",
    };
    Verdict v55 = check(path, "ged55.gmr");
    Verdict v551 = check(path, "ged551.gmr");
    ASSERT_TRUE(complete(v55) && complete(v551));
    std::set<std::string> rows55 = tag_exceptions(v55.report);
    for (const char* row : newer) EXPECT_EQ(rows55.count(row), 1u) << row << " not reported by 5.5";
    EXPECT_EQ(tag_exceptions(v551.report),
              (std::set<std::string>{"CONC in INDI RESI", "FSID in INDI"}));
    EXPECT_EQ(v551.tags, 2);
    EXPECT_LT(v551.syntax, v55.syntax);
}

TEST(Corpus, MalformedFilesGetTheFindingTheirFaultCallsFor)
{
    struct Case {
        const char* file;
        const char* finding;   // in the report; none where the checker looks for no such fault
    } cases[] = {
        {"malformed/blank-lines.ged", nullptr},          // blank lines are passed over
        {"malformed/circular-reference.ged", nullptr},   // ancestry loops are not looked for
        {"malformed/duplicate-xref.ged", "Cross-reference I1 has already been used.\n"},
        {"malformed/invalid-level.ged", "Error(281):"},
        {"malformed/invalid-xref.ged", "INDI: INDI @I1@ pointed to, but was not in  FAM @F999@.\n"},
        {"malformed/level-jump-skip.ged", "Error(281):"},
        {"malformed/level-jump-subordinate.ged", "Error(281):"},
        {"malformed/level-over-99.ged", "Error(281):"},
        {"malformed/missing-header.ged", "(HEAD) Record occurred < 1 (Minimum.)\n"},
        {"malformed/missing-xref.ged", "INDI: INDI @I1@ pointed to, but was not in  FAM @F999@.\n"},
        {"malformed/unterminated-xref.ged", "Error(205):"},
    };
    size_t nRun = 0;
    for (const Case& c : cases) {
        std::string path = testsupport::corpus_file(c.file);
        if (path.empty()) continue;
        SCOPED_TRACE(c.file);
        Verdict v = check(path, "ged55.gmr");
        EXPECT_TRUE(complete(v)) << v.console;
        if (c.finding) {
            EXPECT_NE(v.report.find(c.finding), std::string::npos) << v.report;
        }
        nRun++;
    }
    if (nRun == 0) GTEST_SKIP() << "the corpus is absent";
}

// ---- GEDCOM 7.0 -------------------------------------------------------------

namespace seven {

// The rows of the EXTENSIONS section, as "TAG in CONTEXT" ("documented as
// ..." lines under a row left out).
std::set<std::string> extension_rows(const std::string& report)
{
    return section_rows(report, "EXTENSIONS:\n", "\nDETAIL:\n");
}

// The extension tags a file holds, read from its text: each line whose tag
// begins with "_", as "TAG in CONTEXT" with the tags above it (or "(Record)").
std::set<std::string> underscore_tags(const std::string& text)
{
    std::set<std::string> rows;
    std::vector<std::string> above;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
        if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::stringstream ls(line);
        size_t level;
        std::string tag;
        if (!(ls >> level >> tag)) continue;
        if (tag[0] == '@' && !(ls >> tag)) continue;
        above.resize(std::min(level, above.size()));
        if (tag[0] == '_') {
            std::string context;
            for (const std::string& t : above) context += (context.empty() ? "" : " ") + t;
            rows.insert(tag + " in " + (context.empty() ? "(Record)" : context));
        }
        above.push_back(tag);
    }
    return rows;
}

// The test file of a marriage of two women, with a shared note, @VOID@
// pointers, records without identifiers, the SEX values X and U, a
// submitter of one name and a pointer to a documented extension record.
std::string fixture()
{
    return testsupport::read_file(testsupport::tests_dir() + "/grammar/fixtures/two-women70.ged");
}

} // namespace seven

// FamilySearch's own test files, all valid 7.0: nothing to report but their
// extensions, which are exactly the underscore tags each holds.
TEST(Corpus, SevenFilesAreCleanWithTheSevenGrammar)
{
    std::string dir = testsupport::corpus_file("gedcom70");
    if (dir.empty()) GTEST_SKIP() << "the 7.0 corpus is absent";
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".ged") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 16u);
    for (const std::string& path : files) {
        std::string name = path.substr(path.rfind('/') + 1);
        SCOPED_TRACE(name);
        Verdict v = check(path, "ged70.gmr");
        ASSERT_TRUE(complete(v)) << v.console;
        EXPECT_NE(v.report.find("THIS EVALUATION IS BASED ON GEDCOM 7.0 GRAMMAR\n"), std::string::npos);
        EXPECT_EQ(v.tags, 0) << v.report;
        EXPECT_EQ(v.syntax, 0) << v.report;
        EXPECT_EQ(v.xrefs, 0) << v.report;
        EXPECT_EQ(v.values, 0) << v.report;
        std::set<std::string> want = seven::underscore_tags(testsupport::read_file(path));
        EXPECT_EQ(seven::extension_rows(v.report), want);
        EXPECT_EQ(v.extensions, static_cast<long>(want.size()));
    }
}

// What 7.0 allows and 5.5.1 does not is judged by the grammar in use: the
// same file is clean with ged70.gmr and reported by ged551.gmr.
TEST(Corpus, SevenMeaningsFollowTheGrammarsVersion)
{
    std::string text = seven::fixture();
    Verdict v70 = check_text("two-women70.ged", text, "ged70.gmr");
    ASSERT_TRUE(complete(v70)) << v70.console;
    EXPECT_EQ(v70.tags, 0);
    EXPECT_EQ(v70.syntax, 0);
    EXPECT_EQ(v70.xrefs, 0) << v70.report;
    EXPECT_EQ(v70.values, 0) << v70.report;
    EXPECT_EQ(v70.extensions, 1);
    EXPECT_NE(v70.report.find("\t_USER\t1      \t(Record)\n"
                              "\t\tdocumented as https://gedcom.io/terms/v7/record-SUBM\n"),
              std::string::npos)
        << v70.report;

    Verdict v551 = check_text("two-women70.ged", text, "ged551.gmr");
    ASSERT_TRUE(complete(v551));
    for (const char* finding : {"FAM @F1@ contains HUSB who isn't male.\n",
                                "Cross-reference  has already been used.\n",
                                "Record I1 incorrectly points to record U2.\n",
                                "The NAME in submitter record (@U1@ SUBM) may not be complete.\n",
                                "The SEX value in record (INDI) ought to be M or F.\n"})
        EXPECT_NE(v551.report.find(finding), std::string::npos) << finding;
    EXPECT_EQ(v551.report.find("documented as"), std::string::npos);
}

// Small faults in a valid 7.0 file, each with the one finding it deserves
// and nothing else.
TEST(Corpus, SevenMutationsGetTheFindingEachDeserves)
{
    struct Case {
        const char* why;
        const char* from;   // replaced in the fixture ...
        const char* to;     // ... by this
        long tags, syntax, xrefs, values;
        const char* finding;
    } cases[] = {
        {"a CONC line", "1 CONT on two lines\n", "1 CONT on two lines\n1 CONC and more\n", 1, 0, 0, 0,
         "\tCONC\t1      \tSNOTE\n"},
        {"a pointer to an undefined record", "1 SNOTE @N1@\n", "1 SNOTE @N9@\n", 0, 0, 1, 0,
         "Record I1 incorrectly points to record N9.\n"},
        {"an identifier defined twice", "0 @I2@ INDI\n", "0 @I1@ INDI\n", 0, 0, 2, 0,
         "Cross-reference I1 has already been used.\n"},
        {"an OBJE record without FILE", "1 FILE media/a.jpg\n2 FORM image/jpeg\n", "", 0, 1, 0, 0,
         "OBJE  FILE context of record (@O1@ OBJE) occurred < 1 (minimum)\n"},
        {"a SUBM record without NAME", "0 @U1@ SUBM\n1 NAME Ann\n", "0 @U1@ SUBM\n", 0, 1, 0, 0,
         "SUBM  NAME context of record (@U1@ SUBM) occurred < 1 (minimum)\n"},
        {"lower-case identifiers", "@I2@", "@i2@", 0, 2, 0, 0,
         "Error(201):  \n\t\tInvalid character in cross-reference identifier."},
        {"a banned character", "1 NAME Cy /Ray/\n", "1 NAME Cy \x01 /Ray/\n", 0, 1, 0, 0, "Error(291):"},
        {"a tag begun by a digit", "1 SEX X\n", "1 SEX X\n1 9ABC x\n", 1, 1, 0, 0,
         "Error(203):  \n\t\tInvalid character in tag."},
        {"an underscore alone as a tag", "1 SEX X\n", "1 SEX X\n1 _ x\n", 0, 1, 0, 0,
         "Error(204):  \n\t\tMissing tag or invalid tag length."},
        {"a SEX value 7.0 lacks", "1 SEX X\n", "1 SEX male\n", 0, 0, 0, 1,
         "The SEX value in record (INDI) ought to be M, F, X or U.\n"},
        {"a SEX value in lower case", "1 SEX U\n", "1 SEX u\n", 0, 0, 0, 1,
         "The SEX value in record (INDI) ought to be M, F, X or U.\n"},
    };
    std::string base = seven::fixture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string text = base;
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        for (; at != std::string::npos; at = text.find(c.from, at + strlen(c.to)))
            text.replace(at, strlen(c.from), c.to);
        Verdict v = check_text("mutant70.ged", text, "ged70.gmr");
        ASSERT_TRUE(complete(v)) << v.console;
        EXPECT_EQ(v.tags, c.tags) << v.report;
        EXPECT_EQ(v.syntax, c.syntax) << v.report;
        EXPECT_EQ(v.xrefs, c.xrefs) << v.report;
        EXPECT_EQ(v.values, c.values) << v.report;
        EXPECT_NE(v.report.find(c.finding), std::string::npos) << v.report;
    }
}

} // namespace
