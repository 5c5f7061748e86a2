#include "tests/support/paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

std::string tests_dir() { return MARVEK_TESTS_DIR; }
std::string source_dir() { return MARVEK_SOURCE_DIR; }
std::string build_data_dir() { return MARVEK_BUILD_DATA_DIR; }

static std::string shared_file(const char* base, const std::string& rel) {
    std::string p = std::string(base) + "/" + rel;
    std::error_code ec;
    return fs::exists(p, ec) ? p : std::string();
}

std::string corpus_file(const std::string& rel) { return shared_file(MARVEK_CORPUS_DIR, rel); }
std::string reference_file(const std::string& rel) { return shared_file(MARVEK_REFERENCE_DIR, rel); }

std::string make_temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "marvek-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

void remove_tree(const std::string& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

RunResult run_marvek(const std::string& dir, const std::string& answers) {
    std::string scratch = make_temp_dir();
    std::string in = scratch + "/stdin", out = scratch + "/stdout", err = scratch + "/stderr";
    write_file(in, answers);
    RunResult r;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen(in.c_str(), "rb", stdin) || !freopen(out.c_str(), "wb", stdout) ||
            !freopen(err.c_str(), "wb", stderr))
            _exit(127);
        execl(MARVEK_BIN, "marvek", static_cast<char*>(nullptr));
        _exit(127);
    }
    int ws = 0;
    if (pid > 0 && waitpid(pid, &ws, 0) == pid) {
        if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
        if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
    }
    r.out = read_file(out);
    r.err = read_file(err);
    remove_tree(scratch);
    return r;
}

} // namespace testsupport
