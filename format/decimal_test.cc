/*
 * Checks parse_decimal on a table of texts for its skipping, sign and stopping rules, on what the
 * 16 and 32 bit narrowings keep, and on range checks that reject numbers whose cut bits would fit.
 */
#include "format/decimal.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseDecimal, FollowsTheSuiteConversion) {
    struct row {
        const char* text;
        std::int64_t value;
    };
    // A newline is no blank, and a sign must be followed at once by a digit, so "\n3", "- 3" and
    // "+-3" all give 0.
    const row rows[] = {
        {"7500", 7500}, {"  \t 3", 3}, {"+3", 3},  {"-5", -5}, {"3abc", 3},       {"abc", 0},
        {"", 0},        {"- 3", 0},    {"\n3", 0}, {"+-3", 0}, {"0001300", 1300}, {"20000x", 20000},
    };
    for (const auto& r : rows) {
        const auto d = suite::parse_decimal(r.text);
        EXPECT_EQ(static_cast<std::int64_t>(d.wrapped), r.value) << '"' << r.text << '"';
        EXPECT_FALSE(d.overflow) << r.text;
    }
}

TEST(ParseDecimal, NarrowResultsKeepTheLowBits) {
    EXPECT_EQ(suite::parse_decimal("65537").low16(), 1);
    // 32768 is 0x8000, which read as a signed 16-bit number is -32768.
    EXPECT_EQ(suite::parse_decimal("32768").low16(), -32768);
    EXPECT_EQ(suite::parse_decimal("-1").low16(), -1);
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1.
    EXPECT_EQ(suite::parse_decimal("4294967297").low32(), 1u);
    EXPECT_EQ(suite::parse_decimal("-1").low32(), 0xFFFFFFFFu);
}

TEST(ParseDecimal, RangeCheckTakesTheWholeNumber) {
    EXPECT_TRUE(suite::parse_decimal("1300").within(1300, 20000));
    EXPECT_TRUE(suite::parse_decimal("20000").within(1300, 20000));
    EXPECT_FALSE(suite::parse_decimal("1299").within(1300, 20000));
    EXPECT_FALSE(suite::parse_decimal("20001").within(1300, 20000));
    // 70000 cut to 16 bits would be 4464, inside the range.
    EXPECT_FALSE(suite::parse_decimal("70000").within(1300, 20000));
    // 2^32 + 1300 and 2^64 + 1300 must not pass as 1300.
    EXPECT_FALSE(suite::parse_decimal("4294968596").within(1300, 20000));
    EXPECT_FALSE(suite::parse_decimal("18446744073709552916").within(1300, 20000));
}

}  // namespace
