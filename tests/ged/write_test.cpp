// Writing trees as GEDCOM lines: to a stream per line, into a buffer with
// its room rule, and as one block; levels, subtrees, write errors, records
// beyond 16-bit sizes, deep trees.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gedwrite.h"
#include "tests/ged/tree_build.h"
#include "tests/support/paths.h"

using treebuild::build;
using treebuild::nth;

namespace {

class Write : public treebuild::TreePool {};

// Everything written to a scratch stream by fn.
template <class Fn>
std::string written(Fn fn)
{
    FILE* fp = tmpfile();
    EXPECT_NE(fp, nullptr);
    if (!fp)
        return "";
    fn(fp);
    std::string out;
    rewind(fp);
    for (int ch; (ch = getc(fp)) != EOF;)
        out += static_cast<char>(ch);
    fclose(fp);
    return out;
}

std::vector<int16_t> gCodes;
int16_t note_code(int16_t err, NODE*)
{
    gCodes.push_back(err);
    return 1;
}

using StreamWriter = void (*)(NODE*, FILE*, uint16_t);
const StreamWriter kStreamWriters[] = {ged_tree_to_file, ged_buffered_to_file};

TEST_F(Write, RecordAtStartLevels)
{
    NODE* rec = build("0 HEAD|1 SOUR X");
    for (StreamWriter w : kStreamWriters) {
        EXPECT_EQ(written([&](FILE* fp) { w(rec, fp, 0); }), "0 HEAD\r\n1 SOUR X\r\n");
        EXPECT_EQ(written([&](FILE* fp) { w(rec, fp, 2); }), "2 HEAD\r\n3 SOUR X\r\n");
    }
}

TEST_F(Write, TreeToFileWritesTheSubtreeOnly)
{
    NODE* rec = build("0 INDI|1 NAME a|2 GIVN a|1 SEX M|0 FAM");
    EXPECT_EQ(written([&](FILE* fp) { ged_tree_to_file(nth(rec, 1), fp, 1); }),
              "1 NAME a\r\n2 GIVN a\r\n");
    EXPECT_EQ(written([&](FILE* fp) { ged_tree_to_file(rec, fp, 0); }),
              "0 INDI\r\n1 NAME a\r\n2 GIVN a\r\n1 SEX M\r\n");
}

TEST_F(Write, NullsWriteNothing)
{
    NODE* rec = build("0 HEAD");
    NODE bare{};  // no text
    for (StreamWriter w : kStreamWriters) {
        w(rec, nullptr, 0);
        EXPECT_EQ(written([&](FILE* fp) { w(nullptr, fp, 0); }), "");
    }
    EXPECT_EQ(written([&](FILE* fp) { ged_tree_to_file(&bare, fp, 0); }), "");
    EXPECT_EQ(ged_fprintf_line(0, rec, nullptr, nullptr), 1);
}

TEST_F(Write, StreamErrorRaises109PerLine)
{
    std::string dir = testsupport::make_temp_dir();
    std::string path = dir + "/ro.ged";
    testsupport::write_file(path, "");
    FILE* fp = fopen(path.c_str(), "rb");  // writes to it fail
    ASSERT_NE(fp, nullptr);
    gCodes.clear();
    ged_set_error_handler(note_code);
    ged_tree_to_file(build("0 HEAD|1 SOUR X|1 CHAR ASCII"), fp, 0);
    fclose(fp);
    testsupport::remove_tree(dir);
    EXPECT_EQ(gCodes, (std::vector<int16_t>{109, 109, 109}));
}

// ---- Into a buffer ----------------------------------------------------------

struct RoomCase {
    uint16_t level;      // start level
    uint16_t room;       // limit given
    bool fits;
};

TEST_F(Write, BufferRoomRule)
{
    // Text HEAD (4): one or two digits need room above 4 + 5; a
    // three-digit level one byte more, five digits three more.
    const RoomCase cases[] = {
        {0, 9, false},  {0, 10, true},
        {12, 9, false}, {12, 10, true},
        {100, 10, false}, {100, 11, true},
        {32767, 12, false}, {32767, 13, true},
        {0, 0, false},
    };
    NODE* rec = build("0 HEAD");
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " room " + std::to_string(c.room));
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        char* end = ged_tree_to_ged(rec, buf, c.room, c.level);
        std::string line = std::to_string(c.level) + " HEAD\n";
        if (c.fits) {
            EXPECT_EQ(std::string(buf, static_cast<size_t>(end - buf)), line + '\0');
        } else {
            EXPECT_EQ(end, buf);
            EXPECT_EQ(buf[0], '#');
        }
        EXPECT_EQ(buf[c.room], '#');  // nothing past the room
    }
}

