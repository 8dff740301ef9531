// The digit stream on the screen: every quotient digit written at the cursor, the watch
// digit marked, pattern mode, and the page ends with their pause and header.
#pragma once

#include <cstdint>
#include <string>

namespace zema_s {

inline constexpr unsigned char watch_marker = 0xFE;  // ■ before every watch digit
inline constexpr unsigned char pattern_cell = 0xB0;  // ░ in place of a digit in pattern mode
inline constexpr std::uint32_t no_watch_digit = 999;
// A page ends when this many characters have been counted on it: one cell less than
// the screen, so the last digit leaves the cursor in the bottom-right cell.
inline constexpr std::int16_t page_count = 1999;

// The answers of the dialogue that the display follows.
struct display_settings {
    bool WAIT_FLAG = false;       // 'Y' typed: wait for a key at a page end, else timed
    std::int32_t WAIT_DELAY = 0;  // the timed pause, in delay calls
    std::uint32_t flag = no_watch_digit;
    bool ponly = false;  // 'Y' typed: pattern mode
};

// The pause between pages in timed paging. The program counted it in calls of a small
// routine that took about a microsecond on the machines it was written for; a busy loop
// of those calls takes next to nothing today, so the same count is waited out on the
// clock instead, at one microsecond a call (NO_WAITS=1 skips it). 0 or less: no pause.
void timed_pause(std::int32_t delay_calls);

class page_display {
  public:
    page_display(const display_settings& settings, std::uint32_t top, std::uint32_t length)
        : settings_(settings), top_(top), length_(length) {
        batch_.reserve(4096);
    }

    // Shows the integer part of the fraction, once before the first digit.
    void show_integer_part(std::uint32_t q);

    // Shows one quotient digit (0 to 9).
    void show_digit(std::uint32_t out) {
        if (out == settings_.flag) {
            batch_ += static_cast<char>(watch_marker);
            ++toscreen_;
        }
        batch_ += settings_.ponly ? static_cast<char>(pattern_cell) : static_cast<char>('0' + out);
        ++toscreen_;
    }

    // Ends the page once its count has reached 1,999; divisor is the grown one, for the
    // header.
    void turn_page(std::uint32_t divisor) {
        if (toscreen_ >= page_count) end_page(divisor);
    }

    // Writes what the page holds so far to the console. The characters of a page are
    // gathered and written at its end (or before anything else is shown), not one by one.
    void flush();

    std::int16_t toscreen() const { return toscreen_; }
    std::int64_t total_writes() const { return total_writes_; }

  private:
    void end_page(std::uint32_t divisor);

    display_settings settings_;
    std::uint32_t top_;
    std::uint32_t length_;
    std::int16_t toscreen_ = 0;
    // 64 bits: a long feed passes 2^31 characters, which would show as a negative total.
    std::int64_t total_writes_ = 0;
    std::string batch_;
};

}  // namespace zema_s
