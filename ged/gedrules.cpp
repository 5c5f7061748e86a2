// Line rules: the default, the rules in force, and reading a grammar's
// LINE_RULES record. See gedrules.h for the record's lines.
#include "ged/gedrules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ged/gedtree.h"

namespace {

// Bit c goes into word c / 32 at position c % 32, so 'A' (65) sets bit 1 of word 2. Bits already
// set stay set, which lets a set be built from several calls. A range reaching past 255 is cut off
// there instead of writing beyond the eight words.
void add_range(GED_BYTE_SET& set, unsigned nFirst, unsigned nLast) {
    for (unsigned c = nFirst; c <= nLast && c < 256; c++) set.aBits[c >> 5] |= 1u << (c & 31);
}

GED_LINE_RULES make_default() {
    GED_LINE_RULES r;
    // Zeroing first is what leaves tagPrefixChars empty and szNullPointer "", as neither is
    // assigned below; both then mean that the rule is absent.
    memset(&r, 0, sizeof r);
    r.nMaxLine = 255;
    r.bLevelLeadingZeros = true;
    add_range(r.tagChars, 'A', 'Z');
    add_range(r.tagChars, 'a', 'z');
    add_range(r.tagChars, '0', '9');
    add_range(r.tagChars, '_', '_');
    add_range(r.tagChars, '+', '+');
    add_range(r.tagChars, '-', '-');
    // A full set puts no limit on the first character beyond what tagChars already asks.
    add_range(r.tagFirstChars, 0x00, 0xFF);
    r.nMaxTag = 31;
    add_range(r.xrefChars, 0x20, 0x3F);
    // The two ranges leave out 0x40, the at-sign, since it closes the identifier.
    add_range(r.xrefChars, 0x41, 0xFF);
    r.nMaxXref = 20;
    r.pointerChars = r.xrefChars;
    r.nMaxPointer = 20;
    r.bAtEscapeLeadingOnly = false;
    r.nBanned = 3;
    r.aBanned[0] = {0x00, 0x08};
    // The gap between 0x08 and 0x0A keeps TAB allowed in values.
    r.aBanned[1] = {0x0A, 0x1F};
    r.aBanned[2] = {0xFF, 0xFF};
    r.bUtf8Only = false;
    return r;
}

GED_LINE_RULES gRules = ged_default_line_rules();

// ---- Values of rule lines ---------------------------------------------------

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

// The value without the blanks around it, in lpOut (nSize bytes); false
// when it does not fit.
bool trimmed(const char* lpValue, char* lpOut, size_t nSize) {
    // A rule line without a value is treated as an empty one, which the parsers below then refuse.
    if (lpValue == nullptr) lpValue = "";
    while (is_blank(*lpValue)) lpValue++;
    size_t n = strlen(lpValue);
    while (n > 0 && is_blank(lpValue[n - 1])) n--;
    // Equality is refused too, because the terminating zero byte needs the last place: a buffer of
    // 256 takes 255 characters.
    if (n >= nSize) return false;
    memcpy(lpOut, lpValue, n);
    lpOut[n] = '\0';
    return true;
}

// A length: a decimal number from 1 to 65535, or NONE (0).
bool parse_length(const char* lpText, int32_t* lpnLength) {
    if (strcmp(lpText, "NONE") == 0) {
        *lpnLength = 0;
        return true;
    }
    // The first digit may not be 0, so "0" cannot pass for "no maximum" and "031" is refused; NONE
    // is the one way to store 0.
    if (lpText[0] < '1' || lpText[0] > '9') return false;
    long n = 0;
    for (const char* p = lpText; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + (*p - '0');
        // Tested after every digit, so n stays below 655360 and cannot overflow however many
        // digits follow. For 65536 the last step gives 6553 * 10 + 6, one above the limit, and the
        // line is refused.
        if (n > GED_LONG_LINE_KEEP) return false;
    }
    *lpnLength = static_cast<int32_t>(n);
    return true;
}

// One item of a set: "c", "a-z", "%xHH" or "%xHH-HH".
bool parse_item(const char* lpItem, size_t nLen, GED_CODE_RANGE* lpRange) {
    // A lone character stands for itself, even "-" or "%", so this test comes before the forms
    // that give those two a meaning.
    if (nLen == 1) {
        // The cast keeps bytes from 0x80 up as 128 to 255; a signed char would widen to a huge
        // code.
        lpRange->nFirst = lpRange->nLast = static_cast<unsigned char>(lpItem[0]);
        return true;
    }
    if (nLen == 3 && lpItem[1] == '-') {
        lpRange->nFirst = static_cast<unsigned char>(lpItem[0]);
        lpRange->nLast = static_cast<unsigned char>(lpItem[2]);
        return lpRange->nFirst <= lpRange->nLast;
    }
    if (nLen < 3 || lpItem[0] != '%' || lpItem[1] != 'x') return false;
    char szHex[24];
    // The longest valid item, two codes of six digits with "%x" and a dash, has 15 characters, so
    // this bound refuses nothing valid and keeps the copy inside szHex.
    if (nLen >= sizeof szHex) return false;
    memcpy(szHex, lpItem + 2, nLen - 2);
    szHex[nLen - 2] = '\0';
    // Splits at the first dash: "%x20-3F" leaves "20" and "3F", giving 32 to 63. A second dash
    // would stay in the right half and be refused there as no hex digit.
    char* lpDash = strchr(szHex, '-');
    if (lpDash != nullptr) *lpDash = '\0';
    auto hex = [](const char* s, uint32_t* lpn) {
        // Six digits at most keep n within 24 bits. The empty test refuses a missing half, as in
        // "%x41-".
        if (*s == '\0' || strlen(s) > 6) return false;
        uint32_t n = 0;
        for (; *s; s++) {
            int d = (*s >= '0' && *s <= '9') ? *s - '0'
                  : (*s >= 'A' && *s <= 'F') ? *s - 'A' + 10
                  : (*s >= 'a' && *s <= 'f') ? *s - 'a' + 10 : -1;
            if (d < 0) return false;
            n = n * 16 + static_cast<uint32_t>(d);
        }
        *lpn = n;
        // 0x10FFFF is the highest Unicode code point.
        return n <= 0x10FFFF;
    };
    if (!hex(szHex, &lpRange->nFirst)) return false;
    lpRange->nLast = lpRange->nFirst;
    if (lpDash != nullptr && !hex(lpDash + 1, &lpRange->nLast)) return false;
    return lpRange->nFirst <= lpRange->nLast;
}

// Calls fnAdd for each item of the set; false for an empty set or an item
// not understood.
template <typename AddFunction>
bool parse_set(const char* lpText, AddFunction fnAdd) {
    bool bAny = false;
    const char* p = lpText;
    for (;;) {
        while (is_blank(*p)) p++;
        if (*p == '\0') return bAny;
        const char* lpEnd = p;
        while (*lpEnd != '\0' && !is_blank(*lpEnd)) lpEnd++;
        GED_CODE_RANGE range;
        // Items are handed over as they are read, so those before a bad one have already been
        // added when this returns false. Callers therefore collect into a local and copy it on
        // success.
        if (!parse_item(p, static_cast<size_t>(lpEnd - p), &range) || !fnAdd(range)) return false;
        bAny = true;
        p = lpEnd;
    }
}

// A set of ASCII characters (or bytes, when the rules are not UTF-8 only).
bool parse_byte_set(const char* lpText, GED_BYTE_SET* lpSet) {
    GED_BYTE_SET set;
    memset(&set, 0, sizeof set);
    bool bOk = parse_set(lpText, [&set](const GED_CODE_RANGE& range) {
        // A code above 0xFF refuses the whole set; add_range alone would drop it silently.
        if (range.nLast > 0xFF) return false;
        add_range(set, range.nFirst, range.nLast);
        return true;
    });
    if (bOk) *lpSet = set;
    return bOk;
}

// The ranges given replace the earlier list instead of extending it, so a grammar that still wants
// the default ones banned must repeat them. Entries of aBanned from nBanned on keep old contents
// and must not be read.
bool parse_banned(const char* lpText, GED_LINE_RULES* lpRules) {
    GED_CODE_RANGE aRanges[GED_RULES_MAX_RANGES];
    int16_t n = 0;
    bool bOk = parse_set(lpText, [&](const GED_CODE_RANGE& range) {
        // A seventeenth range makes the whole line fail, leaving the rules as they were.
        if (n >= GED_RULES_MAX_RANGES) return false;
        aRanges[n++] = range;
        return true;
    });
    if (!bOk) return false;
    lpRules->nBanned = n;
    memcpy(lpRules->aBanned, aRanges, sizeof aRanges[0] * static_cast<size_t>(n));
    return true;
}

// A null pointer: NONE, or "@" one or more characters "@".
bool parse_null_pointer(const char* lpText, GED_LINE_RULES* lpRules) {
    if (strcmp(lpText, "NONE") == 0) {
        lpRules->szNullPointer[0] = '\0';
        return true;
    }
    size_t n = strlen(lpText);
    // At least three characters means something stands between the at-signs, and at most 31 leaves
    // room for the zero byte. For "@VOID@" the search for an inner at-sign covers the four
    // letters.
    if (n < 3 || n >= GED_RULES_NULL_POINTER || lpText[0] != '@' || lpText[n - 1] != '@' ||
        memchr(lpText + 1, '@', n - 2) != nullptr)
        return false;
    memcpy(lpRules->szNullPointer, lpText, n + 1);
    return true;
}

// One of two words, setting *lpb to whether it was the second.
bool parse_choice(const char* lpText, const char* lpFirst, const char* lpSecond, bool* lpb) {
    // With neither word *lpb is left alone, so the caller has to look at the result first.
    if (strcmp(lpText, lpFirst) == 0) *lpb = false;
    else if (strcmp(lpText, lpSecond) == 0) *lpb = true;
    else return false;
    return true;
}

// The tag of a node as a text of its own (at most 31 characters).
bool tag_of(NODE* nd, char* lpTag, size_t nSize) {
    // The text is copied up to a blank or line end because the rule names are compared with
    // strcmp, which needs the tag to end in a zero byte.
    const char* lpStart = ged_get_tag(nd);
    if (lpStart == nullptr) return false;
    size_t n = 0;
    while (lpStart[n] != '\0' && !is_blank(lpStart[n]) && lpStart[n] != '\r' && lpStart[n] != '\n') n++;
    if (n >= nSize) return false;
    memcpy(lpTag, lpStart, n);
    lpTag[n] = '\0';
    return true;
}

// Only prints the message; the caller records the failure in its own result.
void refuse_line(NODE* nd, const char* lpWhy) {
    const char* lpLine = ged_get_line(nd);
    fprintf(stderr, "\nERROR:  %s in the grammar's LINE_RULES record\nLINE: %s\n", lpWhy,
            lpLine != nullptr ? lpLine : "");
}

} // namespace

