// The command line (see cli.h).
#include "app/cli.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "analysis/counters.h"
#include "analysis/findings.h"
#include "analysis/valuecheck.h"
#include "analysis/viewtree.h"
#include "app/driver.h"
#include "ged/gedversion.h"
#include "report/gedrpt.h"
#include "report/listing.h"
#include "sys/handles.h"
#include "sys/platform.h"
#include "sys/workfiles.h"

namespace {

// Used for usage messages. The messages about a run start with MARVEK in capitals instead, the
// prefix console_segment looks for.
const char szProgram[] = "marvek";

// The defaults named here are set apart from this text, in the variables marvek_cli declares
// before its option loop (auto, 20, 1, text) and in its first value_checks_set_level call, so a
// change to one needs a change to the other.
const char szUsage[] =
    "Usage: marvek [OPTIONS] FILE...\n"
    "Check each GEDCOM FILE for conformance to a grammar and report what was found.\n"
    "Without any argument, marvek asks its questions in the classic dialogue.\n"
    "A FILE of - is read from standard input.\n"
    "\n"
    "  -g, --grammar=NAME|auto  grammar file or shipped grammar name; auto (the default)\n"
    "                           picks the shipped grammar for the file's HEAD GEDC VERS\n"
    "  -n, --limit=N            findings the text report prints per section\n"
    "                           (default 20; 0 prints all)\n"
    "  -f, --format=FORMAT      text (the report file, the default), lines\n"
    "                           (FILE:LINE: KIND: MESSAGE) or json (one object per FILE)\n"
    "  -o, --output=PATH        write the report or listing to PATH (- is standard\n"
    "                           output); one FILE only\n"
    "      --output-dir=DIR     write text reports into DIR\n"
    "      --work-dir=DIR       make the private work folders in DIR\n"
    "      --values=all|basic   all (the default) checks every value against its type;\n"
    "                           basic only names, sex and submitters, as the dialogue\n"
    "  -q, --quiet              nothing on the console but fatal messages and the\n"
    "                           error that caused them\n"
    "  -j, --jobs=N             check N files at once (default 1)\n"
    "      --list-grammars      list the shipped grammars and the versions they check\n"
    "  -h, --help               show this help and exit\n"
    "  -V, --version            show the version and exit\n"
    "\n"
    "The text report of my.ged is my.TXT beside it; for - it goes to standard output.\n"
    "lines and json go to standard output unless -o names a file.\n"
    "\n"
    "Exit status: 0 no tag, syntax, cross-reference or value finding (extensions\n"
    "are allowed); 1 some file had one; 2 usage error; 240 to 254 a file could not\n"
    "be checked; 239 out of memory; 128+N ended by signal N. With several files\n"
    "every file is tried and the highest status is given.\n";

// lpFormat is used as a printf format and must hold exactly one %s. Callers with nothing to insert
// still end their text in %s and pass an empty string.
void usage_error(const char* lpFormat, const char* lpText)
{
    fprintf(stderr, "%s: ", szProgram);
    fprintf(stderr, lpFormat, lpText);
    fprintf(stderr, "\nTry '%s --help' for more information.\n", szProgram);
}

// For errors getopt_long has already described itself (opterr is 1), so that just the pointer to
// --help is left to print.
void hint_only(void) { fprintf(stderr, "Try '%s --help' for more information.\n", szProgram); }

// A whole decimal number from nMin to nMax.
bool parse_number(const char* lpText, long nMin, long nMax, long* plValue)
{
    if (!lpText || !*lpText) return false;
    // strtol would accept leading blanks and a sign, so anything but digits is refused first:
    // "+5", " 5" and "-1" all fail here.
    for (const char* p = lpText; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    // strtol reports overflow through errno alone and does not clear it on success, so an older
    // value must not be left in it.
    errno = 0;
    char* lpEnd = nullptr;
    long n = strtol(lpText, &lpEnd, 10);
    // *plValue is written only after this test, so a refused text leaves the caller's default as
    // it was.
    if (errno != 0 || *lpEnd != '\0' || n < nMin || n > nMax) return false;
    *plValue = n;
    return true;
}

// Gives an empty string when the folder cannot be named; marvek_cli ends the run on that.
std::string current_dir(void)
{
    std::vector<char> a(4096);
    for (;;) {
        if (getcwd(a.data(), a.size())) return std::string(a.data());
        // ERANGE means the buffer was too small. It doubles from 4096 and the last try is with
        // 2097152 bytes, because a size of exactly 1048576 still passes this test and is doubled
        // once more.
        if (errno != ERANGE || a.size() > (1u << 20)) return std::string();
        a.resize(a.size() * 2);
    }
}

// Names are made absolute in the parent because run_child changes into the private work folder,
// where a relative name would mean another file. Nothing is resolved here: "." and ".." stay in
// the path.
std::string absolute(const std::string& sCwd, const std::string& sName)
{
    if (!sName.empty() && sName[0] == '/') return sName;
    return sCwd + "/" + sName;
}

// The report's path with its folder resolved (links, "." and ".."), so that
// two spellings of one report are seen as one; as it stands when the folder
// cannot be resolved.
std::string report_identity(const std::string& sPath)
{
    size_t n = sPath.rfind('/');
    // A slash at position 0 means the root folder, so one character is kept instead of none:
    // "/a.TXT" has the folder "/", while "d/a.TXT" has "d".
    std::string sDir = n == std::string::npos ? std::string(".") : sPath.substr(0, n ? n : 1);
    char* lpReal = realpath(sDir.c_str(), nullptr);
    if (!lpReal) return sPath;
    // Without a slash n is npos, and npos + 1 wraps to 0, so the whole name is taken.
    std::string s = std::string(lpReal) + "/" + sPath.substr(n + 1);
    // realpath was given no buffer, so it allocated the result with malloc and it is freed here.
    free(lpReal);
    return s;
}

// Gives an empty string for a name ending in a slash.
std::string base_name(const std::string& s)
{
    size_t n = s.rfind('/');
    return n == std::string::npos ? s : s.substr(n + 1);
}

// ---- The console of a check ---------------------------------------------------
// What a check writes to the standard error stream goes through this filter:
// progress lines (a count and blanks ended by a carriage return) only when
// wanted, nothing but fatal messages when quiet, and a fatal message naming
// the file it concerns.

struct ConsoleFilter {
    // The text since the last line end. A message may arrive in several writes, and it can be
    // judged by its prefix only when it is whole.
    std::string sPending;
    // The name put into fatal messages; when empty they pass unchanged.
    std::string sFile;
    bool bQuiet = false;
    bool bProgress = false;
};
// One per process. Each check runs in its own child, so the state of one check never mixes with
// that of another.
ConsoleFilter console;

// Writes straight to the descriptor: once the filter is installed, stderr leads back to
// console_write, and using it here would loop. An error other than an interruption drops the rest,
// as there is nowhere left to report it.
void console_out(const std::string& s)
{
    const char* p = s.data();
    size_t n = s.size();
    while (n > 0) {
        ssize_t k = write(STDERR_FILENO, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return;
        p += k;
        n -= (size_t)k;
    }
}

// Accepts an optional minus, at least one digit, then blanks to the end: "-12   " is progress,
// while "12a", a blank line and an empty string are not.
bool is_progress(const std::string& s)
{
    size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    size_t nDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++nDigits;
    while (i < s.size() && s[i] == ' ') ++i;
    return nDigits > 0 && i == s.size();
}

// Decides on one whole line. chEnd is the character that ended it, or 0 for a last piece without a
// line end, in which case nothing is added.
void console_segment(std::string s, char chEnd)
{
    static const char szFatal[] = "MARVEK:  ";
    bool bFatal = s.compare(0, sizeof szFatal - 1, szFatal) == 0;
    // Both the carriage return and the form are needed; a number ended by a newline is treated as
    // an ordinary message.
    if (chEnd == '\r' && is_progress(s)) {
        if (console.bProgress) console_out(s + '\r');
        return;
    }
    // Quiet still says why a run ends: the line naming the cause comes
    // before the fatal message.
    static const char szCause[] = "ERROR:  ";
    bool bCause = s.compare(0, sizeof szCause - 1, szCause) == 0;
    if (console.bQuiet && !bFatal && !bCause) return;
    // The name goes behind the prefix: with sFile "my.ged", "MARVEK:  bad" becomes "MARVEK:
    // my.ged: bad". The prefix stays first, so the line still reads as a fatal message.
    if (bFatal && !console.sFile.empty())
        s = std::string(szFatal) + console.sFile + ": " + s.substr(sizeof szFatal - 1);
    if (chEnd) s += chEnd;
    console_out(s);
}

// Runs at exit, so that a last message without a line end is still judged and shown. An end
// through _exit skips it.
void console_flush_pending(void)
{
    if (console.sPending.empty()) return;
    std::string s;
    s.swap(console.sPending);
    console_segment(s, '\0');
}

// The write callback of the stream that replaces stderr. It cuts what it gets into segments at
// each newline or carriage return, whatever the sizes of the writes.
[[maybe_unused]] ssize_t console_write(void*, const char* lpData, size_t nData)
{
    for (size_t i = 0; i < nData; ++i) {
        char ch = lpData[i];
        if (ch == '\n' || ch == '\r') {
            std::string s;
            // Swapping empties the pending text before the segment is handled, so the next
            // character starts a new line.
            s.swap(console.sPending);
            console_segment(s, ch);
        } else {
            console.sPending += ch;
        }
    }
    // The full count is returned even for suppressed text; a smaller one would make stdio mark the
    // stream as failed.
    return (ssize_t)nData;
}

// The settings are taken over on each call, but the stream is replaced once per process. run_child
// may call this before cli_check_file does, when the output file cannot be opened.
void install_console_filter(const CliCheck& check)
{
    console.sFile = check.sShownName;
    console.bQuiet = check.bQuiet;
    console.bProgress = check.bProgress;
#if defined(__GLIBC__)
    static bool bInstalled = false;
    if (bInstalled) return;
    cookie_io_functions_t io;
    memset(&io, 0, sizeof io);
    io.write = console_write;
    FILE* fp = fopencookie(nullptr, "w", io);
    if (!fp) return;
    // Unbuffered, so that each message reaches the filter as it is printed and keeps its place
    // among other output.
    setvbuf(fp, nullptr, _IONBF, 0);
    // Text still held by the old stream goes out before the pointer to it is replaced.
    fflush(stderr);
    stderr = fp;
    atexit(console_flush_pending);
    bInstalled = true;
#endif  // elsewhere the console is passed on unfiltered
}

// ---- One check ------------------------------------------------------------------

bool write_all(FILE* fp, const std::string& s)
{
    // The empty case is separate because data of size 0 has nothing to write and must count as a
    // success even when the stream is not usable.
    return s.empty() || fwrite(s.data(), 1, s.size(), fp) == s.size();
}

// The findings of a check, kept small: each entry's text goes to an
// anonymous file as it is found, in the two parts around its line number,
// and only its place stays in memory.
struct StoredEntry {
    // Byte offset of the finding in the input; a negative one means it has no place there and gets
    // no line.
    int64_t nOffset;
    // Stays 0 until locate_stored fills it in, and afterwards for findings whose line is not
    // known.
    int64_t nLine;
    uint64_t nAt;  // where its parts start in the file
    // Lengths of the two parts, which lie directly behind each other from nAt on. With nAt 100,
    // nBefore 30 and nAfter 12, the text after the line number starts at 130 and the next entry at
    // 142.
    uint32_t nBefore, nAfter;
};
struct EntryStore {
    std::vector<StoredEntry> aEntries;
    FILE* fp = nullptr;
    // Bytes written so far, which is where the next entry will start.
    uint64_t nSize = 0;
    bool bJson = false;
    // Set by collect, which cannot report an error to its caller; cli_check_file looks at it once
    // the analysis is over.
    bool bFailed = false;
    std::string sFile;
    // Kept between calls so that their memory is used again for each finding.
    std::string sBefore, sAfter;
};
// Filled by collect during run_analysis, then put in order by locate_stored, written by
// write_stored and emptied by close_store.
EntryStore store;

// The collector called for each finding. Null strings become empty ones here, and the two flags
// beside record and path keep "none" apart from "empty".
void collect(const Finding& f, void*)
{
    ListedFinding l{f.eKind, f.nCode, f.lpMessage ? f.lpMessage : "", f.nOffset, 0,
                    f.lpRecord != nullptr, f.lpRecord ? f.lpRecord : "", f.lpPath != nullptr,
                    f.lpPath ? f.lpPath : ""};
    listing_entry_parts(store.bJson, store.sFile, l, store.sBefore, store.sAfter);
    // nSize still holds the total before this entry, so it is the entry's start. It is moved on
    // only after both parts are written.
    StoredEntry e{f.nOffset, 0, store.nSize, (uint32_t)store.sBefore.size(), (uint32_t)store.sAfter.size()};
    if (!store.fp || !write_all(store.fp, store.sBefore) || !write_all(store.fp, store.sAfter)) {
        store.bFailed = true;
        return;
    }
    store.nSize += store.sBefore.size() + store.sAfter.size();
    store.aEntries.push_back(e);
}

// Line numbers for the stored findings, read from the input again; then
// the findings in line order (those without a line last, each group in the
// order found).
void locate_stored(const std::string& sInput)
{
    std::vector<int64_t> aOffsets;
    for (const StoredEntry& e : store.aEntries)
        if (e.nOffset >= 0) aOffsets.push_back(e.nOffset);
    std::sort(aOffsets.begin(), aOffsets.end());
    aOffsets.erase(std::unique(aOffsets.begin(), aOffsets.end()), aOffsets.end());
    // Lines start at 0, so if the input cannot be opened again the findings are listed without
    // lines, in the order found.
    std::vector<int64_t> aLines(aOffsets.size(), 0);
    FILE* fp = platform_open_input(sInput.c_str());
    if (fp) {
        findings_line_numbers(fp, aOffsets.data(), aLines.data(), aOffsets.size());
        fclose(fp);
    }
    for (StoredEntry& e : store.aEntries) {
        if (e.nOffset < 0) continue;
        // The search always hits exactly, since each offset that is not negative was put into the
        // list above.
        size_t i = (size_t)(std::lower_bound(aOffsets.begin(), aOffsets.end(), e.nOffset) - aOffsets.begin());
        e.nLine = aLines[i];
    }
    std::stable_sort(store.aEntries.begin(), store.aEntries.end(), [](const StoredEntry& a, const StoredEntry& b) {
        if ((a.nLine > 0) != (b.nLine > 0)) return a.nLine > 0;
        return a.nLine < b.nLine;
    });
}


// Writes the stored entries in their order, each with its line; false when
// the store could not be read or fpOut written.
bool write_stored(FILE* fpOut)
{
    // A stream that was written must be flushed or repositioned before it is read, and a write
    // error that was still buffered shows up here.
    if (fflush(store.fp) != 0) return false;
    std::string sOut, sParts;
    bool bFirst = true;
    for (const StoredEntry& e : store.aEntries) {
        if (store.bJson && !bFirst) sOut += ',';
        bFirst = false;
        sParts.resize((size_t)e.nBefore + e.nAfter);
        // Each entry is sought on its own because sorting by line has broken up the order in the
        // file.
        if (fseeko(store.fp, (off_t)e.nAt, SEEK_SET) != 0 ||
            (!sParts.empty() && fread(&sParts[0], 1, sParts.size(), store.fp) != sParts.size()))
            return false;
        sOut.append(sParts, 0, e.nBefore);
        listing_append_line(store.bJson, sOut, e.nLine);
        sOut.append(sParts, e.nBefore, std::string::npos);
        // Output is gathered and written in blocks of about 64 KB, so a long listing never stands
        // in memory whole.
        if (sOut.size() >= 65536) {
            if (!write_all(fpOut, sOut)) return false;
            sOut.clear();
        }
    }
    return write_all(fpOut, sOut);
}

// Serves both as the reset before a check and as the cleanup after it, so it must work when
// nothing is open. Closing a tmpfile stream also deletes its file.
void close_store(void)
{
    if (store.fp) fclose(store.fp);
    store.fp = nullptr;
    store.aEntries.clear();
    store.aEntries.shrink_to_fit();
    store.nSize = 0;
    store.bFailed = false;
}

// The signature the report names ("THIS EVALUATION IS BASED ON <s> GRAMMAR").
std::string report_signature(const std::string& sReport)
{
    FILE* fp = fopen(sReport.c_str(), "rb");
    if (!fp) return std::string();
    static const char szStart[] = "THIS EVALUATION IS BASED ON ";
    static const char szEnd[] = " GRAMMAR\n";
    char szLine[512];
    std::string sSignature;
    while (fgets(szLine, sizeof szLine, fp)) {
        std::string s(szLine);
        if (s.compare(0, sizeof szStart - 1, szStart) != 0) continue;
        if (s.size() >= sizeof szStart - 1 + sizeof szEnd - 1 &&
            s.compare(s.size() - (sizeof szEnd - 1), sizeof szEnd - 1, szEnd) == 0)
            sSignature = s.substr(sizeof szStart - 1, s.size() - (sizeof szStart - 1) - (sizeof szEnd - 1));
        // The first line with the right start ends the search, whether or not its end matched.
        break;
    }
    fclose(fp);
    return sSignature;
}


} // namespace

// Replaces the last extension, but only one within the base name: "my.ged" gives "my.TXT", "a.b/c"
// gives "a.b/c.TXT", and ".ged", whose dot is the first character, gives ".ged.TXT".
std::string cli_report_name(const std::string& sName)
{
    size_t nSlash = sName.rfind('/');
    size_t nBase = nSlash == std::string::npos ? 0 : nSlash + 1;
    size_t nDot = sName.rfind('.');
    if (nDot == std::string::npos || nDot <= nBase) return sName + ".TXT";
    return sName.substr(0, nDot) + ".TXT";
}

// Runs one check in the current process and returns its status. The order matters: the working
// files are opened, the collector set, the passes run, and the files closed before the report is
// read. A listing expects the current folder to be the private work folder.
int cli_check_file(const CliCheck& check, FILE* fpOut)
{
    install_console_filter(check);
    bool bListing = check.eFormat != CLI_FORMAT_TEXT;

    // The grammar: a declared version picks the shipped one.
    char szDeclared[GED_VERSION_TEXT] = "";
    bool bDeclared = false;
    // The input is opened separately just to read its version and closed again before the
    // analysis. An input that cannot be opened here counts as having no declared version.
    if (FILE* fp = platform_open_input(check.sInput.c_str())) {
        bDeclared = ged_declared_version(fp, szDeclared, sizeof szDeclared) == 1;
        fclose(fp);
    }
    std::string sGrammar = check.sGrammar;
    if (sGrammar == "auto") sGrammar = ged_grammar_for_version(bDeclared ? szDeclared : nullptr);

    fprintf(stderr, "Checking %s for conformance\nto %s grammar file\n", check.sShownName.c_str(),
            sGrammar.c_str());
    set_detail_error_count(check.nLimit);
    if (bListing) set_findings_kept(0);  // a listing has every finding

    // A listing replaces the report: the report is still made (it is what
    // the passes write) but in the work folder, and read for its signature.
    std::string sReport = bListing ? std::string("listing-report.TXT") : check.sReport;
    // An empty report path in text mode is how marvek_cli asks for standard output.
    int16_t bReportOnStdout = !bListing && sReport.empty();
    // Clears the entries and the failure mark before the new temporary file is set.
    close_store();
    if (bListing) {
        store.fp = tmpfile();
        store.bJson = check.eFormat == CLI_FORMAT_JSON;
        store.sFile = check.sShownName;
        if (!store.fp) marvek_error_exit("error opening temporary work file.", -5, 0);
    }
    open_all_working_files(check.sInput.c_str(), sGrammar.c_str(), sReport.c_str(), bReportOnStdout);
    // The collector is set after the files are opened, since it is given the handle of the opened
    // GEDCOM file.
    if (bListing) findings_set_collector(collect, nullptr, get_gedcom_file_handle());
    run_analysis(check.sShownName.c_str(), sGrammar.c_str());
    // Taken away before the working files are closed, as the handle it was given belongs to them.
    findings_set_collector(nullptr, nullptr, nullptr);
    destroy_view_tree();
    close_all_working_files(bReportOnStdout);

    int32_t nTag = get_error_count(), nSyntax = get_syntax_error_count();
    int32_t nXref = get_xref_error_count(), nValue = get_value_error_count();
    int32_t nExtension = get_extension_count();

    if (bListing) {
        // Tested before anything goes to fpOut, so a listing with lost findings is not begun.
        if (store.bFailed) marvek_error_exit("error writing temporary work file.", -5, 0);
        locate_stored(check.sInput);
        // Stays empty for the lines format, which has no head; the JSON tail below is likewise
        // conditional.
        std::string sHead;
        if (check.eFormat == CLI_FORMAT_JSON) {
            ListedRun run;
            run.sFile = check.sShownName;
            run.sProgram = std::string("MARVEK ") + marvek_version_text();
            run.sGrammar = sGrammar;
            run.sSignature = report_signature(sReport);
            run.bHasDeclaredVersion = bDeclared;
            run.sDeclaredVersion = szDeclared;
            run.nTag = nTag;
            run.nSyntax = nSyntax;
            run.nXref = nXref;
            run.nValue = nValue;
            run.nExtension = nExtension;
            sHead = listing_json_head(run);
        }
        // The report can go only now, after report_signature has read it for the JSON head.
        if (!check.bKeepReport) unlink(sReport.c_str());
        // The flush is part of the test because a full disk may show up only when buffered output
        // is written.
        if (!write_all(fpOut, sHead) || !write_stored(fpOut) ||
            (check.eFormat == CLI_FORMAT_JSON && fputs(LISTING_JSON_TAIL, fpOut) == EOF) || fflush(fpOut) != 0)
            marvek_error_exit("error writing the listing.", -16, 0);
        close_store();
    }

    fputs("Analysis complete\n", stderr);
    fprintf(stderr, "\t%ld tag violation(s) found.\n", (long)nTag);
    fprintf(stderr, "\t%ld syntax error(s) found.\n", (long)nSyntax);
    fprintf(stderr, "\t%ld cross-reference error(s) found.\n", (long)nXref);
    fprintf(stderr, "\t%ld value error(s) found.\n", (long)nValue);
    fprintf(stderr, "\t%ld extension(s) found.\n", (long)nExtension);
    if (!bListing && !bReportOnStdout)
        fprintf(stderr, "\n\tDetailed report was written to (%s)\n",
                (check.sReportShown.empty() ? check.sReport : check.sReportShown).c_str());
    // Widened to 64 bits because four 32-bit counts could overflow when added. Extensions are left
    // out: a file with 3 extensions and nothing else is clean.
    return (int64_t)nTag + nSyntax + nXref + nValue > 0 ? CLI_STATUS_FINDINGS : CLI_STATUS_CLEAN;
}

// ---- Running the checks ------------------------------------------------------------

namespace {

// Holds the number of the last stop signal, or 0. It is volatile sig_atomic_t because a handler
// writes it while the main loop reads it.
volatile sig_atomic_t nStopSignal = 0;

// Does nothing but note the signal, which is safe in a handler; the loop in marvek_cli does the
// stopping and the cleanup.
void on_stop(int nSignal) { nStopSignal = nSignal; }

// Removes the private folder and what a check left in it.
void remove_work_dir(const std::string& sDir)
{
    if (sDir.empty()) return;
    if (DIR* d = opendir(sDir.c_str())) {
        // The names are gathered before the first unlink, because deleting entries while readdir
        // walks the folder may change what it returns.
        std::vector<std::string> aNames;
        while (struct dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
            aNames.push_back(e->d_name);
        }
        closedir(d);
        for (const std::string& s : aNames) unlink((sDir + "/" + s).c_str());
    }
    rmdir(sDir.c_str());
}

// One FILE of the command line. The pid stays -1 until a child is started, and bDone with nStatus
// is set either when the child has ended or when it could not be started.
struct Job {
    CliCheck check;
    std::string sDir;       // private work folder
    pid_t pid = -1;
    bool bDone = false;
    int nStatus = 0;
};

// Copies a file of the work folder to a descriptor; false when it could not
// be written whole (a file the check did not make is nothing to pass on).
bool pass_on(const std::string& sPath, int fdTo)
{
    int fd = open(sPath.c_str(), O_RDONLY);
    if (fd < 0) return true;
    char ach[65536];
    for (;;) {
        ssize_t n = read(fd, ach, sizeof ach);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A pipe or terminal may take less than was offered, so the rest is written until the
        // block is through.
        for (ssize_t nDone = 0; nDone < n;) {
            ssize_t k = write(fdTo, ach + nDone, (size_t)(n - nDone));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) {
                close(fd);
                return false;
            }
            nDone += k;
        }
    }
    close(fd);
    return true;
}

// Turns a wait status into what a shell would show: a child that exits with 1 gives 1, one ended
// by SIGTERM (15) gives 143.
int exit_status_of(int nWait)
{
    if (WIFEXITED(nWait)) return WEXITSTATUS(nWait);
    if (WIFSIGNALED(nWait)) return 128 + WTERMSIG(nWait);
    return 255;
}

// Copies standard input to sPath; false when it could not be read or written.
bool copy_stdin(const std::string& sPath)
{
    // O_EXCL demands a new file, and mode 0600 keeps the copied input readable by its owner alone.
    int fd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    char ach[65536];
    bool bOk = true;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, ach, sizeof ach);
        // An interrupted read is repeated unless a stop signal caused it; then the copy fails, and
        // the caller tells the two apart by nStopSignal.
        if (n < 0 && errno == EINTR && !nStopSignal) continue;
        if (n < 0) bOk = false;
        if (n <= 0) break;
        for (ssize_t nDone = 0; nDone < n;) {
            ssize_t k = write(fd, ach + nDone, (size_t)(n - nDone));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) {
                bOk = false;
                break;
            }
            nDone += k;
        }
        if (!bOk) break;
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (close(fd) != 0) bOk = false;
    return bOk;
}

