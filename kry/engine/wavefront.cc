#include "kry/engine/wavefront.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#ifdef __linux__
#include <sched.h>
#endif

#include "kry/engine/digits.h"
#include "kry/engine/lanes.h"
#include "kry/engine/quotients.h"
#include "kry/engine/stream_sequence.h"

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
// A multiple of 16 (bytes are turned over sixteen at a time), and above a tenth of the
// shortest streams, which then take one pass a tile.
constexpr std::uint32_t chunk = 144;
// A stream's slot: N digits, then zeros that the scans read as positions N and on.
constexpr std::size_t slot_size = otp_max + 64;

using quotients::no_wrap_divisor;
using quotients::whole_numbers;
constexpr double quotient_bias = quotients::bias;

struct lane_rows {
    alignas(64) std::uint32_t divisor[window][chunk];
    alignas(64) double reciprocal[window][chunk];
    alignas(64) double divisor_x10[window][chunk];
    alignas(64) double feed_x10[window][chunk];
    alignas(64) double quotient[window][chunk];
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

#ifdef KRY_X86
// Bytes are turned over sixteen lanes at a time.
constexpr int byte_lanes = 16;

using byte_row = std::uint8_t[byte_lanes];

struct vector_rows {
    alignas(64) std::uint8_t feed[chunk][byte_lanes];
    alignas(64) std::int32_t quotient[chunk][byte_lanes];
    alignas(64) std::uint8_t digit[chunk][byte_lanes];
    // The same digits as doubles, where the pass in vectors of eight and of four left
    // them (values_kept): they are the next pass's feed, as the bytes are, and need no
    // conversion.
    alignas(64) double value_eight[chunk][8];
    alignas(64) double value_four[chunk][4];
    // The digits of that pass as bytes, where the processor turns them over with byte
    // permutes: those of the eight and of the four apart (digit keeps none of them).
    alignas(64) std::uint8_t digit_eight[chunk][8];
    alignas(64) std::uint8_t digit_four[chunk][4];
    bool values_kept = false;
    bool bytes_kept = false;  // digit holds the last pass's digits
    // Read in place of the lanes a pass does not use; never written.
    alignas(64) std::uint8_t nothing[chunk + byte_lanes];

