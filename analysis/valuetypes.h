// Value syntaxes: one small parser per data type of the GEDCOM standards,
// each a pure function of the value's bytes.
//
// A parser answers VALUE_OK (-1) when the whole value is of its type, or
// the offset (0 .. nLength) of the first byte at which it stops being so:
// for "06/24/1873" as a date that is 5, the second "/". The value is exactly
// the bytes given: blanks around it are not removed (a leading blank fails
// at 0, a trailing one at its own offset), so a caller that wants to tell
// blanks apart from the rest trims first and asks again.
//
// Letter case is that of the productions: date keywords and month names
// upper case, the age labels y, m, d lower case. With bFolded set, letters
// compare without regard to case, so a caller can tell a value that is only
// in the wrong case (fails, then passes folded) from one that is wrong.
//
// The 5.5 and 5.5.1 date forms (one set for both):
//   DATE_VALUE   <DATE> | <DATE_PERIOD> | <DATE_RANGE> | <DATE_APPROXIMATED>
//                | INT <DATE> (<DATE_PHRASE>) | (<DATE_PHRASE>)
//   DATE         [<DATE_CALENDAR_ESCAPE> ]<DATE_CALENDAR>
//   DATE_GREG    <YEAR_GREG>[B.C.] | <MONTH> <YEAR_GREG> | <DAY> <MONTH> <YEAR_GREG>
//   DATE_JULN    as DATE_GREG with <YEAR> (no dual year)
//   DATE_HEBR    as DATE_JULN with the Hebrew months, DATE_FREN with the French
//   @#DROMAN@ and @#DUNKNOWN@ take any text (up to a TO or AND that ends it)
//   YEAR_GREG    <NUMBER> | <NUMBER>/<DIGIT><DIGIT>
// A day is one or two digits within its month (February 29 only in a leap
// year of its calendar, either year of a dual year); a year is not 0. B.C.
// follows a year that stands alone, with or without a blank before it.
// A day and month without a year is a date phrase, not a date.
//
// 7.0's types follow its ABNF: DateValue, DateExact, DatePeriod (each may be
// empty), Time, Age, Latitude, Longitude, Language (BCP 47 well-formed),
// MediaType, Enum (a standard or extension tag), the two lists and Integer.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t VALUE_OK = -1;

// Every syntax a parser knows. ORDER VALUE_SYNTAX: the names in
// value_syntax_name follow this order.
enum class ValueSyntax : uint8_t {
    None,          // no syntax of its own (text, or a closed list in the facts)
    DateValue,     // 5.5 / 5.5.1 DATE_VALUE
    Date,          // DATE: an optional escape and a calendar date
    DateExact,     // DATE_EXACT: day, month, Gregorian year
    DatePeriod,    // DATE_PERIOD
    DateRange,     // DATE_RANGE
    DateApprox,    // DATE_APPROXIMATED
    Age,           // AGE_AT_EVENT
    Time,          // TIME_VALUE
    EventList,     // EVENTS_RECORDED: tags separated by commas
    DateValue7,    // 7.0 DateValue
    DateExact7,    // 7.0 DateExact
    DatePeriod7,   // 7.0 DatePeriod
    Age7,          // 7.0 Age
    Time7,         // 7.0 Time
    Latitude7,     // 7.0 Latitude
    Longitude7,    // 7.0 Longitude
    Language7,     // 7.0 Language (a BCP 47 tag)
    MediaType7,    // 7.0 MediaType
    Enum7,         // 7.0 Enum: one tag
    ListEnum7,     // 7.0 List:Enum
    ListText7,     // 7.0 List:Text
    Integer7,      // 7.0 Integer: digits
    Count
};

// VALUE_OK, or the offset where lpValue (nLength bytes) stops being of the
// syntax. ValueSyntax::None accepts everything.
int32_t value_syntax_check(ValueSyntax eSyntax, const char* lpValue, size_t nLength, bool bFolded);

// The syntax's name as the facts files write it ("DateValue", "Age", ...),
// and the syntax of a name (ValueSyntax::Count when unknown).
const char* value_syntax_name(ValueSyntax eSyntax);
ValueSyntax value_syntax_by_name(const char* lpName, size_t nLength);

// One parser per type, as value_syntax_check calls them.
int32_t check_date_value(const char* lpValue, size_t nLength, bool bFolded);
int32_t check_date_exact(const char* lpValue, size_t nLength, bool bFolded);
int32_t check_age_at_event(const char* lpValue, size_t nLength, bool bFolded);
int32_t check_time_value(const char* lpValue, size_t nLength, bool bFolded);
int32_t check_date_value7(const char* lpValue, size_t nLength, bool bFolded);
int32_t check_age7(const char* lpValue, size_t nLength, bool bFolded);
int32_t check_time7(const char* lpValue, size_t nLength, bool bFolded);
int32_t check_latitude7(const char* lpValue, size_t nLength, bool bFolded);
int32_t check_longitude7(const char* lpValue, size_t nLength, bool bFolded);
int32_t check_language7(const char* lpValue, size_t nLength, bool bFolded);
int32_t check_media_type7(const char* lpValue, size_t nLength, bool bFolded);
