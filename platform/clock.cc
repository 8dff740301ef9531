#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

bool fixed_time(std::tm& out) {
    const char* text = std::getenv("SUITE_TIME");
    if (text == nullptr) return false;
    std::tm t{};
    char end = 0;
    if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec, &end) != 6)
        return false;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    // mktime fills in the weekday and the day of the year, and would move a field out
    // of range into the next one: such a value is refused instead.
    const std::tm asked = t;
    if (std::mktime(&t) == -1 || t.tm_mday != asked.tm_mday || t.tm_mon != asked.tm_mon ||
        t.tm_hour != asked.tm_hour || t.tm_min != asked.tm_min || t.tm_sec != asked.tm_sec)
        return false;
    out = t;
    return true;
}

}  // namespace

std::tm local_now() {
    std::tm t{};
    if (fixed_time(t)) return t;
    const std::time_t now = std::time(nullptr);
#ifdef _WIN32
    localtime_s(&t, &now);
#else
    localtime_r(&now, &t);
#endif
    return t;
}

}  // namespace platform
