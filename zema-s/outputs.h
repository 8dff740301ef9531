// The three files a run writes: DIGITS.RFR (one digit character per quotient digit),
// FRACTION.RFR (every division step) and ADDRESS.DGT (the addresses of the watch
// digit). The two text files end their lines in CR LF. Each is written under a
// temporary name and replaces the file of its name only when committed, so a run that
// fails leaves the files of the last good run as they were.
#pragma once

#include <cstdint>
#include <string>

#include "common/files.h"

namespace zema {

inline constexpr const char* RF_DIGITS = "DIGITS.RF";
inline constexpr const char* RFR_DIGITS = "DIGITS.RFR";
inline constexpr const char* RFR_FRACTIONS = "FRACTION.RFR";
inline constexpr const char* RF_ADDRESSES = "ADDRESS.DGT";

// Appends value right-aligned in at least width columns ("%*lu", "%*ld").
void append_number(std::string& out, std::uint32_t value, int width);
void append_signed(std::string& out, std::int32_t value, int width);

class run_files {
  public:
    // Opens DIGITS.RFR, FRACTION.RFR and ADDRESS.DGT in this order, each in dir (empty:
    // the current folder). Returns nullptr, or the name of the first that cannot be
    // created; those opened before it are dropped again.
    const char* open(const std::string& dir = "");

    // The header lines of ADDRESS.DGT and FRACTION.RFR.
    void write_headers(std::uint32_t top, std::uint32_t divisor, std::uint32_t flag,
                       std::uint32_t length);
    // The first line of steps: the first partial dividend and the divisor.
    void write_start(std::uint32_t modresult, std::uint32_t divisor);
    // One quotient digit (0 to 9) into DIGITS.RFR.
    void write_digit(std::uint32_t out) {
        const char c = static_cast<char>('0' + out);
        ok_ = digits_.write(&c, 1) && ok_;
    }
    // One address of the watch digit into ADDRESS.DGT.
    void write_address(std::uint32_t j);
    // One step line of FRACTION.RFR: the partial dividend, the divisor and their
    // quotient, the digit the next step produces.
    void write_step(std::uint32_t modresult, std::uint32_t divisor, std::int16_t next);

    // False once a write has failed (a full disk).
    bool ok() const { return ok_; }
    // Puts the three files in place, in the order DIGITS.RFR, FRACTION.RFR,
    // ADDRESS.DGT; false when any of them could not be written completely, and those
    // not yet in place are then dropped.
    bool commit();
    // Drops all three: the files of those names stay as they were.
    void abandon();

  private:
    suite::output_file digits_;
    suite::output_file fractions_;
    suite::output_file addresses_;
    std::string line_;  // the line being formatted
    bool ok_ = true;
};

}  // namespace zema
