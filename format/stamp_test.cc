/*
 * Checks the date and time texts on times built by mktime, and that platform::local_now takes a
 * fixed time from SUITE_TIME while a day that does not exist falls back to the real clock.
 */
#include "format/stamp.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/clock.h"
#include "tests/support/environment.h"

namespace {

std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    // mktime fills tm_wday and tm_yday, which date_text reads; tm_isdst -1 lets it decide daylight
    // saving.
    mktime(&t);
    return t;
}

TEST(stamp, date_text_names_the_day_and_month_in_english) {
    EXPECT_EQ(suite::date_text(at(1994, 3, 9, 14, 5, 9)), " Wednesday March 09, 1994. ");
    EXPECT_EQ(suite::date_text(at(2026, 12, 31, 0, 0, 0)), " Thursday December 31, 2026. ");
}

TEST(stamp, twelve_hour_text_moves_only_the_afternoon) {
    const struct {
        int hour, minute;
        const char* text;
    } cases[] = {
        {0, 10, "00:10:00 AM"},  {0, 30, "00:30:00 AM"},  {11, 59, "11:59:00 AM"},
        {12, 30, "12:30:00 AM"}, {13, 30, "01:30:00 PM"}, {23, 59, "11:59:00 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(suite::twelve_hour_text(at(2000, 1, 1, c.hour, c.minute, 0)), c.text);
    }
}

TEST(stamp, suite_time_fixes_the_clock) {
    test_support::set_environment("SUITE_TIME", "1994-03-09 14:05:09");
    std::tm t = platform::local_now();
    EXPECT_EQ(t.tm_year, 94);
    // tm_yday counts from 0: 31 January days plus 28 February days plus 9 gives day 68 of 1994.
    EXPECT_EQ(t.tm_yday + 1, 68);
    EXPECT_EQ(t.tm_wday, 3);
    EXPECT_EQ(t.tm_hour, 14);
    test_support::set_environment("SUITE_TIME",
                                  "1994-02-30 14:05:09");  // no such day: the real clock
    t = platform::local_now();
    EXPECT_GT(t.tm_year, 94);
    // Unset so that later tests in the process see the real clock.
    test_support::unset_environment("SUITE_TIME");
}

}  // namespace
