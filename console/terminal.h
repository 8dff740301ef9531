// The operating system's side of the console: standard output and standard input as
// terminals or plain streams. One implementation file per platform.
#pragma once

#include <string_view>

namespace console::terminal {

// Whether standard output is a terminal that understands cursor control.
bool output_is_terminal();
// Whether standard input is a terminal.
bool input_is_terminal();

struct size {
    int rows;
    int cols;
};
// The size of the terminal on standard output now; 25x80 when it cannot be told.
size output_size();

// From now on a change of the terminal's size, or a continue after Ctrl-Z stopped the
// program, wakes up input_ready(-1). While stopped, the terminal is as it was found.
void watch_size();
// Whether the terminal must be drawn anew (new size, or continued after a stop) since
// the last call (with watch_size).
bool take_resized();

// Writes all of bytes to standard output (or, after use_error_output, standard error),
// however many calls that takes.
void write_all(std::string_view bytes);
// From now on write_all writes to standard error.
void use_error_output();

// From now on a signal that ends the process restores standard input's mode and, when
// output_is_tty, the colours, autowrap and cursor of standard output; otherwise it says
// on standard error that the run was interrupted, starting the line with mark.
void restore_on_signals(bool output_is_tty, const char* mark);
// What a signal that ends the process writes to standard output before the reset, when
// output_is_tty: the cursor move that leaves the shell's prompt below what was drawn.
// Kept up to date by each frame.
void set_leave_sequence(std::string_view bytes);
// Reads keys one by one without echo (signals still work) until restore_input().
// Call restore_on_signals first.
void enter_key_mode();
// Puts standard input back as it was before enter_key_mode; harmless when repeated.
void restore_input();

// Waits up to timeout_ms (forever when negative) for a byte on standard input; true
// when one is there or the input has ended. Waiting forever also ends, with false,
// when the terminal changes its size.
bool input_ready(int timeout_ms);
// Reads one byte from standard input, blocking; -1 at the end of the input.
int read_byte();

}  // namespace console::terminal
