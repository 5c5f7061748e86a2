// The verifying reader: record trees, line ends, the codes of every field
// check at their boundaries, the stream positions faults are reported at,
// over-long lines, skipped levels, level numbers out of range, very deep
// records and byte-order marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedread.h"
#include "tests/support/paths.h"

namespace {

struct Fault {
    int code;
    long offset;
    bool operator==(const Fault& o) const { return code == o.code && offset == o.offset; }
};

std::vector<Fault> gFaults;
FILE* gStream = nullptr;
int16_t gAnswer = 1;

// Records every report with the stream position at that moment, as the
// checker's handler does.
int16_t record_fault(int16_t code, NODE*) {
    gFaults.push_back({code, gStream ? ftell(gStream) : -1L});
    return gAnswer;
}

// A literal with its NUL bytes.
template <size_t N>
std::string bytes(const char (&s)[N]) {
    return std::string(s, N - 1);
}

std::vector<int> codes() {
    std::vector<int> v;
    for (const Fault& f : gFaults) v.push_back(f.code);
    return v;
}

// "0 HEAD\n1 SOUR X\n" for a tree: each node's depth and its text.
std::string dump(NODE* root) {
    std::string out;
    int depth = 0;
    NODE* nd = root;
    while (nd) {
        out += std::to_string(depth) + "|" + (nd->line ? nd->line : "(null)") + "\n";
        EXPECT_EQ(nd->length, nd->line ? strlen(nd->line) : 0u);
        // The offsets the reader notes are where the fields lie in the text.
        EXPECT_EQ(ged_get_xref(nd), ged_find_xref(nd)) << nd->line;
        EXPECT_EQ(ged_get_tag(nd), ged_find_tag(nd)) << nd->line;
        EXPECT_EQ(ged_get_value(nd), ged_find_value(nd)) << nd->line;
        if (nd->flags & GED_NODE_FIELDS) {
            size_t n = 0;
            while (nd->line[nd->tagAt + n] != '\0' && !strchr(" \t\n\v\f\r", nd->line[nd->tagAt + n])) ++n;
            EXPECT_EQ(nd->tagLength, n) << nd->line;
        }
        if (nd->child) {
            nd = nd->child;
            ++depth;
            continue;
        }
        while (nd && !nd->sibling && nd != root) {
            nd = nd->parent;
            --depth;
        }
        if (!nd || nd == root) break;
        nd = nd->sibling;
    }
    return out;
}

struct Record {
    std::string tree;
    int16_t status;
    bool operator==(const Record& o) const { return tree == o.tree && status == o.status; }
};

std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "{status " << r.status << "\n" << r.tree << "}";
}
std::ostream& operator<<(std::ostream& os, const Fault& f) {
    return os << "(" << f.code << " @" << f.offset << ")";
}

class ReadTest : public ::testing::Test {
protected:
    POOL* previous = nullptr;

    void SetUp() override {
        gFaults.clear();
        gAnswer = 1;
        ged_set_error_handler(record_fault);
        previous = ged_get_pool();
        ged_set_pool(ged_open_pool(2500, sizeof(NODE)));
        ASSERT_NE(ged_get_pool(), nullptr);
    }
    void TearDown() override {
        gedLineWatch = nullptr;
        ged_read_utf8_stream(nullptr);
        if (gStream) fclose(gStream);
        gStream = nullptr;
        if (ged_get_pool()) ged_get_pool()->ged_destroy_pool();
        ged_set_pool(previous);
        ged_set_error_handler(nullptr);
    }

    std::vector<char> streamBuffer;  // a stream buffer of the test's size, or none

    FILE* open_bytes(const std::string& bytes) {
        if (gStream) fclose(gStream);
        gStream = tmpfile();
        EXPECT_NE(gStream, nullptr);
        if (!streamBuffer.empty())
            setvbuf(gStream, streamBuffer.data(), _IOFBF, streamBuffer.size());
        fwrite(bytes.data(), 1, bytes.size(), gStream);
        rewind(gStream);
        return gStream;
    }

    // Reads every record the way the record pass does, the pool reset after
    // each; lines measured in UTF-8 when utf8 is set.
    std::vector<Record> read_all(const std::string& bytes, bool utf8 = false) {
        FILE* fp = open_bytes(bytes);
        ged_read_utf8_stream(utf8 ? fp : nullptr);
        std::vector<Record> out;
        int16_t status = GED_READ_MORE;
        for (int guard = 0; status != GED_READ_LAST && guard < 100000; ++guard) {
            NODE* root = ged_read_nodetree(fp, &status);
            if (root == nullptr || status == GED_READ_END) break;
            out.push_back({dump(root), status});
            ged_get_pool()->ged_reset_pool();
        }
        return out;
    }
};

