/*
 * Checks how screen turns bytes into cells and cursor moves, and how cp437 converts between code
 * page bytes, UTF-8 and Unicode. Runs of letters show where wrapping and scrolling put each
 * character. The filled_screen fixture paints '#' everywhere, so the blanks written by a tab or a
 * scroll stand out. Each test builds its own screen, and fixture tests call SetUp again before
 * each of their cases.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/cp437.h"

namespace console {
namespace {

// The letter of the row that character i of a run from (0, 0) lands in.
char row_letter(int i) {
    // i / 80 is the row the character falls in, so a run from (0, 0) has one letter per row; for
    // example, i = 1999 gives 1999 / 80 = 24, which is 'Y'.
    return static_cast<char>('A' + i / screen_cols % 26);
}

std::string run_of(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += row_letter(i);
    return text;
}

// A screen of '#' (all but the last cell), so that the blanks of a tab or a scroll show.
class filled_screen : public ::testing::Test {
  protected:
    void SetUp() override {
        // 1999 bytes stop just short of the bottom-right cell, so nothing scrolls and (24, 79)
        // keeps its blank.
        s.write(std::string(screen_rows * screen_cols - 1, '#'));
        s.set_cursor(0, 0);
    }
    screen s;
};

TEST(screen, last_cell_is_filled_without_scrolling) {
    screen s;
    // The run fills every cell up to (24, 78), leaving the cursor on the last cell, which is still
    // blank.
    s.write(run_of(1999));
    EXPECT_EQ(s.row(), 24);
    EXPECT_EQ(s.col(), 79);
    EXPECT_EQ(s.row_text(0), std::string(80, 'A'));
    EXPECT_EQ(s.row_text(24), std::string(79, 'Y') + ' ');
}

TEST(screen, character_in_last_cell_scrolls_at_once) {
    screen s;
    // The 2000th byte fills (24, 79) and scrolls at once. Row 'A' leaves, rows 'B' to 'Y' move to
    // rows 0 to 23, and the bottom row is blank.
    s.write(run_of(2000));
    EXPECT_EQ(s.row(), 24);
    EXPECT_EQ(s.col(), 0);
    for (int r = 0; r < 24; ++r) EXPECT_EQ(s.row_text(r), std::string(80, 'B' + r)) << r;
    EXPECT_EQ(s.row_text(24), std::string(80, ' '));
    EXPECT_EQ(s.at(24, 0).attr, attr_normal);
}

TEST(screen, character_in_column_79_wraps_to_next_row) {
    screen s;
    // 'x' lands in column 78 and 'y' in column 79, which wraps the cursor, so 'z' starts row 4.
    s.set_cursor(3, 78);
    s.write("xyz");
    EXPECT_EQ(s.at(3, 78).ch, 'x');
    EXPECT_EQ(s.at(3, 79).ch, 'y');
    EXPECT_EQ(s.at(4, 0).ch, 'z');
    EXPECT_EQ(s.row(), 4);
    EXPECT_EQ(s.col(), 1);
}

TEST(screen, newline_starts_next_row_and_scrolls_on_last_row) {
    screen s;
    s.write("top\n");
    EXPECT_EQ(s.row(), 1);
    EXPECT_EQ(s.col(), 0);
    s.write("second");

    // "top" on row 0 scrolls away and "second" moves up from row 1. 'a' moves from row 24 to row
    // 23, and 'b' begins the blank bottom row.
    s.set_cursor(24, 10);
    s.write("a\nb");
    EXPECT_EQ(s.row_text(0).substr(0, 6), "second");
    EXPECT_EQ(s.at(23, 10).ch, 'a');
    EXPECT_EQ(s.at(24, 0).ch, 'b');
    EXPECT_EQ(s.row(), 24);
    EXPECT_EQ(s.col(), 1);
}

TEST(screen, carriage_return_and_backspace_move_without_erasing) {
    screen s;
    // "abc" leaves column 3, and the two backspaces bring it to 1, so 'X' overwrites 'b' while 'c'
    // stays.
    s.write("abc\b\bX");
    EXPECT_EQ(s.row_text(0).substr(0, 3), "aXc");
    EXPECT_EQ(s.col(), 2);
    s.write("\rZ");
    EXPECT_EQ(s.row_text(0).substr(0, 3), "ZXc");

    s.set_cursor(5, 0);
    // A backspace in column 0 neither moves nor changes row.
    s.put('\b');
    EXPECT_EQ(s.row(), 5);
    EXPECT_EQ(s.col(), 0);
}

TEST(screen, prompt_with_two_backspaces_puts_echo_on_the_underscore) {
    screen s;
    // The 10 bytes leave the cursor at column 10; two backspaces put it on the '_' at column 8.
    s.write("Mode ->(_)\b\b");
    s.put('E');
    EXPECT_EQ(s.row_text(0).substr(0, 10), "Mode ->(E)");
}

TEST(screen, bell_shows_nothing_and_is_counted) {
    screen s;
    // The bells take no cells, so 'c' lands in column 2.
    s.write("ab\a\ac");
    EXPECT_EQ(s.row_text(0).substr(0, 4), "abc ");
    EXPECT_EQ(s.take_bells(), 2);
    EXPECT_EQ(s.take_bells(), 0);
}

TEST(screen, other_control_bytes_are_glyphs) {
    screen s;
    // The explicit length keeps the NUL byte; each of these bytes is stored as a glyph and
    // advances the cursor.
    s.write(std::string_view("\x10\x11\x00\x1b\x0c", 5));
    EXPECT_EQ(s.row_text(0).substr(0, 5), std::string_view("\x10\x11\x00\x1b\x0c", 5));
    EXPECT_EQ(s.col(), 5);
}

TEST_F(filled_screen, tab_writes_blanks_to_next_multiple_of_8) {
    struct tab_case {
        int row, col;          // where the tab starts
        int end_row, end_col;  // where it leaves the cursor
    };
    // From column 5, three blanks reach 8. From column 8, a tab already on a stop still writes
    // blanks up to 16. From columns 75 and 79, the blank in column 79 wraps to (3, 0).
    const tab_case cases[] = {
        {0, 0, 0, 8}, {0, 5, 0, 8}, {0, 8, 0, 16}, {2, 75, 3, 0}, {2, 79, 3, 0},
    };
    for (const tab_case& t : cases) {
        SetUp();
        s.set_cursor(t.row, t.col);
        s.put('\t');
        SCOPED_TRACE(testing::Message() << "tab from column " << t.col);
        EXPECT_EQ(s.row(), t.end_row);
        EXPECT_EQ(s.col(), t.end_col);
        // When the tab wraps, the blanks run to the end of the starting row.
        const int last = t.end_row == t.row ? t.end_col : screen_cols;
        for (int c = t.col; c < last; ++c) EXPECT_EQ(s.at(t.row, c).ch, ' ') << c;
        // The cell where the cursor ends still holds '#', so the tab wrote nothing past its stop.
        EXPECT_EQ(s.at(t.end_row, t.end_col).ch, '#');
    }
}

TEST_F(filled_screen, tab_near_end_of_last_row_scrolls) {
    // Blanks fill columns 77 to 79, and the one in 79 scrolls at once. Row 23 keeps 77 '#' and
    // three blanks, and row 24 comes in blank.
    s.set_cursor(24, 77);
    s.put('\t');
    EXPECT_EQ(s.row(), 24);
    EXPECT_EQ(s.col(), 0);
    EXPECT_EQ(s.row_text(23), std::string(77, '#') + "   ");
    EXPECT_EQ(s.row_text(24), std::string(80, ' '));
}

TEST_F(filled_screen, clear_blanks_every_cell_with_the_flag_attribute) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {0, attr_normal}, {1, attr_inverse}, {0xFF, attr_inverse}};
    for (auto [flag, attr] : cases) {
        SetUp();
        s.set_cursor(12, 40);
        s.clear(flag);
        SCOPED_TRACE(testing::Message() << "flag " << int{flag});
        EXPECT_EQ(s.row(), 0);
        EXPECT_EQ(s.col(), 0);
        for (int r = 0; r < screen_rows; ++r)
            for (int c = 0; c < screen_cols; ++c) ASSERT_EQ(s.at(r, c), (cell{' ', attr}));

        s.write("x");  // text goes on in the cleared colours
        EXPECT_EQ(s.at(0, 0), (cell{'x', attr}));
    }
}

TEST(screen, scrolled_in_row_is_grey_on_black_after_inverse_clear) {
    screen s;
    s.clear(1);
    s.set_cursor(24, 0);
    // The newline on row 24 scrolls. The inverse cells move up, and the new row gets default
    // cells, not the cleared attribute.
    s.put('\n');
    EXPECT_EQ(s.at(23, 0).attr, attr_inverse);
    EXPECT_EQ(s.at(24, 0), cell{});
}

TEST(screen, cursor_beyond_the_screen_is_held_at_its_edge) {
    screen s;
    s.set_cursor(30, 200);
    EXPECT_EQ(s.row(), 24);
    EXPECT_EQ(s.col(), 79);
    s.set_cursor(-1, -5);
    EXPECT_EQ(s.row(), 0);
    EXPECT_EQ(s.col(), 0);
}

TEST(screen, dirty_after_any_change_until_taken) {
    screen s;
    // dirty_ starts true, so the first frame is drawn.
    EXPECT_TRUE(s.take_dirty());  // a new screen has never been shown
    EXPECT_FALSE(s.take_dirty());
    s.set_cursor(1, 1);
    EXPECT_TRUE(s.take_dirty());
    s.put('\b');
    EXPECT_TRUE(s.take_dirty());
    // Bells alone leave dirty_ unchanged.
    s.put('\a');
    EXPECT_FALSE(s.take_dirty());
}

TEST(cp437, bytes_become_their_glyphs_in_utf8) {
    const std::pair<unsigned char, const char*> cases[] = {
        {0x00, " "},      {'A', "A"},       {0x10, "\u25BA"}, {0x11, "\u25C4"}, {0x7F, "\u2302"},
        {0xE1, "\u00DF"}, {0xCD, "\u2550"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
    };
    for (auto [byte, utf8] : cases)
        EXPECT_EQ(cp437::to_utf8(std::string(1, static_cast<char>(byte))), utf8) << int{byte};
    // Plain ASCII around a converted byte passes through unchanged.
    EXPECT_EQ(cp437::to_utf8("a\xFE!"), "a\u25A0!");
}

TEST(cp437, utf8_is_decoded_only_when_valid) {
    EXPECT_EQ(cp437::decode_utf8("R\u00E9\u03AD\U00010348"),
              std::u32string(U"R\u00E9\u03AD\U00010348"));
    // Empty input decodes to an empty string rather than failing.
    EXPECT_EQ(cp437::decode_utf8(""), std::u32string());
    // Each malformed sequence rejects the whole input, so the result tests false.
    for (const char* bad : {"\xFF", "a\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                            "\xF4\x90\x80\x80", "\xC3(", "\x80"})
        EXPECT_FALSE(cp437::decode_utf8(bad)) << testing::PrintToString(bad);
}

TEST(cp437, characters_map_back_to_their_bytes_where_they_have_one) {
    EXPECT_EQ(cp437::from_unicode(U'\u00E9'), 0x82);  // é
    EXPECT_EQ(cp437::from_unicode(U'\u03A9'), 0xEA);  // Ω
    EXPECT_EQ(cp437::from_unicode(U'\u2550'), 0xCD);  // ═
    // A character with no byte in the code page gives 0, yet it still fits one cell.
    EXPECT_EQ(cp437::from_unicode(U'\u03AD'), 0);     // έ has none
    EXPECT_TRUE(cp437::single_cell(U'\u03AD'));
    EXPECT_TRUE(cp437::single_cell(U'\u0416'));       // Ж
    // single_cell is false for characters that take two columns or none.
    EXPECT_FALSE(cp437::single_cell(U'\u65E5'));      // 日 takes two cells
    EXPECT_FALSE(cp437::single_cell(U'\u0301'));      // a combining accent takes none
    EXPECT_FALSE(cp437::single_cell(U'\U0001F600'));  // a pictograph takes two
    EXPECT_FALSE(cp437::single_cell(U'\u0085'));      // a control takes none
}

TEST(cp437, literal_holds_code_page_bytes) {
    using namespace cp437::literals;
    // The _cp literal turns the UTF-8 source text into one code page byte per character.
    EXPECT_EQ(std::string("■ ═►"_cp), "\xFE\x20\xCD\x10");
    EXPECT_EQ(std::string("╔╗╚╝║"_cp), "\xC9\xBB\xC8\xBC\xBA");
}

}  // namespace
}  // namespace console
