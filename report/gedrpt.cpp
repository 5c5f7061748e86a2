// The status report: written once, after the analysis passes, from the five
// counters, the three finding files and the run's table of contexts.
#include "report/gedrpt.h"

#include <cstring>
#include <string>
#include <ctime>

#include "analysis/counters.h"
#include "analysis/results.h"
#include "analysis/valuecheck.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "report/detail.h"
#include "report/version.h"
#include "sys/handles.h"

namespace {

// Findings printed per work-file section; the driver always sets it.
int16_t nDetailErrors = 10;

// Pool of the report's own work, made current for its duration.
constexpr uint16_t REPORT_POOL_SIZE = 20000;

// Characters of the grammar signature shown (the rest is cut).
constexpr size_t SIGNATURE_AREA = 20;

// The version notice, printed after the grammar line when not empty.
char MARVEK_VERSIONNotice[256] = "";

// Work-file reads: at most this many characters at a time.
constexpr int REPORT_LINE_AREA = 120;

const char* const aszMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Length of a view value without the count annotation the record pass puts
// on contexts that occurred ("c=<n>" alone, or ", c=<n>" at the end).
size_t length_without_count(const char* lpValue)
{
    const char* lpCount = strstr(lpValue, "c=");
    if (!lpCount || !lpCount[2]) return strlen(lpValue);
    for (const char* p = lpCount + 2; *p; p++)
        if (*p < '0' || *p > '9') return strlen(lpValue);
    if (lpCount == lpValue) return 0;
    if (lpCount - lpValue >= 2 && lpCount[-2] == ',' && lpCount[-1] == ' ')
        return static_cast<size_t>(lpCount - lpValue) - 2;
    return strlen(lpValue);
}

// The grammar's HEAD GEDC SIGNATURE value: "AN UKNOWN" when the grammar has
// no such line, "AN UNKNOWN" when its value is empty. A data file with that
// line counts it (the count is not shown); one added from the data to a
// grammar without it is no signature.
// The first grammar child of nContext with the tag word lpTag, or -1. The
// children are scanned in line order: the run's word table is gone once the
// record pass is over (release_view_lookup).
int32_t grammar_child(const CompiledGrammar* g, int32_t nContext, const char* lpTag)
{
    const GrammarContext& c = g->aContexts[(size_t)nContext];
    size_t nLen = strlen(lpTag);
    for (int32_t nChild = c.nFirstChild; nChild < c.nChildEnd; ++nChild) {
        TagWord w = g->aContexts[(size_t)nChild].word();
        if (w.n == nLen && memcmp(w.p, lpTag, nLen) == 0) return nChild;
    }
    return -1;
}

void get_grammar_signature(const RunResults& r, char* lpSignature)
{
    const CompiledGrammar* g = r.grammar();
    int32_t nId = g && r.size() > 0 && !g->aContexts.empty() ? 0 : -1;
    for (const char* lpTag : {"HEAD", "GEDC", "SIGNATURE"})
        if (nId >= 0) nId = grammar_child(g, nId, lpTag);
    std::string sLine = nId >= 0 ? r.line_text(nId) : std::string();
    NODE nd{};
    nd.line = const_cast<char*>(sLine.c_str());
    const char* lpValue = nId >= 0 ? ged_get_value(&nd) : nullptr;
    size_t nValue = lpValue ? length_without_count(lpValue) : 0;
    const char* lpText = nId < 0 ? "AN UKNOWN" : (nValue > 0 ? lpValue : "AN UNKNOWN");
    size_t n = nValue > 0 ? nValue : strlen(lpText);
    if (n > SIGNATURE_AREA - 1) n = SIGNATURE_AREA - 1;
    memcpy(lpSignature, lpText, n);
    lpSignature[n] = '\0';
}

// One sentence of the summary for a count above 0.
void print_summary_count(FILE* fpReport, int32_t nCount, const char* lpPlural, const char* lpSingular)
{
    if (nCount > 1) fprintf(fpReport, lpPlural, static_cast<long>(nCount));
    else if (nCount == 1) fputs(lpSingular, fpReport);
}

} // namespace

void set_detail_error_count(int16_t nCount)
{
    nDetailErrors = nCount;
    set_findings_kept(nCount);  // what the report will not print is not written
}

void set_version_notice(const char* lpNotice)
{
    snprintf(MARVEK_VERSIONNotice, sizeof MARVEK_VERSIONNotice, "%s", lpNotice ? lpNotice : "");
}

