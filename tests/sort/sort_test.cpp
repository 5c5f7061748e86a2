/*
 * Checks sort() and msort() against literal results and against std::stable_sort. run_sort()
 * passes a string through temporary streams and returns the status and the output. The free-memory
 * probe decides how soon sort() goes over to writing runs, so several tests repeat one input with
 * and without LowMemory and expect the in-memory path and the merge to agree. The probe and the
 * run count are global state: a probe left installed would change later tests, and
 * get_sort_run_count() has to be read before the next sort replaces its value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sort/sort.h"
#include "sys/memory.h"

namespace {

// The defaults, a case-folded key of 35 characters from the start of the line, match
// reference_sort(lines, 35). Changing them breaks the tests that compare the two.
struct Options {
    int16_t width = 35;
    int16_t fold = 1;
    int16_t column = 0;
    int16_t numeric = 0;
    int16_t reverse = 0;
    int16_t start_col = 0;
    SORT_PROGRESS proc = nullptr;
    SORT_COMPARE cmp = nullptr;
};

struct Sorted {
    int16_t result;
    std::string out;
};

// Reads from the start wherever the stream stands. The rewind is also the repositioning that C
// requires between writing a stream and reading it.
std::string read_all(FILE* fp) {
    std::string s;
    std::rewind(fp);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
    return s;
}

Sorted run_sort(const std::string& input, const Options& o = Options()) {
    FILE* fpin = std::tmpfile();
    FILE* fpout = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), fpin);
    // Without this, sort() would begin at the end of the text just written and find no lines.
    std::rewind(fpin);
    Sorted r;
    r.result = sort(fpin, fpout, o.width, o.fold, o.column, o.numeric, o.reverse, o.start_col, o.proc, o.cmp);
    r.out = read_all(fpout);
    std::fclose(fpin);
    std::fclose(fpout);
    return r;
}

std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// A machine short of memory: every run is written once 21 lines are held.
uint32_t low_memory() { return 24999; }
uint32_t just_enough_memory() { return 25000; }

// The destructor puts back the built-in measure even when an ASSERT leaves the test early. It does
// not restore an earlier probe, so these objects must not be nested.
struct LowMemory {
    explicit LowMemory(FREE_MEMORY_PROBE probe = low_memory) { set_free_memory_probe(probe); }
    ~LowMemory() { set_free_memory_probe(nullptr); }
};

// Reference order for the program's options: first 35 characters compared
// case-folded (a short line's key includes its line feed), stable.
std::vector<std::string> reference_sort(std::vector<std::string> lines, size_t nWidth) {
    // The line feed is added before the cut: with width 35, "abc" has the key "abc\n", while a
    // line of 35 characters or more loses it. The cast to unsigned char keeps tolower() defined
    // for bytes above 127.
    auto key = [nWidth](const std::string& l) {
        std::string k = (l + "\n").substr(0, nWidth);
        for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
    };
    std::stable_sort(lines.begin(), lines.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return lines;
}

// A fixed seed gives the same lines on each run. No line is empty, as sort() would drop it and
// upset the run counts, and the index makes each line unique, so a lost or doubled line shows.
std::vector<std::string> random_lines(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> lines;
    const char* alphabet = "aAbBcC";  // few letters, so that keys collide
    for (int i = 0; i < n; i++) {
        std::string l;
        int len = 1 + static_cast<int>(rng() % 40);
        for (int j = 0; j < len; j++) l += alphabet[rng() % 6];
        l += " #" + std::to_string(i);  // beyond the key for most lines: shows the order of equals
        lines.push_back(l);
    }
    return lines;
}

// Dropping everything still counts as success, with result 1 and no runs. A lone "x" without a
// line feed is expected to vanish too, unlike the unfinished "bb" in the long-line test.
TEST(Sort, EmptyAndBlankInputWriteNothing) {
    for (const char* input : {"", "\n", "\n\n\n", "x"}) {
        Sorted r = run_sort(input);
        EXPECT_EQ(r.result, 1) << input;
        EXPECT_EQ(r.out, "") << input;
        EXPECT_EQ(get_sort_run_count(), 0);
    }
    // Blank lines vanish; every other line comes out exactly once.
    EXPECT_EQ(run_sort("b\n\nx\n\na\n").out, "a\nb\nx\n");
}

// Each case is checked first against its literal order in memory, then as six copies under
// LowMemory against the in-memory result. A case of four lines grows to 24 that way, past the 21
// held at once.
TEST(Sort, KeyOptions) {
    struct Case {
        const char* name;
        Options o;
        std::vector<std::string> in, out;
    };
    Options plain;
    plain.fold = 0;
    Options folded;
    Options reversed;
    // With a key of one character, "a1" and "A2" are equal, so their digits show that reversing
    // the order does not reverse equal lines.
    reversed.width = 1;
    reversed.reverse = 1;
    Options numeric;
    numeric.fold = 0;
    numeric.numeric = 1;
    Options col;
    col.fold = 0;
    col.column = 1;
    // The offset counts from 0: the key of "zzzzzb" is its "b". A line too short to reach it, such
    // as "abc", sorts first.
    col.start_col = 5;
    col.width = 1;
    Options narrow;
    narrow.width = 3;
    Options colFolded = col;
    colFolded.fold = 1;
    // Two characters let the line feed decide: "aaaaab" has the key "b\n" and "zzzzzBx" has "bx"
    // after folding, so the shorter line comes first.
    colFolded.width = 2;
    const Case cases[] = {
        {"character codes", plain, {"b", "B", "a", "A"}, {"A", "B", "a", "b"}},
        {"fold keeps input order of equals", folded, {"b", "B", "a", "A"}, {"a", "A", "b", "B"}},
        // A short key includes the line feed: it sorts before a longer line
        // sharing its text, and after one continuing with a tab.
        {"short key ends in its line feed", plain, {"abcd", "abc", "abc\tz"}, {"abc\tz", "abc", "abcd"}},
        {"reverse keeps input order of equals", reversed, {"a1", "b1", "A2", "B2", "c"}, {"c", "b1", "B2", "a1", "A2"}},
        {"numbers, no number counts as 0", numeric, {"10", "9", "x", "-1", "2.5e0 y"}, {"-1", "x", "2.5e0 y", "9", "10"}},
        {"key from the sixth character", col, {"zzzzzb", "aaaaac", "mmmmma", "abc"}, {"abc", "mmmmma", "zzzzzb", "aaaaac"}},
        {"only the key width counts", narrow, {"abcz", "ABCa", "abd"}, {"abcz", "ABCa", "abd"}},
        // Codes above 127 are unsigned, after every ASCII letter, and not folded.
        {"bytes above 127", folded, {"\xe9" "a", "Ea", "\xc9" "a", "eA", "zz"}, {"Ea", "eA", "zz", "\xc9" "a", "\xe9" "a"}},
        {"bytes above 127 in long keys", folded, {std::string(9, '\xe1') + "a", std::string(9, '\xc1') + "b", "AAAAAAAAAAc"},
         {"AAAAAAAAAAc", std::string(9, '\xc1') + "b", std::string(9, '\xe1') + "a"}},
        {"bytes above 127, plain", plain, {"\xe9" "a", "Ea", "\x7f", "eA"}, {"Ea", "eA", "\x7f", "\xe9" "a"}},
        {"key from the sixth character, folded", colFolded, {"zzzzzBx", "aaaaab", "mmmmmA", "abc"},
         {"abc", "mmmmmA", "aaaaab", "zzzzzBx"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_sort(join(c.in), c.o).out, join(c.out)) << c.name;
        // Six copies through the merge of runs give what the in-memory sort gives.
        std::string six;
        for (int k = 0; k < 6; k++) six += join(c.in);
        std::string inMemory = run_sort(six, c.o).out;
        // Declared after the in-memory sort and destroyed at the end of each pass, so the next
        // case starts again with the normal measure.
        LowMemory low;
        EXPECT_EQ(run_sort(six, c.o).out, inMemory)
            << c.name << " (runs)";
    }
}

int16_t by_last_char(const char* x, const char* y) {
    size_t nx = std::strlen(x), ny = std::strlen(y);
    char cx = nx ? x[nx - 1] : 0, cy = ny ? y[ny - 1] : 0;
    return static_cast<int16_t>(cx - cy);
}

// The comparison gets keys cut to two characters: "xb1" arrives as "xb" and is ranked by "b". "w"
// arrives with its line feed, whose code is below the letters, and so comes first. Whole lines
// would be ranked by their digits instead.
TEST(Sort, CallerComparisonSeesKeysOfWidth) {
    Options o;
    o.width = 2;
    o.cmp = by_last_char;
    EXPECT_EQ(run_sort("xb1\nya2\nzc0\nw\n", o).out, "w\nya2\nxb1\nzc0\n");
}

TEST(Sort, TwoThousandAndOneLinesMakeTwoRuns) {
    std::vector<std::string> lines;
    // Adding 100000 keeps all numbers at six digits, so text order equals number order. Counting
    // down gives input in exactly reverse order.
    for (int i = 2000; i >= 0; i--) lines.push_back("line " + std::to_string(100000 + i));
    Sorted r = run_sort(join(lines));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(get_sort_run_count(), 2);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(r.out, join(lines));

    lines.pop_back();  // 2,000 lines fit in memory
    EXPECT_EQ(run_sort(join(lines)).out, join(lines));
    EXPECT_EQ(get_sort_run_count(), 0);
}

TEST(Sort, EqualKeysKeepInputOrderAcrossRuns) {
    // 5,000 lines with three case-folded keys, spread over three runs.
    std::vector<std::string> lines;
    const char* keys[] = {"@F2@", "@f1@", "@F1@", "@f2@", "@F3@"};
    for (int i = 0; i < 5000; i++) {
        std::string k = keys[(i * 7) % 5];
        // Padding to the key width puts the index just past the key. Lines with the same folded
        // key then compare equal, and the index shows whether they kept their input order across
        // the runs.
        k.resize(35, ' ');
        lines.push_back(k + std::to_string(i));
    }
    Sorted r = run_sort(join(lines));
    EXPECT_EQ(get_sort_run_count(), 3);
    EXPECT_EQ(r.out, join(reference_sort(lines, 35)));
}

// Takes 2,000 lines, the most held in memory, so the same input can go both ways. With 21 lines to
// a run the count rounds up: 2020 / 21 gives 96, the last run holding 5 lines.
TEST(Sort, ExternalMergeMatchesInMemorySort) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<std::string> lines = random_lines(2000, seed);
        Sorted inMemory = run_sort(join(lines));
        ASSERT_EQ(get_sort_run_count(), 0);
        Sorted external;
        {
            LowMemory low;
            external = run_sort(join(lines));
            EXPECT_EQ(get_sort_run_count(), (2000 + 20) / 21);
        }
        EXPECT_EQ(external.result, 1);
        EXPECT_EQ(external.out, inMemory.out) << seed;
        EXPECT_EQ(inMemory.out, join(reference_sort(lines, 35))) << seed;
    }
}

// Pins the boundary: 25000 free bytes still sort in memory, 24999 do not.
TEST(Sort, LowMemoryThreshold) {
    std::string input = join(random_lines(100, 7));
    {
        LowMemory enough(just_enough_memory);
        run_sort(input);
        EXPECT_EQ(get_sort_run_count(), 0);
    }
    LowMemory low;
    run_sort(input);
    EXPECT_EQ(get_sort_run_count(), 5);  // 21 + 21 + 21 + 21 + 16
}

TEST(Sort, LongLinesAreSplitIntoTerminatedPieces) {
    // "b" sorts before "m", so the two pieces of the 300 characters end up apart in the output,
    // which proves that they are sorted as separate lines.
    std::string longLine = std::string(255, 'm') + std::string(45, 'b');
    Sorted r = run_sort("z\n" + longLine + "\na\n");
    // The 45 characters after the cut and their line feed are a line of their
    // own; the first 255 characters get a line feed of their own.
    EXPECT_EQ(r.out, "a\n" + std::string(45, 'b') + "\n" + std::string(255, 'm') + "\nz\n");
    {
        LowMemory low;
        std::string many;
        for (int i = 0; i < 30; i++) many += longLine + "\n";
        Sorted e = run_sort(many);
        std::string want;
        for (int i = 0; i < 30; i++) want += std::string(45, 'b') + "\n";
        for (int i = 0; i < 30; i++) want += std::string(255, 'm') + "\n";
        EXPECT_EQ(e.out, want);
    }
    // A line of exactly 255 characters keeps its line feed; a last line
    // without one gets it.
    EXPECT_EQ(run_sort(std::string(255, 'q') + "\nc\nbb").out, "bb\nc\n" + std::string(255, 'q') + "\n");
}

// Global because the progress callback is a plain function pointer with no context argument; it
// must be cleared before each sort.
std::vector<int32_t> gProgress;
void record_progress(int32_t cnt) { gProgress.push_back(cnt); }

// The count runs on from reading into writing without a restart: 0 to 51 for the lines read, blank
// ones included, then 52 to 101 for those written.
TEST(Sort, ProgressCountsEveryLineReadAndWritten) {
    for (bool bRuns : {false, true}) {
        gProgress.clear();
        FREE_MEMORY_PROBE probe = bRuns ? low_memory : nullptr;
        set_free_memory_probe(probe);
        std::string input = join(random_lines(50, 9)) + "\n\n";  // 52 read, 50 written
        Options o;
        o.proc = record_progress;
        run_sort(input, o);
        // Reset before the ASSERT, which may leave the test at once and would otherwise keep the
        // probe installed.
        set_free_memory_probe(nullptr);
        ASSERT_EQ(gProgress.size(), 102u);
        for (size_t i = 0; i < gProgress.size(); i++) EXPECT_EQ(gProgress[i], static_cast<int32_t>(i));
    }
}

TEST(Sort, WriteErrorOnOutputFails) {
    // On Linux this device opens normally but fails writes as if the disk were full.
    FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    for (bool bRuns : {false, true}) {
        set_free_memory_probe(bRuns ? low_memory : nullptr);
        FILE* fpin = std::tmpfile();
        std::string input = join(random_lines(1500, 4));
        std::fwrite(input.data(), 1, input.size(), fpin);
        std::rewind(fpin);
        EXPECT_EQ(sort(fpin, full, 35, 1, 0, 0, 0, 0, nullptr, nullptr), 0);
        // The error flag of a stream stays set until cleared; without this the second pass could
        // fail because of the first one's error.
        std::clearerr(full);
        std::fclose(fpin);
    }
    set_free_memory_probe(nullptr);
    std::fclose(full);
}

TEST(Sort, MsortIsStable) {
    // Odd counts exercise the copied tail of a pass.
    for (int n : {1, 2, 3, 7, 64, 1999}) {
        std::vector<std::string> texts;
        for (int i = 0; i < n; i++) {
            std::string t = std::to_string(i);
            t.insert(t.begin(), static_cast<char>('a' + (i * 5) % 3));
            texts.push_back(t);
        }
        std::vector<char*> ptrs;
        // msort() reorders pointers, not text. They are taken only once texts is complete, since a
        // growing vector moves its strings and would leave them dangling.
        for (auto& t : texts) ptrs.push_back(t.data());
        auto firstChar = [](const char* x, const char* y) -> int16_t { return static_cast<int16_t>(x[0] - y[0]); };
        ASSERT_EQ(msort(ptrs.data(), static_cast<int16_t>(n), firstChar), 1);
        std::vector<std::string> want = texts;
        std::stable_sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) { return a[0] < b[0]; });
        for (int i = 0; i < n; i++) EXPECT_EQ(std::string(ptrs[i]), want[i]) << n;
    }
}

}  // namespace
