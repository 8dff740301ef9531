// The time-of-day tick counter: clock ticks since local midnight.
#pragma once

#include <cstdint>

namespace platform {

// The counter runs at 1,573,040 ticks a day (about 18.2 a second) and restarts at
// local midnight, so process times measured across midnight come out negative, as
// they always did.
inline constexpr std::uint32_t ticks_per_day = 1573040;

std::uint32_t bios_ticks();

// The tick count at a given number of milliseconds since local midnight.
constexpr std::uint32_t ticks_at(std::uint64_t ms_since_midnight) {
    return static_cast<std::uint32_t>(ms_since_midnight * ticks_per_day / 86400000u);
}

}  // namespace platform