TEST_F(ReadTest, LineEndsGiveTheSameTrees) {
    const std::vector<Record> want = {{"0|HEAD\n1|SOUR X\n", 2}, {"0|TRLR\n", 3}};
    for (const char* eol : {"\r\n", "\n", "\r", "\n\r"}) {
        std::string e = eol;
        gFaults.clear();
        EXPECT_EQ(read_all("0 HEAD" + e + "1 SOUR X" + e + "0 TRLR" + e), want) << "line end " << e.size();
        EXPECT_TRUE(gFaults.empty());
    }
}

TEST_F(ReadTest, BlankLinesAndIndentationAreSkippedSilently) {
    auto recs = read_all("\n\n  0 HEAD\r\n\t1 SOUR X\r\n\r\n \t \r\n   2 VERS 5\n\n0 TRLR\n\n  \n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].tree, "0|HEAD\n1|SOUR X\n2|VERS 5\n");
    EXPECT_EQ(recs[1], (Record{"0|TRLR\n", 3}));
    EXPECT_TRUE(gFaults.empty());
}

TEST_F(ReadTest, EmptyAndBlankInputsGiveNothing) {
    for (const char* s : {"", "\n", "  \r\n\t"}) {
        FILE* fp = open_bytes(s);
        int16_t status = GED_READ_MORE;
        EXPECT_EQ(ged_read_nodetree(fp, &status), nullptr);
        EXPECT_EQ(status, GED_READ_END);
    }
    EXPECT_TRUE(gFaults.empty());
    int16_t status = 2;
    EXPECT_EQ(ged_read_nodetree(nullptr, &status), nullptr);
}

TEST_F(ReadTest, LastLineWithoutTerminatorIsReportedOnce) {
    std::string text = "0 HEAD\n1 SOUR X\n0 TRLR";
    auto recs = read_all(text);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1], (Record{"0|TRLR\n", 3}));
    long end = static_cast<long>(text.size());
    // The line ends the record before it, so it is read twice; it is
    // reported by the reading that takes it.
    EXPECT_EQ(gFaults, (std::vector<Fault>{{296, end}}));
}

TEST_F(ReadTest, FileOfOneUnterminatedLine) {
    auto recs = read_all("0 TRLR");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0], (Record{"0|TRLR\n", 3}));
    EXPECT_EQ(codes(), (std::vector<int>{296}));
}

TEST_F(ReadTest, LongLines) {
    auto line = [](size_t total) {  // a level-1 NOTE line of exactly total characters
        std::string s = "1 NOTE ";
        return s + std::string(total - s.size(), 'x');
    };
    // 255 characters pass.
    auto recs = read_all("0 HEAD\n" + line(255) + "\n0 TRLR\n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_TRUE(gFaults.empty());

    // 256: reported once; the whole text is kept and the next line is read
    // normally.
    std::string text = "0 HEAD\n" + line(256) + "\n1 SOUR Y\n0 TRLR\n";
    recs = read_all(text);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].tree, "0|HEAD\n1|" + line(256).substr(2) + "\n1|SOUR Y\n");
    long after = static_cast<long>(7 + 256 + 1);
    EXPECT_EQ(gFaults, (std::vector<Fault>{{297, after}}));

    // 300 with CR LF: the first 256 characters make the node, marked as cut;
    // the rest of the line is passed over.
    gFaults.clear();
    text = "0 HEAD\r\n" + line(300) + "\r\n1 SOUR Y\r\n0 TRLR\r\n";
    FILE* fp = open_bytes(text);
    int16_t status = GED_READ_MORE;
    NODE* root = ged_read_nodetree(fp, &status);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(dump(root), "0|HEAD\n1|" + line(256).substr(2) + "\n1|SOUR Y\n");
    EXPECT_FALSE(ged_node_is_cut(root));
    EXPECT_TRUE(ged_node_is_cut(root->child));
    EXPECT_FALSE(ged_node_is_cut(root->child->sibling));
    EXPECT_EQ(gFaults, (std::vector<Fault>{{297, 8 + 300 + 2}}));
    ged_get_pool()->ged_reset_pool();

    // A record-ending line that is too long is read three times at most (to
    // end the record before it, then as a record's first line) and
    // reported once, like the first line of a file.
    gFaults.clear();
    std::string top = "0 NOTE " + std::string(260, 'y');
    recs = read_all(top + "\n" + top + "\n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(codes(), (std::vector<int>{297, 297}));
}

// "1 NOTE " and then n copies of ch.
std::string note_of(size_t n, const std::string& ch) {
    std::string s = "1 NOTE ";
    for (size_t i = 0; i < n; ++i) s += ch;
    return s;
}

