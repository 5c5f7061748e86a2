// View engine: the hook registry, the order in which a walk calls hooks, the
// handling of unmatched lines, walk status, deep records, and view loading.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedread.h"
#include "ged/gedview.h"
#include "tests/support/paths.h"

namespace {

// ---- Trees built from GEDCOM-style text, owned by the test -----------------

struct Trees {
    std::deque<NODE> nodes;
    std::deque<std::string> texts;

    NODE* make(const std::string& text)
    {
        texts.push_back(text);
        nodes.push_back(NODE{});
        NODE* nd = &nodes.back();
        nd->line = texts.back().data();
        nd->length = static_cast<uint16_t>(texts.back().size());
        return nd;
    }

    // Appends child as the last child of parent.
    NODE* append(NODE* parent, NODE* child)
    {
        child->parent = parent;
        NODE** link = &parent->child;
        while (*link != nullptr)
            link = &(*link)->sibling;
        *link = child;
        return child;
    }

    // "0 INDI\n1 NAME x\n..." into a forest; returns the first top node.
    NODE* parse(const std::string& lines)
    {
        std::istringstream in(lines);
        std::string line;
        std::vector<NODE*> open;  // open[k]: last node at level k
        NODE* first = nullptr;
        NODE* lastTop = nullptr;
        while (std::getline(in, line)) {
            if (line.empty())
                continue;
            size_t sp = line.find(' ');
            int level = std::stoi(line.substr(0, sp));
            NODE* nd = make(sp == std::string::npos ? "" : line.substr(sp + 1));
            open.resize(static_cast<size_t>(level));
            if (level == 0) {
                if (lastTop != nullptr)
                    lastTop->sibling = nd;
                else
                    first = nd;
                lastTop = nd;
            } else {
                append(open[static_cast<size_t>(level) - 1], nd);
            }
            open.push_back(nd);
        }
        return first;
    }

    // A view: the root "grammar" with the given definitions below it.
    NODE* view(const std::string& lines)
    {
        NODE* root = make("grammar");
        for (NODE* nd = parse(lines); nd != nullptr;) {
            NODE* next = nd->sibling;
            nd->sibling = nullptr;
            append(root, nd);
            nd = next;
        }
        return root;
    }
};

NODE* child_tagged(NODE* nd, const char* tag)
{
    for (NODE* c = nd ? nd->child : nullptr; c != nullptr; c = c->sibling)
        if (ged_match(ged_get_tag(c), tag) == 0)
            return c;
    return nullptr;
}

NODE* last_child(NODE* nd)
{
    NODE* c = nd ? nd->child : nullptr;
    while (c != nullptr && c->sibling != nullptr)
        c = c->sibling;
    return c;
}

// ---- Hooks that log their calls ----------------------------------------------

struct Call {
    std::string hook;
    NODE* ndData;
    NODE* ndGrammar;
};

std::vector<Call> gCalls;
Trees* gTrees = nullptr;              // where the error hook makes nodes
std::vector<int16_t> gErrorAnswers;   // answers of the error hook, in turn
int16_t gHandlerAnswer = 1;
std::vector<std::pair<int16_t, NODE*>> gReports;

// Status a logging hook returns: the number after "=" in its hook line's
// value ("- pre =150"), else 0.
int16_t status_of(NODE* ndGrammar)
{
    const char* v = ged_get_value(ndGrammar);
    const char* eq = v ? std::strchr(v, '=') : nullptr;
    return eq ? static_cast<int16_t>(std::atoi(eq + 1)) : 0;
}

int16_t hook_pre(NODE* d, NODE* g)
{
    gCalls.push_back({"pre", d, g});
    return status_of(g);
}

int16_t hook_post(NODE* d, NODE* g)
{
    gCalls.push_back({"post", d, g});
    return status_of(g);
}

int16_t hook_fatal(NODE*, NODE*) { return -1; }

// Adds the unmatched tag to the searched view node (with a "- pre" hook),
// unless the next queued answer says otherwise: answers other than 0 are
// returned without adding anything.
int16_t hook_error(NODE* d, NODE* g)
{
    gCalls.push_back({"error", d, g});
    int16_t answer = 0;
    if (!gErrorAnswers.empty()) {
        answer = gErrorAnswers.front();
        gErrorAnswers.erase(gErrorAnswers.begin());
    }
    if (answer == 0 && g != nullptr) {
        char tag[64];
        ged_get_tag_with_null(d, tag, sizeof tag);
        NODE* added = gTrees->append(g, gTrees->make(tag));
        gTrees->append(added, gTrees->make("- pre"));
    }
    return answer;
}

int16_t handler(int16_t err, NODE* nd)
{
    gReports.push_back({err, nd});
    return gHandlerAnswer;
}

std::string trace()
{
    std::string s;
    for (const Call& c : gCalls) {
        if (!s.empty())
            s += ", ";
        char tag[64];
        ged_get_tag_with_null(c.ndData, tag, sizeof tag);
        s += c.hook + "(" + tag + ")";
    }
    return s;
}

class ViewTest : public ::testing::Test {
protected:
    Trees t;