TEST_F(Write, BufferLeavesOutLinesThatDoNotFit)
{
    NODE* rec = build("0 INDI|1 NOTE a long note that cannot fit|1 SEX M");
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    char* end = ged_tree_to_ged(rec, buf, 20, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(end - buf)), std::string("0 INDI\n\0" "1 SEX M\n\0", 17));
    EXPECT_EQ(buf[17], '#');
    EXPECT_EQ(ged_tree_to_ged(rec, nullptr, 20, 0), nullptr);
    EXPECT_EQ(ged_tree_to_ged(nullptr, buf, 20, 0), buf);
}

// ---- One block ----------------------------------------------------------------

TEST_F(Write, BufferedLevelsOfTenAndMoreInFull)
{
    std::string lines;
    std::string expect;
    for (int i = 0; i <= 12; i++) {
        std::string line = std::to_string(i);
        line += " L";
        line += std::to_string(i);
        lines += (i ? "|" : "") + line;
        expect += line;
        expect += "\r\n";
    }
    NODE* rec = build(lines);
    EXPECT_EQ(written([&](FILE* fp) { ged_buffered_to_file(rec, fp, 0); }), expect);
}

TEST_F(Write, BufferedGoesOnPastTheSubtree)
{
    // From a node inside a record: its subtree, then the siblings of it and
    // of its ancestors, whose levels fall below the start level.
    NODE* rec = build("0 A|1 B|2 C|1 D|0 E");
    EXPECT_EQ(written([&](FILE* fp) { ged_buffered_to_file(nth(rec, 2), fp, 0); }),
              "0 C\r\n-1 D\r\n-2 E\r\n");
    EXPECT_EQ(written([&](FILE* fp) { ged_buffered_to_file(nth(rec, 1), fp, 1); }),
              "1 B\r\n2 C\r\n1 D\r\n0 E\r\n");
}

TEST_F(Write, BufferedRecordBeyond16BitSize)
{
    // 40 lines of 2,000 characters: more than a 16-bit size can count.
    std::string lines = "0 NOTE";
    for (int i = 0; i < 40; i++)
        lines += "|1 CONC " + std::string(2000, static_cast<char>('a' + i % 26));
    NODE* rec = build(lines);
    std::string block = written([&](FILE* fp) { ged_buffered_to_file(rec, fp, 0); });
    EXPECT_GT(block.size(), 65535u);
    EXPECT_EQ(block, written([&](FILE* fp) { ged_tree_to_file(rec, fp, 0); }));
}

TEST_F(Write, BufferedWithoutPoolWritesNothing)
{
    NODE* rec = build("0 HEAD");
    ged_set_pool(nullptr);
    EXPECT_EQ(written([&](FILE* fp) { ged_buffered_to_file(rec, fp, 0); }), "");
}

TEST_F(Write, BufferedWhenThePoolRefuses)
{
    // A record larger than the pool's first chunk needs a new chunk, which
    // the heap refuses.
    NODE* rec = build("0 NOTE|1 CONC " + std::string(30000, 'x'));
    gCodes.clear();
    ged_set_error_handler(note_code);
    ged_set_heap_alloc([](size_t) -> void* { return nullptr; });
    EXPECT_EQ(written([&](FILE* fp) { ged_buffered_to_file(rec, fp, 0); }), "");
}

TEST_F(Write, DeepTrees)
{
    NODE* rec = treebuild::deep_chain(treebuild::kDeep, [](int i) { return treebuild::tagged("T", i); });
    ASSERT_NE(rec, nullptr);
    std::string last = std::to_string(treebuild::kDeep - 1) + " T" + std::to_string(treebuild::kDeep - 1) + "\r\n";
    for (StreamWriter w : kStreamWriters) {
        std::string out = written([&](FILE* fp) { w(rec, fp, 0); });
        ASSERT_GE(out.size(), last.size());
        EXPECT_EQ(out.substr(out.size() - last.size()), last);
    }
}

} // namespace
