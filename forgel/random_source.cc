#include "forgel/random_source.h"

#include <cstring>

#include "format/key_format.h"
#include "platform/random.h"

namespace forgel {

system_random::~system_random() {
    suite::secure_zero(pool_, sizeof pool_);
}

bool system_random::fill(void* dst, std::size_t n) {
    auto* out = static_cast<unsigned char*>(dst);
    while (n > 0) {
        if (used_ == sizeof pool_) {
            if (!platform::random_bytes(pool_, sizeof pool_)) return false;
            used_ = 0;
        }
        const std::size_t take = n < sizeof pool_ - used_ ? n : sizeof pool_ - used_;
        std::memcpy(out, pool_ + used_, take);
        // A byte handed out is not kept: the pool holds only what is still to come.
        suite::secure_zero(pool_ + used_, take);
        used_ += take;
        out += take;
        n -= take;
    }
    return true;
}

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
