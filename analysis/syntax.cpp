// Syntax error capture: the record pass's error handler and the format of
// the detail work file's syntax entries.
#include "analysis/syntax.h"

#include <cstdio>

#include "analysis/counters.h"
#include "analysis/findings.h"
#include "sys/handles.h"

namespace {

struct SyntaxMessage {
    int16_t nCode;
    const char* lpText;
};

const SyntaxMessage aMessages[] = {
    {201, "Invalid character in cross-reference identifier."},
    {202, "Invalid cross-reference identifier length."},
    {203, "Invalid character in tag."},
    {204, "Missing tag or invalid tag length."},
    {205, "Cross-reference identifier missing trailing @."},
    {221, "Invalid character in pointer."},
    {222, "Invalid pointer length."},
    {225, "Pointer missing trailing @."},
    {280, "Missing level number."},
    {281, "Skipped a level number."},
    {289, "Rest of record not checked."},
    {290, "Pointer shares line with value or @-sign must be paired."},
    {291, "Invalid character in value."},
    {292, "Pointer shares line with value.  Pointer must stand alone."},
    {293, "Escape missing trailing @."},
    {294, "Invalid escape length."},
    {295, "Invalid character in escape."},
    {296, "Missing terminator."},
    {297, "Line too long."},
    {298, "Fields separated by more than one blank."},
    {299, "Missing tag."},
};

// Shows a problem that is not a line-syntax error on the console.
void show_console_error(const char* lpFormat, int16_t nErrorCode, NODE* ndError)
{
    fprintf(stderr, lpFormat, nErrorCode);
    const char* lpLine = ged_get_line(ndError);
    if (lpLine) fprintf(stderr, "LINE: %s\n", lpLine);
}

} // namespace

const char* syntax_error_message(int16_t nErrorCode)
{
    for (const SyntaxMessage& m : aMessages)
        if (m.nCode == nErrorCode) return m.lpText;
    return "Un-identified syntax error.";
}

int16_t analyze_syntax_errors(int16_t nErrorCode, NODE* ndError)
{
    if (nErrorCode >= 200 && nErrorCode <= 299) {
        FILE* fpDetail = get_detail_file_for_finding();
        FILE* fpGEDCOM = get_gedcom_file_handle();
        long nOffset = fpGEDCOM ? ftell(fpGEDCOM) : 0L;
        if (fpDetail) {
            fprintf(fpDetail, "Error(%d):  \n\t", nErrorCode);
            fputs(syntax_error_message(nErrorCode), fpDetail);
        }
        increment_syntax_error_count();
        if (findings_active()) {
            // A record whose walk stopped is located at the record itself:
            // the reader already stands on the next record's first line.
            if (nErrorCode == 289 && ndError)
                findings_add(FINDING_SYNTAX, nErrorCode, ndError, "%s", syntax_error_message(nErrorCode));
            else
                findings_add_syntax(nErrorCode, syntax_error_message(nErrorCode));
        }
        // Write failures stay in the stream's error indicator; the record
        // pass examines it.
        if (fpDetail) fprintf(fpDetail, "  Near offset %ld.\n", nOffset);
    } else if (nErrorCode < 100) {
        show_console_error("\nGEDCOM ERROR:  Memory Error Number %d has occurred\n", nErrorCode, ndError);
    } else if (nErrorCode < 200) {
        show_console_error("\nGEDCOM ERROR:  IO Error Number %d has occurred\n", nErrorCode, ndError);
    } else if (nErrorCode >= 300 && nErrorCode < 400) {
        show_console_error("\nGEDCOM ERROR:  GEDPROC Error Number %d has occurred\n", nErrorCode, ndError);
    } else if (nErrorCode >= 400 && nErrorCode < 500) {
        show_console_error("\nGEDCOM ERROR:  GEDHASH Error Number %d has occurred\n", nErrorCode, ndError);
    }
    return 1;
}
