// A report that cannot be written whole ends the run as a failure: the
// message "error writing report file.", status -16 (240 for the shell), no
// summary, and no work file left behind.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/support/paths.h"

namespace {

const char* kAnswers = "yes\nFAMILY.GED\nyes\n";

std::string scratch_with_example()
{
    std::string sDir = testsupport::make_temp_dir();
    testsupport::write_file(sDir + "/FAMILY.GED",
                            testsupport::read_file(testsupport::source_dir() + "/examples/family.ged"));
    return sDir;
}

void expect_report_failure(const testsupport::RunResult& r, const std::string& sDir)
{
    EXPECT_EQ(r.status, 240) << r.err;
    const std::string sEnd = "MARVEK:  error writing report file.\n";
    ASSERT_GE(r.err.size(), sEnd.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - sEnd.size()), sEnd);
    EXPECT_EQ(r.err.find("Detailed report was written to"), std::string::npos);
    for (const char* lpWork : {"_gedfxrf.txt", "_gedfxrf.srt", "_gedxrf.txt", "_gedxrf.srt"})
        EXPECT_FALSE(testsupport::file_exists(sDir + "/" + lpWork)) << lpWork;
}

// Under a file-size limit, with SIGXFSZ at its default, writes past the
// limit fail with EFBIG instead of ending the program. The limit leaves room
// for the console text and the small work files, not for the report; the
// earlier report stays as it was and no temporary report is left.
TEST(ReportWriteFailure, FileSizeLimit)
{
    std::string sDir = scratch_with_example();
    testsupport::write_file(sDir + "/FAMILY.TXT", "earlier report\n");
    struct rlimit rlSaved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &rlSaved), 0);
    struct rlimit rlSmall = rlSaved;
    rlSmall.rlim_cur = 3000;
    void (*fnSaved)(int) = signal(SIGXFSZ, SIG_DFL);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &rlSmall), 0);
    testsupport::RunResult r = testsupport::run_marvek(sDir, kAnswers);
    setrlimit(RLIMIT_FSIZE, &rlSaved);
    signal(SIGXFSZ, fnSaved);
    expect_report_failure(r, sDir);
    EXPECT_EQ(testsupport::read_file(sDir + "/FAMILY.TXT"), "earlier report\n");
    EXPECT_EQ(testsupport::list_dir(sDir), std::vector<std::string>({"FAMILY.GED", "FAMILY.TXT"}));
    testsupport::remove_tree(sDir);
}

} // namespace
