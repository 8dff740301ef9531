#include "kry/engine/digits.h"

#include <algorithm>

namespace kry {
namespace {

// An expansion writes positions 0 to n - 1 only. A buffer that held a longer stream
// before gets its old tail cleared, so positions from n on read 0 as scans expect.
void trim_to(digit_buffer& out, std::uint16_t n) {
    if (out.length > n) std::fill(out.d.begin() + n, out.d.begin() + out.length, 0);
    out.length = n;
}

}  // namespace

// Both expansions are the reference arithmetic of the cipher: every value is unsigned
// 32-bit and every operation wraps modulo 2^32, exactly as the original 16-bit program
// computed with its unsigned longs. Divisors above 429496730 make r * 10 wrap, and a
// fed divisor that wraps past 2^32 makes quotients above 9; the digit is then the low
// 8 bits of the quotient. Both sides of the cipher depend on reproducing this, so none
// of it may be "fixed".

bool long_divide(std::uint32_t numerator, std::uint32_t divisor, std::uint16_t n,
                 digit_buffer& out) {
    trim_to(out, n);
    if (divisor == 0) return false;
    std::uint32_t r = (numerator % divisor) * 10u;
    for (std::uint32_t k = 0; k < n; ++k) {
        const auto digit = static_cast<std::uint8_t>(r / divisor);
        out.d[k] = digit;
        r -= digit * divisor;
        r *= 10u;
    }
    return true;
}

bool fed_steps(fed_division& s, const std::uint8_t* feed, std::uint8_t* out, std::uint32_t& pos,
               std::uint32_t end) {
    std::uint32_t r = s.remainder;
    std::uint32_t divisor = s.divisor;
    std::uint32_t k = pos;
    bool ok = true;
    for (; k < end; ++k) {
        // The divisor grows by every feed digit and can wrap to exactly 0 in the middle
        // of a stream; a step that would divide by it has no result.
        if (divisor == 0) {
            ok = false;
            break;
        }
        const auto digit = static_cast<std::uint8_t>(r / divisor);
        out[k] = digit;
        const std::uint32_t f = feed[k];
        // The feed digit joins the remainder before the multiplication by 10, and the
        // divisor only after this position's digit has been taken.
        r -= digit * divisor;
        r += f;
        r *= 10u;
        divisor += f;
    }
    s.remainder = r;
    s.divisor = divisor;
    pos = k;
    return ok;
}

bool long_divide_fed(std::uint32_t numerator, std::uint32_t divisor, const digit_buffer& feed,
                     std::uint16_t n, digit_buffer& out) {
    trim_to(out, n);
    if (divisor == 0) return false;
    fed_division s{(numerator % divisor) * 10u, divisor};
    std::uint32_t pos = 0;
    return fed_steps(s, feed.d.data(), out.d.data(), pos, n);
}

}  // namespace kry
