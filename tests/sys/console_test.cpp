// The console of a run is written in few writes; what it shows must not
// change: every byte in its order, the prompts before each wait.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/app_support.h"

using apptest::Folder;

namespace {

TEST(Console, LongProgressComesWholeAndInOrder) {
    // 7,002 records give 700 progress lines, more than the console holds
    // back at a time.
    Folder f;
    std::string big = "0 HEAD\n1 SOUR X\n";
    for (int i = 1; i <= 7000; i++) big += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME A /B/\n";
    big += "0 TRLR\n";
    testsupport::write_file(f.path("BIG.GED"), big);

    testsupport::RunResult r = testsupport::run_marvek(f.dir, "y BIG.GED\ny\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string progress;
    for (int n = 10; n <= 7000; n += 10) progress += std::to_string(n) + "          \r";
    const std::string start = apptest::dialogue(false, false, false) +
                              apptest::checking("BIG.GED", "ged55.gmr") +
                              "Analyzing record structures...\n";
    ASSERT_EQ(r.err.substr(0, start.size()), start);
    EXPECT_EQ(r.err.substr(start.size(), progress.size() + 30), progress + "Analyzing cross-references...\n");
    EXPECT_TRUE(apptest::ends_with(r.err, "\nReturn to Windows (yes enter)"));
}

}  // namespace
