#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/speaker.h"

namespace platform {
namespace {

std::uint16_t last = 0;
bool sounding = false;

// The lowest and highest frequencies Beep takes.
constexpr DWORD lowest_tone = 37;
constexpr DWORD highest_tone = 32767;

bool waits_off() {
    const char* v = std::getenv("NO_WAITS");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// A run with a console can sound; one whose output all goes to files or pipes is a
// script, and stays as silent as it is elsewhere.
bool can_sound() {
    static const bool console = [] {
        DWORD mode = 0;
        return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ||
               ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    }();
    return console;
}

}  // namespace

// Beep cannot start a tone and return: it plays for a given time. So speaker_on only
// notes the tone, and the waits made while it is on play it for their length.
void speaker_on(std::uint16_t divisor) {
    last = divisor;
    sounding = true;
}

void speaker_off() {
    sounding = false;
}

void delay_units(std::int32_t units) {
    if (units <= 0 || waits_off()) return;
    const ULONGLONG start = ::GetTickCount64();
    const DWORD frequency = last == 0 ? 0 : static_cast<DWORD>(tone_clock / last);
    if (sounding && can_sound() && frequency >= lowest_tone && frequency <= highest_tone)
        ::Beep(frequency, static_cast<DWORD>(units));
    // Beep may return early, or at once where no sound can be made: the wait is kept
    // whole all the same.
    const ULONGLONG spent = ::GetTickCount64() - start;
    if (spent < static_cast<ULONGLONG>(units)) ::Sleep(static_cast<DWORD>(units - spent));
}

std::uint16_t last_divisor() {
    return last;
}

}  // namespace platform
