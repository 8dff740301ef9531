// The three files a run writes: DIGITS.RFR (one digit character per quotient digit),
// FRACTION.RFR (every division step) and ADDRESS.DGT (the addresses of the watch
// digit). The two text files end their lines in CR LF. Each is written under a
// temporary name; the three replace the files of their names together, only when all
// three are complete and on the disk, so a run that fails leaves the files of the last
// good run as they were, and two runs in one folder never leave a mixed set.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace zema_s {

inline constexpr const char* RF_DIGITS = "DIGITS.RF";
inline constexpr const char* RFR_DIGITS = "DIGITS.RFR";
inline constexpr const char* RFR_FRACTIONS = "FRACTION.RFR";
inline constexpr const char* RF_ADDRESSES = "ADDRESS.DGT";

// How long a run waits for the folder's lock: another run holds it for the moment of
// three renames, so a lock held longer is stuck, or another user's.
inline constexpr std::chrono::seconds folder_lock_patience{5};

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
    // How commit() went.
    struct outcome {
        bool written = true;      // all three were written and synced; if not, none is placed
        bool lock_busy = false;   // another held the folder's lock too long: none is placed
        std::string lock_holder;  // who held it, "" when that cannot be told
        int placed = 0;           // how many were put in place, in order
        int stopped_at = 0;       // the one that was not (3 when all were)
        int error = 0;            // why it was not
    };
    // Puts the three files in place, in the order DIGITS.RFR, FRACTION.RFR,
    // ADDRESS.DGT, once all three are written and synced, holding the folder's lock so
    // that no other run puts its files in place meanwhile. None is placed when any of
    // the three names has changed since open() (another run's file took it); when
    // moving one into place fails, the rest are dropped.
    outcome commit();
    // Called once when another run holds the folder's lock and commit() waits for it.
    void on_wait(void (*notice)()) { wait_notice_ = notice; }
    // Drops all three: the files of those names stay as they were.
    void abandon();

  private:
    platform::output_file digits_;
    platform::output_file fractions_;
    platform::output_file addresses_;
    std::string dir_;   // the folder of the three files ("": the current one)
    std::string line_;  // the line being formatted
    bool ok_ = true;
    void (*wait_notice_)() = nullptr;
};

}  // namespace zema_s
