// The record reader: the record text it stores, the lines it gives back,
// drops and passes over, its checks and reports, the room, trees over the
// text (deep ones and levels of several digits), and agreement with the
// verifying reader on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gedrdmem.h"
#include "ged/gedread.h"
#include "ged/gedtree.h"
#include "tests/ged/tree_build.h"
#include "tests/support/paths.h"

using treebuild::show;

namespace {

std::vector<int16_t> gCodes;
int16_t note_code(int16_t err, NODE*)
{
    gCodes.push_back(err);
    return 1;
}

class RdMem : public treebuild::TreePool {
protected:
    void SetUp() override
    {
        TreePool::SetUp();
        gCodes.clear();
        ged_set_error_handler(note_code);
    }
    void TearDown() override
    {
        if (fp_)
            fclose(fp_);
        TreePool::TearDown();
    }

    FILE* open_bytes(const std::string& bytes)
    {
        if (fp_)
            fclose(fp_);
        fp_ = tmpfile();
        EXPECT_NE(fp_, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), fp_);
        rewind(fp_);
        return fp_;
    }

    // One ged_read_rec into a buffer of `limit` bytes (guarded behind by a
    // run of '#'): the bytes from the buffer's start to the returned
    // position, as a string.
    std::string rec(int32_t limit, int16_t* status, bool partial = false, int16_t endLevel = 0,
                    const char* endTag = nullptr)
    {
        buf_.assign(static_cast<size_t>(limit) + 16, '#');
        char* end = partial ? ged_read_partial_rec(fp_, buf_.data(), limit, status, endLevel, endTag)
                            : ged_read_rec(fp_, buf_.data(), limit, status);
        EXPECT_EQ(buf_[static_cast<size_t>(limit)], '#') << "written past the buffer";
        if (!end)
            return "(none)";
        return std::string(buf_.data(), static_cast<size_t>(end - buf_.data()));
    }

    // The text at the buffer's start, up to its first NUL.
    std::string text() const { return buf_.data(); }

    FILE* fp_ = nullptr;
    std::vector<char> buf_;
};

using namespace std::string_literals;

TEST_F(RdMem, RecordTextAndTheLineGivenBack)
{
    open_bytes("0 HEAD\n1 SOUR X\n0 TRLR\n");
    int16_t st = 0;
    EXPECT_EQ(rec(100, &st), "0HEAD\n1SOUR X\0"s);
    EXPECT_EQ(st, GED_RDMEM_MORE);
    EXPECT_EQ(rec(100, &st), "0TRLR\n"s);  // the input's end: on the NUL
    EXPECT_EQ(buf_[6], '\0');
    EXPECT_EQ(st, GED_RDMEM_LAST);
    rec(100, &st);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(st, GED_RDMEM_NOTHING);
    EXPECT_TRUE(gCodes.empty());
}

TEST_F(RdMem, LineEndsAndDelimiters)
{
    struct Case {
        std::string in;
        std::string text;   // first record's text
    };
    const Case cases[] = {
        {"0 HEAD\r\n1 SOUR X\r\n0 TRLR\r\n", "0HEAD\r1SOUR X\0"s},   // one CR each
        {"0 HEAD\r1 SOUR X\r0 TRLR\r", "0HEAD\r1SOUR X\0"s},
        {"0 HEAD\n1SOUR X\n0 TRLR\n", "0HEAD\n1OUR X\0"s},          // the tag's first letter ends the level
        {"0 HEAD\n1  SOUR  X\t\n0 TRLR\n", "0HEAD\n1 SOUR  X\t\0"s}, // further blanks are kept
        {"  \n\n0 HEAD\n \t 1 SOUR X\n\x1A" "0 TRLR", "0HEAD\n1SOUR X\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        open_bytes(c.in);
        int16_t st = 0;
        EXPECT_EQ(rec(100, &st), c.text);
        EXPECT_EQ(st, GED_RDMEM_MORE);
        EXPECT_EQ(rec(100, &st).substr(0, 5), "0TRLR");
    }
    EXPECT_TRUE(gCodes.empty());
}

TEST_F(RdMem, StrayCharactersBetweenLines)
{
    open_bytes("0 HEAD\nxy1 SOUR X\n0 TRLR\n");
    int16_t st = 0;
    testing::internal::CaptureStderr();
    std::string text = rec(100, &st);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "0HEAD\n1SOUR X\0"s);
    EXPECT_EQ(err, "\nERROR 216 occured on byte position 8\n\nERROR 216 occured on byte position 9\n");
    EXPECT_EQ(gCodes, (std::vector<int16_t>{216, 216}));
}