    // Whether the digits of the last pass, in `digit`, are this pass's feed as they
    // stand: where each lane's feed is the stream that the same lane computed then, at
    // the same positions. So it goes from step to step where every tile takes one whole
    // pass (N a multiple of ten up to ten times `chunk`), the ten streams each moving on
    // one tile and one lane.
    bool digits_are_feed(stream* const* lanes, int count, std::uint32_t len) const {
        if (count != last_count || len != last_len) return false;
        for (int i = 0; i < count; ++i)
            if (lanes[i]->feed != last_digits[i] || lanes[i]->pos != last_pos[i]) return false;
        return true;
    }
    // Notes the lanes of a pass about to leave its digits in `digit`.
    void note_pass(stream* const* lanes, int count, std::uint32_t len) {
        last_count = count;
        last_len = len;
        for (int i = 0; i < count; ++i) {
            last_digits[i] = lanes[i]->digits;
            last_pos[i] = lanes[i]->pos;
        }
    }
    int last_count = 0;
    std::uint32_t last_len = 0;
    const std::uint8_t* last_digits[byte_lanes] = {};
    std::uint32_t last_pos[byte_lanes] = {};
};
#endif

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
template <int K>
[[gnu::always_inline]] inline void chain_no_wrap_body(lane_rows& w, std::uint32_t* r,
                                                      std::uint32_t len) {
    double x[K];
    for (int i = 0; i < K; ++i) x[i] = r[i];
    for (std::uint32_t k = 0; k < len; ++k) {
#pragma GCC unroll 10
        for (int i = 0; i < K; ++i) {
            // The quotient plus 1.5 * 2^52 keeps the quotient in its low byte; the digits
            // are taken from there after the pass.
            const double q_whole = (x[i] * w.reciprocal[i][k] - 0.5) + whole_numbers;
            w.quotient[i][k] = q_whole;
            const double q = q_whole - whole_numbers;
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

// The portable chains stay scalar: ten of them in flight keep the processor busy, and
// the compiler's packing them into vectors only moved values between registers.
#define KRY_SCALAR_CHAINS gnu::optimize("no-tree-slp-vectorize")

template <int K>
[[KRY_SCALAR_CHAINS]] void chain_portable(lane_rows& w, std::uint32_t* r, std::uint32_t len) {
    chain_body<K>(w, r, len);
}

template <int K>
[[KRY_SCALAR_CHAINS]] void chain_no_wrap_portable(lane_rows& w, std::uint32_t* r,
                                                  std::uint32_t len) {
    chain_no_wrap_body<K>(w, r, len);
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

// The pass in doubles with the ten chains in three vectors of four, for processors
// with AVX2 and FMA. Each vector holds one position of four lanes: the feed digits are
// turned over from lane order into position order before the pass and the digits back
// after it. A lane's remainder is kept as y = r / 10 (every remainder here is a multiple
// of ten), its divisor as a double, and each step takes the reciprocal of the divisor
// from the processor's estimate in single precision (relative error at most
// 1.5 * 2^-12) and two Newton steps in doubles, each of which squares the error: about
// 2^-45.7 at the end, far inside the 2^-42 that the quotient can bear.

using quotients::turn_over;

// Positions a pass turns over one by one at its end rather than as a whole block of
// sixteen: a tile of 130 positions (N = 1300) ends with two.
constexpr std::uint32_t few_positions = 4;

// The feed of a pass in position order, sixteen lanes a position.
[[gnu::target("avx2,fma")]] void feed_in(stream* const* lanes, int count, std::uint32_t len,
                                         vector_rows& w) {
    for (std::uint32_t k = 0; k < len; k += byte_lanes) {
        if (len - k <= few_positions) {
            for (std::uint32_t j = k; j < len; ++j)
                for (int i = 0; i < byte_lanes; ++i)
                    w.feed[j][i] = i < count ? lanes[i]->feed[lanes[i]->pos + j] : 0;
            break;
        }
        __m128i rows[byte_lanes];
        for (int i = 0; i < byte_lanes; ++i) {
            const std::uint8_t* f = i < count ? lanes[i]->feed + lanes[i]->pos + k : w.nothing;
            rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
        }
        turn_over(rows);
        for (int j = 0; j < byte_lanes; ++j)
            _mm_store_si128(reinterpret_cast<__m128i*>(w.feed[k + j]), rows[j]);
    }
}

// The feed of a pass in position order: the last pass's digits where they are it (the
// chains read a position's feed before they write its digits), as doubles where the
// pass takes them (takes_values) and they were kept so (then `values`, and no rows are
// returned), else as bytes; turned over where they are not it.
[[gnu::target("avx2,fma")]] const byte_row* feed_rows(stream* const* lanes, int count,
                                                      std::uint32_t len, vector_rows& w,
                                                      bool takes_values, bool& values) {
    const bool follows = w.digits_are_feed(lanes, count, len);
    w.note_pass(lanes, count, len);
    values = follows && takes_values && w.values_kept;
    if (values) return nullptr;
    if (follows && w.bytes_kept) return w.digit;
    feed_in(lanes, count, len, w);
    return w.feed;
}

// The quotients of a pass packed to bytes, in position order.
[[gnu::target("avx2,fma")]] void pack_digits(std::uint32_t len, vector_rows& w) {
    for (std::uint32_t k = 0; k < len; ++k) {
        __m128i q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(&w.quotient[k][4 * i]));
        _mm_store_si128(reinterpret_cast<__m128i*>(w.digit[k]),
                        _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3])));
    }
}

// The digits of a pass turned back from position order into the lanes' streams.
[[gnu::target("avx2,fma")]] void digits_out(stream* const* lanes, int count, std::uint32_t len,
                                            vector_rows& w) {
    for (std::uint32_t k = 0; k < len; k += byte_lanes) {
        if (len - k <= few_positions) {
            for (int i = 0; i < count; ++i)
                for (std::uint32_t j = k; j < len; ++j)
                    lanes[i]->digits[lanes[i]->pos + j] = w.digit[j][i];
            break;
        }
        __m128i rows[byte_lanes];
        for (int j = 0; j < byte_lanes; ++j)
            rows[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(w.digit[k + j]));
        turn_over(rows);
        const std::uint32_t valid = std::min<std::uint32_t>(byte_lanes, len - k);
        for (int i = 0; i < count; ++i) {
            std::uint8_t* out = lanes[i]->digits + lanes[i]->pos + k;
            if (valid == byte_lanes) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), rows[i]);
                continue;
            }
            // The end of a stream: nothing may be written from its position N on.
            alignas(16) std::uint8_t row[byte_lanes];
            _mm_store_si128(reinterpret_cast<__m128i*>(row), rows[i]);
            std::memcpy(out, row, valid);
        }
    }
}

// The starting values of Width chains from lane `first` on: the remainders as the
// chains keep them (y, see below) and the divisors; a lane past `count` divides 0 by 1.
template <int Width, bool Wrap>
void chains_from(stream* const* lanes, int count, int first, double* y0, double* d0) {
    for (int j = 0; j < Width; ++j) {
        const int i = first + j;
        const std::uint32_t r = i < count ? lanes[i]->r : 0;
        y0[j] = static_cast<double>(Wrap ? r : r / 10);
        d0[j] = i < count ? static_cast<double>(lanes[i]->d) : 1.0;
    }
}

