// Faults around a run: interrupts at different stages, outputs that cannot
// be written (full or read-only file systems, a file size limit), and the
// GEDCOM file changing or vanishing while it is read. Every run must end
// with a clear message and the right status, claim no success it did not
// have, remove its work files, and leave its inputs and an earlier report
// alone.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "tests/app/robust_support.h"

using robust::Folder;
using robust::hostile_fixture;

namespace {

// A file of nRecords individuals, each with a name, a sex and a link to a
// family that does not exist: work for every pass, written piece by piece.
void write_people(const std::string& path, int nRecords) {
    int i = 0;
    bool bStarted = false, bEnded = false;
    robust::write_streamed(path, [&](std::string& chunk) {
        if (!bStarted) {
            chunk = hostile_fixture("small.ged");
            chunk.erase(chunk.rfind("0 TRLR"));
            bStarted = true;
            return true;
        }
        if (bEnded) return false;
        for (int n = 0; n < 5000 && i < nRecords; n++, i++) {
            std::string id = std::to_string(i);
            chunk += "0 @P" + id + "@ INDI\n1 NAME John /Smith/\n1 SEX M\n1 FAMC @F" + id + "@\n";
        }
        if (i == nRecords) {
            chunk += "0 TRLR\n";
            bEnded = true;
        }
        return true;
    });
}

// Lines whose values hold a control character: one syntax error each.
std::string bad_values(int nLines) {
    std::string s = "0 HEAD\n1 CHAR ASCII\n0 @I1@ INDI\n";
    for (int i = 0; i < nLines; i++) s += "1 NOTE bad\x01value\n";
    return s + "0 TRLR\n";
}

// Makes the child's mounts its own; false when that is not permitted.
bool private_mounts() {
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In the child: puts a 64 KB file system on the folder "sub" of the run's
// folder, links the inputs into it and makes it the current folder;
// read-only when asked.
void run_in_small_file_system(bool bReadOnly) {
    if (!private_mounts() || mount("tmpfs", "sub", "tmpfs", 0, "size=64k") != 0)
        _exit(robust::kSetupImpossible);
    if (symlink("../IN.GED", "sub/IN.GED") != 0 || symlink("../ged55.gmr", "sub/ged55.gmr") != 0)
        _exit(robust::kSetupImpossible);
    if (bReadOnly && mount("none", "sub", nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") != 0)
        _exit(robust::kSetupImpossible);
    if (chdir("sub") != 0) _exit(robust::kSetupImpossible);
}

// The last line of the console is lpMessage (any "MARVEK:  " message when
// null). It may follow a progress line, which ends in a carriage return.
bool ends_with_message(const std::string& err, const char* lpMessage) {
    size_t nLast = err.rfind("MARVEK:  ");
    if (nLast == std::string::npos || (nLast > 0 && err[nLast - 1] != '\n' && err[nLast - 1] != '\r'))
        return false;
    if (lpMessage) return err.compare(nLast, std::string::npos, lpMessage) == 0;
    return err.find('\n', nLast) == err.size() - 1;
}

// The run must not have claimed success, and its last line is the message.
void expect_clear_failure(const robust::Outcome& o, int nStatus, const char* lpMessage) {
    ASSERT_TRUE(o.finished) << "signal " << o.signal << "\n" << o.err;
    EXPECT_NE(o.status, 0) << o.err;
    if (nStatus >= 0) {
        EXPECT_EQ(o.status, nStatus) << o.err;
    }
    EXPECT_TRUE(ends_with_message(o.err, lpMessage))
        << o.err.substr(o.err.size() > 1500 ? o.err.size() - 1500 : 0);
    EXPECT_EQ(o.err.find("Analysis complete"), std::string::npos);
    EXPECT_EQ(o.err.find("Detailed report was written"), std::string::npos);
}

// ---- A damaged pool ----------------------------------------------------------------

std::vector<int16_t> aCodes;
int16_t note_code(int16_t nCode, NODE*) {
    aCodes.push_back(nCode);
    return 1;
}

// A pool of many chunks is checked a part at a time by each operation; a
// damaged chunk far down the list must still be reported, by the next
// operations and by a full check.
TEST(DamagedPool, ChunkDeepInALongListIsReported) {
    ged_set_error_handler(note_code);
    POOL* pool = ged_create_pool(1000, sizeof(NODE));
    ASSERT_NE(pool, nullptr);
    ged_set_pool(pool);
    for (int i = 0; i < 200; i++) ASSERT_NE(pool->ged_alloc_pool(1000), nullptr);
    CHUNK* chunk = pool->firstChunk;
    for (int i = 0; i < 150; i++) chunk = chunk->nextChunk;
    ASSERT_NE(chunk, nullptr);
    chunk->free -= 8;
    aCodes.clear();
    for (int i = 0; i < 200; i++) ged_get_pool();
    EXPECT_FALSE(aCodes.empty());
    aCodes.clear();
    ged_check_mem();
    EXPECT_EQ(aCodes, std::vector<int16_t>({1}));
    chunk->free += 8;
    aCodes.clear();
    pool->ged_destroy_pool();
    EXPECT_TRUE(aCodes.empty());
    ged_set_error_handler(nullptr);
}

// ---- Outputs that cannot be written -----------------------------------------------

struct WriteCase {
    const char* lpName;
    void (*before)();           // in the child before the program starts
    std::string (*input)();     // GEDCOM file IN.GED
    const char* lpAnswers;      // the dialogue's answers
    int nStatus;                // -1: any failure status
    const char* lpMessage;      // last text of the console, or nullptr for any "MARVEK:  " line
    bool bFolderVisible;        // the run's files are in the test's folder afterwards
};

std::string small_input() { return hostile_fixture("small.ged"); }
std::string many_errors() { return bad_values(3000); }
// Individuals linked to families that do not exist: the family work files
// grow, the pointer work files stay small.
std::string many_links() {
    std::string s = hostile_fixture("small.ged");
    s.erase(s.rfind("0 TRLR"));
    for (int i = 0; i < 3000; i++)
        s += "0 @P" + std::to_string(i) + "@ INDI\n1 FAMC @F" + std::to_string(i) + "@\n";
    return s + "0 TRLR\n";
}
// Notes pointing to sources that do not exist: the pointer work files grow.
std::string many_pointers() {
    std::string s = hostile_fixture("small.ged");
    s.erase(s.rfind("0 TRLR"));
    for (int i = 0; i < 3000; i++)
        s += "0 @N" + std::to_string(i) + "@ NOTE x\n1 SOUR @S" + std::to_string(i) + "@\n";
    return s + "0 TRLR\n";
}
// Many distinct unknown tags: a long report from a short input.
std::string many_tags() {
    std::string s = hostile_fixture("small.ged");
    s.erase(s.rfind("0 TRLR"));
    s += "0 @I9@ INDI\n";
    for (int i = 0; i < 2000; i++) s += "1 X" + std::to_string(i) + " y\n";
    return s + "0 TRLR\n";
}

// SIGXFSZ stays at its default, which would end the program without a word.
void limit_file_size() {
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit rl = {64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(robust::kSetupImpossible);
}
void small_file_system() { run_in_small_file_system(false); }
void read_only_file_system() { run_in_small_file_system(true); }
// The anonymous work files go where the C library puts them: /tmp, whatever
// TMPDIR says.
void full_tmp() {
    if (!private_mounts() || mount("tmpfs", "/tmp", "tmpfs", 0, "size=64k") != 0)
        _exit(robust::kSetupImpossible);
}
// The input, and so the report, in a folder "sub" on a file system of one
// page; the work files stay in the run's folder.
void report_folder_full() {
    if (!private_mounts() || mount("tmpfs", "sub", "tmpfs", 0, "size=4k") != 0 ||
        symlink("../IN.GED", "sub/IN.GED") != 0)
        _exit(robust::kSetupImpossible);
}

const char kInFolder[] = "y IN.GED\n";
// The report prints every finding (a limit of 0), so the detail file keeps
// every finding too.
const char kAllFindings[] = "n y n 0 IN.GED\n";
const char kInSub[] = "y sub/IN.GED\n";

const WriteCase kWriteCases[] = {
    {"report on a full file system", report_folder_full, many_tags, kInSub, 240,
     "MARVEK:  error writing report file.\n", true},
    {"family work files past the file size limit", limit_file_size, many_links, kInFolder, 242,
     "MARVEK:  error analyzing family cross-references.\n", true},
    {"pointer work files past the file size limit", limit_file_size, many_pointers, kInFolder, 241,
     "MARVEK:  error analyzing cross-references.\n", true},
    {"detail file past the file size limit", limit_file_size, many_errors, kAllFindings, 243,
     "MARVEK:  error analyzing record structures.\n", true},
    {"report past the file size limit", limit_file_size, many_tags, kInFolder, 240,
     "MARVEK:  error writing report file.\n", true},
    {"folder on a full file system", small_file_system, many_links, kInFolder, -1, nullptr, false},
    {"anonymous work files on a full file system", full_tmp, many_errors, kAllFindings, 243,
     "MARVEK:  error analyzing record structures.\n", true},
    {"folder on a read-only file system", read_only_file_system, small_input, kInFolder, 252,
     "MARVEK:  error opening report file.\n", false},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.lpName; }

class WriteFailure : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteFailure, EndsWithItsMessageAndLeavesTheInputs) {
    const WriteCase& c = GetParam();
    Folder f;
    testsupport::write_file(f.path("IN.GED"), c.input());
    // the report of an earlier run, which a failed run must leave as it was
    testsupport::write_file(f.path("IN.TXT"), "earlier report\n");
    ASSERT_EQ(mkdir(f.path("sub").c_str(), 0755), 0);
    auto before = robust::fingerprints(f.dir);
    auto names = robust::names_in(f.dir);

    robust::Run r;
    r.dir = f.dir;
    r.answers = c.lpAnswers;
    r.seconds = robust::time_limit(30);
    if (c.before) r.before = c.before;
    robust::Outcome o = robust::run(r);
    if (o.setupFailed) GTEST_SKIP() << "not permitted here: " << c.lpName;

    expect_clear_failure(o, c.nStatus, c.lpMessage);
    if (c.bFolderVisible) {
        EXPECT_FALSE(robust::any_work_file_left(f.dir));
    }
    for (const auto& [name, print] : before)
        EXPECT_TRUE(robust::fingerprint(f.path(name)) == print) << name << " was changed";
    EXPECT_EQ(robust::names_in(f.dir), names) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteFailure, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                             std::string s;
                             for (const char* p = info.param.lpName; *p; p++)
                                 if (isalnum(static_cast<unsigned char>(*p))) s += *p;
                             return s;
                         });

// A run allowed fewer and fewer open files fails at each of its opens in
// turn: whichever file it could not open, the earlier report is neither
// truncated nor replaced and nothing of the run is left; with enough files
// the report is replaced whole.
TEST(WriteFailure, RunThatCannotOpenItsFilesKeepsTheEarlierReport) {
    Folder f;
    testsupport::write_file(f.path("IN.GED"), many_links());
    int nFailures = 0;
    for (int nFiles = 3; nFiles <= 24; nFiles++) {
        SCOPED_TRACE(nFiles);
        testsupport::write_file(f.path("IN.TXT"), "earlier report\n");
        auto names = robust::names_in(f.dir);
        robust::Run r;
        r.dir = f.dir;
        r.answers = "y IN.GED\n";
        r.seconds = robust::time_limit(30);
        r.before = [nFiles] {
            struct rlimit rl = {static_cast<rlim_t>(nFiles), static_cast<rlim_t>(nFiles)};
            if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(robust::kSetupImpossible);
        };
        robust::Outcome o = robust::run(r);
        if (o.setupFailed) GTEST_SKIP() << "no file limit here";
        ASSERT_TRUE(o.finished) << "signal " << o.signal;
        EXPECT_EQ(robust::names_in(f.dir), names) << o.err;
        if (o.err.find("error while loading shared libraries") != std::string::npos) continue;
        std::string report = testsupport::read_file(f.path("IN.TXT"));
        if (o.status == 0) {
            EXPECT_NE(report.find("End of Report"), std::string::npos);
        } else {
            nFailures++;
            EXPECT_EQ(report, "earlier report\n") << o.err;
            EXPECT_TRUE(ends_with_message(o.err, nullptr)) << o.err;
        }
    }
    EXPECT_GT(nFailures, 3);
}

// With a limit on the findings printed, the detail and value files hold no
// more than the report prints: 150,000 header records (each a cardinality
// finding) once made a 20 MB detail file for a report of 3 KB, and 30,000
// wrong SEX values a 2 MB value file; both failed under a 1 MB file-size
// limit. The report is the one an unlimited run gives.
TEST(KeptFindings, WorkFilesHoldOnlyWhatTheReportPrints) {
    Folder f;
    std::string s;
    for (int i = 0; i < 150000; i++) s += "0 HEAD\n";
    for (int i = 0; i < 30000; i++) s += "0 @I" + std::to_string(i) + "@ INDI\n1 SEX Q\n";
    f.put("IN.GED", s + "0 TRLR\n");
    robust::Run r;
    r.dir = f.dir;
    r.answers = "y IN.GED\n";
    r.seconds = robust::time_limit(60);
    robust::Outcome full = robust::run(r);
    ASSERT_EQ(full.status, 0) << full.err;
    std::string fullReport = testsupport::mask_evaluation_date(testsupport::read_file(f.path("IN.TXT")));
    r.before = [] {
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit rl = {1 << 20, 1 << 20};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(robust::kSetupImpossible);
    };
    robust::Outcome o = robust::run(r);
    if (o.setupFailed) GTEST_SKIP() << "no file-size limit here";
    EXPECT_EQ(o.status, 0) << o.err.substr(o.err.size() > 500 ? o.err.size() - 500 : 0);
    EXPECT_EQ(testsupport::mask_evaluation_date(testsupport::read_file(f.path("IN.TXT"))), fullReport);
}

// ---- Memory -------------------------------------------------------------------------

// One record of 800,000 lines under it: a NOTE record of CONT lines, or an
// individual with as many NOTE lines. Either needs more memory than the
// limits below allow.
void write_one_huge_record(const std::string& path, const std::string& top, const std::string& line) {
    int i = 0;
    bool bStarted = false, bEnded = false;
    robust::write_streamed(path, [&](std::string& chunk) {
        if (!bStarted) {
            chunk = hostile_fixture("small.ged");
            chunk.erase(chunk.rfind("0 TRLR"));
            chunk += top;
            bStarted = true;
            return true;
        }
        if (bEnded) return false;
        for (int n = 0; n < 20000 && i < 800000; n++, i++) chunk += line;
        if (i == 800000) {
            chunk += "1 _X a\n0 @I2@ INDI\n1 _Y b\n0 TRLR\n";
            bEnded = true;
        }
        return true;
    });
}

void limit_address_space(long long nBytes) {
    struct rlimit rl = {static_cast<rlim_t>(nBytes), static_cast<rlim_t>(nBytes)};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(robust::kSetupImpossible);
}

// Under an address-space limit a run either completes with the report an
// unlimited run gives or ends with "out of memory" and its own status, its
// work files removed and the earlier report kept; never a report of lost
// lines, never an abort.
TEST(OutOfMemory, EndsWithItsMessageOrGivesTheFullReport) {
    if (robust::kSanitized) GTEST_SKIP() << "address-space limits mean nothing under the sanitizer";
    const struct {
        const char* lpName;
        const char* lpTop;
        const char* lpLine;
    } records[] = {
        {"note", "0 @N1@ NOTE start\n", "1 CONT line\n"},
        {"individual", "0 @I9@ INDI\n", "1 NOTE line\n"},
    };
    for (const auto& rec : records) {
        SCOPED_TRACE(rec.lpName);
        Folder f;
        write_one_huge_record(f.path("IN.GED"), rec.lpTop, rec.lpLine);
        robust::Run r;
        r.dir = f.dir;
        r.answers = "y IN.GED\n";
        r.seconds = robust::time_limit(60);
        robust::Outcome full = robust::run(r);
        ASSERT_EQ(full.status, 0) << full.err;
        std::string fullReport = testsupport::mask_evaluation_date(testsupport::read_file(f.path("IN.TXT")));
        int nOutOfMemory = 0;
        for (long long nMb : {24, 32, 48, 64, 96, 128, 256}) {
            SCOPED_TRACE(nMb);
            testsupport::write_file(f.path("IN.TXT"), "earlier report\n");
            r.before = [nMb] { limit_address_space(nMb << 20); };
            robust::Outcome o = robust::run(r);
            if (o.setupFailed) GTEST_SKIP() << "cannot limit the address space here";
            ASSERT_TRUE(o.finished) << "signal " << o.signal << "\n" << o.err.substr(0, 2000);
            EXPECT_FALSE(robust::any_work_file_left(f.dir));
            EXPECT_EQ(o.err.find("Memory Error"), std::string::npos);
            if (o.status == 0) {
                EXPECT_EQ(testsupport::mask_evaluation_date(testsupport::read_file(f.path("IN.TXT"))), fullReport);
                continue;
            }
            nOutOfMemory++;
            expect_clear_failure(o, 239, nullptr);
            EXPECT_NE(o.err.find("\nMARVEK:  out of memory while "), std::string::npos) << o.err;
            EXPECT_EQ(testsupport::read_file(f.path("IN.TXT")), "earlier report\n");
        }
        EXPECT_GE(nOutOfMemory, 2);  // 24 and 32 MB are too little
    }
}

// ---- Interrupts ----------------------------------------------------------------------

// A large run, signalled as soon as the console shows the stage's line. If
// the run has finished by then there is nothing to test.
struct InterruptCase {
    const char* lpName;
    int nSignal;
    const char* lpStage;
};

const InterruptCase kInterrupts[] = {
    {"Ctrl-C during the record pass", SIGINT, "Analyzing record structures...\n"},
    {"SIGTERM during the cross-reference sort", SIGTERM, "Analyzing cross-references...\n"},
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.lpName; }

class Interrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupt, RemovesTheWorkFilesAndEndsWithAMessage) {
    const InterruptCase& c = GetParam();
    Folder f;
    write_people(f.path("IN.GED"), 300000);
    testsupport::write_file(f.path("IN.TXT"), "earlier report\n");
    auto before = robust::fingerprints(f.dir);
    auto names = robust::names_in(f.dir);

    bool bSeen = false, bFilesOpen = false;
    robust::Run r;
    r.dir = f.dir;
    r.answers = "y IN.GED\n";
    r.seconds = robust::time_limit(120);
    r.during = [&](pid_t pid, const std::string& errPath) {
        bSeen = robust::wait_for_text(errPath, c.lpStage, robust::time_limit(60));
        bFilesOpen = robust::any_work_file_left(f.dir);
        kill(pid, c.nSignal);
    };
    robust::Outcome o = robust::run(r);
    ASSERT_TRUE(bSeen) << o.err.substr(0, 2000);
    if (o.finished && o.status == 0) GTEST_SKIP() << "the run ended before the signal came";

    EXPECT_TRUE(bFilesOpen);
    ASSERT_TRUE(o.finished) << "signal " << o.signal;
    EXPECT_EQ(o.status, 128 + c.nSignal);
    EXPECT_TRUE(ends_with_message(o.err, "MARVEK:  run interrupted.\n"))
        << o.err.substr(o.err.size() > 500 ? o.err.size() - 500 : 0);
    EXPECT_FALSE(robust::any_work_file_left(f.dir));
    for (const auto& [name, print] : before)
        EXPECT_TRUE(robust::fingerprint(f.path(name)) == print) << name << " was changed";
    EXPECT_EQ(robust::names_in(f.dir), names) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::ValuesIn(kInterrupts),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                             return info.param.nSignal == SIGINT ? std::string("CtrlCInRecordPass")
                                                                 : std::string("TermInSort");
                         });

// The console piped into a program that ends (say "| head"): the next
// console write raises SIGPIPE, which must end the run as an interrupt does.
TEST(Interrupt, ConsoleClosedRemovesTheWorkFiles) {
    Folder f;
    write_people(f.path("IN.GED"), 300000);
    auto before = robust::fingerprints(f.dir);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);

