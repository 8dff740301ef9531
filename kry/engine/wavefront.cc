#include "kry/engine/wavefront.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "kry/engine/digits.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KRY_X86 1
#endif

namespace kry {
namespace {

// Streams in flight. Byte m can start once byte m - 10 is done, so ten streams each a
// tenth of a stream apart keep every chain busy.
constexpr unsigned window = records_per_key;
constexpr unsigned tiles_per_stream = window;
// Slots for the streams in flight and the feed of the oldest of them.
constexpr unsigned ring = window + 2;
// Positions per pass of the inner loops: their work areas stay in the first-level cache.
constexpr std::uint32_t chunk = 128;
// A stream's slot: N digits, then zeros that the scans read as positions N and on.
constexpr std::size_t slot_size = otp_max + 64;

// The quotient without a division. For a divisor d below 2^32 and a remainder r below
// both 10 d and 2^32, the quotient is a digit, and
//     q = floor(r * (1 + 2^-40) / d)
// is exact when the reciprocal is computed in doubles to a relative error below 2^-42:
// the factor lifts an exact multiple of d above all the rounding errors, and
// r = (q + 1) d - 1 stays below q + 1 by about 1/d - 10 * 2^-40, which is positive for
// every d below 2^32. The fast loops take a pass only when these conditions are proven
// for all of it; everything else goes through the division.
constexpr double quotient_bias = 1.0 + 1.0 / 1099511627776.0;  // 1 + 2^-40

// Remainders times ten stay below 2^32 while the divisor stays at or below this; the
// loop in doubles needs no wrap then.
constexpr std::uint64_t no_wrap_divisor = 429496730;

// Rounds a positive x that is at least 2^-41 from any integer down, by adding and
// taking away 1.5 * 2^52, where doubles are whole numbers: every step is exact but
// the rounding of the sum, which goes to the nearest, hence the half taken off first.
constexpr double whole_numbers = 6755399441055744.0;  // 1.5 * 2^52

struct lane_rows {
    alignas(64) std::uint32_t divisor[window][chunk];
    alignas(64) double reciprocal[window][chunk];
    alignas(64) double divisor_x10[window][chunk];
    alignas(64) double feed_x10[window][chunk];
    alignas(64) double quotient[window][chunk];
    alignas(64) std::uint8_t feed[window][chunk];
    alignas(64) std::uint8_t digit[window][chunk];
};

#ifdef KRY_X86
constexpr int vector_lanes = 12;

struct vector_rows {
    alignas(64) double reciprocal[chunk][vector_lanes];
    alignas(64) double divisor_x10[chunk][vector_lanes];
    alignas(64) double feed_x10[chunk][vector_lanes];
    alignas(64) double quotient[chunk][vector_lanes];
};
#endif

struct stream {
    bool real = false;
    bool exact = false;   // takes the exact division from here on
    bool failed = false;  // a divisor reached 0 at position pos
    unsigned block = 0;
    std::uint32_t m = 0;  // byte number (fed streams)
    std::uint8_t* digits = nullptr;
    const std::uint8_t* feed = nullptr;
    std::uint32_t r = 0;
    // The divisor without its wrap while the stream is on the fast path (a wrap sends
    // it to the exact path), and modulo 2^32 from then on.
    std::uint64_t d = 0;
    std::uint32_t pos = 0;  // next position to compute
};

struct pipeline {
    alignas(64) std::uint8_t slot[ring][slot_size];
    alignas(64) std::uint8_t zeros[slot_size];
    lane_rows rows;
#ifdef KRY_X86
    vector_rows vector;
#endif
    stream streams[ring];
    pipeline() = default;
    pipeline(const pipeline&) = delete;
    pipeline& operator=(const pipeline&) = delete;
    // The streams come from the key and go with it.
    ~pipeline() {
        secure_zero(slot, sizeof slot);
        secure_zero(&rows, sizeof rows);
#ifdef KRY_X86
        secure_zero(&vector, sizeof vector);
#endif
    }
};

kernel_choice& chosen_kernels() {
    static kernel_choice choice = kernel_choice::best;
    return choice;
}

// ---------------------------------------------------------------------------------
// The inner loops.

// Advances K chains by len positions each, all from their rows, in 32-bit integers
// (remainders times ten wrap as the reference arithmetic does).
template <int K>
[[gnu::always_inline]] inline void chain_body(lane_rows& w, std::uint32_t* r, std::uint32_t len) {
    std::uint32_t x[K];
    for (int i = 0; i < K; ++i) x[i] = r[i];
    for (std::uint32_t k = 0; k < len; ++k) {
#pragma GCC unroll 10
        for (int i = 0; i < K; ++i) {
            const auto q = static_cast<std::uint32_t>(
                static_cast<std::int32_t>(static_cast<double>(x[i]) * w.reciprocal[i][k]));
            w.digit[i][k] = static_cast<std::uint8_t>(q);
            x[i] = (x[i] - q * w.divisor[i][k] + w.feed[i][k]) * 10u;
        }
    }
    for (int i = 0; i < K; ++i) r[i] = x[i];
}

// The same where no remainder times ten can wrap, all in doubles: every value is a
// whole number below 2^36 and every step exact, and no conversion stands in the chain.
template <int K, bool Fused>
[[gnu::always_inline]] inline void chain_no_wrap_body(lane_rows& w, std::uint32_t* r,
                                                      std::uint32_t len) {
    double x[K];
    for (int i = 0; i < K; ++i) x[i] = r[i];
    for (std::uint32_t k = 0; k < len; ++k) {
#pragma GCC unroll 10
        for (int i = 0; i < K; ++i) {
            // The quotient plus 1.5 * 2^52 keeps the quotient in its low byte; the digits
            // are taken from there after the pass.
            double q_whole;
            if constexpr (Fused)
                q_whole = __builtin_fma(x[i], w.reciprocal[i][k], -0.5) + whole_numbers;
            else
                q_whole = (x[i] * w.reciprocal[i][k] - 0.5) + whole_numbers;
            w.quotient[i][k] = q_whole;
            const double q = q_whole - whole_numbers;
            if constexpr (Fused)
                x[i] = __builtin_fma(-q, w.divisor_x10[i][k],
                                     __builtin_fma(x[i], 10.0, w.feed_x10[i][k]));
            else
                x[i] = (x[i] * 10.0 + w.feed_x10[i][k]) - q * w.divisor_x10[i][k];
        }
    }
    for (int i = 0; i < K; ++i) r[i] = static_cast<std::uint32_t>(x[i]);
}

// The digits of a pass in doubles: the low byte of each quotient plus 1.5 * 2^52.
void digits_of(const double* q_whole, std::uint8_t* out, std::uint32_t len) {
    for (std::uint32_t k = 0; k < len; ++k) {
        std::uint64_t bits;
        std::memcpy(&bits, q_whole + k, sizeof bits);
        out[k] = static_cast<std::uint8_t>(bits);
    }
}

// The rows of one lane for the loop in integers: each position's divisor, its
// reciprocal (scaled by the bias) and its feed digit.
[[gnu::always_inline]] inline void fill_wrap_body(const std::uint8_t* f, std::uint64_t d,
                                                  std::uint32_t len, lane_rows& w, int row) {
    for (std::uint32_t k = 0; k < len; ++k) {
        w.divisor[row][k] = static_cast<std::uint32_t>(d);
        w.reciprocal[row][k] = quotient_bias / static_cast<double>(d);
        d += f[k];
    }
    std::memcpy(w.feed[row], f, len);
}

// The rows of one lane for the loop in doubles: the reciprocal, ten times the divisor
// and ten times the feed digit.
// Positions from `from` on; d is the divisor at `from`.
[[gnu::always_inline]] inline void fill_no_wrap_body(const std::uint8_t* f, std::uint64_t d,
                                                     std::uint32_t from, std::uint32_t len,
                                                     lane_rows& w, int row) {
    for (std::uint32_t k = from; k < len; ++k) {
        const auto dd = static_cast<double>(d);
        w.reciprocal[row][k] = quotient_bias / dd;
        w.divisor_x10[row][k] = 10.0 * dd;
        w.feed_x10[row][k] = 10.0 * f[k];
        d += f[k];
    }
}

// The chains stay scalar: ten of them in flight keep the processor busy, and packing
// them into vectors would only move values between registers in every step.
#define KRY_SCALAR_CHAINS gnu::optimize("no-tree-slp-vectorize")

template <int K>
[[KRY_SCALAR_CHAINS]] void chain_portable(lane_rows& w, std::uint32_t* r, std::uint32_t len) {
    chain_body<K>(w, r, len);
}

template <int K>
[[KRY_SCALAR_CHAINS]] void chain_no_wrap_portable(lane_rows& w, std::uint32_t* r,
                                                  std::uint32_t len) {
    chain_no_wrap_body<K, false>(w, r, len);
}

void fill_wrap_portable(const std::uint8_t* f, std::uint64_t d, std::uint32_t len, lane_rows& w,
                        int row) {
    fill_wrap_body(f, d, len, w, row);
}

void fill_no_wrap_portable(const std::uint8_t* f, std::uint64_t d, std::uint32_t len, lane_rows& w,
                           int row) {
    fill_no_wrap_body(f, d, 0, len, w, row);
}

#ifdef KRY_X86
template <int K>
[[gnu::target("avx2,fma"), KRY_SCALAR_CHAINS]] void chain_avx2(lane_rows& w, std::uint32_t* r,
                                                               std::uint32_t len) {
    chain_body<K>(w, r, len);
}

[[gnu::target("avx2,fma")]] void fill_wrap_avx2(const std::uint8_t* f, std::uint64_t d,
                                                std::uint32_t len, lane_rows& w, int row) {
    fill_wrap_body(f, d, len, w, row);
}

// The pass in doubles with the ten chains in three vectors of four, for processors
// with AVX2 and FMA. The rows are laid out position by position (twelve lanes a
// position, the last two idle), so that each step of the chains reads whole vectors;
// they are filled four positions of four lanes at a time and turned over in registers.
// The divisors come from a running sum of the feed digits; each reciprocal from the
// processor's estimate in single precision (relative error at most 1.5 * 2^-12) and two
// Newton steps in doubles, each of which squares the error: about 2^-45.7 at the end,
// far inside the 2^-42 that the quotient can bear.

[[gnu::target("avx2,fma")]] inline void store_turned(double (*rows)[vector_lanes], std::uint32_t k,
                                                     int lane, __m256d r0, __m256d r1, __m256d r2,
                                                     __m256d r3) {
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1);
    const __m256d t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
    const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
    _mm256_store_pd(&rows[k][lane], _mm256_permute2f128_pd(t0, t2, 0x20));
    _mm256_store_pd(&rows[k + 1][lane], _mm256_permute2f128_pd(t1, t3, 0x20));
    _mm256_store_pd(&rows[k + 2][lane], _mm256_permute2f128_pd(t0, t2, 0x31));
    _mm256_store_pd(&rows[k + 3][lane], _mm256_permute2f128_pd(t1, t3, 0x31));
}

template <int V>
[[gnu::target("avx2,fma")]] void pass_vectors(stream* const* lanes, int count, std::uint32_t len,
                                              vector_rows& w) {
    const __m256d bias = _mm256_set1_pd(quotient_bias);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d ten = _mm256_set1_pd(10.0);
    // Each lane's divisor at the next position, and its feed.
    __m256d base[4 * V];
    const std::uint8_t* feed[4 * V];
    for (int i = 0; i < 4 * V; ++i) {
        base[i] = _mm256_set1_pd(i < count ? static_cast<double>(lanes[i]->d) : 1.0);
        feed[i] = i < count ? lanes[i]->feed + lanes[i]->pos : nullptr;
    }
    const std::uint32_t whole = len & ~3u;
    for (std::uint32_t k = 0; k < whole; k += 4) {
        for (int g = 0; g < V; ++g) {
            __m256d inv[4], dx[4], fx[4];
            for (int j = 0; j < 4; ++j) {
                const int i = 4 * g + j;
                if (i >= count) {
                    inv[j] = dx[j] = fx[j] = _mm256_setzero_pd();
                    continue;
                }
                std::int32_t four;
                std::memcpy(&four, feed[i] + k, sizeof four);
                const __m128i digits = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
                __m128i upto = _mm_add_epi32(digits, _mm_slli_si128(digits, 4));
                upto = _mm_add_epi32(upto, _mm_slli_si128(upto, 8));
                const __m256d dd =
                    _mm256_add_pd(base[i], _mm256_cvtepi32_pd(_mm_sub_epi32(upto, digits)));
                base[i] = _mm256_add_pd(base[i], _mm256_cvtepi32_pd(_mm_shuffle_epi32(upto, 0xFF)));
                __m256d x = _mm256_cvtps_pd(_mm_rcp_ps(_mm256_cvtpd_ps(dd)));
                x = _mm256_fmadd_pd(x, _mm256_fnmadd_pd(dd, x, one), x);
                x = _mm256_fmadd_pd(x, _mm256_fnmadd_pd(dd, x, one), x);
                inv[j] = _mm256_mul_pd(x, bias);
                dx[j] = _mm256_mul_pd(dd, ten);
                fx[j] = _mm256_mul_pd(_mm256_cvtepi32_pd(digits), ten);
            }
            store_turned(w.reciprocal, k, 4 * g, inv[0], inv[1], inv[2], inv[3]);
            store_turned(w.divisor_x10, k, 4 * g, dx[0], dx[1], dx[2], dx[3]);
            store_turned(w.feed_x10, k, 4 * g, fx[0], fx[1], fx[2], fx[3]);
        }
    }
    // The last positions of a pass that is not a multiple of four, one by one.
    for (int i = 0; i < 4 * V; ++i) {
        auto d = static_cast<std::uint64_t>(_mm256_cvtsd_f64(base[i]));
        for (std::uint32_t k = whole; k < len; ++k) {
            const std::uint8_t f = i < count ? feed[i][k] : 0;
            const double dd = i < count ? static_cast<double>(d) : 0.0;
            w.reciprocal[k][i] = i < count ? quotient_bias / dd : 0.0;
            w.divisor_x10[k][i] = 10.0 * dd;
            w.feed_x10[k][i] = 10.0 * f;
            d += f;
        }
    }

    const __m256d minus_half = _mm256_set1_pd(-0.5);
    const __m256d whole_v = _mm256_set1_pd(whole_numbers);
    __m256d x[V];
    for (int g = 0; g < V; ++g) {
        alignas(32) double start[4];
        for (int j = 0; j < 4; ++j) {
            const int i = 4 * g + j;
            start[j] = i < count ? static_cast<double>(lanes[i]->r) : 0.0;
        }
        x[g] = _mm256_load_pd(start);
    }
    for (std::uint32_t k = 0; k < len; ++k) {
        for (int g = 0; g < V; ++g) {
            const __m256d q_whole = _mm256_add_pd(
                _mm256_fmadd_pd(x[g], _mm256_load_pd(&w.reciprocal[k][4 * g]), minus_half),
                whole_v);
            _mm256_store_pd(&w.quotient[k][4 * g], q_whole);
            const __m256d q = _mm256_sub_pd(q_whole, whole_v);
            x[g] =
                _mm256_fnmadd_pd(q, _mm256_load_pd(&w.divisor_x10[k][4 * g]),
                                 _mm256_fmadd_pd(x[g], ten, _mm256_load_pd(&w.feed_x10[k][4 * g])));
        }
    }
    for (int g = 0; g < V; ++g) {
        alignas(32) double end[4];
        _mm256_store_pd(end, x[g]);
        for (int j = 0; j < 4; ++j) {
            const int i = 4 * g + j;
            if (i < count) lanes[i]->r = static_cast<std::uint32_t>(end[j]);
        }
    }
    for (int i = 0; i < count; ++i) {
        std::uint8_t* out = lanes[i]->digits + lanes[i]->pos;
        for (std::uint32_t k = 0; k < len; ++k) {
            std::uint8_t low;
            std::memcpy(&low, &w.quotient[k][i], 1);
            out[k] = low;
        }
    }
}

[[gnu::target("avx2,fma")]] void pass_no_wrap_avx2(stream* const* lanes, int count,
                                                   std::uint32_t len, vector_rows& w) {
    if (count <= 4)
        pass_vectors<1>(lanes, count, len, w);
    else if (count <= 8)
        pass_vectors<2>(lanes, count, len, w);
    else
        pass_vectors<3>(lanes, count, len, w);
}
#endif

using chain_fn = void (*)(lane_rows&, std::uint32_t*, std::uint32_t);
using fill_fn = void (*)(const std::uint8_t*, std::uint64_t, std::uint32_t, lane_rows&, int);

// A whole pass in doubles over count lanes; updates their remainders and digits.
using pass_fn = void (*)(stream* const*, int, std::uint32_t, vector_rows&);

struct kernels {
    chain_fn chain[window + 1];
    fill_fn fill_wrap;
    // The pass in doubles: whole (pass_no_wrap), or else rows and chains.
    chain_fn chain_no_wrap[window + 1];
    fill_fn fill_no_wrap;
    pass_fn pass_no_wrap;
};

template <int... K>
constexpr kernels portable_kernels(std::integer_sequence<int, K...>) {
    return {{nullptr, chain_portable<K + 1>...},
            fill_wrap_portable,
            {nullptr, chain_no_wrap_portable<K + 1>...},
            fill_no_wrap_portable,
            nullptr};
}
#ifdef KRY_X86
template <int... K>
constexpr kernels avx2_kernels(std::integer_sequence<int, K...>) {
    return {{nullptr, chain_avx2<K + 1>...}, fill_wrap_avx2, {}, nullptr, pass_no_wrap_avx2};
}
#endif

const kernels& active_kernels() {
    static const kernels portable = portable_kernels(std::make_integer_sequence<int, window>());
#ifdef KRY_X86
    static const kernels avx2 = avx2_kernels(std::make_integer_sequence<int, window>());
    if (chosen_kernels() == kernel_choice::best && vector_kernels_available()) return avx2;
#endif
    return portable;
}

// ---------------------------------------------------------------------------------
// One stream's steps.

// The reference arithmetic, for the positions the fast loops may not take: a divisor
// that wraps makes quotients above 9. False when a divisor reached 0.
bool exact_steps(stream& s, std::uint32_t end) {
    fed_division state{s.r, static_cast<std::uint32_t>(s.d)};
    const bool ok = fed_steps(state, s.feed, s.digits, s.pos, end);
    s.r = state.remainder;
    s.d = state.divisor;
    return ok;
}

// Checks one lane's next len positions: false when a divisor among them would pass
// 2^32 - 1, so that the stream must leave the fast path. no_wrap stays true only while
// the divisor after them is small enough for the loop in doubles.
bool fits_fast_path(const stream& s, std::uint32_t len, bool& no_wrap, std::uint32_t& sum) {
    const std::uint8_t* f = s.feed + s.pos;
    sum = 0;
    for (std::uint32_t k = 0; k < len; ++k) sum += f[k];
    // The divisors divided by are those before the last feed digit joins.
    if (s.d + sum - f[len - 1] > UINT32_MAX) return false;
    if (s.d + sum > no_wrap_divisor) no_wrap = false;
    return true;
}

// Advances every stream in [first, last) that has not failed by one tile.
void advance(pipeline& p, std::uint64_t first, std::uint64_t last, std::uint16_t n,
             std::uint32_t tile, const kernels& kern) {
    stream* lane[window];
    std::uint32_t end[window];
    int lanes = 0;
    for (std::uint64_t e = first; e < last; ++e) {
        stream& s = p.streams[e % ring];
        if (s.failed) continue;
        const std::uint32_t tile_end = std::min<std::uint32_t>(s.pos + tile, n);
        if (s.exact) {
            if (!exact_steps(s, tile_end)) s.failed = true;
            continue;
        }
        lane[lanes] = &s;
        end[lanes] = tile_end;
        ++lanes;
    }
    while (lanes > 0) {
        std::uint32_t len = chunk;
        for (int i = 0; i < lanes; ++i) len = std::min(len, end[i] - lane[i]->pos);
        int kept = 0;
        bool no_wrap = true;
        std::uint32_t feed_sum[window];
        for (int i = 0; i < lanes; ++i) {
            stream& s = *lane[i];
            if (!fits_fast_path(s, len, no_wrap, feed_sum[kept])) {
                s.exact = true;
                s.d = static_cast<std::uint32_t>(s.d);
                if (!exact_steps(s, end[i])) s.failed = true;
                continue;
            }
            lane[kept] = lane[i];
            end[kept] = end[i];
            ++kept;
        }
        lanes = kept;
        if (lanes == 0) break;
#ifdef KRY_X86
        if (no_wrap && kern.pass_no_wrap != nullptr) {
            kern.pass_no_wrap(lane, lanes, len, p.vector);
            kept = 0;
            for (int i = 0; i < lanes; ++i) {
                stream& s = *lane[i];
                s.d += feed_sum[i];
                s.pos += len;
                if (s.pos < end[i]) {
                    lane[kept] = lane[i];
                    end[kept] = end[i];
                    ++kept;
                }
            }
            lanes = kept;
            continue;
        }
#endif
        for (int i = 0; i < lanes; ++i)
            (no_wrap ? kern.fill_no_wrap : kern.fill_wrap)(lane[i]->feed + lane[i]->pos, lane[i]->d,
                                                           len, p.rows, i);
        std::uint32_t r[window];
        for (int i = 0; i < lanes; ++i) r[i] = lane[i]->r;
        (no_wrap ? kern.chain_no_wrap : kern.chain)[lanes](p.rows, r, len);
        kept = 0;
        for (int i = 0; i < lanes; ++i) {
            stream& s = *lane[i];
            if (no_wrap)
                digits_of(p.rows.quotient[i], s.digits + s.pos, len);
            else
                std::memcpy(s.digits + s.pos, p.rows.digit[i], len);
            s.r = r[i];
            s.d += feed_sum[i];
            s.pos += len;
            if (s.pos < end[i]) {
                lane[kept] = lane[i];
                end[kept] = end[i];
                ++kept;
            }
        }
        lanes = kept;
    }
}

}  // namespace