char* get_date_string(char* s)
{
    if (!s) return s;
    time_t tNow = time(nullptr);
    struct tm tmNow;
    if (localtime_r(&tNow, &tmNow) == nullptr || tmNow.tm_mon < 0 || tmNow.tm_mon > 11) {
        s[0] = '\0';
        return s;
    }
    // "Mmm dd, yyyy" is 12 characters; a year past 9999 shows its last four digits.
    long long nYear = (static_cast<long long>(tmNow.tm_year) + 1900) % 10000;
    if (nYear < 0) nYear += 10000;
    char szWork[32];
    snprintf(szWork, sizeof szWork, "%s %02d, %04lld", aszMonths[tmNow.tm_mon],
             tmNow.tm_mday % 100, nYear);
    memcpy(s, szWork, 12);
    s[12] = '\0';
    return s;
}

void print_report_instructions(FILE* fpReport)
{
    if (!fpReport) return;
    fputs("This report presents an analysis of the file identified below to determine\n"
          "the GEDCOM file's compliance to the GEDCOM grammar file use in this run.\n"
          "\n"
          "The information is provided as a courtesy with no warranty\n"
          "of any kind.  The user is solely responsible for any use of this\n"
          "information.  The most current version of this program and of the\n"
          "official grammar file corresponding with The GEDCOM Standard may be\n",
          fpReport);
    fprintf(fpReport, "obtained by anonymous ftp to %s, in the directory\n", MARVEK_DIST_HOST);
    fprintf(fpReport, "%s.\n\n", MARVEK_DIST_PATH);
    fprintf(fpReport, "This version, %s, is submitted for use by the GEDCOM community.\n", MARVEK_VERSION);
    fprintf(fpReport, "Please send suggestions to %s.\n\n\n", MARVEK_CONTACT);
}

int16_t report_syntax_errors(FILE* fpIn, FILE* fpReport, const char* lpErrorType, int32_t nErrorCount)
{
    if (!fpReport) return 1;
    if (!lpErrorType) lpErrorType = "";
    if (!fpIn || ftell(fpIn) <= 0) {
        fprintf(fpReport, "\tNo %s errors found.\n", lpErrorType);
        return 1;
    }
    if (strcmp(lpErrorType, "syntax") == 0)
        fputs("\t(Invalid line syntax or {min:max} occurrence exceptions)\n\n", fpReport);
    else if (strcmp(lpErrorType, "cross-reference") == 0)
        fputs("\t(Non-existent identifiers, invalid record types, missing back pointers)\n\n", fpReport);

    if (nErrorCount > 1)
        fprintf(fpReport, "\t%ld %s errors were found.", static_cast<long>(nErrorCount), lpErrorType);
    else if (nErrorCount == 1)
        fprintf(fpReport, "\t%ld %s error was found.", static_cast<long>(nErrorCount), lpErrorType);

    int32_t nLimit = nErrorCount;
    if (nDetailErrors > 0 && nDetailErrors < nErrorCount) {
        fprintf(fpReport, "  (Only the first %d are printed.)\n\n", nDetailErrors);
        nLimit = nDetailErrors;
    } else {
        fputs("\n", fpReport);
    }

    // The limit counts findings: a finding starts at a line that does not
    // begin with a tab and takes every piece up to the next such line, so a
    // two-line syntax entry or a line longer than one read stays whole.
    rewind(fpIn);
    char szReportLine[REPORT_LINE_AREA];
    int32_t nFindings = 0;
    int16_t bLineStart = 1;
    for (;;) {
        memset(szReportLine, 0, sizeof szReportLine);
        if (!fgets(szReportLine, sizeof szReportLine, fpIn)) break;
        if (bLineStart && (nFindings == 0 || szReportLine[0] != '\t')) {
            if (nFindings >= nLimit) break;
            nFindings++;
        }
        fprintf(fpReport, "\t%s", szReportLine);
        size_t n = strlen(szReportLine);
        bLineStart = n > 0 && szReportLine[n - 1] == '\n';
    }
    return 1;
}