    bool bSeen = false;
    robust::Run r;
    r.dir = f.dir;
    r.answers = "y IN.GED\n";
    r.seconds = robust::time_limit(120);
    r.before = [&fds] {
        signal(SIGPIPE, SIG_DFL);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
    };
    r.during = [&](pid_t, const std::string&) {
        close(fds[1]);
        std::string sSeen;
        char buf[4096];
        ssize_t n;
        while (!bSeen && (n = read(fds[0], buf, sizeof buf)) > 0) {
            sSeen.append(buf, static_cast<size_t>(n));
            bSeen = sSeen.find("Analyzing record structures...\n") != std::string::npos;
        }
        close(fds[0]);
    };
    robust::Outcome o = robust::run(r);
    ASSERT_TRUE(bSeen);
    if (o.finished && o.status == 0) GTEST_SKIP() << "the run ended before its console closed";
    ASSERT_TRUE(o.finished) << "signal " << o.signal;
    EXPECT_EQ(o.status, 128 + SIGPIPE);
    EXPECT_FALSE(robust::any_work_file_left(f.dir));
    for (const auto& [name, print] : before)
        EXPECT_TRUE(robust::fingerprint(f.path(name)) == print) << name << " was changed";
}

// ---- The input changing under the run -------------------------------------------------

