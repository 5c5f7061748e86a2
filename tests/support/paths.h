// Helpers shared by the test programs: where the fixtures are, scratch
// folders, whole-file reads and writes, and running the built program with
// piped answers.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// Folder of the project's own test fixtures (tests/), and of the source tree.
std::string tests_dir();
std::string source_dir();

// ../shared/corpus/<rel> beside the project; empty when the corpus is absent.
// Tests that read it call GTEST_SKIP() when this returns an empty string.
std::string corpus_file(const std::string& rel);
std::string reference_file(const std::string& rel);

// A fresh empty folder under the system's temporary folder, removed by
// remove_tree(). Every call gives a new one.
std::string make_temp_dir();
void remove_tree(const std::string& dir);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// Names of the entries directly in `dir` (files, folders, links), sorted.
std::vector<std::string> list_dir(const std::string& dir);

// The whole text of a stream, read from its start; its position is kept.
std::string stream_text(FILE* fp);

// Folder of the grammar files copied beside the built program.
std::string build_data_dir();

// Output with the lines that change from run to run replaced: the report's
// "Evaluation Date: ..." line becomes "Evaluation Date: DATE", and the
// console's "   N min.  N sec. total run time." line becomes "RUN TIME".
std::string mask_evaluation_date(const std::string& report);
std::string mask_run_time(const std::string& console);

struct RunResult {
    int status = -1;        // exit status as the shell sees it (0..255), or -1 when killed
    int signal = 0;         // the signal that ended it, or 0
    std::string out;        // standard output
    std::string err;        // standard error (the whole console dialogue)
};

// Runs the built marvek in `dir` with `answers` as its standard input.
RunResult run_marvek(const std::string& dir, const std::string& answers);

} // namespace testsupport
