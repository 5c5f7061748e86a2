// Hostile and broken inputs, run through the whole program: each must give a
// clear result (a report, or a "MARVEK:  ..." refusal with a non-zero
// status) in bounded time and memory, leave no work file behind, and leave
// every input byte as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/robust_support.h"

using robust::ends_with;
using robust::Folder;
using robust::hostile_fixture;

namespace {

// ---- Inputs -------------------------------------------------------------------

// One record whose NOTE line runs on for 100 MB and never ends.
void make_long_line(const Folder& f) {
    size_t nLeft = 100u << 20;
    bool bStarted = false;
    robust::write_streamed(f.path("IN.GED"), [&](std::string& chunk) {
        if (!bStarted) {
            chunk = "0 HEAD\n1 CHAR ASCII\n0 @I1@ INDI\n1 NOTE ";
            bStarted = true;
            return true;
        }
        size_t n = nLeft < (1u << 20) ? nLeft : (1u << 20);
        chunk.assign(n, 'x');
        nLeft -= n;
        return nLeft > 0;
    });
}

// A record nested 10,000 levels deep, with tags the grammar lacks.
void make_deep(const Folder& f) {
    std::string s = "0 HEAD\n1 CHAR ASCII\n0 @I1@ INDI\n";
    for (int i = 1; i <= 10000; i++) s += std::to_string(i) + " A\n";
    f.put("IN.GED", s + "0 TRLR\n");
}

void make_deep_extensions(const Folder& f) {
    std::string s = "0 HEAD\n1 CHAR ASCII\n0 @I1@ INDI\n";
    for (int i = 1; i <= 10000; i++) s += std::to_string(i) + " _A\n";
    f.put("IN.GED", s + "0 TRLR\n");
}

// 1,000,000 records that all claim the identifier I1.
void make_same_identifier(const Folder& f) {
    int nLeft = 1000000;
    bool bStarted = false, bEnded = false;
    robust::write_streamed(f.path("IN.GED"), [&](std::string& chunk) {
        if (!bStarted) {
            chunk = "0 HEAD\n1 CHAR ASCII\n";
            bStarted = true;
            return true;
        }
        if (bEnded) return false;
        for (int i = 0; i < 10000 && nLeft > 0; i++, nLeft--) chunk += "0 @I1@ INDI\n1 SEX M\n";
        if (nLeft == 0) {
            chunk += "0 TRLR\n";
            bEnded = true;
        }
        return true;
    });
}

// One record of 500,000 lines: the record is held whole, and building it
// must take time in proportion to its size.
void make_huge_record(const Folder& f) {
    int nLeft = 250000;
    bool bStarted = false, bEnded = false;
    robust::write_streamed(f.path("IN.GED"), [&](std::string& chunk) {
        if (!bStarted) {
            chunk = "0 HEAD\n1 CHAR ASCII\n0 @I1@ INDI\n";
            bStarted = true;
            return true;
        }
        if (bEnded) return false;
        for (int i = 0; i < 5000 && nLeft > 0; i++, nLeft--)
            chunk += "1 NAME abcdefghijklmnopqrst /xyz/\n2 GIVN abc\n1 NOTE x\n";
        if (nLeft == 0) {
            chunk += "0 TRLR\n";
            bEnded = true;
        }
        return true;
    });
}

// 100,000 tags the grammar lacks, all different: each becomes a context of
// its own in the view, under one record or as record types of their own.
void make_distinct_tags(const Folder& f) {
    std::string s = "0 HEAD\n1 CHAR ASCII\n0 @I1@ INDI\n";
    for (int i = 0; i < 100000; i++) s += "1 T" + std::to_string(i) + " x\n";
    f.put("IN.GED", s + "0 TRLR\n");
}
void make_distinct_tags_by_record(const Folder& f) {
    std::string s = "0 HEAD\n1 CHAR ASCII\n";
    for (int i = 0; i < 100000; i++) s += "0 @I" + std::to_string(i) + "@ INDI\n1 T" + std::to_string(i) + " x\n";
    f.put("IN.GED", s + "0 TRLR\n");
}
void make_distinct_extensions(const Folder& f) {
    std::string s = "0 HEAD\n1 CHAR ASCII\n0 @I1@ INDI\n";
    for (int i = 0; i < 100000; i++) s += "1 _X" + std::to_string(i) + " x\n";
    f.put("IN.GED", s + "0 TRLR\n");
}
void make_distinct_records(const Folder& f) {
    std::string s = "0 HEAD\n1 CHAR ASCII\n";
    for (int i = 0; i < 100000; i++) s += "0 R" + std::to_string(i) + "\n";
    f.put("IN.GED", s + "0 TRLR\n");
}

// One individual with 200,000 FAMS lines and its SEX line last: the SEX
// line must be found once for the record, not once per FAMS line.
void make_many_family_links(const Folder& f) {
    std::string s = "0 HEAD\n1 CHAR ASCII\n0 @I1@ INDI\n1 NAME A /B/\n";
    for (int i = 0; i < 200000; i++) s += "1 FAMS @F" + std::to_string(i) + "@\n";
    f.put("IN.GED", s + "1 SEX M\n0 TRLR\n");
}

// A grammar of 200,000 lines, all record definitions: past the view's
// bound, refused as soon as its reading passes it.
void make_huge_grammar(const Folder& f) {
    std::string s = "0 HEAD\n1 SOUR {1:1}\n1 GEDC {1:1}\n2 SIGNATURE TEST\n0 TRLR {1:1}\n";
    for (int i = 0; i < 100000; i++) s += "0 R" + std::to_string(i) + "\n1 NOTE {0:1}\n";
    f.put("huge.gmr", s);
    f.put("IN.GED", hostile_fixture("small.ged"));
}

void make_levels(const Folder& f) { f.put("IN.GED", hostile_fixture("levels.ged")); }
void make_nul(const Folder& f) { f.put("IN.GED", hostile_fixture("nul.ged")); }
void make_all_nul(const Folder& f) { f.put("IN.GED", std::string(4096, '\0')); }

void make_explosive_grammar(const Folder& f) {
    f.put("explode.gmr", hostile_fixture("explode.gmr"));
    f.put("IN.GED", hostile_fixture("small.ged"));
}

// The small GEDCOM file in UTF-16, with or without a byte-order mark.
std::string utf16(bool bBigEndian, bool bMark) {
    std::string text = hostile_fixture("small.ged"), s;
    if (bMark) s = bBigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) {
        if (bBigEndian) s += '\0';
        s += c;
        if (!bBigEndian) s += '\0';
    }
    return s;
}
void make_utf16le_mark(const Folder& f) { f.put("IN.GED", utf16(false, true)); }
void make_utf16be_mark(const Folder& f) { f.put("IN.GED", utf16(true, true)); }
void make_utf16le(const Folder& f) { f.put("IN.GED", utf16(false, false)); }
void make_utf16be(const Folder& f) { f.put("IN.GED", utf16(true, false)); }

