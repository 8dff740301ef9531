/*
 * Tests fed_division one step at a time against a hand-traced example, plain long division with a
 * zero feed, feed bytes above 9 and divisors that wrap past 2^32. It also checks that
 * append_number and append_signed pad like printf's %*lld.
 */
#include "zema-s/division.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "zema-s/outputs.h"

namespace {

using zema_s::fed_division;

// 1/7 fed with 142857142857: one row per step, the digit produced, the feed byte read
// after it, and the partial dividend, divisor and next digit of that step's line.
struct step_row {
    std::uint32_t out;
    char feed;
    std::uint32_t n, d, next;
};
// Each row is traced from the one before it. Take the first: start(1, 7) leaves modresult 10, and
// 10/7 gives 1. Feeding '1' makes (10%7 + 1)*10 = 40 and the divisor 8, so the next digit is 40/8
// = 5.
constexpr step_row worked_example[] = {
    {1, '1', 40, 8, 5},   {5, '4', 40, 12, 3},  {3, '2', 60, 14, 4},  {4, '8', 120, 22, 5},
    {5, '5', 150, 27, 5}, {5, '7', 220, 34, 6}, {6, '1', 170, 35, 4}, {4, '4', 340, 39, 8},
    {8, '2', 300, 41, 7}, {7, '8', 210, 49, 4}, {4, '5', 190, 54, 3},
};

TEST(FedDivision, WorkedExampleStepByStep) {
    fed_division div;
    EXPECT_EQ(div.start(1, 7), 0u);
    EXPECT_EQ(div.modresult, 10u);
    EXPECT_EQ(div.divisor, 7u);
    std::uint32_t j = 1;
    for (const step_row& row : worked_example) {
        EXPECT_EQ(div.quotient(), row.out) << "address " << j;
        div.feed(zema_s::feed_value(static_cast<unsigned char>(row.feed)));
        EXPECT_EQ(div.modresult, row.n) << "address " << j;
        EXPECT_EQ(div.divisor, row.d) << "address " << j;
        EXPECT_EQ(div.quotient(), row.next) << "address " << j;
        ++j;
    }
    // The feeds of 142857142857 used here add up to 1+4+2+8+5+7+1+4+2+8+5 = 47, and the divisor
    // has grown by exactly that sum.
    EXPECT_EQ(div.total_digits, 47u);
    EXPECT_EQ(div.temp_divisor, 7u);
    EXPECT_EQ(div.divisor, div.temp_divisor + div.total_digits);
}

// 22/7 leaves remainder 1. With feed '0' adding nothing, each step is ordinary long division, so
// 1/7's period repeats.
TEST(FedDivision, IntegerPartAndPlainDivisionWithZeroFeed) {
    fed_division div;
    EXPECT_EQ(div.start(22, 7), 3u);
    std::string digits;
    for (int k = 0; k < 12; ++k) {
        digits += static_cast<char>('0' + div.quotient());
        div.feed(zema_s::feed_value('0'));
    }
    EXPECT_EQ(digits, "142857142857");
}

// Even a feed of 221 keeps each digit at most 9. The remainder is below the old divisor, so
// remainder + dx stays below the new divisor, and ten times that divided by it is below 10.
TEST(FedDivision, LineEndsInTheFeedStillGiveDecimalDigits) {
    EXPECT_EQ(zema_s::feed_value('\r'), 221);
    EXPECT_EQ(zema_s::feed_value('\n'), 218);
    EXPECT_EQ(zema_s::feed_value(0), 208);
    fed_division div;
    div.start(1, 7);
    const char feed[] = "14\r\n28\n57\xff";
    for (const char* p = feed; *p != '\0'; ++p) {
        EXPECT_LE(div.quotient(), 9u);
        div.feed(zema_s::feed_value(static_cast<unsigned char>(*p)));
    }
    EXPECT_LE(div.quotient(), 9u);
}

TEST(FedDivision, DivisorNearTheTopWraps) {
    // -1 typed as the denominator: the first feed of 1 takes the divisor round to 0.
    fed_division div;
    div.start(1, 0xFFFFFFFFu);
    EXPECT_EQ(div.quotient(), 0u);
    div.feed(1);
    EXPECT_EQ(div.divisor, 0u);
    // -2 fed with 5: the divisor wraps to 3 and the next quotient is 50.
    div.start(1, 0xFFFFFFFEu);
    div.feed(5);
    EXPECT_EQ(div.divisor, 3u);
    EXPECT_EQ(div.quotient(), 50u);
}

TEST(AppendNumber, WidthsAndSigns) {
    struct row {
        std::int64_t value;
        int width;
        const char* text;
    };
    const row rows[] = {
        {0, 9, "        0"},
        {4294967295, 9, "4294967295"},
        {54, 14, "            54"},
        {3, 2, " 3"},
        {-3, 2, "-3"},
        {-32768, 2, "-32768"},
        {-1, 0, "-1"},
        {999, 0, "999"},
        {-2147483648LL, 0, "-2147483648"},
    };
    for (const row& r : rows) {
        std::string out;
        // Negatives, 999 and the width-2 rows go through append_signed. The others go through
        // append_number, which takes the full 32-bit range, as 4294967295 shows.
        if (r.value < 0 || r.value == 999 || r.width == 2)
            zema_s::append_signed(out, static_cast<std::int32_t>(r.value), r.width);
        else
            zema_s::append_number(out, static_cast<std::uint32_t>(r.value), r.width);
        EXPECT_EQ(out, r.text);
        char expected[32];
        // Every row must also match printf, which widens the field when the number does not fit,
        // as -32768 at width 2 does.
        std::snprintf(expected, sizeof expected, "%*lld", r.width, static_cast<long long>(r.value));
        EXPECT_EQ(out, expected);
    }
}

}  // namespace
