// Running the built program under hostile conditions: a time limit, the
// child's peak memory, something done to the child before it starts (limits,
// a small file system) or while it runs (signals), and fingerprints of the
// inputs to prove that the run left them alone.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "tests/support/paths.h"

namespace robust {

// Built with AddressSanitizer: memory figures and speed mean nothing then.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// Time limits are given for the release build; the sanitizer build is
// slower by a good factor.
// A fixture file of tests/app/fixtures/hostile/.
inline std::string hostile_fixture(const std::string& name) {
    return testsupport::read_file(testsupport::tests_dir() + "/app/fixtures/hostile/" + name);
}

// A scratch folder holding the shipped grammar as ged55.gmr, so that every
// input of a run lies in the folder and is fingerprinted with it.
struct Folder {
    std::string dir = testsupport::make_temp_dir();
    Folder() {
        testsupport::write_file(path("ged55.gmr"),
                                testsupport::read_file(testsupport::build_data_dir() + "/ged55.gmr"));
    }
    ~Folder() { testsupport::remove_tree(dir); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void put(const std::string& name, const std::string& bytes) const {
        testsupport::write_file(path(name), bytes);
    }
};

inline double time_limit(double seconds) { return kSanitized ? seconds * 6 : seconds; }

// Status a child uses to say that the set-up it was asked for is not
// possible here (no permission to mount, and the like).
inline constexpr int kSetupImpossible = 77;

struct Run {
    std::string dir;                  // the folder the program runs in
    std::string answers;              // its whole standard input
    double seconds = 60;              // then it is killed
    std::function<void()> before;     // in the child, before the program starts
    std::function<void(pid_t, const std::string& errPath)> during;  // in the parent
};

struct Outcome {
    bool finished = false;   // ended on its own within the time
    bool setupFailed = false;
    int status = -1;         // exit status as the shell sees it, when it exited
    int signal = 0;          // signal that ended it, when one did
    long peakKb = 0;         // maximum resident set of the child
    double seconds = 0;
    std::string err;         // everything written to the standard error stream
};

inline std::string err_path_for(const std::string& dir) { return dir + ".err"; }

inline Outcome run(const Run& r) {
    Outcome o;
    std::string in = r.dir + ".in", errPath = err_path_for(r.dir);
    testsupport::write_file(in, r.answers);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int fdIn = open(in.c_str(), O_RDONLY);
        int fdErr = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fdNull = open("/dev/null", O_WRONLY);
        if (fdIn < 0 || fdErr < 0 || fdNull < 0 || chdir(r.dir.c_str()) != 0) _exit(127);
        dup2(fdIn, 0);
        dup2(fdNull, 1);
        dup2(fdErr, 2);
        // The program is opened before the set-up runs: a set-up may mount a
        // file system over the folder that holds it (/tmp, say).
        int fdProgram = open(MARVEK_BIN, O_RDONLY | O_CLOEXEC);
        if (fdProgram < 0) _exit(127);
        if (r.before) r.before();
        char szArg0[] = "marvek";
        char* argv[] = {szArg0, nullptr};
        fexecve(fdProgram, argv, environ);
        _exit(127);
    }
    if (pid < 0) return o;
    if (r.during) r.during(pid, errPath);
    auto until = t0 + std::chrono::duration<double>(r.seconds);
    int ws = 0;
    struct rusage ru {};
    bool bEnded = false;
    while (std::chrono::steady_clock::now() < until) {
        if (wait4(pid, &ws, WNOHANG, &ru) == pid) {
            bEnded = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!bEnded) {
        kill(pid, SIGKILL);
        wait4(pid, &ws, 0, &ru);
    }
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    o.peakKb = ru.ru_maxrss;
    if (WIFEXITED(ws)) o.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) o.signal = WTERMSIG(ws);
    o.finished = bEnded && WIFEXITED(ws);
    o.setupFailed = o.finished && o.status == kSetupImpossible;
    o.err = testsupport::read_file(errPath);
    unlink(in.c_str());
    unlink(errPath.c_str());
    return o;
}

// Fingerprint of a file's bytes (FNV-1a, 64 bits) and its size, read in
// blocks so that large files are not held; symbolic links are followed.
struct Print {
    uint64_t hash = 0;
    long long size = -1;
    bool operator==(const Print& o) const { return hash == o.hash && size == o.size; }
};

inline Print fingerprint(const std::string& path) {
    Print p;
    FILE* fp = fopen(path.c_str(), "rb");
    if (fp == nullptr) return p;
    uint64_t h = 1469598103934665603ULL;
    static char buf[1 << 16];
    size_t n;
    long long size = 0;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) {
        for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(buf[i])) * 1099511628211ULL;
        size += static_cast<long long>(n);
    }
    fclose(fp);
    p.hash = h;
    p.size = size;
    return p;
}

// Fingerprints of the regular files (links followed) directly in `dir`.
inline std::map<std::string, Print> fingerprints(const std::string& dir) {
    std::map<std::string, Print> m;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return m;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        struct stat st;
        std::string path = dir + "/" + name;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) m[name] = fingerprint(path);
    }
    closedir(d);
    return m;
}

// Names of every entry directly in `dir` but "." and "..".
inline std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
    return names;
}

// The four named work files of a run.
inline const char* const kWorkFiles[] = {"_gedfxrf.txt", "_gedfxrf.srt", "_gedxrf.txt",
                                         "_gedxrf.srt"};

inline bool any_work_file_left(const std::string& dir) {
    for (const char* name : kWorkFiles)
        if (testsupport::file_exists(dir + "/" + name)) return true;
    return false;
}

inline bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Waits until the file at `path` holds `text`, at most `seconds`.
inline bool wait_for_text(const std::string& path, const std::string& text, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (testsupport::read_file(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Writes a file piece by piece through a callback that appends to a buffer,
// so that large inputs never sit whole in the test's memory.
inline void write_streamed(const std::string& path,
                           const std::function<bool(std::string& chunk)>& next) {
    FILE* fp = fopen(path.c_str(), "wb");
    if (fp == nullptr) return;
    std::string chunk;
    bool more = true;
    while (more) {
        chunk.clear();
        more = next(chunk);
        fwrite(chunk.data(), 1, chunk.size(), fp);
    }
    fclose(fp);
}

} // namespace robust
