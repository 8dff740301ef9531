#include "kry/front/screens.h"

#include "console/console.h"
#include "console/cp437.h"
#include "platform/speaker.h"

namespace kry {
namespace {

constexpr std::size_t frame_width = 79;  // columns 0 to 78
constexpr std::size_t letters_column = 8;
constexpr std::int32_t title_rise_units = 12;

// The product word in block letters, fourteen rows high ('#' is a full block).
constexpr const char* letters[14] = {
    "#####       #####     ##############        #####         #####",
    "#####      #####      ###############        #####       ##### ",
    "#####     #####       #####      #####        #####     #####  ",
    "#####    #####        #####      #####         #####   #####   ",
    "#####   #####         #####      #####          ##### #####    ",
    "#####  #####          #####      #####           #########     ",
    "###########           ###############             #######      ",
    "############          ##############               #####       ",
    "#####   #####         #####    #####               #####       ",
    "#####    #####        #####     #####              #####       ",
    "#####     #####       #####      #####             #####       ",
    "#####      #####      #####       #####            #####       ",
    "#####       #####     #####        #####           #####       ",
    "#####        #####    #####         #####          #####       ",
};

std::string edge(unsigned char left, unsigned char fill, unsigned char right) {
    return static_cast<char>(left) + cp437::repeat(fill, frame_width - 2) +
           static_cast<char>(right);
}

// A framed row with text from the given column; blanks elsewhere.
std::string framed(std::size_t column, const std::string& text) {
    std::string row = edge(cp437::double_side, ' ', cp437::double_side);
    row.replace(column, text.size(), text);
    return row;
}

std::string letter_row(int i) {
    std::string art = letters[i];
    for (char& c : art)
        if (c == '#') c = static_cast<char>(cp437::full_block);
    return framed(letters_column, art);
}

// Rows 0 to 14, the same on both screens.
framed_screen framed_letters() {
    framed_screen rows;
    rows[0] = edge(cp437::corner_tl, cp437::double_line, cp437::corner_tr);
    for (int i = 0; i < 14; ++i) rows[static_cast<std::size_t>(i) + 1] = letter_row(i);
    rows[2].replace(3, 3, "The");
    for (std::size_t r = 15; r < 24; ++r) rows[r] = framed(1, "");
    rows[24] = edge(cp437::corner_bl, cp437::double_line, cp437::corner_br);
    return rows;
}

// Every row but the last ends in a newline, so the whole table fills 25 rows without
// scrolling once it starts on row 0. after_row runs after each newline.
void print_rows(const framed_screen& rows, void (*after_row)() = nullptr) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        console::write(rows[r]);
        if (r + 1 < rows.size()) {
            console::write("\n");
            if (after_row != nullptr) after_row();
        }
    }
}

// A terminal draws far faster than the screens this was made for: each row of the
// title is shown for a moment, so that the frame is seen to rise into place.
void rise_step() {
    if (!console::shows_screen()) return;
    console::flush();
    platform::delay_units(title_rise_units);
}

}  // namespace

const framed_screen& title_rows() {
    static const framed_screen rows = [] {
        framed_screen t = framed_letters();
        t[17] = framed(8, title_text);
        t[18] = framed(26, "For Personal Computers");
        const std::string rule = ' ' + cp437::repeat(cp437::single_line, frame_width - 4) + ' ';
        t[19] = framed(1, rule);
        t[21] = t[19];
        return t;
    }();
    return rows;
}

const framed_screen& work_rows() {
    static const framed_screen rows = [] {
        framed_screen t = framed_letters();
        t[15] = framed(10, title_text);
        return t;
    }();
    return rows;
}

void splash_screen() {
    print_rows(title_rows(), rise_step);
    console::cursor(20, 31);
    console::print("%s", edition_text);
}

void work_screen() {
    print_rows(work_rows());
    console::cursor(0, 0);
}

}  // namespace kry
