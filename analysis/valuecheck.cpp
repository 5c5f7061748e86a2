// Value checks by type.
#include "analysis/valuecheck.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "analysis/counters.h"
#include "analysis/dialect.h"
#include "analysis/findings.h"
#include "analysis/values.h"
#include "analysis/valuetypes.h"
#include "ged/gedask.h"
#include "ged/gedcopy.h"
#include "ged/gedset.h"
#include "ged/gedtree.h"
#include "sys/handles.h"
#include "sys/platform.h"

namespace {

struct ValueType {
    std::string sName;
    int32_t nMin = -1, nMax = -1;        // size in characters; -1: none given
    ValueSyntax eSyntax = ValueSyntax::None;
    std::vector<std::string> aValues;    // a closed list, in its letter case
};

// What a grammar line's value text allows.
struct ValueRule {
    bool bNone = false;        // no value at all
    bool bNull = false;        // may be empty
    bool bPointer = false;     // may be a pointer
    std::string sPointerTo;    // the record type pointed to ("FAM")
    std::vector<std::string> aLiterals;  // literal values ("Y")
    std::string sText;         // the grammar's value text, for messages
    std::string sTypeName;     // "<DATE_VALUE>"; empty when no text type
    int32_t nType = -1;        // index in aTypes; -1 when the facts lack it
    int32_t nEnumType = -1;    // 7.0: the list a generic <Enum> takes here
};

const char szHookPrefix[] = "- check_value ";

ValueCheckLevel eLevel = VALUE_CHECKS_UNSET;
bool bFactsRead = false;
bool bActive = false;
std::vector<ValueType> aTypes;
std::unordered_map<std::string, int32_t> mapTypes;    // name -> index
std::unordered_map<std::string, int32_t> mapTagTypes; // "PARENT.TAG" -> index
std::vector<ValueRule> aRules;
std::unordered_map<std::string, int32_t> mapRules;    // key -> index
// Hook lines whose rule has been read, and their rules (check_value_type);
// emptied whenever the rules are.
NODE* aCachedHooks[256];
size_t aCachedRules[256];

void forget_cached_hooks()
{
    for (NODE*& nd : aCachedHooks) nd = nullptr;
}

// ---- Facts -------------------------------------------------------------------

// Splits a line at tabs into at most nMax fields.
size_t split_tabs(char* lpLine, char** aFields, size_t nMax)
{
    size_t n = 0;
    char* p = lpLine;
    while (n < nMax) {
        aFields[n++] = p;
        char* lpTab = strchr(p, '\t');
        if (!lpTab) break;
        *lpTab = '\0';
        p = lpTab + 1;
    }
    return n;
}

bool parse_size(const char* lpText, int32_t* pnMin, int32_t* pnMax)
{
    if (strcmp(lpText, "-") == 0) {
        *pnMin = *pnMax = -1;
        return true;
    }
    char* lpEnd = nullptr;
    long nMin = strtol(lpText, &lpEnd, 10);
    if (lpEnd == lpText || *lpEnd != ':' || nMin < 0 || nMin > 100000) return false;
    const char* lpMax = lpEnd + 1;
    long nMax = strtol(lpMax, &lpEnd, 10);
    if (lpEnd == lpMax || *lpEnd != '\0' || nMax < nMin || nMax > 100000) return false;
    *pnMin = (int32_t)nMin;
    *pnMax = (int32_t)nMax;
    return true;
}

bool read_fact_line(char* lpLine)
{
    char* aFields[6] = {};
    size_t n = split_tabs(lpLine, aFields, 6);
    if (strcmp(aFields[0], "FACTS") == 0) return n == 2;
    if (strcmp(aFields[0], "TYPE") == 0) {
        if (n != 5 || !*aFields[1]) return false;
        ValueType t;
        t.sName = aFields[1];
        if (!parse_size(aFields[2], &t.nMin, &t.nMax)) return false;
        if (strcmp(aFields[3], "-") != 0) {
            t.eSyntax = value_syntax_by_name(aFields[3], strlen(aFields[3]));
            if (t.eSyntax == ValueSyntax::Count) return false;
        }
        if (strcmp(aFields[4], "-") != 0) {
            for (char* p = aFields[4];;) {
                char* lpBar = strchr(p, '|');
                if (lpBar) *lpBar = '\0';
                if (*p) t.aValues.emplace_back(p);
                if (!lpBar) break;
                p = lpBar + 1;
            }
        }
        mapTypes[t.sName] = (int32_t)aTypes.size();
        aTypes.push_back(std::move(t));
        return true;
    }
    if (strcmp(aFields[0], "TAG") == 0) {
        if (n != 3) return false;
        auto it = mapTypes.find(aFields[2]);
        if (it == mapTypes.end()) return false;
        mapTagTypes[aFields[1]] = it->second;
        return true;
    }
    return false;
}

std::string facts_name_for(const char* lpGrammarName)
{
    std::string s = lpGrammarName ? lpGrammarName : "";
    size_t n = s.size();
    if (n > 4 && s.compare(n - 4, 4, ".gmr") == 0) s.resize(n - 4);
    return s + ".facts";
}

// ---- Rules -------------------------------------------------------------------

std::string trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '[' || s[a] == ']')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '[' || s[b - 1] == ']')) --b;
    return s.substr(a, b - a);
}