// The remainders and divisors of the same lanes back from the chains' y and d at the
// end of a pass.
template <int Width, bool Wrap>
void chains_to(stream* const* lanes, int count, int first, const double* y_end,
               const double* d_end) {
    for (int j = 0; j < Width; ++j) {
        const int i = first + j;
        if (i >= count) continue;
        const auto v = static_cast<std::uint32_t>(y_end[j]);
        lanes[i]->r = Wrap ? v : v * 10u;
        lanes[i]->d = static_cast<std::uint64_t>(d_end[j]);
    }
}

using quotients::minus_half_plus;
using quotients::ten_by_2_32;
using quotients::two_32;

// The chains, V vectors of four lanes. Without Wrap a lane's remainder is kept as
// y = r / 10 (every remainder is then a multiple of ten) and the step is
//     q = floor(10 y / d),  y = 10 y + f - q d;
// with Wrap it is kept as r itself, and
//     q = floor(r / d),  u = r - q d + f,  r = 10 u - 2^32 floor(10 u / 2^32).
// Every value is a whole number below 2^36 and every step exact.
template <int V, bool Wrap>
[[gnu::target("avx2,fma")]] void chains_avx2(stream* const* lanes, int count, std::uint32_t len,
                                             const byte_row* feed, vector_rows& w) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d ten = _mm256_set1_pd(10.0);
    const __m256d bias = _mm256_set1_pd(Wrap ? quotient_bias : 10.0 * quotient_bias);
    const __m256d minus_half = _mm256_set1_pd(-0.5);
    const __m256d whole = _mm256_set1_pd(whole_numbers);
    const __m256d scale = _mm256_set1_pd(ten_by_2_32);
    const __m256d offset = _mm256_set1_pd(minus_half_plus);
    const __m256d wrap = _mm256_set1_pd(two_32);
    __m256d y[V], d[V];
    for (int g = 0; g < V; ++g) {
        alignas(32) double y0[4], d0[4];
        chains_from<4, Wrap>(lanes, count, 4 * g, y0, d0);
        y[g] = _mm256_load_pd(y0);
        d[g] = _mm256_load_pd(d0);
    }
    for (std::uint32_t k = 0; k < len; ++k) {
        for (int g = 0; g < V; ++g) {
            std::int32_t four;
            std::memcpy(&four, &feed[k][4 * g], sizeof four);
            const __m256d f = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
            __m256d inv = _mm256_cvtps_pd(_mm_rcp_ps(_mm256_cvtpd_ps(d[g])));
            inv = _mm256_fmadd_pd(inv, _mm256_fnmadd_pd(d[g], inv, one), inv);
            inv = _mm256_fmadd_pd(inv, _mm256_fnmadd_pd(d[g], inv, one), inv);
            inv = _mm256_mul_pd(inv, bias);
            // The floor, as rounding to the nearest after taking off a half.
            const __m256d q =
                _mm256_sub_pd(_mm256_add_pd(_mm256_fmadd_pd(y[g], inv, minus_half), whole), whole);
            _mm_store_si128(reinterpret_cast<__m128i*>(&w.quotient[k][4 * g]),
                            _mm256_cvtpd_epi32(q));
            if constexpr (Wrap) {
                const __m256d u = _mm256_fnmadd_pd(q, d[g], _mm256_add_pd(y[g], f));
                const __m256d laps =
                    _mm256_sub_pd(_mm256_add_pd(_mm256_fmadd_pd(u, scale, offset), whole), whole);
                y[g] = _mm256_fnmadd_pd(laps, wrap, _mm256_mul_pd(u, ten));
            } else {
                y[g] = _mm256_fnmadd_pd(q, d[g], _mm256_fmadd_pd(y[g], ten, f));
            }
            d[g] = _mm256_add_pd(d[g], f);
        }
    }
    for (int g = 0; g < V; ++g) {
        alignas(32) double y_end[4], d_end[4];
        _mm256_store_pd(y_end, y[g]);
        _mm256_store_pd(d_end, d[g]);
        chains_to<4, Wrap>(lanes, count, 4 * g, y_end, d_end);
    }
}