TEST_F(RdMem, StrayCharactersBeforeTheFirstLevelAreSilent)
{
    open_bytes("ab0 HEAD\n");
    int16_t st = 0;
    testing::internal::CaptureStderr();
    ged_set_error_handler(nullptr);
    EXPECT_EQ(rec(100, &st), "0HEAD\n"s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// "@III...@ INDI" with an identifier of n characters.
std::string xref_line(size_t n)
{
    std::string s(n + 2, 'I');
    s.front() = '@';
    s.back() = '@';
    s += " INDI";
    return s;
}

TEST_F(RdMem, BuildingBlocks)
{
    // A level not above startLevel is given back: the stream returns to where
    // the call began, the digits are cleared, and the position steps back onto
    // the previous line's end with the room given back.
    char buf[16] = "0HEAD\n";
    char* pos = buf + 6;
    int32_t room = 10;
    int16_t st = 0;
    int16_t bytes = 0;
    open_bytes(" \n0 TRLR\n");
    EXPECT_EQ(ged_read_level(fp_, &pos, &room, 0, &st, &bytes), 0);
    EXPECT_EQ(pos, buf + 5);
    EXPECT_EQ(room, 11);
    EXPECT_EQ(buf[6], '\0');
    EXPECT_EQ(st, GED_RDMEM_MORE);
    EXPECT_EQ(ftell(fp_), 0);
    EXPECT_EQ(bytes, 0);

    // Deeper: stored, the line read; stray characters before it raise 2060.
    pos = buf + 6;
    room = 10;
    open_bytes("x1 NAME a\n0");
    EXPECT_EQ(ged_read_level(fp_, &pos, &room, 0, &st, &bytes), 1);
    EXPECT_EQ(bytes, 3);
    ged_read_line(fp_, &pos, &room, &st, &bytes);
    EXPECT_EQ(std::string(buf + 6), "1NAME a\n");
    EXPECT_EQ(st, GED_RDMEM_MORE);
    EXPECT_EQ(room, 2);
    EXPECT_EQ(bytes, 10);   // all but the next level's digit, pushed back
    EXPECT_EQ(gCodes, std::vector<int16_t>{2060});

    // No room inside a level number; a plus sign is level 19, not stored.
    pos = buf;
    room = 1;
    open_bytes("12 X\n");
    EXPECT_EQ(ged_read_level(fp_, &pos, &room, -1, &st, &bytes), GED_RDMEM_NO_ROOM);
    EXPECT_EQ(pos, buf + 1);
    room = 5;
    open_bytes("+ X\n");
    EXPECT_EQ(ged_read_level(fp_, &pos, &room, -1, &st, &bytes), 19);
    EXPECT_EQ(room, 5);

    // Lines that store at most one byte give status 0.
    pos = buf;
    room = 5;
    open_bytes("X");
    ged_read_line(fp_, &pos, &room, &st, &bytes);
    EXPECT_EQ(st, GED_RDMEM_NOTHING);
    EXPECT_EQ(ged_read_level(nullptr, &pos, &room, -1, &st, &bytes), 0);
    EXPECT_EQ(st, GED_RDMEM_NOTHING);
}

TEST_F(RdMem, LineChecks)
{
    struct Case {
        std::string line;              // after "0 "
        std::vector<int16_t> codes;
    };
    const Case cases[] = {
        {"@I1@ INDI", {}},
        {xref_line(22), {}},
        {xref_line(24), {202, 202}},   // once per character over 22
        {"@I\x01" "1@ INDI", {201}},
        {"@I1@ IN\xC4" "DI", {203}},                            // the tag after an identifier
        {"IN\x7F" "DI", {}},
        {"NA\x01ME x", {203}},
        {std::string(31, 'T'), {}},
        {std::string(33, 'T'), {204, 204}},
        {"NOTE \x01\xFF@", {}},                                 // no checks in a value
        {"@I1 INDI", {205}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        gCodes.clear();
        open_bytes("0 " + c.line + "\n1 SEX M\n0 TRLR\n");
        int16_t st = 0;
        std::string text = rec(200, &st);
        EXPECT_EQ(gCodes, c.codes);
        // The line is stored unchanged, and the next line stays a line of
        // its own even after an identifier that was never closed.
        EXPECT_EQ(text, "0" + c.line + "\n1SEX M" + '\0');
    }
}

TEST_F(RdMem, DroppedLevelJumpsAndPlusSigns)
{
    open_bytes("0 INDI\n1 NAME a\n3 DEEP x\n1 SEX M\n+ plus\n1 FAMS @F1@\n0 TRLR\n");
    int16_t st = 0;
    EXPECT_EQ(rec(100, &st), "0INDI\n1NAME a\n1SEX M\n1FAMS @F1@\0"s);
    EXPECT_EQ(st, GED_RDMEM_MORE);
    EXPECT_TRUE(gCodes.empty());

    // A plus sign cannot be stored as a level: dropped even where level 19
    // would fit.
    std::string in;
    for (int i = 0; i <= 18; i++)
        in += std::to_string(i) + " L" + std::to_string(i) + "\n";
    in += "+ P\n19 L19\n";
    open_bytes(in);
    buf_.assign(1000, '#');
    NODE* root = ged_read_tree(fp_, buf_.data(), 1000, &st);
    ASSERT_NE(root, nullptr);
    NODE* last = root;
    int depth = 0;
    while (last->child) {
        last = last->child;
        depth++;
        ASSERT_EQ(last->sibling, nullptr);
    }
    EXPECT_EQ(depth, 19);
    EXPECT_STREQ(last->line, "L19");
}

TEST_F(RdMem, DroppedLineGivesItsRoomBack)
{
    // The dropped line alone would not fit in what is left of the buffer.
    open_bytes("0 INDI\n3 " + std::string(80, 'x') + "\n1 SEX M\n");
    int16_t st = 0;
    EXPECT_EQ(rec(30, &st), "0INDI\n1SEX M\n"s);
    EXPECT_EQ(st, GED_RDMEM_LAST);
}

TEST_F(RdMem, RoomRunsOut)
{
    struct Case {
        int32_t limit;
        int16_t status;
    };
    // "0 HEAD\n1 SOUR X\n": 14 bytes of text and its NUL.
    const Case cases[] = {{1, 1}, {2, 1}, {5, 1}, {8, 1}, {13, 1}, {14, 1}, {15, 3}, {40, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        open_bytes("0 HEAD\n1 SOUR X\n");
        int16_t st = 0;
        testing::internal::CaptureStderr();
        rec(c.limit, &st);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(err.rfind("gedread rec long = ", 0) == 0, c.status == 1) << err;
        EXPECT_NE(std::memchr(buf_.data(), '\0', static_cast<size_t>(c.limit)), nullptr)
            << "text not terminated within the buffer";
    }
    // At the end of the input nothing is read, even when the NUL fills the
    // buffer: status 0, again and again, and no message.
    open_bytes("0 HEAD\n");
    int16_t st = 0;
    rec(100, &st);
    for (int i = 0; i < 2; i++) {
        testing::internal::CaptureStderr();
        rec(1, &st);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(st, GED_RDMEM_NOTHING);
    }
    EXPECT_EQ(ged_read_rec(fp_, nullptr, 10, &st), nullptr);
    EXPECT_EQ(st, GED_RDMEM_FULL);
    char one[1];
    EXPECT_EQ(ged_read_rec(fp_, one, 0, &st), nullptr);
    EXPECT_EQ(st, GED_RDMEM_FULL);
    EXPECT_EQ(ged_read_rec(nullptr, one, 1, &st), nullptr);
}

TEST_F(RdMem, ReadTreeFailures)
{
    struct Case {
        uint32_t limit;
        int16_t partial;
        const char* err;
    };
    const Case cases[] = {
        {8, 0, "gedread rec long"},
        {8, 1, ""},
        {0, 0, "\nbefore dataPool out of memory\n"},
    };
    for (const Case& c : cases) {
        gCodes.clear();
        open_bytes("0 HEAD\n1 SOUR X\n");
        int16_t st = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_tree(fp_, &st, c.limit, 0, "", c.partial), nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(gCodes, std::vector<int16_t>{304});
        if (*c.err)
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
    }
    // No current pool: no buffer.
    open_bytes("0 HEAD\n");
    gCodes.clear();
    ged_set_pool(nullptr);
    int16_t st = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_tree(fp_, &st, 100, 0, "", 0), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("before dataPool out of memory"), std::string::npos);
    EXPECT_EQ(gCodes, std::vector<int16_t>{304});
}

TEST_F(RdMem, ReadTreeGivesRecordsInTurn)
{
    open_bytes("0 HEAD\n1 SOUR X\n2 VERS 1\n1 CHAR ASCII\n0 @I1@ INDI\n1 NAME a /b/\n0 TRLR");
    std::vector<std::string> got;
    int16_t st = GED_RDMEM_MORE;
    while (st != GED_RDMEM_LAST) {
        NODE* root = read_tree(fp_, &st, GED_DATA_RECORD_SIZE, 0, "", 0);
        if (!root || st == GED_RDMEM_NOTHING)
            break;
        got.push_back(show(root));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"0 HEAD|1 SOUR X|2 VERS 1|1 CHAR ASCII",
                                             "0 @I1@ INDI|1 NAME a /b/", "0 TRLR"}));
}

TEST_F(RdMem, EndOfInputStatus)
{
    struct Case {
        std::string in;
        std::vector<std::string> records;   // each up to its first NUL
        int16_t last;
    };
    const Case cases[] = {
        // A last line of one byte and no line end is still the input's last line.
        {"0 HEAD\n1 X", {"0HEAD\n1X"}, GED_RDMEM_LAST},
        // A level alone at the very end is given back and read as a record.
        {"0 HEAD\n0", {"0HEAD", "0"}, GED_RDMEM_LAST},
        {"", {""}, GED_RDMEM_NOTHING},
        {" \n\n", {""}, GED_RDMEM_NOTHING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        open_bytes(c.in);
        int16_t st = 0;
        for (const std::string& r : c.records) {
            rec(100, &st);
            EXPECT_EQ(text(), r);
        }
        EXPECT_EQ(st, c.last);
    }
}

TEST_F(RdMem, EndOfTheTextDoesNotDependOnTheBuffersOldContents)
{
    // Records that end while a level is read, at the input's end or with
    // the room gone: the reader must not look at bytes it never wrote, so a
    // buffer that held anything before gives the same end as a cleared one,
    // just past a NUL.
    struct Case {
        std::string in;
        bool partial;
        int32_t limit;
    };
    const Case cases[] = {
        {"0 HEAD\n1 X", false, 100},        // a last line of one byte
        {"", false, 100},
        {" \n", false, 100},
        {"0 A\n1 B\n+\nno end\n", true, 100}, // a stretch passed over to the end
        {"0 A\n1 B\n1", false, 100},        // a level without a line
        {"0 HEAD\n1 SOUR X\n", false, 8},   // the room runs out in a line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        long ends[2];
        for (char fill : {'#', '\0'}) {
            open_bytes(c.in);
            std::vector<char> buf(static_cast<size_t>(c.limit), fill);
            int16_t st = 0;
            testing::internal::CaptureStderr();
            char* end = c.partial ? ged_read_partial_rec(fp_, buf.data(), c.limit, &st, 9, "X")
                                  : ged_read_rec(fp_, buf.data(), c.limit, &st);
            testing::internal::GetCapturedStderr();
            ASSERT_NE(end, nullptr);
            ASSERT_GT(end, buf.data());
            EXPECT_EQ(end[-1], '\0');
            ends[fill == '\0'] = end - buf.data();
        }
        EXPECT_EQ(ends[0], ends[1]);
    }
}

// ---- Partial reads ------------------------------------------------------------

TEST_F(RdMem, PartialStopsBeforeTheStopLine)
{
    open_bytes("0 HEAD\n1 CHAR ASCII\n1 @S1@ SOUR B\n2 VERS 1\n2 SOUR C\n1 SOURCE\n0 TRLR\n");
    int16_t st = 0;
    // The tag after an identifier decides.
    EXPECT_EQ(rec(200, &st, true, 1, "SOUR"), "0HEAD\n1CHAR ASCII\n\0"s);
    EXPECT_EQ(st, GED_RDMEM_MORE);
    // The next read begins with the stop line, which as a first line stops
    // nothing; SOUR at level 2 and SOURCE are no stop lines, and only a
    // level-0 line ends a partial record.
    EXPECT_EQ(rec(200, &st, true, 1, "SOUR"), "1@S1@ SOUR B\n2VERS 1\n2SOUR C\n1SOURCE\0"s);
    EXPECT_EQ(rec(200, &st, true, 1, "SOUR"), "0TRLR\n"s);
    EXPECT_EQ(st, GED_RDMEM_LAST);
}

TEST_F(RdMem, PartialStopLineAtTheEnd)
{
    open_bytes("0 HEAD\n1 SOUR A");
    int16_t st = 0;
    EXPECT_EQ(rec(200, &st, true, 1, "SOUR"), "0HEAD\n\0"s);
    EXPECT_EQ(st, GED_RDMEM_MORE);  // the stop line is still to be read
    EXPECT_EQ(rec(200, &st, true, 1, "SOUR"), "1SOUR A"s);
    EXPECT_EQ(st, GED_RDMEM_LAST);
}

TEST_F(RdMem, PartialPassesOverMarkedStretches)
{
    open_bytes("0 @I1@ INDI\n1 NAME x\n+ junk\nmore junk\n3 X\r2 UDER y\n1 SEX M\n+\n0 TRLR\n1 A\n");
    int16_t st = 0;
    rec(200, &st, true, 9, "NONE");
    EXPECT_EQ(text(), "0@I1@ INDI\n1NAME x\n2UDER y\n1SEX M\n");
    EXPECT_EQ(st, GED_RDMEM_LAST);  // the second stretch never ends
    EXPECT_TRUE(gCodes.empty());

    open_bytes("0 R\n1 A\n+\nx\n2 UDER v\n1 B\n");
    NODE* root = read_tree(fp_, &st, 200, 0, nullptr, 1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(show(root), "0 R|1 A|2 UDER v|1 B");
}

TEST_F(RdMem, SkipThisLevel)
{
    struct Case {
        std::string in;
        const char* end;
        long at;                      // where the stream is left
    };
    std::string longLine(6000, 'y');
    std::string longEnd(2600, 'a');
    const Case cases[] = {
        {"a\nb 2 UDER\nc\n", "2 UDER", 2},
        {"a\rb\r\n x2 UDER", "2 UDER", 5},
        {longLine + "2 UDER\n", "2 UDER", 0},           // found in a line of any length
        {longLine + "2 UD\nER\n", "2 UDER", 6008},        // not across a line end: at the end
        {"abc\n", "", 0},
        {"abc\n", longEnd.c_str(), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 20));
        open_bytes(c.in);
        skip_this_level(fp_, c.end);
        EXPECT_EQ(ftell(fp_), c.at);
    }
}

// ---- Trees over record text ------------------------------------------------------

TEST_F(RdMem, FindLevelAndLine)
{
    char text[] = "x1 NAME a\r2DATE\n\t3";
    char* p = text;
    int16_t st = 0;
    EXPECT_EQ(ged_find_level(&p), 1);
    EXPECT_STREQ(ged_find_line(&p, &st), "NAME a");
    EXPECT_EQ(st, 1);
    EXPECT_EQ(ged_find_level(&p), 2);
    EXPECT_STREQ(ged_find_line(&p, &st), "DATE");
    EXPECT_EQ(ged_find_level(&p), 3);
    EXPECT_STREQ(ged_find_line(&p, &st), "");
    EXPECT_EQ(st, 2);
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(ged_find_level(&p), 0);
    EXPECT_EQ(*p, '\0');
    char digits[] = "12X";
    p = digits;
    EXPECT_EQ(ged_find_level(&p), 1);  // one digit
    EXPECT_STREQ(p, "2X");
}

TEST_F(RdMem, TreesOverRecordText)
{
    struct Case {
        std::string text;
        std::string tree;     // "(none)" when abandoned
    };
    const Case cases[] = {
        {"0HEAD\n1SOUR X\n2VERS 1\n1CHAR A\0"s, "0 HEAD|1 SOUR X|2 VERS 1|1 CHAR A"},
        {"0HEAD\n1SOUR X\n0TRLR\n"s, "0 HEAD|1 SOUR X"},
        {"0A\n1B\n2C\n3D\n1E\0"s, "0 A|1 B|2 C|3 D|1 E"},
        {"0A\n1B\n3C\n"s, "(none)"},
        {"0R\n12ND x\n"s, "0 R|1 2ND x"},                   // one more than level 0 is 1
        {"0A\n1B\n2C\n3D\n4E\n5F\n6G\n7H\n8I\n9J\n10K\n11L\n1M\n"s,
         "0 A|1 B|2 C|3 D|4 E|5 F|6 G|7 H|8 I|9 J|10 K|11 L|1 M"},
        {"1SOUR\n2VERS\n1NEXT\n"s, "0 SOUR|1 VERS"},
        {""s, "0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> text(c.text.begin(), c.text.end());
        text.push_back('\0');
        char* p = text.data();
        int16_t st = 0;
        NODE* root = ged_to_tree(&p, &st);
        EXPECT_EQ(root ? show(root) : "(none)", c.tree);
    }
}

TEST_F(RdMem, DeepRecord)
{
    std::string in;
    for (int i = 0; i < treebuild::kDeep; i++)
        in += std::to_string(i) + " T" + std::to_string(i) + "\n";
    in += "0 TRLR\n";
    open_bytes(in);
    int16_t st = 0;
    NODE* root = read_tree(fp_, &st, static_cast<uint32_t>(in.size()), 0, "", 0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(st, GED_RDMEM_MORE);
    NODE* nd = root;
    int depth = 0;
    while (nd->child) {
        nd = nd->child;
        depth++;
    }
    EXPECT_EQ(depth, treebuild::kDeep - 1);
    EXPECT_EQ(std::string(nd->line), treebuild::tagged("T", treebuild::kDeep - 1));
}

// ---- Agreement with the verifying reader -----------------------------------------

// Every node of a record as "path|text", in pre-order.
void paths_of(NODE* root, std::vector<std::string>* out)
{
    static char path[GED_PATH_MAX];
    for (NODE* nd = root; nd;) {
        const char* p = ged_get_path_str(nd, path, GED_PATH_MAX, 1);
        out->push_back(std::string(p ? p : "?") + "|" + (nd->line ? nd->line : ""));
        if (nd->child) {
            nd = nd->child;
            continue;
        }
        while (nd && nd != root && !nd->sibling)
            nd = nd->parent;
        nd = (nd && nd != root) ? nd->sibling : nullptr;
    }
}

// The records of a file read with one of the two readers, every fault
// answered with "go on"; the codes raised are left in gCodes.
std::vector<std::string> read_with(const std::string& path, bool recordReader)
{
    std::vector<std::string> out;
    FILE* fp = fopen(path.c_str(), "rb");
    EXPECT_NE(fp, nullptr);
    if (!fp)
        return out;
    gCodes.clear();
    POOL* pool = ged_get_pool();
    int16_t st = 2;
    while (st != 3) {
        NODE* root = recordReader ? read_tree(fp, &st, 65000, 0, "", 0) : ged_read_nodetree(fp, &st);
        if (!root || st == 0)
            break;
        out.push_back("--");
        paths_of(root, &out);
        pool->ged_reset_pool();
    }
    fclose(fp);
    return out;
}

bool has_code(int16_t code)
{
    return std::find(gCodes.begin(), gCodes.end(), code) != gCodes.end();
}

TEST_F(RdMem, AgreesWithTheVerifyingReader)
{
    // Every corpus file whose lines both readers keep whole: the verifying
    // reader keeps only 256 characters of an over-long line (297).
    std::string royal = testsupport::corpus_file("samples/royal92.ged");
    if (royal.empty())
        GTEST_SKIP() << "corpus absent";
    std::vector<std::string> files;
    for (const char* folder : {"edge", "malformed", "samples", "torture"})
        for (const auto& e : std::filesystem::directory_iterator(testsupport::corpus_file(folder)))
            if (e.path().extension() == ".ged" || e.path().extension() == ".GED")
                files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_NE(std::find(files.begin(), files.end(), royal), files.end());

    int compared = 0;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        std::vector<std::string> byLine = read_with(f, false);
        if (has_code(297))
            continue;
        std::vector<std::string> byRecord = read_with(f, true);
        compared++;
        if (f == royal) {
            EXPECT_GT(byLine.size(), 35000u);
        }
        ASSERT_EQ(byLine.size(), byRecord.size());
        for (size_t i = 0; i < byLine.size(); i++)
            ASSERT_EQ(byLine[i], byRecord[i]) << "node " << i;
    }
    EXPECT_GT(compared, 20);
}

} // namespace
