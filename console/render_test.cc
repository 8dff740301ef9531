#include "console/render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"

namespace console {
namespace {

// Just enough of a VT terminal to replay frames: cursor moves, erase, colours, the
// autowrap and cursor modes, and UTF-8 text. A glyph past the right margin with
// autowrap off overwrites the last column, as real terminals do, so a frame that
// writes too much shows up as a wrong cell.
class fake_terminal {
  public:
    struct cell {
        char32_t ch = ' ';
        int fg = 0;  // 0: the default colour, else the SGR code
        int bg = 0;
    };

    fake_terminal(int rows, int cols) { resize(rows, cols); }

    void resize(int rows, int cols) {
        rows_ = rows;
        cols_ = cols;
        cells_.assign(rows, std::vector<cell>(cols));  // the test terminal loses its text
    }

    void feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                i = control_sequence(bytes, i);
            } else if (b == '\a') {
                ++bells;
                ++i;
            } else if (b < 0x20) {
                ADD_FAILURE() << "control byte " << int{b} << " in a frame";
                ++i;
            } else {
                i = glyph(bytes, i);
            }
        }
    }

    const cell& at(int r, int c) const { return cells_[r][c]; }
    int row = 0, col = 0;
    bool cursor_shown = true, autowrap = true;
    int bells = 0;

  private:
    std::size_t control_sequence(const std::string& s, std::size_t i) {
        EXPECT_EQ(s.at(i + 1), '[');
        i += 2;
        const bool priv = s[i] == '?';
        if (priv) ++i;
        std::vector<int> params{0};
        for (; s.at(i) == ';' || (s[i] >= '0' && s[i] <= '9'); ++i) {
            if (s[i] == ';')
                params.push_back(0);
            else
                params.back() = params.back() * 10 + (s[i] - '0');
        }
        const char final = s[i];
        if (priv && (final == 'h' || final == 'l')) {
            (params[0] == 25 ? cursor_shown : autowrap) = final == 'h';
            EXPECT_TRUE(params[0] == 25 || params[0] == 7);
        } else if (final == 'H') {
            row = std::min(std::max(params[0], 1), rows_) - 1;
            col = std::min(std::max(params.size() > 1 ? params[1] : 1, 1), cols_) - 1;
            pending_wrap_ = false;
        } else if (final == 'J' && params[0] == 2) {
            for (auto& r : cells_) r.assign(cols_, cell{});
        } else if (final == 'm') {
            for (int p : params) {
                if (p == 0)
                    fg_ = bg_ = 0;
                else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97))
                    fg_ = p;
                else if (p >= 40 && p <= 47)
                    bg_ = p;
                else
                    ADD_FAILURE() << "SGR " << p;
            }
        } else {
            ADD_FAILURE() << "sequence ending in " << final;
        }
        return i + 1;
    }

    std::size_t glyph(const std::string& s, std::size_t i) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        const int extra = b0 < 0x80 ? 0 : b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? b0 : b0 & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (s.at(i + k) & 0x3F);
        if (pending_wrap_) {
            pending_wrap_ = false;
            col = 0;
            if (row + 1 < rows_) ++row;
        }
        cells_[row][col] = cell{cp, fg_, bg_};
        if (col + 1 < cols_)
            ++col;
        else
            pending_wrap_ = autowrap;
        return i + 1 + extra;
    }

    int rows_ = 0, cols_ = 0;
    std::vector<std::vector<cell>> cells_;
    int fg_ = 0, bg_ = 0;
    bool pending_wrap_ = false;
};

// Checks that the terminal shows the model wherever the two overlap, blanks elsewhere,
// and the cursor where the model's is, held inside the terminal.
void expect_shows(const fake_terminal& t, const screen& s, int rows, int cols) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            char32_t want = U' ';
            if (r < screen_rows && c < screen_cols) {
                const cell& x = s.at(r, c);
                want = x.wide != 0 ? x.wide : cp437::to_unicode[x.ch];
            }
            ASSERT_EQ(t.at(r, c).ch, want) << "row " << r << " column " << c;
        }
    }
    EXPECT_EQ(t.row, std::min(s.row(), rows - 1));
    EXPECT_EQ(t.col, std::min(s.col(), cols - 1));
    EXPECT_TRUE(t.cursor_shown);
    EXPECT_TRUE(t.autowrap);
}

