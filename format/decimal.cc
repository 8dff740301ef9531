/*
 * Reads a signed decimal prefix into a 64-bit wrapped value and an overflow flag.
 */
#include "format/decimal.h"

namespace suite {

decimal parse_decimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    decimal d;
    std::uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        // Flags any magnitude past 2^63 - 1, yet keeps reading digits so the low bits stay right.
        if (magnitude > (UINT64_C(0x7FFFFFFFFFFFFFFF) - digit) / 10) d.overflow = true;
        magnitude = magnitude * 10 + digit;  // wraps like the narrow conversions do
    }
    // Two's-complement negation: "-1" gives all ones.
    d.wrapped = negative ? (~magnitude + 1) : magnitude;
    return d;
}

}  // namespace suite
