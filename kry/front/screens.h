// The framed screens of the interactive run: the title screen and the working screen.
#pragma once

#include <array>
#include <string>

namespace kry {

inline constexpr const char* title_text = "Veltrane, KRY Release v.2.02-STAT.";
// The edition line of the usage screen and the title screen; this edition has none.
inline constexpr const char* edition_text = "";

// A framed screen: 25 rows of 79 characters (code page 437), without line ends.
using framed_screen = std::array<std::string, 25>;

const framed_screen& title_rows();
const framed_screen& work_rows();

// Draws the title screen from the cursor on (the driver starts it on row 24, so the
// frame rises into place) and puts the edition text at (20, 31).
void splash_screen();
// Draws the working screen from (0, 0) and puts the cursor at (0, 0).
void work_screen();

}  // namespace kry
