// The grammar generator: the shipped grammar files are exactly what it writes
// from their descriptions, its rules (splices, merged forms, the recursion
// cut) do what the grammar README says, and it refuses descriptions that
// would make a grammar the checker misreads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/paths.h"

namespace fs = std::filesystem;

namespace {

bool have_python()
{
    return std::system("python3 -c 'import sys; sys.exit(sys.version_info < (3, 6))' "
                       ">/dev/null 2>&1") == 0;
}

std::string shell_quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs the generator on the given descriptions, writing into outdir; the
// exit status, with its messages in errors.
int run_generator(const std::string& outdir, const std::vector<std::string>& defs,
             std::string* errors = nullptr)
{
    std::string log = outdir + "/gen.log";
    std::string cmd = "python3 ";
    cmd += shell_quoted(testsupport::source_dir() + "/grammar/gen.py");
    cmd += " -o ";
    cmd += shell_quoted(outdir);
    for (const std::string& d : defs) {
        cmd += ' ';
        cmd += shell_quoted(d);
    }
    cmd += " 2>";
    cmd += shell_quoted(log);
    int status = std::system(cmd.c_str());
    if (errors) *errors = testsupport::read_file(log);
    return status;
}

class Generator : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_python()) GTEST_SKIP() << "python3 is not installed";
        dir = testsupport::make_temp_dir();
    }
    void TearDown() override
    {
        if (!dir.empty()) testsupport::remove_tree(dir);
    }
    std::string dir;
};

TEST_F(Generator, ShippedGrammarsAreWhatTheDescriptionsGive)
{
    std::string grammar = testsupport::source_dir() + "/grammar";
    std::vector<std::string> defs;
    for (const auto& e : fs::directory_iterator(grammar))
        if (e.path().extension() == ".def") defs.push_back(e.path().string());
    ASSERT_GE(defs.size(), 2u);

    std::string errors;
    ASSERT_EQ(run_generator(dir, defs, &errors), 0) << errors;
    for (const std::string& d : defs) {
        std::string name = fs::path(d).stem().string() + ".gmr";
        std::string shipped = testsupport::read_file(grammar + "/" + name);
        ASSERT_FALSE(shipped.empty()) << name << " is not shipped";
        EXPECT_TRUE(shipped == testsupport::read_file(dir + "/" + name))
            << name << " differs from what grammar/gen.py writes; run python3 grammar/gen.py";
    }
}

// Record counts are products through the splices (PERSON {1:1} in RECORD
// {1:M} in the file {0:M}); AGE, written beneath the EVENT splice, follows
// each event's own children; the two NOTE and SOUR forms become one context
// each, pointer first, with TEXT (one form only) optional and PAGE taking
// the looser bounds of both; the NOTE inside a citation inside a note is cut.
TEST_F(Generator, SplicesMergesAndCutsAsDocumented)
{
    ASSERT_EQ(run_generator(dir, {testsupport::tests_dir() + "/grammar/fixtures/forms.def"}), 0);
    EXPECT_EQ(testsupport::read_file(dir + "/forms.gmr"),
              "0 HEAD {1:1}\n"
              "1 SOUR <SYSTEM> {1:1}\n"
              "1 GEDC {1:1}\n"
              "2 SIGNATURE TEST 1\n"
              "0 @<XREF:INDI>@ INDI {0:M}\n"
              "1 BIRT [Y|<NULL>] {0:M}\n"
              "2 NOTE @<XREF:NOTE>@ | <TEXT> {0:1}\n"
              "3 SOUR @<XREF:SOUR>@ | <DESCRIPTION> {0:M}\n"
              "4 PAGE <WHERE> {0:2}\n"
              "4 TEXT <TEXT> {0:1}\n"
              "3 CONT <TEXT> {0:M}\n"
              "2 AGE <AGE> {0:1}\n"
              "1 DEAT {0:M}\n"
              "2 AGE <AGE> {0:1}\n"
              "1 NOTE @<XREF:NOTE>@ | <TEXT> {0:M}\n"
              "2 SOUR @<XREF:SOUR>@ | <DESCRIPTION> {0:M}\n"
              "3 PAGE <WHERE> {0:2}\n"
              "3 TEXT <TEXT> {0:1}\n"
              "2 CONT <TEXT> {0:M}\n"
              "1 PHON <PHONE> {0:3}\n"
              "0 TRLR {1:1}\n");
}

// Runs the generator with --tables70 on a folder of tables, writing
// ged70.def and ged70.gmr into outdir.
int run_tables70(const std::string& outdir, const std::string& tables, std::string* errors)
{
    std::string log = outdir + "/gen.log";
    std::string cmd = "python3 " + shell_quoted(testsupport::source_dir() + "/grammar/gen.py") +
                      " -o " + shell_quoted(outdir) + " --tables70 " + shell_quoted(tables) + " " +
                      shell_quoted(outdir + "/ged70.def") + " 2>" + shell_quoted(log);
    int status = std::system(cmd.c_str());
    *errors = testsupport::read_file(log);
    return status;
}