TEST_F(ReadTest, LinesOfUtf8AreMeasuredInCharacters) {
    const std::string e = "\xC3\xA9", clef = "\xF0\x9D\x84\x9E";  // 2 and 4 bytes
    struct Case {
        std::string line;
        std::vector<int> utf8, bytes;  // codes when measured in UTF-8, in bytes
    };
    const Case cases[] = {
        {note_of(248, e), {}, {297}},          // 255 characters, 503 bytes
        {note_of(249, e), {297}, {297}},       // 256 characters
        {note_of(248, clef), {}, {297}},       // 255 characters, 999 bytes
        {note_of(400, clef), {297}, {297}},    // cut at the byte limit
        {note_of(1100, "\x80"), {297}, {297}}, // continuation bytes alone: no characters, still too long
        {note_of(200, "a"), {}, {}},
    };
    for (bool utf8 : {true, false}) {
        for (const Case& c : cases) {
            for (size_t size : {0, 5, 301}) {  // the buffer's own path and the byte-by-byte one
                streamBuffer.assign(size, 0);
                gFaults.clear();
                auto recs = read_all("0 HEAD\n" + c.line + "\n1 SOUR Y\n0 TRLR\n", utf8);
                ASSERT_EQ(recs.size(), 2u);
                EXPECT_EQ(codes(), utf8 ? c.utf8 : c.bytes) << c.line.size() << (utf8 ? " utf8" : " bytes");
                EXPECT_NE(recs[0].tree.find("\n1|SOUR Y\n"), std::string::npos);
            }
        }
    }
    // A line too long keeps its first 256 characters, whole ones.
    streamBuffer.clear();
    auto recs = read_all("0 HEAD\n" + note_of(300, e) + "\n0 TRLR\n", true);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].tree, "0|HEAD\n1|" + note_of(249, e).substr(2) + "\n");

    // ged_read_a_line with a buffer smaller than such a line's room judges
    // by the characters it could keep.
    FILE* fp = open_bytes(note_of(249, "a") + "\n" + note_of(200, e) + "\n");
    ged_read_utf8_stream(fp);
    char line[300];
    int16_t status = GED_READ_MORE;
    gFaults.clear();
    EXPECT_GT(ged_read_a_line(fp, &status, line, sizeof line), 0);
    EXPECT_EQ(codes(), (std::vector<int>{297}));
    gFaults.clear();
    EXPECT_GT(ged_read_a_line(fp, &status, line, sizeof line), 0);
    EXPECT_TRUE(gFaults.empty());
    EXPECT_EQ(strlen(line), 299u);
}

TEST_F(ReadTest, DeclaredUtf8) {
    const struct {
        std::string text;
        int16_t utf8;
    } cases[] = {
        {"\xEF\xBB\xBF" "0 HEAD\n1 CHAR ANSEL\n0 TRLR\n", 1},
        {"0 HEAD\n1 SOUR X\n1 CHAR UTF-8\n0 TRLR\n", 1},
        {"0 HEAD\r\n  1 CHAR  utf-8 \r\n0 TRLR\r\n", 1},
        {"0 HEAD\r1 CHAR UTF-8\r0 TRLR\r", 1},
        {"0 HEAD\n1 CHAR ANSEL\n0 TRLR\n", 0},
        {"0 HEAD\n1 CHAR UTF-16\n0 TRLR\n", 0},
        {"0 HEAD\n1 SOUR X\n2 CHAR UTF-8\n0 TRLR\n", 0},
        {"0 HEAD\n1 SOUR X\n0 @N1@ NOTE\n1 CHAR UTF-8\n", 0},
        {"0 HEAD\n1 NOTE " + std::string(500, 'x') + "\n1 CHAR UTF-8\n", 1},
        {"\xEF\xBB" "0 HEAD\n1 CHAR ASCII\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        FILE* fp = open_bytes(c.text);
        EXPECT_EQ(ged_declares_utf8(fp), c.utf8) << c.text.substr(0, 40);
        EXPECT_EQ(ftell(fp), 0);
        EXPECT_FALSE(feof(fp));
    }
    EXPECT_EQ(ged_declares_utf8(nullptr), 0);
    EXPECT_TRUE(gFaults.empty());
}

TEST_F(ReadTest, FieldsSeparatedByMoreThanOneBlank) {
    // One 298 per line, whatever its runs of blanks; the fields are read as
    // if one blank stood there and the node's text has one blank between
    // identifier and tag. Blanks after the tag belong to the value.
    std::string text =
        "0 HEAD\n"              // 0..6
        "1  NAME John\n"        // 7..19
        "0   @I1@    INDI\n"    // 20..36
        "1 NOTE  x\n"           // 37..46
        "2 CONC  lead\n"        // 47..59
        "1 @X1@  SOUR @S1@\n"   // 60..77
        "1   \n"                // 78..82: nothing follows the blanks
        "0 TRLR\n";
    auto recs = read_all(text);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].tree, "0|HEAD\n1|NAME John\n");
    EXPECT_EQ(recs[1].tree, "0|@I1@ INDI\n1|NOTE  x\n2|CONC  lead\n1|@X1@ SOUR @S1@\n1|  \n");
    EXPECT_EQ(gFaults, (std::vector<Fault>{{298, 20}, {298, 37}, {298, 78}, {204, 83}}));
}

