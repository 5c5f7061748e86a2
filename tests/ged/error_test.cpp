// The error handler and the default report.
#include <gtest/gtest.h>

#include <string>

#include "ged/gederror.h"

namespace {

// Checks what ged_error does with a code, by its default text on stderr and through an installed
// handler. The recording handler stores its arguments in these globals and returns gAnswer, so a
// test sets the answer first and reads the code and node after the call. The handler is global
// state, which is why teardown removes it.
int16_t gLastCode = 0;
NODE* gLastNode = nullptr;
int16_t gAnswer = 0;

int16_t recording_handler(int16_t err_no, NODE* err_node)
{
    gLastCode = err_no;
    gLastNode = err_node;
    return gAnswer;
}

struct ErrorTest : ::testing::Test {
    void TearDown() override { ged_set_error_handler(nullptr); }
};

// Runs ged_error with no handler and returns what it wrote to stderr.
std::string default_report(int16_t err_no, NODE* nd, int16_t* pnResult)
{
    ::testing::internal::CaptureStderr();
    *pnResult = ged_error(err_no, nd);
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(ErrorTest, DefaultReportClassesAtTheirBoundaries)
{
    struct Case {
        int code;
        const char* cls;   // nullptr: silent
    };
    // Each class is tried at both ends: 199 is still IO, 200 already Bad GEDCOM. Negative codes
    // count as Memory, and from 500 up nothing is printed.
    const Case cases[] = {
        {-32768, "Memory"}, {-1, "Memory"}, {0, "Memory"}, {1, "Memory"}, {99, "Memory"},
        {100, "IO"}, {199, "IO"},
        {200, "Bad GEDCOM"}, {299, "Bad GEDCOM"},
        {300, "GEDPROC"}, {399, "GEDPROC"},
        {400, "GEDHASH"}, {499, "GEDHASH"},
        {500, nullptr}, {2060, nullptr}, {32767, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        int16_t nResult = 0;
        std::string err = default_report(static_cast<int16_t>(c.code), nullptr, &nResult);
        // The default answer is 1 for silent codes too.
        EXPECT_EQ(nResult, 1);
        if (c.cls == nullptr)
            EXPECT_EQ(err, "");
        else
            EXPECT_EQ(err, std::string("GEDCOM ERROR:  ") + c.cls + " Error Number " +
                               std::to_string(c.code) + " has occurred\n");
    }
}

TEST_F(ErrorTest, DefaultReportShowsTheLine)
{
    char text[] = "NAME John /Doe/";
    NODE nd{};
    nd.line = text;
    int16_t nResult = 0;
    EXPECT_EQ(default_report(250, &nd, &nResult),
              "GEDCOM ERROR:  Bad GEDCOM Error Number 250 has occurred\n"
              "LINE: NAME John /Doe/\n");
    EXPECT_EQ(nResult, 1);

    // A node without text gives the class line only; a silent code stays
    // silent with a node.
    NODE empty{};
    EXPECT_EQ(default_report(301, &empty, &nResult),
              "GEDCOM ERROR:  GEDPROC Error Number 301 has occurred\n");
    EXPECT_EQ(default_report(2060, &nd, &nResult), "");
}

TEST_F(ErrorTest, HandlerTakesOverAndCanBeRemoved)
{
    char text[] = "@I1@ INDI";
    NODE nd{};
    nd.line = text;
    for (int16_t nAnswer : {0, 1, 100, -1}) {
        gAnswer = nAnswer;
        ged_set_error_handler(recording_handler);
        // Not among the answers tried, so a result that was never stored would show.
        int16_t nResult = -99;
        std::string err = default_report(203, &nd, &nResult);
        EXPECT_EQ(err, "");
        EXPECT_EQ(nResult, nAnswer);
        EXPECT_EQ(gLastCode, 203);
        EXPECT_EQ(gLastNode, &nd);
    }
    // Silent codes reach the handler too.
    ged_error(2060, nullptr);
    EXPECT_EQ(gLastCode, 2060);
    EXPECT_EQ(gLastNode, nullptr);

    // With null the default report is back, and code 3 prints again.
    ged_set_error_handler(nullptr);
    int16_t nResult = 0;
    EXPECT_EQ(default_report(3, nullptr, &nResult),
              "GEDCOM ERROR:  Memory Error Number 3 has occurred\n");
    EXPECT_EQ(nResult, 1);
}

} // namespace
