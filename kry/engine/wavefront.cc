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
constexpr std::uint32_t chunk = 256;
// A stream's slot: N digits, then zeros that the scans read as positions N and on.
constexpr std::size_t slot_size = otp_max + 64;

// The quotient without a division. For a divisor d below 2^32 and a remainder r below
// both 10 d and 2^32, the quotient is a digit, and
//     q = trunc(r * (1 + 2^-40) / d)
// is exact when the reciprocal is computed in doubles: the factor lifts an exact
// multiple above its rounding errors (about 10 * 2^-52 in all), and r = (q + 1) d - 1
// stays below q + 1 by 1/d - 10 * 2^-40, which is positive for every d below 2^32.
// The fast loops are used only where these conditions are proven for the whole pass;
// everything else goes through the exact division.
constexpr double quotient_bias = 1.0 + 1.0 / 1099511627776.0;  // 1 + 2^-40

struct lane_rows {
    alignas(64) std::uint32_t divisor[window][chunk];
    alignas(64) double reciprocal[window][chunk];
    alignas(64) std::uint8_t feed[window][chunk];
    alignas(64) std::uint8_t digit[window][chunk];
};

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
    stream streams[ring];
    pipeline() = default;
    pipeline(const pipeline&) = delete;
    pipeline& operator=(const pipeline&) = delete;
    // The streams come from the key and go with it.
    ~pipeline() {
        secure_zero(slot, sizeof slot);
        secure_zero(&rows, sizeof rows);
    }
};

kernel_choice& chosen_kernels() {
    static kernel_choice choice = kernel_choice::best;
    return choice;
}

// ---------------------------------------------------------------------------------
// The inner loops.

// Advances K chains by len positions each, all from their rows.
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

[[gnu::always_inline]] inline void reciprocals_body(const std::uint32_t* d, double* out,
                                                    std::uint32_t len) {
    for (std::uint32_t k = 0; k < len; ++k) out[k] = quotient_bias / static_cast<double>(d[k]);
}

template <int K>
void chain_portable(lane_rows& w, std::uint32_t* r, std::uint32_t len) {
    chain_body<K>(w, r, len);
}

void reciprocals_portable(const std::uint32_t* d, double* out, std::uint32_t len) {
    reciprocals_body(d, out, len);
}

#ifdef KRY_X86
template <int K>
[[gnu::target("avx2,fma")]] void chain_avx2(lane_rows& w, std::uint32_t* r, std::uint32_t len) {
    chain_body<K>(w, r, len);
}

// Four at a time; the same correctly rounded quotient of each as the portable loop.
[[gnu::target("avx2,fma")]] void reciprocals_avx2(const std::uint32_t* d, double* out,
                                                  std::uint32_t len) {
    const __m256d bias = _mm256_set1_pd(quotient_bias);
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m256d half_range = _mm256_set1_pd(2147483648.0);
    std::uint32_t k = 0;
    for (; k + 4 <= len; k += 4) {
        // Unsigned to double: flip the top bit, convert as signed, add 2^31 back.
        const __m128i v =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k)), flip);
        const __m256d dd = _mm256_add_pd(_mm256_cvtepi32_pd(v), half_range);
        _mm256_storeu_pd(out + k, _mm256_div_pd(bias, dd));
    }
    reciprocals_body(d + k, out + k, len - k);
}
#endif

using chain_fn = void (*)(lane_rows&, std::uint32_t*, std::uint32_t);
using reciprocals_fn = void (*)(const std::uint32_t*, double*, std::uint32_t);

struct kernels {
    chain_fn chain[window + 1];
    reciprocals_fn reciprocals;
};

template <int... K>
constexpr kernels portable_kernels(std::integer_sequence<int, K...>) {
    return {{nullptr, chain_portable<K + 1>...}, reciprocals_portable};
}
#ifdef KRY_X86
template <int... K>
constexpr kernels avx2_kernels(std::integer_sequence<int, K...>) {
    return {{nullptr, chain_avx2<K + 1>...}, reciprocals_avx2};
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

// Fills one lane's rows for positions pos to pos + len - 1. False when a divisor of
// these positions would pass 2^32 - 1: the stream must leave the fast path.
bool fill_rows(const stream& s, std::uint32_t len, lane_rows& w, int row, const kernels& kern) {
    const std::uint8_t* f = s.feed + s.pos;
    std::uint64_t d = s.d;
    std::uint32_t* dv = w.divisor[row];
    for (std::uint32_t k = 0; k < len; ++k) {
        dv[k] = static_cast<std::uint32_t>(d);
        d += f[k];
    }
    // The divisors divided by are those before the last feed digit joins.
    if (d - f[len - 1] > UINT32_MAX) return false;
    std::memcpy(w.feed[row], f, len);
    kern.reciprocals(dv, w.reciprocal[row], len);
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
        for (int i = 0; i < lanes; ++i) {
            stream& s = *lane[i];
            if (!fill_rows(s, len, p.rows, kept, kern)) {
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
        std::uint32_t r[window];
        for (int i = 0; i < lanes; ++i) r[i] = lane[i]->r;
        kern.chain[lanes](p.rows, r, len);
        kept = 0;
        for (int i = 0; i < lanes; ++i) {
            stream& s = *lane[i];
            std::memcpy(s.digits + s.pos, p.rows.digit[i], len);
            s.r = r[i];
            s.d = std::uint64_t{p.rows.divisor[i][len - 1]} + p.rows.feed[i][len - 1];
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
