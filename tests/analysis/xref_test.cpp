// Cross-reference capture and checks: the record pass fills the two work
// files through the "pointer" and "xpointer" hooks, then the family and the
// pointer passes write their findings to the error file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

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

// ---- The passes on work files written directly ---------------------------------

struct DirectRun {
    std::string errors;
    int16_t nFamily = 0, nPointer = 0;
};

// Runs both passes over the given family and pointer work file contents.
DirectRun run_passes(const std::string& familyRecords, const std::string& pointerRecords,
                     FILE* fpFamilyWork = nullptr) {
    DirectRun d;
    std::string dir = testsupport::make_temp_dir();
    char szOld[4096];
    if (getcwd(szOld, sizeof szOld) == nullptr || chdir(dir.c_str()) != 0) {
        ADD_FAILURE() << "cannot enter " << dir;
        return d;
    }
    FILE* fpFamily = fpFamilyWork != nullptr ? fpFamilyWork : std::fopen("_gedfxrf.txt", "w+");
    std::fwrite(familyRecords.data(), 1, familyRecords.size(), fpFamily);
    FILE* fpPointer = std::tmpfile();
    std::fwrite(pointerRecords.data(), 1, pointerRecords.size(), fpPointer);
    set_xref_file_handle(fpFamily);
    set_sort_file_handle(std::tmpfile());
    set_xref_file2_handle(fpPointer);
    set_sort_file2_handle(std::tmpfile());
    reset_xref_error_count();
    testing::internal::CaptureStderr();
    d.nFamily = analyze_family_cross_references();
    d.nPointer = analyze_cross_references();
    testing::internal::GetCapturedStderr();
    d.errors = analysistest::stream_text(get_xref_file_handle());
    close_all_working_files(0);
    if (chdir(szOld) != 0) ADD_FAILURE() << "cannot return to " << szOld;
    testsupport::remove_tree(dir);
    return d;
}

TEST(Xref, WorkFilesOfAnyContentStayWithinTheirFields) {
    // Identifier fields without a single blank, and a type letter no pass
    // writes: texts are cut at the field, and nothing loops.
    std::string family = std::string(23, 'A') + std::string(23, 'B') + "FH \n";
    std::string pointer = std::string(23, 'X') + "P" + std::string(23, 'Y') + "T\n" +
                          std::string(23, 'Z') + "Q" + std::string(23, ' ') + "T\n" + "~short";
    DirectRun d = run_passes(family, pointer);
    EXPECT_EQ(d.nFamily, 0);
    EXPECT_EQ(d.nPointer, 0);
    EXPECT_EQ(d.errors, "FAM:  INDI @" + std::string(23, 'B') + "@ was in, but didn't point to FAM @" +
                            std::string(23, 'A') + "@.\n" + "Record " + std::string(23, 'Y') +
                            " incorrectly points to record " + std::string(23, 'X') + ".\n");
}

TEST(Xref, UnwritableFamilyWorkFileIsAFailure) {
    FILE* full = std::fopen("/dev/full", "w+");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    std::string records;
    for (int i = 0; i < 200; i++) records += std::string("F1") + std::string(21, ' ') + "I1" + std::string(21, ' ') + "FC \n";
    DirectRun d = run_passes(records, "", full);
    EXPECT_EQ(d.nFamily, -1);
}

}  // namespace
