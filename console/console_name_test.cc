#include <gtest/gtest.h>

#include "console/console.h"

namespace console {
namespace {

// The cells of row 0 from column 0: each as its byte, or as the character it shows.
std::u32string row_chars(int n) {
    std::u32string shown;
    for (int c = 0; c < n; ++c) {
        const cell& x = model().at(0, c);
        shown += x.wide != 0 ? x.wide : static_cast<char32_t>(x.ch);
    }
    return shown;
}

TEST(console_names, utf8_names_take_a_cell_per_character) {
    const struct {
        const char* name;
        std::u32string cells;
    } rows[] = {
        // é and Ω have code page 437 bytes; έ is shown as itself.
        {"R\u00E9-\u03A9\u03AD.txt", U"R\x82-\xEA\u03AD.txt"},
        // Not valid UTF-8, or a character of two cells: the bytes as glyphs, as ever.
        {"a\xFF"
         "b",
         U"a\xFF"
         "b"},
        {"\u65E5", U"\xE6\x97\xA5"},
    };
    for (const auto& r : rows) {
        clear_screen(0);
        print_names("%s|", {r.name});
        EXPECT_EQ(row_chars(static_cast<int>(r.cells.size()) + 1), r.cells + U"|") << r.name;
    }
}

TEST(console_names, print_names_fills_each_s_in_turn) {
    clear_screen(0);
    print_names("[ %s ] 100%% ->%s", {"A", "B"});
    EXPECT_EQ(model().row_text(0).substr(0, 16), "[ A ] 100% ->B  ");
}

TEST(console_names, name_text_is_what_a_stream_gets) {
    const struct {
        const char* name;
        const char* text;
    } rows[] = {
        // An escape sequence and a bell: shown, never obeyed.
        {"K\x1B]0;owned\x07.KEY", "K?]0;owned?.KEY"},
        {"a\nb\x7F", "a?b?"},
        {"R\u00E9.txt", "R\u00E9.txt"},
        // No UTF-8, or a character of two cells: the glyphs of the bytes, as on screen.
        {"a\xFF", "a\u00A0"},
        {"\u65E5", "\u00B5\u00F9\u00D1"},
    };
    for (const auto& r : rows) EXPECT_EQ(name_text(r.name), r.text) << r.name;
}

}  // namespace
}  // namespace console