struct ChangeCase {
    const char* lpName;
    void (*change)(const std::string& path);
};

void truncate_to_half(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) truncate(path.c_str(), st.st_size / 2);
}
void truncate_to_nothing(const std::string& path) { truncate(path.c_str(), 0); }
void replace(const std::string& path) {
    testsupport::write_file(path + ".new", bad_values(10));
    rename((path + ".new").c_str(), path.c_str());
}
void remove_it(const std::string& path) { unlink(path.c_str()); }
void overwrite_in_place(const std::string& path) {
    FILE* fp = fopen(path.c_str(), "r+b");
    if (fp == nullptr) return;
    fseek(fp, 4096, SEEK_SET);
    std::string junk(1 << 20, '\0');
    for (size_t i = 0; i < junk.size(); i++) junk[i] = static_cast<char>(i * 7919u >> 3);
    for (int i = 0; i < 8; i++) fwrite(junk.data(), 1, junk.size(), fp);
    fclose(fp);
}

const ChangeCase kChanges[] = {
    {"TruncatedToHalf", truncate_to_half},
    {"TruncatedToNothing", truncate_to_nothing},
    {"ReplacedByAnotherFile", replace},
    {"Removed", remove_it},
    {"OverwrittenWithBinaryBytes", overwrite_in_place},
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.lpName; }

