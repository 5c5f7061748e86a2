// The texts the driver derives: report name, heading, run-time line.
#include <gtest/gtest.h>

#include <string>

#include "app/driver.h"
#include "sys/platform.h"

// Everything from the first dot on is replaced by ".TXT", and path separators get no special
// treatment, so "a.b.ged" gives "a.TXT" and "../FAMILY.GED" is left with an empty stem.
TEST(ReportName, CutAtTheFirstDot) {
    struct Case {
        const char* gedcom;
        const char* report;
    } cases[] = {
        {"FAMILY.GED", "FAMILY.TXT"}, {"FAMILY", "FAMILY.TXT"},
        {"a.b.ged", "a.TXT"},         {"..\\FAMILY.GED", ".TXT"},
        {"../FAMILY.GED", ".TXT"},    {"dir/fam", "dir/fam.TXT"},
        {"family.txt", "family.TXT"}, {"", ".TXT"},
    };
    for (const Case& c : cases) {
        char sz[64];
        EXPECT_EQ(make_report_name(c.gedcom, sz, sizeof sz), 0);
        EXPECT_STREQ(sz, c.report) << c.gedcom;
    }
}

TEST(ReportName, NeverWritesPastItsArea) {
    // "FAMILY.TXT" takes 10 characters plus the terminator; one more letter in the stem needs 12
    // bytes, which must give -1 and an empty string, not a shortened name.
    char sz[11];
    EXPECT_EQ(make_report_name("FAMILY.GED", sz, sizeof sz), 0);  // exactly fits
    EXPECT_STREQ(sz, "FAMILY.TXT");
    EXPECT_EQ(make_report_name("FAMILY7.GED", sz, sizeof sz), -1);
    EXPECT_STREQ(sz, "");
    std::string longest(PLATFORM_PATH_MAX - 1, 'x');
    // sizeof ".TXT" counts its terminator, so the area has one byte more than the longest name
    // needs.
    std::string area(PLATFORM_PATH_MAX + sizeof ".TXT", '\0');
    EXPECT_EQ(make_report_name(longest.c_str(), area.data(), area.size()), 0);
    EXPECT_EQ(std::string(area.c_str()), longest + ".TXT");
}

TEST(Heading, JoinsNameSystemAndVersion) {
    char sz[200];
    EXPECT_EQ(make_heading_text(sz, sizeof sz, "FAMILY.GED", "SYS1", "2.0"), 0);
    EXPECT_STREQ(sz, "FAMILY.GED produced by SYS1 version 2.0");
    // Empty parts do not drop the fixed words, hence the double space and the trailing one.
    EXPECT_EQ(make_heading_text(sz, sizeof sz, "FAMILY.GED", "", ""), 0);
    EXPECT_STREQ(sz, "FAMILY.GED produced by  version ");
    // a heading beyond 80 characters is kept whole when the area holds it
    std::string name(60, 'n'), id(79, 'i'), ver(19, 'v');
    // 60 + 13 + 79 + 9 + 19 makes 180 characters, within the 200 bytes of sz.
    EXPECT_EQ(make_heading_text(sz, sizeof sz, name.c_str(), id.c_str(), ver.c_str()), 0);
    EXPECT_EQ(std::string(sz), name + " produced by " + id + " version " + ver);
    char small[8];
    // Unlike a report name, a heading that does not fit keeps its first 7 characters, though the
    // result is still -1.
    EXPECT_EQ(make_heading_text(small, sizeof small, "FAMILY.GED", "S", "1"), -1);
    EXPECT_STREQ(small, "FAMILY.");
}

// Minutes fill at least six columns and seconds two; INT32_MAX gives 35791394 minutes, which
// widens the field rather than being cut, and a negative time counts as zero.
TEST(RunTime, MinutesAndSecondsRightAligned) {
    struct Case {
        int32_t seconds;
        const char* text;
    } cases[] = {
        {125, "\n     2 min.  5 sec. total run time.\n"},
        {0, "\n     0 min.  0 sec. total run time.\n"},
        {3599, "\n    59 min. 59 sec. total run time.\n"},
        {INT32_MAX, "\n35791394 min.  7 sec. total run time.\n"},
        {-5, "\n     0 min.  0 sec. total run time.\n"},
    };
    for (const Case& c : cases) {
        char sz[80];
        format_run_time(c.seconds, sz, sizeof sz);
        EXPECT_STREQ(sz, c.text) << c.seconds;
    }
}
