// The interactive run of the checker, from the banner to the last answer.
#include "app/driver.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "analysis/cardinality.h"
#include "analysis/counters.h"
#include "analysis/hooks.h"
#include "analysis/records.h"
#include "analysis/schema.h"
#include "analysis/syntax.h"
#include "analysis/valuecheck.h"
#include "analysis/values.h"
#include "analysis/viewtree.h"
#include "analysis/xref.h"
#include "ged/gedask.h"
#include "ged/gederror.h"
#include "ged/gedversion.h"
#include "ged/gedview.h"
#include "report/gedrpt.h"
#include "report/version.h"
#include "sys/console.h"
#include "sys/handles.h"
#include "sys/interrupts.h"
#include "sys/memory.h"
#include "sys/platform.h"
#include "sys/workfiles.h"

int32_t gStartTime2 = 0;

// ---- Hook registration ------------------------------------------------------

// The analysis hooks, from the one table of them (analysis/hooks.h).
int16_t ged_check_register_view_function() { return register_analysis_hooks(); }

// ---- Reading answers --------------------------------------------------------
// Answers are words: blanks and empty lines before a word are skipped, and
// whatever follows a word on its line is left for the next prompt. A few
// characters can be pushed back, so that a count prompt can leave "-x" unread.

static int anPushed[4];
static int nPushed = 0;

static int next_char(void) {
    if (nPushed > 0) return anPushed[--nPushed];
    console_flush();  // the prompt shows before the wait
    return getc(stdin);
}

static void push_back(int ch) {
    if (ch != EOF && nPushed < 4) anPushed[nPushed++] = ch;
}

static int is_blank(int ch) { return ch != EOF && isspace(static_cast<unsigned char>(ch)); }
static int is_digit(int ch) { return ch >= '0' && ch <= '9'; }

// Skips blanks; returns the first other character (unread again) or EOF.
static int peek_word_start(void) {
    int ch;
    do ch = next_char();
    while (is_blank(ch));
    push_back(ch);
    return ch;
}

enum { WORD_NONE = 0, WORD_READ = 1, WORD_TOO_LONG = 2 };

// Reads one word into lpWord (nSize bytes). WORD_NONE at the end of input;
// WORD_TOO_LONG when the word did not fit (it is consumed, lpWord holds its
// start).
static int read_word(char* lpWord, size_t nSize) {
    size_t nLen = 0;
    int nResult = WORD_READ;
    if (peek_word_start() == EOF) {
        lpWord[0] = '\0';
        return WORD_NONE;
    }
    int ch;
    while ((ch = next_char()) != EOF && !is_blank(ch)) {
        if (nLen + 1 < nSize) lpWord[nLen++] = static_cast<char>(ch);
        else nResult = WORD_TOO_LONG;
    }
    push_back(ch);
    lpWord[nLen] = '\0';
    return nResult;
}

// Reads a decimal count with optional sign. When the next word does not
// start with a number, nothing of it is consumed and *lpnCount keeps its
// value. A count beyond the 16-bit range is held at the nearest limit.
// Returns 1 when a count was read, 0 otherwise.
static int read_count(int16_t* lpnCount) {
    int chSign = peek_word_start();
    if (chSign == EOF) return 0;
    chSign = next_char();
    int bSigned = chSign == '+' || chSign == '-';
    int ch = bSigned ? next_char() : chSign;
    if (!is_digit(ch)) {
        push_back(ch);
        if (bSigned) push_back(chSign);
        return 0;
    }
    int32_t nValue = 0;
    for (; is_digit(ch); ch = next_char())
        if (nValue <= INT16_MAX) nValue = nValue * 10 + (ch - '0');
    push_back(ch);
    if (chSign == '-') nValue = -nValue;
    if (nValue > INT16_MAX) nValue = INT16_MAX;
    if (nValue < INT16_MIN) nValue = INT16_MIN;
    *lpnCount = static_cast<int16_t>(nValue);
    return 1;
}

// A yes/no answer means "no" exactly when it starts with n or N.
static int is_no(const char* lpAnswer) { return lpAnswer[0] == 'n' || lpAnswer[0] == 'N'; }

// Reads a word the run cannot go on without: the end of the input ends the
// run, and so does a name longer than any path (lpTooLong; null for yes/no
// answers, of which only the first character counts).
static void read_required_word(char* lpWord, size_t nSize, const char* lpTooLong,
                               int16_t nExitValue) {
    int nRead = read_word(lpWord, nSize);
    if (nRead == WORD_READ || (nRead == WORD_TOO_LONG && lpTooLong == nullptr)) return;
    fputc('\n', stderr);
    if (nRead == WORD_NONE)
        marvek_error_exit("end of input before the GEDCOM filename was entered.", -2, 0);
    marvek_error_exit(lpTooLong, nExitValue, 0);
}

