// The address-distance count of a digit file: for each digit 0 to 9 and each gap from 1
// to the digit's limit, how many pairs of successive occurrences of the digit lie
// exactly that gap apart. One pass over the file fills the whole table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace adngram {

inline constexpr int digit_count = 10;

// The Maximum Address Difference of each digit 0 to 9, as typed (16-bit, unchecked).
using mad_table = std::array<std::int16_t, digit_count>;

// The highest gap listed for a digit: its M.A.D., or 1 when that is below 1.
int gap_limit(std::int16_t mad);

class gap_count {
  public:
    explicit gap_count(const mad_table& mad);

    // Counts the next bytes of the file; any byte that is not an ASCII digit only
    // takes up its address.
    void feed(const unsigned char* bytes, std::size_t n);

    // The pairs of digit d whose addresses differ by gap (1 to limit(d)).
    std::uint64_t frequency(int d, int gap) const {
        return counts_[static_cast<std::size_t>(d)][static_cast<std::size_t>(gap)];
    }
    int limit(int d) const { return static_cast<int>(limit_[static_cast<std::size_t>(d)]); }

  private:
    std::uint64_t address_ = 0;
    std::array<std::uint64_t, digit_count> last_;   // address of the latest occurrence
    std::array<std::uint64_t, digit_count> limit_;  // gaps above this are not counted
    // Index 0 unused; at most 10 x 32767 counters whatever the file's size.
    std::array<std::vector<std::uint64_t>, digit_count> counts_;
};

// Reads the open file from its current position to its end into the count.
// False, with errno set, when a read fails.
bool count_file(platform::file& in, gap_count& count);

// How a digit's box is drawn: on the screen all ten alike; in ADN-GRAM.RF the box of
// digit 9 sits one place further right with one hyphen less.
enum class table_for { screen, file };

// The lines of digit d ("\n" line ends): one per gap, then its box with the total.
std::string digit_lines(const gap_count& count, int d, table_for where);

}  // namespace adngram