// GCC 12's AVX-512 intrinsics start from an undefined register, which it then reports
// as maybe uninitialized; the intrinsics are correct.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The same in vectors of eight lanes, where the processor has AVX-512. Its estimate of
// the reciprocal is in double precision to 2^-14, which two Newton steps take to the
// last bits. The digits go straight to bytes.
template <int V, bool Wrap>
[[gnu::target("avx512f,avx2,fma")]] void chains_avx512(stream* const* lanes, int count,
                                                       std::uint32_t len, const byte_row* feed,
                                                       vector_rows& w) {
    __m512d y[V], d[V];
    for (int g = 0; g < V; ++g) {
        alignas(64) double y0[8], d0[8];
        chains_from<8, Wrap>(lanes, count, 8 * g, y0, d0);
        y[g] = _mm512_load_pd(y0);
        d[g] = _mm512_load_pd(d0);
    }
    for (std::uint32_t k = 0; k < len; ++k) {
        for (int g = 0; g < V; ++g) {
            const __m512d f = _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&feed[k][8 * g]))));
            __m512d q;
            const __m512d q_whole = quotients::chain_step<Wrap>(y[g], d[g], f, q);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&w.digit[k][8 * g]),
                             _mm512_cvtepi64_epi8(_mm512_castpd_si512(q_whole)));
        }
    }
    for (int g = 0; g < V; ++g) {
        alignas(64) double y_end[8], d_end[8];
        _mm512_store_pd(y_end, y[g]);
        _mm512_store_pd(d_end, d[g]);
        chains_to<8, Wrap>(lanes, count, 8 * g, y_end, d_end);
    }
}

// Nine to twelve chains without a wrap: eight in a vector of eight and the rest in one
// of four, whose step costs about half as much as a whole second vector of eight. The
// four take the floor as the AVX2 loop does (a half off, then rounding to the nearest).
// The feed is in w's values where Values holds, else in `feed`; the quotients go to w's
// values.
struct twelve_chains {
    __m512d y, d;
    __m256d y4, d4;
};

// The chains' starting values from the lanes, and the lanes' end values back.
[[gnu::target("avx512f,avx512vl,avx2,fma")]] inline twelve_chains twelve_from(stream* const* lanes,
                                                                              int count) {
    alignas(64) double y0[8], d0[8];
    chains_from<8, false>(lanes, count, 0, y0, d0);
    alignas(32) double y1[4], d1[4];
    chains_from<4, false>(lanes, count, 8, y1, d1);
    return {_mm512_load_pd(y0), _mm512_load_pd(d0), _mm256_load_pd(y1), _mm256_load_pd(d1)};
}

[[gnu::target("avx512f,avx512vl,avx2,fma")]] inline void twelve_to(const twelve_chains& c,
                                                                   stream* const* lanes,
                                                                   int count) {
    alignas(64) double y_end[8], d_end[8];
    _mm512_store_pd(y_end, c.y);
    _mm512_store_pd(d_end, c.d);
    chains_to<8, false>(lanes, count, 0, y_end, d_end);
    alignas(32) double y4_end[4], d4_end[4];
    _mm256_store_pd(y4_end, c.y4);
    _mm256_store_pd(d4_end, c.d4);
    chains_to<4, false>(lanes, count, 8, y4_end, d4_end);
}

// Position k: the quotients plus 1.5 * 2^52 of the eight and of the four.
template <bool Values>
[[gnu::target("avx512f,avx512vl,avx2,fma"), gnu::always_inline]] inline void twelve_step(
    twelve_chains& c, const byte_row* feed, vector_rows& w, std::uint32_t k, __m512d& q_whole,
    __m256d& q4_whole) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d ten = _mm256_set1_pd(10.0);
    const __m256d bias = _mm256_set1_pd(10.0 * quotient_bias);
    const __m256d minus_half = _mm256_set1_pd(-0.5);
    const __m256d whole = _mm256_set1_pd(whole_numbers);
    __m512d f;
    __m256d f4;
    if constexpr (Values) {
        f = _mm512_load_pd(w.value_eight[k]);
        f4 = _mm256_load_pd(w.value_four[k]);
    } else {
        f = _mm512_cvtepi32_pd(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&feed[k][0]))));
        std::int32_t four;
        std::memcpy(&four, &feed[k][8], sizeof four);
        f4 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
    }
    __m512d q;
    q_whole = quotients::chain_step<false>(c.y, c.d, f, q);
    _mm512_store_pd(w.value_eight[k], q);
    __m256d inv = _mm256_rcp14_pd(c.d4);
    inv = _mm256_fmadd_pd(inv, _mm256_fnmadd_pd(c.d4, inv, one), inv);
    inv = _mm256_fmadd_pd(inv, _mm256_fnmadd_pd(c.d4, inv, one), inv);
    inv = _mm256_mul_pd(inv, bias);
    q4_whole = _mm256_add_pd(_mm256_fmadd_pd(c.y4, inv, minus_half), whole);
    const __m256d q4 = _mm256_sub_pd(q4_whole, whole);
    _mm256_store_pd(w.value_four[k], q4);
    c.y4 = _mm256_fnmadd_pd(q4, c.d4, _mm256_fmadd_pd(c.y4, ten, f4));
    c.d4 = _mm256_add_pd(c.d4, f4);
}

