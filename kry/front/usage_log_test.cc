/*
 * Pins the exact text of the log stamps, headers and footers, and the arithmetic of
 * process_time_of. at() gives one fixed calendar day with only the clock time varying, so each
 * expected string differs from the others only in the parts under test.
 */
#include "kry/front/usage_log.h"

#include <gtest/gtest.h>

#include "platform/ticks.h"

namespace {

// The weekday and day of the year are set by hand to agree with the date, because log_stamp prints
// the fields as given rather than computing them.
std::tm at(int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = 1994 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 9;
    t.tm_wday = 3;
    t.tm_yday = 67;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Each row gives two tick readings and the seconds, minutes and hours expected; for example, 125 *
// 18 ticks give 125 seconds, 2 minutes and 0 hours.
TEST(ProcessTime, IsOneDurationInThreeUnitsCountedAtEighteenTicks) {
    const struct {
        std::uint32_t start, end, seconds, minutes, hours;
    } rows[] = {
        {1000, 1000 + 125 * 18, 125, 2, 0},
        {0, 17, 0, 0, 0},  // under a second
        {5, 5 + 7200 * 18 + 17, 7200, 120, 2},
        // Across midnight the counter starts again from 0: still 15 seconds.
        {platform::ticks_per_day - 10 * 18, 5 * 18, 15, 0, 0},
    };
    for (const auto& r : rows) {
        const kry::process_time t = kry::process_time_of(r.start, r.end);
        EXPECT_EQ(t.seconds, r.seconds) << r.start << " " << r.end;
        EXPECT_EQ(t.minutes, r.minutes) << r.start << " " << r.end;
        EXPECT_EQ(t.hours, r.hours) << r.start << " " << r.end;
    }
}

// The expected strings fix the twelve-hour part for an afternoon hour, for 12:30 and for 00:30
// exactly as log_stamp prints them.
TEST(UsageLog, StampKeepsTheOldTwelveHourRule) {
    EXPECT_EQ(kry::log_stamp(at(14, 5, 9)),
              " Wednesday March 09, 1994. Day 68  14:05:09 hours  02:05:09 PM\n");
    EXPECT_EQ(kry::log_stamp(at(12, 30, 0)),
              " Wednesday March 09, 1994. Day 68  12:30:00 hours  12:30:00 AM\n");
    EXPECT_EQ(kry::log_stamp(at(0, 30, 0)),
              " Wednesday March 09, 1994. Day 68  00:30:00 hours  00:30:00 AM\n");
}

TEST(UsageLog, EntryLinesForBothModes) {
    // The fields are in run_facts order: enciphering, input, output, 7 plaintext bytes, key 5 and
    // pad 7500, so the cipher text is counted as 2 * 7 = 14 bytes.
    kry::run_facts run{true, "REPORT.TXT", "REPORT.KRY", 7, 5, 7500};
    EXPECT_EQ(kry::log_header(run, at(14, 5, 9)),
              "                           KRY v.2.02 USAGE LOG\n"
              "  ( E - )\n\n"
              "  Started:  Wednesday March 09, 1994. Day 68  14:05:09 hours  02:05:09 PM\n"
              "  Plain Input File:          REPORT.TXT     ( 7 bytes )\n"
              "\xFE ENCODED Output File: >>>>> REPORT.KRY     ( 14 bytes )\n"
              "  User Key ID Number:        5\n"
              "  One-Time-Pad Size:         7500 digits\n");
    // In a deciphering run the counts swap sides: the encoded input shows 14 bytes and the plain
    // output shows 7.
    run = {false, "REPORT.KRY", "REPORT.TXT", 7, 5, 7500};
    const std::string header = kry::log_header(run, at(14, 5, 9));
    EXPECT_NE(header.find("  ( D + )\n\n"), std::string::npos);
    EXPECT_NE(header.find("  Encoded Input File:        REPORT.KRY     ( 14 bytes )\n"
                          "\xFE PLAIN Output File: >>>>>>> REPORT.TXT     ( 7 bytes )\n"),
              std::string::npos);
    // The footer pads its figures to widths of 7, 4 and 2, and ends with 77 copies of the rule
    // byte and three line ends.
    EXPECT_EQ(kry::log_footer(at(13, 30, 0), {125, 2, 0}),
              "  Completed:  Wednesday March 09, 1994. Day 68  13:30:00 hours  01:30:00 PM\n"
              "  Process Time: Approx.     125 seconds,    2 minutes,  0 hours\n" +
                  std::string(77, '\xCD') + "\n\n\n");
}

// 0x80000001 plaintext bytes doubled wrap in 32 bits to 2.
TEST(UsageLog, CipherTextCountWrapsIn32Bits) {
    const kry::run_facts run{true, "A", "B", 0x80000001u, 1, 1300};
    EXPECT_NE(kry::log_header(run, at(0, 0, 0)).find("( 2 bytes )"), std::string::npos);
}

}  // namespace
