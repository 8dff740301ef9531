/*
 * Formats a std::tm into the date and twelve-hour time texts of the stamps, with fixed English
 * names, so the output does not follow the locale.
 */
#include "format/stamp.h"

#include <cstdio>

namespace suite {
namespace {

constexpr const char* weekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};
constexpr const char* months[] = {"January", "February", "March",     "April",
                                  "May",     "June",     "July",      "August",
                                  "September", "October", "November", "December"};

}  // namespace

std::string date_text(const std::tm& t) {
    char text[64];
    // The double modulo maps any field, a negative one too, into the table: tm_mon -1 gives (-1 +
    // 12) % 12 = 11, December.
    std::snprintf(text, sizeof text, " %s %s %02d, %04d. ", weekdays[(t.tm_wday % 7 + 7) % 7],
                  months[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_year + 1900);
    return text;
}

std::string twelve_hour_text(const std::tm& t) {
    const bool pm = t.tm_hour > 12;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %s", pm ? t.tm_hour - 12 : t.tm_hour,
                  t.tm_min, t.tm_sec, pm ? "PM" : "AM");
    return text;
}

}  // namespace suite
