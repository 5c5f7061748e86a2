/*
 * Gives the tests their fixture paths, scratch folders, file access, output masking and a way to
 * run the built program. run_marvek() ties several of these together: it writes the answers to a
 * scratch folder, starts the program in a child process with its three standard streams on files
 * there, waits, and reads the output back. Lookups and reads report trouble as an empty result
 * rather than an exception; make_temp_dir() throws, as nothing can go on without its folder.
 */
#include "tests/support/paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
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
    // mkdtemp() creates the folder and overwrites the X's in place, so it needs the string's own
    // writable buffer, which then holds the final name.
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

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    // Looks at the link itself, so a link whose target is gone still counts as existing.
    return fs::exists(fs::symlink_status(path, ec));
}

// Replaces every whole line for which `match` holds by `with`.
template <typename Match>
static std::string mask_lines(const std::string& s, Match match, const std::string& with) {
    std::string out;
    size_t pos = 0;
    // Line feeds are copied outside the match, so text without a final one stays so. For "a\n",
    // pos reaches the size after one line and no empty line is added.
    while (pos < s.size()) {
        size_t end = s.find('\n', pos);
        size_t len = (end == std::string::npos ? s.size() : end) - pos;
        std::string line = s.substr(pos, len);
        out += match(line) ? with : line;
        if (end == std::string::npos) break;
        out += '\n';
        pos = end + 1;
    }
    return out;
}

std::string mask_evaluation_date(const std::string& report) {
    return mask_lines(report, [](const std::string& l) { return l.rfind("Evaluation Date: ", 0) == 0; },
                      "Evaluation Date: DATE");
}

// "%6ld min. %2ld sec. total run time." with any numbers.
static bool is_run_time_line(const std::string& l) {
    // The helpers move the shared position i along the line, so their order is the format itself.
    // In "     0 min.  3 sec. total run time." they take blanks, 0, " min.", blanks, 3 and the
    // rest; anything left over rejects the line.
    size_t i = 0;
    auto blanks = [&] { while (i < l.size() && l[i] == ' ') i++; };
    auto number = [&] {
        size_t start = i;
        if (i < l.size() && l[i] == '-') i++;
        while (i < l.size() && l[i] >= '0' && l[i] <= '9') i++;
        // Needs at least one digit: a lone "-" moves i but is refused.
        return i > start && l[i - 1] != '-';
    };
    auto word = [&](const char* w) {
        size_t n = std::char_traits<char>::length(w);
        if (l.compare(i, n, w) != 0) return false;
        i += n;
        return true;
    };
    blanks();
    if (!number() || !word(" min.")) return false;
    blanks();
    return number() && word(" sec. total run time.") && i == l.size();
}

std::string mask_run_time(const std::string& console) {
    return mask_lines(console, is_run_time_line, "RUN TIME");
}

std::string stream_text(FILE* fp) {
    std::string s;
    if (!fp) return s;
    fflush(fp);
    long nAt = ftell(fp);
    rewind(fp);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
    fseek(fp, nAt, SEEK_SET);
    return s;
}

RunResult run_marvek(const std::string& dir, const std::string& answers) {
    // Kept apart from dir, so that listing dir after a run shows no files of the harness.
    std::string scratch = make_temp_dir();
    std::string in = scratch + "/stdin", out = scratch + "/stdout", err = scratch + "/stderr";
    write_file(in, answers);
    RunResult r;
    // The child inherits resource limits, so a test can lower them around this call.
    pid_t pid = fork();
    if (pid == 0) {
        // _exit() ends the child without flushing stdio buffers copied from the parent or running
        // its exit handlers. Status 127 means that the program was not started.
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen(in.c_str(), "rb", stdin) || !freopen(out.c_str(), "wb", stdout) ||
            !freopen(err.c_str(), "wb", stderr))
            _exit(127);
        execl(MARVEK_BIN, "marvek", static_cast<char*>(nullptr));
        _exit(127);
    }
    int ws = 0;
    if (pid > 0 && waitpid(pid, &ws, 0) == pid) {
        // Only the low eight bits of an exit code arrive: -16 is seen as 240. After a signal,
        // status stays -1.
        if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
        if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
    }
    r.out = read_file(out);
    r.err = read_file(err);
    remove_tree(scratch);
    return r;
}

} // namespace testsupport