// A model with text in every row, glyphs from the whole code page, and the cursor in
// the bottom-right cell.
screen busy_screen() {
    screen s;
    for (int i = 0; i < screen_rows * screen_cols - 1; ++i) s.put(static_cast<unsigned char>(i));
    s.set_cursor(2, 0);
    s.write(std::string_view("\x10\x11\xFE\xCD\x00|", 6));
    // Characters of file names that code page 437 lacks, two and four bytes in UTF-8.
    s.put_wide(U'\u03AD');
    s.put_wide(U'\U00010348');
    s.set_cursor(24, 79);
    return s;
}

TEST(renderer, frame_draws_the_model_within_any_terminal_size) {
    const std::pair<int, int> sizes[] = {{25, 80}, {20, 60}, {40, 100}, {1, 1}, {24, 80}};
    for (auto [rows, cols] : sizes) {
        SCOPED_TRACE(testing::Message() << rows << "x" << cols);
        screen s = busy_screen();
        fake_terminal t(rows, cols);
        t.feed(std::string(rows * cols, 'x'));  // whatever was on the terminal before
        renderer r;
        t.feed(r.frame(s, rows, cols, 0));
        expect_shows(t, s, rows, cols);
    }
}

TEST(renderer, later_frames_follow_changes_scrolls_and_resizes) {
    screen s = busy_screen();
    fake_terminal t(25, 80);
    renderer r;
    t.feed(r.frame(s, 25, 80, 0));

    s.set_cursor(7, 3);
    s.write("changed");
    t.feed(r.frame(s, 25, 80, 0));
    expect_shows(t, s, 25, 80);

    s.set_cursor(24, 0);
    s.write("\nscrolled");
    t.feed(r.frame(s, 25, 80, 0));
    expect_shows(t, s, 25, 80);

    t.resize(20, 60);
    t.feed(r.frame(s, 20, 60, 0));
    expect_shows(t, s, 20, 60);

    s.write(" again");
    t.resize(25, 80);
    t.feed(r.frame(s, 25, 80, 0));
    expect_shows(t, s, 25, 80);
}

TEST(renderer, unchanged_model_gives_only_cursor_placement) {
    screen s = busy_screen();
    renderer r;
    r.frame(s, 25, 80, 0);
    s.set_cursor(3, 4);
    const std::string again = r.frame(s, 25, 80, 0);
    EXPECT_EQ(again.find("\x1b[1;1H"), std::string::npos);
    EXPECT_NE(again.find("\x1b[4;5H"), std::string::npos);
}

TEST(renderer, colours_change_only_where_the_attribute_does) {
    screen s;
    s.clear(1);
    s.write("black on grey");
    fake_terminal t(25, 80);
    renderer r;
    const std::string frame = r.frame(s, 25, 80, 0);
    t.feed(frame);
    EXPECT_EQ(t.at(0, 0).fg, 30);
    EXPECT_EQ(t.at(0, 0).bg, 47);
    EXPECT_EQ(t.at(24, 79).bg, 47);

    const std::string inverse = "\x1b[0;30;47m";
    const std::size_t first = frame.find(inverse);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(frame.find(inverse, first + 1), std::string::npos);

    screen plain;
    fake_terminal u(25, 80);
    u.feed(renderer{}.frame(plain, 25, 80, 0));
    EXPECT_EQ(u.at(0, 0).fg, 0);  // grey on black is the terminal's own default
    EXPECT_EQ(u.at(0, 0).bg, 0);
}

TEST(renderer, pending_bells_ring_once_in_the_frame) {
    screen s;
    fake_terminal t(25, 80);
    renderer r;
    t.feed(r.frame(s, 25, 80, 3));
    EXPECT_EQ(t.bells, 1);
    t.feed(r.frame(s, 25, 80, 0));
    EXPECT_EQ(t.bells, 1);
}

}  // namespace
}  // namespace console