TEST_F(ReadTest, LineWithoutLevelNumberBeginsARecord) {
    auto recs = read_all("0 INDI\n1 SEX M\nNAME John\n1 SEX F\n0 TRLR\n");
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].tree, "0|INDI\n1|SEX M\n");
    EXPECT_EQ(recs[1].tree, "0|NAME John\n1|SEX F\n");
    EXPECT_EQ(gFaults, (std::vector<Fault>{{280, 25}}));
}

TEST_F(ReadTest, EndOfFileMarkIsALineOfItsOwn) {
    std::string text = "0 HEAD\n0 TRLR\n\x1a";
    auto recs = read_all(text);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[2], (Record{"0|\x1a\n", 3}));
    long end = static_cast<long>(text.size());
    EXPECT_EQ(gFaults, (std::vector<Fault>{{296, end}, {280, end}, {203, end}}));
}

TEST_F(ReadTest, SkippedLevelsAreLeftOut) {
    std::string text = "0 INDI\n2 NAME A\n3 GIVN B\n1 SEX M\n0 TRLR\n";
    auto recs = read_all(text);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].tree, "0|INDI\n1|SEX M\n");
    EXPECT_EQ(gFaults, (std::vector<Fault>{{281, 16}, {281, 25}}));
}

TEST_F(ReadTest, SkippedLevelOnTheLastLineKeepsTheRecord) {
    for (const char* tail : {"3 NAME A\n", "3 NAME A"}) {
        gFaults.clear();
        auto recs = read_all(std::string("0 HEAD\n0 INDI\n1 SEX M\n") + tail);
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[1], (Record{"0|INDI\n1|SEX M\n", 3}));
        EXPECT_EQ(codes().back(), 281);
    }
}