// The value text of a grammar context, without its cardinality.
std::string grammar_value_text(NODE* ndContext)
{
    const char* lpValue = ged_get_value(ndContext);
    std::string s = lpValue ? lpValue : "";
    size_t nBrace = s.find('{');
    if (nBrace != std::string::npos) s.resize(nBrace);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Compiles a value text; false when it names no type (a text such as the
// grammar's own SIGNATURE line).
bool compile_rule(const std::string& sText, ValueRule* pRule)
{
    pRule->sText = sText;
    if (sText.empty()) {
        pRule->bNone = true;
        return true;
    }
    if (sText.find_first_of("<@[") == std::string::npos) return false;
    size_t nAt = 0;
    while (nAt <= sText.size()) {
        size_t nBar = sText.find('|', nAt);
        if (nBar == std::string::npos) nBar = sText.size();
        std::string sAlt = trimmed(sText.substr(nAt, nBar - nAt));
        nAt = nBar + 1;
        if (sAlt.empty()) continue;
        if (sAlt == "<NULL>") {
            pRule->bNull = true;
        } else if (sAlt.size() > 4 && sAlt.compare(0, 2, "@<") == 0 && sAlt.compare(sAlt.size() - 2, 2, ">@") == 0) {
            pRule->bPointer = true;
            size_t nColon = sAlt.find(':');
            pRule->sPointerTo = nColon == std::string::npos ? "" : sAlt.substr(nColon + 1, sAlt.size() - nColon - 3);
        } else if (sAlt.front() == '<' && sAlt.back() == '>') {
            if (pRule->sTypeName.empty()) {
                pRule->sTypeName = sAlt;
                auto it = mapTypes.find(sAlt.substr(1, sAlt.size() - 2));
                if (it != mapTypes.end()) pRule->nType = it->second;
            }
        } else {
            pRule->aLiterals.push_back(sAlt);
        }
    }
    return true;
}

bool is_hook_line(NODE* nd)
{
    const char* lpTag = ged_get_tag(nd);
    return lpTag && (*lpTag == '-' || *lpTag == '+');
}

// The tag of nd as a string (up to a blank).
std::string tag_of(NODE* nd)
{
    const char* lpTag = nd ? ged_get_tag(nd) : nullptr;
    if (!lpTag) return "";
    size_t n = 0;
    while (lpTag[n] && lpTag[n] != ' ') ++n;
    return std::string(lpTag, n);
}

int16_t attach_rule(int16_t, NODE* ndContext, void*, void*)
{
    if (is_hook_line(ndContext)) return 1;
    NODE* ndParent = ged_get_parent(ndContext);
    if (!ndParent) return 1;  // the view root
    std::string sText = grammar_value_text(ndContext);
    // A generic enumeration takes its list from its tag and its parent's.
    int32_t nEnumType = -1;
    if (!mapTagTypes.empty() && sText.find("Enum>") != std::string::npos) {
        auto it = mapTagTypes.find(tag_of(ndParent) + "." + tag_of(ndContext));
        if (it != mapTagTypes.end()) nEnumType = it->second;
    }
    std::string sKey = nEnumType < 0 ? sText : sText + "\t" + aTypes[(size_t)nEnumType].sName;
    int32_t nRule;
    auto it = mapRules.find(sKey);
    if (it != mapRules.end()) {
        nRule = it->second;
        if (nRule < 0) return 1;
    } else {
        ValueRule rule;
        if (!compile_rule(sText, &rule)) {
            mapRules.emplace(sKey, -1);
            return 1;
        }
        const ValueType* pType = rule.nType >= 0 ? &aTypes[(size_t)rule.nType] : nullptr;
        if (pType && pType->aValues.empty() &&
            (pType->eSyntax == ValueSyntax::Enum7 || pType->eSyntax == ValueSyntax::ListEnum7))
            rule.nEnumType = nEnumType;
        nRule = (int32_t)aRules.size();
        mapRules.emplace(sKey, nRule);
        aRules.push_back(std::move(rule));
    }
    char szHook[40];
    snprintf(szHook, sizeof szHook, "%s%ld", szHookPrefix, (long)nRule);
    NODE* ndHook = ged_copy_node(szHook, nullptr, nullptr);
    if (ndHook) ged_connect_child(ndContext, ndHook, 1);
    return 1;
}

// ---- Judging -------------------------------------------------------------------

// Characters in p[0..n): code points when the bytes are UTF-8, else bytes.
size_t count_characters(const char* p, size_t n)
{
    size_t nChars = 0;
    for (size_t k = 0; k < n;) {
        unsigned char ch = (unsigned char)p[k];
        size_t nLen = ch < 0x80 ? 1 : (ch >> 5) == 6 ? 2 : (ch >> 4) == 14 ? 3 : (ch >> 3) == 30 ? 4 : 0;
        if (nLen == 0 || k + nLen > n) return n;
        for (size_t j = 1; j < nLen; ++j)
            if (((unsigned char)p[k + j] >> 6) != 2) return n;
        k += nLen;
        ++nChars;
    }
    return nChars;
}

bool equal_folded(const char* p, size_t n, const std::string& s)
{
    if (s.size() != n) return false;
    for (size_t k = 0; k < n; ++k) {
        unsigned char a = (unsigned char)p[k], b = (unsigned char)s[k];
        if (a >= 'a' && a <= 'z') a = (unsigned char)(a - 32);
        if (b >= 'a' && b <= 'z') b = (unsigned char)(b - 32);
        if (a != b) return false;
    }
    return true;
}

// 0: in the list; 1: in it but for letter case; 2: not in it.
int list_membership(const std::vector<std::string>& aValues, const char* p, size_t n)
{
    for (const std::string& s : aValues)
        if (s.size() == n && memcmp(s.data(), p, n) == 0) return 0;
    for (const std::string& s : aValues)
        if (equal_folded(p, n, s)) return 1;
    return 2;
}

bool looks_like_pointer(const char* p, size_t n)
{
    if (n < 3 || p[0] != '@' || p[1] == '#' || p[n - 1] != '@') return false;
    for (size_t k = 1; k + 1 < n; ++k)
        if (p[k] == '@' || p[k] == ' ') return false;
    return true;
}

// The start of an overlong value as a size finding shows it: its first
// SHOWN_CHARACTERS characters and "...", so the finding stays one line of the
// report.
constexpr size_t SHOWN_CHARACTERS = 24;

std::string shown_start(const char* p, size_t n)
{
    size_t k = 0, nChars = 0;
    while (k < n && nChars < SHOWN_CHARACTERS) {
        ++k;
        while (k < n && ((unsigned char)p[k] >> 6) == 2) ++k;
        ++nChars;
    }
    std::string s(p, k);
    if (k < n) s += "...";
    return s;
}

std::string_view sv(const char* p, size_t n) { return std::string_view(p, n); }

// A number as text in szArea (24 bytes).
std::string_view number_text(long n, char* szArea)
{
    int nLen = snprintf(szArea, 24, "%ld", n);
    return std::string_view(szArea, nLen > 0 ? (size_t)nLen : 0);
}

// One value finding: counter, value work file and the findings sink. The
// message is "The <tag> in record (<record's top line>) " and the parts. A
// line that today's checks report is left to them.
void report(NODE* ndData, std::initializer_list<std::string_view> aParts)
{
    if (classic_value_check_reports(ndData)) return;
    increment_value_error_count();
    // The text is made only when something keeps it: past the report's
    // limit the value work file does not.
    bool bSink = findings_active();
    FILE* fpValue = get_value_file_for_finding();
    if (!bSink && !fpValue) return;
    static std::string sMessage;  // kept from finding to finding
    sMessage.assign("The ");
    const char* lpTag = ged_get_tag(ndData);
    size_t nTag = 0;
    while (lpTag && lpTag[nTag] && lpTag[nTag] != ' ') ++nTag;
    sMessage.append(lpTag ? lpTag : "", nTag);
    sMessage.append(" in record (");
    const char* lpRecord = ged_get_line(ged_get_root(ndData));
    sMessage.append(lpRecord ? lpRecord : "");
    sMessage.append(") ");
    for (std::string_view s : aParts) sMessage.append(s.data(), s.size());
    if (bSink) findings_add(FINDING_VALUE, -1, ndData, "%s", sMessage.c_str());
    if (fpValue) {
        sMessage += '\n';
        fwrite(sMessage.data(), 1, sMessage.size(), fpValue);
    }
}

// Judges one list item or a whole value against a type.
void judge_typed(NODE* ndData, const ValueRule& rule,
                 const ValueType* pType, const ValueType* pEnum, const char* p, size_t n)
{
    char szNumber[24];
    const char* lpTypeName = rule.sTypeName.c_str();
    if (pType && pType->eSyntax != ValueSyntax::None) {
        int32_t nFail = value_syntax_check(pType->eSyntax, p, n, false);
        if (nFail != VALUE_OK) {
            if (value_syntax_check(pType->eSyntax, p, n, true) == VALUE_OK)
                report(ndData, {"is not in the letter case of ", lpTypeName, ": ", sv(p, n), "."});
            else
                report(ndData, {"is not a valid ", lpTypeName, ": ", sv(p, n), "."});
            return;
        }
    }
    const ValueType* pList = pEnum ? pEnum : (pType && !pType->aValues.empty() ? pType : nullptr);
    if (pList) {
        bool bSeven = pEnum != nullptr;
        bool bList = (pType && (pType->eSyntax == ValueSyntax::EventList || pType->eSyntax == ValueSyntax::ListEnum7));
        size_t nAt = 0;
        for (;;) {
            size_t nEnd = bList ? nAt : n;
            while (bList && nEnd < n && p[nEnd] != ',') ++nEnd;
            size_t a = nAt, b = nEnd;
            while (a < b && p[a] == ' ') ++a;
            while (b > a && p[b - 1] == ' ') --b;
            bool bExtension = bSeven && b > a && p[a] == '_';
            int nIn = bExtension ? 0 : list_membership(pList->aValues, p + a, b - a);
            const char* lpListName = pEnum ? lpTypeName : lpTypeName;
            if (nIn == 1) {
                report(ndData, {"is not in the letter case of ", lpListName, ": ", sv(p, n), "."});
                return;
            }
            if (nIn == 2) {
                report(ndData, {"is not one of the values of ", lpListName, ": ", sv(p, n), "."});
                return;
            }
            if (nEnd >= n) break;
            nAt = nEnd + 1;
        }
    }
    // Characters are never more than bytes nor fewer than a quarter of them,
    // so most values need no count.
    if (pType && pType->nMax >= 0 && (n > (size_t)pType->nMax || n / 4 < (size_t)pType->nMin)) {
        size_t nChars = count_characters(p, n);
        if ((int64_t)nChars > pType->nMax)
            report(ndData, {"is longer than the ", number_text(pType->nMax, szNumber), " characters of ", lpTypeName, ": ",
                            shown_start(p, n), "."});
        else if ((int64_t)nChars < pType->nMin)
            report(ndData, {"is shorter than the ", number_text(pType->nMin, szNumber), " characters of ", lpTypeName, ": ",
                            sv(p, n), "."});
    }
}

bool is_white(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// ged_get_value_raw without its general case for the common line: a data
// line's text begins with its tag unless it holds an identifier or blanks.
const char* value_of(NODE* nd)
{
    const char* p = nd->line;
    if (!p || *p == '@' || is_white(*p)) return ged_get_value_raw(nd);
    while (*p && !is_white(*p)) ++p;
    return *p ? p + 1 : p;
}

void judge(NODE* ndData, const ValueRule& rule)
{
    const char* lpRaw = value_of(ndData);
    const char* lpValue = lpRaw ? lpRaw : "";
    size_t n = strlen(lpValue);

    // An all-blank value counts as empty.
    size_t nBlank = 0;
    while (nBlank < n && lpValue[nBlank] == ' ') ++nBlank;
    if (nBlank == n) {
        if (rule.bNone || rule.bNull) return;
        // 7.0's dates and ages may be empty (a PHRASE beneath says it).
        if (rule.nType >= 0 && aTypes[(size_t)rule.nType].eSyntax != ValueSyntax::None &&
            value_syntax_check(aTypes[(size_t)rule.nType].eSyntax, "", 0, false) == VALUE_OK)
            return;
        // 7.0 takes a missing payload for the empty string, and a Text may
        // be empty ("1 EVEN" is an event with an empty description).
        if (dialect_is_gedcom7() && rule.sText == "<Text>") return;
        // CONT and CONC carry the lines of a text, and a text may hold an
        // empty line.
        std::string sTag = tag_of(ndData);
        if (sTag == "CONT" || sTag == "CONC") return;
        // A text whose first line is empty goes on in its CONT or CONC lines.
        for (NODE* nd = ged_get_child(ndData); nd; nd = ged_get_sibling(nd)) {
            std::string sChild = tag_of(nd);
            if (sChild == "CONT" || sChild == "CONC") return;
        }
        const char* lpWhat = !rule.sTypeName.empty() ? rule.sTypeName.c_str() : rule.sText.c_str();
        report(ndData, {"is missing its value ", lpWhat, "."});
        return;
    }
    if (rule.bNone) {
        report(ndData, {"should have no value: ", lpValue, "."});
        return;
    }
    if (looks_like_pointer(lpValue, n)) {
        if (rule.bPointer) return;
        const char* lpWhat = !rule.sTypeName.empty() ? rule.sTypeName.c_str() : rule.sText.c_str();
        report(ndData, {"has a pointer where ", lpWhat, " is required: ", lpValue, "."});
        return;
    }
    if (rule.sTypeName.empty() && rule.aLiterals.empty()) {
        if (rule.bPointer)
            report(ndData, {"has text where a pointer to a ", rule.sPointerTo, " record is required: ", lpValue, "."});
        return;
    }
    if (!rule.aLiterals.empty() && rule.sTypeName.empty()) {
        // A literal ("Y") is a typed value too: blanks around it are their
        // own finding, and the literal is judged without them.
        const char* p = lpValue;
        size_t nLen = n;
        if (p[0] == ' ' || p[nLen - 1] == ' ') {
            report(ndData, {"has a blank before or after its value: '", lpValue, "'."});
            while (nLen && *p == ' ') ++p, --nLen;
            while (nLen && p[nLen - 1] == ' ') --nLen;
        }
        int nIn = list_membership(rule.aLiterals, p, nLen);
        if (nIn == 1)
            report(ndData, {"is not in the letter case of ", rule.sText, ": ", sv(p, nLen), "."});
        else if (nIn == 2)
            report(ndData, {"is not a valid ", rule.sText, ": ", sv(p, nLen), "."});
        return;
    }
    if (rule.nType < 0) return;  // a type the facts do not describe
    const ValueType* pType = &aTypes[(size_t)rule.nType];
    const ValueType* pEnum = rule.nEnumType >= 0 ? &aTypes[(size_t)rule.nEnumType] : nullptr;
    if (rule.aLiterals.size() && list_membership(rule.aLiterals, lpValue, n) == 0) return;

    // A typed value (a syntax or a closed list) begins right after the one
    // blank that follows its tag and ends with the line.
    const char* p = lpValue;
    size_t nLen = n;
    bool bTyped = pType->eSyntax != ValueSyntax::None || !pType->aValues.empty() || pEnum;
    if (bTyped && (p[0] == ' ' || p[nLen - 1] == ' ')) {
        report(ndData, {"has a blank before or after its value: '", lpValue, "'."});
        while (nLen && *p == ' ') ++p, --nLen;
        while (nLen && p[nLen - 1] == ' ') --nLen;
    }
    judge_typed(ndData, rule, pType, pEnum, p, nLen);
}

} // namespace

void value_checks_set_level(ValueCheckLevel eNew) { eLevel = eNew; }
ValueCheckLevel value_checks_get_level(void) { return eLevel; }

void value_checks_reset(void)
{
    bFactsRead = false;
    bActive = false;
    aTypes.clear();
    mapTypes.clear();
    mapTagTypes.clear();
    aRules.clear();
    mapRules.clear();
    forget_cached_hooks();
}

int value_facts_read(FILE* fp)
{
    value_checks_reset();
    if (!fp) return 0;
    std::string sLine;
    int ch;
    bool bOk = true;
    bool bHeader = false;
    for (;;) {
        sLine.clear();
        while ((ch = getc(fp)) != EOF && ch != '\n') {
            if (sLine.size() < 65536) sLine.push_back((char)ch);
            else bOk = false;
        }
        if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
        if (!sLine.empty() && sLine[0] != '#') {
            if (sLine.compare(0, 6, "FACTS\t") == 0) bHeader = true;
            if (!read_fact_line(&sLine[0])) bOk = false;
        }
        if (ch == EOF) break;
    }
    if (!bOk || !bHeader || ferror(fp)) {
        value_checks_reset();
        return 0;
    }
    bFactsRead = true;
    return 1;
}

int value_checks_attach_read(NODE* ndView)
{
    bActive = false;
    aRules.clear();
    mapRules.clear();
    forget_cached_hooks();
    if (!bFactsRead || !ndView) return 0;
    ged_apply_tree(ged_get_child(ndView), 0, 1, attach_rule, nullptr, nullptr);
    bActive = true;
    return 1;
}

int value_checks_attach(NODE* ndView, const char* lpGrammarName)
{
    value_checks_reset();
    ValueCheckLevel eRun = eLevel;
    if (eRun == VALUE_CHECKS_UNSET) {
        const char* lpSwitch = ged_get_value(ged_ask_string(ndView, "HEAD GEDC VALUES", 1));
        eRun = lpSwitch && strncmp(lpSwitch, "all", 3) == 0 ? VALUE_CHECKS_ALL : VALUE_CHECKS_BASIC;
    }
    if (eRun != VALUE_CHECKS_ALL) return 0;
    std::string sFacts = facts_name_for(lpGrammarName);
    FILE* fp = platform_open_input(sFacts.c_str());
    if (!fp) fp = platform_open_data_file(sFacts.c_str());
    if (!fp) {
        fprintf(stderr, "The grammar has no facts file (%s): only the basic value checks are made.\n",
                sFacts.c_str());
        return 0;
    }
    int nRead = value_facts_read(fp);
    fclose(fp);
    if (!nRead) {
        fprintf(stderr, "The facts file %s cannot be read: only the basic value checks are made.\n",
                sFacts.c_str());
        return 0;
    }
    return value_checks_attach_read(ndView);
}

int value_checks_active(void) { return bActive; }

const char* value_checks_sentence(void)
{
    return "\t(Every value was checked against the type its grammar line names:\n"
           "\tdates, ages and times, closed lists and their letter case, sizes,\n"
           "\tblanks around a value, and values, pointers or texts where the\n"
           "\tgrammar allows none; and names, sex, and submitter information)\n\n";
}

int16_t check_value_type(NODE* ndData, NODE* ndGrammar)
{
    if (!ndData || !ndGrammar || !bActive) return 0;
    if (ged_node_is_cut(ndData)) return 0;  // a cut line has lost the end of its value
    // The hook line is "- check_value <rule>", as attach_rule wrote it; the
    // rule of a hook line once read is kept in a small table by its node.
    size_t nSlot = ((uintptr_t)ndGrammar >> 4) % (sizeof aCachedHooks / sizeof aCachedHooks[0]);
    size_t nRule;
    if (aCachedHooks[nSlot] == ndGrammar) {
        nRule = aCachedRules[nSlot];
    } else {
        const char* lpHook = ged_get_line(ndGrammar);
        if (!lpHook || ndGrammar->length < sizeof szHookPrefix - 1) return 0;
        nRule = 0;
        for (const char* p = lpHook + sizeof szHookPrefix - 1; *p >= '0' && *p <= '9'; ++p) {
            nRule = nRule * 10 + (size_t)(*p - '0');
            if (nRule >= aRules.size()) return 0;
        }
        aCachedHooks[nSlot] = ndGrammar;
        aCachedRules[nSlot] = nRule;
    }
    judge(ndData, aRules[nRule]);
    return 0;
}