    void SetUp() override
    {
        ged_clear_view_functions();
        ASSERT_EQ(ged_register_view_function("pre", hook_pre), 0);
        ASSERT_EQ(ged_register_view_function("post", hook_post), 0);
        gCalls.clear();
        gErrorAnswers.clear();
        gReports.clear();
        gHandlerAnswer = 1;
        gTrees = &t;
        ged_set_error_handler(handler);
    }

    void TearDown() override
    {
        ged_set_error_handler(nullptr);
        ged_clear_view_functions();
        gTrees = nullptr;
    }
};

// ---- Registry ---------------------------------------------------------------

TEST_F(ViewTest, RegistryHoldsThirtyNamesOfAtMostTwentyNineCharacters)
{
    ged_clear_view_functions();
    const std::string name29(29, 'a');
    const std::string name30(30, 'b');
    EXPECT_EQ(ged_register_view_function(name30.c_str(), hook_pre), -1);
    EXPECT_EQ(ged_register_view_function(name29.c_str(), hook_pre), 0);
    for (int i = 1; i < 30; i++) {
        std::string name = "f";
        name += std::to_string(i);
        EXPECT_EQ(ged_register_view_function(name.c_str(), hook_pre), 0) << i;
    }
    EXPECT_EQ(ged_register_view_function("extra", hook_pre), -2);
    // The length is tested before the capacity.
    EXPECT_EQ(ged_register_view_function(name30.c_str(), hook_pre), -1);
    EXPECT_EQ(ged_match_view_function(name29.c_str()), 0);
    EXPECT_EQ(ged_match_view_function("f29"), 29);
    EXPECT_EQ(ged_match_view_function("extra"), -1);

    EXPECT_EQ(ged_register_view_function(nullptr, hook_pre), -1);
    EXPECT_EQ(ged_register_view_function("x", nullptr), -1);
}

TEST_F(ViewTest, LookupComparesTheFirstWordAndFindsTheFirstEntry)
{
    ASSERT_EQ(ged_register_view_function("inc", hook_post), 0);   // index 2
    ASSERT_EQ(ged_register_view_function("inc", hook_pre), 0);    // index 3
    EXPECT_EQ(ged_match_view_function("inc"), 2);
    EXPECT_EQ(ged_match_view_function("inc and more words"), 2);
    EXPECT_EQ(ged_match_view_function("inc\tword"), 2);
    EXPECT_EQ(ged_match_view_function("INC"), -1);
    EXPECT_EQ(ged_match_view_function("in"), -1);
    EXPECT_EQ(ged_match_view_function("incr"), -1);
    EXPECT_EQ(ged_match_view_function(""), -1);
    EXPECT_EQ(ged_match_view_function(nullptr), -1);
    // An entry with an empty name is what an empty first word finds.
    ASSERT_EQ(ged_register_view_function("", hook_pre), 0);       // index 4
    EXPECT_EQ(ged_match_view_function(""), 4);
    EXPECT_EQ(ged_match_view_function(" inc"), 4);
    EXPECT_EQ(ged_match_view_function("\tx"), 4);
    EXPECT_EQ(ged_match_view_function("inc"), 2);
}

TEST_F(ViewTest, CallReturnsTheHookStatusOrMinusOneForABadIndex)
{
    NODE* hook = t.make("- post =42");
    EXPECT_EQ(ged_call_view_function(1, nullptr, hook), 42);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].ndGrammar, hook);
    // A fatal status is handed back, not acted on.
    ASSERT_EQ(ged_register_view_function("fatal", hook_fatal), 0);
    EXPECT_EQ(ged_call_view_function(2, nullptr, nullptr), -1);
    EXPECT_EQ(ged_call_view_function(3, nullptr, nullptr), -1);  // == count
    EXPECT_EQ(ged_call_view_function(-1, nullptr, nullptr), -1);
    EXPECT_EQ(ged_call_view_function(30, nullptr, nullptr), -1);
    EXPECT_EQ(gCalls.size(), 1u);
}