void make_directory(const Folder& f) { mkdir(f.path("IN.GED").c_str(), 0755); }
void make_fifo(const Folder& f) { mkfifo(f.path("IN.GED").c_str(), 0644); }

void make_report_link_to_grammar(const Folder& f) {
    f.put("IN.GED", hostile_fixture("small.ged"));
    symlink("ged55.gmr", f.path("IN.TXT").c_str());
}
void make_report_link_to_gedcom(const Folder& f) {
    f.put("IN.GED", hostile_fixture("small.ged"));
    symlink("IN.GED", f.path("IN.TXT").c_str());
}

// ---- The table ------------------------------------------------------------------

constexpr int kRefused = -1;  // any non-zero status, with a "MARVEK:  " message last

struct HostileCase {
    const char* lpName;
    void (*make)(const Folder&);
    const char* lpAnswers;
    int nStatus;              // as the shell sees it; kRefused: any but 0
    const char* lpErrHas;     // the console must show this
    const char* lpErrLacks;   // and must not show this (nullptr: no such text)
    double nSeconds;          // time bound of the release build
    long nPeakMb;             // memory bound of the release build
    long nReportMaxKb = 0;    // bound on the report's size (0: not checked)
};

const char kComplete[] = "Analysis complete\n";
const char kNoSyntaxErrors[] = "\t0 syntax error(s) found.\n";

