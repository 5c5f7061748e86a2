// Cross-reference capture and checks: the record pass captures the links
// through the "pointer" and "xpointer" hooks, then the family and the
// pointer passes write their findings to the error file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/xref.h"
#include "tests/analysis/analysis_support.h"

namespace {

struct XrefRun {
    std::string errors;   // the error file after both passes
    int32_t nCount = 0;   // cross-reference error counter
    int16_t nFamily = 0;  // results of the two passes
    int16_t nPointer = 0;
};

// Runs the record pass over `gedcom` with the shipped grammar, then both
// cross-reference passes, in a scratch folder (the family pass reopens
// "_gedfxrf.txt" by name).
XrefRun run_xref(const std::string& gedcom) {
    XrefRun x;
    std::string dir = testsupport::make_temp_dir();
    char szOld[4096];
    if (getcwd(szOld, sizeof szOld) == nullptr || chdir(dir.c_str()) != 0) {
        ADD_FAILURE() << "cannot enter " << dir;
        return x;
    }
    set_xref_file_handle(std::fopen("_gedfxrf.txt", "w+"));
    set_sort_file_handle(std::tmpfile());
    set_xref_file2_handle(std::tmpfile());
    set_sort_file2_handle(std::tmpfile());
    {
        analysistest::Outcome r;
        analysistest::analyze(r, analysistest::shipped_grammar(), gedcom);
        testing::internal::CaptureStderr();
        x.nFamily = analyze_family_cross_references();
        x.nPointer = x.nFamily < 0 ? -2 : analyze_cross_references();
        testing::internal::GetCapturedStderr();
        x.errors = analysistest::stream_text(get_xref_file_handle());
        x.nCount = get_xref_error_count();
    }  // closes every work file
    if (chdir(szOld) != 0) ADD_FAILURE() << "cannot return to " << szOld;
    testsupport::remove_tree(dir);
    return x;
}

size_t count_lines(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// `gedcom` run with the capture area at its smallest (4 KiB), so that it is
// written out many times; the number of times in *pnSpills.
XrefRun run_xref_spilled(const std::string& gedcom, int32_t* pnSpills) {
    size_t nOld = set_xref_capture_budget(4096);
    XrefRun spilled = run_xref(gedcom);
    *pnSpills = get_xref_spill_count();
    set_xref_capture_budget(nOld);
    return spilled;
}

const char* kHead =
    "0 HEAD\n1 SOUR TEST\n1 SUBM @U1@\n1 GEDC\n2 VERS 5.5\n2 FORM LINEAGE-LINKED\n1 CHAR ASCII\n"
    "0 @U1@ SUBM\n1 NAME Tester\n1 ADDR Somewhere\n";

TEST(Xref, EveryFindingWithItsTextInOrder) {
    std::string dir = testsupport::tests_dir() + "/analysis/fixtures/xref/";
    XrefRun x = run_xref(testsupport::read_file(dir + "findings.ged"));
    EXPECT_EQ(x.nFamily, 0);
    EXPECT_EQ(x.nPointer, 0);
    EXPECT_EQ(x.errors, testsupport::read_file(dir + "findings.txt"));
    EXPECT_EQ(static_cast<size_t>(x.nCount), count_lines(x.errors));
}

TEST(Xref, HusbandAndWifeSex) {
    struct Case {
        const char* sexLine;  // of both spouses
        bool bFinding;
    } cases[] = {{"1 SEX M\n", false}, {"1 SEX F\n", true}, {"", true}, {"1 SEX m\n", true}};
    for (const Case& c : cases) {
        std::string ged = std::string(kHead) + "0 @I1@ INDI\n" + c.sexLine +
                          "1 FAMS @F1@\n0 @F1@ FAM\n1 HUSB @I1@\n0 TRLR\n";
        XrefRun x = run_xref(ged);
        EXPECT_EQ(x.errors, c.bFinding ? "FAM @F1@ contains HUSB who isn't male.\n" : "") << c.sexLine;
    }
}

// A consistent family of two spouses and `nChildren` children.
std::string family(const char* husband, const char* wife, int nChildren) {
    std::string ged = kHead;
    ged += std::string("0 @") + husband + "@ INDI\n1 SEX M\n1 FAMS @F1@\n";
    ged += std::string("0 @") + wife + "@ INDI\n1 SEX F\n1 FAMS @F1@\n";
    std::string fam = std::string("0 @F1@ FAM\n1 HUSB @") + husband + "@\n1 WIFE @" + wife + "@\n";
    for (int i = 1; i <= nChildren; i++) {
        std::string id = std::to_string(i);
        ged += "0 @C" + id + "@ INDI\n1 FAMC @F1@\n";
        fam += "1 CHIL @C" + id + "@\n";
    }
    return ged + fam + "0 TRLR\n";
}

TEST(Xref, ConsistentFilesGiveNoLine) {
    // Identifiers alike in their first 12 characters must not interleave.
    XrefRun x = run_xref(family("I1234567890123", "I1234567890124", 2));
    EXPECT_EQ(x.errors, "");
    EXPECT_EQ(x.nCount, 0);
    // A family with more links than a batch first holds is examined whole.
    x = run_xref(family("H1", "W1", 200));
    EXPECT_EQ(x.errors, "");
    EXPECT_EQ(x.nCount, 0);
}

TEST(Xref, LargeFamilyStillFindsSecondHusband) {
    std::string ged = family("H1", "W1", 150);
    ged.insert(ged.find("0 TRLR"), "1 HUSB @H2@\n0 @H2@ INDI\n1 SEX M\n1 FAMS @F1@\n");
    EXPECT_EQ(run_xref(ged).errors, "More than one husband in family F1\n");
}

TEST(Xref, IdentifiersDifferingOnlyInCaseAreTwoRecords) {
    // @F1@ and @f1@ are two families, both consistent; I1 is husband in
    // both. Their records sort together case-folded and must not interleave.
    const std::string ged = std::string(kHead) +
                            "0 @I1@ INDI\n1 SEX M\n1 FAMS @F1@\n1 FAMS @f1@\n"
                            "0 @I2@ INDI\n1 SEX F\n1 FAMS @F1@\n"
                            "0 @i2@ INDI\n1 SEX F\n1 FAMS @f1@\n"
                            "0 @C1@ INDI\n1 FAMC @F1@\n0 @c1@ INDI\n1 FAMC @f1@\n"
                            "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @C1@\n"
                            "0 @f1@ FAM\n1 HUSB @I1@\n1 WIFE @i2@\n1 CHIL @c1@\n0 TRLR\n";
    XrefRun x = run_xref(ged);
    EXPECT_EQ(x.errors, "");
    EXPECT_EQ(x.nCount, 0);

    // Findings of such identifiers stay each identifier's own, in the
    // folded order with the exact identifier breaking the tie.
    const std::string faults = std::string(kHead) +
                               "0 @n1@ NOTE x\n0 @N1@ NOTE y\n0 @N1@ NOTE z\n"
                               "0 @I1@ INDI\n1 NOTE @n1@\n1 NOTE @N1@\n1 NOTE @n2@\n1 NOTE @N2@\n0 TRLR\n";
    x = run_xref(faults);
    EXPECT_EQ(x.errors,
              "Cross-reference N1 has already been used.\n"
              "Record I1 incorrectly points to record N2.\n"
              "Record I1 incorrectly points to record n2.\n");
}


// ---- Identifiers and the capture budget ---------------------------------------

TEST(Xref, IdentifiersDifferingInCaseOrLongAreTheirOwn) {
    // @F1@ and @f1@ are two families, each consistent; identifiers of any
    // length keep their whole text (alike in their first 22 characters here).
    std::string longA = "INDIVIDUAL_WITH_A_LONG_IDENTIFIER_A";
    std::string longB = "INDIVIDUAL_WITH_A_LONG_IDENTIFIER_B";
    std::string ged = std::string(kHead) +
                      "0 @I1@ INDI\n1 SEX M\n1 FAMS @F1@\n0 @i1@ INDI\n1 SEX M\n1 FAMS @f1@\n"
                      "0 @F1@ FAM\n1 HUSB @I1@\n0 @f1@ FAM\n1 HUSB @i1@\n"
                      "0 @" + longA + "@ INDI\n1 FAMC @F1@\n"
                      "0 @" + longB + "@ INDI\n1 NOTE @" + longA + "X@\n0 TRLR\n";
    XrefRun x = run_xref(ged);
    EXPECT_EQ(x.errors, "INDI: INDI @" + longA + "@ pointed to, but was not in  FAM @F1@.\n" +
                            "Record " + longB + " incorrectly points to record " + longA + "X.\n");

    // Identifiers about eight bytes long, alike in their first eight.
    ged = std::string(kHead) +
          "0 @ABCDEFG@ NOTE a\n0 @ABCDEFGH@ NOTE b\n0 @ABCDEFGH@ NOTE c\n0 @ABCDEFGHI@ NOTE d\n"
          "0 @I1@ INDI\n1 NOTE @ABCDEFGHJ@\n1 NOTE @ABCDEFGHI@\n1 NOTE @ABCDEFGHIJ@\n1 NOTE @ABCDEFGH@\n"
          "1 NOTE @ABCDEFG@\n0 TRLR\n";
    x = run_xref(ged);
    EXPECT_EQ(x.errors,
              "Cross-reference ABCDEFGH has already been used.\n"
              "Record I1 incorrectly points to record ABCDEFGHIJ.\n"
              "Record I1 incorrectly points to record ABCDEFGHJ.\n");
}

TEST(Xref, ShortIdentifiersDifferingInAnyByte) {
    // Identifiers of 1 to 7 bytes, each pointed to as it is and with one of
    // its bytes changed: only the changed ones are undefined.
    const std::string kFull = "ABCDEFG";
    std::string ged = kHead, pointers = "0 @I1@ INDI\n";
    std::vector<std::string> undefined;
    for (size_t n = 1; n <= kFull.size(); n++) {
        std::string id = kFull.substr(0, n);
        ged += "0 @" + id + "@ NOTE n\n";
        pointers += "1 NOTE @" + id + "@\n";
        for (size_t i = 0; i < n; i++) {
            std::string other = id;
            other[i] = 'x';
            pointers += "1 NOTE @" + other + "@\n";
            undefined.push_back(other);
        }
    }
    XrefRun x = run_xref(ged + pointers + "0 TRLR\n");
    EXPECT_EQ(count_lines(x.errors), undefined.size()) << x.errors;
    for (const std::string& id : undefined)
        EXPECT_NE(x.errors.find("Record I1 incorrectly points to record " + id + ".\n"), std::string::npos) << id;
}

TEST(Xref, LinksWithOnlyEmptyIdentifiers) {
    // No identifier text at all is captured: nothing is read from an empty
    // text area.
    XrefRun x = run_xref("0 HEAD\n0 FAM\n1 HUSB\n0 TRLR\n");
    EXPECT_EQ(x.errors, "FAM:  INDI @@ was in, but didn't point to FAM @@.\n");
}

// Families, duplicates and undefined pointers enough for many runs under a
// small budget, with holders that tie in their first 11 characters.
std::string many_links(int nFamilies) {
    std::string ged = kHead;
    for (int i = 0; i < nFamilies; i++) {
        std::string n = std::to_string(i);
        std::string f = "F" + n;
        ged += "0 @H" + n + "@ INDI\n1 SEX " + (i % 7 == 0 ? "F" : "M") + "\n1 FAMS @" + f + "@\n";
        ged += "0 @W" + n + "@ INDI\n1 SEX F\n1 FAMS @" + f + "@\n";
        ged += "0 @" + f + "@ FAM\n1 HUSB @H" + n + "@\n1 WIFE @W" + n + "@\n1 CHIL @C" + n + "@\n";
        if (i % 5 == 0) ged += "1 CHIL @C" + n + "@\n1 WIFE @W" + std::to_string(i + 1) + "@\n";
        if (i % 3 == 0) ged += "0 @C" + n + "@ INDI\n1 FAMC @" + f + "@\n";
        if (i % 11 == 0) ged += "0 @W" + n + "@ INDI\n";  // defined twice, far apart
        if (i % 13 == 0) ged += "0 @HOLDER_SAME_" + n + "@ INDI\n1 NOTE @N" + std::to_string(i % 4) + "@\n";
        if (i % 17 == 0) ged += "0 @holder_same_" + n + "@ INDI\n1 NOTE @N" + std::to_string(i % 4) + "@\n";
    }
    return ged + "0 TRLR\n";
}

TEST(Xref, RunsWrittenPastTheBudgetGiveTheSameFindings) {
    std::string ged = many_links(600);
    XrefRun whole = run_xref(ged);
    EXPECT_EQ(get_xref_spill_count(), 0);
    int32_t nSpills = 0;
    XrefRun spilled = run_xref_spilled(ged, &nSpills);
    EXPECT_GT(nSpills, 10);
    EXPECT_EQ(spilled.nFamily, 0);
    EXPECT_EQ(spilled.nPointer, 0);
    EXPECT_EQ(spilled.errors, whole.errors);
    EXPECT_EQ(spilled.nCount, whole.nCount);
    EXPECT_GT(count_lines(whole.errors), 500u);
    EXPECT_EQ(static_cast<size_t>(whole.nCount), count_lines(whole.errors));
}

// A family whose links lie far apart, in many runs under a small budget,
// among families with nothing to report: its groups are merged from every
// run that holds a part of them, each group's links in input order.
TEST(Xref, FamilyInManyRunsIsCheckedAsOne) {
    auto filler = [](int nFrom, int nTo) {
        std::string s;
        for (int i = nFrom; i < nTo; i++) {
            std::string n = std::to_string(i);
            s += "0 @X" + n + "@ INDI\n1 SEX M\n1 FAMS @G" + n + "@\n0 @Y" + n + "@ INDI\n1 SEX F\n1 FAMS @G" + n +
                 "@\n0 @G" + n + "@ FAM\n1 HUSB @X" + n + "@\n1 WIFE @Y" + n + "@\n";
        }
        return s;
    };
    std::string ged = std::string(kHead) + "0 @F0@ FAM\n1 HUSB @A@\n1 WIFE @B@\n" + filler(0, 100) +
                      "0 @A@ INDI\n1 SEX F\n1 FAMS @F0@\n" + filler(100, 200) +
                      "0 @F0@ FAM\n1 HUSB @C@\n1 CHIL @A@\n" + filler(200, 300) +
                      "0 @B@ INDI\n1 FAMS @F0@\n1 FAMS @F0@\n1 FAMS @F0@\n0 TRLR\n";
    const std::string expect =
        "Multiple references from family F0 to individual A.\n"
        "FAM @F0@ contains HUSB who isn't male.\n"
        "FAM @F0@ contains WIFE who isn't female.\n"
        "FAM:  INDI @C@ was in, but didn't point to FAM @F0@.\n"
        "More than one husband in family F0\n"
        "Cross-reference F0 has already been used.\n";
    XrefRun whole = run_xref(ged);
    EXPECT_EQ(whole.errors, expect);
    int32_t nSpills = 0;
    XrefRun spilled = run_xref_spilled(ged, &nSpills);
    EXPECT_GT(nSpills, 3);
    EXPECT_EQ(spilled.errors, expect);
    EXPECT_EQ(spilled.nCount, 6);
}

// Links far more than identifiers: an area's links are ordered in memory of
// their own rather than in its table's, and give what small runs give.
TEST(Xref, ManyLinksOfFewIdentifiers) {
    std::string ged = std::string(kHead) + "0 @N0@ NOTE a\n0 @N1@ NOTE b\n";
    for (int i = 0; i < 60; i++) {
        ged += "0 @P" + std::to_string(59 - i) + "@ INDI\n";  // holders in descending order
        for (int k = 0; k < 30; k++) ged += "1 NOTE @" + std::string(k % 2 ? "N" : "n") + std::to_string(k % 5) + "@\n";
    }
    ged += "0 @F1@ FAM\n";
    for (int k = 0; k < 700; k++) ged += "1 CHIL @C" + std::to_string(k % 7) + "@\n";
    for (int k = 0; k < 7; k += 2) ged += "0 @C" + std::to_string(k) + "@ INDI\n1 FAMC @F1@\n";
    ged += "0 TRLR\n";
    XrefRun whole = run_xref(ged);
    int32_t nSpills = 0;
    XrefRun spilled = run_xref_spilled(ged, &nSpills);
    EXPECT_GT(nSpills, 2);
    EXPECT_EQ(whole.nPointer, 0);
    EXPECT_EQ(spilled.errors, whole.errors);
    // 1,800 pointers, all but those to N0, N1 undefined (n0 and n1 too); a
    // family finding for each of the seven children.
    EXPECT_EQ(count_lines(whole.errors), 1800u - 360u + 7u);
    // Of an identifier's pointers, the holders' order, each holder's in input order.
    std::string p0 = "Record P0 incorrectly points to record n0.\n";
    std::string expect = p0 + p0 + p0 + "Record P1 incorrectly points to record n0.\n";
    EXPECT_EQ(whole.errors.substr(whole.errors.find("Record"), expect.size()), expect);
}

// ---- Work files that fail ---------------------------------------------------------

enum WorkSlot { FAMILY_RUNS, DEFINITION_RUNS, POINTER_RUNS };

struct FailedRun {
    int16_t nFamily = 0, nPointer = 0;
};

// Runs the record pass and both passes with the given work file replaced by
// `fpOther` (or damaged after the capture when null), the budget small
// enough for several runs.
FailedRun run_with(WorkSlot slot, FILE* fpOther) {
    FailedRun f;
    std::string dir = testsupport::make_temp_dir();
    char szOld[4096];
    if (getcwd(szOld, sizeof szOld) == nullptr || chdir(dir.c_str()) != 0) {
        ADD_FAILURE() << "cannot enter " << dir;
        return f;
    }
    FILE* aFiles[3] = {std::tmpfile(), std::tmpfile(), std::tmpfile()};
    if (fpOther != nullptr) {
        std::fclose(aFiles[slot]);
        aFiles[slot] = fpOther;
    }
    set_xref_file_handle(std::fopen("_gedfxrf.txt", "w+"));
    set_sort_file_handle(aFiles[FAMILY_RUNS]);
    set_xref_file2_handle(aFiles[DEFINITION_RUNS]);
    set_sort_file2_handle(aFiles[POINTER_RUNS]);
    size_t nOld = set_xref_capture_budget(4096);
    {
        analysistest::Outcome r;
        analysistest::analyze(r, analysistest::shipped_grammar(), many_links(200));
        if (fpOther == nullptr) {
            // Lengths past any identifier, over the whole file after its header.
            FILE* fp = aFiles[slot];
            std::fflush(fp);
            std::fseek(fp, 20, SEEK_SET);
            for (int i = 0; i < 4096; i++) std::fputc(0x7F, fp);
            std::fflush(fp);
        }
        testing::internal::CaptureStderr();
        f.nFamily = analyze_family_cross_references();
        f.nPointer = analyze_cross_references();
        testing::internal::GetCapturedStderr();
    }
    set_xref_capture_budget(nOld);
    if (chdir(szOld) != 0) ADD_FAILURE() << "cannot return to " << szOld;
    testsupport::remove_tree(dir);
    return f;
}

TEST(Xref, UnwritableOrDamagedRunFilesAreFailuresOfTheirPass) {
    struct Case {
        WorkSlot slot;
        bool bFull;  // on a full device, else damaged
        int16_t nFamily, nPointer;
    } cases[] = {
        {FAMILY_RUNS, true, -1, 0},     {DEFINITION_RUNS, true, 0, -1}, {POINTER_RUNS, true, 0, -1},
        {FAMILY_RUNS, false, -1, 0},    {DEFINITION_RUNS, false, 0, -1}, {POINTER_RUNS, false, 0, -1},
    };
    for (const Case& c : cases) {
        FILE* fp = nullptr;
        if (c.bFull && (fp = std::fopen("/dev/full", "w+")) == nullptr) GTEST_SKIP() << "no /dev/full";
        FailedRun f = run_with(c.slot, fp);
        EXPECT_EQ(f.nFamily, c.nFamily) << c.slot << (c.bFull ? " full" : " damaged");
        EXPECT_EQ(f.nPointer, c.nPointer) << c.slot << (c.bFull ? " full" : " damaged");
    }
}

}  // namespace