const GED_LINE_RULES& ged_default_line_rules() {
    // Built on the first call, so the initializer of gRules above can already use it.
    static const GED_LINE_RULES kDefault = make_default();
    return kDefault;
}

// The reference is to the live rules, so a caller that keeps it sees the effect of a later
// ged_set_line_rules.
const GED_LINE_RULES& ged_line_rules() { return gRules; }

uint32_t gnLineRulesGeneration = 0;

void ged_set_line_rules(const GED_LINE_RULES* lpRules) {
    gRules = lpRules != nullptr ? *lpRules : ged_default_line_rules();
    // Counts even when the new rules equal the old, so a changed number means "set again", not
    // necessarily "different".
    gnLineRulesGeneration++;
}

bool ged_is_null_pointer(const char* lpPointer, size_t nLen) {
    // The empty text is tested first so that a zero-length pointer does not match when there is no
    // null pointer. Lengths are compared before memcmp, and letter case counts.
    return gRules.szNullPointer[0] != '\0' && lpPointer != nullptr &&
           nLen == strlen(gRules.szNullPointer) && memcmp(lpPointer, gRules.szNullPointer, nLen) == 0;
}

int16_t ged_parse_rule_line(const char* lpTag, const char* lpValue, GED_LINE_RULES* lpRules) {
    if (lpTag == nullptr || lpRules == nullptr) return 0;
    char szValue[256];
    if (!trimmed(lpValue, szValue, sizeof szValue)) return 0;
    // Work is done on a copy that is stored back only on success, which is how a refused line
    // leaves *lpRules unchanged.
    GED_LINE_RULES r = *lpRules;
    bool bOk;
    if (strcmp(lpTag, "LINE_LENGTH") == 0) bOk = parse_length(szValue, &r.nMaxLine);
    else if (strcmp(lpTag, "LEVEL") == 0) {
        bool bNoZeros = false;
        bOk = parse_choice(szValue, "LEADING_ZEROS", "NO_LEADING_ZEROS", &bNoZeros);
        // parse_choice reports the second word, here NO_LEADING_ZEROS, while the field holds the
        // opposite sense, hence the negation.
        r.bLevelLeadingZeros = !bNoZeros;
    } else if (strcmp(lpTag, "TAG_CHARACTERS") == 0) bOk = parse_byte_set(szValue, &r.tagChars);
    else if (strcmp(lpTag, "TAG_FIRST_CHARACTERS") == 0) {
        // The word must be caught before parse_byte_set, which would see one three-character item
        // without a dash and refuse it.
        if (strcmp(szValue, "ANY") == 0) {
            memset(&r.tagFirstChars, 0, sizeof r.tagFirstChars);
            add_range(r.tagFirstChars, 0x00, 0xFF);
            bOk = true;
        } else {
            bOk = parse_byte_set(szValue, &r.tagFirstChars);
        }
    } else if (strcmp(lpTag, "TAG_PREFIX_CHARACTERS") == 0) {
        // An empty set needs a word of its own, since parse_set takes a set without items as a
        // failure.
        if (strcmp(szValue, "NONE") == 0) {
            memset(&r.tagPrefixChars, 0, sizeof r.tagPrefixChars);
            bOk = true;
        } else {
            bOk = parse_byte_set(szValue, &r.tagPrefixChars);
        }
    } else if (strcmp(lpTag, "TAG_LENGTH") == 0) bOk = parse_length(szValue, &r.nMaxTag);
    else if (strcmp(lpTag, "XREF_CHARACTERS") == 0) bOk = parse_byte_set(szValue, &r.xrefChars);
    else if (strcmp(lpTag, "XREF_LENGTH") == 0) bOk = parse_length(szValue, &r.nMaxXref);
    else if (strcmp(lpTag, "POINTER_CHARACTERS") == 0) bOk = parse_byte_set(szValue, &r.pointerChars);
    else if (strcmp(lpTag, "POINTER_LENGTH") == 0) bOk = parse_length(szValue, &r.nMaxPointer);
    else if (strcmp(lpTag, "NULL_POINTER") == 0) bOk = parse_null_pointer(szValue, &r);
    else if (strcmp(lpTag, "AT_ESCAPE") == 0) bOk = parse_choice(szValue, "ANYWHERE", "LEADING", &r.bAtEscapeLeadingOnly);
    else if (strcmp(lpTag, "BANNED") == 0) bOk = parse_banned(szValue, &r);
    else if (strcmp(lpTag, "ENCODING") == 0) bOk = parse_choice(szValue, "ANY", "UTF-8", &r.bUtf8Only);
    else bOk = false;
    if (!bOk) return 0;
    *lpRules = r;
    return 1;
}

