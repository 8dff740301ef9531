#include "console/console.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "console/cp437.h"
#include "console/render.h"
#include "console/terminal.h"

namespace console {
namespace {

using steady = std::chrono::steady_clock;

// Often enough that a long run visibly moves, rarely enough that drawing costs nothing.
constexpr auto frame_interval = std::chrono::milliseconds(40);
// The rest of a function key's sequence follows its escape within this time.
constexpr int sequence_wait_ms = 20;
constexpr std::size_t stream_flush_size = 4096;
constexpr unsigned char terminal_delete = 0x7F;

enum class output_mode { terminal, utf8_stream, cp437_stream };

struct console_state {
    screen model;
    renderer render;
    bool decided = false;  // the modes below are known
    bool live = false;     // a session runs, so frames may wait for the clock
    output_mode out = output_mode::utf8_stream;
    bool in_tty = false;
    bool input_ended = false;
    std::string pending;  // stream bytes not yet written
    steady::time_point last_present{};
    // A key taken on its own, without Enter, and when: an Enter typed right after it
    // belongs to it.
    bool one_key_taken = false;
    steady::time_point one_key_at{};
};

console_state& state() {
    // Never destroyed: the exit handler, and output written late in the exit, may run
    // after the static destructors have begun.
    static console_state* const s = new console_state;
    if (!s->decided) {
        s->decided = true;
        if (terminal::output_is_terminal()) {
            s->out = output_mode::terminal;
        } else {
            const char* raw = std::getenv("CP437_OUTPUT");
            s->out = raw != nullptr && std::strcmp(raw, "1") == 0 ? output_mode::cp437_stream
                                                                  : output_mode::utf8_stream;
        }
        s->in_tty = terminal::input_is_terminal();
    }
    return *s;
}

// Redirected output carried the bytes as printed: no cursor moves, no clearing.
void append_stream(unsigned char b, bool raw, std::string& out) {
    const bool control = b == '\n' || b == '\r' || b == '\t' || b == '\b' || b == '\a';
    if (raw || control)
        out += static_cast<char>(b);
    else
        cp437::append_utf8(b, out);
}

std::string leave_screen(const screen& m, int term_rows);

// Brings the output up to date with the model; after a resize or a stop the whole
// screen is drawn again, changed or not.
void present(console_state& s) {
    const int bells = s.model.take_bells();
    const bool dirty = s.model.take_dirty();
    if (s.out == output_mode::terminal) {
        const bool redraw = terminal::take_resized();
        if (redraw) s.render.invalidate();
        if (dirty || bells > 0 || redraw) {
            const terminal::size size = terminal::output_size();
            terminal::write_all(s.render.frame(s.model, size.rows, size.cols, bells));
            // A signal that ends the run leaves the prompt below the screen too.
            terminal::set_leave_sequence(leave_screen(s.model, size.rows));
        }
    } else if (!s.pending.empty()) {
        terminal::write_all(s.pending);
        s.pending.clear();
    }
    s.last_present = steady::now();
}

void present_soon(console_state& s) {
    if (!s.live || s.pending.size() >= stream_flush_size ||
        steady::now() - s.last_present >= frame_interval)
        present(s);
}

void put_bytes(console_state& s, std::string_view bytes) {
    const bool stream = s.out != output_mode::terminal;
    const bool raw = s.out == output_mode::cp437_stream;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        s.model.put(b);
        if (stream) append_stream(b, raw, s.pending);
    }
}

// The first row below everything drawn and below the cursor's line.
int row_below_screen(const screen& m) {
    int below = m.col() == 0 ? m.row() : m.row() + 1;
    for (int r = screen_rows - 1; r >= below; --r) {
        for (int c = 0; c < screen_cols; ++c) {
            const cell& x = m.at(r, c);
            if ((x.ch != ' ' && x.ch != 0) || x.attr != attr_normal) return r + 1;
        }
    }
    return below;
}

// Leaves the terminal's cursor at the start of a line of its own below the screen, so
// that the shell's prompt never lands inside what the program drew.
std::string leave_screen(const screen& m, int term_rows) {
    const int below = row_below_screen(m);
    if (below < term_rows) return "\x1b[" + std::to_string(below + 1) + ";1H";
    return "\x1b[" + std::to_string(term_rows) + ";1H\n";
}

void end_session() {
    console_state& s = state();
    if (!s.live) return;
    s.live = false;
    present(s);
    if (s.out == output_mode::terminal) {
        terminal::write_all(leave_screen(s.model, terminal::output_size().rows));
        terminal::write_all(terminal_reset);
    }
    terminal::restore_input();
}

// Drops the rest of a function or cursor key: ESC [ parameters final, ESC O x, or the
// key that came with Alt (ESC x).
void drop_key_sequence() {
    auto next = [] { return terminal::input_ready(sequence_wait_ms) ? terminal::read_byte() : -1; };
    int b = next();
    if (b == 'O') {
        next();
    } else if (b == '[') {
        b = next();
        if (b == '[') {
            next();  // the Linux console's F1 to F5: ESC [ [ letter
            return;
        }
        while (b >= 0 && !(b >= 0x40 && b <= 0x7E)) b = next();
    }
}

// Waits until a key (or the end of the input) is there, with the screen drawn, and
// drawn again whenever the terminal changes its size meanwhile.
void wait_for_input(console_state& s) {
    present(s);
    while (!terminal::input_ready(-1)) present(s);
}

// A key from redirected input: one line per key press, so scripts answer every question
// the same way. The line's first character is the key, an empty line is Enter, and the
// rest of the line is dropped; -1 when the input has ended.
int next_line_key() {
    int b = terminal::read_byte();
    if (b < 0 || b == '\n') return b < 0 ? -1 : '\r';
    const int key = b;
    bool only_cr = b == '\r';
    while ((b = terminal::read_byte()) >= 0 && b != '\n') only_cr = false;
    return only_cr ? '\r' : key;
}

// How soon after a key taken on its own an Enter still counts as part of it: the habit
// of ending every answer with Enter.
constexpr auto enter_after_key = std::chrono::milliseconds(500);

// The next key, or -1 when the input has ended.
int next_key(console_state& s) {
    wait_for_input(s);
    int b = s.in_tty ? terminal::read_byte() : next_line_key();
    if (s.one_key_taken) {
        s.one_key_taken = false;
        if ((b == '\r' || b == '\n') && steady::now() - s.one_key_at <= enter_after_key) {
            wait_for_input(s);
            b = terminal::read_byte();
        }
    }
    if (b < 0) s.input_ended = true;
    if (b < 0 || !s.in_tty) return b;
    if (b == terminal_delete) return key_backspace;
    if (b == key_escape) drop_key_sequence();
    return b;
}

// Whether a name is shown as its characters: valid UTF-8, each character one cell.
std::optional<std::u32string> name_chars(std::string_view name) {
    auto chars = cp437::decode_utf8(name);
    if (!chars) return chars;
    for (char32_t c : *chars)
        if (!cp437::single_cell(c)) return std::nullopt;
    return chars;
}

void erase_left(console_state& s) {
    const int row = s.model.row();
    const int col = s.model.col();
    if (col > 0) {
        write("\b \b");
    } else if (row > 0) {
        // The line wrapped: the character to erase ends the row above.
        cursor(static_cast<std::uint8_t>(row - 1), screen_cols - 1);
        write(" ");
        cursor(static_cast<std::uint8_t>(row - 1), screen_cols - 1);
    }
}

}  // namespace