// ---- Texts of the run -------------------------------------------------------

int16_t make_report_name(const char* lpGedcomName, char* lpReportName, size_t nSize) {
    const char* lpDot = strchr(lpGedcomName, '.');
    size_t nStem = lpDot != nullptr ? static_cast<size_t>(lpDot - lpGedcomName)
                                    : strlen(lpGedcomName);
    if (nSize == 0 || nStem + sizeof ".TXT" > nSize) {
        if (nSize > 0) lpReportName[0] = '\0';
        return -1;
    }
    memcpy(lpReportName, lpGedcomName, nStem);
    memcpy(lpReportName + nStem, ".TXT", sizeof ".TXT");
    return 0;
}

int16_t make_heading_text(char* lpHeading, size_t nSize, const char* lpGedcomName,
                          const char* lpSystemID, const char* lpSystemVER) {
    int n = snprintf(lpHeading, nSize, "%s produced by %s version %s", lpGedcomName,
                     lpSystemID, lpSystemVER);
    return n >= 0 && static_cast<size_t>(n) < nSize ? 0 : -1;
}

void format_run_time(int32_t nElapsed, char* lpText, size_t nSize) {
    if (nElapsed < 0) nElapsed = 0;  // the clock was set back meanwhile
    snprintf(lpText, nSize, "\n%6ld min. %2ld sec. total run time.\n",
             static_cast<long>(nElapsed / 60), static_cast<long>(nElapsed % 60));
}

// Seconds since gStartTime2, without overflow when the clock passes the
// 32-bit range.
static int32_t elapsed_seconds(void) {
    uint32_t nNow = static_cast<uint32_t>(static_cast<int64_t>(time(nullptr)));
    return static_cast<int32_t>(nNow - static_cast<uint32_t>(gStartTime2));
}

// ---- The analysis -----------------------------------------------------------

// The version notice: when the file declares a version that the grammar's
// signature does not name (nor the table's same grammar for it), one line
// on the console now and one in the report after its grammar line.
static void give_version_notice(NODE* ndView) {
    char szDeclared[GED_VERSION_TEXT];
    if (!ged_declared_version(get_gedcom_file_handle(), szDeclared, sizeof szDeclared)) return;
    const char* lpSignature = ged_get_value(ged_ask_string(ndView, "HEAD GEDC SIGNATURE", 1));
    char szNotice[160];
    if (!ged_version_notice(szDeclared, lpSignature, GED_NOTICE_CONSOLE, szNotice, sizeof szNotice))
        return;
    fputs(szNotice, stderr);
    ged_version_notice(szDeclared, lpSignature, GED_NOTICE_REPORT, szNotice, sizeof szNotice);
    set_version_notice(szNotice);
}

// Grammar view, record pass, cross-reference passes and the report, with the
// files open. The heading lives for the report only.
const char* marvek_version_text() { return MARVEK_VERSION; }

void run_analysis(const char* lpGedcomName, const char* lpGrammarName) {
    if (ged_check_register_view_function() < 0)
        marvek_error_exit("error registering view functions.", -11, 0);

    set_memory_stage("loading the grammar");
    NODE* ndView = create_view_tree(get_view_file_handle());
    if (ndView == nullptr) marvek_error_exit("error loading grammar.", -12, 0);
    value_checks_attach(ndView, lpGrammarName);
    FILE* fpGrammar = set_view_file_handle(nullptr);
    if (fpGrammar != nullptr) fclose(fpGrammar);
    give_version_notice(ndView);

    reset_error_count();
    reset_extension_count();
    reset_xref_error_count();
    reset_syntax_error_count();
    reset_value_error_count();

    fputs("Analyzing record structures...\n", stderr);
    set_memory_stage("analyzing record structures");
    ged_set_error_handler(analyze_syntax_errors);
    if (analyze_record_structures(ndView) < 0)
        marvek_error_exit("error analyzing record structures.", -13, 0);
    // What only the record pass needs is given back before the
    // cross-reference passes: nothing after it finds a context by its tag.
    release_view_lookup();
    release_cardinality_work();
    give_back_free_memory();

    fputs("Analyzing cross-references...\n", stderr);
    set_memory_stage("analyzing cross-references");
    if (analyze_family_cross_references() < 0)
        marvek_error_exit("error analyzing family cross-references.", -14, 0);
    if (analyze_cross_references() < 0)
        marvek_error_exit("error analyzing cross-references.", -15, 0);

    fputs("Generating status report...\n", stderr);
    set_memory_stage("generating the status report");
    // The heading holds the whole name, whatever its length: it is never cut.
    static char szHeading[PLATFORM_PATH_MAX + sizeof gSystemID + sizeof gSystemVER + 32];
    make_heading_text(szHeading, sizeof szHeading, lpGedcomName, gSystemID, gSystemVER);
    // A report cut short (disk full, a write error, a failed close) is no report.
    if (generate_status_report(ndView, szHeading) < 0 || close_status_report() < 0 ||
        commit_report_file() < 0)
        marvek_error_exit("error writing report file.", -16, 0);
}

