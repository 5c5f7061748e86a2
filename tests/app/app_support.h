// Helpers for the program-level tests: a scratch folder with the fixture
// GEDCOM file and grammar, the texts of the dialogue, and running the program
// with a time limit or with an answer pipe kept open.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/paths.h"

namespace apptest {

inline const char* const kWorkFiles[] = {"_gedfxrf.txt", "_gedfxrf.srt", "_gedxrf.txt",
                                         "_gedxrf.srt"};

inline std::string fixture(const std::string& name) {
    return testsupport::read_file(testsupport::tests_dir() + "/app/fixtures/" + name);
}

// A scratch folder holding FAMILY.GED and the grammar as ged55.gmr.
struct Folder {
    std::string dir = testsupport::make_temp_dir();
    Folder() {
        testsupport::write_file(path("FAMILY.GED"), fixture("FAMILY.GED"));
        testsupport::write_file(path("ged55.gmr"), fixture("mini.gmr"));
    }
    ~Folder() { testsupport::remove_tree(dir); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string path(const std::string& name) const { return dir + "/" + name; }
    bool exists(const std::string& name) const { return testsupport::file_exists(path(name)); }
    std::vector<std::string> work_files_left() const {
        std::vector<std::string> left;
        for (const char* name : kWorkFiles)
            if (exists(name)) left.push_back(name);
        return left;
    }
};

// The dialogue up to the GEDCOM prompt. Flags say which questions were asked.
inline std::string dialogue(bool bAskOptions, bool bAskGrammarName, bool bAskCount) {
    std::string s =
        "MARVEK, Version Beta 0.9 (Sep 9, 1998)\n"
        "This program is in the public domain, published by the MARVEK developers.\n"
        "It is provided as is, without warranty of any kind, express or implied.\n"
        "The MARVEK developers accept no liability for any loss or damage\n"
        "that may result from its use: you use it entirely at your own risk.\n"
        "\n"
        "\tOutput report filename will be the same as\n"
        "\tthe input GEDCOM filename with a xxxx.TXT extension\n"
        "\nDefault Options are:\n"
        "\tStandard GEDCOM 5.5 Grammar(ged55.gmr) File\n"
        "\tFirst 20 error lines will print\n"
        "\n\nAre Default Options OK? (yes/no enter): ";
    if (bAskOptions) {
        s += "\n\nGRAMMAR FILE is (c:\\marvek\\ged55.grm). Is this OK? (yes/no enter): ";
        if (bAskGrammarName) s += "\n\nEnter new GRAMMAR full path/file name\n\tGrammar Filename: ";
        s += "\n\nProgram will print the first 20 error lines.\n";
        s += "\tIs this OK? (yes/no enter) ";
        if (bAskCount) s += "\n\nEnter the number error lines to print on report: ";
    }
    s += "\nEnter the GEDCOM filename: ";
    return s;
}

inline std::string checking(const std::string& gedcom, const std::string& grammar) {
    return "\nChecking " + gedcom + " for conformance\nto " + grammar + " grammar file\n";
}

inline bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A running program whose standard input is a pipe the test writes to.
struct Child {
    pid_t pid = -1;
    int fdAnswers = -1;
    std::string errPath;
};

inline Child start_marvek(const std::string& dir, const std::string& errPath) {
    int fds[2];
    Child c;
    c.errPath = errPath;
    if (pipe(fds) != 0) return c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        int fdErr = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fdNull = open("/dev/null", O_WRONLY);
        if (fdErr < 0 || fdNull < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(fdErr, 2);
        dup2(fdNull, 1);
        execl(MARVEK_BIN, "marvek", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    c.fdAnswers = fds[1];
    return c;
}

// Waits up to `seconds`; returns the wait status, or -1 after killing a child
// that did not end in time.
inline int wait_for(pid_t pid, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int ws = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &ws, WNOHANG) == pid) return ws;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &ws, 0);
    return -1;
}

// Runs the program with all answers given at once, but gives up after
// `seconds` instead of waiting for ever.
struct Bounded {
    bool bFinished = false;
    int status = -1;
    std::string err;
};

inline Bounded run_bounded(const std::string& dir, const std::string& answers, double seconds) {
    std::string errPath = dir + "/../" + dir.substr(dir.rfind('/') + 1) + ".err";
    Child c = start_marvek(dir, errPath);
    Bounded b;
    if (c.pid < 0) return b;
    ssize_t n = write(c.fdAnswers, answers.data(), answers.size());
    (void)n;
    close(c.fdAnswers);
    int ws = wait_for(c.pid, seconds);
    b.bFinished = ws != -1 && WIFEXITED(ws);
    if (b.bFinished) b.status = WEXITSTATUS(ws);
    b.err = testsupport::read_file(errPath);
    unlink(errPath.c_str());
    return b;
}

} // namespace apptest