session::session() {
    console_state& s = state();
    // Restoring is in place before the terminal is changed at all.
    terminal::restore_on_signals(s.out == output_mode::terminal,
                                 s.out == output_mode::cp437_stream ? "\xFE" : "\xE2\x96\xA0");
    static bool at_exit = false;
    if (!at_exit) {
        // exit() from deep inside a program skips this object's destructor.
        std::atexit(end_session);
        at_exit = true;
    }
    if (s.out == output_mode::terminal) terminal::watch_size();
    if (s.in_tty) terminal::enter_key_mode();
    s.live = true;
    s.last_present = steady::now();
}

session::~session() {
    end_session();
}

void write(std::string_view bytes) {
    console_state& s = state();
    put_bytes(s, bytes);
    present_soon(s);
}

void print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void vprint(const char* format, std::va_list args) {
    char small[256];
    std::va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return;
    const auto length = static_cast<std::size_t>(n);
    if (length < sizeof small) {
        write({small, length});
        return;
    }
    std::string big(length + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.pop_back();
    write(big);
}

void clear_screen(std::uint8_t flag) {
    console_state& s = state();
    s.model.clear(flag);
    present_soon(s);
}

void cursor(std::uint8_t row, std::uint8_t col) {
    console_state& s = state();
    s.model.set_cursor(row, col);
    present_soon(s);
}

void clear_home() {
    cursor(0, 0);
    clear_screen(0);
}

void flush() {
    present(state());
}

bool key_waiting() {
    console_state& s = state();
    present_soon(s);
    return terminal::input_ready(0);
}

// A key answer at the keyboard: an Enter that follows it at once is taken with it.
void note_one_key(console_state& s, int k) {
    if (!s.in_tty || k < 0 || k == '\r' || k == '\n') return;
    s.one_key_taken = true;
    s.one_key_at = steady::now();
}

int read_key() {
    const int k = next_key(state());
    return k < 0 ? key_end_of_input : k;
}

int read_key_echo() {
    console_state& s = state();
    const int k = next_key(s);
    note_one_key(s, k);
    if (k < 0) return key_end_of_input;  // nothing was typed, so nothing is shown
    const char c = static_cast<char>(k);
    write({&c, 1});
    return k;
}

void wait_key(bool answer) {
    console_state& s = state();
    wait_for_input(s);
    const int k = next_key(s);
    if (answer) note_one_key(s, k);
}

line read_line(std::size_t max) {
    console_state& s = state();
    line result;
    std::size_t dropped = 0;
    auto keep = [&](char c) {
        if (result.text.size() < max)
            result.text += c;
        else
            ++dropped;
    };

    if (!s.in_tty) {
        // Redirected input is taken byte by byte, so the next read of this process (or
        // of a program it starts) finds the next line; nothing is echoed.
        wait_for_input(s);
        bool held_cr = false;
        int b;
        while ((b = terminal::read_byte()) >= 0 && b != '\n') {
            if (held_cr) keep('\r');
            held_cr = b == '\r';
            if (!held_cr) keep(static_cast<char>(b));
        }
        if (b < 0) s.input_ended = true;
        result.too_long = dropped > 0;
        return result;
    }

    // The bytes that each echoed cell stands for, so that a backspace takes back a
    // whole character however many bytes it has.
    std::vector<std::size_t> cells;
    auto add_cell = [&](std::string_view bytes) {
        if (dropped == 0 && result.text.size() + bytes.size() <= max)
            result.text += bytes;
        else
            dropped += bytes.size();
        cells.push_back(bytes.size());
    };
    int held = -1;  // a byte read ahead that begins the next key
    for (;;) {
        int k = held;
        held = -1;
        if (k < 0 && (k = next_key(s)) < 0) break;
        if (k == '\r' || k == '\n') {
            write("\n");
            break;
        }
        if (k == key_backspace) {
            if (cells.empty()) continue;  // never past the start of the line
            const std::size_t n = cells.back();
            cells.pop_back();
            const std::size_t from_dropped = std::min(n, dropped);
            dropped -= from_dropped;
            result.text.resize(result.text.size() - (n - from_dropped));
            erase_left(s);
            continue;
        }
        if (k < 0x20) continue;  // Escape, function keys and control keys have no place in a line
        std::string typed(1, static_cast<char>(k));
        if (k >= 0xC2 && k <= 0xF4) {
            // A character of a UTF-8 terminal comes as a lead byte and its continuations.
            int more = k >= 0xF0 ? 3 : k >= 0xE0 ? 2 : 1;
            while (more-- > 0 && terminal::input_ready(sequence_wait_ms)) {
                const int b = terminal::read_byte();
                if (b < 0) break;
                if ((b & 0xC0) != 0x80) {
                    held = b;
                    break;
                }
                typed += static_cast<char>(b);
            }
        }
        if (typed.size() > 1 && name_chars(typed)) {
            add_cell(typed);
            write_name(typed);
        } else {
            // Shown as typed, also what is dropped, so the user sees what was typed.
            for (char c : typed) {
                add_cell({&c, 1});
                write({&c, 1});
            }
        }
    }
    result.too_long = dropped > 0;
    return result;
}

bool input_ended() {
    return state().input_ended;
}

namespace {

std::string tamed_name(std::string_view raw) {
    // A file name may hold any byte but '/' and 0: its control characters (a line end,
    // an escape that would command the terminal) are shown as '?', never obeyed.
    std::string shown(raw);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

}  // namespace

std::string name_text(std::string_view raw) {
    std::string shown = tamed_name(raw);
    if (name_chars(shown)) return shown;
    std::string glyphs;
    for (const char c : shown) cp437::append_utf8(static_cast<unsigned char>(c), glyphs);
    return glyphs;
}

void write_name(std::string_view raw) {
    const std::string shown = tamed_name(raw);
    const std::string_view name = shown;
    const auto chars = name_chars(name);
    if (!chars) {
        write(name);  // the bytes as code page 437 glyphs, as all text is
        return;
    }
    console_state& s = state();
    for (char32_t c : *chars) {
        if (c < 0x80) {
            s.model.put(static_cast<unsigned char>(c));
        } else if (const unsigned char b = cp437::from_unicode(c); b != 0) {
            s.model.put(b);
        } else {
            s.model.put_wide(c);
        }
    }
    // A stream gets the name's own bytes: they already are its UTF-8 form.
    if (s.out != output_mode::terminal) s.pending += name;
    present_soon(s);
}

void print_names(const char* format, std::initializer_list<std::string_view> names) {
    auto name = names.begin();
    std::string text;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            write(text);
            text.clear();
            write_name(name != names.end() ? *name++ : std::string_view{});
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            text += '%';
            ++p;
        } else {
            text += *p;
        }
    }
    write(text);
}

bool shows_screen() {
    return state().out == output_mode::terminal;
}

void errors_follow() {
    console_state& s = state();
    if (s.out == output_mode::terminal) return;
    present(s);
    terminal::use_error_output();
}

bool keyboard_is_terminal() {
    return state().in_tty;
}

const screen& model() {
    return state().model;
}

}  // namespace console
