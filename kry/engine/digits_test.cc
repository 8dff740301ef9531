/*
 * Checks the two expansions against digits worked out by hand. The cases cover periodic fractions,
 * the wrap of the remainder times ten, the low byte of quotients once a fed divisor wraps, the
 * zeroed tail from n on, and which zero divisors make an expansion fail. Each case uses fresh
 * buffers on the heap and compares a prefix of digits or every position.
 */
#include "kry/engine/digits.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kry {
namespace {

// 64 KiB each: tests keep them on the heap.
std::unique_ptr<digit_buffer> buffer() {
    return std::make_unique<digit_buffer>();
}

// Only positions 0 to n - 1 hold the digit; the rest stay 0.
std::unique_ptr<digit_buffer> filled(std::uint8_t digit, std::uint16_t n) {
    auto b = buffer();
    for (std::size_t k = 0; k < n; ++k) b->d[k] = digit;
    return b;
}

// The first count digits as ints, to compare with a brace list of expected digits.
std::vector<int> head(const digit_buffer& b, std::size_t count) {
    return std::vector<int>(b.d.begin(), b.d.begin() + static_cast<std::ptrdiff_t>(count));
}

struct plain_case {
    const char* name;
    std::uint32_t numerator, divisor;
    std::uint16_t n;
    std::vector<int> period;  // the digits repeat with this period from position 0
};

TEST(LongDivide, PeriodicExpansions) {
    const plain_case cases[] = {
        {"1/7", 1, 7, 1300, {1, 4, 2, 8, 5, 7}},
        {"7/7 has no fraction part", 7, 7, 1300, {0}},
        {"22/7 drops the integer part", 22, 7, 1300, {1, 4, 2, 8, 5, 7}},
        {"1/7 at the longest pad", 1, 7, 20000, {1, 4, 2, 8, 5, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = buffer();
        ASSERT_TRUE(long_divide(c.numerator, c.divisor, c.n, *out));
        for (std::size_t k = 0; k < c.n; ++k)
            ASSERT_EQ(out->d[k], c.period[k % c.period.size()]) << "position " << k;
        // Positions n and n + 1 must read 0, as the scans expect past a stream.
        EXPECT_EQ(out->d[c.n], 0);
        EXPECT_EQ(out->d[c.n + 1], 0);
    }
}

TEST(LongDivide, RemainderTimesTenWrapsForLargeDivisors) {
    // 10^10 wraps to 1410065408, so the 3s of the true 1/3000000000 never appear.
    auto out = buffer();
    ASSERT_TRUE(long_divide(1, 3000000000u, 1300, *out));
    EXPECT_EQ(head(*out, 13), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
}

TEST(LongDivideFed, ZeroFeedGivesThePlainExpansion) {
    const std::uint32_t fractions[][2] = {
        {1, 7}, {22, 7}, {271828, 1000003}, {1, 3000000000u}, {4000000000u, 3000000000u}};
    auto zeros = buffer();
    for (const auto& f : fractions) {
        SCOPED_TRACE(testing::Message() << f[0] << "/" << f[1]);
        auto plain = buffer();
        auto fed = buffer();
        ASSERT_TRUE(long_divide(f[0], f[1], 1300, *plain));
        ASSERT_TRUE(long_divide_fed(f[0], f[1], *zeros, 1300, *fed));
        EXPECT_EQ(plain->d, fed->d);
    }
}

TEST(LongDivideFed, FeedJoinsRemainderBeforeTimesTenAndDivisorAfterTheDigit) {
    // 2/7 fed with ones: the divisor grows 7, 8, 9, 10, ... one step behind the digit.
    auto ones = filled(1, 1300);
    auto out = buffer();
    // By hand: r = 20, so digit 2, and r = (6 + 1) * 10 = 70; divisor 8 gives 8 and again r = 70;
    // divisor 9 gives 7 and r = 80; divisor 10 gives 8 and r = 10; divisor 11 gives 0.
    ASSERT_TRUE(long_divide_fed(2, 7, *ones, 1300, *out));
    EXPECT_EQ(head(*out, 8), (std::vector<int>{2, 8, 7, 8, 0, 9, 2, 3}));
}

TEST(LongDivideFed, DigitIsTheQuotientModulo256OnceTheDivisorWraps) {
    // 5 / (2^32 - 3), fed with twos. By hand: r = 50, digit 0, r = (50 + 2) * 10 = 520,
    // divisor 2^32 - 1; digit 0, r = 5220, divisor wraps to 1; quotient 5220 gives the
    // digit 100 and leaves r = 5120, r = 51220, divisor 3; quotient 17073 gives 177,
    // r = 51220 - 531 = 50689, r = 506910, divisor 5; quotient 101382 gives 6.
    auto twos = filled(2, 1300);
    auto out = buffer();
    ASSERT_TRUE(long_divide_fed(5, 4294967293u, *twos, 1300, *out));
    EXPECT_EQ(head(*out, 5), (std::vector<int>{0, 0, 100, 177, 6}));
}

TEST(LongDivideFed, PositionsFromNReadZero) {
    // The feed holds 9s up to position 19999, so the feed alone does not make the positions past n
    // read 0.
    auto feed = filled(9, 20000);
    for (std::uint16_t n : {std::uint16_t{1300}, std::uint16_t{20000}}) {
        SCOPED_TRACE(n);
        auto out = buffer();
        ASSERT_TRUE(long_divide_fed(355, 113, *feed, n, *out));
        EXPECT_EQ(out->d[n], 0);
        EXPECT_EQ(out->d[n + 1], 0);
    }
}

TEST(LongDivideFed, ShorterStreamClearsTheTailOfALongerOne) {
    // A 20000-digit stream and then a 1300-digit one go into the same buffer; the second writes
    // none of positions 1300 to 19999, so trim_to must have cleared them.
    auto feed = filled(3, 20000);
    auto out = buffer();
    ASSERT_TRUE(long_divide_fed(1, 7, *feed, 20000, *out));
    ASSERT_TRUE(long_divide_fed(1, 7, *feed, 1300, *out));
    for (std::size_t p = 1300; p < 20000; ++p) ASSERT_EQ(out->d[p], 0) << "position " << p;
}

struct zero_case {
    const char* name;
    std::uint32_t divisor;
    std::uint8_t feed_digit;
    bool expanded;
};

TEST(LongDivideFed, ZeroDivisorOnlyWhenAStepWouldDivideByIt) {
    // 4294967291 plus five ones is 2^32, so the divisor is 0 at position 5. With twos it goes
    // through 4294967293, 4294967295 and then 1, and is never 0. 2^32 - 1300 with 1300 ones
    // reaches 0 only after the last digit, when no step divides.
    const zero_case cases[] = {
        {"zero in the key", 0, 1, false},
        {"wraps to 0 after five ones", 4294967291u, 1, false},
        {"wraps to 0 after the last digit", 4294967296u - 1300u, 1, true},
        {"steps over 0", 4294967291u, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto feed = filled(c.feed_digit, 1300);
        auto out = buffer();
        EXPECT_EQ(long_divide_fed(1, c.divisor, *feed, 1300, *out), c.expanded);
    }
    auto out = buffer();
    EXPECT_FALSE(long_divide(1, 0, 1300, *out));
}

}  // namespace
}  // namespace kry