int16_t generate_status_report(NODE* ndView, const char* lpFileName)
{
    (void)ndView;  // the run's table holds what the view's walk learnt
    if (!lpFileName) lpFileName = "";
    int32_t nViolations = get_error_count();
    int32_t nExtensions = get_extension_count();
    int32_t nSyntaxErrors = get_syntax_error_count();
    int32_t nValueErrors = get_value_error_count();
    int32_t nXrefErrors = get_xref_error_count();
    FILE* fpReport = get_report_file_handle();
    FILE* fpDetail = get_detail_file_handle();
    FILE* fpXref = get_xref_file_handle();
    FILE* fpValue = get_value_file_handle();
    if (!fpReport) return -1;

    POOL* poolPrevious = ged_get_pool();
    POOL* poolReport = ged_set_pool(ged_open_pool(REPORT_POOL_SIZE, sizeof(NODE)));

    fprintf(fpReport, "\n\nGEDCOM SYNTAX STATUS REPORT, MARVEK Version %s\n", MARVEK_VERSION);
    char szDate[20];
    fprintf(fpReport, "Evaluation Date: %s\n\n", get_date_string(szDate));

    char nGrammarSignature[SIGNATURE_AREA];
    const RunResults& r = run_results();
    get_grammar_signature(r, nGrammarSignature);
    print_report_instructions(fpReport);
    fprintf(fpReport, "THIS EVALUATION IS BASED ON %s GRAMMAR\n", nGrammarSignature);
    fputs(MARVEK_VERSIONNotice, fpReport);
    fputs("\n", fpReport);

    // Extensions are not exceptions.
    int64_t nTotal = static_cast<int64_t>(nViolations) + nSyntaxErrors + nValueErrors + nXrefErrors;
    if (nTotal <= 0) {
        fputs("\tThere were NO exceptions encountered.\n", fpReport);
    } else {
        fprintf(fpReport, "\tThe file %s\n\tcontained the following exception(s):\n", lpFileName);
        print_summary_count(fpReport, nViolations, "\tThere were %ld tag exceptions.\n",
                            "\tThere was 1 tag violation encountered.\n");
        print_summary_count(fpReport, nSyntaxErrors, "\tThere were %ld syntax errors.\n",
                            "\tThere was 1 syntax error.\n");
        print_summary_count(fpReport, nXrefErrors, "\tThere were %ld cross-reference errors.\n",
                            "\tThere was 1 cross-reference error.\n");
        print_summary_count(fpReport, nValueErrors, "\tThere were %ld value format errors.\n",
                            "\tThere was 1 value format error.\n");
    }
    fputs("\n\n", fpReport);

    fputs("TAG EXCEPTIONS:\n", fpReport);
    if (nViolations > 0) {
        fputs("\tThe following are non-standard tags or tags out of context.\n"
              "\tThese exceptions indicate a potential incompatibility and \n"
              "\tshould be discussed with the product developer or vendor.\n\n",
              fpReport);
        print_tag_context_subheading(fpReport, "Context Where Found", 1);
        take_unlisted_contexts();
        report_tag_violations(fpReport, r);
        print_unlisted_contexts(fpReport, take_unlisted_contexts());
    } else {
        fputs("\tNone.\n", fpReport);
    }

    fputs("\n", fpReport);
    fputs("SYNTAX ERRORS:\n", fpReport);
    report_syntax_errors(fpDetail, fpReport, "syntax", nSyntaxErrors);

    fputs("\n", fpReport);
    fputs("CROSS-REFERENCE ERRORS:\n", fpReport);
    report_syntax_errors(fpXref, fpReport, "cross-reference", nXrefErrors);

    fputs("\n", fpReport);
    fputs("VALUE FORMAT ERRORS:\n", fpReport);
    if (value_checks_active())
        fputs(value_checks_sentence(), fpReport);
    else
        fputs("\t(This version of MARVEK does not check for any value format\n"
              "\terrors, except for minimum name, sex, and submitter information)\n\n",
              fpReport);
    if (nValueErrors != 0) report_syntax_errors(fpValue, fpReport, "value format", nValueErrors);
    else fputs("\tNone.\n", fpReport);

    fputs("\n", fpReport);
    fputs("EXTENSIONS:\n", fpReport);
    if (nExtensions > 0) {
        fputs("\tThe following extensions to the grammar were found:\n\n", fpReport);
        print_tag_context_subheading(fpReport, "Parent Context Where Found", 1);
        take_unlisted_contexts();
        report_standards_extensions(fpReport, r);
        print_unlisted_contexts(fpReport, take_unlisted_contexts());
    } else {
        fputs("\tNo extensions to the grammar were found.\n", fpReport);
    }

    fputs("\n", fpReport);
    fputs("DETAIL:\n", fpReport);
    fputs("\t(Count of GEDCOM line occurrences, User Extensions,and Violations.)\n"
          "\t\t{n:m} shows specified {MINimum:MAXimum} occurrences\n"
          "\t\t c=n  shows the actual occurrence(s) of the context.\n\n",
          fpReport);
    take_unlisted_contexts();
    report_view_detail(fpReport, r);
    print_unlisted_contexts(fpReport, take_unlisted_contexts());

    fputs("\n", fpReport);
    fputs("\n\nEnd of Report\n", fpReport);

    if (poolReport) {
        ged_set_pool(poolReport);
        if (POOL* pool = ged_get_pool()) pool->ged_destroy_pool();
    }
    ged_set_pool(poolPrevious);

    // A report cut short (disk full, a write error) must not pass for done.
    if (fflush(fpReport) != 0 || ferror(fpReport)) return -1;
    return 0;
}

int16_t close_status_report(void)
{
    FILE* fpReport = get_report_file_handle();
    if (!fpReport) return -1;
    if (fpReport == stdout) return fflush(fpReport) != 0 || ferror(fpReport) ? -1 : 0;
    set_report_file_handle(nullptr);
    int16_t bFailed = ferror(fpReport) != 0;
    if (fclose(fpReport) != 0) bFailed = 1;
    return bFailed ? -1 : 0;
}
