// The command line, run as users run it: statuses, outputs and files of a
// table of command lines, awkward names, standard input from a pipe, the
// listings against golden files and the corpus, and many runs in one folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/cli.h"
#include "tests/support/paths.h"

using namespace testsupport;

namespace {

// What one finished run of the program left behind. A status of -1 means that it did not exit
// normally, so a crash can never match a status expected in these tests, which all lie between 0
// and 255.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Starts the built program in dir with args; stdin from sInput.
pid_t start(const std::string& dir, const std::vector<std::string>& args, const std::string& sInput,
            const std::string& sOut, const std::string& sErr)
{
    // The input goes through a file written before the fork, even when it is empty. The child
    // therefore reads end of file at once instead of sharing the test's own standard input.
    // Callers of start() must delete the file or keep it inside a scratch folder.
    std::string sIn = sOut + ".in";
    write_file(sIn, sInput);
    pid_t pid = fork();
    if (pid == 0) {
        // The child changes folder first and opens the three files afterwards, while the parent
        // wrote sIn from its own folder. The paths must therefore be absolute, or the two
        // processes would mean different files.
        if (chdir(dir.c_str()) != 0) _exit(127);
        int fdIn = open(sIn.c_str(), O_RDONLY);
        int fdOut = open(sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int fdErr = open(sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        // argv holds pointers into the strings of args, which stay alive in the child until execv
        // replaces it. The list must end in a null pointer. execv returns only on failure, and
        // _exit then ends the child without running the test program's exit handlers or flushing
        // its copied output buffers a second time.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(MARVEK_BIN));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(MARVEK_BIN, argv.data());
        _exit(127);
    }
    return pid;
}

// Blocks until the child ends and reaps it. There is no time limit here, so a program that hangs
// also hangs the test.
int finish(pid_t pid)
{
    int n = 0;
    waitpid(pid, &n, 0);
    return WIFEXITED(n) ? WEXITSTATUS(n) : -1;
}

Outcome run(const std::string& dir, const std::vector<std::string>& args, const std::string& sInput = "")
{
    static int nRun = 0;
    // The process id and a counter that rises with each run keep the names apart. They lie in the
    // parent of dir, so that entries(dir) shows what the program made and nothing from the test's
    // own plumbing.
    std::string sBase = dir + "/../io" + std::to_string(getpid()) + "-" + std::to_string(nRun++);
    Outcome r;
    // finish() has to return before the files are read, because until then the program may still
    // be writing to them.
    r.status = finish(start(dir, args, sInput, sBase + ".out", sBase + ".err"));
    r.out = read_file(sBase + ".out");
    r.err = read_file(sBase + ".err");
    unlink((sBase + ".out").c_str());
    unlink((sBase + ".err").c_str());
    unlink((sBase + ".out.in").c_str());
    return r;
}

// Lists the names in a folder without "." and "..". readdir promises no order, so the names are
// sorted, and callers must write their expected lists in sorted order too. A folder that cannot be
// opened gives an empty list.
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> a;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") a.push_back(e->d_name);
        closedir(d);
    }
    std::sort(a.begin(), a.end());
    return a;
}

const char kClean[] = "0 HEAD\n1 SOUR X\n1 GEDC\n2 VERS 5.5\n2 FORM LINEAGE-LINKED\n1 CHAR ASCII\n"
                      "1 SUBM @U1@\n0 @U1@ SUBM\n1 NAME John /Smith/\n0 TRLR\n";
// The same as kClean but for the line "1 _APP yes" in the header. The table uses it to show that a
// file with nothing but an extension still ends with status 0.
const char kExtensionOnly[] = "0 HEAD\n1 SOUR X\n1 GEDC\n2 VERS 5.5\n2 FORM LINEAGE-LINKED\n1 CHAR ASCII\n"
                              "1 SUBM @U1@\n1 _APP yes\n0 @U1@ SUBM\n1 NAME John /Smith/\n0 TRLR\n";

// A folder inside a scratch folder, so that the runs' io files stay beside it.
struct Scratch {
    // root must be declared before dir, because members are initialised in the order of
    // declaration and dir is built from root. Removing root in the destructor also clears the io
    // files and work folders that tests place beside dir.
    std::string root = make_temp_dir();
    std::string dir = root + "/w";
    Scratch() { mkdir(dir.c_str(), 0700); }
    ~Scratch() { remove_tree(root); }
};

// "f<i><tail>", the names of the parallel runs.
std::string numbered(const char* lpHead, int i, const char* lpTail)
{
    // The result is cut at 63 characters. The longest use is the record text of the interrupt
    // test, which for i = 599999 takes 4 + 6 + 32 = 42 characters. A longer head or tail needs a
    // larger buffer.
    char sz[64];
    snprintf(sz, sizeof sz, "%s%d%s", lpHead, i, lpTail);
    return sz;
}

std::string golden(const std::string& name) { return read_file(source_dir() + "/tests/report/golden/" + name); }

} // namespace

