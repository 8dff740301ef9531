#include "forgel/primes.h"

#include <initializer_list>

namespace forgel {
namespace {

std::uint32_t mul_mod(std::uint32_t a, std::uint32_t b, std::uint32_t m) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(a) * b % m);
}

std::uint32_t pow_mod(std::uint32_t base, std::uint32_t e, std::uint32_t m) {
    std::uint32_t result = 1 % m;
    base %= m;
    while (e > 0) {
        if (e & 1) result = mul_mod(result, base, m);
        base = mul_mod(base, base, m);
        e >>= 1;
    }
    return result;
}

// One Miller-Rabin round: false when a proves n composite.
bool passes_round(std::uint32_t n, std::uint32_t a, std::uint32_t d, int s) {
    std::uint32_t x = pow_mod(a, d, n);
    if (x == 1 || x == n - 1) return true;
    for (int i = 1; i < s; ++i) {
        x = mul_mod(x, x, n);
        if (x == n - 1) return true;
    }
    return false;
}

}  // namespace

bool is_prime(std::uint32_t n) {
    if (n < 2) return false;
    for (std::uint32_t p : {2u, 3u, 5u, 7u, 11u, 13u, 61u}) {
        if (n == p) return true;
        if (n % p == 0) return false;
    }
    std::uint32_t d = n - 1;
    int s = 0;
    while ((d & 1) == 0) {
        d >>= 1;
        ++s;
    }
    // The bases 2, 7 and 61 decide every n below 4,759,123,141, so all 32-bit numbers.
    for (std::uint32_t a : {2u, 7u, 61u})
        if (!passes_round(n, a, d, s)) return false;
    return true;
}

bool ten_is_primitive_root(std::uint32_t p) {
    if (p == 2 || p == 5 || !is_prime(p)) return false;
    // 10 generates the whole group exactly when no proper power 10^((p-1)/q), for a
    // prime q dividing p - 1, is already 1.
    const std::uint32_t order = p - 1;
    std::uint32_t rest = order;
    for (std::uint32_t q = 2; q <= rest / q; ++q) {
        if (rest % q != 0) continue;
        if (pow_mod(10, order / q, p) == 1) return false;
        while (rest % q == 0) rest /= q;
    }
    if (rest > 1 && pow_mod(10, order / rest, p) == 1) return false;
    return true;
}

}  // namespace forgel
