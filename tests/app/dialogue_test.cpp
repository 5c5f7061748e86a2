// The console dialogue of a run: prompts, answers read as words, the summary
// and the last answer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/app/app_support.h"

using apptest::checking;
using apptest::dialogue;
using apptest::Folder;

namespace {

// The summary from "Analysis complete" to the closing prompt, every number
// shown as "#".
const char kSummary[] =
    "Analysis complete\n"
    "\t# tag violation(s) found.\n"
    "\t# syntax error(s) found.\n"
    "\t# cross-reference error(s) found.\n"
    "\t# value error(s) found.\n"
    "\t# extension(s) found.\n"
    "\n\tDetailed report was written to (FAMILY.TXT)\n"
    "\n     # min.  # sec. total run time.\n"
    "\nReturn to Windows (yes enter)";

std::string summary_part(const std::string& err) {
    size_t at = err.find("Analysis complete\n");
    if (at == std::string::npos) return std::string();
    std::string masked;
    for (size_t i = at; i < err.size(); i++) {
        bool bDigit = err[i] >= '0' && err[i] <= '9';
        if (!bDigit) masked += err[i];
        else if (i == at || !(err[i - 1] >= '0' && err[i - 1] <= '9')) masked += '#';
    }
    return masked;
}

} // namespace

TEST(Dialogue, DefaultRunIsByteExact) {
    Folder f;
    auto r = testsupport::run_marvek(f.dir, "yes\nFAMILY.GED\n\n");
    EXPECT_EQ(r.status, 0);
    std::string head = dialogue(false, false, false) + checking("FAMILY.GED", "ged55.gmr");
    ASSERT_EQ(r.err.substr(0, head.size()), head);
    EXPECT_EQ(summary_part(r.err), kSummary);
    EXPECT_TRUE(f.exists("FAMILY.TXT"));
    EXPECT_TRUE(f.work_files_left().empty());
    EXPECT_EQ(r.out, "");
}

// Which questions each answer sequence brings up, and which names it sets.
TEST(Dialogue, AnswersAreReadAsWords) {
    struct Case {
        const char* answers;
        bool bOptions, bGrammarName, bCount;
        const char* gedcom;
        const char* grammar;
    } cases[] = {
        {"y\nFAMILY.GED\n", false, false, false, "FAMILY.GED", "ged55.gmr"},
        // any word not starting with n is a yes
        {"whatever FAMILY.GED\n", false, false, false, "FAMILY.GED", "ged55.gmr"},
        // Enter alone does not answer; blanks and empty lines are skipped
        {"\n\n   \t yes\n\n\n  FAMILY.GED  \n", false, false, false, "FAMILY.GED", "ged55.gmr"},
        // no: both sub-questions, each answered yes
        {"n\ny\ny\nFAMILY.GED\n", true, false, false, "FAMILY.GED", "ged55.gmr"},
        {"No\nYes\nNo\n7\nFAMILY.GED\n", true, false, true, "FAMILY.GED", "ged55.gmr"},
        // the second word of a line answers the next question
        {"no yes\nyes\nFAMILY.GED\n", true, false, false, "FAMILY.GED", "ged55.gmr"},
        {"n nope other.gmr y FAMILY.GED\n", true, true, false, "FAMILY.GED", "other.gmr"},
        {"N\nN\nsub/my.gmr\nN\n-3\nFAMILY.GED\n", true, true, true, "FAMILY.GED", "sub/my.gmr"},
        // a word that is not a number stays for the GEDCOM prompt
        {"n y n FAMILY.GED\n", true, false, true, "FAMILY.GED", "ged55.gmr"},
        {"n y n -x\n", true, false, true, "-x", "ged55.gmr"},
        {"n y n +\n", true, false, true, "+", "ged55.gmr"},
        {"n y n ++1\n", true, false, true, "++1", "ged55.gmr"},
        // a number ends where its digits end; the rest is the next word
        {"n y n 12FAMILY.GED\n", true, false, true, "FAMILY.GED", "ged55.gmr"},
        // a count beyond 16 bits is taken at the limit, and the run goes on
        {"n y n 99999999999999999999 FAMILY.GED\n", true, false, true, "FAMILY.GED", "ged55.gmr"},
    };
    Folder f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        auto r = testsupport::run_marvek(f.dir, c.answers);
        std::string head = dialogue(c.bOptions, c.bGrammarName, c.bCount) +
                           checking(c.gedcom, c.grammar);
        EXPECT_EQ(r.err.substr(0, head.size()), head);
    }
}

