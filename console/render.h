// Draws the screen model into the top-left 80x25 region of a VT/ANSI terminal.
#pragma once

#include <array>
#include <string>

#include "console/screen.h"

namespace console {

// Sequences that leave a terminal as it was before the first frame: default colours,
// autowrap on, cursor shown. Plain bytes, so a signal handler can write them.
inline constexpr char terminal_reset[] = "\x1b[0m\x1b[?7h\x1b[?25h";

// Remembers what the terminal shows, so that each frame redraws only the rows that
// changed; the first frame, and the first after a resize, clears and draws them all.
class renderer {
  public:
    // The bytes that bring a terminal of term_rows x term_cols from the last frame to s:
    // rows and columns beyond the terminal are left out, the cursor ends where the
    // model's is (held inside the terminal), and a bell is rung when bells > 0.
    std::string frame(const screen& s, int term_rows, int term_cols, int bells);

    // Forgets what the terminal shows: the next frame clears and draws everything.
    void invalidate() { shown_rows_ = 0; }

  private:
    using row_cells = std::array<cell, screen_cols>;

    std::array<row_cells, screen_rows> shown_{};
    int shown_rows_ = 0;  // 0 until the first frame
    int shown_cols_ = 0;
};

}  // namespace console
