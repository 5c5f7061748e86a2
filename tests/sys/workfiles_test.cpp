// Opening and closing the nine working files, the fatal exits, the refusals
// that protect the inputs and another run's work files, and interrupts.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>

#include "sys/handles.h"
#include "sys/interrupts.h"
#include "sys/platform.h"
#include "sys/workfiles.h"
#include "tests/app/app_support.h"

using apptest::checking;
using apptest::dialogue;
using apptest::ends_with;
using apptest::Folder;

namespace {

// The y keeps the default settings, the grammar ged55.gmr among them, and the word after it names
// the GEDCOM file. The report takes its name from that file, so FAMILY.GED gives FAMILY.TXT.
const char kDefaultAnswers[] = "y FAMILY.GED\n\n";

// Runs `body` in a child process whose folder is `dir` and whose standard
// error goes to `errPath`; returns the wait status.
template <typename F>
int in_child(const std::string& dir, const std::string& errPath, F body) {
    // The code under test ends its process, changes signal handling and keeps its handles in
    // shared state, so it gets a process of its own. The folder change and the redirected error
    // stream also stay in the child.
    pid_t pid = fork();
    if (pid == 0) {
        // Status 127 marks a failed setup, which no test here expects, so it can't pass for a
        // result of the body.
        if (chdir(dir.c_str()) != 0 || !freopen(errPath.c_str(), "w", stderr)) _exit(127);
        body();
        // Reached when the body returns. A body that should have ended in a fatal exit then yields
        // 0 and fails the caller's status check. Using _exit skips the exit handlers and the
        // flushing of stdio buffers copied from the test process.
        _exit(0);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    return ws;
}

} // namespace

TEST(WorkFiles, MissingGedcomEndsRightAfterTheCheckingLines) {
    Folder f;
    auto r = testsupport::run_marvek(f.dir, "y NOSUCH.GED\n");
    EXPECT_EQ(r.status, 254);
    // The whole error stream is compared, not just its end, so an extra progress line between the
    // checking lines and the message would fail the test.
    EXPECT_EQ(r.err, dialogue(false, false, false) + checking("NOSUCH.GED", "ged55.gmr") +
                         "MARVEK:  error opening GEDCOM file.\n");
    EXPECT_FALSE(f.exists("NOSUCH.TXT"));
    EXPECT_TRUE(f.work_files_left().empty());
}

TEST(WorkFiles, MissingGrammarCreatesNoWorkFile) {
    Folder f;
    // The n answers decline the defaults, which lets the input name another grammar. FAMILY.GED
    // exists, so the grammar is the one thing that can fail here.
    auto r = testsupport::run_marvek(f.dir, "n n nosuch.gmr y FAMILY.GED\n");
    EXPECT_EQ(r.status, 253);
    EXPECT_TRUE(ends_with(r.err, "to nosuch.gmr grammar file\nMARVEK:  error opening grammar file.\n"));
    EXPECT_FALSE(f.exists("FAMILY.TXT"));
    EXPECT_TRUE(f.work_files_left().empty());
}

// Inputs that are not regular files are refused at once, FIFOs included.
TEST(WorkFiles, InputsThatAreNotRegularFilesAreRefused) {
    struct Case {
        const char* answers;
        int status;
        const char* message;
    } cases[] = {
        {"y fifo.ged\n", 254, "MARVEK:  error opening GEDCOM file.\n"},
        {"y folder.ged\n", 254, "MARVEK:  error opening GEDCOM file.\n"},
        {"n n fifo.ged y FAMILY.GED\n", 253, "MARVEK:  error opening grammar file.\n"},
        {"n n folder.ged y FAMILY.GED\n", 253, "MARVEK:  error opening grammar file.\n"},
    };
    Folder f;
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // program has to recognise the file's type without waiting.
    ASSERT_EQ(mkfifo(f.path("fifo.ged").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(f.path("folder.ged").c_str(), 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        // The limit turns a blocked open into a failed assertion instead of a test run that hangs.
        auto b = apptest::run_bounded(f.dir, c.answers, 20);
        ASSERT_TRUE(b.bFinished) << "the run hung";
        EXPECT_EQ(b.status, c.status);
        EXPECT_TRUE(ends_with(b.err, c.message)) << b.err;
        EXPECT_TRUE(f.work_files_left().empty());
    }
}

// An output name that is a folder, a FIFO or a symbolic link (to a file
// outside the folder, or to a device) is refused before anything is written:
// the status is that file's open failure, nothing is opened through the link
// or the FIFO (no hang), and the earlier report stays as it was.
TEST(WorkFiles, OutputNamesThatAreNotRegularFilesAreRefused) {
    // The status tells which output was refused, while lpWhat is the wording that the message uses
    // for it.
    struct Name {
        const char* lpName;
        int status;
        const char* lpWhat;
    } names[] = {
        {"FAMILY.TXT", 252, "report file"},
        {"_gedfxrf.txt", 250, "work file"},
        {"_gedfxrf.srt", 249, "work file"},
        {"_gedxrf.txt", 248, "work file"},
        {"_gedxrf.srt", 247, "work file"},
    };
    enum Kind { FOLDER, FIFO, LINK_OUT, LINK_DEVICE };
    const struct {
        Kind kind;
        const char* lpIs;
    } kinds[] = {
        {FOLDER, "a folder"},
        {FIFO, "a FIFO"},
        {LINK_OUT, "a symbolic link"},
        {LINK_DEVICE, "a symbolic link"},
    };
    // Five names and four kinds give 20 combinations. Each gets a fresh folder, so an obstacle
    // planted for one can't affect the next.
    for (const Name& n : names) {
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::string(n.lpName) + " " + k.lpIs);
            Folder f;
            std::string outside = testsupport::make_temp_dir();
            // The text of this file is the evidence: if the run opened it through the link for
            // writing, the comparison further down would fail.
            testsupport::write_file(outside + "/victim", "not the run's\n");
            // When the report name itself is the obstacle, there is no room for an earlier report
            // under it, so that part of the check applies to the work files alone.
            bool bReport = std::string(n.lpName) == "FAMILY.TXT";
            if (!bReport) testsupport::write_file(f.path("FAMILY.TXT"), "earlier report\n");
            std::string at = f.path(n.lpName);
            switch (k.kind) {
            case FOLDER: ASSERT_EQ(mkdir(at.c_str(), 0755), 0); break;
            case FIFO: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); break;
            case LINK_OUT: ASSERT_EQ(symlink((outside + "/victim").c_str(), at.c_str()), 0); break;
            case LINK_DEVICE: ASSERT_EQ(symlink("/dev/null", at.c_str()), 0); break;
            }
            auto b = apptest::run_bounded(f.dir, kDefaultAnswers, 20);
            ASSERT_TRUE(b.bFinished) << "the run hung";
            EXPECT_EQ(b.status, n.status);
            // For the report and a folder this gives "report file (FAMILY.TXT) is a folder; run
            // refused."
            std::string message = std::string(n.lpWhat) + " (" + n.lpName + ") is " + k.lpIs +
                                  "; run refused.";
            // The expected text starts with the end of the checking lines, which proves that no
            // analysis progress was printed before the refusal.
            EXPECT_TRUE(ends_with(b.err, "grammar file\nMARVEK:  " + message + "\n")) << b.err;
            EXPECT_EQ(testsupport::read_file(outside + "/victim"), "not the run's\n");
            if (!bReport) {
                EXPECT_EQ(testsupport::read_file(f.path("FAMILY.TXT")), "earlier report\n");
            }
            // The planted obstacle has a work file's name and is therefore listed itself. Exactly
            // one entry with that name means that the run neither removed it nor left other work
            // files beside it.
            std::vector<std::string> left = f.work_files_left();
            if (!bReport) {
                ASSERT_EQ(left.size(), 1u);
                EXPECT_EQ(left[0], n.lpName);
            } else {
                EXPECT_TRUE(left.empty());
            }
            testsupport::remove_tree(outside);
        }
    }
}

