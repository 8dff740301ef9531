#include "forgel/primes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Length of the repeating part of 1/p, counted digit by digit.
std::uint32_t period_of_reciprocal(std::uint32_t p) {
    std::uint32_t r = 10 % p;
    std::uint32_t length = 1;
    while (r != 1) {
        r = r * 10 % p;
        ++length;
    }
    return length;
}

TEST(Primes, AgreeWithASieveBelowTwoMillion) {
    constexpr std::uint32_t limit = 2'000'000;
    std::vector<bool> composite(limit, false);
    for (std::uint32_t i = 2; i * i < limit; ++i)
        if (!composite[i])
            for (std::uint32_t j = i * i; j < limit; j += i) composite[j] = true;
    for (std::uint32_t n = 0; n < limit; ++n)
        ASSERT_EQ(forgel::is_prime(n), n >= 2 && !composite[n]) << n;
}

TEST(Primes, LargeNumbersAndPseudoprimes) {
    struct {
        std::uint32_t n;
        bool prime;
    } cases[] = {
        {4294967291u, true},   // the largest 32-bit prime
        {429496709u, true},    // a prime just below the real divisor limit
        {4294967295u, false},  // 3 * 5 * 17 * 257 * 65537
        {4294967279u, true},
        {3215031751u, false},  // strong pseudoprime to the bases 2, 3, 5 and 7
        {1373653u, false},     // strong pseudoprime to the bases 2 and 3
        {25326001u, false},    // strong pseudoprime to the bases 2, 3 and 5
        {321197185u, false},   // a Carmichael number
        {4294836225u, false},  // 65535^2
        {4293001441u, false},  // 65521^2, the square of the largest 16-bit prime
    };
    for (const auto& c : cases) EXPECT_EQ(forgel::is_prime(c.n), c.prime) << c.n;
}

TEST(Primes, TenIsAPrimitiveRootExactlyWhenOneOverPRepeatsAfterPMinusOneDigits) {
    for (std::uint32_t p = 2; p < 40'000; ++p) {
        if (!forgel::is_prime(p)) {
            ASSERT_FALSE(forgel::ten_is_primitive_root(p)) << p;
            continue;
        }
        const bool full = p != 2 && p != 5 && period_of_reciprocal(p) == p - 1;
        ASSERT_EQ(forgel::ten_is_primitive_root(p), full) << p;
    }
}

}  // namespace
