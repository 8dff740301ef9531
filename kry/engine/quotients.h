// What the fast loops of the runs share: the constants that make a quotient exact in
// doubles, and the turning over of sixteen rows of bytes.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kry::quotients {

// The quotient without a division. For a divisor d below 2^32 and a remainder r below
// both 10 d and 2^32, the quotient is a digit, and
//     q = floor(r * (1 + 2^-40) / d)
// is exact when the reciprocal is computed in doubles to a relative error below 2^-42:
// the factor lifts an exact multiple of d above all the rounding errors, and
// r = (q + 1) d - 1 stays below q + 1 by about 1/d - 10 * 2^-40, which is positive for
// every d below 2^32. The fast loops take a pass only when these conditions are proven
// for all of it; everything else goes through the division.
inline constexpr double bias = 1.0 + 1.0 / 1099511627776.0;  // 1 + 2^-40

// Remainders times ten stay below 2^32 while the divisor stays at or below this; the
// loop in doubles needs no wrap then.
inline constexpr std::uint64_t no_wrap_divisor = 429496730;

// The largest feed digit: quotients above 9 come from divisors that wrapped.
inline constexpr std::uint64_t largest_feed = 255;

// Doubles from 2^52 to 2^53 are exactly the whole numbers there, so adding 1.5 * 2^52 to
// an estimate from 0 to 10 and rounding takes it to a whole number whose low byte is
// that number. Rounded down (where the processor can round one instruction so), the
// sum gives the floor; rounded to the nearest, the half taken off first does, for an
// estimate at least 2^-41 above an integer and below the next. (x = 0 gives a tie,
// which rounds to the even 1.5 * 2^52.)
inline constexpr double whole_numbers = 6755399441055744.0;  // 1.5 * 2^52

// Constants of the loops where remainders times ten wrap: 10 / 2^32 (exact), 2^32, and
// the offset that makes rounding to the nearest take the floor of a multiple of 2^-32.
inline constexpr double ten_by_2_32 = 10.0 / 4294967296.0;
inline constexpr double two_32 = 4294967296.0;
inline constexpr double minus_half_plus = -0.5 + 1.0 / 8589934592.0;  // -1/2 + 2^-33

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 intrinsics start from an undefined register, which it then reports
// as maybe uninitialized; the intrinsics are correct.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// One position of eight chains where the processor has AVX-512: y the remainders, kept
// as r / 10 without Wrap (every remainder is then a multiple of ten) and as r with it,
// d the divisors (without their wrap), f the feed digits. Sets q to the quotients,
// moves y and d on and returns the quotients plus 1.5 * 2^52, whose low bytes are the
// digits. The reciprocal is the processor's estimate (to 2^-14) after two Newton
// steps, the floor one rounding down among the whole numbers; without Wrap
//     q = floor(10 y / d),  y = 10 y + f - q d,
// with it
//     q = floor(r / d),  u = r - q d + f,  r = 10 u - 2^32 floor(10 u / 2^32).
// Every value is a whole number below 2^36 and every step exact.
template <bool Wrap>
[[gnu::target("avx512f,avx2,fma"), gnu::always_inline]] inline __m512d chain_step(__m512d& y,
                                                                                  __m512d& d,
                                                                                  __m512d f,
                                                                                  __m512d& q) {
    constexpr int down = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d ten = _mm512_set1_pd(10.0);
    const __m512d whole = _mm512_set1_pd(whole_numbers);
    __m512d inv = _mm512_rcp14_pd(d);
    inv = _mm512_fmadd_pd(inv, _mm512_fnmadd_pd(d, inv, one), inv);
    inv = _mm512_fmadd_pd(inv, _mm512_fnmadd_pd(d, inv, one), inv);
    inv = _mm512_mul_pd(inv, _mm512_set1_pd(Wrap ? bias : 10.0 * bias));
    const __m512d q_whole = _mm512_fmadd_round_pd(y, inv, whole, down);
    q = _mm512_sub_pd(q_whole, whole);
    if constexpr (Wrap) {
        const __m512d u = _mm512_fnmadd_pd(q, d, _mm512_add_pd(y, f));
        const __m512d laps = _mm512_sub_pd(
            _mm512_fmadd_round_pd(u, _mm512_set1_pd(ten_by_2_32), whole, down), whole);
        y = _mm512_fnmadd_pd(laps, _mm512_set1_pd(two_32), _mm512_mul_pd(u, ten));
    } else {
        y = _mm512_fnmadd_pd(q, d, _mm512_fmadd_pd(y, ten, f));
    }
    d = _mm512_add_pd(d, f);
    return q_whole;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Turns sixteen rows of sixteen bytes over: row i, byte j becomes row j, byte i.
inline void turn_over(__m128i* r) {
    __m128i a[16], b[16];
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
        a[i + 8] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
    }
    // a[0..7]: bytes 0 to 7 of the rows in pairs; a[8..15]: bytes 8 to 15.
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 4; ++i) {
            b[8 * h + i] = _mm_unpacklo_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
            b[8 * h + i + 4] = _mm_unpackhi_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
        }
    // b[4q + i]: bytes 4q to 4q + 3 of rows 4i to 4i + 3.
    for (int q = 0; q < 4; ++q) {
        const __m128i c0 = _mm_unpacklo_epi32(b[4 * q], b[4 * q + 1]);
        const __m128i c1 = _mm_unpackhi_epi32(b[4 * q], b[4 * q + 1]);
        const __m128i c2 = _mm_unpacklo_epi32(b[4 * q + 2], b[4 * q + 3]);
        const __m128i c3 = _mm_unpackhi_epi32(b[4 * q + 2], b[4 * q + 3]);
        r[4 * q] = _mm_unpacklo_epi64(c0, c2);
        r[4 * q + 1] = _mm_unpackhi_epi64(c0, c2);
        r[4 * q + 2] = _mm_unpacklo_epi64(c1, c3);
        r[4 * q + 3] = _mm_unpackhi_epi64(c1, c3);
    }
}
#endif

}  // namespace kry::quotients