// ---- The run ----------------------------------------------------------------

int marvek_main() {
    static char szGrammarName[PLATFORM_PATH_MAX];
    static char szGedcomName[PLATFORM_PATH_MAX];
    static char szReportName[PLATFORM_PATH_MAX + sizeof ".TXT"];
    static char szAnswer[PLATFORM_PATH_MAX];
    int16_t nErrorLines = 20;

    catch_interrupts();
    catch_out_of_memory();
    console_buffer();
    fprintf(stderr, "MARVEK, Version %s (Sep 9, 1998)\n", MARVEK_VERSION);
    fputs("This program is in the public domain, published by the MARVEK developers.\n"
          "It is provided as is, without warranty of any kind, express or implied.\n"
          "The MARVEK developers accept no liability for any loss or damage\n"
          "that may result from its use: you use it entirely at your own risk.\n"
          "\n",
          stderr);
    gStartTime2 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(time(nullptr))));
    snprintf(szGrammarName, sizeof szGrammarName, "%s", "ged55.gmr");

    fputs("\tOutput report filename will be the same as\n", stderr);
    fputs("\tthe input GEDCOM filename with a xxxx.TXT extension\n", stderr);
    fputs("\nDefault Options are:\n", stderr);
    fprintf(stderr, "\tStandard GEDCOM 5.5 Grammar(%s) File\n", szGrammarName);
    fputs("\tFirst 20 error lines will print\n", stderr);
    fputs("\n\nAre Default Options OK? (yes/no enter): ", stderr);
    read_required_word(szAnswer, sizeof szAnswer, nullptr, -2);
    if (is_no(szAnswer)) {
        fputs("\n\nGRAMMAR FILE is (c:\\marvek\\ged55.grm). Is this OK? (yes/no enter): ", stderr);
        read_required_word(szAnswer, sizeof szAnswer, nullptr, -2);
        if (is_no(szAnswer)) {
            fputs("\n\nEnter new GRAMMAR full path/file name\n\tGrammar Filename: ", stderr);
            read_required_word(szGrammarName, sizeof szGrammarName,
                               "grammar file name too long.", -3);
        }
        fputs("\n\nProgram will print the first 20 error lines.\n", stderr);
        fputs("\tIs this OK? (yes/no enter) ", stderr);
        read_required_word(szAnswer, sizeof szAnswer, nullptr, -2);
        if (is_no(szAnswer)) {
            fputs("\n\nEnter the number error lines to print on report: ", stderr);
            read_count(&nErrorLines);
        }
    }
    fputs("\nEnter the GEDCOM filename: ", stderr);
    read_required_word(szGedcomName, sizeof szGedcomName, "GEDCOM file name too long.", -2);

    fprintf(stderr, "\nChecking %s for conformance\nto %s grammar file\n", szGedcomName,
            szGrammarName);
    set_detail_error_count(nErrorLines);
    make_report_name(szGedcomName, szReportName, sizeof szReportName);
    open_all_working_files(szGedcomName, szGrammarName, szReportName, 0);

    run_analysis(szGedcomName, szGrammarName);
    destroy_view_tree();
    close_all_working_files(0);

    fputs("Analysis complete\n", stderr);
    fprintf(stderr, "\t%ld tag violation(s) found.\n", static_cast<long>(get_error_count()));
    fprintf(stderr, "\t%ld syntax error(s) found.\n", static_cast<long>(get_syntax_error_count()));
    fprintf(stderr, "\t%ld cross-reference error(s) found.\n",
            static_cast<long>(get_xref_error_count()));
    fprintf(stderr, "\t%ld value error(s) found.\n", static_cast<long>(get_value_error_count()));
    fprintf(stderr, "\t%ld extension(s) found.\n", static_cast<long>(get_extension_count()));
    fprintf(stderr, "\n\tDetailed report was written to (%s)\n", szReportName);

    char szRunTime[80];
    format_run_time(elapsed_seconds(), szRunTime, sizeof szRunTime);
    fputs(szRunTime, stderr);

    fputs("\nReturn to Windows (yes enter)", stderr);
    read_word(szAnswer, sizeof szAnswer);
    return 0;
}