// The child: checks one file in its folder and ends.
[[noreturn]] void run_child(Job& job, bool bCapture, const std::string& sOutput)
{
    static const int anSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    for (int nSignal : anSignals) {
        struct sigaction sa;
        // Only signals caught by on_stop go back to their default, so that one ends the child at
        // once. A signal that was ignored when marvek started, as under nohup, stays ignored.
        if (sigaction(nSignal, nullptr, &sa) == 0 && sa.sa_handler == on_stop) signal(nSignal, SIG_DFL);
    }
    // With several jobs the output goes to files in the work folder, from which the parent passes
    // it on in command-line order.
    if (bCapture) {
        int fdOut = open((job.sDir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        int fdErr = open((job.sDir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        // _exit, unlike exit, does not run exit handlers or flush stdio buffers taken over from
        // the parent.
        if (fdOut < 0 || fdErr < 0) _exit(255);
        dup2(fdOut, STDOUT_FILENO);
        dup2(fdErr, STDERR_FILENO);
        close(fdOut);
        close(fdErr);
    }
    // sInput, sReport and sOutput are absolute by now, or empty or "-", so they mean the same
    // after the change of folder.
    if (chdir(job.sDir.c_str()) != 0) _exit(255);
    FILE* fpOut = stdout;
    if (!sOutput.empty() && sOutput != "-") {
        fpOut = platform_open_output(sOutput.c_str());
        if (!fpOut) {
            // cli_check_file has not run yet, so the filter is installed here for the message to
            // name the file and respect the quiet setting.
            install_console_filter(job.check);
            marvek_error_exit("error opening the output file.", -4, 0);
        }
    }
    int nStatus = cli_check_file(job.check, fpOut);
    if (fpOut != stdout && fclose(fpOut) != 0) marvek_error_exit("error writing the listing.", -16, 0);
    fflush(stdout);
    // exit rather than _exit, so that console_flush_pending and the other exit handlers run.
    exit(nStatus);
}

// The status and message refusing a listing file that is the file being
// checked or its grammar (writing it would destroy the input), a symbolic
// link to a regular file or a folder; 0 when it may be written.
int listing_refusal(const std::string& sPath, const CliCheck& check)
{
    const char* lpWhy = nullptr;
    FILE_ID idOut, idIn;
    struct stat st;
    // lstat looks at the link itself, while the later stat fills st with its target. Both are
    // needed to tell a link to a regular file from a link to a device.
    bool bLink = lstat(sPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (platform_name_id(sPath.c_str(), &idOut)) {
        // The files are compared by identity, not by name, so another path or a link to the input
        // is caught too. sInput is empty for standard input, which has no name to compare at this
        // point.
        if (!check.sInput.empty() && platform_name_id(check.sInput.c_str(), &idIn) && platform_same_file(&idOut, &idIn))
            lpWhy = "is the same file as the GEDCOM file";
        else if (check.sGrammar != "auto" && platform_name_id(check.sGrammar.c_str(), &idIn) &&
                 platform_same_file(&idOut, &idIn))
            lpWhy = "is the same file as the grammar file";
        else if (stat(sPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            lpWhy = "is a folder";
        else if (bLink && S_ISREG(st.st_mode))
            lpWhy = "is a symbolic link";
    }
    if (!lpWhy) return 0;
    fprintf(stderr, "MARVEK:  %s: listing file (%s) %s; run refused.\n", check.sShownName.c_str(), sPath.c_str(), lpWhy);
    // 252 is -4 taken as an 8-bit exit status, the code run_child gives when the output file
    // cannot be opened.
    return 252;
}

// True when the listing file is a regular file or does not exist yet (not
// a FIFO or a device such as /dev/stderr, which are written as they are).
bool listing_is_regular(const std::string& sPath)
{
    struct stat st;
    // A symbolic link is not regular by lstat; one that listing_refusal let through, such as a
    // link to a device, is written in place.
    if (lstat(sPath.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

// Prints one line per grammar, with names sorted within each folder. A folder that cannot be
// opened is passed over.
int list_grammars(void)
{
    char szDir[PLATFORM_PATH_MAX];
    std::vector<std::string> aDirs;
    if (platform_program_dir(szDir, sizeof szDir)) aDirs.push_back(std::string(szDir) + "/../share/marvek");
    aDirs.push_back(MARVEK_DATA_DIR);
    // The folder beside the program comes first, so when both folders hold a grammar of one name,
    // the built-in data folder's copy is not listed.
    std::vector<std::string> aSeen;
    for (const std::string& sDir : aDirs) {
        DIR* d = opendir(sDir.c_str());
        if (!d) continue;
        std::vector<std::string> aNames;
        while (struct dirent* e = readdir(d)) {
            std::string s = e->d_name;
            // The size test leaves out a file named just ".gmr".
            if (s.size() > 4 && s.compare(s.size() - 4, 4, ".gmr") == 0) aNames.push_back(s);
        }
        closedir(d);
        std::sort(aNames.begin(), aNames.end());
        for (const std::string& s : aNames) {
            if (std::find(aSeen.begin(), aSeen.end(), s) != aSeen.end()) continue;
            aSeen.push_back(s);
            // The signature: the line "2 SIGNATURE ..." of the grammar's header.
            std::string sSignature;
            if (FILE* fp = fopen((sDir + "/" + s).c_str(), "rb")) {
                char szLine[512];
                // The search ends after 200 reads, so a large grammar without a signature is not
                // read to its end.
                for (int i = 0; i < 200 && fgets(szLine, sizeof szLine, fp); ++i) {
                    const char* p = strstr(szLine, " SIGNATURE ");
                    if (!p || szLine[0] != '2') continue;
                    // 11 is the length of " SIGNATURE " with both blanks, so "2 SIGNATURE ABC"
                    // gives "ABC".
                    sSignature = p + 11;
                    while (!sSignature.empty() && (sSignature.back() == '\n' || sSignature.back() == '\r'))
                        sSignature.pop_back();
                    break;
                }
                fclose(fp);
            }
            char szVersion[GED_VERSION_TEXT];
            if (ged_signature_version(sSignature.c_str(), szVersion, sizeof szVersion))
                printf("%s\tGEDCOM %s\n", s.c_str(), szVersion);
            else
                printf("%s\t%s\n", s.c_str(), sSignature.empty() ? "(no signature)" : sSignature.c_str());
        }
    }
    return fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

// Reads the options, settles all names and refusals, then runs each FILE in a child process and
// returns the highest status. The children inherit the settings made here, among them the value
// check level.
int marvek_cli(int argc, char** argv)
{
    // Options without a short letter start at 256, above any character value, so they cannot
    // collide with the letters.
    enum { OPT_OUTPUT_DIR = 256, OPT_WORK_DIR, OPT_LIST_GRAMMARS, OPT_VALUES };
    static const struct option aOptions[] = {
        {"grammar", required_argument, nullptr, 'g'},
        {"limit", required_argument, nullptr, 'n'},
        {"format", required_argument, nullptr, 'f'},
        {"output", required_argument, nullptr, 'o'},
        {"output-dir", required_argument, nullptr, OPT_OUTPUT_DIR},
        {"work-dir", required_argument, nullptr, OPT_WORK_DIR},
        {"quiet", no_argument, nullptr, 'q'},
        {"jobs", required_argument, nullptr, 'j'},
        {"list-grammars", no_argument, nullptr, OPT_LIST_GRAMMARS},
        {"values", required_argument, nullptr, OPT_VALUES},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // A standard stream closed at start is held by /dev/null opened for
    // reading: no file this run opens can take its number, and output meant
    // for it fails instead of going into that file.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // open takes the lowest free number, and lower ones were dealt with first, so the
            // result is normally fd itself and stays open. Otherwise it is moved there and the
            // spare closed.
            int fdNull = open("/dev/null", O_RDONLY);
            if (fdNull >= 0 && fdNull != fd) {
                dup2(fdNull, fd);
                close(fdNull);
            }
        }
    std::string sGrammar = "auto", sOutput, sOutputDir, sWorkDir;
    bool bHaveOutput = false, bHaveOutputDir = false;
    long nLimit = 20, nJobs = 1;
    CliFormat eFormat = CLI_FORMAT_TEXT;
    bool bQuiet = false;
    opterr = 1;
    optind = 1;
    // Set before parsing, so that a later --values=basic overrides it.
    value_checks_set_level(VALUE_CHECKS_ALL);
    for (;;) {
        int c = getopt_long(argc, argv, "g:n:f:o:qj:hV", aOptions, nullptr);
        if (c == -1) break;
        switch (c) {
        case 'g':
            sGrammar = optarg;
            if (sGrammar.empty()) {
                usage_error("an empty grammar name%s", "");
                return CLI_STATUS_USAGE;
            }
            break;
        case 'n':
            // INT16_MAX as the upper bound makes the later cast to int16_t exact.
            if (!parse_number(optarg, 0, INT16_MAX, &nLimit)) {
                usage_error("invalid limit '%s' (a number from 0 to 32767)", optarg);
                return CLI_STATUS_USAGE;
            }
            break;
        case 'f':
            if (strcmp(optarg, "text") == 0) eFormat = CLI_FORMAT_TEXT;
            else if (strcmp(optarg, "lines") == 0) eFormat = CLI_FORMAT_LINES;
            else if (strcmp(optarg, "json") == 0) eFormat = CLI_FORMAT_JSON;
            else {
                usage_error("invalid format '%s' (text, lines or json)", optarg);
                return CLI_STATUS_USAGE;
            }
            break;
        case 'o':
            sOutput = optarg;
            bHaveOutput = true;
            if (sOutput.empty()) {
                usage_error("an empty output name%s", "");
                return CLI_STATUS_USAGE;
            }
            break;
        case OPT_OUTPUT_DIR:
            sOutputDir = optarg;
            bHaveOutputDir = true;
            break;
        case OPT_WORK_DIR:
            sWorkDir = optarg;
            break;
        case 'q':
            bQuiet = true;
            break;
        case 'j':
            if (!parse_number(optarg, 1, 1024, &nJobs)) {
                usage_error("invalid number of jobs '%s' (a number from 1 to 1024)", optarg);
                return CLI_STATUS_USAGE;
            }
            break;
        case OPT_LIST_GRAMMARS:
            // Acts at once, as --help and --version do: options after it are not looked at and no
            // FILE is needed.
            return list_grammars();
        case OPT_VALUES:
            if (strcmp(optarg, "all") == 0) value_checks_set_level(VALUE_CHECKS_ALL);
            else if (strcmp(optarg, "basic") == 0) value_checks_set_level(VALUE_CHECKS_BASIC);
            else {
                usage_error("invalid value checks '%s' (all or basic)", optarg);
                return CLI_STATUS_USAGE;
            }
            break;
        case 'h':
            fputs(szUsage, stdout);
            return fflush(stdout) == 0 ? 0 : 1;
        case 'V':
            printf("MARVEK, Version %s (Sep 9, 1998)\n", marvek_version_text());
            return fflush(stdout) == 0 ? 0 : 1;
        default:
            hint_only();
            return CLI_STATUS_USAGE;
        }
    }

    // getopt_long leaves optind at the first argument that is not an option, so the rest are the
    // FILEs.
    std::vector<std::string> aNames(argv + optind, argv + argc);
    if (aNames.empty()) {
        usage_error("no FILE to check%s", "");
        return CLI_STATUS_USAGE;
    }
    if (bHaveOutput && aNames.size() > 1) {
        usage_error("--output takes one FILE only%s", "");
        return CLI_STATUS_USAGE;
    }
    if (bHaveOutput && bHaveOutputDir) {
        usage_error("--output and --output-dir exclude each other%s", "");
        return CLI_STATUS_USAGE;
    }
    if (bHaveOutputDir && eFormat != CLI_FORMAT_TEXT) {
        usage_error("--output-dir is for text reports; lines and json go to standard output or --output%s", "");
        return CLI_STATUS_USAGE;
    }
    if (bHaveOutputDir && sOutputDir.empty()) {
        usage_error("an empty output folder%s", "");
        return CLI_STATUS_USAGE;
    }

    std::string sCwd = current_dir();
    if (sCwd.empty()) {
        fprintf(stderr, "MARVEK:  the current folder cannot be named.\n");
        return 254;
    }
    // The grammar is found as the dialogue finds it: as a file from here,
    // else by its bare name among the shipped grammars.
    if (sGrammar != "auto") {
        struct stat st;
        // A name with a slash, or one that exists here, is a path and is made absolute. A bare
        // name not found here stays bare, so that it can still be looked up among the shipped
        // grammars.
        if (sGrammar.find('/') != std::string::npos || stat(sGrammar.c_str(), &st) == 0)
            sGrammar = absolute(sCwd, sGrammar);
    }

    // Each file's check and where its report goes; two reports of one name
    // are refused before anything is checked.
    std::vector<Job> aJobs(aNames.size());
    int nStdin = 0;
    // Identities of the reports so far. It catches "my.ged" and "my.txt", which both give
    // "my.TXT", as well as "a/my.ged" and "a/./my.ged".
    std::vector<std::string> aReports;
    for (size_t i = 0; i < aNames.size(); ++i) {
        CliCheck& c = aJobs[i].check;
        const std::string& sName = aNames[i];
        if (sName.empty()) {
            usage_error("an empty FILE name%s", "");
            return CLI_STATUS_USAGE;
        }
        bool bStdin = sName == "-";
        if (bStdin && ++nStdin > 1) {
            usage_error("standard input (-) can be checked once only%s", "");
            return CLI_STATUS_USAGE;
        }
        // An empty input marks standard input until the main loop has copied it into the work
        // folder and fills in that path.
        c.sInput = bStdin ? std::string() : absolute(sCwd, sName);
        c.sShownName = bStdin ? std::string("<stdin>") : sName;
        c.sGrammar = sGrammar;
        c.nLimit = (int16_t)nLimit;
        c.eFormat = eFormat;
        c.bQuiet = bQuiet;
        // Progress lines overwrite each other by carriage return, which makes sense only on a
        // terminal with one check running.
        c.bProgress = !bQuiet && nJobs == 1 && isatty(STDERR_FILENO);
        if (eFormat == CLI_FORMAT_TEXT) {
            if (bHaveOutput) c.sReportShown = sOutput == "-" ? std::string() : sOutput;
            else if (bHaveOutputDir) c.sReportShown = sOutputDir + "/" + cli_report_name(base_name(bStdin ? std::string("stdin") : sName));
            else if (!bStdin) c.sReportShown = cli_report_name(sName);
            // Two forms are kept: sReport is absolute for the child, sReportShown is as the user
            // wrote it for messages. Both are empty when the report goes to standard output.
            c.sReport = c.sReportShown.empty() ? std::string() : absolute(sCwd, c.sReportShown);
            if (!c.sReport.empty()) {
                std::string sIdentity = report_identity(c.sReport);
                if (std::find(aReports.begin(), aReports.end(), sIdentity) != aReports.end()) {
                    usage_error("two FILEs would have the same report %s", c.sReportShown.c_str());
                    return CLI_STATUS_USAGE;
                }
                aReports.push_back(sIdentity);
            }
        }
    }
    // Empty or "-" both lead to standard output in run_child. A real name is absolute, since the
    // child opens it from another folder.
    std::string sListingOutput = eFormat != CLI_FORMAT_TEXT && bHaveOutput ? (sOutput == "-" ? sOutput : absolute(sCwd, sOutput)) : std::string();
    // A listing file is written under a temporary name beside it and put in
    // place only when its check ends whole, so that a failed or interrupted
    // run leaves an earlier listing as it was; it is never one of the inputs.
    std::string sListingFinal, sListingTemp;
    if (!sListingOutput.empty() && sListingOutput != "-") {
        // The first job is the only one here, because --output with several FILEs was refused
        // above.
        int nRefused = listing_refusal(sListingOutput, aJobs[0].check);
        if (nRefused) return nRefused;
        if (listing_is_regular(sListingOutput)) {
            char szTemp[PLATFORM_PATH_MAX];
            FILE* fp = platform_create_beside(sListingOutput.c_str(), szTemp, sizeof szTemp);
            if (!fp) {
                fprintf(stderr, "MARVEK:  %s: error opening the output file.\n", aJobs[0].check.sShownName.c_str());
                return 252;
            }
            // The file now exists under its temporary name; run_child opens it again by that name.
            fclose(fp);
            sListingFinal = sListingOutput;
            sListingOutput = sListingTemp = szTemp;
        }
    }

    // Private work folders are made under --work-dir, TMPDIR or /tmp.
    std::string sParent = sWorkDir;
    if (sParent.empty()) {
        const char* lpTmp = getenv("TMPDIR");
        sParent = lpTmp && *lpTmp ? lpTmp : "/tmp";
    }
    sParent = absolute(sCwd, sParent);

    static const int anSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    for (int nSignal : anSignals) {
        struct sigaction saOld;
        // A signal already ignored at start is left so, which keeps a run under nohup going.
        if (sigaction(nSignal, nullptr, &saOld) == 0 && saOld.sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        // Zeroed flags mean no SA_RESTART, so a signal makes read and waitpid return EINTR and the
        // loop gets to see nStopSignal.
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_stop;
        sigemptyset(&sa.sa_mask);
        sigaction(nSignal, &sa, nullptr);
    }

    // With a single job the child writes straight to the real streams and nothing needs to be
    // passed on.
    bool bCapture = nJobs > 1;
    int nWorst = 0;
    size_t nNext = 0, nEmit = 0, nRunning = 0;
    // Closes one job, called in command-line order: passes on its captured output, removes its
    // folder, puts the listing in place or drops it, and counts its status.
    auto finish = [&](Job& j) {
        if (bCapture) {
            // Output that cannot be passed on is a listing or report not
            // written whole.
            if (fflush(stdout) != 0 || !pass_on(j.sDir + "/stdout", STDOUT_FILENO)) {
                fprintf(stderr, "MARVEK:  %s: error writing the listing.\n", j.check.sShownName.c_str());
                j.nStatus = std::max(j.nStatus, 240);
            }
            pass_on(j.sDir + "/stderr", STDERR_FILENO);
        }
        // Only after the output was passed on, because the captured files lie in this folder.
        remove_work_dir(j.sDir);
        j.sDir.clear();
        if (!sListingTemp.empty()) {
            // Findings are a normal result, so status 0 and 1 both put the listing in place; any
            // other status deletes the temporary file and leaves the earlier listing.
            bool bWhole = j.nStatus == CLI_STATUS_CLEAN || j.nStatus == CLI_STATUS_FINDINGS;
            if (bWhole && !platform_replace_file(sListingTemp.c_str(), sListingFinal.c_str())) {
                fprintf(stderr, "MARVEK:  %s: error writing the listing.\n", j.check.sShownName.c_str());
                j.nStatus = 240;
                bWhole = false;
            }
            if (!bWhole) unlink(sListingTemp.c_str());
            // An empty name tells the interrupt path below that there is no temporary file left to
            // remove.
            sListingTemp.clear();
        }
        nWorst = std::max(nWorst, j.nStatus);
    };
    // Each round does one thing: start a check if a slot is free, else pass on the next finished
    // one in order, else wait. With three files and two jobs, if the second ends first, the third
    // starts at once and the second's output waits for the first's.
    while (nEmit < aJobs.size()) {
        if (nStopSignal) break;
        if (nNext < aJobs.size() && nRunning < (size_t)nJobs) {
            Job& j = aJobs[nNext++];
            std::string sTemplate = sParent + "/marvek-XXXXXX";
            // mkdtemp writes the final name over the six X characters, so it needs a writable
            // buffer ending in a zero byte.
            std::vector<char> a(sTemplate.begin(), sTemplate.end());
            a.push_back('\0');
            if (!mkdtemp(a.data())) {
                fprintf(stderr, "MARVEK:  %s: error making a private work folder in %s.\n",
                        j.check.sShownName.c_str(), sParent.c_str());
                j.bDone = true;
                j.nStatus = 251;  // as a work file that cannot be opened
                continue;
            }
            j.sDir = a.data();
            if (j.check.sInput.empty()) {
                // Standard input can be read just once, but a check opens its input by name
                // several times, so it is first copied to a file. The copy is removed with the
                // folder.
                j.check.sInput = j.sDir + "/stdin.ged";
                if (!copy_stdin(j.check.sInput)) {
                    if (nStopSignal) break;  // interrupted while waiting for input
                    fprintf(stderr, "MARVEK:  <stdin>: error copying standard input.\n");
                    j.bDone = true;
                    j.nStatus = 254;
                    continue;
                }
            }
            if (nStopSignal) break;
            // Text still in the stdio buffers would be copied by fork and could be printed twice.
            fflush(stdout);
            fflush(stderr);
            pid_t pid = fork();
            // run_child does not return, so what follows runs in the parent alone.
            if (pid == 0) run_child(j, bCapture, sListingOutput);
            if (pid < 0) {
                fprintf(stderr, "MARVEK:  %s: cannot start a check.\n", j.check.sShownName.c_str());
                j.bDone = true;
                j.nStatus = 255;
                continue;
            }
            j.pid = pid;
            ++nRunning;
            continue;
        }
        // Pass on what is done, in order.
        if (aJobs[nEmit].bDone) {
            finish(aJobs[nEmit++]);
            continue;
        }
        // Reached only when no check can be started and the next one in order is not done, so at
        // least one child is running.
        int nWait = 0;
        pid_t pid = waitpid(-1, &nWait, 0);
        if (pid < 0) {
            // The top of the loop then looks at nStopSignal.
            if (errno == EINTR) continue;
            break;
        }
        // Children end in any order, so the job is found by its pid. Its output is left alone
        // until its turn comes.
        for (Job& j : aJobs)
            if (j.pid == pid && !j.bDone) {
                j.bDone = true;
                j.nStatus = exit_status_of(nWait);
                --nRunning;
            }
    }
    if (nStopSignal) {
        // Interrupted: the checks end (and remove their work files), then
        // their folders go.
        for (Job& j : aJobs)
            if (j.pid > 0 && !j.bDone) kill(j.pid, SIGTERM);
        for (Job& j : aJobs) {
            if (j.pid > 0 && !j.bDone) {
                int nWait;
                // Each child is waited for before its folder is removed, so that it cannot create
                // files there any more.
                while (waitpid(j.pid, &nWait, 0) < 0 && errno == EINTR) {}
                j.bDone = true;
            }
            // Also covers jobs that had ended but were not yet passed on; for those already
            // finished the name is empty and nothing happens.
            remove_work_dir(j.sDir);
        }
        if (!sListingTemp.empty()) unlink(sListingTemp.c_str());
        fprintf(stderr, "MARVEK:  run interrupted.\n");
        // An interrupt from the keyboard (SIGINT, 2) gives 130, whatever the finished checks had
        // found.
        return 128 + nStopSignal;
    }
    return nWorst;
}
