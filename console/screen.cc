/*
 * Turns a stream of bytes into a 25x80 grid of cells and a cursor, as the console shows them.
 * Control bytes move the cursor, count bells or become blanks; every other byte goes through
 * put_glyph, which stores the cell, wraps the cursor and, through next_row and scroll_up, scrolls
 * the grid. Each visible change sets dirty_, which take_dirty reports once and then clears.
 */
#include "console/screen.h"

#include <algorithm>
#include <utility>

namespace console {
namespace {

constexpr unsigned char bell = 0x07;
constexpr unsigned char backspace = 0x08;
constexpr unsigned char tab = 0x09;
constexpr unsigned char newline = 0x0A;
constexpr unsigned char carriage_return = 0x0D;
constexpr int tab_width = 8;

}  // namespace

screen::screen() = default;

void screen::put(unsigned char c) {
    switch (c) {
        case bell:
            // A bell returns before dirty_ is set, because the grid does not change; take_bells
            // hands over the count.
            ++bells_;
            return;
        case backspace:
            // At column 0 the cursor stays on its row: backspace never climbs to the row above,
            // and it erases nothing.
            if (col_ > 0) --col_;
            break;
        case tab:
            // The console writes blanks for a tab, so they wrap and scroll like any text.
            do put_glyph(' ');
            while (col_ % tab_width != 0);
            break;
        case newline:
            col_ = 0;
            next_row();
            break;
        case carriage_return:
            col_ = 0;
            break;
        default:
            put_glyph(c);
            break;
    }
    dirty_ = true;
}

void screen::write(std::string_view bytes) {
    for (char b : bytes) put(static_cast<unsigned char>(b));
}

void screen::put_wide(char32_t c) {
    put_glyph('?', c);
    dirty_ = true;
}

void screen::put_glyph(unsigned char c, char32_t wide) {
    // The cell takes the current attribute, so text written after clear(1) stays inverse.
    cells_[row_][col_] = cell{c, attr_, wide};
    if (++col_ == screen_cols) {
        // The bottom-right cell scrolls at once, not when the next character comes.
        col_ = 0;
        next_row();
    }
}

void screen::next_row() {
    if (row_ == screen_rows - 1)
        scroll_up();
    else
        ++row_;
}

// Rows 1 to 24 move up one. The new bottom row gets default cells in attr_normal, whatever attr_
// is.
void screen::scroll_up() {
    std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
    cells_.back().fill(cell{});
}

void screen::clear(std::uint8_t flag) {
    // Any nonzero flag, 0xFF too, chooses inverse. The attribute also stays in force for later
    // text.
    attr_ = flag != 0 ? attr_inverse : attr_normal;
    for (auto& r : cells_) r.fill(cell{' ', attr_});
    row_ = 0;
    col_ = 0;
    dirty_ = true;
}

void screen::set_cursor(int row, int col) {
    // For example, (30, 200) becomes (24, 79) and (-1, -5) becomes (0, 0).
    row_ = std::clamp(row, 0, screen_rows - 1);
    col_ = std::clamp(col, 0, screen_cols - 1);
    dirty_ = true;
}

std::string screen::row_text(int row) const {
    std::string text;
    text.reserve(screen_cols);
    for (const cell& c : cells_[row]) text += static_cast<char>(c.ch);
    return text;
}

int screen::take_bells() {
    // Returns the count and resets it to 0, so each bell is reported once.
    return std::exchange(bells_, 0);
}

bool screen::take_dirty() {
    return std::exchange(dirty_, false);
}

}  // namespace console
