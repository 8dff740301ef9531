// Keys written by the real forgel binary, checked without any of forgel's own code:
// every field in range, and every divisor checked by brute force, digit by digit, to
// be a prime whose reciprocal repeats only after p - 1 digits (10 a primitive root).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "format/key_format.h"

namespace {

// Length of the repeating part of 1/p; p - 1 holds only for a prime p with 10 as a
// primitive root (for a composite p the period divides a number below p - 1). Up to
// 429 million steps: this is the slow part.
std::uint32_t period_of_reciprocal(std::uint32_t p) {
    std::uint32_t r = 10 % p;
    std::uint32_t length = 1;
    while (r != 1 && length < p) {
        r = static_cast<std::uint32_t>(static_cast<std::uint64_t>(r) * 10 % p);
        ++length;
    }
    return length;
}

bool prime_by_trial_division(std::uint32_t n) {
    if (n < 2) return false;
    for (std::uint32_t d = 2; d <= n / d; ++d)
        if (n % d == 0) return false;
    return true;
}

std::vector<suite::key> make_keys(int count) {
    char tmpl[] = "/tmp/forgel_output.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return {};
    const std::string dir = tmpl;
    const std::string cmd =
        std::string(FORGEL) + " -n " + std::to_string(count) + " -o " + dir + "/KRY.KEY >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir + "/KRY.KEY", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(count) * suite::key_size);
    std::vector<suite::key> keys(bytes.size() / suite::key_size);
    for (std::size_t i = 0; i < keys.size(); ++i)
        suite::decode_key(reinterpret_cast<const std::uint8_t*>(bytes.data()) + i * suite::key_size,
                          keys[i]);
    return keys;
}

TEST(ForgelOutput, EveryFieldInRangeAndSpreadOverIt) {
    const auto keys = make_keys(60);
    ASSERT_EQ(keys.size(), 60u);
    std::set<int> sabv, select;
    std::set<std::uint32_t> divisors;
    bool large_real = false;
    for (const auto& k : keys) {
        for (const auto& r : k) {
            EXPECT_EQ(r.block_length, 0u);
            EXPECT_EQ(r.unused[0], 0);
            EXPECT_EQ(r.unused[1], 0);
            EXPECT_GE(r.Real_divisor, 20001u);
            EXPECT_LE(r.Real_divisor, 429496729u);
            EXPECT_GE(r.IF_divisor, 20001u);
            EXPECT_LT(r.IF_divisor, 1u << 24);
            EXPECT_GE(r.Real_numerator, 1u);
            EXPECT_LT(r.Real_numerator, r.Real_divisor);
            EXPECT_GE(r.IF_numerator, 1u);
            EXPECT_LT(r.IF_numerator, r.IF_divisor);
            EXPECT_LE(r.select_digit, 9);
            EXPECT_TRUE(prime_by_trial_division(r.Real_divisor)) << r.Real_divisor;
            EXPECT_TRUE(prime_by_trial_division(r.IF_divisor)) << r.IF_divisor;
            sabv.insert(r.SABV);
            select.insert(r.select_digit);
            divisors.insert(r.Real_divisor);
            divisors.insert(r.IF_divisor);
            large_real = large_real || r.Real_divisor > (1u << 28);
        }
    }
    // 600 records: a generator stuck on a few values, or on a small part of a range,
    // shows here (the odds of a fair one failing are below 10^-20).
    EXPECT_EQ(select.size(), 10u);
    EXPECT_GT(sabv.size(), 180u);
    EXPECT_GT(divisors.size(), 1190u);
    EXPECT_TRUE(large_real);
}

TEST(ForgelOutput, EveryDivisorRepeatsOnlyAfterPMinusOneDigits) {
    const auto keys = make_keys(1);
    ASSERT_EQ(keys.size(), 1u);
    for (const auto& r : keys[0]) {
        EXPECT_EQ(period_of_reciprocal(r.Real_divisor), r.Real_divisor - 1) << r.Real_divisor;
        EXPECT_EQ(period_of_reciprocal(r.IF_divisor), r.IF_divisor - 1) << r.IF_divisor;
    }
}

}  // namespace
