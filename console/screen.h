// The text screen as data: 25 rows of 80 cells and a cursor. Knows no terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

inline constexpr int screen_rows = 25;
inline constexpr int screen_cols = 80;
inline constexpr std::uint8_t attr_normal = 0x07;   // light grey on black
inline constexpr std::uint8_t attr_inverse = 0x70;  // black on light grey

struct cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = attr_normal;
    char32_t wide = 0;  // a character beyond code page 437 shown here instead of ch
    bool operator==(const cell&) const = default;
};

class screen {
  public:
    screen();

    // Writes one byte at the cursor as the console does: wrap after column 79, scroll
    // on the bottom-right cell or a newline on row 24, backspace without erasing, bell
    // shows nothing, tab writes blanks up to the next multiple of 8, CR to column 0.
    void put(unsigned char c);
    void write(std::string_view bytes);
    // Writes a character that code page 437 lacks into one cell, as a glyph would go;
    // the cell's byte is '?'.
    void put_wide(char32_t c);

    // Blanks every cell with attribute 0x70 when flag is not 0, else 0x07; cursor (0, 0).
    void clear(std::uint8_t flag);
    // Moves the cursor; positions beyond the screen are held at its last row and column.
    void set_cursor(int row, int col);

    int row() const { return row_; }
    int col() const { return col_; }
    const cell& at(int row, int col) const { return cells_[row][col]; }
    // The 80 bytes of one row.
    std::string row_text(int row) const;

    // Bells written since the last call.
    int take_bells();
    // Whether anything visible changed since the last call.
    bool take_dirty();

  private:
    void put_glyph(unsigned char c, char32_t wide = 0);
    void next_row();
    void scroll_up();

    std::array<std::array<cell, screen_cols>, screen_rows> cells_;
    int row_ = 0;
    int col_ = 0;
    std::uint8_t attr_ = attr_normal;  // attribute of newly written characters
    int bells_ = 0;
    bool dirty_ = true;
};

}  // namespace console