const HostileCase kCases[] = {
    {"line of 100 MB without a line end", make_long_line, "y IN.GED\n", 0, kComplete,
     kNoSyntaxErrors, 30, 64},
    // 69 KB of input once made a report of 200 MB: every row printed its
    // whole context path, and the detail indented two blanks a level
    {"10,000 nested levels", make_deep, "y IN.GED\n", 0, "\t10000 tag violation(s) found.\n",
     nullptr, 60, 64, 64},
    {"10,000 nested extension tags", make_deep_extensions, "y IN.GED\n", 0,
     "\t10000 extension(s) found.\n", nullptr, 60, 64, 64},
    {"one record of 750,000 lines", make_huge_record, "y IN.GED\n", 0, kComplete, nullptr, 20, 160},
    {"one individual with 200,000 FAMS lines", make_many_family_links, "y IN.GED\n", 0,
     "\t200000 cross-reference error(s) found.\n", nullptr, 10, 64},
    {"level numbers past 32,767", make_levels, "y IN.GED\n", 0, kComplete, kNoSyntaxErrors, 10,
     64},
    {"1,000,000 records with one identifier", make_same_identifier, "y IN.GED\n", 0,
     "\t999999 cross-reference error(s) found.\n", nullptr, 60, 64},
    {"grammar whose alternatives expand past the bound", make_explosive_grammar,
     "n n explode.gmr y IN.GED\n", 244, "MARVEK:  error loading grammar.\n", nullptr, 30, 64},
    {"grammar of 200,000 lines", make_huge_grammar, "n n huge.gmr y IN.GED\n", 244,
     "\nERROR:  the grammar has more than 50000 lines.\nMARVEK:  error loading grammar.\n",
     "bracketed", 5, 64},
    {"NUL bytes in lines", make_nul, "y IN.GED\n", 0, kComplete, kNoSyntaxErrors, 10, 64},
    {"nothing but NUL bytes", make_all_nul, "y IN.GED\n", 0, kComplete, kNoSyntaxErrors, 10, 64},
    {"UTF-16 little-endian with byte-order mark", make_utf16le_mark, "y IN.GED\n", kRefused,
     "UTF-16", nullptr, 10, 64},
    {"UTF-16 big-endian with byte-order mark", make_utf16be_mark, "y IN.GED\n", kRefused,
     "UTF-16", nullptr, 10, 64},
    {"UTF-16 little-endian without mark", make_utf16le, "y IN.GED\n", kRefused, "UTF-16", nullptr,
     10, 64},
    {"UTF-16 big-endian without mark", make_utf16be, "y IN.GED\n", kRefused, "UTF-16", nullptr, 10,
     64},
    {"GEDCOM name is a directory", make_directory, "y IN.GED\n", 254,
     "MARVEK:  error opening GEDCOM file.\n", nullptr, 10, 64},
    {"GEDCOM name is a FIFO", make_fifo, "y IN.GED\n", 254, "MARVEK:  error opening GEDCOM file.\n",
     nullptr, 10, 64},
    {"report name links to the grammar", make_report_link_to_grammar, "y IN.GED\n", 252,
     "MARVEK:  report file (IN.TXT) is the same file as the grammar file; run refused.\n", nullptr,
     10, 64},
    {"report name links to the GEDCOM file", make_report_link_to_gedcom, "y IN.GED\n", 252,
     "MARVEK:  report file (IN.TXT) is the same file as the GEDCOM file; run refused.\n", nullptr,
     10, 64},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.lpName; }

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, ClearResultInBoundedTimeAndMemoryInputsUntouched) {
    const HostileCase& c = GetParam();
    Folder f;
    c.make(f);
    auto before = robust::fingerprints(f.dir);

    robust::Run r;
    r.dir = f.dir;
    r.answers = c.lpAnswers;
    r.seconds = robust::time_limit(c.nSeconds);
    if (!robust::kSanitized) {
        // A fault that grows without bound ends here instead of taking the
        // machine with it.
        r.before = [] {
            struct rlimit rl = {2048ul << 20, 2048ul << 20};
            setrlimit(RLIMIT_AS, &rl);
        };
    }
    robust::Outcome o = robust::run(r);

    ASSERT_TRUE(o.finished) << "killed by signal " << o.signal << " after " << o.seconds
                            << " s\n" << o.err.substr(o.err.size() > 2000 ? o.err.size() - 2000 : 0);
    if (c.nStatus == kRefused) {
        EXPECT_NE(o.status, 0);
        size_t nLast = o.err.rfind("MARVEK:  ");
        ASSERT_NE(nLast, std::string::npos) << o.err;
        EXPECT_TRUE(ends_with(o.err, "\n")) << o.err;
        EXPECT_EQ(o.err.find('\n', nLast), o.err.size() - 1) << "the message is not the last line";
        EXPECT_FALSE(testsupport::file_exists(f.path("IN.TXT"))) << "a report was begun";
    } else {
        EXPECT_EQ(o.status, c.nStatus) << o.err.substr(o.err.size() > 2000 ? o.err.size() - 2000 : 0);
    }
    if (c.lpErrHas) {
        EXPECT_NE(o.err.find(c.lpErrHas), std::string::npos) << o.err.substr(0, 4000);
    }
    if (c.lpErrLacks) {
        EXPECT_EQ(o.err.find(c.lpErrLacks), std::string::npos);
    }
    EXPECT_FALSE(robust::any_work_file_left(f.dir));
    for (const auto& [name, print] : before)
        EXPECT_TRUE(robust::fingerprint(f.path(name)) == print) << name << " was changed";
    if (!robust::kSanitized) {
        EXPECT_LT(o.peakKb, c.nPeakMb * 1024) << "peak memory " << o.peakKb << " KB";
    }
    if (c.nReportMaxKb > 0) {
        struct stat st;
        ASSERT_EQ(stat(f.path("IN.TXT").c_str(), &st), 0);
        EXPECT_LE(st.st_size, c.nReportMaxKb * 1024);
    }
}

