/*
 * Draws key records from a random source. Each record gets two fractions whose divisors are primes
 * with 10 as a primitive root, found by rejection sampling in draw_divisor, plus two small uniform
 * values.
 */
#include "forgel/keygen.h"

#include "forgel/primes.h"

namespace forgel {
namespace {

bool draw_fraction(random_source& rng, std::uint32_t divisor_max, std::uint32_t& divisor,
                   std::uint32_t& numerator) {
    // The numerator runs from 1 to divisor - 1, so the fraction lies strictly between 0 and 1; it
    // is drawn only once the divisor succeeded.
    return draw_divisor(rng, divisor_min, divisor_max, divisor) &&
           uniform(rng, 1, divisor - 1, numerator);
}

}  // namespace

bool draw_divisor(random_source& rng, std::uint32_t lo, std::uint32_t hi, std::uint32_t& out) {
    // Drawing candidates uniformly and keeping the first that qualifies gives every
    // qualifying prime the same chance. Roughly one candidate in fifty qualifies.
    for (;;) {
        std::uint32_t candidate = 0;
        // The loop ends only on a qualifying candidate or a source failure, so lo to hi must hold
        // such a prime.
        if (!uniform(rng, lo, hi, candidate)) return false;
        if (ten_is_primitive_root(candidate)) {
            out = candidate;
            return true;
        }
    }
}

bool make_key(random_source& rng, suite::key& out) {
    for (auto& r : out) {
        // Zeroing first leaves every field not drawn below at zero.
        r = suite::key_record{};
        std::uint32_t sabv = 0;
        std::uint32_t select = 0;
        if (!draw_fraction(rng, real_divisor_max, r.Real_divisor, r.Real_numerator) ||
            !draw_fraction(rng, imaginary_divisor_max, r.IF_divisor, r.IF_numerator) ||
            !uniform(rng, 0, 255, sabv) || !uniform(rng, 0, 9, select)) {
            // Records already filled are wiped too, so a failure leaves no key material in out.
            suite::wipe_key(out);
            return false;
        }
        r.SABV = static_cast<std::uint8_t>(sabv);
        r.select_digit = static_cast<std::uint8_t>(select);
    }
    return true;
}

}  // namespace forgel
