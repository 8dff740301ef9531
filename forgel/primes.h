// Number theory for the key divisors, for 32-bit numbers.
#pragma once

#include <cstdint>

namespace forgel {

// True when n is prime (deterministic for every 32-bit n).
bool is_prime(std::uint32_t n);

// True when 10 is a primitive root modulo the prime p: the decimal expansion of k / p
// (0 < k < p) repeats only after p - 1 digits.
bool ten_is_primitive_root(std::uint32_t p);

}  // namespace forgel
