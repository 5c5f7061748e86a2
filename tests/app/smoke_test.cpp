#include <gtest/gtest.h>

#include "tests/support/paths.h"

TEST(Smoke, ProgramRuns) {
    auto dir = testsupport::make_temp_dir();
    auto r = testsupport::run_marvek(dir, "");
    EXPECT_EQ(r.signal, 0);
    testsupport::remove_tree(dir);
}
