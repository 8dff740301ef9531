#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/interrupted.h"
#include "console/render.h"
#include "console/terminal.h"
#include "platform/exit_hooks.h"
#include "platform/wide.h"

namespace console::terminal {
namespace {

// Read by the hooks, which run on the console handler's thread: plain data, set before
// the hooks can run.
DWORD saved_input_mode = 0;
DWORD saved_output_mode = 0;
UINT saved_code_page = 0;  // the console's, while ours is in force; 0 when untouched
volatile LONG input_changed = 0;
volatile LONG output_mode_changed = 0;
volatile LONG reset_output = 0;
volatile LONG error_output = 0;
char interrupted_mark[8] = "";
// The cursor move below the drawn screen; leave_length is 0 while it is being changed.
char leave_bytes[32];
volatile std::sig_atomic_t leave_length = 0;

// Whether standard output is a console that takes cursor control: decided once.
bool vt_output = false;

// Watching the size: the last one seen, and whether it changed since.
bool watching = false;
size seen_size{25, 80};
bool resized = false;

// Standard input as the console, a pipe, a file (or a device read like one), or none.
enum class input_kind { console, pipe, file, none };

// Key presses made into the bytes a terminal would send, and not yet read.
std::string pending;
std::size_t pending_at = 0;
wchar_t held_surrogate = 0;  // the first half of a character outside the BMP

HANDLE input() {
    return ::GetStdHandle(STD_INPUT_HANDLE);
}

HANDLE output() {
    return ::GetStdHandle(error_output ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

void write_bytes(HANDLE h, const char* p, std::size_t n) {
    while (n > 0) {
        DWORD done = 0;
        if (!::WriteFile(h, p, static_cast<DWORD>(n), &done, nullptr) || done == 0) return;
        p += done;
        n -= done;
    }
}

input_kind kind_of_input() {
    static const input_kind kind = [] {
        const HANDLE h = input();
        DWORD mode = 0;
        if (h == nullptr || h == INVALID_HANDLE_VALUE) return input_kind::none;
        if (::GetConsoleMode(h, &mode)) return input_kind::console;
        switch (::GetFileType(h)) {
            case FILE_TYPE_PIPE:
                return input_kind::pipe;
            case FILE_TYPE_DISK:
            case FILE_TYPE_CHAR:
                return input_kind::file;
            default:
                return input_kind::none;
        }
    }();
    return kind;
}

void restore_output() {
    if (output_mode_changed) ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), saved_output_mode);
    if (saved_code_page != 0) ::SetConsoleOutputCP(saved_code_page);
}

// Once, before the first thing the console does: the streams carry bytes as they are,
// a console output draws the escape sequences that the renderer sends, and the code page
// is the one those bytes are in. The console is left as found when the process ends.
void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    for (std::FILE* f : {stdin, stdout, stderr}) ::_setmode(::_fileno(f), _O_BINARY);

    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) {
        if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) {
            vt_output = true;
        } else if (::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
            saved_output_mode = mode;
            output_mode_changed = 1;
            vt_output = true;
        }
        // A console that cannot take escape sequences (before Windows 10) is written to
        // as a plain stream.
    }
    const char* raw = std::getenv("CP437_OUTPUT");
    const UINT wanted = !vt_output && raw != nullptr && std::strcmp(raw, "1") == 0 ? 437 : CP_UTF8;
    const UINT own = ::GetConsoleOutputCP();  // 0 without a console
    if (own != 0 && own != wanted && ::SetConsoleOutputCP(wanted)) saved_code_page = own;
    if (output_mode_changed || saved_code_page != 0) std::atexit(restore_output);
}

// A plain stream ends in the middle of what it was showing: standard error says why.
void say_interrupted() {
    if (reset_output) return;
    char line[64];
    const std::size_t n = interrupted_line(line, interrupted_mark, platform::ending_signal());
    write_bytes(::GetStdHandle(STD_ERROR_HANDLE), line, n);
}

