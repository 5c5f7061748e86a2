// Base-30 record file numbers: the codes both ways, the check character, the
// hyphen, and codes outside the numbers' range.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ged/gedrfn.h"

namespace {

std::string code_of(int32_t n, int16_t dash)
{
    char buf[GED_BASE30_SIZE];
    std::memset(buf, 'x', sizeof buf);
    return ged_long_to_base30(n, buf, dash);
}

struct Example {
    int32_t number;
    const char* code;
    const char* dashed;
};

const Example kExamples[] = {
    {0, "00", "00"},
    {1, "11", "11"},
    {29, "Z0", "Z0"},
    {30, "101", "101"},
    {31, "113", "113"},
    {900, "1001", "1001-"},
    {12345, "FPHF", "FPHF-"},
    {810000, "100001", "1000-01"},
    {2147483647, "2XC6DX7H", "2XC6-DX7H"},
};

TEST(Base30, ExamplesHoldBothWays)
{
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.number);
        EXPECT_EQ(code_of(e.number, 0), e.code);
        EXPECT_EQ(code_of(e.number, 1), e.dashed);
        EXPECT_EQ(ged_base30_to_long(e.code), e.number);
        EXPECT_EQ(ged_base30_to_long(e.dashed), e.number);
    }
}

TEST(Base30, OnlyDashValueOneInsertsTheHyphen)
{
    EXPECT_EQ(code_of(12345, 2), "FPHF");
    EXPECT_EQ(code_of(12345, -1), "FPHF");
}

TEST(Base30, RoundTripsAcrossDigitCounts)
{
    // Values on both sides of every power of 30, and a spread in between.
    int64_t p = 1;
    for (int k = 0; k <= 7; k++, p *= 30) {
        for (int64_t v : {p - 1, p, p + 1, p * 7 + 13}) {
            if (v < 0 || v > INT32_MAX)
                continue;
            int32_t n = static_cast<int32_t>(v);
            SCOPED_TRACE(n);
            EXPECT_EQ(ged_base30_to_long(code_of(n, 0).c_str()), n);
            EXPECT_EQ(ged_base30_to_long(code_of(n, 1).c_str()), n);
        }
    }
    for (int32_t n = 0; n < 100000; n += 37)
        ASSERT_EQ(ged_base30_to_long(code_of(n, 1).c_str()), n) << n;
}

TEST(Base30, CheckCharacterIsNeverZ)
{
    for (int32_t n = 0; n < 30 * 30 * 30; n++) {
        std::string c = code_of(n, 0);
        ASSERT_NE(c.back(), 'Z') << n;
    }
}

TEST(Base30, ReadingCodes)
{
    struct Case {
        const char* code;
        int32_t expect;
    };
    const Case cases[] = {
        {"fphf", 12345},
        {"FP-HF", 12345},
        {"-F-P-H-F-", 12345},
        {"FPHG", -2},           // wrong check character
        {"FAHF", -1},           // A is no symbol
        {"F1HF", -2},           // a symbol, but the check fails
        {"0", 0},               // one character: no digits, check 0
        {"1", -2},
        {"Z", -2},
        {"A", -2},              // the check character is only compared
        {"", -1},
        {"---", -1},
        {"F PHF", -1},          // a blank is no symbol
        {"ZZZZZZZ0", -3},       // seven digits beyond 2147483647
        {"2XC6DX80", -3},       // 2147483648 and up
        {"100000000", -3},      // eight digits
        {"1-2-3-4-5-6-7-8-9-0", -3},   // nineteen characters, too many digits
        {"00000000000000000000", -3},  // twenty characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(ged_base30_to_long(c.code), c.expect) << "'" << c.code << "'";
}

TEST(Base30, LeadingZerosAreRead)
{
    // Not made by the writer, but a typed code with leading zeros still
    // carries its check: 0 at position 1 adds nothing, so shifting F, P, H
    // one place on gives 13*2 + 21*3 + 15*4 = 149, 149 mod 29 = 4.
    EXPECT_EQ(ged_base30_to_long("0FPH4"), 12345);
    // Nineteen characters of hyphens and a code are fine.
    EXPECT_EQ(ged_base30_to_long("---------------FPHF"), 12345);
}

TEST(Base30, OutsideTheDomain)
{
    char buf[GED_BASE30_SIZE] = "junk";
    EXPECT_EQ(ged_long_to_base30(-1, buf, 1), buf);
    EXPECT_STREQ(buf, "");
    EXPECT_STREQ(ged_long_to_base30(INT32_MIN, buf, 0), "");
    EXPECT_EQ(ged_long_to_base30(5, nullptr, 0), nullptr);
    EXPECT_EQ(ged_base30_to_long(nullptr), -1);
}

TEST(Base30, LongestCodeFitsTheBuffer)
{
    char buf[GED_BASE30_SIZE + 4];
    std::memset(buf, 'x', sizeof buf);
    ged_long_to_base30(INT32_MAX, buf, 1);
    EXPECT_EQ(std::strlen(buf), static_cast<size_t>(GED_BASE30_SIZE - 1));
    EXPECT_EQ(buf[GED_BASE30_SIZE], 'x');
}

} // namespace