// The digits as bytes to w's digit rows, a position at a time.
template <bool Values>
[[gnu::target("avx512f,avx512vl,avx2,fma")]] void chains_avx512_twelve(stream* const* lanes,
                                                                       int count, std::uint32_t len,
                                                                       const byte_row* feed,
                                                                       vector_rows& w) {
    twelve_chains c = twelve_from(lanes, count);
    for (std::uint32_t k = 0; k < len; ++k) {
        __m512d q_whole;
        __m256d q4_whole;
        twelve_step<Values>(c, feed, w, k, q_whole, q4_whole);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&w.digit[k][0]),
                         _mm512_cvtepi64_epi8(_mm512_castpd_si512(q_whole)));
        const std::int32_t digits4 =
            _mm_cvtsi128_si32(_mm256_cvtepi64_epi8(_mm256_castpd_si256(q4_whole)));
        std::memcpy(&w.digit[k][8], &digits4, sizeof digits4);
    }
    twelve_to(c, lanes, count);
}

// The same with the digits as bytes to w's rows of eight and of four, two positions at
// a time: one byte permute takes the low bytes of both positions' quotients, where
// taking them one position at a time costs two operations a position on the port the
// chains are short of.
template <bool Values>
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2,fma")]] void chains_avx512_twelve_split(
    stream* const* lanes, int count, std::uint32_t len, const byte_row* feed, vector_rows& w) {
    // Byte i of the first half of two vectors' 128 bytes is byte 0 of element i, of the
    // second half element i - 8 (i - 4 for the four).
    alignas(64) static constexpr auto low = [] {
        struct {
            std::uint8_t eight[64], four[64];
        } o{};
        for (unsigned i = 0; i < 16; ++i)
            o.eight[i] = static_cast<std::uint8_t>(i < 8 ? 8 * i : 64 + 8 * (i - 8));
        for (unsigned i = 0; i < 8; ++i)
            o.four[i] = static_cast<std::uint8_t>(i < 4 ? 8 * i : 64 + 8 * (i - 4));
        return o;
    }();
    const __m512i low_eight = _mm512_load_si512(low.eight), low_four = _mm512_load_si512(low.four);
    twelve_chains c = twelve_from(lanes, count);
    std::uint32_t k = 0;
    for (; k + 2 <= len; k += 2) {
        __m512d a, b;
        __m256d a4, b4;
        twelve_step<Values>(c, feed, w, k, a, a4);
        twelve_step<Values>(c, feed, w, k + 1, b, b4);
        const __m512i eight =
            _mm512_permutex2var_epi8(_mm512_castpd_si512(a), low_eight, _mm512_castpd_si512(b));
        _mm_store_si128(reinterpret_cast<__m128i*>(w.digit_eight[k]),
                        _mm512_castsi512_si128(eight));
        const __m512i four =
            _mm512_permutex2var_epi8(_mm512_castsi256_si512(_mm256_castpd_si256(a4)), low_four,
                                     _mm512_castsi256_si512(_mm256_castpd_si256(b4)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(w.digit_four[k]), _mm512_castsi512_si128(four));
    }
    if (k < len) {
        __m512d a;
        __m256d a4;
        twelve_step<Values>(c, feed, w, k, a, a4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(w.digit_eight[k]),
                         _mm512_cvtepi64_epi8(_mm512_castpd_si512(a)));
        const std::int32_t digits4 =
            _mm_cvtsi128_si32(_mm256_cvtepi64_epi8(_mm256_castpd_si256(a4)));
        std::memcpy(w.digit_four[k], &digits4, sizeof digits4);
    }
    twelve_to(c, lanes, count);
}

template <bool Wrap>
[[gnu::target("avx2,fma")]] void pass_avx2(stream* const* lanes, int count, std::uint32_t len,
                                           vector_rows& w) {
    bool values = false;
    const byte_row* feed = feed_rows(lanes, count, len, w, false, values);
    w.values_kept = false;
    w.bytes_kept = true;
    if (count <= 4)
        chains_avx2<1, Wrap>(lanes, count, len, feed, w);
    else if (count <= 8)
        chains_avx2<2, Wrap>(lanes, count, len, feed, w);
    else
        chains_avx2<3, Wrap>(lanes, count, len, feed, w);
    pack_digits(len, w);
    digits_out(lanes, count, len, w);
}

// Sixteen positions of up to four lanes, from a vector that holds each lane's sixteen
// digits in turn, to the lanes' streams from position k on: `valid` of them.
[[gnu::target("avx512f,avx512bw,avx512vl")]] inline void store_lanes(stream* const* lanes,
                                                                     int count, std::uint32_t k,
                                                                     std::uint32_t valid,
                                                                     __m512i turned) {
    const __m128i lane[4] = {_mm512_castsi512_si128(turned), _mm512_extracti32x4_epi32(turned, 1),
                             _mm512_extracti32x4_epi32(turned, 2),
                             _mm512_extracti32x4_epi32(turned, 3)};
    for (int l = 0; l < count; ++l) {
        const stream& s = *lanes[l];
        auto* to = reinterpret_cast<__m128i*>(s.digits + s.pos + k);
        // At the end of a stream nothing may be written from its position N on.
        if (valid == 16)
            _mm_storeu_si128(to, lane[l]);
        else
            _mm_mask_storeu_epi8(to, static_cast<__mmask16>((1u << valid) - 1), lane[l]);
    }
}

// digits_out with AVX-512's byte permutes (VBMI), sixteen positions at a time: each
// vector of the result holds four lanes' sixteen digits, taken from the rows of the
// first eight positions and of the last eight by one permute each, and every lane's
// sixteen go to its stream in one store, as many as the pass has.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] void digits_out_wide(stream* const* lanes,
                                                                             int count,
                                                                             std::uint32_t len,
                                                                             vector_rows& w) {
    // Byte 16 l + p of group g: lane 4 g + l at position p, which is byte 16 (p % 8) +
    // 4 g + l of the eight rows from position 0 or from 8.
    alignas(64) static constexpr auto order = [] {
        struct {
            std::uint8_t group[4][64];
        } o{};
        for (unsigned g = 0; g < 4; ++g)
            for (unsigned l = 0; l < 4; ++l)
                for (unsigned p = 0; p < 16; ++p)
                    o.group[g][16 * l + p] = static_cast<std::uint8_t>(16 * (p % 8) + 4 * g + l);
        return o;
    }();
    // The elements of positions 8 to 15 in each lane's sixteen.
    constexpr __mmask64 second_eight = 0xFF00FF00FF00FF00ull;
    const int groups = (count + 3) / 4;
    for (std::uint32_t k = 0; k < len; k += 16) {
        // Rows past the pass's end hold whatever they held: nothing is stored from them.
        const __m512i rows[4] = {_mm512_load_si512(w.digit[k]), _mm512_load_si512(w.digit[k + 4]),
                                 _mm512_load_si512(w.digit[k + 8]),
                                 _mm512_load_si512(w.digit[k + 12])};
        const std::uint32_t valid = std::min<std::uint32_t>(16, len - k);
        for (int g = 0; g < groups; ++g) {
            const __m512i at = _mm512_load_si512(order.group[g]);
            const __m512i turned =
                _mm512_mask_blend_epi8(second_eight, _mm512_permutex2var_epi8(rows[0], at, rows[1]),
                                       _mm512_permutex2var_epi8(rows[2], at, rows[3]));
            store_lanes(lanes + 4 * g, std::min(4, count - 4 * g), k, valid, turned);
        }
    }
}

