// The speaker: a square wave from the timer channel, on or off, and the delay unit
// that tone lengths and page pauses are counted in.
#pragma once

#include <cstdint>

namespace platform {

// Input clock of the timer as the tone routines count it.
inline constexpr std::int32_t tone_clock = 1190000;

// Starts the speaker at the given timer divisor, where the machine can sound it (a
// Linux virtual console); elsewhere it stays silent.
void speaker_on(std::uint16_t divisor);
void speaker_off();

// Waits the given number of delay units of 1 ms each. NO_WAITS=1 in the environment
// turns every wait off (for tests and scripts).
void delay_units(std::int32_t units);

// The divisor most recently passed to speaker_on (0 before the first), for tests.
std::uint16_t last_divisor();

}  // namespace platform