// ---- Hook order -------------------------------------------------------------

TEST_F(ViewTest, PreHooksThenChildrenThenPostHooks)
{
    NODE* view = t.view(
        "0 INDI\n"
        "1 - pre\n"
        "1 NAME\n"
        "2 - pre\n"
        "2 + post\n"
        "1 SEX\n"
        "2 - pre\n"
        "1 + post\n");
    NODE* rec = t.parse("0 @I1@ INDI\n1 NAME John /Doe/\n1 SEX M\n");
    EXPECT_EQ(ged_apply_view(rec, view), 0);
    EXPECT_EQ(trace(), "pre(INDI), pre(NAME), post(NAME), pre(SEX), post(INDI)");

    NODE* indi = view->child;
    NODE* name = child_tagged(indi, "NAME");
    // Each hook gets its own hook line; data nodes are the matched lines.
    EXPECT_EQ(gCalls[0].ndData, rec);
    EXPECT_EQ(gCalls[0].ndGrammar, indi->child);
    EXPECT_EQ(gCalls[1].ndGrammar, name->child);
    EXPECT_EQ(gCalls[2].ndGrammar, name->child->sibling);
    EXPECT_EQ(gCalls[4].ndData, rec);
    EXPECT_EQ(gCalls[4].ndGrammar, last_child(indi));
}


TEST_F(ViewTest, HookLinesRunInChainOrderAndIgnoreWordsAfterTheName)
{
    NODE* view = t.view(
        "0 HEAD\n"
        "1 + post with more words\n"
        "1 - pre first\n"
        "1 SOUR\n"
        "1 - pre second\n");
    NODE* rec = t.parse("0 HEAD\n1 SOUR X\n");
    ged_apply_view(rec, view);
    ASSERT_EQ(trace(), "pre(HEAD), pre(HEAD), post(HEAD)");
    EXPECT_STREQ(ged_get_value(gCalls[0].ndGrammar), "pre first");
    EXPECT_STREQ(ged_get_value(gCalls[1].ndGrammar), "pre second");
    EXPECT_STREQ(ged_get_value(gCalls[2].ndGrammar), "post with more words");
}

TEST_F(ViewTest, OnlyTheFirstContextWithTheTagIsUsed)
{
    NODE* view = t.view(
        "0 NOTE\n"
        "1 - pre =1\n"
        "0 NOTE\n"
        "1 - pre =2\n");
    ged_apply_view(t.parse("0 NOTE a\n"), view);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].ndGrammar, view->child->child);
}

// The chain given is walked to its end: every top-level sibling in turn.
TEST_F(ViewTest, WalksTheWholeSiblingChain)
{
    NODE* view = t.view("0 INDI\n1 - pre\n0 FAM\n1 + post\n");
    ged_apply_view(t.parse("0 INDI\n0 FAM\n0 INDI\n"), view);
    EXPECT_EQ(trace(), "pre(INDI), post(FAM), pre(INDI)");
}

