#include "zema-s/paging.h"

#include <cinttypes>

#include "console/console.h"
#include "platform/speaker.h"

namespace zema_s {

void timed_pause(std::int32_t delay_calls) {
    if (delay_calls <= 0) return;
    // delay_units counts milliseconds; a started millisecond is waited in full.
    platform::delay_units(delay_calls / 1000 + (delay_calls % 1000 != 0 ? 1 : 0));
}

void page_display::show_integer_part(std::uint32_t q) {
    if (q == 0) {
        if (settings_.ponly) return;
        // Three characters counted as two: the first page holds one cell more and scrolls.
        batch_ += " 0.";
        toscreen_ = static_cast<std::int16_t>(toscreen_ + 2);
        return;
    }
    // Counted as one character whatever its length, in pattern mode too.
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%" PRId32 ".", static_cast<std::int32_t>(q));
    batch_.append(text, static_cast<std::size_t>(n));
    ++toscreen_;
}

void page_display::flush() {
    if (batch_.empty()) return;
    console::write(batch_);
    batch_.clear();
}

void page_display::end_page(std::uint32_t divisor) {
    flush();
    total_writes_ += toscreen_;
    toscreen_ = 0;

    if (settings_.WAIT_FLAG) {
        console::wait_key();
    } else if (settings_.WAIT_DELAY > 0) {
        console::flush();  // the page stays on view for the pause
        timed_pause(settings_.WAIT_DELAY);
    }

    console::clear_screen(0);
    console::cursor(12, 10);
    console::print("Numerator: %" PRIu32, top_);
    console::cursor(13, 8);
    console::print("Denominator: %" PRIu32, divisor);
    console::cursor(14, 4);
    console::print("Decimal  length: %" PRIu32, length_);
    console::cursor(15, 4);
    console::print("Replacing digit < %" PRIu32 " > with pattern", settings_.flag);
    console::cursor(16, 0);
    console::print("Total digits processed: %" PRId64, total_writes_);
    console::cursor(23, 10);
    console::print(settings_.WAIT_FLAG
                       ? "Press any key when cursor is in bottom-right of screen for next page"
                       : "Next page will be shown in a few moments...");
    // The next page is written over the header from the top-left corner.
    console::cursor(0, 0);
}

}  // namespace zema_s