void restore_on_signal() {
    if (reset_output) {
        if (leave_length > 0)
            write_bytes(::GetStdHandle(STD_OUTPUT_HANDLE), leave_bytes, static_cast<std::size_t>(leave_length));
        write_bytes(::GetStdHandle(STD_OUTPUT_HANDLE), terminal_reset, sizeof terminal_reset - 1);
    }
    if (input_changed) ::SetConsoleMode(input(), saved_input_mode);
    restore_output();
}

void note_size() {
    if (!watching) return;
    const size now = output_size();
    if (now.rows != seen_size.rows || now.cols != seen_size.cols) {
        seen_size = now;
        resized = true;
    }
}

bool is_special_key(WORD key) {
    // The keys for which a terminal sends an escape sequence: cursor and editing keys,
    // function keys.
    return (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_INSERT || key == VK_DELETE ||
           (key >= VK_F1 && key <= VK_F24);
}

// Adds the bytes that a UTF-8 terminal would send for one input event; other events
// (key releases, focus, mouse, menu) give none.
void take_event(const INPUT_RECORD& r) {
    if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        note_size();
        return;
    }
    if (r.EventType != KEY_EVENT) return;
    const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
    const wchar_t c = k.uChar.UnicodeChar;
    // A character typed as Alt and its code on the number pad comes as Alt is let go.
    const bool alt_code = !k.bKeyDown && k.wVirtualKeyCode == VK_MENU && c != 0;
    if (!k.bKeyDown && !alt_code) return;
    std::string bytes;
    if (c == 0) {
        // Cursor and function keys as one sequence, which the console takes as Escape;
        // Shift, Ctrl and the like alone give nothing.
        if (!is_special_key(k.wVirtualKeyCode)) return;
        bytes = "\x1b[~";
    } else if (c >= 0xD800 && c <= 0xDBFF) {
        held_surrogate = c;
        return;
    } else {
        const bool alt = (k.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) &&
                         !(k.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED));
        // Alt with a key, as a terminal sends it; AltGr (Ctrl and Alt) types characters.
        if (alt && !alt_code) bytes = "\x1b";
        if (held_surrogate != 0 && c >= 0xDC00 && c <= 0xDFFF) {
            const wchar_t pair[2] = {held_surrogate, c};
            bytes += platform::narrow({pair, 2});
        } else {
            bytes += platform::narrow({&c, 1});
        }
    }
    held_surrogate = 0;
    for (WORD i = 0; i < (k.wRepeatCount == 0 ? 1 : k.wRepeatCount); ++i) pending += bytes;
}

bool have_pending() {
    if (pending_at < pending.size()) return true;
    pending.clear();
    pending_at = 0;
    return false;
}

// Takes the events the console holds now without waiting: in key mode each becomes its
// bytes; in line mode the keys stay for the console's own line editing and only the
// events that are no keys are dropped. True when a key is there.
bool take_console_events() {
    const HANDLE h = input();
    for (;;) {
        INPUT_RECORD records[64];
        DWORD count = 0;
        if (!::PeekConsoleInputW(h, records, 64, &count) || count == 0) break;
        if (!input_changed) {
            for (DWORD i = 0; i < count; ++i)
                if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown)
                    return true;
        }
        if (!::ReadConsoleInputW(h, records, count, &count)) break;
        for (DWORD i = 0; i < count; ++i) take_event(records[i]);
    }
    return have_pending();
}

}  // namespace

bool output_is_terminal() {
    set_up();
    return vt_output;
}

bool input_is_terminal() {
    set_up();
    return kind_of_input() == input_kind::console;
}

size output_size() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        const int cols = info.srWindow.Right - info.srWindow.Left + 1;
        if (rows > 0 && cols > 0) return {rows, cols};
    }
    return {25, 80};
}

// The console reports only a change of its buffer's size among the input, and not every
// one: the window's size is compared as well, whenever a frame is drawn and while a key
// is awaited.
void watch_size() {
    seen_size = output_size();
    watching = true;
}

bool take_resized() {
    note_size();
    if (!resized) return false;
    resized = false;
    return true;
}

