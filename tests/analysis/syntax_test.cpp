// Syntax error capture: the detail entries and their messages, the console
// messages of the other classes, and the detail work file of a whole run
// with syntax faults and cardinality findings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/analysis/analysis_support.h"

using analysistest::Outcome;

namespace {

// The last three rows, 200, 216 and 288, are codes without a message of their own. They must still
// yield the fallback text, so a caller can print the result for such codes without testing it
// first.
TEST(SyntaxMessages, EveryCodeHasItsText)
{
    const struct {
        int16_t code;
        const char* text;
    } table[] = {
        {201, "Invalid character in cross-reference identifier."},
        {202, "Invalid cross-reference identifier length."},
        {203, "Invalid character in tag."},
        {204, "Missing tag or invalid tag length."},
        {205, "Cross-reference identifier missing trailing @."},
        {221, "Invalid character in pointer."},
        {222, "Invalid pointer length."},
        {225, "Pointer missing trailing @."},
        {280, "Missing level number."},
        {281, "Skipped a level number."},
        {289, "Rest of record not checked."},
        {290, "Pointer shares line with value or @-sign must be paired."},
        {291, "Invalid character in value."},
        {292, "Pointer shares line with value.  Pointer must stand alone."},
        {293, "Escape missing trailing @."},
        {294, "Invalid escape length."},
        {295, "Invalid character in escape."},
        {296, "Missing terminator."},
        {297, "Line too long."},
        {298, "Fields separated by more than one blank."},
        {299, "Missing tag."},
        {200, "Un-identified syntax error."},
        {216, "Un-identified syntax error."},
        {288, "Un-identified syntax error."},
    };
    for (const auto& t : table) EXPECT_STREQ(syntax_error_message(t.code), t.text) << t.code;
}

// Installs a detail file and a GEDCOM file standing at offset 17 for the
// handler, and removes them again.
struct HandlerFiles {
    // Both streams are opened by the member initialisers, so they exist before the constructor
    // body hands them to the handler.
    FILE* fpDetail = tmpfile();
    FILE* fpGedcom = tmpfile();
    HandlerFiles()
    {
        // The first two lines take 7 + 9 = 16 bytes, so offset 17 is one byte into the third line.
        // The handler reports this position, so changing the seek means changing the expected
        // entries.
        fputs("0 HEAD\n1 SOUR X\n0 TRLR\n", fpGedcom);
        fseek(fpGedcom, 17, SEEK_SET);
        set_detail_file_handle(fpDetail);
        set_gedcom_file_handle(fpGedcom);
        // The counter lives outside this struct and outlasts a test. The tests compare it with
        // absolute values, so it has to start at zero here.
        reset_syntax_error_count();
    }
    // Runs however the test leaves its scope, so the next test does not inherit the installed
    // handles.
    ~HandlerFiles() { close_all_working_files(0); }
};

TEST(SyntaxHandler, WritesSyntaxCodesToTheDetailFile)
{
    // Must outlive the call that reads the detail stream back, because its destructor takes the
    // files away.
    HandlerFiles f;
    EXPECT_EQ(analyze_syntax_errors(281, nullptr), 1);
    // A code that has only the fallback text is still written and counted like a known one, which
    // is why the count below is 2.
    EXPECT_EQ(analyze_syntax_errors(288, nullptr), 1);
    EXPECT_EQ(analysistest::stream_text(f.fpDetail),
              "Error(281):  \n\tSkipped a level number.  Near offset 17.\n"
              "Error(288):  \n\tUn-identified syntax error.  Near offset 17.\n");
    EXPECT_EQ(get_syntax_error_count(), 2);
}

TEST(SyntaxHandler, OtherClassesGoToTheConsoleOnly)
{
    // Seven codes go in and five messages come out: 500 and 2060 return 1 like the rest but print
    // nothing.
    HandlerFiles f;
    NODE nd{};
    char text[] = "- nosuch";
    nd.line = text;
    // The length of "- nosuch", set by hand because the node is built here and not by a parser. It
    // has to change with the text.
    nd.length = 8;
    testing::internal::CaptureStderr();
    // Only 303 is given a node, and its message is the one followed by a LINE entry showing the
    // node's text.
    for (int16_t code : {3, -5, 103, 303, 450, 500, 2060})
        EXPECT_EQ(analyze_syntax_errors(code, code == 303 ? &nd : nullptr), 1) << code;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nGEDCOM ERROR:  Memory Error Number 3 has occurred\n"
              "\nGEDCOM ERROR:  Memory Error Number -5 has occurred\n"
              "\nGEDCOM ERROR:  IO Error Number 103 has occurred\n"
              "\nGEDCOM ERROR:  GEDPROC Error Number 303 has occurred\n"
              "LINE: - nosuch\n"
              "\nGEDCOM ERROR:  GEDHASH Error Number 450 has occurred\n");
    EXPECT_EQ(analysistest::stream_text(f.fpDetail), "");
    EXPECT_EQ(get_syntax_error_count(), 0);
}