TEST(Dialogue, EndOfInputBeforeTheGedcomNameEndsTheRun) {
    const char* inputs[] = {"", "   \n\n", "n\n", "n n\n", "n y n\n", "n y n 5\n"};
    Folder f;
    for (const char* answers : inputs) {
        SCOPED_TRACE(answers);
        auto b = apptest::run_bounded(f.dir, answers, 20);
        ASSERT_TRUE(b.bFinished);
        EXPECT_EQ(b.status, 254);
        EXPECT_TRUE(apptest::ends_with(
            b.err, "\nMARVEK:  end of input before the GEDCOM filename was entered.\n"))
            << b.err;
        EXPECT_FALSE(f.exists("FAMILY.TXT"));
    }
}

TEST(Dialogue, EndOfInputAtTheClosingPromptEndsNormally) {
    Folder f;
    auto b = apptest::run_bounded(f.dir, "y FAMILY.GED", 20);
    ASSERT_TRUE(b.bFinished);
    EXPECT_EQ(b.status, 0);
    EXPECT_TRUE(apptest::ends_with(b.err, "\nReturn to Windows (yes enter)"));
}

TEST(Dialogue, LongNamesAreKeptWhole) {
    Folder f;
    std::string stem(200, 'g');
    std::string folder(120, 'd');
    ASSERT_EQ(mkdir(f.path(folder).c_str(), 0755), 0);
    std::string gedcom = stem + ".ged";
    std::string grammar = folder + "/" + std::string(100, 'm') + ".gmr";
    testsupport::write_file(f.path(gedcom), apptest::fixture("FAMILY.GED"));
    testsupport::write_file(f.path(grammar), apptest::fixture("mini.gmr"));
    auto r = testsupport::run_marvek(f.dir, "n n " + grammar + " y " + gedcom + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string head = dialogue(true, true, false) + checking(gedcom, grammar);
    EXPECT_EQ(r.err.substr(0, head.size()), head);
    EXPECT_NE(r.err.find("\n\tDetailed report was written to (" + stem + ".TXT)\n"),
              std::string::npos);
    EXPECT_TRUE(f.exists(stem + ".TXT"));
}

TEST(Dialogue, NameLongerThanAnyPathIsRefused) {
    Folder f;
    std::string huge(5000, 'x');
    auto r = testsupport::run_marvek(f.dir, "y " + huge + "\n");
    EXPECT_EQ(r.status, 254);
    EXPECT_TRUE(apptest::ends_with(r.err, "\nMARVEK:  GEDCOM file name too long.\n"));
    r = testsupport::run_marvek(f.dir, "n n " + huge + " y FAMILY.GED\n");
    EXPECT_EQ(r.status, 253);
    EXPECT_TRUE(apptest::ends_with(r.err, "\nMARVEK:  grammar file name too long.\n"));
    // only the first character of a yes/no answer counts, however long it is
    r = testsupport::run_marvek(f.dir, "y" + huge + " FAMILY.GED\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Dialogue, InterruptDuringTheDialogueEndsWithAMessage) {
    Folder f;
    std::string errPath = f.dir + ".err";
    apptest::Child c = apptest::start_marvek(f.dir, errPath);
    ASSERT_GT(c.pid, 0);
    // wait for the first prompt
    for (int i = 0; i < 500 && testsupport::read_file(errPath).find("(yes/no enter): ") ==
                                   std::string::npos;
         i++)
        usleep(10000);
    kill(c.pid, SIGINT);
    int ws = apptest::wait_for(c.pid, 20);
    close(c.fdAnswers);
    ASSERT_TRUE(ws != -1 && WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 130);
    EXPECT_TRUE(apptest::ends_with(testsupport::read_file(errPath), "\nMARVEK:  run interrupted.\n"));
    unlink(errPath.c_str());
}
