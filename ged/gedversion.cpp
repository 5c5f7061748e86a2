// GEDCOM versions: declared version, the version -> grammar table, the
// mismatch notice, and ZIP archives told apart from GEDCOM text.
//
// Nothing here keeps state between calls. Every read is bounded: the header
// scan by GED_VERSION_SCAN_LIMIT bytes, the archive check by the ZIP
// directory's own entry count (at most 65,535).
#include "ged/gedversion.h"

#include <cstring>

namespace {

// ---- Reading characters of one or two bytes --------------------------------

struct CharReader {
    FILE* fp;
    int nWidth;        // 1 or 2 bytes per character
    bool bBigEndian;   // order of a two-byte character
    long nRead;        // bytes read so far
};

// The next character, or EOF at the end of the stream or of the scan limit.
int next_unit(CharReader& rd) {
    if (rd.nRead >= GED_VERSION_SCAN_LIMIT) return EOF;
    int b0 = getc(rd.fp);
    if (b0 == EOF) return EOF;
    rd.nRead++;
    if (rd.nWidth == 1) return b0;
    int b1 = getc(rd.fp);
    if (b1 == EOF) return EOF;
    rd.nRead++;
    return rd.bBigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0;
}

// Sets width and order from the first bytes and skips a byte-order mark.
void start_reader(CharReader& rd) {
    unsigned char b[3] = {0, 0, 0};
    size_t n = fread(b, 1, sizeof b, rd.fp);
    long nSkip = 0;
    rd.nWidth = 1;
    rd.bBigEndian = false;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) { rd.nWidth = 2; nSkip = 2; }
    else if (n >= 2 && b[0] == '0' && b[1] == 0x00) rd.nWidth = 2;
    else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) { rd.nWidth = 2; rd.bBigEndian = true; nSkip = 2; }
    else if (n >= 2 && b[0] == 0x00 && b[1] == '0') { rd.nWidth = 2; rd.bBigEndian = true; }
    else if (n == 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) nSkip = 3;
    fseek(rd.fp, nSkip, SEEK_SET);
    rd.nRead = nSkip;
}

// ---- Header lines -------------------------------------------------------------

// Characters of a line kept; a longer line keeps its start (level and tag
// are there, and a version is short).
constexpr size_t LINE_AREA = 256;

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

struct HeaderLine {
    int nLevel;          // -1 when the line has no level
    const char* lpTag;   // points into the line; "" when there is none
    size_t nTag;
    const char* lpValue; // "" when there is none
};

// Splits "level [@id@] tag [value]". The line is NUL-terminated.
HeaderLine split_line(const char* lpLine) {
    HeaderLine hl = {-1, "", 0, ""};
    const char* p = lpLine;
    while (is_blank(*p)) p++;
    if (*p < '0' || *p > '9') return hl;
    int nLevel = 0;
    while (*p >= '0' && *p <= '9') {
        if (nLevel < 1000) nLevel = nLevel * 10 + (*p - '0');
        p++;
    }
    hl.nLevel = nLevel;
    while (is_blank(*p)) p++;
    if (*p == '@') {
        const char* lpEnd = strchr(p + 1, '@');
        p = lpEnd != nullptr ? lpEnd + 1 : p + strlen(p);
        while (is_blank(*p)) p++;
    }
    hl.lpTag = p;
    while (*p != '\0' && !is_blank(*p)) p++;
    hl.nTag = static_cast<size_t>(p - hl.lpTag);
    while (is_blank(*p)) p++;
    hl.lpValue = p;
    return hl;
}

bool tag_is(const HeaderLine& hl, const char* lpTag) {
    return hl.nTag == strlen(lpTag) && memcmp(hl.lpTag, lpTag, hl.nTag) == 0;
}

// Copies a value without its blanks around, non-printable characters as '?'.
void copy_version(const char* lpValue, char* lpVersion, size_t nSize) {
    size_t nLen = strlen(lpValue);
    while (nLen > 0 && is_blank(lpValue[nLen - 1])) nLen--;
    if (nLen > nSize - 1) nLen = nSize - 1;
    for (size_t i = 0; i < nLen; i++) {
        unsigned char ch = static_cast<unsigned char>(lpValue[i]);
        lpVersion[i] = ch >= 0x20 && ch <= 0x7E ? static_cast<char>(ch) : '?';
    }
    lpVersion[nLen] = '\0';
}