TEST_F(ReadTest, HandlerAnsweringZero) {
    gAnswer = 0;
    // A line that fails verification makes no node, and the rest of its
    // record is left out with it.
    auto recs = read_all("0 INDI\n1 NA!E x\n1 SEX M\n0 TRLR\n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].tree, "0|INDI\n");
    EXPECT_EQ(codes(), (std::vector<int>{203}));

    // A first line that fails gives no record at all.
    gFaults.clear();
    FILE* fp = open_bytes("0 @@ INDI\n1 SEX M\n0 TRLR\n");
    int16_t status = GED_READ_MORE;
    EXPECT_EQ(ged_read_nodetree(fp, &status), nullptr);
    EXPECT_EQ(status, GED_READ_MORE);
    // A skipped level with answer 0 ends the record there, status 4.
    gFaults.clear();
    fp = open_bytes("0 INDI\n2 X\n1 SEX M\n0 TRLR\n");
    status = GED_READ_MORE;
    NODE* root = ged_read_nodetree(fp, &status);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(status, GED_READ_SKIPPED);
    EXPECT_EQ(dump(root), "0|INDI\n");
}

TEST_F(ReadTest, LevelDigits) {
    auto recs = read_all("0HEAD\n001 SOUR X\n  02 VERS 1\n0 TRLR\n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].tree, "0|HEAD\n1|SOUR X\n2|VERS 1\n");
    EXPECT_TRUE(gFaults.empty());
}

TEST_F(ReadTest, LevelNumbersTooLargeSaturate) {
    int16_t level = 0;
    char big[] = "99999999999999999999999 NAME";
    EXPECT_STREQ(ged_get_level(big, &level), "NAME");
    EXPECT_EQ(level, INT16_MAX);
    char edge[] = "32767 A";
    ged_get_level(edge, &level);
    EXPECT_EQ(level, 32767);
    char over[] = "32768 A";
    ged_get_level(over, &level);
    EXPECT_EQ(level, 32767);

    // A huge level under a record skips levels; beyond that, lines at the
    // saturated level are siblings of each other.
    auto recs = read_all("0 INDI\n40000 X\n1 SEX M\n0 TRLR\n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].tree, "0|INDI\n1|SEX M\n");
    EXPECT_EQ(codes(), (std::vector<int>{281}));

    gFaults.clear();
    recs = read_all("32766 A\n32767 B\n99999 C\n0 TRLR\n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].tree, "0|A\n1|B\n1|C\n");
    EXPECT_TRUE(gFaults.empty());
}

TEST_F(ReadTest, VeryDeepRecord) {
    const int depth = 32000;
    std::string text;
    for (int i = 0; i < depth; ++i) text += std::to_string(i) + " A\n";
    text += "0 TRLR\n";
    FILE* fp = open_bytes(text);
    int16_t status = GED_READ_MORE;
    NODE* root = ged_read_nodetree(fp, &status);
    ASSERT_NE(root, nullptr);
    int n = 1;
    NODE* nd = root;
    for (; nd->child; nd = nd->child) {
        ASSERT_EQ(nd->child->parent, nd);
        ASSERT_EQ(nd->sibling, nullptr);
        ++n;
    }
    EXPECT_EQ(n, depth);
    EXPECT_EQ(status, GED_READ_MORE);
    ged_get_pool()->ged_reset_pool();
    NODE* trlr = ged_read_nodetree(fp, &status);
    ASSERT_NE(trlr, nullptr);
    EXPECT_STREQ(trlr->line, "TRLR");
    EXPECT_EQ(status, GED_READ_LAST);
    EXPECT_TRUE(gFaults.empty());
}

TEST_F(ReadTest, ByteOrderMarkAtTheStartIsPassedOver) {
    const std::string bom = "\xEF\xBB\xBF";
    auto recs = read_all(bom + "0 HEAD\n1 CHAR UTF-8\n0 TRLR\n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].tree, "0|HEAD\n1|CHAR UTF-8\n");
    EXPECT_TRUE(gFaults.empty());

    // It still counts in the offsets; and it may stand before blank lines.
    recs = read_all(bom + "\n0 HEAD\n1 NA!E x\n0 TRLR\n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(gFaults, (std::vector<Fault>{{203, 3 + 1 + 7 + 9}}));

    // A mark anywhere else, or a mere part of one, is data like any byte.
    gFaults.clear();
    recs = read_all("0 HEAD\n" + bom + "0 TRLR\n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].tree, "0|" + bom + "0 TRLR\n");
    EXPECT_EQ(codes(), (std::vector<int>{280, 203}));

    gFaults.clear();
    recs = read_all("\xEF\xBB" "0 HEAD\n0 TRLR\n");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].tree, "0|\xEF\xBB" "0 HEAD\n");
    EXPECT_EQ(codes(), (std::vector<int>{280, 203}));

    gFaults.clear();
    recs = read_all(" " + bom + "0 HEAD\n");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].tree, "0|" + bom + "0 HEAD\n");
}

TEST_F(ReadTest, FaultsAreReportedAtTheNextLine) {
    // Each fault is reported with the stream at the first non-blank
    // character after the faulty line.
    std::string text =
        "0 HEAD\r\n"            // 0..7
        "1 SOUR @X\r\n"         // 8..18: 225 at 34 (after the blank line and indentation)
        "\r\n"                  // 19..20
        "   1 NAME a@b\r\n"     // 21..35 begins at 24, ends 35
        "0 @I1@ INDI\r\n"       // 36..48
        "1 S!X M\r\n"           // 49..57
        "0 TRLR\r\n";           // 58..65
    auto recs = read_all(text);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(gFaults, (std::vector<Fault>{{225, 24}, {290, 36}, {203, 58}}));
}

TEST_F(ReadTest, ReadALine) {
    char small[256];
    int16_t status = GED_READ_MORE;
    FILE* fp = open_bytes("  0 HEAD\r\n\r\n1 SOUR\n");
    EXPECT_EQ(ged_read_a_line(fp, &status, small, sizeof small), -1);
    EXPECT_EQ(ftell(fp), 0);

    char line[300];
    memset(line, 'z', sizeof line);
    EXPECT_EQ(ged_read_a_line(fp, &status, line, sizeof line), 12);
    EXPECT_STREQ(line, "0 HEAD");
    EXPECT_EQ(line[299], '\0');
    EXPECT_EQ(ftell(fp), 12);
    EXPECT_EQ(status, GED_READ_MORE);
    EXPECT_EQ(ged_read_a_line(fp, &status, line, sizeof line), 7);
    EXPECT_STREQ(line, "1 SOUR");
    EXPECT_EQ(status, GED_READ_LAST);
    EXPECT_EQ(ged_read_a_line(fp, &status, line, sizeof line), -1);
    EXPECT_EQ(status, GED_READ_END);
    EXPECT_TRUE(gFaults.empty());
}

TEST_F(ReadTest, ReadNodeGivesBackALineAtOrAboveTheStartLevel) {
    FILE* fp = open_bytes("  1 NAME x\n0 TRLR\n");
    int16_t status = 0;
    NODE* nd = reinterpret_cast<NODE*>(1);
    EXPECT_EQ(ged_read_node(fp, 1, &status, &nd), 1);
    EXPECT_EQ(nd, nullptr);
    EXPECT_EQ(status, GED_READ_MORE);
    EXPECT_EQ(ftell(fp), 0);
    EXPECT_EQ(ged_read_node(fp, 0, &status, &nd), 1);
    ASSERT_NE(nd, nullptr);
    EXPECT_STREQ(nd->line, "NAME x");
    EXPECT_EQ(ged_read_node(fp, -1, &status, &nd), 0);
    EXPECT_EQ(status, GED_READ_LAST);
    EXPECT_EQ(ged_read_node(fp, -1, &status, &nd), -10);
    EXPECT_EQ(status, GED_READ_END);
}

struct VerifyCase {
    const char* line;
    std::vector<int> codes;
    const char* text;  // what ged_verify_line returns (the node's text)
};

TEST_F(ReadTest, VerifyLineCodes) {
    const std::string id20(20, 'A'), id21(21, 'A'), tag31(31, 'T'), tag32(32, 'T');
    const std::string esc21 = "1 NOTE @#" + std::string(21, 'E') + "@ x";
    const std::string esc22 = "1 NOTE @#" + std::string(22, 'E') + "@ x";
    const std::string l255 = "1 NOTE " + std::string(248, 'x'), l256 = l255 + "x";
    const std::string sId20 = "0 @" + id20 + "@ INDI", sId21 = "0 @" + id21 + "@ INDI";
    const std::string sTag31 = "1 " + tag31, sTag32 = "1 " + tag32;
    const std::string sPtr21 = "1 FAMC @" + id21 + "@";
    const VerifyCase cases[] = {
        {"0 HEAD", {}, "HEAD"},
        {"0 @I@ INDI", {}, "@I@ INDI"},
        {"0 @@ INDI", {202}, nullptr},
        {sId20.c_str(), {}, nullptr},
        {sId21.c_str(), {202}, nullptr},
        {"0 @I1 INDI", {205, 204}, nullptr},
        {"0 @I\x01@ INDI", {201}, nullptr},
        {"0 @I1@INDI", {}, nullptr},
        {sTag31.c_str(), {}, nullptr},
        {sTag32.c_str(), {204}, nullptr},
        {"1 _UID 1", {}, nullptr},
        {"1 A-B+C_9", {}, nullptr},
        {"1 NA!E", {203}, nullptr},
        {"1 NA\tME x", {203}, nullptr},
        {"1 NAM\xC3\x89", {203}, nullptr},
        {"1 NOTE a@@b", {}, nullptr},
        {"1 NOTE a@b", {290}, nullptr},
        {"1 NOTE a@b@c", {290, 290}, nullptr},
        {"1 NOTE @@b", {222, 292}, nullptr},
        {"2 DATE @#DGREGORIAN@ 1 JAN 2000", {}, nullptr},
        {"2 DATE ABT @#DJULIAN@ 1700", {}, nullptr},
        {esc21.c_str(), {}, nullptr},
        {esc22.c_str(), {294}, nullptr},
        {"1 NOTE @#DJU!@ x", {295}, nullptr},
        {"1 NOTE @#DJULIAN", {293}, nullptr},
        {"1 NOTE x @#D!", {295, 293}, nullptr},
        {"1 FAMC @F1@", {}, nullptr},
        {"1 FAMC @F1@ extra", {292}, nullptr},
        {"1 FAMC @F1@ a@b", {292, 290}, nullptr},
        {"1 FAMC @@", {222}, nullptr},
        {"1 FAMC @", {225, 222}, nullptr},
        {"1 FAMC @F1", {225}, nullptr},
        {"1 FAMC @F\x02@", {221}, nullptr},
        {sPtr21.c_str(), {222}, nullptr},
        {"1 NOTE a\tb", {}, nullptr},
        {"1 NOTE a\x01" "b\x1f", {291}, nullptr},
        {"1 NOTE \xFF", {291}, nullptr},
        {"1 NOTE caf\xC3\xA9 \x80\xFE", {}, nullptr},
        {"1", {204}, ""},
        {"1 ", {204}, ""},
        {"NAME x", {280}, "NAME x"},
        {"@I1 INDI", {280, 205, 204}, nullptr},
        {"1  NAME John", {298}, "NAME John"},
        {"0 @I1@   INDI", {298}, "@I1@   INDI"},
        {"0   @I1@  INDI x", {298}, "@I1@  INDI x"},
        {"1 NOTE  x", {}, "NOTE  x"},
        {"1  ", {204}, " "},
        {"007 NAME", {}, "NAME"},
        {"0HEAD", {}, "HEAD"},
        {l255.c_str(), {}, nullptr},
        {l256.c_str(), {297}, nullptr},
    };
    for (const VerifyCase& c : cases) {
        gFaults.clear();
        std::string buf = c.line;
        char* got = ged_verify_line(buf.data());
        EXPECT_EQ(codes(), c.codes) << "line: " << c.line;
        ASSERT_NE(got, nullptr) << c.line;
        if (c.text) {
            EXPECT_STREQ(got, c.text) << c.line;
        }
    }
    // With an answer of 0 every faulty line fails and a clean one passes.
    gAnswer = 0;
    for (const VerifyCase& c : cases) {
        std::string buf = c.line;
        EXPECT_EQ(ged_verify_line(buf.data()) == nullptr, !c.codes.empty()) << c.line;
    }
    gFaults.clear();
    char empty[] = "";
    EXPECT_EQ(ged_verify_line(empty), nullptr);
    EXPECT_EQ(ged_verify_line(nullptr), nullptr);
    EXPECT_TRUE(gFaults.empty());
}

TEST_F(ReadTest, FieldChecksReturnWhereTheNextFieldBegins) {
    char xref[] = "@I1@ INDI";
    EXPECT_STREQ(ged_verify_xref(xref, 200), "INDI");
    char noXref[] = "INDI";
    EXPECT_EQ(ged_verify_xref(noXref, 200), noXref);
    char tag[] = "NAME  John";
    EXPECT_STREQ(ged_verify_tag(tag), " John");
    char esc[] = "@#DJULIAN@ 1 JAN 1700";
    EXPECT_STREQ(ged_verify_escape(esc), "1 JAN 1700");
    char noEsc[] = "@I1@";
    EXPECT_EQ(ged_verify_escape(noEsc), noEsc);
    int16_t level = 5;
    char noLevel[] = "X";
    EXPECT_EQ(ged_verify_level(noLevel, &level), noLevel);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(codes(), (std::vector<int>{280}));
}

TEST_F(ReadTest, UnreadableStreamEndsTheInput) {
    // A stream that fails at once (here: opened for writing only) is
    // reported with 103 and ends the input, instead of giving lines of
    // nothing for ever.
    std::string dir = testsupport::make_temp_dir();
    FILE* fp = fopen((dir + "/out.ged").c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    int16_t status = GED_READ_MORE;
    EXPECT_EQ(ged_read_nodetree(fp, &status), nullptr);
    EXPECT_EQ(status, GED_READ_END);
    EXPECT_EQ(codes(), (std::vector<int>{103}));
    fclose(fp);
    testsupport::remove_tree(dir);
}

// Every call of the line-start watch: the level read under, whether with
// a node, and the offset.
std::vector<std::string> gWatched;
void watch_line(FILE*, int16_t startLevel, NODE* nd, long nOffset) {
    gWatched.push_back(std::to_string(startLevel) + (nd ? " node @" : " start @") + std::to_string(nOffset));
}

TEST_F(ReadTest, SmallStreamBuffersReadTheSame) {
    // Lines that straddle buffer refills go byte by byte; the results, the
    // reported positions and those the line-start watch is given must not
    // depend on where the buffer ends.
    gedLineWatch = watch_line;
    std::vector<std::string> inputs = {
        "0 HEAD\r\n1 SOUR @X\r\n\r\n   1 NAME a@b\r\n0 @I1@ INDI\r\n1 S!X M\r\n0 TRLR\r\n",
        "\xEF\xBB\xBF\n0 HEAD\n1 NA!E x\n0 TRLR",
        "\xEF\xBB" "0 HEAD\r0 TRLR\r\x1a",
        "0 INDI\n2 NAME A\n3 GIVN B\n1 SEX M\n0 TRLR\n  \n",
        "0 HEAD\n0 @I 1@ INDI\n1 FAMS @F 1@\n0 @I\t1@ INDI\n0 @I1@  INDI x\n0 TRLR\n",
        "0 @I1@ INDI\n1 NAME A /B/\n  2 GIVN A\r\n\t2 SURN B\n\n\n1 FAMS @F1@\r\r1 SEX M\n\r0 TRLR\n",
        "0 NOTE " + std::string(300, 'y') + "\r\n1 CONT " + std::string(249, 'z') + "\n0 TRLR\n",
        bytes("0 A\n1 B\0C\n\0 D\n0 E"),
    };
    std::string corpus = testsupport::corpus_file("torture/TGC55C.ged");
    if (!corpus.empty()) inputs.push_back(testsupport::read_file(corpus));
    for (const std::string& in : inputs) {
        streamBuffer.clear();
        gFaults.clear();
        gWatched.clear();
        auto want = read_all(in);
        auto wantFaults = gFaults;
        auto wantWatched = gWatched;
        for (size_t size : {1, 2, 3, 7, 64, 301}) {
            streamBuffer.assign(size, 0);
            gFaults.clear();
            gWatched.clear();
            EXPECT_EQ(read_all(in), want) << "buffer " << size << " input " << in.substr(0, 20);
            EXPECT_EQ(gFaults, wantFaults) << "buffer " << size << " input " << in.substr(0, 20);
            EXPECT_EQ(gWatched, wantWatched) << "buffer " << size << " input " << in.substr(0, 20);
        }
        if (gStream) fclose(gStream);
        gStream = nullptr;
    }
}

#if defined(__GLIBC__)
// A stream over a string that counts the seeks that move it.
struct CountedStream {
    std::string text;
    size_t at = 0;
    int moves = 0;
};

ssize_t counted_read(void* c, char* buf, size_t size) {
    auto* s = static_cast<CountedStream*>(c);
    size_t n = std::min(size, s->text.size() - s->at);
    memcpy(buf, s->text.data() + s->at, n);
    s->at += n;
    return static_cast<ssize_t>(n);
}

int counted_seek(void* c, off64_t* offset, int whence) {
    auto* s = static_cast<CountedStream*>(c);
    off64_t to = whence == SEEK_SET ? *offset : whence == SEEK_CUR ? static_cast<off64_t>(s->at) + *offset
                                                                    : static_cast<off64_t>(s->text.size()) + *offset;
    if (to < 0 || to > static_cast<off64_t>(s->text.size())) return -1;
    if (static_cast<size_t>(to) != s->at) ++s->moves;
    s->at = static_cast<size_t>(to);
    *offset = to;
    return 0;
}

TEST_F(ReadTest, RecordStartAcrossARefillIsNotSoughtBack) {
    // Buffers of 16 bytes: "0 TRLR" begins at 14, its level number and
    // blank before the refill, its tag after it. The line that ends the
    // record is left in the buffer, not read and sought back over. A level
    // number that ends at the buffer's end is still read and given back.
    for (const auto& [text, moves] : {std::pair{std::string("0 HEAD\n1 SOUR\n0 TRLR\n"), 0},
                                      std::pair{std::string("0 HEAD\n1 SOURC\n0 TRLR\n"), 1}}) {
        CountedStream cs{text};
        FILE* fp = fopencookie(&cs, "rb", cookie_io_functions_t{counted_read, nullptr, counted_seek, nullptr});
        ASSERT_NE(fp, nullptr);
        char buf[16];
        setvbuf(fp, buf, _IOFBF, sizeof buf);
        int16_t status = GED_READ_MORE;
        NODE* root = ged_read_nodetree(fp, &status);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(dump(root), "0|HEAD\n1|" + text.substr(9, text.find('\n', 7) - 9) + "\n");
        EXPECT_EQ(status, GED_READ_MORE);
        root = ged_read_nodetree(fp, &status);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(dump(root), "0|TRLR\n");
        EXPECT_EQ(status, GED_READ_LAST);
        EXPECT_EQ(cs.moves, moves) << text;
        fclose(fp);
    }
    EXPECT_TRUE(gFaults.empty());
}
#endif

TEST_F(ReadTest, NulBytes) {
    // A NUL byte ends a line's text; a line that begins with one is still
    // reported and kept (it has no level number and no tag).
    auto recs = read_all(bytes("0 A\n1 B\0C\n\0 D\n0 E\n"));
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].tree, "0|A\n1|B\n");
    EXPECT_EQ(recs[1].tree, "0|\n");
    EXPECT_EQ(codes(), (std::vector<int>{280, 204}));
}

TEST_F(ReadTest, CorpusLineEndsAgree) {
    // The torture file exists with CR and with LF line ends: same records,
    // same faults.
    for (const auto& pair : {std::pair{"torture/TGC55C.ged", "torture/TGC55CLF.ged"},
                             std::pair{"torture/TGC551.ged", "torture/TGC551LF.ged"}}) {
        std::string cr = testsupport::corpus_file(pair.first);
        std::string lf = testsupport::corpus_file(pair.second);
        if (cr.empty() || lf.empty()) GTEST_SKIP() << "corpus absent";
        gFaults.clear();
        auto a = read_all(testsupport::read_file(cr));
        auto codesA = codes();
        gFaults.clear();
        auto b = read_all(testsupport::read_file(lf));
        EXPECT_GT(a.size(), 10u);
        EXPECT_EQ(a, b) << pair.first;
        EXPECT_EQ(codesA, codes()) << pair.first;
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.back().tree, "0|TRLR\n");
        EXPECT_EQ(a.back().status, GED_READ_LAST);
    }
}

TEST_F(ReadTest, CorpusFileWithByteOrderMark) {
    std::string path = testsupport::corpus_file("samples/pres2020.ged");
    if (path.empty()) GTEST_SKIP() << "corpus absent";
    auto recs = read_all(testsupport::read_file(path));
    ASSERT_GT(recs.size(), 100u);
    EXPECT_EQ(recs[0].tree.rfind("0|HEAD\n1|SOUR FTM\n", 0), 0u);
    for (const Fault& f : gFaults) EXPECT_GT(f.offset, 4) << f.code;
}

} // namespace
