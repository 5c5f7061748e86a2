// GEDCOM versions: the version a file declares, the one table from a
// version to the shipped grammar that checks it, and the notice a run gives
// when the grammar in use is not that one.
//
// The declared version is the value of HEAD GEDC VERS. It is read from the
// header record alone, one line at a time, in single bytes or in two-byte
// characters of either order (told from the first two bytes, as the
// version-detection convention does); the rest of the file is never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Bytes of the header record read at most when looking for its version.
constexpr long GED_VERSION_SCAN_LIMIT = 4L * 1024 * 1024;

// Longest version text kept (longer values are cut).
constexpr size_t GED_VERSION_TEXT = 32;

// The value of HEAD GEDC VERS, blanks around it removed and every character
// outside printable ASCII shown as '?', in lpVersion (nSize bytes, cut to
// fit). Returns 1 when the file's first record is HEAD and declares a
// version, 0 otherwise (lpVersion is then empty). The stream is left at its
// start; a stream that cannot be repositioned is not read at all (0).
int16_t ged_declared_version(FILE* fp, char* lpVersion, size_t nSize);

// The shipped grammar for a declared version: "ged55.gmr" for 5.5, for no
// version (null or empty) and for any version the table does not know;
// "ged551.gmr" for 5.5.1 and 5.5.5; "ged70.gmr" for 7.x. Never null.
const char* ged_grammar_for_version(const char* lpVersion);

// The same table without its fallback: null for a version no shipped
// grammar checks (4.0, 5.3, 5.6, "abc", no version).
const char* ged_grammar_checking_version(const char* lpVersion);

// The version a grammar signature names: "GEDCOM 5.5.1" names "5.5.1".
// Only a signature of the form "GEDCOM <digit>..." names one. Returns 1 with
// the version in lpVersion (nSize bytes, cut to fit), 0 otherwise.
int16_t ged_signature_version(const char* lpSignature, char* lpVersion, size_t nSize);

// The two forms of the notice.
enum { GED_NOTICE_CONSOLE = 0, GED_NOTICE_REPORT = 1 };

// The mismatch notice for a file declaring lpDeclared (null when it declares
// nothing) checked with a grammar of signature lpSignature. There is one
// when the file declares a version, the signature names a version, and the
// table does not give the same grammar for both. The console form is
//   "\tThe file declares GEDCOM 5.5.1; ged551.gmr checks that version.\n"
// and the report form
//   "\tNOTE: THE FILE DECLARES GEDCOM 5.5.1; ged551.gmr CHECKS THAT VERSION.\n"
// with "no shipped grammar checks that version" (in capitals in the report)
// when the table has no grammar for it. Returns 1 with the line in lpText
// (nSize bytes; cut to fit), 0 with lpText empty when there is no notice.
int16_t ged_version_notice(const char* lpDeclared, const char* lpSignature, int nForm,
                           char* lpText, size_t nSize);

// What the first bytes of a stream say it is, when it is a ZIP archive.
enum { GED_ARCHIVE_NONE = 0, GED_ARCHIVE_GEDZIP = 1, GED_ARCHIVE_ZIP = 2 };

// GED_ARCHIVE_NONE unless the stream starts with a ZIP signature ("PK\3\4");
// GED_ARCHIVE_GEDZIP when that archive lists a "gedcom.ged" at its root,
// GED_ARCHIVE_ZIP for any other ZIP. Only the archive's directory is read.
// Leaves the stream at its start.
int16_t ged_archive_kind(FILE* fp);
