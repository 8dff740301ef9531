/*
 * Sounds a tone through the console's KIOCSOUND ioctl when standard output or error is a virtual
 * console, and waits in whole milliseconds; speaker_on records the divisor even where nothing can
 * sound.
 */
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "platform/speaker.h"

namespace platform {
namespace {

std::uint16_t last = 0;

// The console that can sound: standard output or error when it is a virtual console.
int console_fd() {
    // A value of -2 means not yet probed; the result, including -1 for no console, is kept for the
    // rest of the run.
    static int fd = -2;
    if (fd == -2) {
        fd = -1;
        for (int candidate : {STDOUT_FILENO, STDERR_FILENO}) {
            int mode = 0;
            if (::isatty(candidate) && ::ioctl(candidate, KDGETMODE, &mode) == 0) {
                fd = candidate;
                break;
            }
        }
    }
    return fd;
}

bool waits_off() {
    const char* v = std::getenv("NO_WAITS");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace

void speaker_on(std::uint16_t divisor) {
    last = divisor;
    if (const int fd = console_fd(); fd >= 0) ::ioctl(fd, KIOCSOUND, static_cast<long>(divisor));
}

void speaker_off() {
    if (const int fd = console_fd(); fd >= 0) ::ioctl(fd, KIOCSOUND, 0L);
}

void delay_units(std::int32_t units) {
    if (units <= 0 || waits_off()) return;
    timespec t{units / 1000, static_cast<long>(units % 1000) * 1000000L};
    // nanosleep writes the time left into t, so an interrupted sleep resumes for the rest; 1500
    // units are 1 s and 500000000 ns.
    while (::nanosleep(&t, &t) != 0) {
    }
}

std::uint16_t last_divisor() {
    return last;
}

}  // namespace platform