TEST(WorkFiles, CompleteRunLeavesOnlyTheReport) {
    Folder f;
    // a work file left behind by an earlier run that was killed is taken over
    testsupport::write_file(f.path("_gedxrf.srt"), "stale\n");
    auto r = testsupport::run_marvek(f.dir, kDefaultAnswers);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(f.exists("FAMILY.TXT"));
    EXPECT_TRUE(f.work_files_left().empty());
    // The input must come through a successful run byte for byte, not just a refused one.
    EXPECT_EQ(testsupport::read_file(f.path("FAMILY.GED")), apptest::fixture("FAMILY.GED"));
}

// An output name that designates an input, under any name, refuses the run
// before anything is written; the inputs stay as they were.
TEST(WorkFiles, OutputThatIsAnInputIsRefused) {
    // The status identifies the output that clashes, and the message also says which input it
    // clashes with. Copy and grammar setups make the input and output names equal, while links
    // make two different names reach one file.
    struct Case {
        const char* answers;
        const char* setup;  // "link:NEW>OLD" (symbolic), "hard:NEW>OLD", or a file to copy to
        int status;
        const char* message;
    } cases[] = {
        {"y FAMILY.TXT\n", "copy:FAMILY.TXT", 252,
         "report file (FAMILY.TXT) is the same file as the GEDCOM file; run refused."},
        {"y x.ged\n", "link:x.TXT>FAMILY.GED", 252,
         "report file (x.TXT) is the same file as the GEDCOM file; run refused."},
        {"y FAMILY.GED\n", "hard:FAMILY.TXT>ged55.gmr", 252,
         "report file (FAMILY.TXT) is the same file as the grammar file; run refused."},
        {"y _gedfxrf.txt\n", "copy:_gedfxrf.txt", 250,
         "work file (_gedfxrf.txt) is the same file as the GEDCOM file; run refused."},
        {"y _gedxrf.txt\n", "copy:_gedxrf.txt", 248,
         "work file (_gedxrf.txt) is the same file as the GEDCOM file; run refused."},
        {"n n _gedfxrf.srt y FAMILY.GED\n", "grammar:_gedfxrf.srt", 249,
         "work file (_gedfxrf.srt) is the same file as the grammar file; run refused."},
        {"y FAMILY.GED\n", "link:_gedxrf.srt>FAMILY.GED", 247,
         "work file (_gedxrf.srt) is the same file as the GEDCOM file; run refused."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        Folder f;
        std::string setup = c.setup;
        // The part before the colon selects the setup and the rest holds its names.
        // "link:x.TXT>FAMILY.GED" gives the kind "link" and the rest "x.TXT>FAMILY.GED", later
        // split into x.TXT and FAMILY.GED.
        std::string kind = setup.substr(0, setup.find(':'));
        std::string rest = setup.substr(setup.find(':') + 1);
        if (kind == "copy") {
            testsupport::write_file(f.path(rest), apptest::fixture("FAMILY.GED"));
        } else if (kind == "grammar") {
            testsupport::write_file(f.path(rest), apptest::fixture("mini.gmr"));
        } else {
            std::string to = rest.substr(0, rest.find('>')), from = rest.substr(rest.find('>') + 1);
            if (kind == "link") {
                // A symbolic link's relative target is resolved from the folder that holds the
                // link, so the bare name is enough here. The hard link below needs full paths for
                // both names.
                ASSERT_EQ(symlink(from.c_str(), f.path(to).c_str()), 0);
                // This case needs a second link. The answers name x.ged, from which the report
                // name x.TXT follows, and both then lead to FAMILY.GED without either name showing
                // it.
                if (to == "x.TXT") {
                    ASSERT_EQ(symlink("FAMILY.GED", f.path("x.ged").c_str()), 0);
                }
            } else {
                // A hard link has no target to read, so the clash shows up only when the
                // identities of the files are compared.
                ASSERT_EQ(link(f.path(from).c_str(), f.path(to).c_str()), 0);
            }
        }
        auto r = testsupport::run_marvek(f.dir, c.answers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(ends_with(r.err, "grammar file\nMARVEK:  " + std::string(c.message) + "\n"))
            << r.err;
        EXPECT_EQ(testsupport::read_file(f.path("FAMILY.GED")), apptest::fixture("FAMILY.GED"));
        // The folder's ged55.gmr holds the text of the mini.gmr fixture, hence the different names
        // in this comparison.
        EXPECT_EQ(testsupport::read_file(f.path("ged55.gmr")), apptest::fixture("mini.gmr"));
        if (kind == "copy") {
            EXPECT_EQ(testsupport::read_file(f.path(rest)), apptest::fixture("FAMILY.GED"));
        }
        if (kind == "grammar") {
            EXPECT_EQ(testsupport::read_file(f.path(rest)), apptest::fixture("mini.gmr"));
        }
        // This is the name that the setup created. If it is a work file's name it may still be
        // there afterwards, but anything else in the list was made by the refused run.
        std::string made = kind == "copy" || kind == "grammar" ? rest : rest.substr(0, rest.find('>'));
        for (const std::string& left : f.work_files_left()) EXPECT_EQ(left, made);
        // With status 252 the report name may belong to a file planted by the setup, so its
        // presence proves nothing. In the other cases a report would mean that the run had gone
        // too far.
        if (c.status != 252) {
            EXPECT_FALSE(f.exists("FAMILY.TXT"));
            // Where case matters in file names, _gedfxrf.TXT is the report name for the input
            // _gedfxrf.txt, not the work file itself.
            EXPECT_FALSE(f.exists("_gedfxrf.TXT"));
            EXPECT_FALSE(f.exists("_gedxrf.TXT"));
        }
    }
}

// While another run holds the folder, a second run touches nothing of it.
TEST(WorkFiles, SecondRunInTheSameFolderIsRefused) {
    Folder f;
    testsupport::write_file(f.path("_gedfxrf.txt"), "first run's family links\n");
    testsupport::write_file(f.path("_gedxrf.txt"), "first run's pointers\n");
    testsupport::write_file(f.path("FAMILY.TXT"), "first run's report\n");
    // The test process plays the first run, holding the lock that a real run would hold on this
    // file.
    int fd = open(f.path("_gedfxrf.txt").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // This kind of lock belongs to the open file, so the program's own open of the same name
    // conflicts with it. LOCK_NB makes a failure show at once instead of waiting.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);

    auto r = testsupport::run_marvek(f.dir, kDefaultAnswers);
    EXPECT_EQ(r.status, 250);
    EXPECT_TRUE(ends_with(r.err,
                          "grammar file\nMARVEK:  another run is using the work files in this folder.\n"))
        << r.err;
    // Unchanged contents prove that the lock is tried before the work files are emptied. Opening
    // them for writing first would already have destroyed the first run's data.
    EXPECT_EQ(testsupport::read_file(f.path("_gedfxrf.txt")), "first run's family links\n");
    EXPECT_EQ(testsupport::read_file(f.path("_gedxrf.txt")), "first run's pointers\n");
    EXPECT_EQ(testsupport::read_file(f.path("FAMILY.TXT")), "first run's report\n");
    EXPECT_FALSE(f.exists("_gedfxrf.srt"));
    EXPECT_FALSE(f.exists("_gedxrf.srt"));

    // Closing the descriptor drops the lock while the files remain. The second attempt must
    // therefore judge by the lock and not by the mere presence of the files.
    close(fd);  // the first run has ended (and left its files behind)
    r = testsupport::run_marvek(f.dir, kDefaultAnswers);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(f.work_files_left().empty());
}

TEST(WorkFiles, HandlesAndSwapAndFinalClose) {
    Folder f;
    // The error file lies beside the folder, not in it, so it doesn't disturb the checks that
    // count the folder's entries.
    std::string errPath = f.dir + ".err";
    int ws = in_child(f.dir, errPath, [] {
        open_all_working_files("FAMILY.GED", "ged55.gmr", "FAMILY.TXT", 0);
        FILE* afp[] = {get_gedcom_file_handle(), get_view_file_handle(),
                       get_report_file_handle(), get_detail_file_handle(),
                       get_xref_file_handle(),   get_sort_file_handle(),
                       get_xref_file2_handle(),  get_sort_file2_handle(),
                       get_value_file_handle()};
        for (size_t i = 0; i < 9; i++) {
            // The exit status names the failed check: 10 to 18 is an empty handle, counted in the
            // order of the array, 30 a handle found twice, and 31 to 39 the single checks below.
            if (afp[i] == nullptr) _exit(10 + static_cast<int>(i));
            for (size_t j = 0; j < i; j++)
                if (afp[i] == afp[j]) _exit(30);
        }
        // a set returns the old handle and leaves it open
        FILE* fpOld = set_xref_file_handle(nullptr);
        // Index 4 is the cross-reference file, so the old handle must be the one read into the
        // array earlier.
        if (fpOld != afp[4] || get_xref_file_handle() != nullptr) _exit(31);
        if (fputs("x\n", fpOld) < 0) _exit(32);
        // the cross-reference pass reopens "_gedfxrf.txt" by name
        fclose(fpOld);
        // The handle was set to null above, so this set must return null while storing the
        // reopened stream.
        if (set_xref_file_handle(fopen("_gedfxrf.txt", "w+")) != nullptr) _exit(33);
        // The view handle stays null from here on. The final close must accept empty handles, this
        // one and the report's.
        FILE* fpView = set_view_file_handle(nullptr);
        fclose(fpView);
        // the report is put in place only once it is closed
        if (commit_report_file() == 0) _exit(37);
        // Until the commit, the report lives under a temporary name, and the final name must not
        // exist yet.
        if (access("FAMILY.TXT", F_OK) == 0) _exit(38);
        // Closing first writes out the buffered text, so the commit that follows puts a complete
        // file in place.
        fclose(set_report_file_handle(nullptr));
        if (commit_report_file() != 0) _exit(39);
        close_all_working_files(0);
        if (get_gedcom_file_handle() || get_report_file_handle() || get_xref_file_handle() ||
            get_sort_file2_handle() || get_value_file_handle())
            _exit(34);
        for (const char* name : apptest::kWorkFiles)
            if (access(name, F_OK) == 0) _exit(35);
        // The final close removes the named work files but must leave the committed report.
        if (access("FAMILY.TXT", F_OK) != 0) _exit(36);
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0);
    unlink(errPath.c_str());
}

TEST(WorkFiles, FatalExitWritesItsMessageLast) {
    Folder f;
    std::string errPath = f.dir + ".err";
    testsupport::write_file(f.path("FAMILY.TXT"), "earlier report\n");
    int ws = in_child(f.dir, errPath, [] {
        open_all_working_files("FAMILY.GED", "ged55.gmr", "FAMILY.TXT", 0);
        fputs("half a report\n", get_report_file_handle());
        // This call must not return. If it did, the child would end with 0 and the status check
        // would fail.
        marvek_error_exit("error loading grammar.", -12, 0);
    });
    ASSERT_TRUE(WIFEXITED(ws));
    // A process status keeps the low eight bits, so the code -12 arrives as 256 - 12 = 244.
    EXPECT_EQ(WEXITSTATUS(ws), 244);
    EXPECT_EQ(testsupport::read_file(errPath), "MARVEK:  error loading grammar.\n");
    EXPECT_TRUE(f.work_files_left().empty());
    EXPECT_EQ(testsupport::read_file(f.path("FAMILY.TXT")), "earlier report\n");
    // The three entries are FAMILY.GED, ged55.gmr and the earlier FAMILY.TXT.
    EXPECT_EQ(testsupport::list_dir(f.dir).size(), 3u);  // no temporary report left
    unlink(errPath.c_str());
}

// An interrupt with the files open removes the named work files and the
// temporary report and ends with 128 plus the signal's number; the inputs
// and the earlier report stay.
TEST(WorkFiles, InterruptRemovesTheWorkFiles) {
    // The expected statuses are 130 for SIGINT (2), 143 for SIGTERM (15) and 129 for SIGHUP (1).
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(nSignal);
        Folder f;
        testsupport::write_file(f.path("FAMILY.TXT"), "earlier report\n");
        std::string errPath = f.dir + ".err";
        int ws = in_child(f.dir, errPath, [nSignal] {
            // The body doesn't call catch_interrupts itself, so the handlers must be in place once
            // this call returns.
            open_all_working_files("FAMILY.GED", "ged55.gmr", "FAMILY.TXT", 0);
            fputs("partial\n", get_xref_file_handle());
            // Flushing puts real bytes into the files before the signal, so the cleanup is tested
            // on files with contents and not on empty ones.
            fflush(get_xref_file_handle());
            fputs("half a report\n", get_report_file_handle());
            fflush(get_report_file_handle());
            // The process signals itself, and the signal is delivered before kill returns. Status
            // 99 therefore means that the handler let the run go on.
            kill(getpid(), nSignal);
            _exit(99);
        });
        // The child must end by a normal exit with the computed status, not be killed by the
        // signal's default action.
        ASSERT_TRUE(WIFEXITED(ws));
        EXPECT_EQ(WEXITSTATUS(ws), 128 + nSignal);
        EXPECT_EQ(testsupport::read_file(errPath), "\nMARVEK:  run interrupted.\n");
        EXPECT_TRUE(f.work_files_left().empty());
        EXPECT_EQ(testsupport::read_file(f.path("FAMILY.TXT")), "earlier report\n");
        EXPECT_EQ(testsupport::list_dir(f.dir).size(), 3u);
        EXPECT_EQ(testsupport::read_file(f.path("FAMILY.GED")), apptest::fixture("FAMILY.GED"));
        EXPECT_EQ(testsupport::read_file(f.path("ged55.gmr")), apptest::fixture("mini.gmr"));
        unlink(errPath.c_str());
    }
}

// An interrupt of a run that was refused leaves the other run's files alone.
TEST(WorkFiles, InterruptRemovesOnlyFilesOfThisRun) {
    Folder f;
    testsupport::write_file(f.path("_gedxrf.txt"), "someone else's\n");
    std::string errPath = f.dir + ".err";
    int ws = in_child(f.dir, errPath, [] {
        catch_interrupts();
        // The missing GEDCOM file ends this child before it takes any work file, so its exit must
        // leave the existing one alone.
        open_all_working_files("NOSUCH.GED", "ged55.gmr", "NOSUCH.TXT", 0);
    });
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 254);
    // This second child opens nothing. Its handler has no files of its own to remove, and the name
    // _gedxrf.txt alone must not be reason enough to delete it.
    ws = in_child(f.dir, errPath, [] {
        catch_interrupts();
        kill(getpid(), SIGTERM);
        _exit(99);
    });
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 143);
    EXPECT_EQ(testsupport::read_file(f.path("_gedxrf.txt")), "someone else's\n");
    unlink(errPath.c_str());
}

TEST(Platform, FreeMemoryFollowsTheAddressSpaceLimit) {
    EXPECT_GT(platform_largest_free_block(), 25000u);
    Folder f;
    std::string errPath = f.dir + ".err";
    // The lowered limit would hamper the later tests if it were set in the test process, so it is
    // set in a child.
    int ws = in_child(f.dir, errPath, [] {
        struct rlimit rl;
        if (getrlimit(RLIMIT_AS, &rl) != 0) _exit(1);
        // leave about 64 MiB above what the process already maps
        FILE* fp = fopen("/proc/self/statm", "r");
        // The first number in statm is the mapped size in pages. The limit counts mapped address
        // space too, so the two can be added once pages are turned into bytes.
        unsigned long long nPages = 0;
        if (fp == nullptr || fscanf(fp, "%llu", &nPages) != 1) _exit(0);  // no /proc: nothing to compare
        fclose(fp);
        uint64_t nUsed = nPages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        // Only the soft limit is changed. A process that maps 100 MiB gets a limit of 164 MiB,
        // which leaves 64 MiB to be found.
        rl.rlim_cur = nUsed + (64u << 20);
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(0);
        uint32_t nFree = platform_largest_free_block();
        // The answer may not exceed the 64 MiB left, but may fall short of it, since the largest
        // single block can be smaller than the total. More than 32 MiB is accepted.
        _exit(nFree <= (64u << 20) && nFree > (32u << 20) ? 0 : 2);
    });
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0);
    unlink(errPath.c_str());
}

