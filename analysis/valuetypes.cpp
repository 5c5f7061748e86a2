// Value syntaxes: hand-written recursive descent over a cursor.
//
// Every parser walks a Cursor forward; the first step that cannot go on
// records its offset in nFail (later failures never overwrite it) and
// returns false up the chain. Nothing allocates, nothing reads past nLength.
#include "analysis/valuetypes.h"

#include <cstring>

namespace {

struct Cursor {
    const char* p;    // the value
    size_t n;         // its length
    size_t i;         // next byte
    bool bFold;       // letters compare without case
    int32_t nFail;    // offset of the first failure, or -1
};

bool fail(Cursor& c, size_t nAt)
{
    if (c.nFail < 0) c.nFail = (int32_t)(nAt > c.n ? c.n : nAt);
    return false;
}

int32_t result(Cursor& c, bool bOk)
{
    if (bOk && c.i < c.n) fail(c, c.i);
    if (bOk && c.nFail < 0) return VALUE_OK;
    return c.nFail < 0 ? (int32_t)c.i : c.nFail;
}

char peek(const Cursor& c, size_t k = 0)
{
    return c.i + k < c.n ? c.p[c.i + k] : '\0';
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_upper(char ch) { return ch >= 'A' && ch <= 'Z'; }
bool is_lower(char ch) { return ch >= 'a' && ch <= 'z'; }
bool is_alpha(char ch) { return is_upper(ch) || is_lower(ch); }
bool is_alnum(char ch) { return is_alpha(ch) || is_digit(ch); }
char fold(char ch) { return is_lower(ch) ? (char)(ch - 'a' + 'A') : ch; }

bool same_char(const Cursor& c, char chData, char chWant)
{
    return c.bFold ? fold(chData) == fold(chWant) : chData == chWant;
}

// 1 when the literal lpWord stands at offset nAt and is followed by a blank
// or the end (a whole word).
bool word_at(const Cursor& c, size_t nAt, const char* lpWord)
{
    size_t n = strlen(lpWord);
    if (nAt + n > c.n) return false;
    for (size_t k = 0; k < n; ++k)
        if (!same_char(c, c.p[nAt + k], lpWord[k])) return false;
    return nAt + n == c.n || c.p[nAt + n] == ' ';
}

bool take_word(Cursor& c, const char* lpWord)
{
    if (!word_at(c, c.i, lpWord)) return false;
    c.i += strlen(lpWord);
    return true;
}

// Exactly one blank.
bool need_blank(Cursor& c)
{
    if (peek(c) != ' ') return fail(c, c.i);
    ++c.i;
    return true;
}

// The length of the word (up to a blank or the end) at offset nAt.
size_t word_length(const Cursor& c, size_t nAt)
{
    size_t k = nAt;
    while (k < c.n && c.p[k] != ' ') ++k;
    return k - nAt;
}

// Digits at the cursor: their count (0 when none) and value (saturated).
size_t take_digits(Cursor& c, uint32_t* pnValue)
{
    size_t nStart = c.i;
    uint32_t nValue = 0;
    while (c.i < c.n && is_digit(c.p[c.i])) {
        if (nValue < 100000000u) nValue = nValue * 10 + (uint32_t)(c.p[c.i] - '0');
        ++c.i;
    }
    *pnValue = nValue;
    return c.i - nStart;
}

// ---- Calendars ---------------------------------------------------------------

enum Calendar { CAL_GREGORIAN, CAL_JULIAN, CAL_HEBREW, CAL_FRENCH, CAL_ANY, CAL_EXTENSION };

const char* const aMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const uint8_t aMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char* const aMonthsHebrew[] = {"TSH", "CSH", "KSL", "TVT", "SHV", "ADR", "ADS",
                                     "NSN", "IYR", "SVN", "TMZ", "AAV", "ELL"};
// Hebrew months have 29 or 30 days; those that can have 30 get 30.
const uint8_t aHebrewDays[] = {30, 30, 30, 29, 30, 30, 29, 30, 29, 30, 29, 30, 29};
const char* const aMonthsFrench[] = {"VEND", "BRUM", "FRIM", "NIVO", "PLUV", "VENT", "GERM",
                                     "FLOR", "PRAI", "MESS", "THER", "FRUC", "COMP"};
// Twelve months of 30 days and the complementary days, 5 or 6.
const uint8_t aFrenchDays[] = {30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 6};

// The index of the calendar's month that is the whole word at nAt, or -1.
int month_at(const Cursor& c, size_t nAt, Calendar eCal)
{
    const char* const* aNames = eCal == CAL_HEBREW ? aMonthsHebrew
                                : eCal == CAL_FRENCH ? aMonthsFrench : aMonths;
    int nNames = eCal == CAL_HEBREW || eCal == CAL_FRENCH ? 13 : 12;
    size_t nName = eCal == CAL_FRENCH ? 4 : 3;
    if (word_length(c, nAt) != nName) return -1;
    for (int k = 0; k < nNames; ++k) {
        size_t j = 0;
        while (j < nName && same_char(c, c.p[nAt + j], aNames[k][j])) ++j;
        if (j == nName) return k;
    }
    return -1;
}

bool is_leap(uint32_t nYear, Calendar eCal)
{
    if (eCal == CAL_JULIAN) return nYear % 4 == 0;
    return nYear % 4 == 0 && (nYear % 100 != 0 || nYear % 400 == 0);
}

// The most days month nMonth can have in the year (bDual: either of the
// two years a dual year names). A dual year is an English date from before
// 1752, when the Julian calendar was in force, so its leap years are Julian
// ones: 29 FEB 1699/00 is a day that was.
uint32_t month_days(Calendar eCal, int nMonth, uint32_t nYear, bool bDual)
{
    if (eCal == CAL_HEBREW) return aHebrewDays[nMonth];
    if (eCal == CAL_FRENCH) return aFrenchDays[nMonth];
    if (nMonth != 1) return aMonthDays[nMonth];
    if (bDual) return is_leap(nYear, CAL_JULIAN) || is_leap(nYear + 1, CAL_JULIAN) ? 29 : 28;
    return is_leap(nYear, eCal) ? 29 : 28;
}

// ---- 5.5 and 5.5.1 dates -------------------------------------------------------

// YEAR (or YEAR_GREG with bDualAllowed): digits, not 0, and for the dual
// form "/" and two digits. The year must end at a blank or the end.
bool parse_year(Cursor& c, bool bDualAllowed, uint32_t* pnYear, bool* pbDual, bool bBcAllowed = false)
{
    size_t nStart = c.i;
    if (take_digits(c, pnYear) == 0) return fail(c, c.i);
    if (*pnYear == 0) return fail(c, nStart);
    *pbDual = false;
    if (bDualAllowed && peek(c) == '/') {
        ++c.i;
        uint32_t nDual = 0;
        size_t nAt = c.i;
        if (take_digits(c, &nDual) != 2) return fail(c, c.i > nAt + 2 ? nAt + 2 : c.i);
        *pbDual = true;
    }
    if (c.i < c.n && peek(c) != ' ' && !(bBcAllowed && word_at(c, c.i, "B.C."))) return fail(c, c.i);
    return true;
}

// "B.C." after a year that stands alone, with or without a blank.
void take_bc(Cursor& c)
{
    if (peek(c) == ' ' && word_at(c, c.i + 1, "B.C.")) c.i += 5;
    else if (word_at(c, c.i, "B.C.")) c.i += 4;
}

// A calendar date: <YEAR>[B.C.] | <MONTH> <YEAR> | <DAY> <MONTH> <YEAR>.
bool parse_calendar_date(Cursor& c, Calendar eCal, bool bDayRequired, bool bDualAllowed)
{
    uint32_t nYear = 0;
    bool bDual = false;
    size_t nStart = c.i;
    if (is_digit(peek(c))) {
        uint32_t nDay = 0;
        size_t nDigits = take_digits(c, &nDay);
        int nMonth = peek(c) == ' ' ? month_at(c, c.i + 1, eCal) : -1;
        if (nMonth < 0) {
            if (bDayRequired) return fail(c, peek(c) == ' ' ? c.i + 1 : c.i);
            c.i = nStart;
            if (!parse_year(c, bDualAllowed, &nYear, &bDual, true)) return false;
            take_bc(c);
            return true;
        }
        if (nDigits > 2) return fail(c, nStart + 2);
        c.i += 1 + word_length(c, c.i + 1);
        if (!need_blank(c)) return false;
        if (!parse_year(c, bDualAllowed, &nYear, &bDual)) return false;
        if (nDay == 0 || nDay > month_days(eCal, nMonth, nYear, bDual)) return fail(c, nStart);
        return true;
    }
    if (bDayRequired || month_at(c, c.i, eCal) < 0) return fail(c, c.i);
    c.i += word_length(c, c.i);
    if (!need_blank(c)) return false;
    return parse_year(c, bDualAllowed, &nYear, &bDual);
}

const struct {
    const char* lpEscape;
    Calendar eCal;
} aEscapes[] = {
    {"@#DGREGORIAN@", CAL_GREGORIAN}, {"@#DJULIAN@", CAL_JULIAN}, {"@#DHEBREW@", CAL_HEBREW},
    {"@#DFRENCH R@", CAL_FRENCH},     {"@#DROMAN@", CAL_ANY},     {"@#DUNKNOWN@", CAL_ANY},
};

// DATE: [<DATE_CALENDAR_ESCAPE> ]<DATE_CALENDAR>. lpStop is the keyword that
// may follow the date in its context ("TO", "AND"), or null; a calendar
// whose dates are undefined takes any text up to it.
bool parse_date(Cursor& c, const char* lpStop)
{
    Calendar eCal = CAL_GREGORIAN;
    if (peek(c) == '@') {
        bool bFound = false;
        for (const auto& e : aEscapes) {
            if (word_at(c, c.i, e.lpEscape)) {
                c.i += strlen(e.lpEscape);
                eCal = e.eCal;
                bFound = true;
                break;
            }
        }
        if (!bFound) return fail(c, c.i);
        if (!need_blank(c)) return false;
    }
    if (eCal != CAL_ANY) return parse_calendar_date(c, eCal, false, eCal == CAL_GREGORIAN);
    size_t nStart = c.i;
    while (c.i < c.n && !(c.p[c.i] == ' ' && lpStop &&
                          (*lpStop == '(' ? peek(c, 1) == '(' : word_at(c, c.i + 1, lpStop))))
        ++c.i;
    if (c.i == nStart || c.p[nStart] == ' ') return fail(c, nStart);
    return true;
}

// "(" <DATE_PHRASE> ")" running to the end of the value.
bool parse_phrase(Cursor& c)
{
    if (peek(c) != '(') return fail(c, c.i);
    const char* lpClose = nullptr;
    for (size_t k = c.i + 1; k < c.n; ++k)
        if (c.p[k] == ')') lpClose = c.p + k;
    if (!lpClose) return fail(c, c.n);
    size_t nClose = (size_t)(lpClose - c.p);
    if (nClose == c.i + 1) return fail(c, nClose);
    if (nClose + 1 != c.n) return fail(c, nClose + 1);
    c.i = c.n;
    return true;
}

// After a part: the next word, when there is one, is where it fails.
bool need_end(Cursor& c)
{
    if (c.i >= c.n) return true;
    bool bWord = peek(c) == ' ' && c.i + 1 < c.n && peek(c, 1) != ' ';
    return fail(c, bWord ? c.i + 1 : c.i);
}

// The end, here.
bool need_end_here(Cursor& c)
{
    return c.i >= c.n || fail(c, c.i);
}

// " <lpWord> " followed by a date.
bool need_keyword_then_date(Cursor& c, const char* lpWord)
{
    if (peek(c) != ' ' || !word_at(c, c.i + 1, lpWord)) return fail(c, peek(c) == ' ' ? c.i + 1 : c.i);
    c.i += 1 + strlen(lpWord);
    return need_blank(c) && parse_date(c, nullptr);
}

enum : unsigned {
    FORM_DATE = 1, FORM_PERIOD = 2, FORM_RANGE = 4, FORM_APPROX = 8, FORM_PHRASE = 16,
    FORM_ALL = 31
};

int32_t check_date_forms(const char* lpValue, size_t nLength, bool bFolded, unsigned nForms)
{
    Cursor c{lpValue, nLength, 0, bFolded, -1};
    bool bOk;
    if ((nForms & FORM_DATE) && is_digit(peek(c))) {
        // The common case, a date that starts with its day or year.
        bOk = parse_date(c, nullptr);
    } else if ((nForms & FORM_PERIOD) && take_word(c, "FROM")) {
        bOk = need_blank(c) && parse_date(c, "TO");
        if (bOk && peek(c) == ' ' && word_at(c, c.i + 1, "TO")) bOk = need_keyword_then_date(c, "TO");
    } else if ((nForms & FORM_PERIOD) && take_word(c, "TO")) {
        bOk = need_blank(c) && parse_date(c, nullptr);
    } else if ((nForms & FORM_RANGE) && (take_word(c, "BEF") || take_word(c, "AFT"))) {
        bOk = need_blank(c) && parse_date(c, nullptr);
    } else if ((nForms & FORM_RANGE) && take_word(c, "BET")) {
        bOk = need_blank(c) && parse_date(c, "AND") && need_keyword_then_date(c, "AND");
    } else if ((nForms & FORM_APPROX) &&
               (take_word(c, "ABT") || take_word(c, "CAL") || take_word(c, "EST"))) {
        bOk = need_blank(c) && parse_date(c, nullptr);
    } else if ((nForms & FORM_PHRASE) && take_word(c, "INT")) {
        bOk = need_blank(c) && parse_date(c, "(");
        if (bOk) bOk = need_blank(c) && parse_phrase(c);
    } else if ((nForms & FORM_PHRASE) && peek(c) == '(') {
        bOk = parse_phrase(c);
    } else if (nForms & FORM_DATE) {
        bOk = parse_date(c, nullptr);
    } else {
        bOk = fail(c, 0);
    }
    if (bOk) bOk = need_end(c);
    return result(c, bOk);
}

// ---- 7.0 dates --------------------------------------------------------------

bool is_tag_char(char ch) { return is_upper(ch) || is_digit(ch) || ch == '_'; }

// The length of the tag (stdTag or, with bExtension, extTag) at nAt that is
// a whole word, or 0. Folded, lower-case letters count as tag letters.
size_t tag_at(const Cursor& c, size_t nAt, bool bStandard, bool bExtension)
{
    size_t k = nAt;
    if (k >= c.n) return 0;
    char ch = c.bFold ? fold(c.p[k]) : c.p[k];
    if (ch == '_') {
        if (!bExtension) return 0;
    } else if (!is_upper(ch) || !bStandard) {
        return 0;
    }
    ++k;
    while (k < c.n && is_tag_char(c.bFold ? fold(c.p[k]) : c.p[k])) ++k;
    if (ch == '_' && k == nAt + 1) return 0;
    if (k < c.n && c.p[k] != ' ') return 0;
    return k - nAt;
}

const char* const aRestricted[] = {"FROM", "TO", "BET", "AND", "BEF", "AFT", "ABT", "CAL", "EST"};

bool is_restricted_word(const Cursor& c, size_t nAt)
{
    for (const char* lp : aRestricted)
        if (word_at(c, nAt, lp)) return true;
    return false;
}

// A month of the calendar at nAt (a whole word); its index, 99 for an
// extension month or a month of an extension calendar, -1 when none.
int month7_at(const Cursor& c, size_t nAt, Calendar eCal)
{
    if (is_restricted_word(c, nAt)) return -1;
    if (eCal == CAL_EXTENSION) return tag_at(c, nAt, true, true) ? 99 : -1;
    int nMonth = month_at(c, nAt, eCal);
    if (nMonth >= 0) return nMonth;
    return tag_at(c, nAt, false, true) ? 99 : -1;
}

// date = [calendar D] [[day D] month D] year [D epoch]
bool parse_date7(Cursor& c)
{
    Calendar eCal = CAL_GREGORIAN;
    static const struct {
        const char* lpName;
        Calendar eCal;
    } aCalendars[] = {{"GREGORIAN", CAL_GREGORIAN}, {"JULIAN", CAL_JULIAN},
                      {"FRENCH_R", CAL_FRENCH}, {"HEBREW", CAL_HEBREW}};
    bool bCalendar = false;
    for (const auto& e : aCalendars) {
        if (take_word(c, e.lpName)) {
            eCal = e.eCal;
            bCalendar = true;
            break;
        }
    }
    if (!bCalendar && peek(c) == '_' && peek(c, tag_at(c, c.i, false, true)) == ' ' &&
        tag_at(c, c.i, false, true) > 0) {
        c.i += tag_at(c, c.i, false, true);
        eCal = CAL_EXTENSION;
        bCalendar = true;
    }
    if (bCalendar && !need_blank(c)) return false;

    size_t nStart = c.i;
    uint32_t nYear = 0;
    if (is_digit(peek(c))) {
        uint32_t nDay = 0;
        take_digits(c, &nDay);
        int nMonth = peek(c) == ' ' ? month7_at(c, c.i + 1, eCal) : -1;
        if (nMonth == 99) {
            // An extension tag after a number is a month only when a year
            // follows it; otherwise the number is the year and the tag its
            // epoch ("1900 _ERA").
            size_t nAfter = c.i + 1 + word_length(c, c.i + 1);
            if (!(nAfter + 1 < c.n && c.p[nAfter] == ' ' && is_digit(c.p[nAfter + 1]))) nMonth = -1;
        }
        if (nMonth >= 0) {
            c.i += 1 + word_length(c, c.i + 1);
            if (!need_blank(c)) return false;
            size_t nYearAt = c.i;
            if (take_digits(c, &nYear) == 0) return fail(c, c.i);
            if (nYear == 0) return fail(c, nYearAt);
            // 7.0 bounds a day by 36, the largest month of any known
            // calendar; its own test files give the French complementary
            // month more days than the calendar has.
            if (nDay == 0 || nDay > 36) return fail(c, nStart);
        } else {
            c.i = nStart;
            take_digits(c, &nYear);
            if (nYear == 0) return fail(c, nStart);
        }
    } else if (month7_at(c, c.i, eCal) >= 0) {
        c.i += word_length(c, c.i);
        if (!need_blank(c)) return false;
        size_t nYearAt = c.i;
        if (take_digits(c, &nYear) == 0) return fail(c, c.i);
        if (nYear == 0) return fail(c, nYearAt);
    } else {
        return fail(c, c.i);
    }
    if (c.i < c.n && peek(c) != ' ') return fail(c, c.i);
    // [D epoch]: BCE in the Gregorian and Julian calendars, an extension tag
    // in any.
    if (peek(c) == ' ') {
        size_t nAt = c.i + 1;
        bool bBce = (eCal == CAL_GREGORIAN || eCal == CAL_JULIAN || eCal == CAL_EXTENSION) &&
                    word_at(c, nAt, "BCE");
        size_t nExt = tag_at(c, nAt, false, true);
        if (bBce) c.i = nAt + 3;
        else if (nExt) c.i = nAt + nExt;
    }
    return true;
}

// " TO date" etc. in 7.0.
bool need_keyword_then_date7(Cursor& c, const char* lpWord)
{
    if (peek(c) != ' ' || !word_at(c, c.i + 1, lpWord)) return fail(c, peek(c) == ' ' ? c.i + 1 : c.i);
    c.i += 1 + strlen(lpWord);
    return need_blank(c) && parse_date7(c);
}

int32_t check_date7_forms(const char* lpValue, size_t nLength, bool bFolded, unsigned nForms)
{
    Cursor c{lpValue, nLength, 0, bFolded, -1};
    if (nLength == 0) return VALUE_OK;
    bool bOk;
    if ((nForms & FORM_PERIOD) && take_word(c, "FROM")) {
        bOk = need_blank(c) && parse_date7(c);
        if (bOk && peek(c) == ' ' && word_at(c, c.i + 1, "TO")) bOk = need_keyword_then_date7(c, "TO");
    } else if ((nForms & FORM_PERIOD) && take_word(c, "TO")) {
        bOk = need_blank(c) && parse_date7(c);
    } else if ((nForms & FORM_RANGE) && (take_word(c, "BEF") || take_word(c, "AFT"))) {
        bOk = need_blank(c) && parse_date7(c);
    } else if ((nForms & FORM_RANGE) && take_word(c, "BET")) {
        bOk = need_blank(c) && parse_date7(c) && need_keyword_then_date7(c, "AND");
    } else if ((nForms & FORM_APPROX) &&
               (take_word(c, "ABT") || take_word(c, "CAL") || take_word(c, "EST"))) {
        bOk = need_blank(c) && parse_date7(c);
    } else if (nForms & FORM_DATE) {
        bOk = parse_date7(c);
    } else {
        bOk = fail(c, 0);
    }
    if (bOk) bOk = need_end(c);
    return result(c, bOk);
}

// ---- Ages ---------------------------------------------------------------------

// Numbers with labels in the given order, each at most once, separated by
// one blank; aMaxDigits bounds each number's digits (0: no bound).
bool parse_durations(Cursor& c, const char* lpLabels, const uint8_t* aMaxDigits)
{
    size_t nLabels = strlen(lpLabels);
    size_t nNext = 0;  // labels before this one are used up
    bool bAny = false;
    for (;;) {
        size_t nStart = c.i;
        uint32_t nValue = 0;
        size_t nDigits = take_digits(c, &nValue);
        if (nDigits == 0) return fail(c, c.i);
        size_t k = nNext;
        while (k < nLabels && !same_char(c, peek(c), lpLabels[k])) ++k;
        if (k == nLabels) return fail(c, c.i);
        if (aMaxDigits[k] && nDigits > aMaxDigits[k]) return fail(c, nStart + aMaxDigits[k]);
        ++c.i;
        nNext = k + 1;
        bAny = true;
        if (c.i >= c.n) break;
        if (peek(c) != ' ' || nNext == nLabels || !is_digit(peek(c, 1))) return fail(c, c.i);
        ++c.i;
    }
    return bAny;
}

// ---- 7.0 language tags ----------------------------------------------------------

const char* const aGrandfathered[] = {
    "en-GB-oed", "i-ami", "i-bnn", "i-default", "i-enochian", "i-hak", "i-klingon", "i-lux",
    "i-mingo", "i-navajo", "i-pwn", "i-tao", "i-tay", "i-tsu", "sgn-BE-FR", "sgn-BE-NL",
    "sgn-CH-DE", "art-lojban", "cel-gaulish", "no-bok", "no-nyn", "zh-guoyu", "zh-hakka",
    "zh-min", "zh-min-nan", "zh-xiang"};

// The subtags of a language tag, each letters and digits between hyphens.
struct Subtag {
    size_t nAt, nLen;
    bool bAlpha, bDigit;
};

bool all_kind(const char* p, const Subtag& s, bool bAlpha, bool bDigit)
{
    for (size_t k = 0; k < s.nLen; ++k) {
        char ch = p[s.nAt + k];
        if (!((bAlpha && is_alpha(ch)) || (bDigit && is_digit(ch)))) return false;
    }
    return true;
}

bool equal_folded(const char* p, size_t n, const char* lpWord)
{
    if (strlen(lpWord) != n) return false;
    for (size_t k = 0; k < n; ++k)
        if (fold(p[k]) != fold(lpWord[k])) return false;
    return true;
}

} // namespace

// ---- Public parsers -----------------------------------------------------------------

int32_t check_date_value(const char* lpValue, size_t nLength, bool bFolded)
{
    return check_date_forms(lpValue, nLength, bFolded, FORM_ALL);
}

int32_t check_date_exact(const char* lpValue, size_t nLength, bool bFolded)
{
    Cursor c{lpValue, nLength, 0, bFolded, -1};
    bool bOk = parse_calendar_date(c, CAL_GREGORIAN, true, true) && need_end(c);
    return result(c, bOk);
}

int32_t check_age_at_event(const char* lpValue, size_t nLength, bool bFolded)
{
    Cursor c{lpValue, nLength, 0, bFolded, -1};
    if (peek(c) == '<' || peek(c) == '>') {
        ++c.i;
        if (peek(c) == ' ') ++c.i;
    }
    bool bOk;
    if (take_word(c, "CHILD") || take_word(c, "INFANT") || take_word(c, "STILLBORN")) {
        bOk = need_end(c);
    } else {
        static const uint8_t aMax[] = {3, 2, 3};
        bOk = parse_durations(c, "ymd", aMax);
    }
    return result(c, bOk);
}

// The clock both versions share: hours 0 to 23 in one or two digits, then
// ":MM", then optionally ":SS" and a fraction ".F..." after the seconds.
static bool take_clock(Cursor& c)
{
    uint32_t n = 0;
    size_t nAt = c.i;
    size_t nDigits = take_digits(c, &n);
    if (nDigits == 0 || nDigits > 2) return fail(c, nDigits ? nAt + 2 : nAt);
    if (n > 23) return fail(c, nAt);
    for (int nPart = 0; nPart < 2; ++nPart) {
        if (peek(c) != ':') return nPart == 1 || fail(c, c.i);
        ++c.i;
        nAt = c.i;
        nDigits = take_digits(c, &n);
        if (nDigits != 2) return fail(c, nDigits > 2 ? nAt + 2 : c.i);
        if (n > 59) return fail(c, nAt);
    }
    if (peek(c) == '.') {
        ++c.i;
        if (take_digits(c, &n) == 0) return fail(c, c.i);
    }
    return true;
}

int32_t check_time_value(const char* lpValue, size_t nLength, bool)
{
    Cursor c{lpValue, nLength, 0, false, -1};
    return result(c, take_clock(c) && need_end_here(c));
}

int32_t check_date_value7(const char* lpValue, size_t nLength, bool bFolded)
{
    return check_date7_forms(lpValue, nLength, bFolded, FORM_DATE | FORM_PERIOD | FORM_RANGE | FORM_APPROX);
}

int32_t check_age7(const char* lpValue, size_t nLength, bool bFolded)
{
    Cursor c{lpValue, nLength, 0, bFolded, -1};
    if (nLength == 0) return VALUE_OK;
    if (peek(c) == '<' || peek(c) == '>') {
        ++c.i;
        if (!need_blank(c)) return result(c, false);
    }
    static const uint8_t aMax[] = {0, 0, 0, 0};
    return result(c, parse_durations(c, "ymwd", aMax));
}

int32_t check_time7(const char* lpValue, size_t nLength, bool bFolded)
{
    Cursor c{lpValue, nLength, 0, bFolded, -1};
    if (!take_clock(c)) return result(c, false);
    if (same_char(c, peek(c), 'Z')) ++c.i;
    return result(c, need_end_here(c));
}

// Latitude: N|S, 0 to 90 in one or two digits, an optional fraction.
// Longitude: E|W, 0 to 180 in one to three digits, an optional fraction.
static int32_t check_coordinate(const char* lpValue, size_t nLength, bool bFolded, const char* lpHemi,
                                size_t nMaxDigits, uint32_t nMax)
{
    Cursor c{lpValue, nLength, 0, bFolded, -1};
    if (!same_char(c, peek(c), lpHemi[0]) && !same_char(c, peek(c), lpHemi[1])) return result(c, fail(c, 0));
    ++c.i;
    uint32_t n = 0;
    size_t nAt = c.i;
    size_t nDigits = take_digits(c, &n);
    if (nDigits == 0) return result(c, fail(c, c.i));
    if (nDigits > nMaxDigits) return result(c, fail(c, nAt + nMaxDigits));
    if (n > nMax) return result(c, fail(c, nAt));
    if (peek(c) == '.') {
        ++c.i;
        if (take_digits(c, &n) == 0) return result(c, fail(c, c.i));
    }
    return result(c, need_end_here(c));
}

int32_t check_latitude7(const char* lpValue, size_t nLength, bool bFolded)
{
    return check_coordinate(lpValue, nLength, bFolded, "NS", 2, 90);
}

int32_t check_longitude7(const char* lpValue, size_t nLength, bool bFolded)
{
    return check_coordinate(lpValue, nLength, bFolded, "EW", 3, 180);
}

int32_t check_language7(const char* lpValue, size_t nLength, bool)
{
    for (const char* lp : aGrandfathered)
        if (equal_folded(lpValue, nLength, lp)) return VALUE_OK;
    // Split at hyphens; every subtag is 1 to 8 letters and digits.
    Subtag aTags[64];
    size_t nTags = 0;
    size_t nAt = 0;
    for (;;) {
        size_t k = nAt;
        while (k < nLength && is_alnum(lpValue[k])) ++k;
        if (k == nAt || k - nAt > 8) return (int32_t)(k == nAt ? k : nAt + 8);
        if (k < nLength && lpValue[k] != '-') return (int32_t)k;
        if (nTags == sizeof aTags / sizeof aTags[0]) return (int32_t)nAt;
        Subtag s{nAt, k - nAt, false, false};
        s.bAlpha = all_kind(lpValue, s, true, false);
        s.bDigit = all_kind(lpValue, s, false, true);
        aTags[nTags++] = s;
        if (k == nLength) break;
        nAt = k + 1;
    }
    size_t t = 0;
    auto is_x = [&](size_t j) { return aTags[j].nLen == 1 && fold(lpValue[aTags[j].nAt]) == 'X'; };
    // privateuse: "x" 1*("-" (1*8alphanum))
    auto private_use = [&](size_t j) -> int32_t {
        if (j + 1 >= nTags) return (int32_t)nLength;
        return VALUE_OK;
    };
    if (is_x(0)) return private_use(0);
    // language: 2*3ALPHA ["-" extlang] / 4ALPHA / 5*8ALPHA
    if (!aTags[0].bAlpha || aTags[0].nLen < 2) return 0;
    bool bShort = aTags[0].nLen <= 3;
    t = 1;
    if (bShort) {
        size_t nExt = 0;
        while (t < nTags && nExt < 3 && aTags[t].nLen == 3 && aTags[t].bAlpha) ++t, ++nExt;
    }
    if (t < nTags && aTags[t].nLen == 4 && aTags[t].bAlpha) ++t;  // script
    if (t < nTags && ((aTags[t].nLen == 2 && aTags[t].bAlpha) || (aTags[t].nLen == 3 && aTags[t].bDigit)))
        ++t;  // region
    while (t < nTags && ((aTags[t].nLen >= 5) || (aTags[t].nLen == 4 && is_digit(lpValue[aTags[t].nAt]))))
        ++t;  // variants
    while (t < nTags && aTags[t].nLen == 1 && !is_x(t)) {  // extensions
        size_t j = t + 1;
        while (j < nTags && aTags[j].nLen >= 2) ++j;
        if (j == t + 1) return (int32_t)(j < nTags ? aTags[j].nAt : nLength);
        t = j;
    }
    if (t < nTags && is_x(t)) return private_use(t);
    if (t < nTags) return (int32_t)aTags[t].nAt;
    return VALUE_OK;
}

int32_t check_media_type7(const char* lpValue, size_t nLength, bool)
{
    size_t k = 0;
    auto restricted_name = [&]() -> bool {
        size_t nStart = k;
        if (k >= nLength || !is_alnum(lpValue[k])) return false;
        ++k;
        while (k < nLength && k - nStart < 127 &&
               (is_alnum(lpValue[k]) || strchr("!#$&-^_.+", lpValue[k])))
            ++k;
        return true;
    };
    auto is_tchar = [](char ch) { return is_alnum(ch) || (ch && strchr("!#$%&'*+-.^_`|~", ch)); };
    if (!restricted_name()) return (int32_t)k;
    if (k >= nLength || lpValue[k] != '/') return (int32_t)k;
    ++k;
    if (!restricted_name()) return (int32_t)k;
    for (;;) {
        while (k < nLength && (lpValue[k] == ' ' || lpValue[k] == '\t')) ++k;
        if (k >= nLength) return VALUE_OK;
        if (lpValue[k] != ';') return (int32_t)k;
        ++k;
        while (k < nLength && (lpValue[k] == ' ' || lpValue[k] == '\t')) ++k;
        if (k >= nLength || lpValue[k] == ';') continue;
        size_t nName = k;
        while (k < nLength && is_tchar(lpValue[k])) ++k;
        if (k == nName) return (int32_t)k;
        if (k >= nLength || lpValue[k] != '=') return (int32_t)k;
        ++k;
        if (k < nLength && lpValue[k] == '"') {
            ++k;
            while (k < nLength && lpValue[k] != '"') {
                if (lpValue[k] == '\\') ++k;
                ++k;
            }
            if (k >= nLength) return (int32_t)nLength;
            ++k;
        } else {
            size_t nVal = k;
            while (k < nLength && is_tchar(lpValue[k])) ++k;
            if (k == nVal) return (int32_t)k;
        }
    }
}

// Enum: stdTag / Integer / extTag, the whole value.
static int32_t check_enum7(const char* lpValue, size_t nLength, bool bFolded)
{
    Cursor c{lpValue, nLength, 0, bFolded, -1};
    if (nLength == 0) return 0;
    if (is_digit(lpValue[0])) {
        uint32_t n;
        take_digits(c, &n);
        return result(c, true);
    }
    size_t n = tag_at(c, 0, true, true);
    if (n == 0) {
        size_t k = (lpValue[0] == '_') ? 1 : 0;
        while (k < nLength && is_tag_char(lpValue[k])) ++k;
        return (int32_t)(k < nLength ? k : 0);
    }
    c.i = n;
    return result(c, true);
}

// A list: items separated by a comma with any blanks around it; with
// bEnum each item an Enum, otherwise any text without a comma (an item may
// be empty).
static int32_t check_list(const char* lpValue, size_t nLength, bool bFolded, bool bEnum)
{
    size_t nAt = 0;
    for (;;) {
        size_t nEnd = nAt;
        while (nEnd < nLength && lpValue[nEnd] != ',') ++nEnd;
        if (bEnum) {
            size_t a = nAt, b = nEnd;
            if (nAt > 0) while (a < b && lpValue[a] == ' ') ++a;
            if (nEnd < nLength) while (b > a && lpValue[b - 1] == ' ') --b;
            int32_t nFail = check_enum7(lpValue + a, b - a, bFolded);
            if (nFail != VALUE_OK) return (int32_t)a + nFail;
        }
        if (nEnd >= nLength) return VALUE_OK;
        nAt = nEnd + 1;
    }
}

// EVENTS_RECORDED: tags (letters, digits, underscores) separated by commas,
// a blank after a comma allowed.
static int32_t check_event_list(const char* lpValue, size_t nLength, bool)
{
    size_t k = 0;
    for (;;) {
        size_t nStart = k;
        while (k < nLength && (is_alnum(lpValue[k]) || lpValue[k] == '_')) ++k;
        if (k == nStart) return (int32_t)k;
        if (k >= nLength) return VALUE_OK;
        if (lpValue[k] != ',') return (int32_t)k;
        ++k;
        while (k < nLength && lpValue[k] == ' ') ++k;
    }
}

// ORDER VALUE_SYNTAX
static const char* const aSyntaxNames[] = {
    "None",        "DateValue", "Date",       "DateExact", "DatePeriod", "DateRange",
    "DateApprox",  "Age",       "Time",       "EventList", "DateValue7", "DateExact7",
    "DatePeriod7", "Age7",      "Time7",      "Latitude7", "Longitude7", "Language7",
    "MediaType7",  "Enum7",     "ListEnum7",  "ListText7",  "Integer7"};
static_assert(sizeof aSyntaxNames / sizeof aSyntaxNames[0] == (size_t)ValueSyntax::Count);

int32_t value_syntax_check(ValueSyntax eSyntax, const char* lpValue, size_t nLength, bool bFolded)
{
    switch (eSyntax) {
    case ValueSyntax::DateValue: return check_date_value(lpValue, nLength, bFolded);
    case ValueSyntax::Date: return check_date_forms(lpValue, nLength, bFolded, FORM_DATE);
    case ValueSyntax::DateExact: return check_date_exact(lpValue, nLength, bFolded);
    case ValueSyntax::DatePeriod: return check_date_forms(lpValue, nLength, bFolded, FORM_PERIOD);
    case ValueSyntax::DateRange: return check_date_forms(lpValue, nLength, bFolded, FORM_RANGE);
    case ValueSyntax::DateApprox: return check_date_forms(lpValue, nLength, bFolded, FORM_APPROX);
    case ValueSyntax::Age: return check_age_at_event(lpValue, nLength, bFolded);
    case ValueSyntax::Time: return check_time_value(lpValue, nLength, bFolded);
    case ValueSyntax::EventList: return check_event_list(lpValue, nLength, bFolded);
    case ValueSyntax::DateValue7: return check_date_value7(lpValue, nLength, bFolded);
    case ValueSyntax::DateExact7: {
        Cursor c{lpValue, nLength, 0, bFolded, -1};
        bool bOk = parse_calendar_date(c, CAL_GREGORIAN, true, false) && need_end(c);
        return result(c, bOk);
    }
    case ValueSyntax::DatePeriod7: return check_date7_forms(lpValue, nLength, bFolded, FORM_PERIOD);
    case ValueSyntax::Age7: return check_age7(lpValue, nLength, bFolded);
    case ValueSyntax::Time7: return check_time7(lpValue, nLength, bFolded);
    case ValueSyntax::Latitude7: return check_latitude7(lpValue, nLength, bFolded);
    case ValueSyntax::Longitude7: return check_longitude7(lpValue, nLength, bFolded);
    case ValueSyntax::Language7: return check_language7(lpValue, nLength, bFolded);
    case ValueSyntax::MediaType7: return check_media_type7(lpValue, nLength, bFolded);
    case ValueSyntax::Enum7: return check_enum7(lpValue, nLength, bFolded);
    case ValueSyntax::ListEnum7: return check_list(lpValue, nLength, bFolded, true);
    case ValueSyntax::ListText7: return check_list(lpValue, nLength, bFolded, false);
    case ValueSyntax::Integer7: {
        size_t k = 0;
        while (k < nLength && is_digit(lpValue[k])) ++k;
        return k == nLength && nLength > 0 ? VALUE_OK : (int32_t)k;
    }
    case ValueSyntax::None:
    case ValueSyntax::Count: break;
    }
    return VALUE_OK;
}

const char* value_syntax_name(ValueSyntax eSyntax)
{
    size_t n = (size_t)eSyntax;
    return n < (size_t)ValueSyntax::Count ? aSyntaxNames[n] : "";
}

ValueSyntax value_syntax_by_name(const char* lpName, size_t nLength)
{
    for (size_t k = 0; k < (size_t)ValueSyntax::Count; ++k)
        if (strlen(aSyntaxNames[k]) == nLength && memcmp(aSyntaxNames[k], lpName, nLength) == 0)
            return (ValueSyntax)k;
    return ValueSyntax::Count;
}
