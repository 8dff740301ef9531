#include "zema/expansion.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

// Long division with every remainder remembered: the first repeat tells where the
// period starts and how long it is. Slow, and obviously right.
struct plain_expansion {
    std::uint64_t pre_period = 0;
    std::uint64_t period = 0;
};

plain_expansion by_hand(std::uint64_t n, std::uint64_t d) {
    std::map<std::uint64_t, std::uint64_t> seen;  // remainder -> digits before it
    std::uint64_t r = n % d;
    for (std::uint64_t i = 0;; ++i) {
        if (r == 0) return {i, 0};  // ended
        if (const auto at = seen.find(r); at != seen.end()) return {at->second, i - at->second};
        seen[r] = i;
        r = r * 10 % d;
    }
}

std::string digits(std::uint32_t n, std::uint32_t d, std::size_t count) {
    std::string out(count, '?');
    zema::digit_source(n % d, d).next(out.data(), count);
    return out;
}

TEST(Describe, AgreesWithLongDivisionForEveryFractionUpTo300) {
    for (std::uint32_t d = 1; d <= 300; ++d) {
        for (std::uint32_t n = 0; n <= d + 3; ++n) {
            const zema::expansion e = zema::describe(n, d);
            const plain_expansion want = by_hand(n, d);
            ASSERT_EQ(e.pre_period, want.pre_period) << n << "/" << d;
            ASSERT_EQ(e.period, want.period) << n << "/" << d;
        }
    }
}

TEST(Describe, LargeDenominatorsAgreeWithLongDivision) {
    std::mt19937 rng(20261213);
    for (int i = 0; i < 40; ++i) {
        // Up to a few hundred thousand steps each by hand; factors 2 and 5 included.
        const std::uint32_t d = (1 + rng() % 400000) << (rng() % 4);
        const std::uint32_t n = rng();
        const zema::expansion e = zema::describe(n, d);
        const plain_expansion want = by_hand(n, d);
        EXPECT_EQ(e.pre_period, want.pre_period) << n << "/" << d;
        EXPECT_EQ(e.period, want.period) << n << "/" << d;
    }
}

TEST(Describe, KnownPeriods) {
    struct row {
        std::uint32_t n, d;
        std::uint32_t pre_period;
        std::uint64_t period;
        const char* first;  // the natural digits, when short
    };
    const row rows[] = {
        {1, 7, 0, 6, "142857"},
        {1, 97, 0, 96, nullptr},
        {1, 6, 1, 1, "16"},
        {7, 12, 2, 1, "583"},
        {1, 28, 2, 6, "03571428"},
        {1, 8, 3, 0, "125"},
        {3, 4, 2, 0, "75"},
        {22, 7, 0, 6, "142857"},
        {14, 7, 0, 0, ""},
        {1, 3, 0, 1, "3"},
        {1, 81, 0, 9, "012345679"},
        // 10 is a primitive root of this prime: the full period p - 1.
        {1, 4294967291u, 0, 4294967290u, nullptr},
        // 3 5 17 257 65537: the 5 gives one digit first; the orders of 10 are 1, 16,
        // 256 and 65536, whose least common multiple is the period.
        {1, 4294967295u, 1, 65536, nullptr},
    };
    for (const auto& r : rows) {
        const zema::expansion e = zema::describe(r.n, r.d);
        EXPECT_EQ(e.pre_period, r.pre_period) << r.n << "/" << r.d;
        EXPECT_EQ(e.period, r.period) << r.n << "/" << r.d;
        if (r.first != nullptr) {
            EXPECT_EQ(digits(r.n, r.d, e.natural_length()), r.first);
        }
    }
}

TEST(DigitSource, GoesOnPastThePeriodAndInPieces) {
    EXPECT_EQ(digits(1, 7, 15), "142857142857142");
    EXPECT_EQ(digits(1, 8, 6), "125000");
    EXPECT_EQ(digits(4294967294u, 4294967295u, 12), "999999999767");
    // Pieces of any size give the digits of one piece.
    zema::digit_source whole(1, 97), parts(1, 97);
    std::string a(200, '?'), b(200, '?');
    whole.next(a.data(), 200);
    for (std::size_t at = 0, n = 1; at < 200; at += n, n = n * 2 + 1)
        parts.next(b.data() + at, std::min<std::size_t>(n, 200 - at));
    EXPECT_EQ(a, b);
}

}  // namespace