TEST(Platform, LockIsExclusiveAndSurvivesReopening) {
    Folder f;
    std::string name = f.path("lock.txt");
    int fdA = -1, fdB = -1;
    // The results used here are 1 for a lock obtained, -1 for one held elsewhere and 0 for a name
    // that can't be locked. The call also creates a missing file.
    ASSERT_EQ(platform_lock_name(name.c_str(), &fdA), 1);
    EXPECT_TRUE(f.exists("lock.txt"));
    // Some kinds of file lock are lost when the process closes any descriptor of the file. The
    // work files are closed and reopened during a run, so the lock must not depend on that.
    FILE* fp = fopen(name.c_str(), "w+");  // closing another open keeps the lock
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    // The second attempt comes from the same process and must still fail, so the lock has to
    // belong to the open file and not to the process.
    EXPECT_EQ(platform_lock_name(name.c_str(), &fdB), -1);
    EXPECT_EQ(fdB, -1);
    platform_unlock(&fdA);
    EXPECT_EQ(fdA, -1);
    EXPECT_EQ(platform_lock_name(name.c_str(), &fdB), 1);
    platform_unlock(&fdB);
    ASSERT_EQ(mkdir(f.path("dir").c_str(), 0755), 0);
    EXPECT_EQ(platform_lock_name(f.path("dir").c_str(), &fdB), 0);
}

