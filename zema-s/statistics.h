// How often each digit occurs in the decimal period and how far apart its occurrences
// lie, and the two pages that show it at the end of a run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zema_s {

struct digit_record {
    std::uint32_t last_digit_address = 0;  // 0: not seen yet (addresses start at 1)
    std::uint32_t total_gaps = 0;          // sum of the gaps between occurrences
    std::uint32_t highest = 0;             // largest gap
};

struct period_statistics {
    // Counts per digit. Unsigned: a feed of more than 2^31 digits must not show
    // negative counts.
    std::array<std::uint32_t, 10> CLN{};
    std::array<digit_record, 10> DR{};

    // Counts digit out (0 to 9) at address j; called in address order.
    void record_digit(std::uint32_t out, std::uint32_t j) {
        ++CLN[out];
        digit_record& r = DR[out];
        if (r.last_digit_address != 0) {
            const std::uint32_t gap = j - r.last_digit_address;
            if (gap > r.highest) r.highest = gap;
            r.total_gaps += gap;
        }
        r.last_digit_address = j;
    }
};

// value as "%-2.4E" printed it: one digit before the point, four after, an upper-case E
// and a sign and three exponent digits (2.3333E+000), which today's C library, writing
// two exponent digits, does not give.
std::string e_notation(double value);

// Column C of page 2: the accumulated gaps divided by the occurrences, 0.0000E+000 for
// a digit that never occurred.
std::string average_gap(std::uint32_t total_gaps, std::uint32_t occurrences);

// The text lines of the statistics pages (without their key prompts).
std::string page_one_text(const period_statistics& stats);
std::string page_two_text(const period_statistics& stats, std::uint32_t total_digits,
                          std::uint32_t temp_divisor, std::uint32_t divisor);

// Shows both pages and the closing prompt, each after a key, then clears the screen.
void show_statistics(const period_statistics& stats, std::uint32_t total_digits,
                     std::uint32_t temp_divisor, std::uint32_t divisor);

}  // namespace zema_s