class InputChange : public ::testing::TestWithParam<ChangeCase> {};

// The run is stopped while it reads, the file is changed, and the run goes
// on: it must end on its own, with a report or a clear message.
TEST_P(InputChange, RunEndsNormally) {
    const ChangeCase& c = GetParam();
    Folder f;
    write_people(f.path("IN.GED"), 300000);

    robust::Print changed;
    bool bSeen = false;
    robust::Run r;
    r.dir = f.dir;
    r.answers = "y IN.GED\n";
    r.seconds = robust::time_limit(120);
    r.during = [&](pid_t pid, const std::string& errPath) {
        bSeen = robust::wait_for_text(errPath, "Analyzing record structures...\n", robust::time_limit(60));
        kill(pid, SIGSTOP);
        int ws;
        waitpid(pid, &ws, WUNTRACED);
        c.change(f.path("IN.GED"));
        changed = robust::fingerprint(f.path("IN.GED"));
        kill(pid, SIGCONT);
    };
    robust::Outcome o = robust::run(r);
    ASSERT_TRUE(bSeen);
    ASSERT_TRUE(o.finished) << "signal " << o.signal << " after " << o.seconds << " s";
    if (o.status == 0) {
        EXPECT_NE(o.err.find("Analysis complete\n"), std::string::npos);
        EXPECT_TRUE(testsupport::file_exists(f.path("IN.TXT")));
    } else {
        expect_clear_failure(o, -1, nullptr);
    }
    EXPECT_FALSE(robust::any_work_file_left(f.dir));
    EXPECT_TRUE(robust::fingerprint(f.path("IN.GED")) == changed) << "the run wrote to its input";
}

INSTANTIATE_TEST_SUITE_P(WhileRead, InputChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                             return std::string(info.param.lpName);
                         });

} // namespace