// digits_out for the pass of eight and four chains, from its rows of eight and of four:
// sixteen positions of the eight are two vectors, of the four one, and each vector of
// the result (four lanes' sixteen digits) is one permute of them.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] void digits_out_twelve(stream* const* lanes,
                                                                               int count,
                                                                               std::uint32_t len,
                                                                               vector_rows& w) {
    // Byte 16 l + p: lane 4 g + l at position p, byte 8 p + 4 g + l of the rows of eight
    // (g = 0, 1) and byte 4 p + l of the rows of four.
    alignas(64) static constexpr auto order = [] {
        struct {
            std::uint8_t group[3][64];
        } o{};
        for (unsigned l = 0; l < 4; ++l)
            for (unsigned p = 0; p < 16; ++p) {
                o.group[0][16 * l + p] = static_cast<std::uint8_t>(8 * p + l);
                o.group[1][16 * l + p] = static_cast<std::uint8_t>(8 * p + 4 + l);
                o.group[2][16 * l + p] = static_cast<std::uint8_t>(4 * p + l);
            }
        return o;
    }();
    for (std::uint32_t k = 0; k < len; k += 16) {
        // Rows past the pass's end hold whatever they held: nothing is stored from them.
        const __m512i first = _mm512_load_si512(w.digit_eight[k]);
        const __m512i second = _mm512_load_si512(w.digit_eight[k + 8]);
        const __m512i four = _mm512_load_si512(w.digit_four[k]);
        const std::uint32_t valid = std::min<std::uint32_t>(16, len - k);
        store_lanes(lanes, 4, k, valid,
                    _mm512_permutex2var_epi8(first, _mm512_load_si512(order.group[0]), second));
        store_lanes(lanes + 4, 4, k, valid,
                    _mm512_permutex2var_epi8(first, _mm512_load_si512(order.group[1]), second));
        store_lanes(lanes + 8, count - 8, k, valid,
                    _mm512_permutexvar_epi8(_mm512_load_si512(order.group[2]), four));
    }
}

#pragma GCC diagnostic pop

