// The console of every program of the suite: text written at the cursor, the two
// screen helpers, and the keyboard. One per process.
//
// Standard output that is a terminal shows the screen model in the terminal's top-left
// 80x25 region (UTF-8); otherwise the printed bytes pass through as a plain stream,
// UTF-8 by default or raw code page 437 when CP437_OUTPUT=1. Standard input that is a
// terminal is read key by key without echo; otherwise it is read line by line, a key
// press being one line (its first character; an empty line is Enter), and its end
// counts as an empty line or a key press.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace console {

// Sets up the console for the run (raw keyboard, output mode) and restores the
// terminal when it ends, on every path: destructor, exit(), a fatal signal. Restoring
// twice is harmless. Without a session every write is shown at once and the keyboard
// is left in the terminal's own line mode.
class session {
  public:
    session();
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;
};

// Writes code page 437 bytes at the cursor.
void write(std::string_view bytes);
// Formatted output at the cursor (printf formats; the text is code page 437).
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vprint(const char* format, std::va_list args);

// Clears the whole screen, attribute 0x70 for a non-zero flag, else 0x07; cursor (0, 0).
void clear_screen(std::uint8_t flag);
// Puts the cursor at (row, col).
void cursor(std::uint8_t row, std::uint8_t col);
// Clears the screen the way every program does: cursor(0, 0), then clear_screen(0).
void clear_home();

// Brings the terminal (or the redirected output) up to date now. Output is otherwise
// shown at most every 40 ms while writing, and always before a key is awaited: call
// this before long work that prints nothing.
void flush();

// Codes that the key reads give besides the typed bytes.
inline constexpr int key_backspace = 0x08;     // also for the terminal's DEL
inline constexpr int key_escape = 0x1B;        // Escape, and any function or cursor key
inline constexpr int key_end_of_input = 0x1A;  // standard input has ended

// True when a key is waiting, or the input has ended; the key is not consumed.
bool key_waiting();
// Waits for a key and returns its code, without echo.
int read_key();
// Waits for a key, shows it at the cursor and returns its code (nothing is shown at
// the end of the input). It is a one-key answer: at the keyboard, an Enter typed at
// once after it (within half a second) goes with it, not to the next question.
int read_key_echo();
// Polls for a key, then reads and discards it; as an answer, an Enter typed at once
// after it goes with it, as for read_key_echo.
void wait_key(bool answer = false);

// Writes a file name at the cursor. A name in valid UTF-8 whose characters each take
// one cell is shown as those characters (other names as their bytes' code page 437
// glyphs, like all text); a redirected output gets the name's own bytes. Control
// characters show as '?' everywhere.
void write_name(std::string_view name);
// The UTF-8 text of a file name as write_name sends it to a plain UTF-8 stream, for the
// programs that print to standard output and error themselves: tamed, and a name that
// write_name shows as code page 437 glyphs as those glyphs.
std::string name_text(std::string_view raw);
// Formatted output whose only conversions are %s (and %%), each filled with the next
// name and shown as write_name shows it.
void print_names(const char* format, std::initializer_list<std::string_view> names);

struct line {
    std::string text;       // at most the caller's max characters
    bool too_long = false;  // the typed line had more; the rest was read and dropped
};
// Reads a line with echo up to Enter; the line end (and a trailing CR) is removed.
// Exhausted input gives an empty line.
line read_line(std::size_t max);
// Whether a key or line read has met the end of standard input (a redirected input
// that is used up, or a terminal that has hung up).
bool input_ended();

// Whether standard output shows the screen (a terminal) rather than a plain stream, in
// which cursor moves are lost and figures drawn over each other would run together.
bool shows_screen();

// What is printed from now on is an error message and what follows it: a plain stream
// sends it to standard error, after everything printed so far went to standard output,
// so that a script keeping the output still sees why a run failed. A screen is not
// affected.
void errors_follow();

// Whether standard input is a terminal, read key by key, so a question can be put to
// the person at it rather than answered by a script.
bool keyboard_is_terminal();

// The screen model (for tests and for callers that read it back).
const screen& model();

}  // namespace console