// Contexts are listed one by one down to 100 tags in their path; the
// deeper ones are counted in one line per section.
TEST(DeepContexts, ListedDownToTheBoundAndCountedBelowIt) {
    Folder f;
    std::string s = "0 HEAD\n1 CHAR ASCII\n0 @I1@ INDI\n";
    for (int i = 1; i <= 101; i++) s += std::to_string(i) + " A\n";  // paths of 2 to 102 tags
    f.put("IN.GED", s + "0 TRLR\n");
    robust::Run r;
    r.dir = f.dir;
    r.answers = "y IN.GED\n";
    ASSERT_EQ(robust::run(r).status, 0);
    std::string report = testsupport::read_file(f.path("IN.TXT"));
    std::string deepest = "\tINDI";  // the context of the deepest row listed
    for (int i = 0; i < 98; i++) deepest += " A";
    EXPECT_NE(report.find(deepest + "\n"), std::string::npos);
    EXPECT_EQ(report.find(deepest + " A\n"), std::string::npos);
    const std::string unlisted = "\t(2 more context(s) deeper than 100 levels are not listed one by one.)\n";
    size_t nTags = report.find(unlisted);
    ASSERT_NE(nTags, std::string::npos);
    EXPECT_LT(nTags, report.find("SYNTAX ERRORS:"));
    size_t nDetail = report.find(unlisted, nTags + 1);
    ASSERT_NE(nDetail, std::string::npos);
    EXPECT_GT(nDetail, report.find("DETAIL:"));
    // the detail indents a context of n tags by 2 (n + 1) blanks
    EXPECT_NE(report.find("\n" + std::string(2 * 101, ' ') + "A c=1, Exception\n"), std::string::npos);
    EXPECT_EQ(report.find("\n" + std::string(2 * 102, ' ') + "A"), std::string::npos);
}