TEST(Platform, FileIdentityFollowsLinks) {
    Folder f;
    ASSERT_EQ(symlink("FAMILY.GED", f.path("sym").c_str()), 0);
    FILE_ID a, b, c;
    FILE* fp = platform_open_input(f.path("FAMILY.GED").c_str());
    ASSERT_NE(fp, nullptr);
    // One identity comes from an open stream and the other from a name that is a symbolic link.
    // They must agree, because inputs and outputs are compared across these two ways.
    EXPECT_EQ(platform_stream_id(fp, &a), 1);
    fclose(fp);
    EXPECT_EQ(platform_name_id(f.path("sym").c_str(), &b), 1);
    EXPECT_EQ(platform_name_id(f.path("ged55.gmr").c_str(), &c), 1);
    EXPECT_TRUE(platform_same_file(&a, &b));
    EXPECT_FALSE(platform_same_file(&a, &c));
    // The variable still held the grammar's identity from above. After a failed lookup it must not
    // match an existing file.
    EXPECT_EQ(platform_name_id(f.path("absent").c_str(), &c), 0);
    EXPECT_FALSE(platform_same_file(&a, &c));
}

// The same for the program itself, signalled while it reads a large file.
TEST(WorkFiles, InterruptDuringTheAnalysisRemovesTheWorkFiles) {
    Folder f;
    std::string big = apptest::fixture("FAMILY.GED");
    // The trailer record must come last, so it is cut off here and added again after the generated
    // records.
    big.erase(big.find("0 TRLR"));
    // The longest record, with a six-digit number, takes 17 + 20 + 8 = 45 bytes, so 48 for each of
    // the million records avoids growing the string again.
    big.reserve(big.size() + 48u * 1000000u);
    for (int i = 0; i < 1000000; i++)
        big += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME John /Smith/\n1 SEX M\n";
    big += "0 TRLR\n";
    testsupport::write_file(f.path("BIG.GED"), big);

    std::string errPath = f.dir + ".err";
    apptest::Child c = apptest::start_marvek(f.dir, errPath);
    ASSERT_GT(c.pid, 0);
    ASSERT_EQ(write(c.fdAnswers, "y BIG.GED\n", 10), 10);
    bool bStarted = false;
    // The progress line is polled every 5 ms, 2000 times at most, which gives the program about 10
    // seconds to reach the analysis.
    for (int i = 0; i < 2000 && !bStarted; i++) {
        bStarted = testsupport::read_file(errPath).find("Analyzing record structures...\n") !=
                   std::string::npos;
        if (!bStarted) usleep(5000);
    }
    // The work files have to be counted before the signal, since afterwards they should be gone.
    // Four is the number of named work files.
    bool bFilesOpen = f.work_files_left().size() == 4;
    kill(c.pid, SIGTERM);
    int ws = apptest::wait_for(c.pid, 60);
    // The answers pipe stays open until the program has ended, so an end of input can't be what
    // stopped it.
    close(c.fdAnswers);
    ASSERT_TRUE(bStarted);
    std::string err = testsupport::read_file(errPath);
    unlink(errPath.c_str());
    // On a fast machine the run can finish between the progress line and the signal. That says
    // nothing about interrupts, so the test is skipped instead of failed.
    if (ws != -1 && WIFEXITED(ws) && WEXITSTATUS(ws) == 0)
        GTEST_SKIP() << "the run ended before the signal came";
    EXPECT_TRUE(bFilesOpen);
    ASSERT_TRUE(ws != -1 && WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 143);
    EXPECT_TRUE(ends_with(err, "\nMARVEK:  run interrupted.\n")) << err;
    EXPECT_TRUE(f.work_files_left().empty());
    EXPECT_EQ(testsupport::read_file(f.path("BIG.GED")), big);
}

