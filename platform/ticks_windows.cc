/*
 * Takes the local time of day with milliseconds and turns it into the tick count; at noon,
 * 43,200,000 ms give 786,520 ticks.
 */
#include <windows.h>

#include "platform/ticks.h"

namespace platform {

std::uint32_t bios_ticks() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    const std::uint64_t ms = (static_cast<std::uint64_t>(now.wHour) * 3600 +
                              static_cast<std::uint64_t>(now.wMinute) * 60 + now.wSecond) *
                                 1000 +
                             now.wMilliseconds;
    return ticks_at(ms);
}

}  // namespace platform
