// The value-type parsers against the standards' own examples and against
// realistic wrong values, each refused at the offset where it goes wrong.
#include <gtest/gtest.h>

#include <cstring>

#include "analysis/valuetypes.h"

namespace {

// One row of a table: a value and the two results expected for it, first with letter case
// significant and then without. Offsets count bytes from 0. For "5 Aug 1901" the strict check
// gives 2, the start of the month word rather than its first lower-case letter, and the folded
// check accepts the value.
struct Case {
    const char* lpValue;
    // An offset may equal the length of the value, which means that it ended too early: "BET 1900"
    // is 8 bytes long and fails at 8.
    int32_t nFail;     // VALUE_OK, or the offset of the first wrong byte
    int32_t nFolded;   // the same without regard to letter case
};

// Keeps the rows short. The tables rely on VALUE_OK being different from offset 0: an empty
// DateValue is refused at 0, while an empty DateValue7 is accepted.
constexpr int32_t OK = VALUE_OK;

// Runs each row twice, strict and folded. The checks are EXPECT, so a failing row does not hide
// the rows after it. A failure is reported at the lines of this helper, so the message has to
// carry the syntax name and the value to identify the row.
void check_table(ValueSyntax eSyntax, const Case* aCases, size_t nCases)
{
    for (size_t k = 0; k < nCases; ++k) {
        const Case& t = aCases[k];
        size_t n = strlen(t.lpValue);
        EXPECT_EQ(value_syntax_check(eSyntax, t.lpValue, n, false), t.nFail)
            << value_syntax_name(eSyntax) << " \"" << t.lpValue << "\"";
        // The word "folded" in the message tells this check from the one above, which prints the
        // same syntax and value.
        EXPECT_EQ(value_syntax_check(eSyntax, t.lpValue, n, true), t.nFolded)
            << value_syntax_name(eSyntax) << " folded \"" << t.lpValue << "\"";
    }
}

// A macro because the row count must be taken where the table is still an array; inside
// check_table it is only a pointer. Pass a real array, as a pointer would compile and give a wrong
// count.
#define CHECK_TABLE(syntax, table) check_table(syntax, table, sizeof table / sizeof table[0])

// The refusals fix where an error is placed. A wrong word is refused at its start ("1 JANUARY
// 1900" at 2), and so is a number out of range ("31 APR 1900" at 0). A number with too many digits
// is refused at the first extra one ("1850/1860" at 7), and a doubled blank at the second blank
// ("5  AUG 1901" would need its month at 2, where the other blank stands, and fails at 1, after
// the one-digit day).
TEST(ValueTypes, DateValue)
{
    const Case aCases[] = {
        // The examples of the 5.5.1 primitives, as written.
        {"FROM JAN 1952 TO JAN 1956", OK, OK},
        {"23 JUL 1935", OK, OK},
        {"13 MAY 1984", OK, OK},
        {"02 OCT 1822", OK, OK},
        {"14 APR 1905", OK, OK},
        {"BEF 1828", OK, OK},
        {"11 JUN 1861", OK, OK},
        {"16 MAR 1864", OK, OK},
        {"2 OCT 1987", OK, OK},
        {"DEC 1859", OK, OK},
        {"14 JUN 1975", OK, OK},
        {"14 MAY 1812", OK, OK},
        {"15 APR 1699/00", OK, OK},
        {"FROM 1904", OK, OK},
        {"TO 1915", OK, OK},
        {"BET 1 JAN 1852 AND 31 DEC 1852", OK, OK},
        {"BET 1 JAN 1852 AND DEC 1852", OK, OK},
        {"BET JAN 1852 AND 31 DEC 1852", OK, OK},
        {"BET JAN 1852 AND DEC 1852", OK, OK},
        {"BET 1 JAN 1920 AND 31 JAN 1920", OK, OK},
        {"MAY 1890", OK, OK},
        {"ABT 12 MAY 1890", OK, OK},
        // Examples the productions refuse: keywords and months in lower case.
        {"from 1900 to 1905", 0, OK},
        {"FROM Jan 1820 TO DEC 1825", 5, OK},
        {"FROM 1904 to 1915", 10, OK},
        {"bet 1904 and 1915", 0, OK},
        // Every form and calendar.
        {"1852", OK, OK},
        {"CAL 1900", OK, OK},
        {"EST JUN 1900", OK, OK},
        {"AFT 1900", OK, OK},
        {"FROM 1915 TO 1904", OK, OK},  // the standard does not order them
        {"INT 1900 (about the year of the flood)", OK, OK},
        {"(the year of the flood)", OK, OK},
        {"(in (some) year)", OK, OK},
        {"@#DGREGORIAN@ 5 AUG 1901", OK, OK},
        {"@#DJULIAN@ 29 FEB 1700", OK, OK},
        {"@#DHEBREW@ 1 TSH 5700", OK, OK},
        {"@#DHEBREW@ ADS 5784", OK, OK},
        {"@#DFRENCH R@ 13 VEND 2", OK, OK},
        {"@#DFRENCH R@ 6 COMP 3", OK, OK},
        {"@#DROMAN@ the ides of March", OK, OK},
        {"BET @#DUNKNOWN@ spring AND @#DUNKNOWN@ autumn", OK, OK},
        {"44 B.C.", OK, OK},
        {"44B.C.", OK, OK},
        {"@#DJULIAN@ 44 B.C.", OK, OK},
        {"29 FEB 1600", OK, OK},
        {"29 FEB 1695/96", OK, OK},
        {"29 FEB 1699/00", OK, OK},  // a dual year's leap years are Julian
        {"29 FEB 1700", 0, 0},
        {"31 DEC 1999", OK, OK},
        // Boundaries.
        {"0 JAN 1900", 0, 0},
        {"31 APR 1900", 0, 0},
        {"32 JAN 1900", 0, 0},
        {"29 FEB 1900", 0, 0},
        {"@#DJULIAN@ 30 FEB 1700", 11, 11},
        {"0", 0, 0},
        {"1 JAN 0", 6, 6},
        {"BET 1900", 8, 8},
        {"BET 1900 AND", 12, 12},
        {"BET 1900 TO 1910", 9, 9},
        {"FROM 1900 AND 1910", 10, 10},
        {"@#DJULIAN@ 1699/00", 15, 15},
        {"@#DHEBREW@ 5 JAN 5700", 13, 13},
        {"@#DHEBREW@ 30 TVT 5700", 11, 11},
        {"@#DFRENCH R@ 7 COMP 3", 13, 13},
        {"5 AUG 1901 B.C.", 11, 11},
        {"AUG 1901 B.C.", 9, 9},
        {"INT 1900", 8, 8},
        {"INT 1900 about", 9, 9},
        {"()", 1, 1},
        {"(flood) 1900", 7, 7},
        {"(unclosed", 9, 9},
        {"@#DROMAN@", 9, 9},
        {"@#DCHINESE@ 1900", 0, 0},
        // Realistic wrong dates.
        {"06/24/1873", 5, 5},
        {"1850/1860", 7, 7},
        {"abt. 1066 or 1094", 0, 0},
        {"9/19/16, 11:40 AM", 4, 4},
        {"22 AUG 1877 SG", 12, 12},
        {"5 Aug 1901", 2, OK},
        {"ABT 1066 OR 1094", 9, 9},
        {"ABT. 1066", 0, 0},
        {"1 JANUARY 1900", 2, 2},
        {"JANUARY 1900", 0, 0},
        {"1900-05-12", 4, 4},
        {"12.05.1900", 2, 2},
        {"5 AUG", 5, 5},
        {"AUG", 3, 3},
        {"5 AUG 1901 ", 10, 10},
        {" 5 AUG 1901", 0, 0},
        {"5  AUG 1901", 1, 1},
        {"5 AUG  1901", 6, 6},
        {"BETWEEN 1900 AND 1910", 0, 0},
        {"BEF.1900", 0, 0},
        {"about 1900", 0, 0},
        {"c. 1900", 0, 0},
        {"1900?", 4, 4},
        {"circa 1900", 0, 0},
        {"1890s", 4, 4},
        {"Unknown", 0, 0},
        {"DECEASED", 0, 0},
        {"1st JAN 1900", 1, 1},
        {"JAN 5 1900", 6, 6},
        {"105 JAN 1900", 2, 2},
        {"ABT", 3, 3},
        {"FROM", 4, 4},
        {"TO", 2, 2},
        {"1900 TO 1910", 5, 5},
        {"1900 - 1910", 5, 5},
        {"1900/1", 6, 6},
        {"1900/123", 7, 7},
        {"@#DGREGORIAN@5 AUG 1901", 0, 0},
        {"@#DGREGORIAN 5 AUG 1901", 0, 0},
        {"", 0, 0},
    };
    // The leap-year rows depend on the calendar. Without an escape 29 FEB 1700 is refused, while
    // the Julian escape accepts it. Under that escape 30 FEB 1700 fails at 11: ten bytes of
    // escape, one blank, then the day.
    CHECK_TABLE(ValueSyntax::DateValue, aCases);
}

TEST(ValueTypes, DateFormsOfTheirOwn)
{
    // Day, month and year are all required. "AUG 1901" and "ABT 5 AUG 1901" are refused at once,
    // but "1901" only at 4, its end.
    const Case aExact[] = {
        {"5 AUG 1901", OK, OK}, {"05 AUG 1901", OK, OK}, {"1 JAN 1699/00", OK, OK},
        {"AUG 1901", 0, 0},     {"1901", 4, 4},          {"5 aug 1901", 2, OK},
        {"ABT 5 AUG 1901", 0, 0},
    };
    CHECK_TABLE(ValueSyntax::DateExact, aExact);
    // A period must open with FROM or TO, so a plain date and a range, both good as DateValue, are
    // refused at 0 here.
    const Case aPeriod[] = {
        {"FROM 1900 TO 1910", OK, OK}, {"TO 1910", OK, OK}, {"1900", 0, 0}, {"BET 1900 AND 1910", 0, 0},
    };
    CHECK_TABLE(ValueSyntax::DatePeriod, aPeriod);
    const Case aRange[] = {{"BET 1900 AND 1910", OK, OK}, {"FROM 1900", 0, 0}};
    CHECK_TABLE(ValueSyntax::DateRange, aRange);
}

TEST(ValueTypes, AgeAtEvent)
{
    // Units come in the order y, m, d, each at most once. A unit out of order is refused at its
    // letter, not at its number: in "8m 4y" the y stands at 4. Years take three digits and months
    // two, so "1000y" fails at 3 and "120m" at 2. The blank after < or > is optional.
    const Case aCases[] = {
        {"STILLBORN", OK, OK}, {"INFANT", OK, OK},   {"CHILD", OK, OK},    {"4y 8m 10d", OK, OK},
        {"4y", OK, OK},        {"8m", OK, OK},       {"10d", OK, OK},      {"4y 10d", OK, OK},
        {"8m 10d", OK, OK},    {"> 4y", OK, OK},     {"<1y", OK, OK},      {"0y", OK, OK},
        {"101y", OK, OK},      {"< CHILD", OK, OK},
        {"child", 0, OK},      {"0Y", 1, OK},        {"4Y 8M", 1, OK},     {"4", 1, 1},
        {"4 years", 1, 1},     {"4y8m", 2, 2},       {"8m 4y", 4, 4},      {"4y 4y", 4, 4},
        {"4y ", 2, 2},         {"y", 0, 0},          {"1000y", 3, 3},      {"120m", 2, 2},
        {"4.5y", 1, 1},        {"about 4y", 0, 0},   {"CHILD 4y", 6, 6},   {"", 0, 0},
        {"4w", 1, 1},
    };
    CHECK_TABLE(ValueSyntax::Age, aCases);
}

TEST(ValueTypes, TimeValue)
{
    // An hour out of range is refused at its start ("24:00" at 0), but one with too many digits at
    // the extra digit ("123:00" at 2). Hours may have one digit, minutes may not: "12:5" fails at
    // 4, its end.
    const Case aCases[] = {
        {"13:08:22", OK, OK}, {"13:08", OK, OK},    {"00:00:00.25", OK, OK}, {"9:05", OK, OK},
        {"23:59:59", OK, OK},
        {"24:00", 0, 0},      {"12:60", 3, 3},     {"12:30:60", 6, 6},      {"12", 2, 2},
        {"12:5", 4, 4},       {"123:00", 2, 2},    {"12:00:00.", 9, 9},     {"11:40 AM", 5, 5},
        {"12:00Z", 5, 5},     {"", 0, 0},          {"12h30", 2, 2},
    };
    CHECK_TABLE(ValueSyntax::Time, aCases);
}

TEST(ValueTypes, EventList)
{
    // The comma is required and the blank after it optional. A comma must be followed by another
    // tag, so "BIRT," fails at 5, its end.
    const Case aCases[] = {
        {"BIRT, DEAT, MARR", OK, OK}, {"BIRT,DEAT", OK, OK}, {"BIRT", OK, OK},
        {"BIRT DEAT", 4, 4},          {"BIRT,", 5, 5},       {"", 0, 0},
    };
    CHECK_TABLE(ValueSyntax::EventList, aCases);
}

TEST(ValueTypes, SevenDates)
{
    // Unlike DateValue, this syntax accepts an empty value, names calendars by plain words, and
    // refuses dual years, phrases and @#D escapes. An epoch depends on the calendar: "JULIAN 44
    // BCE" passes, while "FRENCH_R 2 BCE" fails at 11, where BCE begins.
    const Case aValue[] = {
        {"", OK, OK},
        {"2 JAN 2019", OK, OK},
        {"JULIAN 5 APR 1700", OK, OK},
        {"HEBREW 1 TSH 5700", OK, OK},
        {"FRENCH_R 1 VEND 2", OK, OK},
        {"_MYCAL 7 _DAY 22", OK, OK},
        {"1 _MONTH 1900", OK, OK},
        {"1900 _ERA", OK, OK},            // a year and an extension epoch
        {"_MYCAL 12 _ERA", OK, OK},
        {"1 _MONTH 1900 _ERA", OK, OK},
        {"44 BCE", OK, OK},
        {"JULIAN 44 BCE", OK, OK},
        {"BET 1900 AND 1910", OK, OK},
        {"FROM 1900 TO 1910", OK, OK},
        {"ABT 1900", OK, OK},
        {"AFT 1 JAN 1900", OK, OK},
        {"FRENCH_R 2 BCE", 11, 11},
        {"1699/00", 4, 4},
        {"INT 1900 (flood)", 0, 0},
        {"(flood)", 0, 0},
        {"@#DJULIAN@ 1700", 0, 0},
        {"1 jan 1900", 2, OK},
        {"FRENCH_R 23 COMP 38", OK, OK},  // 7.0 bounds days by 36 only
        {"37 JAN 1900", 0, 0},
        {"0 JAN 1900", 0, 0},
        {"1 JAN 1900 B.C.", 11, 11},
        {"BET 1900", 8, 8},
        {"1900 ", 4, 4},
        {"GREGORIAN", 9, 9},
    };
    CHECK_TABLE(ValueSyntax::DateValue7, aValue);
    // The empty value is refused here, although DateValue7 and DatePeriod7 accept it. A dual year
    // fails at its slash, offset 10.
    const Case aExact[] = {{"2 JAN 2019", OK, OK}, {"JAN 2019", 0, 0}, {"2 JAN 2019/20", 10, 10}, {"", 0, 0}};
    CHECK_TABLE(ValueSyntax::DateExact7, aExact);
    const Case aPeriod[] = {{"", OK, OK}, {"TO 1900", OK, OK}, {"1900", 0, 0}};
    CHECK_TABLE(ValueSyntax::DatePeriod7, aPeriod);
}

TEST(ValueTypes, SevenAgeAndTime)
{
    // Here the blank after < or > is required, so ">25y" fails at 1, whereas Age accepts "<1y".
    // Weeks are a unit between months and days, and the word STILLBORN is no longer a value.
    const Case aAge[] = {
        {"", OK, OK},   {"> 25y", OK, OK}, {"< 3m 2w", OK, OK}, {"1y 2m 3w 4d", OK, OK}, {"0y", OK, OK},
        {">25y", 1, 1}, {"25Y", 2, OK},    {"3w 2m", 4, 4},     {"STILLBORN", 0, 0},
    };
    CHECK_TABLE(ValueSyntax::Age7, aAge);
    // A closing Z is accepted, which Time refuses. It must be a capital unless case is folded.
    const Case aTime[] = {
        {"02:50", OK, OK}, {"2:50", OK, OK}, {"23:59:59.999Z", OK, OK}, {"12:00Z", OK, OK},
        {"24:00:00", 0, 0}, {"12:60", 3, 3}, {"12:00:61", 6, 6}, {"12:00z", 5, OK},
    };
    CHECK_TABLE(ValueSyntax::Time7, aTime);
}

TEST(ValueTypes, SevenPlacesLanguagesMediaAndTags)
{
    // The letter is required and the degrees stop at 90. "N91" is refused at the start of its
    // number, but "N180" at 3, its third digit. A decimal point needs a digit after it, so "N18."
    // fails at its end.
    const Case aLat[] = {
        {"N18.150944", OK, OK}, {"S0", OK, OK}, {"N90", OK, OK}, {"N91", 1, 1},
        {"18.150944", 0, 0},    {"N18.", 4, 4}, {"N180", 3, 3},  {"n18.1", 0, OK},
    };
    CHECK_TABLE(ValueSyntax::Latitude7, aLat);
    // Three digits are allowed here, up to 180: "W181" fails at 1 for its value, "E1800" at 4 for
    // its fourth digit.
    const Case aLong[] = {
        {"E168.150944", OK, OK}, {"W180", OK, OK}, {"E0", OK, OK}, {"W181", 1, 1}, {"E1800", 4, 4}, {"N18", 0, 0},
    };
    CHECK_TABLE(ValueSyntax::Longitude7, aLong);
    // A subtag holds at most 8 characters, so "toolongsubtag" fails at 8, its ninth letter. A
    // single-letter subtag needs another after it: "en-a" and "en-US-x" both fail at their ends.
    const Case aLang[] = {
        {"en", OK, OK},         {"en-US", OK, OK},     {"zh-Hant-TW", OK, OK}, {"i-klingon", OK, OK},
        {"x-private", OK, OK},  {"sl-rozaj-biske", OK, OK}, {"de-CH-1901", OK, OK},
        {"en-a-bbb-x-a-ccc", OK, OK},
        {"English", OK, OK},   // 5 to 8 letters: a registered language subtag
        {"e", 0, 0},            {"en_US", 2, 2},       {"en-", 3, 3},          {"en-a", 4, 4},
        {"toolongsubtag", 8, 8}, {"", 0, 0},           {"en-US-x", 7, 7},
    };
    CHECK_TABLE(ValueSyntax::Language7, aLang);
    // A parameter needs a value, so "text/plain; charset" fails at 19, its end. A quoted value may
    // contain a blank.
    const Case aMedia[] = {
        {"text/plain", OK, OK}, {"image/jpeg", OK, OK}, {"text/html; charset=utf-8", OK, OK},
        {"text/plain;a=\"b c\"", OK, OK},
        {"jpeg", 4, 4},         {"image/", 6, 6},       {"text/plain; charset", 19, 19}, {"", 0, 0},
    };
    CHECK_TABLE(ValueSyntax::MediaType7, aMedia);
    const Case aEnum[] = {{"BIRTH", OK, OK}, {"_CUSTOM", OK, OK}, {"12", OK, OK},
                          {"birth", 0, OK},  {"_", 0, 0},         {"A B", 1, 1}};
    CHECK_TABLE(ValueSyntax::Enum7, aEnum);
    // Items follow the Enum7 rule for letter case; the offset counts from the start of the whole
    // list, so "wife" is refused at 6.
    const Case aList[] = {{"HUSB, WIFE", OK, OK}, {"HUSB,WIFE", OK, OK}, {"HUSB,", 5, 5}, {"HUSB, wife", 6, OK}};
    CHECK_TABLE(ValueSyntax::ListEnum7, aList);
    const Case aInteger[] = {{"0", OK, OK}, {"12", OK, OK}, {"", 0, 0}, {"-1", 0, 0}, {"1.5", 1, 1}, {"3 ", 1, 1}};
    CHECK_TABLE(ValueSyntax::Integer7, aInteger);
}

// Every syntax must have a name that leads back to it. Two syntaxes sharing a name would fail,
// since the lookup can return only one of them.
TEST(ValueTypes, NamesRoundTrip)
{
    // Count serves as the end of the enumeration, so the loop relies on the values running from 0
    // without gaps. A syntax added before Count is covered without a change here.
    for (size_t k = 0; k < (size_t)ValueSyntax::Count; ++k) {
        const char* lpName = value_syntax_name((ValueSyntax)k);
        EXPECT_EQ(value_syntax_by_name(lpName, strlen(lpName)), (ValueSyntax)k);
    }
    // Count is also the answer for an unknown name; 8 is the length of the text passed.
    EXPECT_EQ(value_syntax_by_name("Nonsense", 8), ValueSyntax::Count);
}

} // namespace