// Each row runs in its own fresh folder and is judged by status, standard output, standard error
// and the names left in the folder. Wrong usage gives 2, findings give 1, and a file or grammar
// that cannot be opened gives 254 or 253. With several files the highest status is returned: 254,
// 1 and 0 together give 254.
TEST(CommandLine, TableOfCommandLines)
{
    struct Case {
        const char* lpWhat;
        std::vector<std::string> args;
        int nStatus;
        const char* lpOut;          // in standard output ("" for nothing expected)
        const char* lpErr;          // in standard error
        std::vector<std::string> aFiles;  // the folder afterwards, besides the inputs
    };
    const Case aCases[] = {
        {"help", {"--help"}, 0, "Usage: marvek [OPTIONS] FILE...", "", {}},
        {"short help", {"-h"}, 0, "--list-grammars", "", {}},
        {"version", {"-V"}, 0, "MARVEK, Version Beta 0.9", "", {}},
        {"grammars", {"--list-grammars"}, 0, "ged551.gmr\tGEDCOM 5.5.1\n", "", {}},
        {"unknown option", {"--bogus", "clean.ged"}, 2, "", "Try 'marvek --help'", {}},
        {"no file", {"-q"}, 2, "", "no FILE to check", {}},
        {"bad limit", {"-n", "ten", "clean.ged"}, 2, "", "invalid limit", {}},
        {"negative limit", {"--limit=-1", "clean.ged"}, 2, "", "invalid limit", {}},
        {"no jobs", {"-j", "0", "clean.ged"}, 2, "", "invalid number of jobs", {}},
        {"bad format", {"--format=xml", "clean.ged"}, 2, "", "invalid format", {}},
        {"output with two files", {"-o", "x.TXT", "clean.ged", "all.ged"}, 2, "", "one FILE only", {}},
        {"same report twice", {"clean.ged", "clean.x"}, 2, "", "same report clean.TXT", {}},
        {"same report, two spellings", {"clean.ged", "out/../clean.x"}, 2, "", "same report", {}},
        {"clean", {"clean.ged"}, 0, "", "Detailed report was written to (clean.TXT)", {"clean.TXT"}},
        {"findings", {"-q", "all.ged"}, 1, "", "", {"all.TXT"}},
        {"extensions alone", {"-q", "ext.ged"}, 0, "", "", {"ext.TXT"}},
        {"quiet", {"-q", "clean.ged"}, 0, "", "", {"clean.TXT"}},
        {"missing file", {"-q", "none.ged"}, 254, "", "MARVEK:  none.ged: error opening GEDCOM file.\n", {}},
        {"missing grammar", {"-q", "-g", "none.gmr", "clean.ged"}, 253, "", "error opening grammar file", {}},
        {"every file tried, worst wins", {"-q", "none.ged", "all.ged", "clean.ged"}, 254, "", "none.ged",
         {"all.TXT", "clean.TXT"}},
        {"output dir", {"-q", "--output-dir=out", "all.ged"}, 1, "", "", {"out"}},
        {"output file", {"-q", "-o", "r.txt", "clean.ged"}, 0, "", "", {"r.txt"}},
        {"report on stdout", {"-q", "-o", "-", "clean.ged"}, 0, "GEDCOM SYNTAX STATUS REPORT", "", {}},
        {"lines", {"-q", "-f", "lines", "all.ged"}, 1, "all.ged:22: xref: Record I1 incorrectly", "", {}},
        {"lines of a clean file", {"-q", "-f", "lines", "clean.ged"}, 0, "", "", {}},
        {"grammar by name", {"-q", "-o", "-", "-g", "ged551.gmr", "clean.ged"}, 0, "BASED ON GEDCOM 5.5.1 GRAMMAR", "", {}},
        {"dialogue's limit", {"-q", "-n", "1", "-o", "-", "all.ged"}, 1, "(Only the first 1 are printed.)", "", {}},
    };
    // A new Scratch for every row keeps one row's reports from being counted as another's. The
    // inputs are the same for all rows, so a row may name any of them.
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.lpWhat);
        Scratch s;
        write_file(s.dir + "/clean.ged", kClean);
        write_file(s.dir + "/clean.x", kClean);
        write_file(s.dir + "/ext.ged", kExtensionOnly);
        write_file(s.dir + "/all.ged", golden("all.ged"));
        mkdir((s.dir + "/out").c_str(), 0700);
        Outcome r = run(s.dir, c.args);
        EXPECT_EQ(r.status, c.nStatus) << r.err;
        // An empty lpOut is a strict demand that nothing is printed, whereas a text need only
        // occur somewhere in the output.
        if (*c.lpOut) {
            EXPECT_NE(r.out.find(c.lpOut), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out, "");
        }
        // An empty lpErr demands silence only when the row passes "-q". Without it the messages
        // are left unchecked, as in the help rows.
        if (*c.lpErr) {
            EXPECT_NE(r.err.find(c.lpErr), std::string::npos) << r.err;
        } else if (std::find(c.args.begin(), c.args.end(), "-q") != c.args.end()) {
            EXPECT_EQ(r.err, "");
        }
        std::vector<std::string> aExpected = c.aFiles;
        // The inputs are added to the expected names unless the row already lists them. The
        // "output dir" row names "out" itself, and adding it a second time would make the
        // comparison with the real folder fail.
        for (const char* lpInput : {"all.ged", "clean.ged", "clean.x", "ext.ged", "out"})
            if (std::find(aExpected.begin(), aExpected.end(), lpInput) == aExpected.end()) aExpected.push_back(lpInput);
        std::sort(aExpected.begin(), aExpected.end());
        EXPECT_EQ(entries(s.dir), aExpected);
        if (std::string(c.lpWhat) == "output dir") {
            EXPECT_EQ(entries(s.dir + "/out"), std::vector<std::string>{"all.TXT"});
        }
    }
}

