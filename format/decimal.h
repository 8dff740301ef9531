// Decimal conversion of typed numbers and numeric arguments, the same in every
// program: leading blanks and tabs skipped, one optional sign, digits up to the first
// other character; no digits gives 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace suite {

struct decimal {
    // The value modulo 2^64, sign applied; its low 16 or 32 bits are what a narrower
    // conversion keeps.
    std::uint64_t wrapped = 0;
    // The magnitude did not fit 63 bits: the number is out of every range.
    bool overflow = false;

    std::int16_t low16() const { return static_cast<std::int16_t>(wrapped); }
    std::uint32_t low32() const { return static_cast<std::uint32_t>(wrapped); }
    // True when the number, taken whole, lies in [lo, hi].
    bool within(std::int64_t lo, std::int64_t hi) const {
        const auto v = static_cast<std::int64_t>(wrapped);
        return !overflow && v >= lo && v <= hi;
    }
};

decimal parse_decimal(std::string_view text);

}  // namespace suite
