#include "kry/front/tone.h"

#include "platform/speaker.h"

namespace kry {

std::uint16_t tone_divisor(std::int16_t frequency) {
    // Frequencies at or below 18 do not fit the 16-bit counter and 0 has no divisor;
    // no caller passes them, so they are held at the lowest tone the timer can make.
    if (frequency <= 18) return 0xFFFF;
    return static_cast<std::uint16_t>(platform::tone_clock / frequency);
}

void tone(std::int16_t frequency, std::int16_t duration) {
    platform::speaker_on(tone_divisor(frequency));
    platform::delay_units(static_cast<std::int32_t>(duration));
    platform::speaker_off();
}

}  // namespace kry
