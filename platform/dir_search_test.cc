/*
 * Table tests for the parts of dir_search that need no file system. pack_time and pack_date are
 * run on sample calendar times, including the clamping at both ends of the year range.
 * wildcard_match is run on patterns with *, ?, literal bytes, the ".*" stem rule and multi-byte
 * UTF-8 names.
 */
#include "platform/dir_search.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

TEST(PackedTime, HoldsTheFieldsAndClampsTheYearsItCannotHold) {
    struct row {
        int year, month, day, hour, minute, second;
        std::uint16_t time;
        std::uint16_t date;
    };
    // Seconds are halved, so 59 packs as 29 and 9 as 4. Any time in 1970 packs as 1 January 1980
    // at midnight, and any time in 2200 as the last moment the fields can hold, whatever hour is
    // given.
    const row rows[] = {
        {1994, 3, 9, 14, 5, 9, 14 << 11 | 5 << 5 | 4, 14 << 9 | 3 << 5 | 9},
        {1980, 1, 1, 0, 0, 0, 0, 1 << 5 | 1},
        {2107, 12, 31, 23, 59, 59, 23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31},
        {1970, 1, 1, 13, 0, 0, 0, 1 << 5 | 1},  // before 1980
        {2200, 6, 1, 8, 0, 0, 23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31},
    };
    for (const row& r : rows) {
        std::tm t{};
        t.tm_year = r.year - 1900;
        t.tm_mon = r.month - 1;
        t.tm_mday = r.day;
        t.tm_hour = r.hour;
        t.tm_min = r.minute;
        t.tm_sec = r.second;
        EXPECT_EQ(platform::pack_time(t), r.time) << r.year;
        EXPECT_EQ(platform::pack_date(t), r.date) << r.year;
    }
}

TEST(WildcardMatch, StarsQuestionMarksAndLiteralBytes) {
    struct row {
        const char* pattern;
        std::string name;
        bool match;
    };
    const row rows[] = {
        {"*", "anything.at.all", true},
        {"*", ".hidden", true},
        {"*.*", "Makefile", true},  // the stem rule: every name
        {"*.*", ".", true},
        {"*.txt", "a.txt", true},
        {"*.txt", "a.TXT", false},  // case counts, as the file system's names do
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "x.txt.txt", true},
        {"B.*", "B", true},
        {"B.*", "B.TXT", true},
        {"B.*", "BB.TXT", false},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"?.txt", ".txt", false},
        {"???.txt", "été.txt", true},  // one ? for each UTF-8 character
        {"??.txt", "été.txt", false},
        {"a*??", "aé", false},
        {"*?*", "", false},
        {"", "", true},
        {"", "a", false},
        {"odd???", "odd\x01\xff\n", true},  // a byte that is no UTF-8 is one character
        {"odd??", "odd\x01\xff\n", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"report", "report", true},
        {"report", "report2", false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(platform::wildcard_match(r.pattern, r.name), r.match)
            << "pattern [" << r.pattern << "] name [" << r.name << "]";
    }
}

}  // namespace
