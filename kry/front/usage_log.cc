/*
 * Builds the text of a KRY.LOG entry: a header with the mode, the start stamp, the files and their
 * byte counts, the key number and the pad size, and a footer with the end stamp and the process
 * time. process_time_of turns two tick readings into one duration shown in three units. The local
 * format helper turns printf-style output into a std::string of any length.
 */
#include "kry/front/usage_log.h"

#include <cstdio>

#include "format/stamp.h"
#include "console/cp437.h"
#include "platform/ticks.h"

using namespace cp437::literals;

namespace kry {
namespace {

// The log counts 18 ticks to the second, not the counter's 18.2: the figures are
// approximate, and the log says so.
constexpr std::int32_t ticks_per_second = 18;

// Formats into a 512-byte stack buffer first, and only when snprintf reports a longer result
// allocates n + 1 bytes and formats a second time; an encoding error (n < 0) gives an empty
// string.
std::string format(const char* fmt, auto... args) {
    char text[512];
    const int n = std::snprintf(text, sizeof text, fmt, args...);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof text) return {text, static_cast<std::size_t>(n)};
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, args...);
    // The extra byte held the null snprintf writes; it is dropped so the string's length is n.
    big.pop_back();
    return big;
}

}  // namespace

process_time process_time_of(std::uint32_t start_ticks, std::uint32_t end_ticks) {
    // The unsigned difference is read as signed, so an end reading below the start reading comes
    // out negative rather than huge.
    auto d = static_cast<std::int32_t>(end_ticks - start_ticks);
    // The counter restarts at midnight: a run across it once logged a negative time
    // as some four thousand million seconds.
    if (d < 0) d += static_cast<std::int32_t>(platform::ticks_per_day);
    // Truncating division: 17 ticks give 0 seconds, and 7200 * 18 + 17 ticks give 7200 seconds,
    // 120 minutes and 2 hours, all from the same seconds.
    const std::int32_t seconds = d / ticks_per_second;
    return {static_cast<std::uint32_t>(seconds), static_cast<std::uint32_t>(seconds / 60),
            static_cast<std::uint32_t>(seconds / 3600)};
}

std::string log_stamp(const std::tm& t) {
    // tm_yday counts from 0, so day 67 is printed as Day 68.
    return suite::date_text(t) + format("Day %d", t.tm_yday + 1) +
           format("  %.2d:%.2d:%.2d hours ", t.tm_hour, t.tm_min, t.tm_sec) + " " +
           suite::twelve_hour_text(t) + "\n";
}

std::string log_header(const run_facts& run, const std::tm& started) {
    const auto plain = static_cast<unsigned long>(run.plain_bytes);
    // The cipher text's count: its values only, without the name field.
    const auto coded = static_cast<unsigned long>(static_cast<std::uint32_t>(2 * run.plain_bytes));
    std::string text = "                           KRY v.2.02 USAGE LOG\n";
    // Only the marker line differs between the two modes before the file lines.
    text += run.enciphering ? "  ( E - )\n\n" : "  ( D + )\n\n";
    text += "  Started: " + log_stamp(started);
    if (run.enciphering) {
        text += format("  Plain Input File:          %s     ( %lu bytes )\n", run.in_name.c_str(),
                       plain);
        // The _cp literal turns the marker into the single code-page byte the tests expect at the
        // start of the line.
        text += format("■ ENCODED Output File: >>>>> %s     ( %lu bytes )\n"_cp,
                       run.out_name.c_str(), coded);
    } else {
        text += format("  Encoded Input File:        %s     ( %lu bytes )\n", run.in_name.c_str(),
                       coded);
        text += format("■ PLAIN Output File: >>>>>>> %s     ( %lu bytes )\n"_cp,
                       run.out_name.c_str(), plain);
    }
    // The key number is widened to int to match %d.
    text += format("  User Key ID Number:        %d\n", static_cast<int>(run.key_number));
    text += format("  One-Time-Pad Size:         %u digits\n", static_cast<unsigned>(run.otp_size));
    return text;
}

std::string log_footer(const std::tm& completed, const process_time& time) {
    // The entry ends with a rule of 77 double_line characters and two blank lines, which separate
    // it from the next entry.
    return "  Completed: " + log_stamp(completed) +
           format("  Process Time: Approx. %7lu seconds, %4lu minutes, %2lu hours\n",
                  static_cast<unsigned long>(time.seconds),
                  static_cast<unsigned long>(time.minutes),
                  static_cast<unsigned long>(time.hours)) +
           cp437::repeat(cp437::double_line, 77) + "\n\n\n";
}

}  // namespace kry