TEST(SyntaxHandler, UnregisteredHookNameIsShownOnTheConsole)
{
    // The same message as in the direct call above, now raised by a run whose grammar names a hook
    // that no one registered. It counts as neither a detail entry nor a syntax error.
    Outcome r;
    analysistest::analyze(r, "0 INDI {0:M}\n1 - nosuch\n", "0 @I1@ INDI\n");
    EXPECT_EQ(r.console,
              "\nGEDCOM ERROR:  GEDPROC Error Number 303 has occurred\n"
              "LINE: - nosuch\n");
    EXPECT_EQ(r.detail, "");
    EXPECT_EQ(r.nSyntax, 0);
}

TEST(DetailFile, HoldsSyntaxAndCardinalityFindingsInOrder)
{
    const std::string grammar =
        "0 HEAD {1:1}\n"
        "1 SOUR {1:1}\n"
        "1 SUBM {1:1}\n"
        "0 @<XREF:INDI>@ INDI {0:M}\n"
        "1 NAME {1:M}\n"
        "1 SEX {0:1}\n"
        "1 BIRT {0:1}\n"
        "2 DATE {0:1}\n"
        "0 @<XREF:SUBM>@ SUBM {1:1}\n"
        "0 TRLR {1:1}\n";
    // I1 carries three syntax faults (a bad tag character, a jump from level 1 to 3, an unclosed
    // pointer) and a second DATE below one BIRT. I2 lacks the required NAME and has SEX twice.
    // HEAD has no SUBM line, and the file has no SUBM record.
    const std::string data =
        "0 HEAD\n"
        "1 SOUR X\n"
        "0 @I1@ INDI\n"
        "1 NAME John /Smith/\n"
        "1 BIR!T\n"
        "3 DATE 1900\n"
        "1 NAME @bad\n"
        "1 BIRT\n"
        "2 DATE a\n"
        "2 DATE b\n"
        "0 @I2@ INDI\n"
        "1 SEX M\n"
        "1 SEX F\n"
        "0 TRLR\n";
    // An entry gives the offset where the line after the faulty one starts. For BIR!T that is 7 +
    // 9 + 12 + 20 + 8 = 56, the start of "3 DATE". The text searched for must occur first at the
    // intended line, since find returns the first match.
    auto at = [&](const char* line) { return std::to_string(data.find(line)); };
    Outcome r;
    analysistest::analyze(r, grammar, data);
    EXPECT_EQ(r.detail,
              "HEAD  SUBM context of record (HEAD) occurred < 1 (minimum)\n"
              "Error(203):  \n\tInvalid character in tag.  Near offset " + at("3 DATE") + ".\n"
              "Error(281):  \n\tSkipped a level number.  Near offset " + at("1 NAME @bad") + ".\n"
              "Error(225):  \n\tPointer missing trailing @.  Near offset " + at("1 BIRT") + ".\n"
              "INDI BIRT DATE context of record (@I1@ INDI) occurred > 1 (maximum)\n"
              "INDI  NAME context of record (@I2@ INDI) occurred < 1 (minimum)\n"
              "INDI  SEX context of record (@I2@ INDI) occurred > 1 (maximum)\n"
              "(SUBM) Record occurred < 1 (Minimum.)\n");
    // The counter covers both kinds of entry: three syntax errors and five cardinality findings.
    EXPECT_EQ(r.nSyntax, 8);
    EXPECT_EQ(r.nViolations, 1);  // BIR!T
}

TEST(DetailFile, OffsetOfAMissingTerminatorIsTheEndOfTheFile)
{
    // No line break ends the last line, so the file is 7 + 9 + 6 = 22 bytes long. No next line
    // exists to point at, and the entry gives 22.
    const std::string data = "0 HEAD\n1 SOUR X\n0 TRLR";
    Outcome r;
    analysistest::analyze(r, "0 HEAD\n1 SOUR\n0 TRLR\n", data);
    std::string entry = "Error(296):  \n\tMissing terminator.  Near offset " +
                        std::to_string(data.size()) + ".\n";
    EXPECT_EQ(r.detail, entry);  // read twice, reported once
    EXPECT_EQ(r.nSyntax, 1);
}

} // namespace
