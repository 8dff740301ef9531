// Drives the console the way the suite's programs do, for the tests that watch it
// through a pipe and inside a terminal. The first argument names what to do.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/cp437.h"

namespace {

using namespace cp437::literals;

// Text, glyphs and control bytes, with cursor moves and clears between them that a
// redirected output must not show.
void stream() {
    console::cursor(0, 0);
    console::clear_screen(0);
    console::write("A►◄■═"_cp);
    console::cursor(10, 10);
    console::write(std::string_view("\t|\b|\a\r\n\x1b\x7f\x00|\n", 12));
    console::clear_screen(1);
    console::print("%d-%s\n", 42, "x");
}

// Reads count lines of at most max characters, then shows whatever the console left
// unread on standard input.
void lines(std::size_t max, int count) {
    for (int i = 0; i < count; ++i) {
        const console::line l = console::read_line(max);
        console::print("[%s]%s%s\n", l.text.c_str(), l.too_long ? " too long" : "",
                       console::input_ended() ? " (end)" : "");
    }
    console::flush();
    std::string rest;
    char buf[256];
    for (ssize_t n; (n = ::read(0, buf, sizeof buf)) > 0;) rest.append(buf, n);
    console::print("rest [%s]\n", rest.c_str());
}

// Every key call, so that a test can tell none of them waits at the end of the input.
void keys() {
    console::print("waiting %d\n", console::key_waiting());
    console::print("key %02X\n", console::read_key());
    console::write("(_)\b\b");
    const int echoed = console::read_key_echo();
    console::print("\necho %02X\n", echoed);
    console::wait_key();
    console::print("waiting %d\n", console::key_waiting());
    console::print("key %02X\n", console::read_key());
    console::print("echo %02X\n", console::read_key_echo());
    console::print("line [%s]\n", console::read_line(10).text.c_str());
}

// A screen with text at known places and every kind of keyboard input.
void screen() {
    console::cursor(0, 0);
    console::clear_screen(0);
    console::cursor(2, 5);
    console::write("Row 2 col 5");
    console::cursor(4, 0);
    console::write("Glyphs ►◄■═╔╗╚╝ end"_cp);
    console::cursor(6, 0);
    for (int i = 0; i < 8; ++i) console::write("0123456789");
    console::write("after wrap");
    console::cursor(12, 70);
    console::write("ABCDEFGHIJKLMN");
    console::cursor(24, 0);
    console::write("Bottom row");

    console::cursor(9, 0);
    console::write("Name: ");
    const console::line name = console::read_line(10);
    console::cursor(10, 0);
    console::print("Got [%s]%s", name.text.c_str(), name.too_long ? " too long" : "");

    console::cursor(15, 0);
    console::write("Mode ->(_)\b\b");
    const int mode = console::read_key_echo();
    console::cursor(16, 0);
    console::print("Key %02X", mode);

    console::cursor(18, 0);
    console::write("Press a key");
    console::wait_key();
    console::cursor(22, 0);
    console::write("Last key ");
    console::print("%02X", console::read_key());
    console::cursor(20, 0);
    console::write("End");
    console::cursor(23, 3);
}

// The inverse clear, held until a key.
void inverse() {
    console::clear_screen(1);
    console::cursor(1, 1);
    console::write("Inverse");
    console::wait_key();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    console::session session;
    if (what == "stream") {
        stream();
    } else if (what == "lines" && argc == 4) {
        lines(std::strtoul(argv[2], nullptr, 10), std::atoi(argv[3]));
    } else if (what == "keys") {
        keys();
    } else if (what == "screen") {
        screen();
    } else if (what == "inverse") {
        inverse();
    } else {
        std::fprintf(stderr, "usage: console_probe stream|lines MAX COUNT|keys|screen|inverse\n");
        return 2;
    }
    if (argc > 2 && what != "lines" && std::strcmp(argv[2], "exit") == 0) std::exit(3);
    return 0;
}