// A report name replaces only the extension of the last path component.
// "my.files/smith.family.ged" becomes "my.files/smith.family.TXT", while "a.b/c" has its dot in
// the folder part and simply gains ".TXT". The leading dot of ".profile" does not start an
// extension either.
TEST(CommandLine, NamesAreTakenWhole)
{
    Scratch s;
    mkdir((s.dir + "/my.files").c_str(), 0700);
    const char* aNames[] = {"my tree.ged", "-x.ged", "my.files/smith.family.ged", "no extension"};
    const char* aReports[] = {"my tree.TXT", "-x.TXT", "my.files/smith.family.TXT", "no extension.TXT"};
    for (const char* lpName : aNames) write_file(s.dir + "/" + lpName, golden("all.ged"));
    // The "--" is needed for "-x.ged", which would otherwise be read as an option, as the last run
    // of this test shows.
    Outcome r = run(s.dir, {"-q", "--", aNames[0], aNames[1], aNames[2], aNames[3]});
    EXPECT_EQ(r.status, 1) << r.err;
    for (const char* lpReport : aReports) {
        std::string sReport = read_file(s.dir + "/" + lpReport);
        EXPECT_NE(sReport.find("End of Report"), std::string::npos) << lpReport;
    }
    EXPECT_NE(read_file(s.dir + "/my tree.TXT").find("my tree.ged produced by"), std::string::npos);
    EXPECT_EQ(cli_report_name(".profile"), ".profile.TXT");
    EXPECT_EQ(cli_report_name("a.b/c"), "a.b/c.TXT");

    // A name with a leading dash and no "--" is an option.
    Outcome rDash = run(s.dir, {"-x.ged"});
    EXPECT_EQ(rDash.status, 2);
}

TEST(CommandLine, StandardInputFromAPipe)
{
    Scratch s;
    Outcome r = run(s.dir, {"-q", "-f", "lines", "-"}, golden("all.ged"));
    EXPECT_EQ(r.status, 1) << r.err;
    // Comparing the position with 0 demands that this is the very first line of the listing, so
    // nothing may be printed ahead of it.
    EXPECT_EQ(r.out.find("<stdin>:9: extension: Extension _HME in HEAD.\n"), 0u) << r.out;
    Outcome rText = run(s.dir, {"-q", "-"}, golden("all.ged"));
    EXPECT_EQ(rText.status, 1);
    EXPECT_NE(rText.out.find("GEDCOM SYNTAX STATUS REPORT"), std::string::npos);
    // Input from "-" sends its report to standard output, so the folder must stay empty. The same
    // is demanded below for empty input, which must also end with a status other than 0.
    EXPECT_EQ(entries(s.dir), std::vector<std::string>{});
    Outcome rEmpty = run(s.dir, {"-q", "-"}, "");
    EXPECT_NE(rEmpty.status, 0);
    EXPECT_EQ(entries(s.dir), std::vector<std::string>{});
}

TEST(CommandLine, LinesOfTheGoldenFilesByteForByte)
{
    struct Case {
        const char* lpName;
        std::string sSource;
        bool bGoldenGrammar;
    };
    const Case aCases[] = {
        {"all", source_dir() + "/tests/report/golden/all.ged", true},
        {"clean", source_dir() + "/tests/report/golden/clean.ged", true},
        {"many", source_dir() + "/tests/report/golden/many.ged", true},
        {"family", source_dir() + "/examples/family.ged", false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.lpName);
        Scratch s;
        std::string sName = std::string(c.lpName) + ".ged";
        write_file(s.dir + "/" + sName, read_file(c.sSource));
        write_file(s.dir + "/golden.gmr", golden("golden.gmr"));
        std::vector<std::string> args{"-q", "-f", "lines"};
        // The golden listings of the first three files depend on golden.gmr. The family example
        // runs with the grammar the program picks by itself. The option has to be added before the
        // file name is pushed.
        if (c.bGoldenGrammar) args.insert(args.end(), {"-g", "golden.gmr"});
        args.push_back(sName);
        Outcome r = run(s.dir, args);
        EXPECT_EQ(r.out, golden(std::string(c.lpName) + ".lines"));
        // The expected status is worked out from the listing itself: for these four files, a
        // cross-reference line means 1 and its absence means 0, even if lines of other kinds are
        // present.
        EXPECT_EQ(r.status, r.out.find(": xref:") != std::string::npos ? 1 : 0);
    }
}

