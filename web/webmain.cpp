// The checker as the page runs it, one module instance per file.
//
//   marvek_web --list-grammars
//       the shipped grammars and the versions they check, as the command line
//       lists them (the page offers them as choices).
//   marvek_web INPUT GRAMMAR NAME LIMIT
//       checks INPUT (a file of the module's file system) with GRAMMAR
//       ("auto" or a shipped name) in the current folder, naming it NAME in
//       the report and the listing, LIMIT findings per report section.
//       Leaves the JSON listing in listing.json and the classic report in
//       listing-report.TXT, both in the current folder.
//
// The exit status is the command line's for one file: 0 clean, 1 findings,
// 240 to 254 when the file could not be checked (its message on the
// standard error stream). The progress lines go to the standard error
// stream too, where the page reads them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/valuecheck.h"
#include "app/cli.h"
#include "sys/workfiles.h"

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--list-grammars") == 0) return marvek_cli(argc, argv);
    if (argc != 5) {
        fputs("usage: marvek_web INPUT GRAMMAR NAME LIMIT | --list-grammars\n", stderr);
        return CLI_STATUS_USAGE;
    }
    char* lpEnd = nullptr;
    long nLimit = strtol(argv[4], &lpEnd, 10);
    if (*argv[4] == '\0' || *lpEnd != '\0' || nLimit < 0 || nLimit > INT16_MAX) return CLI_STATUS_USAGE;

    value_checks_set_level(VALUE_CHECKS_ALL);
    CliCheck check;
    check.sInput = argv[1];
    check.sGrammar = argv[2];
    check.sShownName = argv[3];
    check.nLimit = (int16_t)nLimit;
    check.eFormat = CLI_FORMAT_JSON;
    check.bProgress = true;
    check.bKeepReport = true;

    FILE* fpOut = fopen("listing.json", "wb");
    if (!fpOut) return 254;
    int nStatus = cli_check_file(check, fpOut);
    if (fclose(fpOut) != 0) marvek_error_exit("error writing the listing.", -16, 0);
    return nStatus;
}


// A stream the checker only writes (the report, the named work files)
// writes in 64 KB blocks. Here each block costs a call out of the module
// into the file system's script, and the C library's own blocks of 1 KB
// made those calls a good part of a run's time. Streams that are also read
// keep their small blocks: a seek drops what a block holds, and the reader
// seeks back often. A buffer lives as long as the module instance, which
// checks one file and is then dropped.
namespace {
FILE* buffered(FILE* fp, const char* lpMode)
{
    static const size_t nSize = 64 * 1024;
    bool bWriteOnly = (lpMode[0] == 'w' || lpMode[0] == 'a') && !strchr(lpMode, '+');
    if (fp && bWriteOnly)
        if (char* lpBuffer = static_cast<char*>(malloc(nSize))) setvbuf(fp, lpBuffer, _IOFBF, nSize);
    return fp;
}
} // namespace

extern "C" {
FILE* __real_fopen(const char* lpName, const char* lpMode);
FILE* __real_fdopen(int fd, const char* lpMode);
FILE* __wrap_fopen(const char* lpName, const char* lpMode) { return buffered(__real_fopen(lpName, lpMode), lpMode); }
FILE* __wrap_fdopen(int fd, const char* lpMode) { return buffered(__real_fdopen(fd, lpMode), lpMode); }
}
