#include "kry/front/progress.h"

#include "console/console.h"
#include "console/cp437.h"

using namespace cp437::literals;

namespace kry {

std::uint32_t percent(std::uint32_t done, std::uint32_t total) {
    // Counted in 64 bits: the 32-bit product of old wrapped past 42,949,672 bytes and
    // showed nonsense for large files.
    if (total == 0) return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(done) * 100 / total);
}

progress_display::progress_display(bool enciphering, bool cmdline_run, std::uint32_t plain_bytes)
    : enciphering_(enciphering),
      cmdline_run_(cmdline_run),
      plain_bytes_(plain_bytes),
      bar_(cp437::repeat(cp437::dark_shade, 10)) {}

void progress_display::show_header(const std::string& in_name, std::uint16_t otp_size) {
    console::cursor(18, 5);
    console::print("Bytes to process: %lu", static_cast<unsigned long>(plain_bytes_));
    console::cursor(19, 5);
    console::print_names("  Processing File: %s", {in_name});
    console::cursor(23, 5);
    console::print("  One-Time-Pad Size: %u digits", static_cast<unsigned>(otp_size));
}

void progress_display::show_line(std::uint32_t bytes, std::uint32_t ibc_count) {
    console::cursor(7, 0);
    console::print("%9lu bytes  %s %3d%%", static_cast<unsigned long>(bytes), bar_.c_str(),
                   static_cast<int>(percent(bytes, plain_bytes_)));
    if (enciphering_) {
        console::print("            IBC ->%6lu bytes  %3d%%", static_cast<unsigned long>(ibc_count),
                       static_cast<int>(percent(ibc_count, plain_bytes_)));
    }
}

void progress_display::block_start(int block, std::uint32_t byte_counter, std::uint32_t ibc_count) {
    if (cmdline_run_ && block >= 1)
        bar_[static_cast<std::size_t>(block - 1)] = static_cast<char>(cp437::medium_shade);
    // A plain stream cannot draw a figure over the last one: it gets the final figures
    // once, at the end of the run.
    if (!console::shows_screen()) return;
    show_counter(byte_counter, ibc_count);
}

void progress_display::byte_done(std::uint32_t bytes_done, std::uint32_t ibc_count) {
    // Twice a second at least: a tenth of a large file at a long pad takes minutes.
    constexpr auto interval = std::chrono::milliseconds(400);
    if (!console::shows_screen()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - shown_ < interval) return;
    show_counter(bytes_done + 1, ibc_count);
}

void progress_display::show_counter(std::uint32_t byte_counter, std::uint32_t ibc_count) {
    shown_ = std::chrono::steady_clock::now();
    if (cmdline_run_) {
        show_line(byte_counter, ibc_count);
    } else {
        console::cursor(20, 5);
        const int pct = static_cast<int>(percent(byte_counter, plain_bytes_));
        if (enciphering_) {
            console::print("  Processing Byte %9lu     %2d%%",
                           static_cast<unsigned long>(byte_counter), pct);
        } else {
            console::print("  Bytes Processed: %9lu     %.2d%%",
                           static_cast<unsigned long>(byte_counter), pct);
        }
    }
    // A block can take minutes and prints nothing more: show its figures now.
    console::flush();
}

void progress_display::run_end(std::uint32_t bytes_done, std::uint32_t ibc_count) {
    if (cmdline_run_) {
        bar_[9] = static_cast<char>(cp437::medium_shade);
        show_line(bytes_done, ibc_count);
        return;
    }
    console::cursor(20, 5);
    if (!console::shows_screen()) console::write("\n");  // the header figures end no line
    console::print("  Processing Byte %9lu     %.2d%%", static_cast<unsigned long>(bytes_done),
                   static_cast<int>(percent(bytes_done, plain_bytes_)));
}

}  // namespace kry
