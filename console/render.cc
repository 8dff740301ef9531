#include "console/render.h"

#include <algorithm>
#include <string_view>

#include "console/cp437.h"

namespace console {
namespace {

// The colour adapter's palette order (blue first) against the ANSI order (red first).
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(int n, std::string& out) {
    out += std::to_string(n);
}

void move_to(int row, int col, std::string& out) {
    out += "\x1b[";
    append_number(row + 1, out);
    out += ';';
    append_number(col + 1, out);
    out += 'H';
}

// The default grey on black is the terminal's own default colour pair, so a terminal
// with a light background still shows ordinary text in its usual colours.
void set_attribute(std::uint8_t attr, std::string& out) {
    if (attr == attr_normal) {
        out += "\x1b[0m";
        return;
    }
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;  // bit 7 is blink, which we do not show
    out += "\x1b[0;";
    append_number(fg < 8 ? 30 + ansi_colour[fg] : 90 + ansi_colour[fg - 8], out);
    out += ';';
    append_number(40 + ansi_colour[bg], out);
    out += 'm';
}

}  // namespace

std::string renderer::frame(const screen& s, int term_rows, int term_cols, int bells) {
    const int rows = std::clamp(term_rows, 1, screen_rows);
    const int cols = std::clamp(term_cols, 1, screen_cols);
    const bool redraw_all = rows != shown_rows_ || cols != shown_cols_;

    std::string out;
    out.reserve(redraw_all ? 4 * screen_rows * screen_cols : 256);
    if (bells > 0) out += '\a';
    // Without autowrap a glyph in the terminal's last column cannot scroll it.
    out += "\x1b[?25l\x1b[?7l\x1b[0m";
    if (redraw_all) out += "\x1b[H\x1b[2J";

    std::uint8_t current = attr_normal;
    for (int r = 0; r < rows; ++r) {
        row_cells& shown = shown_[r];
        bool same = !redraw_all;
        for (int c = 0; c < cols && same; ++c) same = shown[c] == s.at(r, c);
        if (same) continue;

        move_to(r, 0, out);
        for (int c = 0; c < cols; ++c) {
            const cell& cell = s.at(r, c);
            if (cell.attr != current) {
                set_attribute(cell.attr, out);
                current = cell.attr;
            }
            if (cell.wide != 0)
                cp437::append_utf8_char(cell.wide, out);
            else
                cp437::append_utf8(cell.ch, out);
            shown[c] = cell;
        }
    }
    if (current != attr_normal) set_attribute(attr_normal, out);
    shown_rows_ = rows;
    shown_cols_ = cols;

    move_to(std::min(s.row(), rows - 1), std::min(s.col(), cols - 1), out);
    out += "\x1b[?7h\x1b[?25h";
    return out;
}

}  // namespace console
