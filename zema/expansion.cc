#include "zema/expansion.h"

#include <cstring>
#include <numeric>
#include <vector>

namespace zema {
namespace {

// The prime factors of n, each once, by trial division: n < 2^32 needs primes to 65536.
std::vector<std::uint64_t> prime_factors(std::uint64_t n) {
    std::vector<std::uint64_t> primes;
    for (std::uint64_t p = 2; p * p <= n; ++p) {
        if (n % p != 0) continue;
        primes.push_back(p);
        while (n % p == 0) n /= p;
    }
    if (n > 1) primes.push_back(n);
    return primes;
}

// base^exponent mod m; every product of two numbers below m < 2^32 fits 64 bits.
std::uint64_t power_mod(std::uint64_t base, std::uint64_t exponent, std::uint64_t m) {
    std::uint64_t result = 1 % m;
    base %= m;
    while (exponent > 0) {
        if (exponent & 1) result = result * base % m;
        base = base * base % m;
        exponent >>= 1;
    }
    return result;
}

// Carmichael's function of an odd m: the least common multiple of p^(k-1) (p - 1)
// over its prime powers. The order of 10 divides it.
std::uint64_t carmichael_odd(std::uint64_t m) {
    std::uint64_t lambda = 1;
    for (const std::uint64_t p : prime_factors(m)) {
        std::uint64_t power = p - 1;
        for (std::uint64_t rest = m / p; rest % p == 0; rest /= p) power *= p;
        lambda = std::lcm(lambda, power);
    }
    return lambda;
}

// The four digits of every number below 10,000.
struct four_digits {
    char text[10000][4];
    constexpr four_digits() : text{} {
        for (int i = 0; i < 10000; ++i) {
            text[i][0] = static_cast<char>('0' + i / 1000);
            text[i][1] = static_cast<char>('0' + i / 100 % 10);
            text[i][2] = static_cast<char>('0' + i / 10 % 10);
            text[i][3] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr four_digits quads;

}  // namespace

void digit_source::next(char* out, std::size_t n) {
    std::uint64_t r = remainder_;
    const std::uint64_t d = denominator_;
    // A division costs as much as many digits' worth of writing: eight digits a step.
    for (; n >= 8; n -= 8, out += 8) {
        const std::uint64_t x = r * 100000000;
        const auto q = static_cast<std::uint32_t>(x / d);
        r = x % d;
        std::memcpy(out, quads.text[q / 10000], 4);
        std::memcpy(out + 4, quads.text[q % 10000], 4);
    }
    for (; n > 0; --n, ++out) {
        r *= 10;
        *out = static_cast<char>('0' + r / d);
        r %= d;
    }
    remainder_ = static_cast<std::uint32_t>(r);
}

std::uint64_t order_of_ten(std::uint32_t m) {
    std::uint64_t order = carmichael_odd(m);
    for (const std::uint64_t q : prime_factors(order)) {
        while (order % q == 0 && power_mod(10, order / q, m) == 1) order /= q;
    }
    return order;
}

expansion describe(std::uint32_t numerator, std::uint32_t denominator) {
    expansion e;
    e.denominator = denominator;
    e.remainder = numerator % denominator;
    if (e.remainder == 0) return e;  // a whole number: no digits after the point
    // The fraction in lowest terms decides: its factors 2 and 5 make the digits before
    // the period, the rest the period.
    std::uint32_t rest = denominator / std::gcd(e.remainder, denominator);
    std::uint32_t twos = 0, fives = 0;
    for (; rest % 2 == 0; rest /= 2) ++twos;
    for (; rest % 5 == 0; rest /= 5) ++fives;
    e.pre_period = twos > fives ? twos : fives;
    e.period = rest == 1 ? 0 : order_of_ten(rest);
    return e;
}

}  // namespace zema