std::string case_name(const ::testing::TestParamInfo<HostileCase>& info) {
    std::string s;
    for (const char* p = info.param.lpName; *p; p++)
        if (isalnum(static_cast<unsigned char>(*p))) s += *p;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Inputs, Hostile, ::testing::ValuesIn(kCases), case_name);

// Distinct contexts the grammar lacks each add one entry to the run's
// table: time and memory grow with their number, not its square.
const HostileCase kManyContexts[] = {
    {"100,000 distinct tags in one record", make_distinct_tags, "y IN.GED\n", 0,
     "\t100000 tag violation(s) found.\n", nullptr, 10, 64},
    {"100,000 records each with a tag of its own", make_distinct_tags_by_record, "y IN.GED\n", 0,
     "\t100000 tag violation(s) found.\n", nullptr, 10, 64},
    {"100,000 distinct record types", make_distinct_records, "y IN.GED\n", 0,
     "\t100000 tag violation(s) found.\n", nullptr, 10, 64},
    {"100,000 distinct extensions", make_distinct_extensions, "y IN.GED\n", 0,
     "\t100000 extension(s) found.\n", nullptr, 10, 64},
};

INSTANTIATE_TEST_SUITE_P(ManyContexts, Hostile, ::testing::ValuesIn(kManyContexts), case_name);

} // namespace

namespace {

// Inputs that once made the fuzz targets fail (fuzz/regressions/): a grammar
// (*.gmr) is run with a small GEDCOM file, anything else as the GEDCOM file
// with the shipped grammar. Each must give a report or a clear refusal.
TEST(FuzzRegressions, EachEndsWithAReportOrAClearRefusal) {
    std::string sDir = testsupport::source_dir() + "/fuzz/regressions";
    std::vector<std::string> aNames;
    if (DIR* d = opendir(sDir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.') aNames.push_back(e->d_name);
        closedir(d);
    }
    std::sort(aNames.begin(), aNames.end());
    ASSERT_FALSE(aNames.empty());
    for (const std::string& sName : aNames) {
        SCOPED_TRACE(sName);
        Folder f;
        std::string sBytes = testsupport::read_file(sDir + "/" + sName);
        bool bGrammar = sName.size() > 4 && sName.compare(sName.size() - 4, 4, ".gmr") == 0;
        f.put(bGrammar ? "fuzz.gmr" : "IN.GED", sBytes);
        if (bGrammar) f.put("IN.GED", hostile_fixture("small.ged"));
        auto before = robust::fingerprints(f.dir);

        robust::Run r;
        r.dir = f.dir;
        r.answers = bGrammar ? "n n fuzz.gmr y IN.GED\n" : "y IN.GED\n";
        r.seconds = robust::time_limit(20);
        robust::Outcome o = robust::run(r);
        ASSERT_TRUE(o.finished) << "signal " << o.signal << " after " << o.seconds << " s";
        if (o.status == 0) {
            EXPECT_NE(o.err.find("Analysis complete\n"), std::string::npos);
        } else {
            size_t nLast = o.err.rfind("MARVEK:  ");
            ASSERT_NE(nLast, std::string::npos) << o.err;
            EXPECT_EQ(o.err.find('\n', nLast), o.err.size() - 1);
        }
        EXPECT_FALSE(robust::any_work_file_left(f.dir));
        for (const auto& [name, print] : before)
            EXPECT_TRUE(robust::fingerprint(f.path(name)) == print) << name << " was changed";
    }
}

} // namespace