template <bool Wrap, bool Vbmi>
[[gnu::target("avx512f,avx2,fma")]] void pass_avx512(stream* const* lanes, int count,
                                                     std::uint32_t len, vector_rows& w) {
    const bool twelve = !Wrap && count > 8 && count <= 12;
    bool values = false;
    const byte_row* feed = feed_rows(lanes, count, len, w, twelve, values);
    w.values_kept = twelve;
    w.bytes_kept = !(twelve && Vbmi);
    if (!twelve) {
        if (count <= 8)
            chains_avx512<1, Wrap>(lanes, count, len, feed, w);
        else
            chains_avx512<2, Wrap>(lanes, count, len, feed, w);
        if constexpr (Vbmi)
            digits_out_wide(lanes, count, len, w);
        else
            digits_out(lanes, count, len, w);
        return;
    }
    if constexpr (Vbmi) {
        if (values)
            chains_avx512_twelve_split<true>(lanes, count, len, feed, w);
        else
            chains_avx512_twelve_split<false>(lanes, count, len, feed, w);
        digits_out_twelve(lanes, count, len, w);
    } else {
        if (values)
            chains_avx512_twelve<true>(lanes, count, len, feed, w);
        else
            chains_avx512_twelve<false>(lanes, count, len, feed, w);
        digits_out(lanes, count, len, w);
    }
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
    // The vector pass for any divisor below 2^32, or null for the rows and chains above.
    pass_fn pass_wrap;
};

template <int... K>
constexpr kernels portable_kernels(std::integer_sequence<int, K...>) {
    return {{nullptr, chain_portable<K + 1>...},
            fill_wrap_portable,
            {nullptr, chain_no_wrap_portable<K + 1>...},
            fill_no_wrap_portable,
            nullptr,
            nullptr};
}
#ifdef KRY_X86
// The vector passes take every pass of the fast path; rows and chains stay unused.
constexpr kernels avx2_kernels{{}, nullptr, {}, nullptr, pass_avx2<false>, pass_avx2<true>};
constexpr kernels avx512_kernels{
    {}, nullptr, {}, nullptr, pass_avx512<false, false>, pass_avx512<true, false>};
constexpr kernels avx512_vbmi_kernels{
    {}, nullptr, {}, nullptr, pass_avx512<false, true>, pass_avx512<true, true>};
#endif

const kernels& active_kernels() {
    static const kernels portable = portable_kernels(std::make_integer_sequence<int, window>());
#ifdef KRY_X86
    static const bool has_avx512 = __builtin_cpu_supports("avx512f");
    static const bool has_vbmi = __builtin_cpu_supports("avx512bw") &&
                                 __builtin_cpu_supports("avx512vl") &&
                                 __builtin_cpu_supports("avx512vbmi");
    if (!vector_kernels_in_use()) return portable;
    if (chosen_kernels() != kernel_choice::avx2 && has_avx512)
        return has_vbmi && chosen_kernels() != kernel_choice::avx512_without_permutes
                   ? avx512_vbmi_kernels
                   : avx512_kernels;
    return avx2_kernels;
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

#ifdef KRY_X86
// Sums of 32 digits at a time (each sum fits 16 bits), then sixteen, then one by one.
[[gnu::target("avx2")]] std::uint32_t digit_sum_avx2(const std::uint8_t* f, std::uint32_t len) {
    __m256i sums = _mm256_setzero_si256();
    std::uint32_t k = 0;
    for (; k + 32 <= len; k += 32)
        sums = _mm256_add_epi64(
            sums, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + k)),
                                  _mm256_setzero_si256()));
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    if (k + 16 <= len) {
        half = _mm_add_epi64(half,
                             _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f + k)),
                                          _mm_setzero_si128()));
        k += 16;
    }
    auto sum = static_cast<std::uint32_t>(_mm_cvtsi128_si64(half) +
                                          _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
    for (; k < len; ++k) sum += f[k];
    return sum;
}
#endif

// The sum of len feed digits.
std::uint32_t digit_sum(const std::uint8_t* f, std::uint32_t len) {
#ifdef KRY_X86
    if (vector_kernels_in_use()) return digit_sum_avx2(f, len);
#endif
    std::uint32_t sum = 0;
    for (std::uint32_t k = 0; k < len; ++k) sum += f[k];
    return sum;
}