void write_all(std::string_view bytes) {
    set_up();
    write_bytes(output(), bytes.data(), bytes.size());
}

void use_error_output() {
    error_output = 1;
}

void set_leave_sequence(std::string_view bytes) {
    leave_length = 0;
    if (bytes.size() > sizeof leave_bytes) return;
    std::memcpy(leave_bytes, bytes.data(), bytes.size());
    leave_length = static_cast<std::sig_atomic_t>(bytes.size());
}

void restore_on_signals(bool output_is_tty, const char* mark) {
    static bool hooked = false;
    if (!hooked) {
        platform::add_signal_hook(say_interrupted);
        platform::add_signal_hook(restore_on_signal);
        hooked = true;
    }
    std::strncpy(interrupted_mark, mark, sizeof interrupted_mark - 1);
    reset_output = output_is_tty;
}

void enter_key_mode() {
    if (input_changed || kind_of_input() != input_kind::console) return;
    const HANDLE h = input();
    if (!::GetConsoleMode(h, &saved_input_mode)) return;
    // Keys come one by one and unechoed; processed input stays so that Ctrl-C still
    // ends the program, and a change of size is reported among the keys.
    DWORD raw = saved_input_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                       ENABLE_VIRTUAL_TERMINAL_INPUT);
    raw |= ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
    input_changed = 1;
    ::SetConsoleMode(h, raw);
}

void restore_input() {
    if (!input_changed) return;
    ::SetConsoleMode(input(), saved_input_mode);
    input_changed = 0;
}

bool input_ready(int timeout_ms) {
    if (have_pending()) return true;
    const input_kind kind = kind_of_input();
    // A file is always ready, and an input that is missing has ended, which counts as a
    // key so that a scripted run never waits forever.
    if (kind == input_kind::file || kind == input_kind::none) return true;
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        if (kind == input_kind::pipe) {
            DWORD available = 0;
            // A pipe whose writer is gone has ended.
            if (!::PeekNamedPipe(input(), nullptr, 0, nullptr, &available, nullptr) ||
                available > 0)
                return true;
        } else if (take_console_events()) {
            return true;
        }
        if (timeout_ms < 0) {
            note_size();
            if (resized) return false;
        }
        const ULONGLONG spent = ::GetTickCount64() - start;
        if (timeout_ms >= 0 && spent >= static_cast<ULONGLONG>(timeout_ms)) return false;
        // A pipe cannot be waited for, so it is looked at again shortly; the console wakes
        // the wait with its next event, and otherwise its size is looked at now and then.
        DWORD wait = kind == input_kind::pipe ? 10 : 100;
        if (timeout_ms >= 0 && timeout_ms - spent < wait)
            wait = static_cast<DWORD>(timeout_ms - spent);
        if (kind == input_kind::pipe)
            ::Sleep(wait);
        else if (::WaitForSingleObject(input(), wait) == WAIT_FAILED)
            return true;
    }
}

int read_byte() {
    for (;;) {
        if (have_pending()) return static_cast<unsigned char>(pending[pending_at++]);
        switch (kind_of_input()) {
            case input_kind::none:
                return -1;
            case input_kind::pipe:
            case input_kind::file: {
                // One byte at a time, so the next reader finds the rest where it was.
                unsigned char b = 0;
                DWORD n = 0;
                if (!::ReadFile(input(), &b, 1, &n, nullptr) || n == 0) return -1;
                return b;
            }
            case input_kind::console:
                break;
        }
        if (input_changed) {
            INPUT_RECORD r;
            DWORD n = 0;
            if (!::ReadConsoleInputW(input(), &r, 1, &n)) return -1;
            if (n == 1) take_event(r);
        } else {
            // Not in key mode: the console's own line editing and echo, as a terminal's.
            wchar_t line[256];
            DWORD n = 0;
            if (!::ReadConsoleW(input(), line, 256, &n, nullptr) || n == 0) return -1;
            pending = platform::narrow({line, n});
            pending_at = 0;
        }
    }
}

}  // namespace console::terminal