// The 7.0 description is exactly what the standard's tables give.
TEST_F(Generator, SevenDescriptionIsWhatTheTablesGive)
{
    std::string tables = testsupport::reference_file("gedcom-7.0/substructures.tsv");
    if (tables.empty()) GTEST_SKIP() << "the 7.0 tables are absent";
    std::string errors;
    ASSERT_EQ(run_tables70(dir, fs::path(tables).parent_path().string(), &errors), 0) << errors;
    std::string grammar = testsupport::source_dir() + "/grammar";
    EXPECT_TRUE(testsupport::read_file(grammar + "/ged70.def") == testsupport::read_file(dir + "/ged70.def"))
        << "ged70.def differs from what the tables give; run python3 grammar/gen.py --tables70 DIR";
}

// A small set of tables: 7.0's line rules first, records in the file's
// order, the signature beneath GEDC, CONT beneath every text payload (the
// tables' own CONT row is no record), pointers named by their record type,
// and a citation in a note in a citation in a note cut at the second
// repetition.
TEST_F(Generator, SevenTablesBecomeContexts)
{
    std::string errors;
    ASSERT_EQ(run_tables70(dir, testsupport::tests_dir() + "/grammar/fixtures/tables70", &errors), 0)
        << errors;
    std::string gmr = testsupport::read_file(dir + "/ged70.gmr");
    size_t nHead = gmr.find("0 HEAD");
    ASSERT_NE(nHead, std::string::npos);
    EXPECT_EQ(gmr.substr(0, gmr.find('\n') + 1), "0 LINE_RULES\n");
    EXPECT_NE(gmr.find("1 NULL_POINTER @VOID@\n"), std::string::npos);
    EXPECT_EQ(gmr.substr(nHead),
              "0 HEAD {1:1}\n"
              "1 GEDC {1:1}\n"
              "2 SIGNATURE GEDCOM 7.0\n"
              "2 VERS <Text> {1:1}\n"
              "3 CONT <Text> {0:M}\n"
              "0 @<XREF:INDI>@ INDI {0:M}\n"
              "1 NOTE <Text> {0:M}\n"
              "2 CONT <Text> {0:M}\n"
              "2 SOUR @<XREF:SOUR>@ {0:M}\n"
              "3 NOTE <Text> {0:M}\n"
              "4 CONT <Text> {0:M}\n"
              "4 SOUR @<XREF:SOUR>@ {0:M}\n"
              "5 PAGE <Text> {0:1}\n"
              "6 CONT <Text> {0:M}\n"
              "3 PAGE <Text> {0:1}\n"
              "4 CONT <Text> {0:M}\n"
              "1 SEX <Enum> {0:1}\n"
              "0 TRLR {1:1}\n");
}

// Tables the reader cannot place are refused, not guessed at.
TEST_F(Generator, SevenTablesItCannotReadAreRefused)
{
    std::string src = testsupport::tests_dir() + "/grammar/fixtures/tables70";
    struct Case {
        const char* why;
        const char* file;
        const char* from;
        const char* to;
    } cases[] = {
        {"an unknown payload type", "payloads.tsv", "type-Enum", "type-Unheard"},
        {"a substructure without a cardinality", "cardinalities.tsv", "v7/SOUR\thttps://gedcom.io/terms/v7/PAGE",
         "v7/SOUR\thttps://gedcom.io/terms/v7/PAGEX"},
        {"no trailer", "substructures.tsv", "\tTRLR\t", "\tTRLX\t"},
    };
    for (const Case& c : cases) {
        std::string tables = dir + "/t";
        fs::create_directories(tables);
        for (const char* f : {"substructures.tsv", "cardinalities.tsv", "payloads.tsv"}) {
            std::string text = testsupport::read_file(src + "/" + f);
            if (std::string(f) == c.file) {
                size_t at = text.find(c.from);
                ASSERT_NE(at, std::string::npos) << c.why;
                text.replace(at, std::string(c.from).size(), c.to);
            }
            testsupport::write_file(tables + "/" + f, text);
        }
        std::string errors;
        EXPECT_NE(run_tables70(dir, tables, &errors), 0) << c.why;
        EXPECT_NE(errors.find("gen.py:"), std::string::npos) << c.why << ": " << errors;
    }
}

TEST_F(Generator, RefusesDescriptionsTheCheckerWouldMisread)
{
    struct Case {
        const char* why;
        const char* body;
    } cases[] = {
        {"an at-sign inside a value", "  NOTE mail@host {0:1}\n"},
        {"a brace inside a value", "  NOTE {text} {0:1}\n"},
        {"a splice of no block", "  <<MISSING>> {0:1}\n"},
        {"a maximum below the minimum", "  NOTE <TEXT> {2:1}\n"},
        {"a line deeper than its parent", "  NOTE <TEXT> {0:1}\n      CONT <TEXT> {0:M}\n"},
        {"a path longer than the checker's tag paths",
         "  NOTE <TEXT> {0:1}\n"
         "    AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA {0:1}\n"
         "      BBBBBBBBBBBBBBBBBBBBBBBBBBBBBB {0:1}\n"
         "        CCCCCCCCCCCCCCCCCCCCCCCCCCCCCC {0:1}\n"
         "          DDDDDDDDDDDDDDDDDDDDDDDDDDDDDD {0:1}\n"},
    };
    for (const Case& c : cases) {
        std::string def = dir + "/bad.def";
        testsupport::write_file(def, std::string("GEDCOM:\n  <<REC>> {0:M}\n\nREC:\n") + c.body);
        std::string errors;
        EXPECT_NE(run_generator(dir, {def}, &errors), 0) << c.why;
        EXPECT_NE(errors.find("gen.py:"), std::string::npos) << c.why << ": " << errors;
    }
}

} // namespace