// A bare grammar name missing from the folder is taken from the program's
// data folder; a name with a folder part is taken as given.
TEST(WorkFiles, GrammarFallsBackToTheDataFolder) {
    std::string shipped = testsupport::build_data_dir() + "/ged55.gmr";
    if (!testsupport::file_exists(shipped)) GTEST_SKIP() << "no ged55.gmr beside the program";
    Folder f;
    // With the local copy gone, the bare default name can be found only in the data folder.
    unlink(f.path("ged55.gmr").c_str());
    auto r = testsupport::run_marvek(f.dir, kDefaultAnswers);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(f.exists("FAMILY.TXT"));
    // The grammar is read where it lies, and no copy may appear in the working folder.
    EXPECT_FALSE(f.exists("ged55.gmr"));

    // The same file name with "./" in front must fail, although the run above has just found the
    // grammar by its bare name.
    r = testsupport::run_marvek(f.dir, "n n ./ged55.gmr y FAMILY.GED\n");
    EXPECT_EQ(r.status, 253);
    EXPECT_TRUE(ends_with(r.err, "MARVEK:  error opening grammar file.\n"));

    FILE* fp = platform_open_data_file("ged55.gmr");
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    // A name with a folder part is refused here too, so a lookup can't climb out of the data
    // folder.
    EXPECT_EQ(platform_open_data_file("../marvek/ged55.gmr"), nullptr);
    EXPECT_EQ(platform_open_data_file("no-such-grammar.gmr"), nullptr);
    EXPECT_EQ(platform_open_data_file(""), nullptr);
}
