// The value facts shipped beside each grammar: exactly what grammar/facts.py
// writes, readable by the checker, and naming every type its grammar uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "analysis/valuecheck.h"
#include "tests/support/paths.h"

namespace {

// Checks the value facts in two ways: the Python generator compares them in its check mode, and
// the checker's own reader loads them before each grammar's text is scanned for angle-bracketed
// types without a TYPE row.
TEST(Facts, ShippedFilesAreWhatTheGeneratorWrites)
{
    // Probed first so that a missing interpreter skips the test instead of looking like outdated
    // facts.
    if (std::system("python3 -c 'import sys' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    std::string cmd = "python3 '" + testsupport::source_dir() + "/grammar/facts.py' --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run python3 grammar/facts.py";
}

TEST(Facts, EveryTypeOfEachGrammarIsDescribed)
{
    // 7.0's free texts and the types without a parser of their own.
    const std::set<std::string> setFree = {"Text", "PersonalName", "FilePath", "TagDef", "URI"};
    for (const char* lpName : {"ged55", "ged551", "ged70"}) {
        std::string base = testsupport::source_dir() + "/grammar/" + lpName;
        FILE* fp = fopen((base + ".facts").c_str(), "rb");
        ASSERT_NE(fp, nullptr) << lpName;
        EXPECT_EQ(value_facts_read(fp), 1) << lpName;
        fclose(fp);
        std::string facts = testsupport::read_file(base + ".facts");
        std::string grammar = testsupport::read_file(base + ".gmr");
        std::set<std::string> setMissing;
        for (size_t at = grammar.find('<'); at != std::string::npos; at = grammar.find('<', at + 1)) {
            size_t end = grammar.find('>', at);
            // With no closing bracket after this point, no later type can be complete either.
            if (end == std::string::npos) break;
            std::string type = grammar.substr(at + 1, end - at - 1);
            // "@<XREF:INDI>@" yields "XREF:INDI", a pointer's target and not a value type, so it
            // needs no row.
            if (type == "NULL" || type.compare(0, 5, "XREF:") == 0 || setFree.count(type)) continue;
            // The tabs on both sides force a whole-name match: a row for DateExact cannot stand in
            // for Date.
            if (facts.find("TYPE\t" + type + "\t") == std::string::npos) setMissing.insert(type);
        }
        std::string missing;
        for (const std::string& s : setMissing) missing += s + " ";
        EXPECT_EQ(missing, "") << lpName;
    }
    value_checks_reset();
}

} // namespace
