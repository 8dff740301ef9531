// Pieces of the date and time stamps that kry and vantor write.
#pragma once

#include <ctime>
#include <string>

namespace suite {

// " Wednesday March 09, 1994. ": full English weekday and month names whatever the
// locale, the day with two digits, blanks before and after.
std::string date_text(const std::tm& t);

// "02:05:09 PM": hours 13 to 23 become 01 to 11 PM; hours 0 to 12 stay as they are
// with AM (so 12:30 is "12:30:00 AM" and 00:10 "00:10:00 AM", as it always was).
std::string twelve_hour_text(const std::tm& t);

}  // namespace suite
