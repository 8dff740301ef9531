/*
 * Takes the wall clock as local time of day and turns its milliseconds since local midnight into
 * the tick count.
 */
#include <ctime>

#include "platform/ticks.h"

namespace platform {

std::uint32_t bios_ticks() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    const std::time_t secs = now.tv_sec;
    ::localtime_r(&secs, &local);
    // A leap second's tm_sec of 60 counts as 0, so the sum stays under a day.
    const std::uint64_t ms = (static_cast<std::uint64_t>(local.tm_hour) * 3600 +
                              static_cast<std::uint64_t>(local.tm_min) * 60 +
                              static_cast<std::uint64_t>(local.tm_sec % 60)) *
                                 1000 +
                             static_cast<std::uint64_t>(now.tv_nsec / 1000000);
    return ticks_at(ms);
}

}  // namespace platform
