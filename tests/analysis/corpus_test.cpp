// Whole record passes with the shipped grammar over the corpus: every hook
// of the grammar is registered (no 303 on the console), nothing is left in
// an error state, and the files the corpus declares valid show no tag
// violation.
#include <gtest/gtest.h>

#include <string>

#include "tests/analysis/analysis_support.h"

using analysistest::Outcome;

namespace {

struct CorpusRun {
    const char* file;
    bool valid;  // every tag allowed where it stands
};

TEST(CorpusPass, ShippedGrammarOverTheCorpus)
{
    const CorpusRun runs[] = {
        {"torture/TGC55C.ged", true},     {"torture/TGC55CLF.ged", true},
        {"samples/royal92.ged", false},   {"samples/pres2020.ged", false},
        {"samples/minimal55.ged", true},  {"edge/deep-nesting-levels.ged", false},
        {"malformed/level-over-99.ged", false}, {"malformed/invalid-level.ged", false},
    };
    int nRun = 0;
    for (const CorpusRun& c : runs) {
        std::string path = testsupport::corpus_file(c.file);
        if (path.empty()) continue;
        ++nRun;
        Outcome r;
        analysistest::analyze(r, analysistest::shipped_grammar(), testsupport::read_file(path));
        EXPECT_EQ(r.nResult, 0) << c.file;
        EXPECT_EQ(r.console.find("Error Number 303"), std::string::npos) << c.file << r.console;
        EXPECT_EQ(r.console.find("GEDCOM ERROR"), std::string::npos) << c.file << r.console;
        if (c.valid) {
            EXPECT_EQ(r.nViolations, 0) << c.file << "\n" << r.view();
        }
        EXPECT_NE(r.line("HEAD").find("c=1"), std::string::npos) << c.file;
    }
    if (nRun == 0) GTEST_SKIP() << "corpus absent";
}

} // namespace
