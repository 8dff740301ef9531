/*
 * Checks both framed screens, first as tables and then as drawn. The first test looks at the
 * corner rows, the sides, where the block letters fall, and the texts placed in each screen. The
 * second test draws each screen into the console's screen model, then compares all 25 rows and the
 * cursor left behind.
 */
#include "kry/front/screens.h"

#include <gtest/gtest.h>

#include "console/console.h"

namespace {

// A row of 79: left, 77 of fill, right.
std::string row_of(char left, char fill, char right) {
    // The 79 characters match frame_width: both ends are set and the 77 cells between them hold
    // fill.
    std::string row(79, fill);
    row.front() = left;
    row.back() = right;
    return row;
}

bool is_frame_side(const std::string& row) {
    return row.size() == 79 && row.front() == '\xBA' && row.back() == '\xBA';
}

TEST(FramedScreens, RowsAreFramedAndHoldTheirTexts) {
    for (const kry::framed_screen* rows : {&kry::title_rows(), &kry::work_rows()}) {
        const kry::framed_screen& t = *rows;
        EXPECT_EQ(t[0], row_of('\xC9', '\xCD', '\xBB'));
        EXPECT_EQ(t[24], row_of('\xC8', '\xCD', '\xBC'));
        for (int r = 1; r <= 23; ++r) EXPECT_TRUE(is_frame_side(t[r])) << r;
        for (int r = 1; r <= 14; ++r) {
            // The block letters stay within columns 8 to 70.
            const std::string& row = t[r];
            // The first letter cell must be the first non-blank from column 8 on, so the letters
            // begin at their column. The search starts at 8 so that "The" at column 3 of row 2 is
            // not counted.
            EXPECT_EQ(row.find('\xDB'), row.find_first_not_of(' ', 8)) << r;
            EXPECT_LE(row.find_last_of('\xDB'), 70u) << r;
            EXPECT_NE(row.find('\xDB'), std::string::npos) << r;
        }
        EXPECT_EQ(t[2].substr(3, 3), "The");
    }
    const kry::framed_screen& title = kry::title_rows();
    EXPECT_EQ(title[17].substr(8, 34), kry::title_text);
    EXPECT_EQ(title[18].substr(26, 22), "For Personal Computers");
    std::string rule = row_of('\xBA', '\xC4', '\xBA');
    // The rule has blanks at columns 1 and 77, just inside the sides, as title_rows builds it.
    rule[1] = rule[77] = ' ';
    EXPECT_EQ(title[19], rule);
    EXPECT_EQ(title[21], title[19]);
    EXPECT_EQ(title[20], row_of('\xBA', ' ', '\xBA'));
    const kry::framed_screen& work = kry::work_rows();
    EXPECT_EQ(work[15].substr(10, 34), kry::title_text);
    for (int r = 16; r <= 23; ++r) EXPECT_EQ(work[r], row_of('\xBA', ' ', '\xBA'));
}

TEST(FramedScreens, TitleRisesFromTheBottomRowIntoPlace) {
    console::cursor(0, 0);
    console::clear_screen(0);
    // Starting on the bottom row, each of the 24 newlines scrolls the screen up by one. The first
    // title row ends on row 0, and the last, printed with no newline, fills row 24.
    console::cursor(24, 0);
    kry::splash_screen();
    const console::screen& s = console::model();
    for (int r = 0; r < 25; ++r) EXPECT_EQ(s.row_text(r).substr(0, 79), kry::title_rows()[r]) << r;
    EXPECT_EQ(s.row(), 20);
    EXPECT_EQ(s.col(), 31);

    // Drawn from row 0, the 24 newlines reach row 24 without scrolling.
    console::cursor(0, 0);
    console::clear_screen(0);
    kry::work_screen();
    for (int r = 0; r < 25; ++r) EXPECT_EQ(s.row_text(r).substr(0, 79), kry::work_rows()[r]) << r;
    EXPECT_EQ(s.row(), 0);
    EXPECT_EQ(s.col(), 0);
}

}  // namespace
