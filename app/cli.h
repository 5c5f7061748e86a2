// The command line: `marvek [OPTIONS] FILE...`, the second interface of the
// checker beside the dialogue (which runs when there are no arguments).
//
// Each FILE is checked in a child process of its own, in a private work
// folder made with mkdtemp (under --work-dir, else TMPDIR, else /tmp) and
// removed when the child has ended, however it ended. The checker keeps
// process-wide state and ends a failed run by exiting, so a child per file
// keeps one file's failure from touching the next. With -j above 1 each
// child's standard output and error go to files in its folder and are
// passed on whole, in the order the files were given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Exit statuses besides those of a failed check (254 to 240, as the
// dialogue gives them).
enum {
    CLI_STATUS_CLEAN = 0,     // no tag, syntax, cross-reference or value finding
    CLI_STATUS_FINDINGS = 1,  // some file had one
    CLI_STATUS_USAGE = 2,     // the command line was wrong; nothing was checked
};

enum CliFormat { CLI_FORMAT_TEXT, CLI_FORMAT_LINES, CLI_FORMAT_JSON };

// What one check needs to know.
struct CliCheck {
    std::string sInput;        // the file to read (absolute, or a copy of standard input)
    std::string sShownName;    // the name as given ("<stdin>" for "-")
    std::string sGrammar;      // "auto", a path, or a shipped name
    int16_t nLimit = 20;       // findings per text report section (0: all)
    CliFormat eFormat = CLI_FORMAT_TEXT;
    std::string sReport;       // text: the report's path; empty for standard output
    std::string sReportShown;  // the report's name as the console shows it
    bool bQuiet = false;
    bool bProgress = false;    // show the progress lines
    bool bKeepReport = false;  // lines/json: keep the text report made beside the
                               // listing, as listing-report.TXT in the current folder
};

// Checks one file in this process, its working files in the current folder,
// and writes the listing (lines or json) to fpOut; a text report goes where
// sReport says. Returns CLI_STATUS_CLEAN or CLI_STATUS_FINDINGS; a file that
// cannot be checked ends the process with the dialogue's status for it.
int cli_check_file(const CliCheck& check, FILE* fpOut);

// The whole command line; returns the process exit status.
int marvek_cli(int argc, char** argv);

// The report's name for a file name: the last extension of the name's last
// part replaced by ".TXT" (".TXT" appended when it has none; a leading dot
// does not start an extension); the folder part is kept as it stands.
std::string cli_report_name(const std::string& sName);
