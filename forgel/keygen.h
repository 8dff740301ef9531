// Drawing new keys: ten records of fractions whose expansions make good digit streams.
#pragma once

#include <cstdint>

#include "format/key_format.h"
#include "forgel/random_source.h"

namespace forgel {

// Every divisor is a prime above this, with 10 as a primitive root: its expansion does
// not repeat within the longest pad of 20,000 digits.
inline constexpr std::uint32_t divisor_min = 20001;
// Real divisors stay at or below this, so that ten times a remainder never passes
// 2^32 - 1 and every digit of a real stream is a true decimal digit.
inline constexpr std::uint32_t real_divisor_max = 429496729;
// Imaginary divisors grow by every byte of a run; starting them below 2^24 spends at
// most 0.4 % of the room up to the 32-bit wrap.
inline constexpr std::uint32_t imaginary_divisor_max = (1u << 24) - 1;

// Draws a prime from lo to hi that has 10 as a primitive root, uniformly among all such
// primes; false when the random source failed.
bool draw_divisor(random_source& rng, std::uint32_t lo, std::uint32_t hi, std::uint32_t& out);

// Draws a whole key: for each record the two fractions (numerators uniform from 1 to
// the divisor less 1), SABV uniform over 0 to 255, select_digit over 0 to 9, and zero
// in block_length and the two unread bytes. False when the random source failed.
bool make_key(random_source& rng, suite::key& out);

}  // namespace forgel
