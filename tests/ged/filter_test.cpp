// The view filter: records walked and written as the hooks left them, the
// statuses that stop the loop, and its pools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ged/gederror.h"
#include "ged/gedfilter.h"
#include "ged/gedmem.h"
#include "ged/gedset.h"
#include "ged/gedview.h"
#include "tests/support/paths.h"

namespace {

// Runs ged_process_view over a small data file and view file and checks its result, the hook calls
// and the bytes written. The "inc" hook logs records and can answer a chosen status on a chosen
// call, while "sex" edits the data so that a change shows in the output. The result may be a
// record count, a hook status or -1, and in each case the pool that was current before the call
// must be current again after it.
std::vector<std::string> gSeen;   // the data lines the "inc" hook was called with
int16_t gStopOn = 0;               // the call (from 1) that answers gStopWith
int16_t gStopWith = 0;

int16_t hook_inc(NODE* ndData, NODE*)
{
    gSeen.push_back(ndData->line);
    // The size after the push is the number of this call. A gStopOn of 0 matches no call, so the
    // hook then answers 0 throughout.
    return static_cast<int16_t>(gSeen.size()) == gStopOn ? gStopWith : 0;
}

// Rewrites a SEX value to U.
int16_t hook_sex(NODE* ndData, NODE*)
{
    return ged_set_value(ndData, "U") ? 0 : 100;
}

class Filter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ged_clear_view_functions();
        ASSERT_EQ(ged_register_view_function("inc", hook_inc), 0);
        ASSERT_EQ(ged_register_view_function("sex", hook_sex), 0);
        gSeen.clear();
        gStopOn = 0;
        dir_ = testsupport::make_temp_dir();
        keep_ = ged_set_pool(ged_open_pool(2500, sizeof(NODE)));
        ASSERT_NE(keep_, nullptr);
    }
    void TearDown() override
    {
        ged_set_heap_alloc(nullptr);
        ged_set_error_handler(nullptr);
        ged_clear_view_functions();
        for (FILE* fp : open_)
            fclose(fp);
        testsupport::remove_tree(dir_);
        // ged_destroy_pool takes no argument and works on the current pool, even when called
        // through keep_, so keep_ must be made current first.
        ged_set_pool(keep_);
        keep_->ged_destroy_pool();
    }
    // Writes the bytes, then opens the file; the fixture owns the handle and closes it in
    // teardown. Mode "w+b" empties the file again but lets contents read back what was written.
    FILE* file(const std::string& name, const std::string& bytes, const char* mode = "rb")
    {
        std::string path = dir_ + "/" + name;
        testsupport::write_file(path, bytes);
        FILE* fp = fopen(path.c_str(), mode);
        EXPECT_NE(fp, nullptr);
        open_.push_back(fp);
        return fp;
    }
    static std::string contents(FILE* fp)
    {
        std::string out;
        // A stream needs a flush or a seek between writing and reading; the rewind also starts at
        // the first byte.
        fflush(fp);
        rewind(fp);
        for (int ch; (ch = getc(fp)) != EOF;)
            out += static_cast<char>(ch);
        return out;
    }

    std::string dir_;
    std::vector<FILE*> open_;
    POOL* keep_ = nullptr;
};

// "inc" hangs directly under each record and gets the record's node. "sex" sits one level deeper
// and gets the SEX node.
const char kView[] =
    "0 HEAD\n1 - inc\n"
    "0 INDI\n1 - inc\n1 NAME\n1 SEX\n2 - sex\n"
    "0 TRLR\n1 - inc\n";
const char kData[] = "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME a /b/\r\n1 SEX M\r\n0 TRLR\r\n";

TEST_F(Filter, WritesEveryRecordAsTheHooksLeftIt)
{
    FILE* out = file("out.ged", "", "w+b");
    EXPECT_EQ(ged_process_view(file("in.ged", kData), file("v.gmr", kView), out), 3);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"HEAD", "@I1@ INDI", "TRLR"}));
    EXPECT_EQ(contents(out), "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME a /b/\r\n1 SEX U\r\n0 TRLR\r\n");
    EXPECT_EQ(ged_get_pool(), keep_);
}

TEST_F(Filter, WithoutOutputOnlyWalks)
{
    EXPECT_EQ(ged_process_view(file("in.ged", kData), file("v.gmr", kView), nullptr), 3);
    EXPECT_EQ(gSeen.size(), 3u);
}

TEST_F(Filter, WalkStatusAndWhatIsWritten)
{
    struct Case {
        int16_t stopOn, stopWith, result;
        const char* written;
    };
    // Call 2 of "inc" is the INDI record and call 3 is TRLR. A status of 120 on the last record
    // becomes the result, while 150 on an earlier one gives way to the count of 3.
    const Case cases[] = {
        // 200 stops reading, and that record is not written.
        {2, 200, 200, "0 HEAD\r\n"},
        // 100 to 199 stops only that record's walk: its SEX hook never runs.
        {2, 150, 3, "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME a /b/\r\n1 SEX M\r\n0 TRLR\r\n"},
        {3, 120, 120, "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME a /b/\r\n1 SEX U\r\n0 TRLR\r\n"},
    };
    for (const Case& c : cases) {
        // The hook counts its calls by the size of this list, so it must start empty for each
        // case.
        gSeen.clear();
        gStopOn = c.stopOn;
        gStopWith = c.stopWith;
        FILE* out = file("out.ged", "", "w+b");
        EXPECT_EQ(ged_process_view(file("in.ged", kData), file("v.gmr", kView), out), c.result);
        EXPECT_EQ(contents(out), c.written);
        EXPECT_EQ(ged_get_pool(), keep_);
    }
}

TEST_F(Filter, NothingToRead)
{
    FILE* out = file("out.ged", "", "w+b");
    EXPECT_EQ(ged_process_view(file("in.ged", ""), file("v.gmr", kView), out), 0);
    EXPECT_EQ(contents(out), "");
}

TEST_F(Filter, PoolsThatCannotBeMade)
{
    // Keeps the expected pool failures off stderr.
    ged_set_error_handler([](int16_t, NODE*) -> int16_t { return 1; });
    // No pool at all, then no data pool (its first block is the larger).
    for (GED_HEAP_ALLOC refuse : {+[](size_t) -> void* { return nullptr; },
                                  +[](size_t n) -> void* { return n >= 20000 ? nullptr : malloc(n); }}) {
        gSeen.clear();
        // Refusing from 20000 bytes lets a smaller pool through first, so the second case also
        // checks that keep_ returns after a partial start.
        ged_set_heap_alloc(refuse);
        FILE* out = file("out.ged", "", "w+b");
        EXPECT_EQ(ged_process_view(file("in.ged", kData), file("v.gmr", kView), out), -1);
        ged_set_heap_alloc(nullptr);
        EXPECT_EQ(ged_get_pool(), keep_);
        EXPECT_TRUE(gSeen.empty());
        EXPECT_EQ(contents(out), "");
    }
}

} // namespace
