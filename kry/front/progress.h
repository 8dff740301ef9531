// The progress figures of a cipher run: a line on row 7 in the command-line run, the
// figures of rows 18 to 23 in the interactive run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "kry/engine/cipher.h"

namespace kry {

// Percentage of done in total; 0 for an empty file, which has no percentage.
std::uint32_t percent(std::uint32_t done, std::uint32_t total);

class progress_display : public progress_sink {
  public:
    progress_display(bool enciphering, bool cmdline_run, std::uint32_t plain_bytes);

    // The figures shown before the first block of the interactive run.
    void show_header(const std::string& in_name, std::uint16_t otp_size);

    void block_start(int block, std::uint32_t byte_counter, std::uint32_t ibc_count) override;
    void run_end(std::uint32_t bytes_done, std::uint32_t ibc_count) override;
    // On a screen, the byte counter moves between block starts too, a few times a
    // second; the bar's cells still change only when their block starts.
    void byte_done(std::uint32_t bytes_done, std::uint32_t ibc_count) override;

    const std::string& bar() const { return bar_; }

  private:
    void show_line(std::uint32_t bytes, std::uint32_t ibc_count);
    void show_counter(std::uint32_t byte_counter, std::uint32_t ibc_count);

    bool enciphering_;
    bool cmdline_run_;
    std::uint32_t plain_bytes_;
    std::string bar_;  // ten cells, dark shade until their block has started
    std::chrono::steady_clock::time_point shown_;  // when the counter was last drawn
};

}  // namespace kry
