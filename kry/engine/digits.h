// Digit streams: the decimal expansions of a key record's fractions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kry {

inline constexpr std::uint16_t otp_min = 1300;
inline constexpr std::uint16_t otp_max = 20000;

// First stream position that the cipher scans; positions before it only feed.
inline constexpr std::uint32_t scan_start = 300;

// A digit work area. It spans every position a 16-bit cipher value can name, so a
// scan never reads outside it; positions from N on hold 0.
struct digit_buffer {
    static constexpr std::size_t size = 65536;
    std::array<std::uint8_t, size> d{};
    // Positions the expansions have written; every position from here on is 0.
    std::uint32_t length = 0;
    std::uint8_t operator[](std::size_t p) const { return d[p]; }
};

// Writes the first n digits of numerator / divisor into out (the integer part is
// dropped). All arithmetic is unsigned 32-bit and wraps. False when divisor is 0.
bool long_divide(std::uint32_t numerator, std::uint32_t divisor, std::uint16_t n,
                 digit_buffer& out);

// As long_divide, while digit k of feed is added to the remainder (before the
// multiplication by 10) and then to the divisor. False when the growing divisor is 0
// at a step that divides; out is then incomplete.
bool long_divide_fed(std::uint32_t numerator, std::uint32_t divisor, const digit_buffer& feed,
                     std::uint16_t n, digit_buffer& out);

// The state of a fed expansion between two positions.
struct fed_division {
    std::uint32_t remainder = 0;
    std::uint32_t divisor = 0;
};

// The steps of long_divide_fed from position pos up to end (excluded), reading feed[k]
// and writing out[k]. False when the divisor is 0 at a step that divides; pos is then
// that step's position.
bool fed_steps(fed_division& s, const std::uint8_t* feed, std::uint8_t* out, std::uint32_t& pos,
               std::uint32_t end);

}  // namespace kry
