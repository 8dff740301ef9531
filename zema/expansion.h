// The decimal expansion of a fraction: how many digits come before its period, how long
// the period is, and the digits themselves, one division step each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zema {

// What the digits of numerator/denominator after the point look like.
struct expansion {
    std::uint32_t remainder = 0;    // numerator mod denominator: where the digits start
    std::uint32_t denominator = 0;  // as given
    std::uint32_t pre_period = 0;   // digits before the period (the factors 2 and 5)
    std::uint64_t period = 0;       // the period's length; 0 when the fraction terminates
    // The digits of exactly one natural period, pre-period included; 0 for a whole number.
    std::uint64_t natural_length() const { return pre_period + period; }
};

// The expansion of numerator/denominator; denominator must not be 0.
expansion describe(std::uint32_t numerator, std::uint32_t denominator);

// The multiplicative order of 10 modulo m, for m > 1 coprime to 10.
std::uint64_t order_of_ten(std::uint32_t m);

// Long division: the next digits after the point, eight digits to a division step (a
// remainder below 2^32 times 10^8 stays below 2^59, so 64 bits hold every step).
class digit_source {
  public:
    digit_source(std::uint32_t remainder, std::uint32_t denominator)
        : remainder_(remainder), denominator_(denominator) {}

    // Writes the next n digits as ASCII characters.
    void next(char* out, std::size_t n);

    std::uint32_t remainder() const { return remainder_; }

  private:
    std::uint32_t remainder_;
    std::uint32_t denominator_;
};

}  // namespace zema
