#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/speaker.h"
#include "platform/ticks.h"
#include "platform/wide.h"
#include "tests/support/environment.h"

namespace {

TEST(Ticks, CountAboutEighteenPointTwoASecondFromMidnight) {
    EXPECT_EQ(platform::ticks_at(0), 0u);
    EXPECT_EQ(platform::ticks_at(1000), 18u);  // 18.2 ticks, truncated
    EXPECT_EQ(platform::ticks_at(10000), 182u);
    EXPECT_EQ(platform::ticks_at(3600000), 65543u);
    EXPECT_EQ(platform::ticks_at(86399999), platform::ticks_per_day - 1);
    EXPECT_LT(platform::bios_ticks(), platform::ticks_per_day);
}

TEST(Ticks, CountFromLocalMidnight) {
    const std::tm now = platform::local_now();
    const std::uint32_t ticks = platform::bios_ticks();
    const std::uint32_t expected =
        platform::ticks_at((now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec) * 1000ull);
    // Two seconds either way, unless the day turned between the two readings.
    if (ticks >= expected) {
        EXPECT_LE(ticks - expected, 2 * 19u);
    } else if (expected - ticks > platform::ticks_per_day / 2) {
        EXPECT_LE(ticks + platform::ticks_per_day - expected, 2 * 19u);
    } else {
        EXPECT_LE(expected - ticks, 2 * 19u);
    }
}

// The UTF-16 units of a string, however wide wchar_t is here.
std::wstring units(std::u16string_view s) {
    return {s.begin(), s.end()};
}

TEST(Wide, ConvertsEveryCharacterBothWays) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } rows[] = {
        {"", u""},
        {"KRY.KEY", u"KRY.KEY"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},                     // two bytes each
        {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},               // three
        {"a\xF0\x9F\x98\x80z", u"a\xD83D\xDE00z"},                   // four: a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},                       // U+10FFFF, the last
        {std::string("nul\0in", 6), std::u16string(u"nul\0in", 6)},  // a zero is a character
    };
    for (const auto& r : rows) {
        EXPECT_EQ(platform::widen(r.utf8), units(r.utf16)) << r.utf8;
        EXPECT_EQ(platform::narrow(units(r.utf16)), r.utf8) << r.utf8;
    }
}

TEST(Wide, WhatIsNoCharacterBecomesTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string utf8;
        std::u16string utf16;
    } to_wide[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC3", u"\uFFFD"},                                // cut short at the end
        {"\xC3(", u"\uFFFD("},                              // cut short by the next character
        {"\xC0\x80", u"\uFFFD\uFFFD"},                      // an overlong zero, byte by byte
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
    };
    for (const auto& r : to_wide) EXPECT_EQ(platform::widen(r.utf8), units(r.utf16)) << r.utf8;

    const struct {
        std::u16string utf16;
        std::string utf8;
    } to_utf8[] = {
        {u"\xD83D", fffd},               // a first half at the end
        {u"\xD83Dx", fffd + "x"},        // a first half without its second
        {u"x\xDE00", "x" + fffd},        // a second half alone
        {u"\xDE00\xD83D", fffd + fffd},  // the halves the wrong way round
    };
    for (const auto& r : to_utf8) EXPECT_EQ(platform::narrow(units(r.utf16)), r.utf8);
}

void set_no_waits(const char* value) {
    test_support::set_environment("NO_WAITS", value);
}

TEST(Speaker, WaitsTheWholeDelayWithTheToneOnOrOffUnlessWaitsAreOff) {
    using clock = std::chrono::steady_clock;
    auto waited = [](std::int32_t units) {
        const auto start = clock::now();
        platform::delay_units(units);
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start);
    };
    set_no_waits("0");
    // 1193 gives about 1 kHz: where a speaker sounds, the wait plays it.
    platform::speaker_on(1193);
    EXPECT_GE(waited(60).count(), 55);
    platform::speaker_off();
    EXPECT_GE(waited(60).count(), 55);
    EXPECT_EQ(platform::last_divisor(), 1193);

    set_no_waits("1");
    platform::speaker_on(2000);
    EXPECT_LT(waited(3000).count(), 1000);
    platform::speaker_off();
    EXPECT_EQ(platform::last_divisor(), 2000);
    set_no_waits("");
}

}  // namespace
