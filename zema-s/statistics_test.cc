/*
 * Tests the statistics code against worked numbers. e_notation is checked over a table of values,
 * average_gap over a few sums, and record_digit over a digit string and over chosen addresses. The
 * exact text of both pages is compared too. record_all feeds each character of a string to
 * record_digit with addresses counting up from 1.
 */
#include "zema-s/statistics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zema_s::period_statistics;

period_statistics record_all(const std::string& digits) {
    period_statistics stats;
    // Addresses start at 1, because a last_digit_address of 0 means the digit has not been seen
    // yet.
    std::uint32_t j = 1;
    // c - '0' turns each character into its digit, so the string must hold only the characters 0
    // to 9.
    for (char c : digits) stats.record_digit(static_cast<std::uint32_t>(c - '0'), j++);
    return stats;
}

TEST(ENotation, ThreeExponentDigits) {
    struct row {
        double value;
        const char* text;
    };
    // The rows cover rounding and exponents. 99999.6 rounds up into the next exponent,
    // 1.0000E+005. 0.5 has a negative exponent, 1e100 already has three exponent digits, and
    // 4294967295 is the largest 32-bit count.
    const row rows[] = {
        {7.0 / 3.0, "2.3333E+000"},    {4.0 / 3.0, "1.3333E+000"}, {0.0, "0.0000E+000"},
        {3.5, "3.5000E+000"},          {0.5, "5.0000E-001"},       {12345.0, "1.2345E+004"},
        {4294967295.0, "4.2950E+009"}, {1e-5, "1.0000E-005"},      {99999.6, "1.0000E+005"},
        {1e100, "1.0000E+100"},
    };
    for (const row& r : rows) EXPECT_EQ(zema_s::e_notation(r.value), r.text) << r.value;
}

TEST(AverageGap, DividesByOccurrencesAndShowsZeroForNone) {
    EXPECT_EQ(zema_s::average_gap(7, 3), "2.3333E+000");
    EXPECT_EQ(zema_s::average_gap(0, 1), "0.0000E+000");
    EXPECT_EQ(zema_s::average_gap(0, 0), "0.0000E+000");
    // Two gaps over three occurrences would give 7 / 2 only if the divisor were the gap count;
    // here 7 / 2 with 2 occurrences must give 3.5.
    EXPECT_EQ(zema_s::average_gap(7, 2), "3.5000E+000");  // not 7 / (2 - 1)
}

TEST(RecordDigit, WorkedExample) {
    // In "15345564874" digit 4 sits at addresses 4, 8 and 11, giving gaps 4 and 3 (sum 7, highest
    // 4). Digit 5 sits at 2, 5 and 6, giving gaps 3 and 1 (sum 4, highest 3). Digit 1 occurs once,
    // so it has no gap.
    const period_statistics stats = record_all("15345564874");
    const std::uint32_t counts[10] = {0, 1, 0, 1, 3, 3, 1, 1, 1, 0};
    for (int d = 0; d < 10; ++d) EXPECT_EQ(stats.CLN[d], counts[d]) << "digit " << d;
    EXPECT_EQ(stats.DR[4].total_gaps, 7u);  // addresses 4, 8, 11
    EXPECT_EQ(stats.DR[4].highest, 4u);
    EXPECT_EQ(stats.DR[5].total_gaps, 4u);  // addresses 2, 5, 6
    EXPECT_EQ(stats.DR[5].highest, 3u);
    EXPECT_EQ(stats.DR[1].total_gaps, 0u);
    EXPECT_EQ(stats.DR[1].highest, 0u);
}

TEST(RecordDigit, HighestIsTheLargestGapNotTheSum) {
    period_statistics stats;
    // The gaps are 3 and 6: total 9, and highest 6 rather than the sum.
    for (std::uint32_t j : {1u, 4u, 10u}) stats.record_digit(2, j);
    EXPECT_EQ(stats.DR[2].total_gaps, 9u);
    EXPECT_EQ(stats.DR[2].highest, 6u);
    EXPECT_EQ(stats.DR[2].last_digit_address, 10u);
    // Digit 6 has its own record. Its first address, 5, adds no gap; the second, 12, adds a gap of
    // 7, which is both the total and the highest.
    stats.record_digit(6, 5);
    stats.record_digit(6, 12);
    EXPECT_EQ(stats.CLN[6], 2u);
    EXPECT_EQ(stats.DR[6].total_gaps, 7u);
    EXPECT_EQ(stats.DR[6].highest, 7u);
}

TEST(StatisticsPages, WorkedExampleText) {
    const period_statistics stats = record_all("15345564874");
    const std::string one = zema_s::page_one_text(stats);
    // The total of 11 is the length of the digit string.
    EXPECT_EQ(one,
              "--------- Occurances of digits 0 through 9 within the Decimal Period ---------\n"
              "\n"
              "                    digit 0: ... 0\n"
              "                          1: ... 1\n"
              "                          2: ... 0\n"
              "                          3: ... 1\n"
              "                          4: ... 3\n"
              "                          5: ... 3\n"
              "                          6: ... 1\n"
              "                          7: ... 1\n"
              "                          8: ... 1\n"
              "                          9: ... 0\n"
              "                             USD Totals: 11\n"
              "\n");
    // 47, 7 and 54 are only passed through to the last two lines; they need not agree with the
    // statistics.
    const std::string two = zema_s::page_two_text(stats, 47, 7, 54);
    // Digit 4 averages 7/3 and digit 5 averages 4/3. Digits seen once have no gaps, and digits
    // never seen go through average_gap's zero guard, so both show 0.0000E+000.
    const char* const expected =
        "          AAAAAAAAA      BBBBBBBBB      CCCCCCCCC       DDDDDDDDD\n"
        " digit 0:         0 ....         0 .... 0.0000E+000 ...         0\n"
        " digit 1:         0 ....         1 .... 0.0000E+000 ...         0\n"
        " digit 2:         0 ....         0 .... 0.0000E+000 ...         0\n"
        " digit 3:         0 ....         1 .... 0.0000E+000 ...         0\n"
        " digit 4:         7 ....         3 .... 2.3333E+000 ...         4\n"
        " digit 5:         4 ....         3 .... 1.3333E+000 ...         3\n"
        " digit 6:         0 ....         1 .... 0.0000E+000 ...         0\n"
        " digit 7:         0 ....         1 .... 0.0000E+000 ...         0\n"
        " digit 8:         0 ....         1 .... 0.0000E+000 ...         0\n"
        " digit 9:         0 ....         0 .... 0.0000E+000 ...         0\n"
        "\n"
        "    Legend:\n"
        "            AAAAAAAAA - accumulated address differences between two\n"
        "                        digit occurances (last & present) in the D.P.\n"
        "            BBBBBBBBB - number of times digit actually occurs in D.P.\n"
        "            CCCCCCCCC - computed average address gap per digit jump\n"
        "            DDDDDDDDD - highest address difference found between two points\n"
        "\n"
        " Total of all digits (0-9) in input file: 47\n"
        "Original divisor of 7 has grown into: 54";
    EXPECT_EQ(two, expected);
}

}  // namespace