// Checks one lane's next len positions: false when a divisor among them would pass
// 2^32 - 1, so that the stream must leave the fast path. no_wrap stays true only while
// the divisor after them is small enough for the loop in doubles. sum is set to the
// feed's sum, to be added to the divisor, where sum_needed; otherwise it may be left
// unset: a divisor far enough below both limits needs no sum for the checks, and the
// vector passes give their divisors back.
bool fits_fast_path(const stream& s, std::uint32_t len, bool sum_needed, bool& no_wrap,
                    std::uint32_t& sum) {
    if (!sum_needed && s.d + quotients::largest_feed * len <= no_wrap_divisor) return true;
    const std::uint8_t* f = s.feed + s.pos;
    sum = digit_sum(f, len);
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
        // The vector passes give their divisors back; the rows need the feed's sums.
        const bool sum_needed = kern.pass_no_wrap == nullptr || kern.pass_wrap == nullptr;
        for (int i = 0; i < lanes; ++i) {
            stream& s = *lane[i];
            if (!fits_fast_path(s, len, sum_needed, no_wrap, feed_sum[kept])) {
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
        const pass_fn pass = no_wrap ? kern.pass_no_wrap : kern.pass_wrap;
        if (pass != nullptr) {
            pass(lane, lanes, len, p.vector);
            kept = 0;
            for (int i = 0; i < lanes; ++i) {
                stream& s = *lane[i];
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

bool vector_kernels_in_use() {
    return chosen_kernels() != kernel_choice::portable && vector_kernels_available();
}

bool wide_scans_in_use() {
#ifdef KRY_X86
    static const bool available =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2");
    return available && vector_kernels_in_use() && chosen_kernels() != kernel_choice::avx2;
#else
    return false;
#endif
}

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

namespace {

// Whether this process may run on two processors at once: on one, the two threads would
// only take turns.
bool two_processors() {
    static const bool two = [] {
#ifdef __linux__
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) >= 2;
#endif
        return std::thread::hardware_concurrency() >= 2;
    }();
    return two;
}

// How run_streams computes the streams for a consumer of this taking_cost: in lanes
// (with how they use the threads), or else on the ten-stream wavefront.
bool lanes_for(double taking_cost, lanes_threads& threads) {
    // Where taking the streams is most of the work, the second thread is better used
    // for it alone (as enciphering uses it for the trace). Measured at 64 KiB: lanes on
    // two threads are the faster from N = 2500 for deciphering and from about 5000 for
    // enciphering with its trace.
    constexpr double most = 2.5;
    // On one processor, the lanes on the calling thread alone (their two banks in step,
    // sixteen chains in flight) beat the wavefront (ten) where taking the streams costs
    // at most about as much as computing them: deciphering from about N = 6000, and
    // enciphering with its trace from about 11000 (measured at 64 KiB).
    constexpr double most_alone = 1.0;
    if (!lanes_available()) return false;
    switch (chosen_kernels()) {
        case kernel_choice::best:
            if (two_processors()) {
                threads = lanes_threads::adapt;
                return taking_cost <= most;
            }
            threads = lanes_threads::alone;
            return taking_cost <= most_alone;
        case kernel_choice::two_threads:
            threads = lanes_threads::two;
            return two_processors();
        case kernel_choice::lanes_alone:
            threads = lanes_threads::alone;
            return true;
        case kernel_choice::lanes_switching:
            threads = lanes_threads::switching;
            return true;
        default:
            return false;
    }
}

}  // namespace

bool runs_in_lanes(double taking_cost) {
    lanes_threads threads{};
    return lanes_for(taking_cost, threads);
}

void run_streams(const key& keys, std::uint16_t n, stream_consumer& consumer) {
    lanes_threads threads{};
    if (lanes_for(consumer.taking_cost(), threads))
        return run_streams_in_lanes(keys, n, consumer, threads);
    auto p = std::make_unique<pipeline>();
    const kernels& kern = active_kernels();
    const std::uint32_t tile = (n + tiles_per_stream - 1) / tiles_per_stream;

    // The imaginary fractions as they grow during the run; the consumer grows the key's.
    std::uint32_t if_numerator[records_per_key], if_divisor[records_per_key];
    for (unsigned j = 0; j < records_per_key; ++j) {
        if_numerator[j] = keys[j].IF_numerator;
        if_divisor[j] = keys[j].IF_divisor;
    }

    stream_sequence sequence(keys);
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
        const bool more = sequence.more();
        if (!more && done == started) {
            if (open_block < records_per_key) consumer.block_end(open_block);
            return;
        }
        // Start the next stream when it has a slot and its record's fraction is final.
        std::uint32_t before = 0;
        if (!any_failed && more && started - done < window &&
            (!sequence.needs_total(before) || before < bytes_done)) {
            stream& s = p->streams[started % ring];
            s = stream{};
            s.digits = p->slot[started % ring];
            s.block = sequence.block();
            std::uint32_t numerator = 0;
            if (sequence.real()) {
                s.real = true;
                s.feed = p->zeros;
                numerator = keys[s.block].Real_numerator;
                s.d = keys[s.block].Real_divisor;
            } else {
                s.m = sequence.byte();
                s.feed = p->slot[(started + ring - 1) % ring];
                const unsigned j = s.m % records_per_key;
                numerator = if_numerator[j];
                s.d = if_divisor[j];
            }
            sequence.take();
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
