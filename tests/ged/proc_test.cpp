// Grammar processing: the function table, function lines, the data-driven,
// grammar-driven and solo walks, deep trees, and the processing loop over
// grammar and data files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gedproc.h"
#include "tests/ged/tree_build.h"
#include "tests/support/paths.h"

using treebuild::build;
using treebuild::nth;

namespace {

std::vector<std::string> gLog;   // "name data-line value" per call, "E<code> line" per report
int16_t gAnswer = 1;             // what the error handler answers
int16_t gStopAt = 0;             // a call whose number (from 1) gets gStopWith
int16_t gStopWith = 0;

std::string text_of(NODE* nd)
{
    return nd ? (nd->line ? nd->line : "(null)") : "-";
}

int16_t note(const char* name, NODE* data, const char* value)
{
    gLog.push_back(std::string(name) + " " + text_of(data) + " [" + value + "]");
    return static_cast<int16_t>(gLog.size()) == gStopAt ? gStopWith : 0;
}

int16_t fn_a(NODE* d, const char* v) { return note("a", d, v); }
int16_t fn_b(NODE* d, const char* v) { return note("b", d, v); }
int16_t fn_c(NODE* d, const char* v) { return note("c", d, v); }
int16_t fn_fatal(NODE*, const char*) { return -1; }

int16_t note_error(int16_t code, NODE* nd)
{
    std::string entry = "E";
    entry += std::to_string(code);
    entry += ' ';
    entry += text_of(nd);
    gLog.push_back(entry);
    return gAnswer;
}

class Proc : public treebuild::TreePool {
protected:
    void SetUp() override
    {
        TreePool::SetUp();
        ged_clear_semantics();
        gLog.clear();
        gAnswer = 1;
        gStopAt = 0;
        ged_set_error_handler(note_error);
        ASSERT_EQ(ged_define_semantic("a", fn_a), 0);
        ASSERT_EQ(ged_define_semantic("b", fn_b), 0);
        ASSERT_EQ(ged_define_semantic("c", fn_c), 0);
    }
    void TearDown() override
    {
        ged_clear_semantics();
        TreePool::TearDown();
    }
};

using Log = std::vector<std::string>;

// ---- The function table --------------------------------------------------------

TEST_F(Proc, DefiningFunctions)
{
    ged_clear_semantics();
    EXPECT_EQ(ged_define_semantic(std::string(29, 'n').c_str(), fn_a), 0);
    EXPECT_EQ(ged_define_semantic(std::string(30, 'n').c_str(), fn_a), 2);
    EXPECT_EQ(ged_define_semantic(nullptr, fn_a), 2);
    EXPECT_EQ(ged_define_semantic("x", nullptr), 2);
    for (int i = 1; i < GED_MAX_SEMANTICS; i++)
        ASSERT_EQ(ged_define_semantic(treebuild::tagged("f", i).c_str(), fn_b), 0) << i;
    EXPECT_EQ(ged_define_semantic("one_more", fn_a), 3);
    EXPECT_EQ(ged_define_semantic(std::string(30, 'n').c_str(), fn_a), 2);  // the name is tested first
    EXPECT_EQ(get_func("f199 with more words"), 199);
    EXPECT_EQ(get_func("one_more"), GED_MAX_SEMANTICS);
}

TEST_F(Proc, LookupFindsTheFirstOfTwins)
{
    ASSERT_EQ(ged_define_semantic("a", fn_b), 0);
    EXPECT_EQ(get_func("a"), 0);
    EXPECT_EQ(get_func("a\tx"), 0);
    EXPECT_EQ(get_func("A"), 4);     // case significant: none, the count of entries
    EXPECT_EQ(get_func(nullptr), 4);
    EXPECT_EQ(get_func("ab"), 4);
}

// ---- Function lines ---------------------------------------------------------------

TEST_F(Proc, FunctionLines)
{
    // Pre and post lines in order, the whole value passed, nothing after the
    // first ordinary child, unknown names reported with their line.
    NODE* g = build("0 INDI|1 - a one two|1 + b|1 - nosuch x|1 - c|1 NAME|1 - b late");
    NODE* data = build("0 @I1@ INDI");
    EXPECT_EQ(preOrPostProcess(g->child, data, '-'), 0);
    EXPECT_EQ(gLog, (Log{"a @I1@ INDI [a one two]", "E303 - nosuch x", "c @I1@ INDI [c]"}));
    gLog.clear();
    EXPECT_EQ(preOrPostProcess(g->child, nullptr, '+'), 0);
    EXPECT_EQ(gLog, (Log{"b - [b]"}));
    gLog.clear();
    EXPECT_EQ(preOrPostProcess(nth(g, 5), data, '-'), 99);   // from NAME: no run at all
    EXPECT_EQ(preOrPostProcess(nullptr, data, '-'), 99);
    EXPECT_TRUE(gLog.empty());
}

TEST_F(Proc, FunctionLineStatus)
{
    NODE* g = build("0 X|1 - a|1 - nosuch|1 - b");
    struct Case {
        int16_t stopAt, stopWith, answer;
        int16_t result;
        size_t calls;
    };
    const Case cases[] = {
        {1, 150, 1, 150, 1},    // 100 and more ends the run
        {1, 99, 1, 0, 3},
        {0, 0, 120, 120, 2},    // the handler's answer for 303 decides too
        {0, 0, 5, 0, 3},
    };
    for (const Case& c : cases) {
        gLog.clear();
        gStopAt = c.stopAt;
        gStopWith = c.stopWith;
        gAnswer = c.answer;
        EXPECT_EQ(preOrPostProcess(g->child, g, '-'), c.result);
        EXPECT_EQ(gLog.size(), c.calls);
    }
}

TEST_F(Proc, FatalFunctionEndsTheProgram)
{
    ASSERT_EQ(ged_define_semantic("fatal", fn_fatal), 0);
    NODE* g = build("0 X|1 - fatal");
    EXPECT_EXIT(preOrPostProcess(g->child, g, '-'), ::testing::ExitedWithCode(255), "");
    NODE* line = build("0 fatal value");
    EXPECT_EXIT(call_grammar_functions(0, line, 0, 0), ::testing::ExitedWithCode(255), "");
}

// ---- Walks ------------------------------------------------------------------------

const char kGrammar[] =
    "0 grammar"
    "|1 INDI|2 - a|2 + c|2 NAME|3 - b|3 GIVN|4 + c|2 SEX|2 + b"
    "|1 FAM|2 + a";

TEST_F(Proc, DataDrivenOrder)
{
    NODE* g = build(kGrammar);
    NODE* rec = build("0 @I1@ INDI|1 NAME x|2 GIVN x|1 SEX M|1 NAME y");
    EXPECT_EQ(ged_traverse(rec, g), 0);
    // The "+ b" after SEX is no function line: it follows ordinary lines.
    EXPECT_EQ(gLog, (Log{"a @I1@ INDI [a]", "b NAME x [b]", "c GIVN x [c]", "b NAME y [b]",
                         "c @I1@ INDI [c]"}));
}

TEST_F(Proc, DataDrivenUnknownLines)
{
    NODE* g = build(kGrammar);
    // A record the grammar does not know, and a line its context does not
    // know: reported, and the walk goes on with the next one.
    EXPECT_EQ(ged_traverse(build("0 @N1@ NOTE text|1 CONT more"), g), 1);
    EXPECT_EQ(gLog, (Log{"E301 @N1@ NOTE text"}));
    gLog.clear();
    EXPECT_EQ(ged_traverse(build("0 INDI|1 BIRT|2 DATE x|1 SEX F"), g), 0);
    EXPECT_EQ(gLog, (Log{"a INDI [a]", "E301 BIRT", "c INDI [c]"}));
    gLog.clear();
    gAnswer = 200;
    EXPECT_EQ(ged_traverse(build("0 INDI|1 BIRT|1 SEX F"), g), 200);
    EXPECT_EQ(gLog, (Log{"a INDI [a]", "E301 BIRT"}));
}

TEST_F(Proc, WalkStatus)
{
    NODE* g = build(kGrammar);
    NODE* rec = build("0 INDI|1 NAME x|2 GIVN x|1 SEX M");
    struct Case {
        int16_t stopAt, stopWith, result;
        size_t calls;
    };
    const Case cases[] = {
        {2, 100, 100, 2},   // stops inside NAME: nothing more
        {1, 250, 250, 1},
        {2, 7, 0, 4},       // below 100 the walk goes on
        {0, 0, 0, 4},
    };
    for (const Case& c : cases) {
        gLog.clear();
        gStopAt = c.stopAt;
        gStopWith = c.stopWith;
        EXPECT_EQ(ged_traverse(rec, g), c.result);
        EXPECT_EQ(gLog.size(), c.calls);
    }
    // A walk that calls nothing.
    EXPECT_EQ(ged_traverse(build("0 FAM|1 HUSB @I1@"), build("0 grammar|1 FAM|2 HUSB")), 99);
    EXPECT_EQ(ged_traverse(nullptr, g), 99);
}

TEST_F(Proc, GrammarDrivenWalk)
{
    // Grammar lines look for their data lines: every NAME in turn; the
    // missing SEX is reported with the data context and walked alone.
    NODE* g = build("0 INDI|1 - a|1 NAME|2 - b|2 GIVN|3 - c|1 SEX|2 + c|2 VAL|3 - a|1 FAMS|2 - b");
    NODE* rec = build("0 INDI|1 NAME x|2 GIVN x|1 FAMS @F1@|1 NAME y|2 GIVN y");
    // The function line "- a" is no grammar line to look for.
    EXPECT_EQ(ged_traverse_grammar(rec, g->child), 99);  // FAMS's post-functions: none
    EXPECT_EQ(gLog, (Log{"b NAME x [b]", "c GIVN x [c]", "b NAME y [b]", "c GIVN y [c]",
                         "E302 INDI", "a - [a]", "c - [c]", "b FAMS @F1@ [b]"}));
}

TEST_F(Proc, SoloWalk)
{
    NODE* g = build("0 A|1 - a|1 B|2 - b|2 + c|1 + a|0 C|1 - c|0 D");
    EXPECT_EQ(traverse_solo(g), 99);  // C's post-functions: none
    EXPECT_EQ(gLog, (Log{"a - [a]", "b - [b]", "c - [c]", "c - [c]"}));
    gLog.clear();
    gStopAt = 2;
    gStopWith = 150;
    EXPECT_EQ(traverse_solo(g), 150);
    EXPECT_EQ(gLog.size(), 2u);
    EXPECT_EQ(traverse_solo(nullptr), 99);
}

TEST_F(Proc, FunctionsNamedByTags)
{
    EXPECT_EQ(call_grammar_functions(0, build("0 b the value"), 0, 0), 0);
    EXPECT_EQ(call_grammar_functions(0, build("0 @X1@ c"), 0, 0), 0);
    EXPECT_EQ(gLog, (Log{"b b the value [the value]", "c @X1@ c []"}));
    gLog.clear();
    ASSERT_EQ(ged_define_semantic("DEFINITIONS", fn_a), 0);
    EXPECT_EQ(call_grammar_functions(0, build("0 DEFINITIONS x"), 0, 0), 99);
    EXPECT_EQ(call_grammar_functions(0, build("0 nosuch x"), 0, 0), 99);
    // At most 30 characters of the tag name the function.
    std::string longName(30, 'q');
    ASSERT_EQ(ged_define_semantic(longName.substr(0, 29).c_str(), fn_a), 0);
    EXPECT_EQ(call_grammar_functions(0, build("0 " + longName.substr(0, 29) + " v"), 0, 0), 0);
    EXPECT_EQ(call_grammar_functions(0, build("0 " + longName + "qq v"), 0, 0), 99);
    EXPECT_EQ(call_grammar_functions(0, nullptr, 0, 0), 99);
    EXPECT_EQ(gLog.size(), 1u);
}

TEST_F(Proc, DeepTrees)
{
    // A data record and a grammar 32,000 levels deep, with a function at the
    // bottom: every walk reaches it.
    auto line = [](int i) { return treebuild::tagged("T", i); };
    NODE* data = treebuild::deep_chain(treebuild::kDeep, line);
    NODE* top = build("0 grammar");
    NODE* g = treebuild::deep_chain(treebuild::kDeep, line);
    ASSERT_TRUE(data && top && g);
    top->child = g;
    g->parent = top;
    NODE* bottom = nth(g, treebuild::kDeep - 1);
    NODE* fn = ged_copy_node("- a", nullptr, nullptr);
    fn->parent = bottom;
    bottom->child = fn;
    NODE* holder = build("0 DATA");
    holder->child = data;
    data->parent = holder;

    EXPECT_EQ(ged_traverse(data, top), 99);  // the ancestors' post-functions: none
    EXPECT_EQ(ged_traverse_grammar(holder, g), 99);
    EXPECT_EQ(traverse_solo(g), 99);
    std::string deepest = "a " + line(treebuild::kDeep - 1) + " [a]";
    EXPECT_EQ(gLog, (Log{deepest, deepest, "a - [a]"}));
}

// ---- Processing files ---------------------------------------------------------------

class ProcFiles : public Proc {
protected:
    void SetUp() override
    {
        Proc::SetUp();
        dir_ = testsupport::make_temp_dir();
    }
    void TearDown() override
    {
        for (FILE* fp : open_)
            fclose(fp);
        testsupport::remove_tree(dir_);
        Proc::TearDown();
    }
    FILE* file(const std::string& name, const std::string& bytes)
    {
        std::string path = dir_ + "/" + name;
        testsupport::write_file(path, bytes);
        FILE* fp = fopen(path.c_str(), "rb");
        EXPECT_NE(fp, nullptr);
        open_.push_back(fp);
        return fp;
    }
    std::string dir_;
    std::vector<FILE*> open_;
};

const char kGrammarFile[] =
    "0 HEAD\n1 - a\n1 SOUR\n2 + b\n"
    "0 INDI\n1 - c\n1 NAME\n"
    "0 TRLR\n1 + a\n";

TEST_F(ProcFiles, LoadGrammar)
{
    NODE* top = ged_load_grammar(file("g.gmr", kGrammarFile));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(treebuild::show(top), "0 grammar|1 HEAD|2 - a|2 SOUR|3 + b|1 INDI|2 - c|2 NAME|1 TRLR|2 + a");
}

TEST_F(ProcFiles, ProcessesEveryRecord)
{
    FILE* fg = file("g.gmr", kGrammarFile);
    FILE* ft = file("d.ged", "0 HEAD\n1 SOUR X\n0 @I1@ INDI\n1 NAME a\n0 @N1@ NOTE n\n0 TRLR\n");
    EXPECT_EQ(ged_process(fg, ft), 3);
    EXPECT_EQ(gLog, (Log{"a HEAD [a]", "b SOUR X [b]", "c @I1@ INDI [c]", "E301 @N1@ NOTE n",
                         "a TRLR [a]"}));
    EXPECT_EQ(ged_get_pool(), nullptr);  // both pools gone, none current
}

TEST_F(ProcFiles, StatusEndsTheLoop)
{
    struct Case {
        int16_t stopAt, stopWith, result;
        size_t calls;
    };
    const Case cases[] = {
        {2, 200, 200, 2},   // stops reading at the INDI record
        {2, 150, 3, 3},     // only that record's walk stops; the last read status
    };
    for (const Case& c : cases) {
        gLog.clear();
        gStopAt = c.stopAt;
        gStopWith = c.stopWith;
        FILE* fg = file("g.gmr", "0 HEAD\n1 - a\n0 INDI\n1 - b\n1 NAME\n2 - c\n0 TRLR\n1 - c\n");
        FILE* ft = file("d.ged", "0 HEAD\n0 INDI\n1 NAME a\n0 TRLR\n");
        EXPECT_EQ(ged_process(fg, ft), c.result);
        EXPECT_EQ(gLog.size(), c.calls);
    }
}

TEST_F(ProcFiles, NothingToRead)
{
    EXPECT_EQ(ged_process(file("g.gmr", kGrammarFile), file("d.ged", "")), 0);
    EXPECT_TRUE(gLog.empty());
}

TEST_F(ProcFiles, RecordTooLong)
{
    // A record beyond the data buffer ends the processing: 304 and status 1.
    std::string big = "0 @N1@ NOTE\n";
    for (int i = 0; i < 100; i++)
        big += "1 CONC " + std::string(60, 'x') + "\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(ged_process(file("g.gmr", kGrammarFile), file("d.ged", "0 HEAD\n" + big + "0 TRLR\n")), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("gedread rec long"), std::string::npos);
    EXPECT_EQ(gLog, (Log{"a HEAD [a]", "E304 -"}));
}

TEST_F(ProcFiles, NoPool)
{
    ged_set_heap_alloc([](size_t) -> void* { return nullptr; });
    EXPECT_EQ(ged_process(file("g.gmr", kGrammarFile), file("d.ged", "0 HEAD\n")), -1);
    ged_set_heap_alloc(nullptr);
    EXPECT_EQ(ged_get_pool(), nullptr);
    EXPECT_EQ(gLog, (Log{"E2 -", "E2 -"}));
}

} // namespace