// Scans the header record; 1 with the version when it declares one.
int16_t scan_header(CharReader& rd, char* lpVersion, size_t nSize) {
    char szLine[LINE_AREA];
    size_t nLine = 0;
    bool bFirst = true;  // the first line not yet seen
    bool bInGedc = false;
    for (;;) {
        int ch = next_unit(rd);
        if (ch != EOF && ch != '\n' && ch != '\r') {
            if (nLine + 1 < sizeof szLine)
                szLine[nLine++] = ch == 0 ? '?' : ch > 0xFF ? '?' : static_cast<char>(ch);
            continue;
        }
        if (nLine > 0) {
            szLine[nLine] = '\0';
            nLine = 0;
            HeaderLine hl = split_line(szLine);
            if (bFirst) {
                if (hl.nLevel != 0 || !tag_is(hl, "HEAD")) return 0;
                bFirst = false;
            } else if (hl.nLevel == 0) {
                return 0;  // the header ended without a version
            } else if (hl.nLevel == 1) {
                bInGedc = tag_is(hl, "GEDC");
            } else if (hl.nLevel == 2 && bInGedc && tag_is(hl, "VERS")) {
                copy_version(hl.lpValue, lpVersion, nSize);
                return lpVersion[0] != '\0' ? 1 : 0;
            }
        }
        if (ch == EOF) return 0;
    }
}

// ---- The table ------------------------------------------------------------------

// The leading run of digits and dots of a version, without a final dot
// ("5.5 EL" -> "5.5", "7.0.14" -> "7.0.14").
size_t version_number_length(const char* lpVersion) {
    size_t n = 0;
    while ((lpVersion[n] >= '0' && lpVersion[n] <= '9') || lpVersion[n] == '.') n++;
    while (n > 0 && lpVersion[n - 1] == '.') n--;
    return n;
}

bool number_is(const char* lpVersion, size_t n, const char* lpNumber) {
    return n == strlen(lpNumber) && memcmp(lpVersion, lpNumber, n) == 0;
}

} // namespace

int16_t ged_declared_version(FILE* fp, char* lpVersion, size_t nSize) {
    if (lpVersion == nullptr || nSize == 0) return 0;
    lpVersion[0] = '\0';
    if (fp == nullptr || ftell(fp) < 0 || fseek(fp, 0, SEEK_SET) != 0) return 0;
    CharReader rd = {fp, 1, false, 0};
    start_reader(rd);
    int16_t nFound = scan_header(rd, lpVersion, nSize);
    clearerr(fp);
    fseek(fp, 0, SEEK_SET);
    return nFound;
}

const char* ged_grammar_checking_version(const char* lpVersion) {
    if (lpVersion == nullptr) return nullptr;
    size_t n = version_number_length(lpVersion);
    if (number_is(lpVersion, n, "5.5")) return "ged55.gmr";
    if (number_is(lpVersion, n, "5.5.1") || number_is(lpVersion, n, "5.5.5")) return "ged551.gmr";
    if (number_is(lpVersion, n, "7") ||
        (n >= 3 && lpVersion[0] == '7' && lpVersion[1] == '.' && lpVersion[2] != '.'))
        return "ged70.gmr";
    return nullptr;
}

const char* ged_grammar_for_version(const char* lpVersion) {
    const char* lpGrammar = ged_grammar_checking_version(lpVersion);
    return lpGrammar != nullptr ? lpGrammar : "ged55.gmr";
}

int16_t ged_signature_version(const char* lpSignature, char* lpVersion, size_t nSize) {
    if (lpVersion == nullptr || nSize == 0) return 0;
    lpVersion[0] = '\0';
    if (lpSignature == nullptr || strncmp(lpSignature, "GEDCOM ", 7) != 0 ||
        lpSignature[7] < '0' || lpSignature[7] > '9')
        return 0;
    copy_version(lpSignature + 7, lpVersion, nSize);
    return 1;
}

int16_t ged_version_notice(const char* lpDeclared, const char* lpSignature, int nForm,
                           char* lpText, size_t nSize) {
    if (lpText == nullptr || nSize == 0) return 0;
    lpText[0] = '\0';
    if (lpDeclared == nullptr || lpDeclared[0] == '\0') return 0;
    char szGrammarVersion[GED_VERSION_TEXT];
    if (!ged_signature_version(lpSignature, szGrammarVersion, sizeof szGrammarVersion)) return 0;

    // The grammar checks the declared version when it names that very
    // version, or when the table gives the same grammar for both.
    size_t nDeclared = version_number_length(lpDeclared);
    size_t nGrammar = version_number_length(szGrammarVersion);
    if (nDeclared > 0 && nDeclared == nGrammar &&
        memcmp(lpDeclared, szGrammarVersion, nDeclared) == 0)
        return 0;
    const char* lpPick = ged_grammar_checking_version(lpDeclared);
    const char* lpInUse = ged_grammar_checking_version(szGrammarVersion);
    if (lpPick != nullptr && lpInUse != nullptr && strcmp(lpPick, lpInUse) == 0) return 0;

    char szVersion[GED_VERSION_TEXT];
    copy_version(lpDeclared, szVersion, sizeof szVersion);
    if (nForm == GED_NOTICE_REPORT)
        snprintf(lpText, nSize, "\tNOTE: THE FILE DECLARES GEDCOM %s; %s CHECKS THAT VERSION.\n",
                 szVersion, lpPick != nullptr ? lpPick : "NO SHIPPED GRAMMAR");
    else
        snprintf(lpText, nSize, "\tThe file declares GEDCOM %s; %s checks that version.\n",
                 szVersion, lpPick != nullptr ? lpPick : "no shipped grammar");
    return 1;
}

