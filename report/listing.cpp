// Listings of findings for programs (see listing.h).
#include "report/listing.h"

#include <cinttypes>

namespace {

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0.
size_t utf8_sequence(const unsigned char* p, size_t n)
{
    // Reads the first byte before looking at n, so callers must pass at least one byte; the loop
    // in listing_append_text does, as it runs only while i < nLen.
    unsigned char c = p[0];
    size_t nLen;
    uint32_t nMin;
    uint32_t cp;
    if (c < 0x80) return 1;
    // Lead bytes 0xC0 and 0xC1 are refused because they could only encode values below 0x80. For
    // E2 82 AC, cp starts as 2, becomes 0x82 and ends as 0x20AC.
    if (c >= 0xC2 && c <= 0xDF) { nLen = 2; nMin = 0x80; cp = c & 0x1Fu; }
    else if (c >= 0xE0 && c <= 0xEF) { nLen = 3; nMin = 0x800; cp = c & 0x0Fu; }
    else if (c >= 0xF0 && c <= 0xF4) { nLen = 4; nMin = 0x10000; cp = c & 0x07u; }
    else return 0;
    // A sequence cut off by the end of the text counts as invalid, so its bytes are escaped one by
    // one.
    if (n < nLen) return 0;
    for (size_t i = 1; i < nLen; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    // Well-formed bits can still be invalid: E0 80 80 decodes to 0, below nMin 0x800; ED A0 80
    // gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (cp < nMin || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return nLen;
}

void append_escape(std::string& sOut, unsigned char c)
{
    char sz[8];
    snprintf(sz, sizeof sz, "\\u%04X", (unsigned)c);
    sOut += sz;
}

void append_string(std::string& sOut, const std::string& s)
{
    sOut += '"';
    listing_append_text(sOut, s.data(), s.size(), true);
    sOut += '"';
}

void append_number(std::string& sOut, int64_t n)
{
    // The longest int64_t takes 20 characters with its sign, plus the terminator.
    char sz[32];
    snprintf(sz, sizeof sz, "%" PRId64, n);
    sOut += sz;
}

} // namespace

void listing_append_text(std::string& sOut, const char* lpText, size_t nLen, bool bJson)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(lpText);
    for (size_t i = 0; i < nLen;) {
        size_t k = utf8_sequence(p + i, nLen - i);
        if (k == 0) {
            append_escape(sOut, p[i]);
            ++i;
            continue;
        }
        if (k == 1 && bJson) {
            unsigned char c = p[i];
            if (c == '"') sOut += "\\\"";
            else if (c == '\\') sOut += "\\\\";
            else if (c == '\t') sOut += "\\t";
            else if (c < 0x20 || c == 0x7F) append_escape(sOut, c);
            else sOut += (char)c;
        } else if (k == 1 && p[i] < 0x20 && p[i] != '\t') {
            append_escape(sOut, p[i]);  // a listing line stays one line
        } else {
            sOut.append(lpText + i, k);
        }
        i += k;
    }
}

void listing_entry_parts(bool bJson, const std::string& sFile, const ListedFinding& f,
                         std::string& sBefore, std::string& sAfter)
{
    // Clearing here lets callers reuse the same two strings for every finding.
    sBefore.clear();
    sAfter.clear();
    if (!bJson) {
        listing_append_text(sBefore, sFile.data(), sFile.size(), false);
        sBefore += ':';
        sAfter += ' ';
        sAfter += finding_kind_name(f.eKind);
        sAfter += ": ";
        listing_append_text(sAfter, f.sMessage.data(), f.sMessage.size(), false);
        sAfter += '\n';
        return;
    }
    sBefore += "{\"kind\":\"";
    // The kind name goes in unescaped, so it must not contain quotes, backslashes or control
    // characters.
    sBefore += finding_kind_name(f.eKind);
    sBefore += "\",\"code\":";
    if (f.nCode >= 0) append_number(sBefore, f.nCode);
    else sBefore += "null";
    sBefore += ",\"message\":";
    append_string(sBefore, f.sMessage);
    sBefore += ",\"line\":";
    sAfter += ",\"offset\":";
    // Offset 0 is a real position; only negative values become null.
    if (f.nOffset >= 0) append_number(sAfter, f.nOffset);
    else sAfter += "null";
    sAfter += ",\"record\":";
    if (f.bHasRecord) append_string(sAfter, f.sRecord);
    else sAfter += "null";
    sAfter += ",\"path\":";
    if (f.bHasPath) append_string(sAfter, f.sPath);
    else sAfter += "null";
    sAfter += '}';
}

void listing_append_line(bool bJson, std::string& sOut, int64_t nLine)
{
    if (nLine > 0) {
        append_number(sOut, nLine);
        if (!bJson) sOut += ':';
    } else if (bJson) {
        sOut += "null";
    }
}

std::string listing_json_head(const ListedRun& run)
{
    std::string s = "{\"file\":";
    append_string(s, run.sFile);
    s += ",\"program\":";
    append_string(s, run.sProgram);
    s += ",\"grammar\":";
    append_string(s, run.sGrammar);
    s += ",\"signature\":";
    append_string(s, run.sSignature);
    s += ",\"declared_version\":";
    if (run.bHasDeclaredVersion) append_string(s, run.sDeclaredVersion);
    else s += "null";
    s += ",\"counts\":{\"tag\":";
    append_number(s, run.nTag);
    s += ",\"syntax\":";
    append_number(s, run.nSyntax);
    s += ",\"xref\":";
    append_number(s, run.nXref);
    s += ",\"value\":";
    append_number(s, run.nValue);
    s += ",\"extension\":";
    append_number(s, run.nExtension);
    // The array and the object stay open: the caller adds comma-separated entries, then
    // LISTING_JSON_TAIL.
    s += "},\"findings\":[";
    return s;
}

std::string listing_lines(const std::string& sFile, const std::vector<ListedFinding>& aFindings)
{
    std::string sOut, sBefore, sAfter;
    for (const ListedFinding& f : aFindings) {
        listing_entry_parts(false, sFile, f, sBefore, sAfter);
        sOut += sBefore;
        listing_append_line(false, sOut, f.nLine);
        sOut += sAfter;
    }
    return sOut;
}

std::string listing_json(const ListedRun& run, const std::vector<ListedFinding>& aFindings)
{
    std::string s = listing_json_head(run), sBefore, sAfter;
    bool bFirst = true;
    for (const ListedFinding& f : aFindings) {
        // The comma goes before every entry but the first, so none trails and an empty list gives
        // "findings":[].
        if (!bFirst) s += ',';
        bFirst = false;
        listing_entry_parts(true, run.sFile, f, sBefore, sAfter);
        s += sBefore;
        listing_append_line(true, s, f.nLine);
        s += sAfter;
    }
    s += LISTING_JSON_TAIL;
    return s;
}
