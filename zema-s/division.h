// The division of zema-s: a numerator by a denominator, one decimal digit at a time,
// with the next digit of a feed added to the remainder and to the divisor after every
// quotient digit. Knows no file and no screen.
#pragma once

#include <cstdint>

namespace zema_s {

// The value a feed byte stands for: the byte minus 48, in 8 bits. Bytes are not checked,
// so a carriage return (13) feeds 221 and a line feed (10) feeds 218.
inline std::uint8_t feed_value(unsigned char byte) {
    return static_cast<std::uint8_t>(byte - '0');
}

// The running values of one division. Every sum and product wraps modulo 2^32.
struct fed_division {
    std::uint32_t top = 0;           // the numerator as entered
    std::uint32_t divisor = 0;       // the denominator, grown by every feed value
    std::uint32_t temp_divisor = 0;  // the denominator as entered
    std::uint32_t modresult = 0;     // ten times the running remainder, feed included
    std::uint32_t total_digits = 0;  // the sum of the feed values used

    // Starts dividing top by divisor (not 0) and returns the integer part.
    std::uint32_t start(std::uint32_t numerator, std::uint32_t denominator) {
        top = numerator;
        divisor = denominator;
        temp_divisor = denominator;
        modresult = (top % divisor) * 10;
        total_digits = 0;
        return top / divisor;
    }

    // The quotient of the partial dividend; the divisor must not be 0.
    std::uint32_t quotient() const { return modresult / divisor; }

    // Keeps the remainder of this step and feeds dx into it and into the divisor. The
    // feed goes into the remainder before the multiplication by 10.
    void feed(std::uint8_t dx) {
        modresult = (modresult % divisor + dx) * 10;
        divisor += dx;
        total_digits += dx;
    }
};

}  // namespace zema_s
