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

}  // namespace
}  // namespace console
