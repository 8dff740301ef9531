/*
 * Formats the per-digit counts and gap records of a period_statistics into two text pages and
 * shows them on the console, each behind a key prompt. The page builders only return strings and
 * never touch the console, so they can be compared as text. show_statistics alone moves the
 * cursor, waits for keys and clears the screen. For each page it waits for a key, clears, homes
 * the cursor and then writes. e_notation, through average_gap, fills the third column of page two.
 */
#include "zema-s/statistics.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"

namespace zema_s {
namespace {

// The format attribute lets GCC and Clang check each call's arguments against its format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* fmt, ...) {
    char text[256];
    std::va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // A negative return (an encoding error) and an empty result both give an empty string.
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

// "Press any key ..." at (23, 10), with blanks after it, and the cursor behind its dots.
void key_prompt(const char* text, int blanks) {
    console::cursor(23, 10);
    // The "%*s" with an empty string prints blanks spaces, wiping whatever was left to the right
    // of the prompt.
    console::print("%s%*s", text, blanks, "");
    console::cursor(23, 49);
    console::wait_key();
}

}  // namespace

std::string e_notation(double value) {
    // Infinity and NaN print as letters with no 'E', so the exponent rework below would find no
    // position to work from.
    if (!std::isfinite(value)) return format("%E", value);
    const std::string text = format("%.4E", value);
    // The C library writes at least two exponent digits; the field has three.
    const std::size_t digits_at = text.find('E') + 2;
    const std::size_t digits = text.size() - digits_at;
    std::string result = text.substr(0, digits_at);
    // Example: 7.0/3.0 prints as 2.3333E+00, with 'E' at 6, so digits_at is 8 and digits is 2; one
    // '0' is inserted, giving 2.3333E+000. For 1e100 digits is 3 and nothing is added.
    if (digits < 3) result.append(3 - digits, '0');
    result.append(text, digits_at, digits);
    return result;
}

std::string average_gap(std::uint32_t total_gaps, std::uint32_t occurrences) {
    // Without this, 0/0 would give NaN; a digit that never occurred shows zero instead.
    if (occurrences == 0) return e_notation(0.0);
    // Divides by the occurrences, not by the gaps between them: 7 gaps over 3 occurrences gives
    // 2.3333E+000.
    return e_notation(static_cast<double>(total_gaps) / static_cast<double>(occurrences));
}

std::string page_one_text(const period_statistics& stats) {
    std::string text =
        "--------- Occurances of digits 0 through 9 within the Decimal Period ---------\n\n";
    std::uint32_t total = 0;
    for (int d = 0; d < 10; ++d) {
        const std::uint32_t count = stats.CLN[d];
        total += count;
        // Only digit 0's line carries the word "digit"; 20 blanks plus "digit " is 26, so the
        // other digits use 26 blanks to line up under the 0.
        if (d == 0)
            text += format("%20sdigit 0: ... %" PRIu32 "\n", "", count);
        else
            text += format("%26s%d: ... %" PRIu32 "\n", "", d, count);
    }
    text += format("%29sUSD Totals: %" PRIu32 "\n\n", "", total);
    return text;
}

std::string page_two_text(const period_statistics& stats, std::uint32_t total_digits,
                          std::uint32_t temp_divisor, std::uint32_t divisor) {
    std::string text = "          AAAAAAAAA      BBBBBBBBB      CCCCCCCCC       DDDDDDDDD\n";
    for (int d = 0; d < 10; ++d) {
        const digit_record& r = stats.DR[d];
        // The columns are A total_gaps, B the count, C the average and D highest. The 11-character
        // average is longer than the "%-2s" width, so it gets no padding.
        text += format(" digit %d: %9" PRIu32 " .... %9" PRIu32 " .... %-2s ... %9" PRIu32 "\n", d,
                       r.total_gaps, stats.CLN[d], average_gap(r.total_gaps, stats.CLN[d]).c_str(),
                       r.highest);
    }
    text += "\n";
    text += "    Legend:\n";
    text += "            AAAAAAAAA - accumulated address differences between two\n";
    text += "                        digit occurances (last & present) in the D.P.\n";
    text += "            BBBBBBBBB - number of times digit actually occurs in D.P.\n";
    text += "            CCCCCCCCC - computed average address gap per digit jump\n";
    text += "            DDDDDDDDD - highest address difference found between two points\n\n";
    text += format(" Total of all digits (0-9) in input file: %" PRIu32 "\n", total_digits);
    text +=
        format("Original divisor of %" PRIu32 " has grown into: %" PRIu32, temp_divisor, divisor);
    return text;
}

void show_statistics(const period_statistics& stats, std::uint32_t total_digits,
                     std::uint32_t temp_divisor, std::uint32_t divisor) {
    // The first prompt goes over the last digit page; its blanks run three cells into
    // the bottom row.
    key_prompt("Press any key for statistics page 1 ...", 34);
    console::clear_screen(0);
    console::cursor(0, 0);
    console::write(page_one_text(stats));

    // One blank more than page one's prompt. Both prompts are the same length, so the extra blank
    // reaches one cell further.
    key_prompt("Press any key for statistics page 2 ...", 35);
    console::clear_screen(0);
    console::cursor(0, 0);
    console::write(page_two_text(stats, total_digits, temp_divisor, divisor));

    // The closing prompt sits one row lower than the others and is printed directly, with no
    // trailing blanks, and the cursor stays where print leaves it.
    console::cursor(24, 10);
    console::print("Press any key to return to DOS...");
    console::wait_key();
    // The screen is cleared before control returns, so no page stays visible after the last key.
    console::clear_screen(0);
}

}  // namespace zema_s