// Runs every corpus file twice, once as JSON and once as a text report, and lets a Python script
// compare the counts of the two. The test is skipped where Python or the corpus is not available.
TEST(CommandLine, EveryCorpusFileAsJson)
{
    if (system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    std::string sCorpus = corpus_file("");
    if (sCorpus.empty()) GTEST_SKIP() << "no corpus";
    Scratch s;
    // Each file's JSON and its text run's console counts, side by side.
    std::vector<std::string> aFiles;
    FILE* fpList = popen(("find '" + sCorpus + "' -type f -iname '*.ged' | sort").c_str(), "r");
    char szLine[4096];
    while (fpList && fgets(szLine, sizeof szLine, fpList)) {
        std::string f = szLine;
        // fgets keeps the newline that ends each name, and a path with it still attached could not
        // be opened.
        if (!f.empty() && f.back() == '\n') f.pop_back();
        aFiles.push_back(f);
    }
    if (fpList) pclose(fpList);
    ASSERT_FALSE(aFiles.empty());
    std::string sJson, sConsole;
    for (const std::string& f : aFiles) {
        write_file(s.dir + "/in.ged", read_file(f));
        Outcome rJson = run(s.dir, {"-q", "-f", "json", "in.ged"});
        // This run leaves out "-q" on purpose, because the counts to compare are printed on
        // standard error. The report itself goes to standard output and is not used beyond its
        // status.
        Outcome rText = run(s.dir, {"-o", "-", "in.ged"});
        EXPECT_EQ(rJson.status, rText.status) << f;
        // A checked file gives exactly one line of JSON, and a file that failed with status 2 or
        // more gives none. Such files are then left out of both texts, so that the nth object and
        // the nth console text belong to the same file.
        EXPECT_EQ(std::count(rJson.out.begin(), rJson.out.end(), '\n'), rJson.status < 2 ? 1 : 0) << f;
        if (rJson.status >= 2) continue;
        sJson += rJson.out;
        // The mark stands before each text, so the script's split yields an empty first piece,
        // which it drops with [1:]. Three files give three marks, four pieces and three texts,
        // matching three JSON lines.
        sConsole += "@@\n" + rText.err;
    }
    write_file(s.root + "/all.json", sJson);
    write_file(s.root + "/console.txt", sConsole);
    write_file(s.root + "/check.py", R"PY(
import json, re, sys
objs = [json.loads(l.decode('utf-8', 'strict')) for l in open(sys.argv[1], 'rb').read().splitlines()]
consoles = open(sys.argv[2], encoding='latin-1').read().split('@@\n')[1:]
assert len(objs) == len(consoles), (len(objs), len(consoles))
names = {'tag': 'tag violation', 'syntax': 'syntax error', 'xref': 'cross-reference error',
         'value': 'value error', 'extension': 'extension'}
for o, c in zip(objs, consoles):
    for k, n in names.items():
        m = re.search(r'\t(\d+) ' + n + r'\(s\) found', c)
        assert m and int(m.group(1)) == o['counts'][k], (o['file'], k)
    kinds = [f['kind'] for f in o['findings']]
    assert kinds.count('syntax') + kinds.count('cardinality') == o['counts']['syntax']
    assert kinds.count('xref') == o['counts']['xref']
    assert kinds.count('value') == o['counts']['value']
    assert kinds.count('tag') >= o['counts']['tag']
    for f in o['findings']:
        assert set(f) == {'kind', 'code', 'message', 'line', 'offset', 'record', 'path'}
        assert (f['line'] is None) == (f['offset'] is None)
        if f['kind'] == 'syntax': assert isinstance(f['code'], int)
        if f['kind'] in ('xref', 'value', 'tag', 'extension'): assert f['record'] and f['path'], f
        if f['kind'] in ('syntax', 'value', 'xref', 'tag', 'extension'):
            assert f['line'] is not None, f
print(len(objs))
)PY");
    std::string sCmd = "python3 '" + s.root + "/check.py' '" + s.root + "/all.json' '" + s.root + "/console.txt' 2>&1";
    FILE* fp = popen(sCmd.c_str(), "r");
    std::string sOut;
    while (fp && fgets(szLine, sizeof szLine, fp)) sOut += szLine;
    // pclose returns the wait status, which is 0 only if the script exited with 0. A failed assert
    // makes Python exit with 1, and because of "2>&1" its traceback lands in sOut and is shown
    // with the failure.
    int nStatus = fp ? pclose(fp) : -1;
    EXPECT_EQ(nStatus, 0) << sOut;
}

TEST(CommandLine, InvalidBytesAreEscapedInTheListings)
{
    Scratch s;
    std::string sGed = std::string(kClean);
    sGed.insert(sGed.find("0 TRLR"), "0 @I1@ INDI\n1 NAME John /Smith/\n1 _JOS\xE9_SM\xC3\xADTH x\n1 SEX X\xFF\n");
    write_file(s.dir + "/bytes.ged", sGed);
    Outcome r = run(s.dir, {"-q", "-f", "json", "bytes.ged"});
    EXPECT_NE(r.out.find("ought to be M or F"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("_JOS\\u00E9_SM\xC3\xADTH"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\xE9'), std::string::npos);
    EXPECT_EQ(r.out.find('\xFF'), std::string::npos);
}

TEST(CommandLine, SixteenRunsInOneFolder)
{
    Scratch s;
    std::string sWork = s.root + "/tmp";
    mkdir(sWork.c_str(), 0700);
    std::vector<std::string> aArgs{"-q", "--work-dir=" + sWork};
    for (int i = 0; i < 16; ++i) {
        std::string sName = numbered("f", i, ".ged");
        // Odd numbers get all.ged and even ones many.ged, so a report that ended up under a
        // neighbour's name would differ from its reference.
        write_file(s.dir + "/" + sName, golden(i % 2 ? "all.ged" : "many.ged"));
        aArgs.push_back(sName);
    }
    // One at a time: what every other way must give.
    std::vector<std::string> aSingle;
    for (int i = 0; i < 16; ++i) {
        // These reference runs write to standard output, so no report exists in the folder before
        // the parallel runs. The evaluation date is masked on both sides, since it belongs to the
        // run and not to the file.
        Outcome r = run(s.dir, {"-q", "-o", "-", numbered("f", i, ".ged")});
        aSingle.push_back(mask_evaluation_date(r.out));
    }
    std::vector<std::string> aJobs = aArgs;
    aJobs.insert(aJobs.begin(), "-j16");
    Outcome r = run(s.dir, aJobs);
    EXPECT_EQ(r.status, 1) << r.err;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(mask_evaluation_date(read_file(s.dir + numbered("/f", i, ".TXT"))), aSingle[(size_t)i]) << i;

    // Listings of -j keep the order of the files.
    std::vector<std::string> aLines{"-j", "16", "-f", "lines", "--work-dir=" + sWork};
    std::string sExpected;
    for (int i = 0; i < 16; ++i) {
        aLines.push_back(numbered("f", i, ".ged"));
        // The expected listing is the plain joining of sixteen single runs in the order of the
        // arguments, whichever job finishes first.
        sExpected += run(s.dir, {"-q", "-f", "lines", numbered("f", i, ".ged")}).out;
    }
    Outcome rLines = run(s.dir, aLines);
    EXPECT_EQ(rLines.out, sExpected);

    // Sixteen separate processes at once.
    std::vector<pid_t> aPids;
    // All sixteen are started before the first is waited for; calling run() here would make them
    // follow one another. Their io files lie in s.root and go away with the scratch folder.
    for (int i = 0; i < 16; ++i) {
        std::string sIo = s.root + numbered("/p", i, "");
        aPids.push_back(start(s.dir, {"-q", "--work-dir=" + sWork, numbered("f", i, ".ged")}, "",
                              sIo + ".out", sIo + ".err"));
    }
    for (pid_t pid : aPids) EXPECT_EQ(finish(pid), 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(mask_evaluation_date(read_file(s.dir + numbered("/f", i, ".TXT"))), aSingle[(size_t)i]) << i;
    EXPECT_EQ(entries(sWork), std::vector<std::string>{});
    // Sixteen inputs and sixteen reports make 32. The listings and reference runs went to standard
    // output and add nothing, so any further name would be a leftover.
    EXPECT_EQ(entries(s.dir).size(), 32u);
}

TEST(CommandLine, HelpAndManualPageAgreeAndThePageIsInstalled)
{
    Scratch s;
    Outcome r = run(s.dir, {"--help"});
    std::string sPage = read_file(source_dir() + "/marvek.1");
    // Every long option of one is in the other ("\-\-name" in the page).
    auto long_options = [](const std::string& sText, const std::string& sDash) {
        std::vector<std::string> a;
        // Collects the distinct names that follow the dash mark, sorted. In the page
        // "\-\-list\-grammars" is found by its first four characters, and dropping the later
        // backslash gives "list-grammars", the same as in the help text. A bare "--" gives an
        // empty name and is not counted.
        for (size_t i = sText.find(sDash); i != std::string::npos; i = sText.find(sDash, i + 1)) {
            size_t j = i + sDash.size();
            std::string sName;
            while (j < sText.size() && (isalnum((unsigned char)sText[j]) || sText[j] == '-' || sText[j] == '\\')) {
                if (sText[j] != '\\') sName += sText[j];
                ++j;
            }
            if (sName.size() > 1 && std::find(a.begin(), a.end(), sName) == a.end()) a.push_back(sName);
        }
        std::sort(a.begin(), a.end());
        return a;
    };
    std::vector<std::string> aHelp = long_options(r.out, "--");
    std::vector<std::string> aPage = long_options(sPage, "\\-\\-");
    EXPECT_EQ(aHelp, aPage);
    // Two empty lists would also be equal, so a lower bound makes sure that the search found the
    // options at all.
    EXPECT_GE(aHelp.size(), 11u);

    // The build folder is whatever stands before the last "/bin/" of the program's path:
    // "/b/bin/marvek" gives "/b". The program must therefore be built into a folder named bin
    // directly below the build folder.
    std::string sBuild = std::string(MARVEK_BIN).substr(0, std::string(MARVEK_BIN).rfind("/bin/"));
    std::string sCmd = "cmake --install '" + sBuild + "' --prefix '" + s.root + "/prefix' >/dev/null 2>&1";
    ASSERT_EQ(system(sCmd.c_str()), 0);
    EXPECT_EQ(read_file(s.root + "/prefix/share/man/man1/marvek.1"), sPage);
}

TEST(CommandLine, InterruptedRunLeavesNoWorkFolder)
{
    Scratch s;
    std::string sWork = s.root + "/tmp";
    mkdir(sWork.c_str(), 0700);
    // A file large enough to be still running when the signal comes.
    std::string sGed = "0 HEAD\n1 GEDC\n2 VERS 5.5\n";
    // 600,000 records of about 42 bytes make roughly 25 MB for each file, which gives the signal
    // time to arrive during the check.
    for (int i = 0; i < 600000; ++i) sGed += numbered("0 @I", i, "@ INDI\n1 NAME A /B/\n1 FAMC @F1@\n");
    sGed += "0 TRLR\n";
    write_file(s.dir + "/big.ged", sGed);
    write_file(s.dir + "/big2.ged", sGed);
    pid_t pid = start(s.dir, {"-q", "-j", "2", "--work-dir=" + sWork, "big.ged", "big2.ged"}, "",
                      s.root + "/int.out", s.root + "/int.err");
    // Wait until both checks have their folders, then interrupt.
    for (int i = 0; i < 500 && entries(sWork).size() < 2; ++i) usleep(10000);
    usleep(20000);
    kill(pid, SIGINT);
    int n = 0;
    waitpid(pid, &n, 0);
    // The program must catch the signal, clean up and exit by itself. Death by the signal would
    // fail here. The status 130 is 128 plus 2, the number of SIGINT, as shells report it.
    ASSERT_TRUE(WIFEXITED(n));
    EXPECT_EQ(WEXITSTATUS(n), 130);
    EXPECT_EQ(entries(sWork), std::vector<std::string>{});
    EXPECT_EQ(entries(s.dir), (std::vector<std::string>{"big.ged", "big2.ged"}));
}

TEST(CommandLine, LineNumbersCountCrLfAndCrLfAlike)
{
    // The same lines ended in LF, CR, CR LF and a mix; blank lines count.
    const char* aEnds[][3] = {{"\n", "\n", "\n"}, {"\r", "\r", "\r"}, {"\r\n", "\r\n", "\r\n"}, {"\r\n", "\r", "\n"}};
    for (const auto& e : aEnds) {
        std::string sGed;
        const char* aLines[] = {"0 HEAD", "1 GEDC", "2 VERS 5.5", "", "0 @I1@ INDI", "1 NAME A /B/", "1 SEX Q",
                                "1 FAMC @F9@", "2 B#D x", "0 TRLR"};
        int i = 0;
        for (const char* lpLine : aLines) sGed += std::string(lpLine) + e[i++ % 3];
        Scratch s;
        write_file(s.dir + "/ends.ged", sGed);
        Outcome r = run(s.dir, {"-q", "-f", "lines", "ends.ged"});
        EXPECT_NE(r.out.find("ends.ged:7: value: The SEX value"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ends.ged:8: xref: INDI: INDI @I1@ pointed to, but was not in  FAM @F9@."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ends.ged:9: syntax: Invalid character in tag."), std::string::npos) << r.out;
    }
}

TEST(CommandLine, AnUncheckedRestIsListedAtItsOwnRecord)
{
    // The walk of @I1@ stops at its tag-less line; the reader has gone on to
    // @I2@ by then, which is checked in full.
    Scratch s;
    write_file(s.dir + "/stop.ged", "0 HEAD\n1 GEDC\n2 VERS 5.5\n0 @I1@ INDI\n1\n1 SEX M\n"
                                    "0 @I2@ INDI\n1 SEX M\n0 TRLR\n");
    Outcome r = run(s.dir, {"-q", "-f", "lines", "stop.ged"});
    EXPECT_NE(r.out.find("stop.ged:4: syntax: Rest of record not checked.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stop.ged:5: syntax: Missing tag or invalid tag length.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("stop.ged:7: syntax"), std::string::npos) << r.out;
}

TEST(CommandLine, AListingFileIsNeverAnInputAndReplacesOnlyWhenWhole)
{
    Scratch s;
    write_file(s.dir + "/clean.ged", kClean);
    write_file(s.dir + "/all.ged", golden("all.ged"));
    write_file(s.dir + "/old.json", "earlier listing\n");
    // The link's target is relative to the folder that holds the link, so it points to old.json
    // beside it. Writing through it would change that file, which the loop below checks after each
    // run.
    symlink("old.json", (s.dir + "/link.json").c_str());
    struct Case {
        const char* lpWhat;
        std::vector<std::string> args;
        int nStatus;
        const char* lpErr;
    };
    const Case aCases[] = {
        {"over its input", {"-q", "-f", "json", "-o", "all.ged", "all.ged"}, 252, "is the same file as the GEDCOM file"},
        {"over its grammar", {"-q", "-f", "lines", "-g", "all.ged", "-o", "all.ged", "clean.ged"}, 252,
         "is the same file as the grammar file"},
        {"through a link", {"-q", "-f", "lines", "-o", "link.json", "all.ged"}, 252, "is a symbolic link"},
        {"check that fails", {"-q", "-f", "json", "-g", "none.gmr", "-o", "old.json", "all.ged"}, 253,
         "error opening grammar file"},
    };
    // The cases share one folder, because each of them must leave it exactly as it was. Checking
    // both contents and names also shows that no half-written listing stays behind. The run after
    // the loop then proves that a completed check does replace old.json.
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.lpWhat);
        Outcome r = run(s.dir, c.args);
        EXPECT_EQ(r.status, c.nStatus) << r.err;
        EXPECT_NE(r.err.find(c.lpErr), std::string::npos) << r.err;
        EXPECT_EQ(read_file(s.dir + "/all.ged"), golden("all.ged"));
        EXPECT_EQ(read_file(s.dir + "/old.json"), "earlier listing\n");
        EXPECT_EQ(entries(s.dir), (std::vector<std::string>{"all.ged", "clean.ged", "link.json", "old.json"}));
    }
    Outcome r = run(s.dir, {"-q", "-f", "json", "-o", "old.json", "all.ged"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file(s.dir + "/old.json").find("{\"file\":\"all.ged\""), 0u);
    EXPECT_EQ(entries(s.dir), (std::vector<std::string>{"all.ged", "clean.ged", "link.json", "old.json"}));
}

TEST(CommandLine, OutputThatCannotBeWrittenIsAFailure)
{
    // Standard output on a full device, or closed; a listing lost must not
    // end as a clean or findings status, with or without -j.
    Scratch s;
    write_file(s.dir + "/clean.ged", kClean);
    write_file(s.dir + "/all.ged", golden("all.ged"));
    struct Case {
        const char* lpWhat;
        std::vector<std::string> args;
        bool bClosed;
    };
    const Case aCases[] = {
        {"json on a full device", {"-q", "-f", "json", "clean.ged"}, false},
        {"json of two jobs on a full device", {"-q", "-j", "2", "-f", "json", "clean.ged", "all.ged"}, false},
        {"json to a closed output", {"-q", "-f", "json", "clean.ged"}, true},
        {"lines to a closed output", {"-q", "-f", "lines", "all.ged"}, true},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.lpWhat);
        std::string sErr = s.root + "/full.err";
        pid_t pid = fork();
        // This child is set up by hand because start() always sends standard output to an ordinary
        // file, and here that output has to fail.
        if (pid == 0) {
            if (chdir(s.dir.c_str()) != 0) _exit(127);
            // The error file must be opened before descriptor 1 is closed. open takes the lowest
            // free number, so in the other order the file could become standard output and the
            // listing would succeed.
            int fdErr = open(sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fdErr, 2);
            if (c.bClosed) {
                close(1);
            } else {
                int fdFull = open("/dev/full", O_WRONLY);
                // 126 is kept for a system without /dev/full, so that the parent can skip the test
                // instead of reporting a failure of the program.
                if (fdFull < 0) _exit(126);
                dup2(fdFull, 1);
            }
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(MARVEK_BIN));
            for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(MARVEK_BIN, argv.data());
            _exit(127);
        }
        int nStatus = finish(pid);
        if (nStatus == 126) GTEST_SKIP() << "no /dev/full";
        EXPECT_EQ(nStatus, 240);
        EXPECT_NE(read_file(sErr).find("error writing the listing."), std::string::npos) << read_file(sErr);
        EXPECT_EQ(entries(s.dir), (std::vector<std::string>{"all.ged", "clean.ged"}));
    }
}

TEST(CommandLine, ListingsOfDeepContextsStayWithinAConstantPerLine)
{
    // Unknown tags nested 3,000 deep: every line is a finding whose context
    // path would hold all the tags above it; a path keeps its first 100.
    Scratch s;
    std::string sGed = "0 HEAD\n1 GEDC\n2 VERS 5.5\n0 @I1@ INDI\n";
    for (int i = 1; i <= 3000; ++i) sGed += std::to_string(i) + " XYZ v\n";
    sGed += "0 TRLR\n";
    write_file(s.dir + "/deep.ged", sGed);
    for (const char* lpFormat : {"json", "lines"}) {
        SCOPED_TRACE(lpFormat);
        Outcome r = run(s.dir, {"-q", "-f", lpFormat, "deep.ged"});
        EXPECT_EQ(r.status, 1) << r.err;
        // Full paths would take about 4 bytes for each tag above a line, or some 18 million bytes
        // over 3,000 lines. The input has about 32,000 bytes, so the limit is near 6.4 million,
        // which paths cut at 100 tags stay under.
        EXPECT_LT(r.out.size(), 200 * sGed.size());
        std::string sDeepest = "deep.ged:3004: tag: Non-standard tag or tag out of context: XYZ in INDI";
        for (int i = 1; i < 100; ++i) sDeepest += " XYZ";
        sDeepest += " ....\n";
        if (std::string(lpFormat) == "lines") {
            EXPECT_NE(r.out.find(sDeepest), std::string::npos);
        }
    }
}

TEST(CommandLine, InterruptWhileStandardInputIsStillOpenEndsTheRun)
{
    // Ctrl-C while "-" still waits for its input: nothing is checked and
    // the run ends at once, its folder removed.
    Scratch s;
    std::string sWork = s.root + "/tmp";
    mkdir(sWork.c_str(), 0700);
    int afd[2];
    ASSERT_EQ(pipe(afd), 0);
    std::string sOut = s.root + "/stdin.out";
    pid_t pid = fork();
    if (pid == 0) {
        close(afd[1]);
        dup2(afd[0], 0);
        int fdOut = open(sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fdOut, 1);
        execl(MARVEK_BIN, MARVEK_BIN, "-q", ("--work-dir=" + sWork).c_str(), "-", (char*)nullptr);
        _exit(127);
    }
    close(afd[0]);
    // Only "0 HEAD" is sent, without a line end, and the parent keeps its end of the pipe open.
    // The program thus has some input but sees no end of file.
    ASSERT_EQ(write(afd[1], kClean, 6), 6);
    for (int i = 0; i < 500 && entries(sWork).empty(); ++i) usleep(10000);
    usleep(50000);
    kill(pid, SIGINT);
    int n = 0, nWaited = 0;
    // waitpid with WNOHANG returns 0 while the child still runs, so nWaited stays 0 only if the
    // program has not ended within about 5 seconds.
    for (int i = 0; i < 500 && (nWaited = waitpid(pid, &n, WNOHANG)) == 0; ++i) usleep(10000);
    // Closing the pipe only now gives a program that is still reading its end of file, so that the
    // blocking wait below can finish and no child is left over. The failure is still reported,
    // because nWaited keeps its 0.
    close(afd[1]);
    if (nWaited == 0) waitpid(pid, &n, 0);
    EXPECT_NE(nWaited, 0) << "still waiting for its input after the interrupt";
    ASSERT_TRUE(WIFEXITED(n));
    EXPECT_EQ(WEXITSTATUS(n), 130);
    EXPECT_EQ(read_file(sOut), "");
    EXPECT_EQ(entries(sWork), std::vector<std::string>{});
}

TEST(CommandLine, QuietStillSaysWhyARunEnds)
{
    Scratch s;
    write_file(s.dir + "/clean.ged", kClean);
    std::string sGrammar;
    // The numbers 0 to 50000 make 50,001 lines, exactly one more than the program accepts.
    for (int i = 0; i < 50001; ++i) sGrammar += numbered("0 R", i, " {0:M}\n");
    write_file(s.dir + "/big.gmr", sGrammar);
    Outcome r = run(s.dir, {"-q", "-g", "./big.gmr", "clean.ged"});
    EXPECT_EQ(r.status, 244);
    // The whole text is compared, so "-q" must let both the reason and the name of the file
    // through and add nothing else.
    EXPECT_EQ(r.err, "ERROR:  the grammar has more than 50000 lines.\nMARVEK:  clean.ged: error loading grammar.\n");
}
