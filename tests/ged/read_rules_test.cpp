// The verifying reader under a version's line rules: the same lines checked
// by the default rules and by 7.0's (tags, identifiers, pointers, the null
// pointer, levels, at-signs, banned characters and UTF-8), and lines past
// 255 characters where the rules set no maximum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedread.h"
#include "ged/gedrules.h"
#include "ged/gedtree.h"

namespace {

std::vector<int> gCodes;

int16_t record_code(int16_t code, NODE*) {
    gCodes.push_back(code);
    return 1;
}

// GEDCOM 7.0's rules, as ged70.gmr declares them.
const char k70Rules[] =
    "LINE_LENGTH NONE\n"
    "LEVEL NO_LEADING_ZEROS\n"
    "TAG_CHARACTERS A-Z 0-9 _\n"
    "TAG_FIRST_CHARACTERS A-Z _\n"
    "TAG_PREFIX_CHARACTERS _\n"
    "TAG_LENGTH NONE\n"
    "XREF_CHARACTERS A-Z 0-9 _\n"
    "XREF_LENGTH NONE\n"
    "POINTER_CHARACTERS A-Z 0-9 _\n"
    "POINTER_LENGTH NONE\n"
    "NULL_POINTER @VOID@\n"
    "AT_ESCAPE LEADING\n"
    "BANNED %x00-08 %x0B-0C %x0E-1F %x7F %x80-9F %xD800-DFFF %xFFFE-FFFF\n"
    "ENCODING UTF-8\n";

GED_LINE_RULES rules_of(const char* lpLines) {
    GED_LINE_RULES r = ged_default_line_rules();
    std::istringstream in(lpLines);
    std::string line;
    while (std::getline(in, line)) {
        size_t blank = line.find(' ');
        EXPECT_EQ(ged_parse_rule_line(line.substr(0, blank).c_str(), line.c_str() + blank + 1, &r), 1)
            << line;
    }
    return r;
}

class RulesRead : public ::testing::Test {
protected:
    POOL* previous = nullptr;
    void SetUp() override {
        gCodes.clear();
        ged_set_error_handler(record_code);
        previous = ged_get_pool();
        ged_set_pool(ged_open_pool(20000, sizeof(NODE)));
    }
    void TearDown() override {
        ged_set_line_rules(nullptr);
        if (ged_get_pool()) ged_get_pool()->ged_destroy_pool();
        ged_set_pool(previous);
        ged_set_error_handler(nullptr);
    }
    std::vector<int> verify(const std::string& text) {
        gCodes.clear();
        std::string copy = text;
        ged_verify_line(copy.data());
        return gCodes;
    }
};

using Codes = std::vector<int>;

TEST_F(RulesRead, TheSameLinesByTheDefaultRulesAndBy70s) {
    struct {
        const char* lpName;
        std::string line;
        Codes byDefault;
        Codes by70;
    } aCases[] = {
        {"plain record", "0 @I1@ INDI", {}, {}},
        {"lower-case identifier", "0 @i1@ INDI", {}, {201}},
        {"identifier with a blank", "0 @I 1@ INDI", {}, {201}},
        {"the null pointer as identifier", "0 @VOID@ INDI", {}, {201}},
        {"identifier of 30", "0 @" + std::string(30, 'X') + "@ INDI", {202}, {}},
        {"empty identifier", "0 @@ INDI", {202}, {202}},
        {"null pointer", "1 HUSB @VOID@", {}, {}},
        {"lower-case pointer", "1 HUSB @i1@", {}, {221}},
        {"pointer of 30", "1 HUSB @" + std::string(30, 'I') + "@", {222}, {}},
        {"pointer then text", "1 HUSB @I1@ x", {292}, {292}},
        {"mixed-case tag", "1 Name x", {}, {203}},
        {"tag with a hyphen", "1 NA-ME x", {}, {203}},
        {"extension tag", "1 _EXT_1 x", {}, {}},
        {"extension tag of one more", "1 _X x", {}, {}},
        {"underscore alone", "1 _ x", {}, {204}},
        {"tag begun by a digit", "1 9ABC x", {}, {203}},
        {"tag begun by a digit and bad inside", "1 9aBC x", {}, {203}},
        {"tag of one letter", "1 X x", {}, {}},
        {"tag of one digit", "1 9 x", {}, {203}},
        {"tag of three begun by a digit", "1 9AB x", {}, {203}},
        {"tag of three ending the line", "1 SEX", {}, {}},
        {"tag of four, its last bad", "1 NAMe x", {}, {203}},
        {"tag of four, its last not a tag character", "1 NAM! x", {203}, {203}},
        {"tag of four, then more", "1 NAMEX x", {}, {}},
        {"tag of 40", "1 " + std::string(40, 'T') + " x", {204}, {}},
        {"level with a leading zero", "01 NAME x", {}, {280}},
        {"level zero", "0 HEAD", {}, {}},
        {"level ten", "10 NAME x", {}, {}},
        {"leading @@", "1 NOTE @@me and @I", {222, 292, 290}, {}},
        {"at-sign inside", "1 NOTE a@b", {290}, {}},
        {"at-signs doubled inside", "1 NOTE a@@b", {}, {}},
        {"date escape", "1 DATE @#DJULIAN@ 1 JAN 1700", {}, {221, 292}},
        {"tab", "1 NOTE x\ty", {}, {}},
        {"control character", "1 NOTE x\x01y", {291}, {291}},
        {"DEL", "1 NOTE x\x7fy", {}, {291}},
        {"UTF-8 letter", "1 NOTE caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", {}, {}},
        {"C1 control", "1 NOTE x\xc2\x85y", {}, {291}},
        {"cut UTF-8 sequence", "1 NOTE x\xc3", {}, {291}},
        {"overlong UTF-8", "1 NOTE x\xc0\xafy", {}, {291}},
        {"encoded surrogate", "1 NOTE x\xed\xa0\x80y", {}, {291}},
        {"U+FFFE", "1 NOTE x\xef\xbf\xbey", {}, {291}},
        {"byte 0xFF", "1 NOTE x\xffy", {291}, {291}},
        {"Latin-1 byte", "1 NOTE caf\xe9", {}, {291}},
    };
    GED_LINE_RULES r70 = rules_of(k70Rules);
    for (const auto& c : aCases) {
        ged_set_line_rules(nullptr);
        EXPECT_EQ(verify(c.line), c.byDefault) << c.lpName << " (default rules)";
        ged_set_line_rules(&r70);
        EXPECT_EQ(verify(c.line), c.by70) << c.lpName << " (7.0 rules)";
    }
}

// The codes of reading line, between two records, as a record's first
// line through a stream with a buffer of size bytes (0: the stream's own);
// *lpText is its node's text. The node's noted fields must be where the
// text holds them.
Codes read_codes(const std::string& line, size_t size, std::string* lpText) {
    FILE* fp = tmpfile();
    std::vector<char> buffer(size);
    if (size > 0) setvbuf(fp, buffer.data(), _IOFBF, size);
    // The line after a first one: the stream's buffer is filled by then.
    std::string text = "0 HEAD\n" + line + "\r\n0 TRLR\n" + std::string(40, ' ');
    fwrite(text.data(), 1, text.size(), fp);
    rewind(fp);
    int16_t status = GED_READ_MORE;
    NODE* nd = nullptr;
    ged_read_node(fp, -1, &status, &nd);
    gCodes.clear();
    nd = nullptr;
    ged_read_node(fp, -1, &status, &nd);
    *lpText = nd ? nd->line : "(none)";
    if (nd) {
        EXPECT_EQ(ged_get_xref(nd), ged_find_xref(nd)) << line;
        EXPECT_EQ(ged_get_tag(nd), ged_find_tag(nd)) << line;
        EXPECT_EQ(ged_get_value(nd), ged_find_value(nd)) << line;
        size_t noted = 0, found = 0;
        EXPECT_EQ(ged_get_tag_word(nd, &noted), ged_find_tag_word(nd, &found)) << line;
        EXPECT_EQ(noted, found) << line;
    }
    fclose(fp);
    ged_get_pool()->ged_reset_pool();
    return gCodes;
}

TEST_F(RulesRead, ReadingALineFindsWhatVerifyingItFinds) {
    // Lines of every kind above and about the length where the reader
    // takes a line from one look at its bytes, read through the stream's
    // own buffer and byte by byte, by the default rules, 7.0's, 7.0's with
    // DEL allowed, and rules without the blank in identifiers.
    std::vector<std::string> lines = {
        "0 @I1@ INDI", "0 @i1@ INDI", "0 @I 1@ INDI", "0 @VOID@ INDI", "0 @@ INDI", "0 @I1@INDI",
        "0 @I1@  INDI", "0 @I1@ ", "0 @I1", "0  INDI", "0 ", "1 HUSB @VOID@", "1 HUSB @i1@", "1 HUSB @I1@ x",
        "1 HUSB @I1@ ", "1 HUSB @I 1@", "1 HUSB @I1", "1 HUSB @@", "1 HUSB @I!1@", "1 Name x", "1 NA-ME x", "1 _EXT_1 x",
        "1 _ x", "1 9ABC x", "1 X x", "1 9 x", "1 SEX", "1 SEX ", "1 NAMe x", "1 NAM! x", "1 NAMEX x",
        "1 NA x", "1 NAM\x01 x", "01 NAME x", "10 NAME x", "09 NAME x", "100 NAME x", "1 NOTE @@me and @I",
        "1 NOTE a@b", "1 NOTE a@@b", "1 NOTE @#DJULIAN@ 1 JAN", "1 NOTE @#D", "1 NOTE x\ty", "1 NOTE x\x01y",
        "1 NOTE x\x7fy", "1 NOTE caf\xc3\xa9", "1 NOTE x\xffy", "1 NOTE  two blanks", "1 NOTE trailing ",
"1 NOTE " + std::string(30, 'n'), "1 @I1@ NOTE x", "X NAME", "1NAME",
    };
    // Longer lines: a fault or a byte to look at past the first 32 bytes,
    // fields that go on past them, and the longest lines.
    const std::string x40(40, 'x');
    for (const std::string& tail : {x40, x40 + "@y", x40 + "@@", x40 + "\x01", x40 + "\t", x40 + "\x7f",
                                    x40 + "caf\xc3\xa9", x40 + "\xff", x40 + " @I1@"})
        lines.push_back("1 NOTE " + tail);
    for (size_t n : {60, 200, 255, 256, 300})
        lines.push_back("1 NOTE " + std::string(n - 7, 'w'));
    lines.push_back("0 @" + std::string(40, 'I') + "@ INDI");
    lines.push_back("1 " + std::string(31, 'T') + " x");
    lines.push_back("1 " + std::string(40, 'T') + " x");
    lines.push_back("1 NOTE" + std::string(30, ' ') + "x");
    lines.push_back("1 HUSB @" + std::string(28, 'I') + "@");
    for (size_t n = 26; n <= 34; ++n) {
        lines.push_back("1 NOTE " + std::string(n - 7, 'v'));
        lines.push_back("0 @I" + std::string(n - 11, '7') + "@ INDI");
        lines.push_back("1 FAMS @F" + std::string(n - 10, '3') + "@");
    }
    std::string noDel = k70Rules;
    noDel.replace(noDel.find(" %x7F"), 5, "");
    GED_LINE_RULES r70 = rules_of(k70Rules), r70Del = rules_of(noDel.c_str());
    // Identifiers and pointers of every printable character but the blank.
    GED_LINE_RULES rNoBlank = rules_of("XREF_CHARACTERS %x21-3F %x41-FF\nPOINTER_CHARACTERS %x21-3F %x41-FF\n");
    const GED_LINE_RULES* aRules[] = {nullptr, &r70, &r70Del, &rNoBlank};
    for (const GED_LINE_RULES* lpRules : aRules) {
        ged_set_line_rules(lpRules);
        for (const std::string& line : lines) {
            std::string own, bytewise;
            Codes codes = read_codes(line, 0, &own);
            EXPECT_EQ(codes, verify(line)) << line;
            EXPECT_EQ(read_codes(line, 1, &bytewise), codes) << line;
            EXPECT_EQ(own, bytewise) << line;
        }
    }
}

TEST_F(RulesRead, TagLengthFromTheRules) {
    GED_LINE_RULES r3 = rules_of("TAG_LENGTH 3\n");
    ged_set_line_rules(&r3);
    EXPECT_EQ(verify("1 SEX M"), Codes{});
    EXPECT_EQ(verify("1 NAME x"), Codes{204});
    EXPECT_EQ(verify("1 NAME"), Codes{204});
}

TEST_F(RulesRead, LineLengthFromTheRules) {
    std::string line300 = "1 NOTE " + std::string(293, 'x');
    std::string line80 = "1 NOTE " + std::string(73, 'x');
    GED_LINE_RULES r70 = rules_of(k70Rules);
    GED_LINE_RULES r80 = rules_of("LINE_LENGTH 79\n");
    ged_set_line_rules(nullptr);
    EXPECT_EQ(verify(line300), Codes{297});
    EXPECT_EQ(verify(line80), Codes{});
    ged_set_line_rules(&r80);
    EXPECT_EQ(verify(line80), Codes{297});
    ged_set_line_rules(&r70);
    EXPECT_EQ(verify(line300), Codes{});
}

// Reads every record of the text; the lines of each, as the nodes hold them.
std::vector<std::string> read_all(const std::string& text, std::vector<int>* lpCodes) {
    FILE* fp = tmpfile();
    fwrite(text.data(), 1, text.size(), fp);
    rewind(fp);
    gCodes.clear();
    std::vector<std::string> lines;
    int16_t status = GED_READ_MORE;
    while (status == GED_READ_MORE) {
        NODE* root = ged_read_nodetree(fp, &status);
        if (root == nullptr) break;
        for (NODE* nd = root; nd != nullptr; nd = ged_get_next_node(nd)) {
            lines.push_back(nd->line);
            EXPECT_EQ(nd->length, strlen(nd->line));
        }
    }
    fclose(fp);
    *lpCodes = gCodes;
    return lines;
}

TEST_F(RulesRead, WithoutAMaximumLongLinesAreReadWhole) {
    GED_LINE_RULES r70 = rules_of(k70Rules);
    ged_set_line_rules(&r70);
    std::string url(880, 'u');
    std::vector<int> codes;
    auto lines = read_all("0 HEAD\n1 NOTE " + url + "\r\n2 CONT next\n0 TRLR\n", &codes);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "NOTE " + url);
    EXPECT_EQ(lines[2], "CONT next");
    EXPECT_EQ(codes, Codes{});

    // Past what a node can hold, the line is cut there and read past.
    std::string huge(GED_LONG_LINE_KEEP + 5000, 'h');
    lines = read_all("0 HEAD\n1 NOTE " + huge + "\n1 NOTE after\n0 TRLR\n", &codes);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].size(), static_cast<size_t>(GED_LONG_LINE_KEEP) - 2);  // "1 " not kept
    EXPECT_EQ(lines[2], "NOTE after");
    EXPECT_EQ(codes, Codes{});

    // The default rules still stop at 255.
    ged_set_line_rules(nullptr);
    lines = read_all("0 HEAD\n1 NOTE " + url + "\n0 TRLR\n", &codes);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 297), codes.end());
}

} // namespace