// A data line whose tag is a hook mark matches the first hook line with it.
TEST_F(ViewTest, AHookMarkTagMatchesTheHookLine)
{
    ASSERT_EQ(ged_register_view_function("error", hook_error), 0);
    NODE* view = t.view("0 INDI\n1 + post\n1 - pre\n");
    ged_apply_view(t.parse("0 INDI\n1 -\n1 +\n"), view);
    EXPECT_EQ(trace(), "pre(INDI), post(INDI)");
}

// ---- Status -----------------------------------------------------------------

struct StatusCase {
    const char* name;
    const char* view;      // hook lines carry "=status"
    int16_t expected;
    const char* calls;
};

class ViewStatusTest : public ViewTest,
                       public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ViewStatusTest, StatusEndsOrContinuesTheWalk)
{
    const StatusCase& c = GetParam();
    NODE* rec = t.parse("0 INDI\n1 NAME a\n2 GIVN a\n1 SEX M\n0 INDI\n");
    EXPECT_EQ(ged_apply_view(rec, t.view(c.view)), c.expected);
    EXPECT_EQ(trace(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewStatusTest,
    ::testing::Values(
        StatusCase{"NothingCalled", "0 INDI\n1 NAME\n2 GIVN\n1 SEX\n", 99, ""},
        StatusCase{"LastCallWins",
                   "0 INDI\n1 - pre =7\n1 NAME\n2 GIVN\n1 SEX\n1 + post =8\n", 8,
                   "pre(INDI), post(INDI), pre(INDI), post(INDI)"},
        // Each hook scan and child walk sets the status, even when it
        // calls nothing (99): the scan for INDI's post hooks comes last.
        StatusCase{"ChildWalkStatusReplaces",
                   "0 INDI\n1 - pre =7\n1 NAME\n2 GIVN\n1 SEX\n", 99,
                   "pre(INDI), pre(INDI)"},
        StatusCase{"BelowHundredCarriesOn",
                   "0 INDI\n1 NAME\n2 - pre =-5\n2 GIVN\n2 + post =42\n1 SEX\n", 99,
                   "pre(NAME), post(NAME)"},
        StatusCase{"PreHookStopsTheRecord",
                   "0 INDI\n1 - pre =100\n1 + post\n1 NAME\n2 - pre\n", 100,
                   "pre(INDI)"},
        StatusCase{"DeepHookStopsEverythingAfter",
                   "0 INDI\n1 + post\n1 NAME\n2 - pre\n2 GIVN\n3 + post =150\n"
                   "1 SEX\n2 - pre\n",
                   150, "pre(NAME), post(GIVN)"},
        StatusCase{"PostHookStopsTheSiblings",
                   "0 INDI\n1 NAME\n2 GIVN\n2 + post =199\n1 SEX\n2 - pre\n", 199,
                   "post(NAME)"},
        StatusCase{"StopReadingIsReturnedAsIs",
                   "0 INDI\n1 NAME\n2 GIVN\n1 SEX\n2 + post =200\n2 + post\n", 200,
                   "post(SEX)"},
        StatusCase{"LargestStatus",
                   "0 INDI\n1 - pre =32767\n", 32767, "pre(INDI)"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// The caller's record loop: 100 stops only the record it came from, 200 also
// stops reading.
TEST_F(ViewTest, HundredStopsTheRecordTwoHundredStopsReading)
{
    NODE* view = t.view("0 INDI\n1 - pre\n1 NAME\n2 + post =100\n0 FAM\n1 - pre =200\n");
    std::vector<NODE*> records = {
        t.parse("0 INDI\n1 NAME a\n1 NAME b\n"),
        t.parse("0 INDI\n"),
        t.parse("0 FAM\n"),
        t.parse("0 INDI\n"),
    };
    std::vector<int16_t> statuses;
    for (NODE* rec : records) {
        int16_t status = ged_apply_view(rec, view);
        statuses.push_back(status);
        if (status >= VIEW_STATUS_STOP_READING)
            break;
    }
    // The second INDI ends on the empty scan for its post hooks: 99.
    EXPECT_EQ(statuses, (std::vector<int16_t>{100, 99, 200}));
    EXPECT_EQ(trace(), "pre(INDI), post(NAME), pre(INDI), pre(FAM)");
}

// ---- Unmatched lines --------------------------------------------------------

TEST_F(ViewTest, ErrorFunctionGetsTheLineAndTheSearchedContextThenTheRetryMatches)
{
    ASSERT_EQ(ged_register_view_function("error", hook_error), 0);
    NODE* view = t.view("0 INDI\n1 NAME\n1 + post\n");
    NODE* rec = t.parse("0 INDI\n1 XYZ a\n2 ABC b\n1 XYZ c\n");
    EXPECT_EQ(ged_apply_view(rec, view), 0);
    // The added XYZ (with its "- pre") is found by the retry; ABC is added
    // beneath it; the second XYZ finds the context added for the first.
    EXPECT_EQ(trace(), "error(XYZ), pre(XYZ), error(ABC), pre(ABC), pre(XYZ), post(INDI)");
    NODE* indi = view->child;
    NODE* xyz = child_tagged(indi, "XYZ");
    ASSERT_NE(xyz, nullptr);
    EXPECT_EQ(gCalls[0].ndData, rec->child);
    EXPECT_EQ(gCalls[0].ndGrammar, indi);
    EXPECT_EQ(gCalls[2].ndGrammar, xyz);
    EXPECT_NE(child_tagged(xyz, "ABC"), nullptr);
    EXPECT_TRUE(gReports.empty());
}

TEST_F(ViewTest, UnmatchedRecordIsLookedForAmongTheViewRoot)
{
    ASSERT_EQ(ged_register_view_function("error", hook_error), 0);
    NODE* view = t.view("0 INDI\n");
    NODE* rec = t.parse("0 @S1@ SUBM\n");
    ged_apply_view(rec, view);
    EXPECT_EQ(trace(), "error(SUBM), pre(SUBM)");
    EXPECT_EQ(gCalls[0].ndGrammar, view);
}

struct UnresolvedCase {
    const char* name;
    int16_t answer;    // of the error function, or of the handler for 301
    bool errorFunction;
    int16_t expected;
};

class ViewUnresolvedTest : public ViewTest,
                           public ::testing::WithParamInterface<UnresolvedCase> {};

// An unmatched line is offered once; an answer of 100 or more is returned,
// and a line still unmatched after its one retry stops the record with 100.
TEST_P(ViewUnresolvedTest, UnmatchedLineIsOfferedOnce)
{
    const UnresolvedCase& c = GetParam();
    if (c.errorFunction) {
        ASSERT_EQ(ged_register_view_function("error", hook_error), 0);
    }
    gErrorAnswers = {c.answer};
    gHandlerAnswer = c.answer;
    NODE* view = t.view("0 INDI\n1 SEX\n2 - pre\n1 + post\n");
    NODE* rec = t.parse("0 INDI\n1 XYZ\n1 SEX M\n");
    EXPECT_EQ(ged_apply_view(rec, view), c.expected);
    if (c.errorFunction) {
        EXPECT_EQ(trace(), "error(XYZ)");
        EXPECT_TRUE(gReports.empty());
    } else {
        EXPECT_EQ(trace(), "");
        ASSERT_EQ(gReports.size(), 1u);
        EXPECT_EQ(gReports[0].first, 301);
        EXPECT_EQ(gReports[0].second, rec->child);
    }
    EXPECT_EQ(view->child->child->sibling->sibling, nullptr);  // nothing added
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewUnresolvedTest,
    ::testing::Values(UnresolvedCase{"ErrorStops", 120, true, 120},
                      UnresolvedCase{"ErrorStopsReading", 200, true, 200},
                      UnresolvedCase{"ErrorDoesNotResolve", 5, true, 100},
                      UnresolvedCase{"ErrorNegative", -7, true, 100},
                      UnresolvedCase{"HandlerStops", 150, false, 150},
                      UnresolvedCase{"HandlerGoesOn", 1, false, 100},
                      UnresolvedCase{"HandlerGivesUp", 0, false, 100}),
    [](const ::testing::TestParamInfo<UnresolvedCase>& info) { return info.param.name; });

TEST_F(ViewTest, UnregisteredHookRaises303AndTheScanGoesOn)
{
    NODE* view = t.view("0 INDI\n1 - nosuch\n1 - pre\n1 + missing =1\n");
    NODE* indi = view->child;
    EXPECT_EQ(ged_apply_view(t.parse("0 INDI\n"), view), 1);  // the handler's answer
    EXPECT_EQ(trace(), "pre(INDI)");
    ASSERT_EQ(gReports.size(), 2u);
    EXPECT_EQ(gReports[0], std::make_pair(int16_t{303}, indi->child));
    EXPECT_EQ(gReports[1], std::make_pair(int16_t{303}, last_child(indi)));

    gCalls.clear();
    gHandlerAnswer = 100;
    EXPECT_EQ(ged_apply_view(t.parse("0 INDI\n"), view), 100);
    EXPECT_EQ(trace(), "");
}

// ---- Fatal status -----------------------------------------------------------

using ViewDeathTest = ViewTest;

TEST_F(ViewDeathTest, FatalHookEndsTheProcessWithMinusOne)
{
    ASSERT_EQ(ged_register_view_function("fatal", hook_fatal), 0);
    NODE* view = t.view("0 INDI\n1 NAME\n2 + fatal\n");
    NODE* rec = t.parse("0 INDI\n1 NAME x\n");
    EXPECT_EXIT(ged_apply_view(rec, view), ::testing::ExitedWithCode(255), "");
}

TEST_F(ViewDeathTest, FatalErrorFunctionEndsTheProcessWithMinusOne)
{
    ASSERT_EQ(ged_register_view_function("error", hook_fatal), 0);
    NODE* view = t.view("0 INDI\n");
    NODE* rec = t.parse("0 FAM\n");
    EXPECT_EXIT(ged_apply_view(rec, view), ::testing::ExitedWithCode(255), "");
}

// A handler answer of -1 to 301 or 303 is only a status: the walk goes on.
TEST_F(ViewTest, HandlerAnswerOfMinusOneIsNotFatal)
{
    gHandlerAnswer = -1;
    NODE* view = t.view("0 INDI\n1 - nosuch\n1 + post\n");
    EXPECT_EQ(ged_apply_view(t.parse("0 INDI\n"), view), 0);
    EXPECT_EQ(ged_apply_view(t.parse("0 FAM\n"), view), 100);
    EXPECT_EQ(gReports.size(), 2u);
}


// ---- Deep records and nested walks ------------------------------------------

struct WalkJob {
    NODE* rec;
    NODE* view;
    int16_t status;
};

void* run_walk(void* arg)
{
    WalkJob* job = static_cast<WalkJob*>(arg);
    job->status = ged_apply_view(job->rec, job->view);
    return nullptr;
}

// A chain of depth lines tagged tag, each the only child of the one before.
NODE* chain(Trees& t, int depth, const char* tag)
{
    NODE* top = t.make(tag);
    NODE* nd = top;
    for (int i = 1; i < depth; i++)
        nd = t.append(nd, t.make(tag));
    return top;
}

// Levels of contexts tagged tag below nd.
int depth_of(NODE* nd, const char* tag)
{
    int n = 0;
    for (nd = child_tagged(nd, tag); nd != nullptr; nd = child_tagged(nd, tag))
        n++;
    return n;
}

// 32,000 levels, walked on a thread whose stack could not hold one call
// frame per level; the "error" function builds the view as it goes.
TEST_F(ViewTest, DeepRecordIsWalkedOnASmallStack)
{
    ASSERT_EQ(ged_register_view_function("error", hook_error), 0);
    const int kDepth = 32000;
    NODE* view = t.make("grammar");
    WalkJob job{chain(t, kDepth, "L"), view, 0};

    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, run_walk, &job), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);

    EXPECT_EQ(job.status, 99);  // the last call is the outermost post scan
    ASSERT_EQ(gCalls.size(), 2u * kDepth);
    NODE* deepest = job.rec;
    while (deepest->child != nullptr)
        deepest = deepest->child;
    EXPECT_EQ(gCalls.back().hook, "pre");
    EXPECT_EQ(gCalls.back().ndData, deepest);
    EXPECT_EQ(depth_of(view, "L"), kDepth);
}

NODE* gNestRec = nullptr;
NODE* gNestView = nullptr;

int16_t hook_nest(NODE*, NODE*)
{
    return ged_apply_view(gNestRec, gNestView);
}

// A hook that starts a walk of its own, deep enough to move the walk's
// stack, leaves the outer walk where it was.
TEST_F(ViewTest, HookMayStartAWalkOfItsOwn)
{
    ASSERT_EQ(ged_register_view_function("nest", hook_nest), 0);
    const int kDepth = 70000;
    gNestRec = chain(t, kDepth, "L");
    NODE* nestView = t.make("grammar");
    t.append(nestView, chain(t, kDepth, "L"));
    gNestView = nestView;

    NODE* view = t.view(
        "0 INDI\n"
        "1 NAME\n"
        "2 - nest\n"
        "2 + post\n"
        "2 GIVN\n"
        "3 - pre\n"
        "1 SEX\n"
        "2 - pre\n"
        "1 + post\n");
    NODE* rec = t.parse("0 INDI\n1 NAME a\n2 GIVN a\n1 SEX M\n1 NAME b\n");
    EXPECT_EQ(ged_apply_view(rec, view), 0);
    EXPECT_EQ(trace(), "pre(GIVN), post(NAME), pre(SEX), post(NAME), post(INDI)");
    gNestRec = gNestView = nullptr;
}

// ---- Loading a view ---------------------------------------------------------

class ViewFileTest : public ViewTest {
protected:
    POOL* saved = nullptr;
    POOL* pool = nullptr;

    void SetUp() override
    {
        ViewTest::SetUp();
        saved = ged_get_pool();
        pool = ged_open_pool(5000, sizeof(NODE));
        ASSERT_NE(pool, nullptr);
        ged_set_pool(pool);
    }

    void TearDown() override
    {
        ged_set_pool(pool);
        ged_destroy_pool();
        ged_set_pool(saved);
        ViewTest::TearDown();
    }

    static FILE* open_fixture(const char* name)
    {
        std::string path = testsupport::tests_dir() + "/ged/fixtures/view/" + name;
        FILE* fp = std::fopen(path.c_str(), "rb");
        EXPECT_NE(fp, nullptr) << path;
        return fp;
    }

    static std::string children_of(NODE* nd)
    {
        std::string s;
        for (NODE* c = nd ? nd->child : nullptr; c != nullptr; c = c->sibling) {
            if (!s.empty())
                s += " | ";
            s += ged_get_line(c);
        }
        return s;
    }
};

TEST_F(ViewFileTest, LoadsEveryDefinitionInFileOrderUnderGrammar)
{
    FILE* fp = open_fixture("example.gmr");
    ASSERT_NE(fp, nullptr);
    NODE* root = ged_load_view(fp);
    std::fclose(fp);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(ged_get_line(root), "grammar");
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(children_of(root), "HEAD | INDI {0:M} | TRLR {1:1}");  // the last came with status 3
    NODE* indi = root->child->sibling;
    EXPECT_EQ(indi->parent, root);
    EXPECT_EQ(children_of(indi), "- inc | NAME {0:M} | SEX {0:1} | + check_cardinality");
    EXPECT_TRUE(gReports.empty());
}

// The bound counts every line read: a file of exactly the bound loads
// whole and in file order, one line more is refused.
TEST_F(ViewFileTest, BoundedLoadRefusesAFileOneLinePastTheBound)
{
    const int32_t nLines = 11;  // example.gmr
    for (int32_t nBound : {nLines - 1, nLines, nLines + 1}) {
        SCOPED_TRACE(nBound);
        FILE* fp = open_fixture("example.gmr");
        ASSERT_NE(fp, nullptr);
        int16_t bOver = -1;
        NODE* root = ged_load_view_bounded(fp, nBound, &bOver);
        std::fclose(fp);
        EXPECT_EQ(bOver, nBound < nLines ? 1 : 0);
        if (nBound < nLines) {
            EXPECT_EQ(root, nullptr);
        } else {
            EXPECT_EQ(children_of(root), "HEAD | INDI {0:M} | TRLR {1:1}");
        }
    }
}

TEST_F(ViewFileTest, LastLineWithoutLineEndIsStillLoaded)
{
    FILE* fp = open_fixture("noeol.gmr");
    ASSERT_NE(fp, nullptr);
    NODE* root = ged_load_view(fp);
    std::fclose(fp);
    EXPECT_EQ(children_of(root), "HEAD | TRLR");
}

TEST_F(ViewFileTest, EmptyFileGivesABareRootAndNoPoolGivesNone)
{
    FILE* fp = open_fixture("empty.gmr");
    ASSERT_NE(fp, nullptr);
    NODE* root = ged_load_view(fp);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(ged_get_line(root), "grammar");
    EXPECT_EQ(root->child, nullptr);

    std::rewind(fp);
    ged_set_pool(nullptr);
    EXPECT_EQ(ged_load_view(fp), nullptr);
    std::fclose(fp);
}

// Records read from a file, walked against a view read from a file.
TEST_F(ViewFileTest, RecordsFromAFileAgainstALoadedView)
{
    for (const char* name : {"inc", "name", "check_cardinality"})
        ASSERT_EQ(ged_register_view_function(name, std::string(name) == "check_cardinality"
                                                       ? hook_post
                                                       : hook_pre),
                  0);
    FILE* fv = open_fixture("example.gmr");
    FILE* fd = open_fixture("example.ged");
    ASSERT_TRUE(fv != nullptr && fd != nullptr);
    NODE* view = ged_load_view(fv);
    std::fclose(fv);

    int16_t read = GED_READ_MORE;
    std::vector<int16_t> statuses;
    while (read != GED_READ_LAST) {
        NODE* rec = ged_read_nodetree(fd, &read);
        if (rec == nullptr || read == GED_READ_END)
            break;
        statuses.push_back(ged_apply_view(rec, view));
    }
    std::fclose(fd);
    EXPECT_EQ(trace(), "pre(HEAD), pre(INDI), pre(NAME), post(INDI)");
    EXPECT_EQ(statuses, (std::vector<int16_t>{99, 0, 99}));
    EXPECT_TRUE(gReports.empty());
}

}  // namespace

// Only a tag that is exactly "-" or "+" marks a hook line: a context whose
// tag merely begins with one ("-X", added to the view from a data line) is
// matched like any other and never run as a hook.
TEST_F(ViewTest, TagsThatOnlyBeginWithAHookMarkAreContexts)
{
    NODE* view = t.view("0 INDI\n1 -X c=1\n1 +Y c=1\n1 - pre\n1 + post\n");
    EXPECT_EQ(ged_apply_view(t.parse("0 INDI\n1 -X a\n1 +Y b\n"), view), 0);
    EXPECT_EQ(trace(), "pre(INDI), post(INDI)");
    EXPECT_TRUE(gReports.empty());

    struct Case { const char* text; char mark; };
    for (Case c : {Case{"- inc", '-'}, Case{"+ check", '+'}, Case{"-", '-'}, Case{"-\tx", '-'},
                   Case{"-X c=1", 0}, Case{"+1", 0}, Case{"--", 0}, Case{"INDI", 0}}) {
        NODE* nd = t.make(c.text);
        EXPECT_EQ(ged_hook_mark(nd), c.mark) << c.text;
    }
}
