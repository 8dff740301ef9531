#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "console/interrupted.h"
#include "console/render.h"
#include "console/terminal.h"
#include "platform/exit_hooks.h"

namespace console::terminal {
namespace {

// Read by the signal hooks, so only plain data set before the hooks can run.
termios saved_input;
termios key_input;
volatile std::sig_atomic_t input_changed = 0;
volatile std::sig_atomic_t reset_output = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t output_fd = 1;
char interrupted_mark[8] = "";
// The cursor move below the drawn screen; leave_length is 0 while it is being changed.
char leave_bytes[32];
volatile std::sig_atomic_t leave_length = 0;

extern "C" void on_resize(int) {
    resized = 1;
}

// A plain stream ends in the middle of what it was showing: standard error says why.
void say_interrupted() {
    if (reset_output) return;
    char line[64];
    const std::size_t n = interrupted_line(line, interrupted_mark, platform::ending_signal());
    [[maybe_unused]] ssize_t written = ::write(2, line, n);
}

void restore_on_signal() {
    if (reset_output) {
        // A short write here is not retried: the process is about to end anyway.
        if (leave_length > 0) {
            [[maybe_unused]] ssize_t m = ::write(1, leave_bytes, static_cast<std::size_t>(leave_length));
        }
        [[maybe_unused]] ssize_t n = ::write(1, terminal_reset, sizeof terminal_reset - 1);
    }
    if (input_changed) ::tcsetattr(0, TCSANOW, &saved_input);
}

// Ctrl-Z: the terminal is handed back as it was found while the program is stopped,
// and taken again, with a full redraw, when it continues.
extern "C" void on_stop(int) {
    const int saved_errno = errno;
    restore_on_signal();

    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &dfl, &ours);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);
    // Continued.
    ::sigprocmask(SIG_BLOCK, &stop, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);

    if (input_changed) ::tcsetattr(0, TCSANOW, &key_input);
    resized = 1;  // what the terminal shows now is not our screen
    errno = saved_errno;
}

}  // namespace

bool output_is_terminal() {
    const char* term = std::getenv("TERM");
    return ::isatty(1) && term != nullptr && std::strcmp(term, "dumb") != 0;
}

bool input_is_terminal() {
    return ::isatty(0);
}

size output_size() {
    winsize ws{};
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        return {ws.ws_row, ws.ws_col};
    return {25, 80};
}

void watch_size() {
    struct sigaction sa {};
    sa.sa_handler = on_resize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART, so that a wait for a key wakes up to redraw
    sigaction(SIGWINCH, &sa, nullptr);

    struct sigaction stop {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
}

bool take_resized() {
    if (!resized) return false;
    resized = 0;
    return true;
}

void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(output_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed or failing output loses the rest, as a full disk did
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void use_error_output() {
    output_fd = 2;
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
    if (input_changed || ::tcgetattr(0, &saved_input) != 0) return;

    termios raw = saved_input;
    // Keys come one by one and unechoed, as from the keyboard buffer; ISIG stays so
    // Ctrl-C still ends the program. Enter gives CR and Ctrl-S/Ctrl-Q reach the
    // program rather than pausing the output.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    key_input = raw;
    input_changed = 1;
    ::tcsetattr(0, TCSANOW, &raw);
}

void restore_input() {
    if (!input_changed) return;
    ::tcsetattr(0, TCSANOW, &saved_input);
    input_changed = 0;
}

bool input_ready(int timeout_ms) {
    pollfd p{0, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR) {
            if (timeout_ms < 0 && resized) return false;
            continue;
        }
        // A hang-up, an error or a closed descriptor all end the input, which counts
        // as a key so that a scripted run never waits forever.
        return n != 0;
    }
}

int read_byte() {
    unsigned char b;
    for (;;) {
        const ssize_t n = ::read(0, &b, 1);
        if (n == 1) return b;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

}  // namespace console::terminal
