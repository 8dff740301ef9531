#include "forgel/random_source.h"

#include "common/key_format.h"

namespace forgel {

bool uniform(random_source& rng, std::uint32_t lo, std::uint32_t hi, std::uint32_t& out) {
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - lo + 1;
    // Draws at or above the largest multiple of span are thrown away, so that no value
    // is more likely than another (a plain remainder would favour the small ones).
    const std::uint64_t limit = (std::uint64_t{1} << 32) / span * span;
    std::uint32_t draw = 0;
    do {
        if (!rng.fill(&draw, sizeof draw)) return false;
    } while (draw >= limit);
    out = lo + static_cast<std::uint32_t>(draw % span);
    suite::secure_zero(&draw, sizeof draw);
    return true;
}

}  // namespace forgel