void set_kernel_choice(kernel_choice choice) {
    chosen_kernels() = choice;
}

bool vector_kernels_available() {
#ifdef KRY_X86
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
#else
    return false;
#endif
}

void run_streams(const key& keys, std::uint16_t n, stream_consumer& consumer) {
    auto p = std::make_unique<pipeline>();
    const kernels& kern = active_kernels();
    const std::uint32_t tile = (n + tiles_per_stream - 1) / tiles_per_stream;

    // The imaginary fractions as they grow during the run; the consumer grows the key's.
    std::uint32_t if_numerator[records_per_key], if_divisor[records_per_key];
    for (unsigned j = 0; j < records_per_key; ++j) {
        if_numerator[j] = keys[j].IF_numerator;
        if_divisor[j] = keys[j].IF_divisor;
    }

    // The sequence of streams: each block's real stream, then one fed stream per byte.
    unsigned next_block = 0;          // block of the next stream to start
    std::uint32_t next_in_block = 0;  // its byte within the block; the real stream first
    bool next_is_real = true;
    std::uint32_t next_byte = 0;
    std::uint64_t started = 0, done = 0;
    std::uint32_t bytes_done = 0;
    bool any_failed = false;
    unsigned open_block = records_per_key;  // block whose end is still to be told

    for (;;) {
        // Hand on the finished streams, oldest first.
        while (done < started) {
            stream& s = p->streams[done % ring];
            if (!s.failed && s.pos < n) break;
            if (s.real) {
                if (open_block < records_per_key && !consumer.block_end(open_block)) return;
                open_block = s.block;
                if (!consumer.block_start(s.block, !s.failed) || s.failed) return;
            } else {
                std::uint32_t total = 0;
                if (!consumer.byte_stream(s.m, s.failed ? nullptr : s.digits, total) || s.failed)
                    return;
                const unsigned j = s.m % records_per_key;
                if_numerator[j] += total;
                if_divisor[j] += total;
                ++bytes_done;
            }
            ++done;
        }
        // Skip to the next stream of the sequence past empty remainders of blocks.
        while (next_block < records_per_key && !next_is_real &&
               next_in_block >= keys[next_block].block_length) {
            ++next_block;
            next_in_block = 0;
            next_is_real = true;
        }
        if (next_block >= records_per_key && done == started) {
            if (open_block < records_per_key) consumer.block_end(open_block);
            return;
        }
        // Start the next stream when it has a slot and its record's fraction is final.
        if (!any_failed && next_block < records_per_key && started - done < window &&
            (next_is_real || next_byte < records_per_key ||
             next_byte - records_per_key < bytes_done)) {
            stream& s = p->streams[started % ring];
            s = stream{};
            s.digits = p->slot[started % ring];
            s.block = next_block;
            std::uint32_t numerator = 0;
            if (next_is_real) {
                s.real = true;
                s.feed = p->zeros;
                numerator = keys[next_block].Real_numerator;
                s.d = keys[next_block].Real_divisor;
                next_is_real = false;
            } else {
                s.m = next_byte;
                s.feed = p->slot[(started + ring - 1) % ring];
                const unsigned j = next_byte % records_per_key;
                numerator = if_numerator[j];
                s.d = if_divisor[j];
                ++next_byte;
                ++next_in_block;
            }
            if (s.d == 0) {
                s.failed = true;
                any_failed = true;
            } else {
                s.r = (numerator % static_cast<std::uint32_t>(s.d)) * 10u;
            }
            ++started;
        }
        // Every stream behind a failed one waits for it, and the run ends there.
        std::uint64_t last = started;
        for (std::uint64_t e = done; e < started; ++e)
            if (p->streams[e % ring].failed) {
                last = e;
                any_failed = true;
                break;
            }
        advance(*p, done, last, n, tile, kern);
    }
}

}  // namespace kry
