// Speaker tones.
#pragma once

#include <cstdint>

namespace kry {

// The timer divisor of a tone: 1190000 / frequency, as the program always counted it
// (not the timer's exact 1193182, so every tone is about 0.3 % high).
std::uint16_t tone_divisor(std::int16_t frequency);

// Sounds the speaker at frequency hertz for duration delay units.
void tone(std::int16_t frequency, std::int16_t duration);

}  // namespace kry