// ---- ZIP archives -----------------------------------------------------------------

namespace {

constexpr char GEDZIP_DATA[] = "gedcom.ged";
constexpr size_t ZIP_END_RECORD = 22;           // end of central directory, no comment
constexpr size_t ZIP_TAIL = ZIP_END_RECORD + 65535;  // with the longest comment
constexpr size_t ZIP_DIR_ENTRY = 46;             // central directory entry, fixed part
constexpr size_t ZIP_LOCAL_HEADER = 30;

unsigned le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
unsigned long le32(const unsigned char* p) {
    return static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8) |
           (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[3]) << 24);
}

// Reads nLen bytes at nOffset; true when all were there.
bool read_at(FILE* fp, long nOffset, unsigned char* lpOut, size_t nLen) {
    return fseek(fp, nOffset, SEEK_SET) == 0 && fread(lpOut, 1, nLen, fp) == nLen;
}

// True when the entry name of nName bytes at nOffset is the GEDZIP data file.
bool name_is_data(FILE* fp, long nOffset, unsigned nName) {
    unsigned char aName[sizeof GEDZIP_DATA];
    if (nName != sizeof GEDZIP_DATA - 1) return false;
    return read_at(fp, nOffset, aName, nName) && memcmp(aName, GEDZIP_DATA, nName) == 0;
}

// -1 when the archive has no readable central directory, else 1 when it
// lists the data file, 0 when not.
int directory_lists_data(FILE* fp) {
    if (fseek(fp, 0, SEEK_END) != 0) return -1;
    long nSize = ftell(fp);
    if (nSize < static_cast<long>(ZIP_END_RECORD)) return -1;
    static unsigned char aTail[ZIP_TAIL];
    size_t nTail = static_cast<size_t>(nSize) < ZIP_TAIL ? static_cast<size_t>(nSize) : ZIP_TAIL;
    if (!read_at(fp, nSize - static_cast<long>(nTail), aTail, nTail)) return -1;
    size_t iEnd = nTail - ZIP_END_RECORD + 1;
    do {
        iEnd--;
        if (memcmp(aTail + iEnd, "PK\5\6", 4) == 0) break;
    } while (iEnd > 0);
    if (memcmp(aTail + iEnd, "PK\5\6", 4) != 0) return -1;
    unsigned nEntries = le16(aTail + iEnd + 10);
    unsigned long nOffset = le32(aTail + iEnd + 16);
    for (unsigned i = 0; i < nEntries; i++) {
        unsigned char aEntry[ZIP_DIR_ENTRY];
        if (nOffset > static_cast<unsigned long>(nSize) ||
            !read_at(fp, static_cast<long>(nOffset), aEntry, sizeof aEntry) ||
            memcmp(aEntry, "PK\1\2", 4) != 0)
            return -1;
        unsigned nName = le16(aEntry + 28);
        if (name_is_data(fp, static_cast<long>(nOffset + ZIP_DIR_ENTRY), nName)) return 1;
        nOffset += ZIP_DIR_ENTRY + nName + le16(aEntry + 30) + le16(aEntry + 32);
    }
    return 0;
}

} // namespace

int16_t ged_archive_kind(FILE* fp) {
    if (fp == nullptr || fseek(fp, 0, SEEK_SET) != 0) return GED_ARCHIVE_NONE;
    unsigned char aHeader[ZIP_LOCAL_HEADER];
    size_t n = fread(aHeader, 1, sizeof aHeader, fp);
    int16_t nKind = GED_ARCHIVE_NONE;
    if (n >= 4 && memcmp(aHeader, "PK\3\4", 4) == 0) {
        int nListed = directory_lists_data(fp);
        // Without a directory, the first entry's own header names it.
        if (nListed < 0)
            nListed = n == sizeof aHeader &&
                      name_is_data(fp, static_cast<long>(ZIP_LOCAL_HEADER), le16(aHeader + 26));
        nKind = nListed > 0 ? GED_ARCHIVE_GEDZIP : GED_ARCHIVE_ZIP;
    }
    clearerr(fp);
    fseek(fp, 0, SEEK_SET);
    return nKind;
}