int16_t ged_take_line_rules(NODE* ndGrammar, GED_LINE_RULES* lpRules) {
    *lpRules = ged_default_line_rules();
    int16_t nResult = 0;
    NODE* ndPrevious = nullptr;
    NODE* nd = ged_get_child(ndGrammar);
    while (nd != nullptr) {
        // Fetched before the record is unlinked, as that clears nd->sibling and would end the walk
        // early.
        NODE* ndNext = ged_get_sibling(nd);
        char szTag[32];
        if (!tag_of(nd, szTag, sizeof szTag) || strcmp(szTag, "LINE_RULES") != 0) {
            ndPrevious = nd;
            nd = ndNext;
            continue;
        }
        // Unlinked from the grammar: nothing of it stays to be matched.
        if (ndPrevious != nullptr) ndPrevious->sibling = ndNext;
        else ndGrammar->child = ndNext;
        nd->sibling = nullptr;
        nd->parent = nullptr;
        // Any later record ends in -1, even when the first had already failed. The walk still goes
        // on to the last sibling, so each LINE_RULES record gets unlinked.
        if (nResult != 0) {
            refuse_line(nd, "a second LINE_RULES record");
            nResult = -1;
        } else {
            nResult = 1;
        }
        // Stops at the first refused line, and skips the contents of a second record since nResult
        // is then -1. Rules accepted earlier remain in *lpRules, so after -1 it may hold a partly
        // read set. When a rule is repeated, the last line wins.
        for (NODE* ndRule = ged_get_child(nd); ndRule != nullptr && nResult > 0;
             ndRule = ged_get_sibling(ndRule)) {
            char szRule[32];
            // Checked before the rule itself, so the message names the line beneath and not its
            // parent.
            if (ged_get_child(ndRule) != nullptr) {
                refuse_line(ged_get_child(ndRule), "a line beneath a rule");
                nResult = -1;
            } else if (!tag_of(ndRule, szRule, sizeof szRule) ||
                       !ged_parse_rule_line(szRule, ged_get_value(ndRule), lpRules)) {
                refuse_line(ndRule, "a rule not understood");
                nResult = -1;
            }
        }
        nd = ndNext;
    }
    return nResult;
}
