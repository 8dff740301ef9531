// The streams of a run in sixteen lanes on two threads.
//
// Lane i always computes the same positions of a stream, its tile (lanes 0 to 15 in
// order cover positions 0 to N - 1), and every step each stream moves on to the next
// lane: a stream enters lane 0, leaves lane 15 complete sixteen steps later, and in each
// step the stream entering is the one after the stream that entered the step before. So
// the feed of the stream in lane i, the digits of the stream before it at the same
// positions, is what lane i computed in the step before: the digits stay in place, one
// column per lane, in doubles, and each step overwrites a lane's column with the digits
// it reads as feed. A lane without a stream (a bubble) leaves its column as it was, so
// the stream after it still finds the digits of the stream before it.
//
// A stream may enter only when its record's imaginary fraction is final: byte m needs
// the SDFS total of byte m - 10. That total is usually decided long before byte m - 10's
// stream is complete (enciphering's scan ends where the byte meets SABV, deciphering's
// at its cipher value), and the consumer says so (early_total), so that up to sixteen
// streams run at once instead of ten. When the total is not known yet, a bubble enters.
//
// Lanes 0 to 7 run on a thread of their own, which also decides which stream enters;
// lanes 8 to 15 run on the calling thread, one step behind, each step taking on the
// stream that left lane 7, and their tiles are shorter by what the calling thread's
// other work costs (the consumer's taking_cost). Every stream's digits are also
// written, as bytes, into a slot of the stream's own, sixteen positions at a time. The
// calling thread hands the streams on besides: it asks the consumer for early totals
// and hands complete streams on in order; its scans read the slots, and only as far as
// they need.
#include "kry/engine/lanes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "kry/engine/digits.h"
#include "kry/engine/quotients.h"
#include "kry/engine/stream_sequence.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KRY_LANES 1
#endif

namespace kry {

#ifndef KRY_LANES

bool lanes_available() {
    return false;
}

void run_streams_in_lanes(const key&, std::uint16_t, stream_consumer&, lanes_threads) {}

#else

namespace {

constexpr unsigned lanes = 16;
// Lanes of each thread: one vector of eight doubles.
constexpr unsigned bank_lanes = 8;
// Steps the calling thread may fall behind before the computing thread waits.
constexpr unsigned record_steps = 4;
// Streams between entering lane 0 and being handed on: sixteen in the lanes, the rest
// for the calling thread's lag.
constexpr unsigned held_streams = 24;
// SDFS totals on their way to the thread that starts the streams.
constexpr unsigned total_ring = 64;
// The first lane after whose tile a byte's total is asked for early: no select hit
// comes before position 300.
constexpr unsigned first_early = 1;

// ---------------------------------------------------------------------------------
// One step of eight lanes, positions 0 to `len` - 1 of every lane's tile, in place in
// the columns (eight doubles a position): the feed is read from `column` and the
// lane's digit written back where the lane is live; `fed` lanes read their feed (the
// others, real streams, read zeros). Sixteen positions at a time, the digits are
// turned over and lane i's go to to[i] as bytes, as many as count[i] (none where to[i]
// is null). Remainders and divisors come from and go back to r and d. Without Wrap no
// remainder times ten passes 2^32 and a remainder is kept as r / 10; with it, as r,
// reduced modulo 2^32 at every position.

// GCC 12's AVX-512 intrinsics start from an undefined register, which it then reports
// as maybe uninitialized; the intrinsics are correct.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

struct lane_outputs {
    std::uint8_t* to[bank_lanes];
    std::uint32_t count[bank_lanes];
};

// Byte 0 of each of the eight doubles, in the low half: a whole number from 1.5 * 2^52
// on holds itself in its low byte.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx2,fma")]] inline __m128i low_bytes(__m512d a) {
    alignas(64) static constexpr std::uint8_t low[64] = {0, 8, 16, 24, 32, 40, 48, 56};
    return _mm512_castsi512_si128(
        _mm512_permutexvar_epi8(_mm512_load_si512(low), _mm512_castpd_si512(a)));
}

// The digits of sixteen positions, eight bytes a position (a byte a lane), turned over
// into sixteen bytes a lane and written to the lanes' outputs from position k on.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx2,fma")]] inline void write_block(
    const std::uint8_t* block, std::uint32_t k, const lane_outputs& out) {
    // Byte 16 i + p of the result is lane i's digit at position p: byte 8 p + i of the
    // block. Lanes 0 to 3 come out in one vector, lanes 4 to 7 in the other.
    alignas(64) static constexpr auto order = [] {
        struct {
            std::uint8_t low[64], high[64];
        } o{};
        for (unsigned i = 0; i < 4; ++i)
            for (unsigned p = 0; p < 16; ++p) {
                o.low[16 * i + p] = static_cast<std::uint8_t>(8 * p + i);
                o.high[16 * i + p] = static_cast<std::uint8_t>(8 * p + i + 4);
            }
        return o;
    }();
    const __m512i first = _mm512_load_si512(block), second = _mm512_load_si512(block + 64);
    const __m512i turned[2] = {
        _mm512_permutex2var_epi8(first, _mm512_load_si512(order.low), second),
        _mm512_permutex2var_epi8(first, _mm512_load_si512(order.high), second)};
    for (unsigned i = 0; i < bank_lanes; ++i) {
        if (out.to[i] == nullptr || out.count[i] <= k) continue;
        const std::uint32_t count = std::min<std::uint32_t>(16, out.count[i] - k);
        // A store of the lane's sixteen bytes alone, from the vector in place: the
        // bytes of the other lanes are masked off, so nothing else is touched.
        const unsigned at = 16 * (i % 4);
        const __mmask64 bytes = ((count == 16 ? 0xFFFFull : (1ull << count) - 1)) << at;
        const auto to = reinterpret_cast<std::uintptr_t>(out.to[i] + k) - at;
        _mm512_mask_storeu_epi8(reinterpret_cast<void*>(to), bytes, turned[i / 4]);
    }
}

// Positions `from` (a multiple of 16) to `len` - 1.
template <bool Wrap>
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx2,fma")]] void lane_step(
    double* column, std::uint32_t from, std::uint32_t len, double* r, double* d, std::uint8_t live,
    std::uint8_t fed, const lane_outputs& out) {
    const __m512d ten = _mm512_set1_pd(10.0);
    __m512d y = _mm512_load_pd(r);
    if constexpr (!Wrap) y = _mm512_div_pd(y, ten);
    __m512d dv = _mm512_load_pd(d);
    alignas(64) std::uint8_t digits[16 * bank_lanes] = {};
    for (std::uint32_t k0 = from; k0 < len; k0 += 16) {
        const std::uint32_t block = std::min<std::uint32_t>(16, len - k0);
        for (std::uint32_t j = 0; j < block; ++j) {
            double* row = column + std::size_t{bank_lanes} * (k0 + j);
            const __m512d f = _mm512_maskz_load_pd(fed, row);
            __m512d q;
            const __m512d q_whole = quotients::chain_step<Wrap>(y, dv, f, q);
            _mm512_mask_store_pd(row, live, q);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(digits + bank_lanes * j),
                             low_bytes(q_whole));
        }
        write_block(digits, k0, out);
    }
    _mm512_store_pd(r, Wrap ? y : _mm512_mul_pd(y, ten));
    _mm512_store_pd(d, dv);
}

// The eight lanes of one step and of another together, positions 0 to `len` - 1 (a
// multiple of 16) of both: two chains of vectors in flight on one thread, where one
// alone waits on its own latency. Each as lane_step.
struct bank_step {
    double* column;
    double* r;
    double* d;
    std::uint8_t live, fed;
    const lane_outputs* out;
};

template <bool WrapA, bool WrapB>
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx2,fma")]] void lane_step_pair(const bank_step& a,
                                                                            const bank_step& b,
                                                                            std::uint32_t len) {
    const __m512d ten = _mm512_set1_pd(10.0);
    __m512d ya = _mm512_load_pd(a.r), yb = _mm512_load_pd(b.r);
    if constexpr (!WrapA) ya = _mm512_div_pd(ya, ten);
    if constexpr (!WrapB) yb = _mm512_div_pd(yb, ten);
    __m512d da = _mm512_load_pd(a.d), db = _mm512_load_pd(b.d);
    alignas(64) std::uint8_t digits_a[16 * bank_lanes] = {}, digits_b[16 * bank_lanes] = {};
    for (std::uint32_t k0 = 0; k0 < len; k0 += 16) {
        for (std::uint32_t j = 0; j < 16; ++j) {
            double* row_a = a.column + std::size_t{bank_lanes} * (k0 + j);
            double* row_b = b.column + std::size_t{bank_lanes} * (k0 + j);
            const __m512d fa = _mm512_maskz_load_pd(a.fed, row_a);
            const __m512d fb = _mm512_maskz_load_pd(b.fed, row_b);
            __m512d qa, qb;
            const __m512d qa_whole = quotients::chain_step<WrapA>(ya, da, fa, qa);
            const __m512d qb_whole = quotients::chain_step<WrapB>(yb, db, fb, qb);
            _mm512_mask_store_pd(row_a, a.live, qa);
            _mm512_mask_store_pd(row_b, b.live, qb);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(digits_a + bank_lanes * j),
                             low_bytes(qa_whole));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(digits_b + bank_lanes * j),
                             low_bytes(qb_whole));
        }
        write_block(digits_a, k0, *a.out);
        write_block(digits_b, k0, *b.out);
    }
    _mm512_store_pd(a.r, WrapA ? ya : _mm512_mul_pd(ya, ten));
    _mm512_store_pd(a.d, da);
    _mm512_store_pd(b.r, WrapB ? yb : _mm512_mul_pd(yb, ten));
    _mm512_store_pd(b.d, db);
}

#pragma GCC diagnostic pop

// What one side moves whenever it has published something, for the other to wait on.
// The library's atomic wait where it sleeps on the system's own futex; elsewhere
// (Windows) its fallback can miss a wake-up and leave both sides asleep, so a mutex
// and a condition variable carry the news there, and only to a side that sleeps: the
// side that tells takes the mutex only when it sees a sleeper (under wine every use of
// them is a call to wine's server).
class news_word {
  public:
    std::uint32_t load() const { return count_.load(); }
#ifdef _WIN32
    void wait(std::uint32_t seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleepers_.fetch_add(1);
        cv_.wait(lock, [&] { return count_.load() != seen; });
        sleepers_.fetch_sub(1);
    }
    void tell() {
        // Sequentially consistent: a sleeper counts itself before it reads the count,
        // and this side moves the count before it reads the sleepers, so one of the two
        // sees the other.
        count_.fetch_add(1);
        if (sleepers_.load() == 0) return;
        { std::lock_guard<std::mutex> lock(mutex_); }
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<std::uint32_t> sleepers_{0};
#else
    void wait(std::uint32_t seen) {
        count_.wait(seen);
    }
    void tell() {
        count_.fetch_add(1);
        count_.notify_all();
    }

  private:
#endif
    std::atomic<std::uint32_t> count_{0};
};

using run_clock = std::chrono::steady_clock;

// How long a side spins before it sleeps: a few steps of the lanes at N = 20000, so that
// a partner that is running is waited for without sleeping, and one that has lost its
// processor is not spun for long (the spinning would keep the processor from it, or
// from whatever else is running).
constexpr auto spin_limit = std::chrono::microseconds(40);

// Waits until ready() holds: a spin first, most waits being short, then sleeps. Returns
// how long it waited (nothing when ready() held at once).
template <class Ready>
run_clock::duration wait_for(news_word& news, Ready&& ready) {
    if (ready()) return {};
    const auto start = run_clock::now();
    for (unsigned spin = 1;; ++spin) {
        _mm_pause();
        if (ready()) return run_clock::now() - start;
        if (spin % 32 == 0 && run_clock::now() - start > spin_limit) break;
    }
    for (;;) {
        const std::uint32_t seen = news.load();
        if (ready()) return run_clock::now() - start;
        news.wait(seen);
    }
}

void tell(news_word& news) {
    news.tell();
}

// Chooses, as a run goes, whether the first lanes run on a thread of their own or on the
// calling thread with the others: by the steps each way makes in the same wall time,
// measured in turns of a few milliseconds. A run starts on two threads. While neither
// waits for the other for more than a fifth of the time, both are being served and
// nothing is tried; otherwise one thread is tried, the faster kept (two threads only when
// they are clearly the faster: a tenth), and the other tried again later, twice as late
// each time it loses. So a processor taken away shows within
// a few milliseconds, one given back at the next try, and a run that has both
// processors to itself does not pay for the tries. (A window that is merely slower
// than the one before proves nothing: on a busy machine the calling thread itself
// loses its processor now and then, whichever way the lanes go.)
class thread_choice {
  public:
    // After `steps` steps of the calling thread, with the first lanes on it (alone) or
    // not, and with the threads' waits for each other so far: whether they should be.
    bool want_alone(std::uint32_t steps, bool alone, run_clock::duration waited) {
        if (steps % check_every != 0) return wanted_;
        const auto now = run_clock::now();
        // A window measures one way only: it starts over when the lanes have moved, and
        // none is judged while they are on their way.
        if (!begun_ || alone != window_alone_) {
            begin(now, steps, alone, waited);
            return wanted_;
        }
        if (wanted_ != alone) return wanted_;
        const auto elapsed = now - window_start_;
        if (elapsed < window || steps - window_steps_ < min_steps) return wanted_;
        const double rate =
            (steps - window_steps_) / std::chrono::duration<double>(elapsed).count();
        const bool served = !alone && (waited - window_waited_) * healthy < elapsed;
        rate_[alone ? 1 : 0] = rate;
        const double other = rate_[alone ? 0 : 1];
        if (trying_) {
            trying_ = false;
            // When in doubt, one thread: it leaves the other processor to the other work.
            if (alone ? rate < other * 0.9 : rate < other * 1.1) {
                wanted_ = !alone;  // the other way was the faster: back to it
                wait_ = std::min<run_clock::duration>(wait_ * 2, longest_wait);
            } else {
                wait_ = shortest_wait;
            }
            next_try_ = now + wait_;
        } else if (served) {
            next_try_ = std::max(next_try_, now + wait_);
        } else if (other == 0.0 || now >= next_try_) {
            trying_ = true;
            wanted_ = !alone;
        }
        begin(now, steps, alone, waited);
        return wanted_;
    }

  private:
    static constexpr std::uint32_t check_every = 4;
    static constexpr std::uint32_t min_steps = 16;
    static constexpr auto window = std::chrono::milliseconds(6);
    static constexpr auto shortest_wait = std::chrono::milliseconds(24);
    static constexpr auto longest_wait = std::chrono::milliseconds(400);
    static constexpr int healthy = 5;      // waits below 1 / healthy of a window: served

    void begin(run_clock::time_point now, std::uint32_t steps, bool alone,
               run_clock::duration waited) {
        begun_ = true;
        window_start_ = now;
        window_steps_ = steps;
        window_alone_ = alone;
        window_waited_ = waited;
    }

    bool begun_ = false;
    bool wanted_ = false;
    bool trying_ = false;
    bool window_alone_ = false;
    run_clock::time_point window_start_, next_try_;
    run_clock::duration window_waited_{};
    std::uint32_t window_steps_ = 0;
    double rate_[2] = {0.0, 0.0};  // steps per second on two threads, on one
    run_clock::duration wait_ = shortest_wait;
};

template <class T>
struct aligned_array {
    explicit aligned_array(std::size_t count)
        : size(count), data(new (std::align_val_t{64}) T[count]()) {}
    aligned_array(const aligned_array&) = delete;
    aligned_array& operator=(const aligned_array&) = delete;
    ~aligned_array() {
        secure_zero(data, size * sizeof(T));
        ::operator delete[](data, std::align_val_t{64});
    }
    std::size_t size;
    T* data;
};

enum class lane_kind : std::uint8_t { empty, fast, exact };

// A stream in a lane.
struct lane_state {
    lane_kind kind = lane_kind::empty;
    bool real = false;
    std::uint32_t e = 0;  // the stream's number in the run
    fed_division exact;   // the state of a stream that takes the division
    double r = 0.0;       // the remainder and divisor of a fast stream (the divisor
    double d = 1.0;       // without its wrap: past 2^32 - 1 the stream turns exact)
};

// Where the streams' digits go: slot e % held_streams holds stream e, zeros past N.
struct stream_slots {
    std::uint8_t* base;
    std::size_t size;
    std::uint8_t* at(std::uint32_t e, std::uint32_t position) const {
        return base + std::size_t{e % held_streams} * size + position;
    }
};

// Eight lanes of `tile` positions each, the first from position `from`: their columns
// and streams, and their step.
class lane_bank {
  public:
    lane_bank(std::uint32_t from, std::uint32_t tile, std::uint16_t n, const stream_slots& slots)
        : tile_(tile),
          slots_(slots),
          columns_(std::size_t{bank_lanes} * tile),
          feed_(tile),
          out_(tile) {
        for (unsigned i = 0; i < bank_lanes; ++i) {
            start_[i] = from + i * tile;
            length_[i] = n > start_[i] ? std::min<std::uint32_t>(tile, n - start_[i]) : 0;
        }
    }
    lane_bank(const lane_bank&) = delete;
    lane_bank& operator=(const lane_bank&) = delete;
    ~lane_bank() {
        secure_zero(lane_, sizeof lane_);
        secure_zero(r_, sizeof r_);
        secure_zero(d_, sizeof d_);
    }

    // Moves every stream on by one lane; `entering` takes the first. The stream that
    // leaves the last lane is dropped: it was handed on after the step before.
    void shift(const lane_state& entering) {
        for (unsigned i = bank_lanes - 1; i > 0; --i) lane_[i] = lane_[i - 1];
        lane_[0] = entering;
    }
    // The position after lane i's tile.
    std::uint32_t end_of(unsigned i) const { return start_[i] + length_[i]; }
    // The stream in the last lane, as it stands after the step.
    const lane_state& last() const { return lane_[bank_lanes - 1]; }
    const lane_state& lane(unsigned i) const { return lane_[i]; }
    // True when a lane but the last holds a stream.
    bool busy_after_shift() const {
        for (unsigned i = 0; i + 1 < bank_lanes; ++i)
            if (lane_[i].kind != lane_kind::empty) return true;
        return false;
    }

    // Computes one step. False when a stream met a divisor of 0: `failed` is its number,
    // and the lanes up to its own are emptied (the streams after it are not needed).
    bool step(std::uint32_t& failed) {
        const plan p = prepare();
        if (p.live != 0) {
            // Past its tile's end (the last lane's may be shorter) a lane goes on
            // computing in vain and writes nothing.
            (p.wrap ? lane_step<true> : lane_step<false>)(columns_.data, 0, tile_, r_, d_, p.live,
                                                          p.fed, p.out);
        }
        return finish(p, failed);
    }

    // A step of this bank and one of `other` together, on one thread, their chains
    // interleaved as far as both tiles go: as step() on each, in any order.
    void step_with(lane_bank& other, bool& ok, std::uint32_t& failed, bool& other_ok,
                   std::uint32_t& other_failed) {
        const plan p = prepare(), q = other.prepare();
        std::uint32_t common = 0;
        if (p.live != 0 && q.live != 0) {
            common = std::min(tile_, other.tile_) / 16 * 16;
            const bank_step a{columns_.data, r_, d_, p.live, p.fed, &p.out};
            const bank_step b{other.columns_.data, other.r_, other.d_, q.live, q.fed, &q.out};
            using pair_fn = void (*)(const bank_step&, const bank_step&, std::uint32_t);
            constexpr pair_fn pairs[2][2] = {{lane_step_pair<false, false>,
                                              lane_step_pair<false, true>},
                                             {lane_step_pair<true, false>,
                                              lane_step_pair<true, true>}};
            if (common != 0) pairs[p.wrap][q.wrap](a, b, common);
        }
        if (p.live != 0 && common < tile_)
            (p.wrap ? lane_step<true> : lane_step<false>)(columns_.data, common, tile_, r_, d_,
                                                          p.live, p.fed, p.out);
        if (q.live != 0 && common < other.tile_)
            (q.wrap ? lane_step<true> : lane_step<false>)(other.columns_.data, common,
                                                          other.tile_, other.r_, other.d_, q.live,
                                                          q.fed, q.out);
        ok = finish(p, failed);
        other_ok = other.finish(q, other_failed);
    }

  private:
    // What a step computes in vectors: the lanes that are live and that are fed, whether
    // remainders times ten may wrap, and where the lanes' digits go.
    struct plan {
        std::uint8_t live = 0, fed = 0;
        bool wrap = false;
        lane_outputs out{};
    };

    // The checks before a step (a lane whose divisor would pass 2^32 - 1 turns exact)
    // and the vectors' remainders and divisors.
    plan prepare() {
        plan p;
        for (unsigned i = 0; i < bank_lanes; ++i) {
            lane_state& lane = lane_[i];
            if (lane.kind == lane_kind::fast) {
                const double bound =
                    lane.real ? 0.0 : static_cast<double>(quotients::largest_feed * length_[i]);
                if (lane.d + bound > quotients::no_wrap_divisor) {
                    double sum = bound;
                    if (lane.d + bound > UINT32_MAX) {
                        std::uint32_t last = 0;
                        sum = feed_sum(i, last);
                        // The divisors divided by are those before the last digit joins;
                        // one that would pass 2^32 - 1 wraps, and the lane takes the
                        // division from here on.
                        if (lane.d + sum - last > UINT32_MAX) {
                            lane.kind = lane_kind::exact;
                            lane.exact = {
                                static_cast<std::uint32_t>(lane.r),
                                static_cast<std::uint32_t>(static_cast<std::uint64_t>(lane.d))};
                        }
                    }
                    if (lane.d + sum > quotients::no_wrap_divisor) p.wrap = true;
                }
            }
            if (lane.kind == lane_kind::fast) {
                p.live |= static_cast<std::uint8_t>(1u << i);
                if (!lane.real) {
                    p.fed |= static_cast<std::uint8_t>(1u << i);
                    p.out.to[i] = slots_.at(lane.e, start_[i]);
                    p.out.count[i] = length_[i];
                }
                r_[i] = lane.r;
                d_[i] = lane.d;
            } else {
                r_[i] = 0.0;  // whole numbers for the lanes computed in vain
                d_[i] = 1.0;
            }
        }
        return p;
    }

    // After the vectors: the remainders and divisors back, the exact lanes' tiles. As
    // step().
    bool finish(const plan& p, std::uint32_t& failed) {
        for (unsigned i = 0; i < bank_lanes; ++i) {
            if ((p.live >> i & 1) == 0) continue;
            lane_[i].r = r_[i];
            lane_[i].d = d_[i];
        }
        int last_failed = -1;
        for (unsigned i = 0; i < bank_lanes; ++i)
            if (lane_[i].kind == lane_kind::exact && !exact_tile(i))
                last_failed = static_cast<int>(i);
        if (last_failed < 0) return true;
        // The earliest stream that failed ends the run.
        failed = lane_[last_failed].e;
        for (int j = 0; j <= last_failed; ++j) lane_[j] = lane_state{};
        return false;
    }

    // Sum of lane i's feed over its tile, and its last digit.
    std::uint32_t feed_sum(unsigned i, std::uint32_t& last) const {
        std::uint32_t sum = 0;
        const double* c = columns_.data + i;
        for (std::uint32_t k = 0; k < length_[i]; ++k)
            sum += static_cast<std::uint32_t>(c[bank_lanes * k]);
        last = static_cast<std::uint32_t>(c[bank_lanes * (length_[i] - 1)]);
        return sum;
    }

    // Lane i's tile by the reference division, for a stream whose divisor has wrapped.
    // False when a divisor reached 0.
    bool exact_tile(unsigned i) {
        lane_state& lane = lane_[i];
        double* c = columns_.data + i;
        const std::uint32_t len = length_[i];
        for (std::uint32_t k = 0; k < len; ++k)
            feed_.data[k] = lane.real ? 0 : static_cast<std::uint8_t>(c[bank_lanes * k]);
        std::uint32_t pos = 0;
        const bool ok = fed_steps(lane.exact, feed_.data, out_.data, pos, len);
        for (std::uint32_t k = 0; k < pos; ++k) c[bank_lanes * k] = out_.data[k];
        if (!lane.real) std::memcpy(slots_.at(lane.e, start_[i]), out_.data, pos);
        return ok;
    }

    const std::uint32_t tile_;
    const stream_slots slots_;
    std::uint32_t start_[bank_lanes] = {};    // first position of each lane's tile
    std::uint32_t length_[bank_lanes] = {};   // and its positions
    aligned_array<double> columns_;           // each lane's digits, a row per position
    aligned_array<std::uint8_t> feed_, out_;  // a lane's tile for the division
    lane_state lane_[bank_lanes];
    alignas(64) double r_[bank_lanes] = {};
    alignas(64) double d_[bank_lanes] = {};
};

// A stream from entering lane 0 to being handed on. Written by the computing thread
// before it publishes the step the stream enters in; read by the calling thread after.
struct stream_info {
    bool real = false;
    unsigned block = 0;
    std::uint32_t m = 0;
    std::uint32_t first_step = 0;
    // Set when a divisor reached 0.
    std::atomic<bool> failed{false};
};

// What the computing thread hands over after a step: which stream each of its lanes
// held, and the stream that goes on to lane 8.
struct step_record {
    std::uint32_t started = 0;  // streams started so far, this step's included
    std::uint8_t used = 0;      // lanes holding a stream
    std::uint32_t stream[bank_lanes] = {};
    lane_state leaving;
};

class lanes_run {
  public:
    // The calling thread computes a share of each stream that leaves it as much work as
    // the other thread, with the taking of the streams.
    lanes_run(const key& keys, std::uint16_t n, double second_share, lanes_threads threads)
        : keys_(keys),
          threads_(threads),
          second_tile_(std::max<std::uint32_t>(
              16, static_cast<std::uint32_t>(n * second_share) / bank_lanes)),
          first_tile_((n - bank_lanes * second_tile_ + bank_lanes - 1) / bank_lanes),
          slot_size_((n + 64 + 63) / 64 * 64),
          slots_(std::size_t{held_streams} * slot_size_),
          digits_{slots_.data, slot_size_},
          first_(0, first_tile_, n, digits_),
          second_(bank_lanes * first_tile_, second_tile_, n, digits_),
          sequence_(keys) {
        for (unsigned j = 0; j < records_per_key; ++j) {
            if_numerator_[j] = keys[j].IF_numerator;
            if_divisor_[j] = keys[j].IF_divisor;
        }
        for (auto& t : total_tag_) t.store(0);
        if (threads_ == lanes_threads::alone) first_by_.store(first_side::calling);
    }
    lanes_run(const lanes_run&) = delete;
    lanes_run& operator=(const lanes_run&) = delete;
    ~lanes_run() {
        secure_zero(totals_, sizeof totals_);
        secure_zero(records_, sizeof records_);
        secure_zero(if_numerator_, sizeof if_numerator_);
        secure_zero(if_divisor_, sizeof if_divisor_);
    }

    // Runs the whole run: the first lanes on a new thread (unless alone), the others and
    // the handing on here. Without a second thread every lane is computed here.
    void run(stream_consumer& consumer) {
        std::thread computing;
        if (threads_ != lanes_threads::alone) {
            try {
                computing = std::thread([this] { compute(); });
            } catch (const std::system_error&) {
                threads_ = lanes_threads::alone;
                first_by_.store(first_side::calling);
            }
        }
        const auto end = [&] {
            stop_.store(true);
            tell(b_news_);
            tell(hand_news_);
            if (computing.joinable()) computing.join();
        };
        try {
            hand_on(consumer);
        } catch (...) {
            end();  // what the consumer threw goes on to the caller
            throw;
        }
        end();
    }

  private:
    // ---------------------------------------------------------------------------------
    // Lanes 0 to 7, and which stream enters: on the computing thread, or on the calling
    // thread while it has them (first_by_). The state of these lanes passes between the
    // threads with first_by_ (sequentially consistent, so what one wrote the other reads).

    enum class first_side : std::uint32_t {
        computing,  // the computing thread steps them
        handing,    // the calling thread has asked for them, at the computing thread's next step
        calling,    // the calling thread steps them, each step just before its own
    };
    enum class first_step { done, blocked, finished };

    // The computing thread: steps the first lanes while it has them.
    void compute() {
        for (;;) {
            if (stop_.load()) return;
            if (first_by_.load() != first_side::computing) {
                // Asked for: hand them over, and sleep until they are given back (or asked
                // for again: given back and asked for before this thread woke).
                first_side asked = first_side::handing;
                if (first_by_.compare_exchange_strong(asked, first_side::calling)) tell(a_news_);
                wait_for(hand_news_, [&] {
                    return stop_.load() || first_by_.load() != first_side::calling;
                });
                continue;
            }
            switch (step_first()) {
                case first_step::done:
                    break;
                case first_step::finished:
                    return;
                case first_step::blocked: {
                    const auto waited = wait_for(b_news_, [&] {
                        return stop_.load() || first_by_.load() != first_side::computing ||
                               first_may_step();
                    });
                    first_waited_.fetch_add(waited.count(), std::memory_order_relaxed);
                    break;
                }
            }
        }
    }

    // Whether step_first would step or finish now (blocked otherwise).
    bool first_may_step() {
        if (later_failed_.load()) return true;
        const bool more = next_in_sequence();
        const bool enter = more && may_start();
        if (!enter && !first_.busy_after_shift() && started_ == handed_on_.load()) return !more;
        return a_steps_ - steps_taken_.load() < record_steps;
    }

    // The start of a step of the first lanes, by whichever thread has them: done (the
    // streams have moved on, the step is to compute), blocked (nothing to compute until
    // a total is published or a slot freed, or the calling thread is record_steps
    // behind), or finished (every stream has been computed, or the run has failed).
    first_step begin_first() {
        if (later_failed_.load()) return finish_first();
        const bool more = next_in_sequence();
        const bool enter = more && may_start();
        // While the calling thread's lanes hold streams, its steps need these, empty as
        // they may be.
        if (!enter && !first_.busy_after_shift() && started_ == handed_on_.load())
            return more ? first_step::blocked : finish_first();
        if (a_steps_ - steps_taken_.load() >= record_steps) return first_step::blocked;
        first_.shift(enter ? start_stream(a_steps_) : lane_state{});
        return first_step::done;
    }

    // One step of the first lanes: done, blocked or finished, as begin_first says.
    first_step step_first() {
        const first_step begun = begin_first();
        if (begun != first_step::done) return begun;
        std::uint32_t failed = 0;
        const bool ok = first_.step(failed);
        end_first(ok, failed);
        return first_step::done;
    }

    // After the first lanes' step: what it did, for the calling thread.
    void end_first(bool ok, std::uint32_t failed) {
        const std::uint32_t s = a_steps_;
        if (!ok) {
            // The stream ends the run; the streams after it are not needed.
            info_[failed % held_streams].failed.store(true);
            failed_ = true;
        }
        step_record& record = records_[s % record_steps];
        record.started = started_;
        record.used = 0;
        for (unsigned i = 0; i < bank_lanes; ++i) {
            if (first_.lane(i).kind == lane_kind::empty) continue;
            record.used |= static_cast<std::uint8_t>(1u << i);
            record.stream[i] = first_.lane(i).e;
        }
        record.leaving = first_.last();
        a_steps_ = s + 1;
        steps_done_.store(s + 1);
        tell(a_news_);
    }

    first_step finish_first() {
        finished_.store(true);
        tell(a_news_);
        return first_step::finished;
    }

    // Moves past blocks whose bytes have all started; false when no stream is left to
    // start (or the run has failed).
    bool next_in_sequence() { return sequence_.more() && !failed_; }

    // Whether the next stream has a slot and its record's fraction is final.
    bool may_start() const {
        if (started_ - handed_on_.load() >= held_streams) return false;
        std::uint32_t before = 0;
        if (!sequence_.needs_total(before)) return true;
        return total_tag_[before % total_ring].load() == before + 1;
    }

    // The next stream, entering lane 0 in step s (empty when its divisor is 0).
    lane_state start_stream(std::uint32_t s) {
        const std::uint32_t e = started_++;
        stream_info& info = info_[e % held_streams];
        info.real = sequence_.real();
        info.block = sequence_.block();
        info.first_step = s;
        info.failed.store(false);
        std::uint32_t numerator = 0, divisor = 0;
        if (info.real) {
            numerator = keys_[info.block].Real_numerator;
            divisor = keys_[info.block].Real_divisor;
        } else {
            const std::uint32_t m = sequence_.byte();
            info.m = m;
            const unsigned j = m % records_per_key;
            if (m >= records_per_key) {
                const std::uint32_t total = totals_[(m - records_per_key) % total_ring];
                if_numerator_[j] += total;
                if_divisor_[j] += total;
            }
            numerator = if_numerator_[j];
            divisor = if_divisor_[j];
        }
        sequence_.take();
        if (divisor == 0) {
            // The stream has no digit at all; the run ends there.
            info.failed.store(true);
            failed_ = true;
            return {};
        }
        lane_state lane;
        lane.kind = lane_kind::fast;
        lane.real = info.real;
        lane.e = e;
        lane.r = static_cast<double>((numerator % divisor) * 10u);
        lane.d = divisor;
        return lane;
    }

    // ---------------------------------------------------------------------------------
    // The calling thread: lanes 8 to 15, one step behind, and the handing on.

    void hand_on(stream_consumer& consumer) {
        bool dropping = false;  // a stream in these lanes failed: the later ones are not needed
        for (std::uint32_t s = 0;; ++s) {
            // Lane 8 takes the stream that left lane 7 after the step before.
            lane_state entering;
            bool more = true;
            if (s > 0) {
                await_first(s);
                if (steps_done_.load() >= s) {
                    const step_record record = records_[(s - 1) % record_steps];
                    steps_taken_.store(s);
                    tell(b_news_);
                    started_seen_ = record.started;
                    if (!dropping) entering = record.leaving;
                    ask_early(consumer, record);
                } else {
                    more = false;
                }
            }
            // Streams that left lane 15 after the step before are complete.
            if (!hand_on_complete(consumer, s)) return;
            if (!more && entering.kind == lane_kind::empty && !second_.busy_after_shift()) break;
            second_.shift(entering);
            std::uint32_t failed = 0;
            bool ok = true;
            if (first_by_.load() == first_side::calling && a_steps_ == s && !finished_.load() &&
                begin_first() == first_step::done) {
                // This thread has the first lanes too: their next step goes with this one.
                bool first_ok = true;
                std::uint32_t first_failed = 0;
                first_.step_with(second_, first_ok, first_failed, ok, failed);
                end_first(first_ok, first_failed);
            } else {
                ok = second_.step(failed);
            }
            if (!ok) {
                info_[failed % held_streams].failed.store(true);
                dropping = true;
                later_failed_.store(true);
                tell(b_news_);
            }
            ask_early(consumer);
            choose_threads(s + 1);
        }
        if (!hand_on_complete(consumer, UINT32_MAX)) return;
        if (next_hand_ == started_seen_ && open_block_ < records_per_key)
            consumer.block_end(open_block_);
    }

    // Until the first lanes have made s steps or finished: made by the computing thread,
    // or here while this thread has them.
    void await_first(std::uint32_t s) {
        for (;;) {
            if (steps_done_.load() >= s || finished_.load()) return;
            if (first_by_.load() == first_side::calling) {
                // Here the steps of both come in turn, so the first lanes are never
                // blocked for long: only until a total just published is seen.
                if (step_first() == first_step::blocked) std::this_thread::yield();
                continue;
            }
            waited_here_ += wait_for(a_news_, [&] {
                return steps_done_.load() >= s || finished_.load() ||
                       first_by_.load() == first_side::calling;
            });
        }
    }

    // After `steps` steps of these lanes: asks for the first lanes, or gives them back,
    // as the choice of threads says.
    void choose_threads(std::uint32_t steps) {
        if (threads_ == lanes_threads::two || threads_ == lanes_threads::alone ||
            finished_.load())
            return;
        const first_side side = first_by_.load();
        const bool alone = side == first_side::calling;
        const bool want = threads_ == lanes_threads::switching
                              ? (steps / 5 + steps / 7) % 2 == 1  // every few steps, unevenly
                              : choice_.want_alone(
                                    steps, alone,
                                    waited_here_ + run_clock::duration(first_waited_.load(
                                                       std::memory_order_relaxed)));
        if (want && side == first_side::computing) {
            first_side expected = first_side::computing;
            first_by_.compare_exchange_strong(expected, first_side::handing);
            tell(b_news_);
        } else if (!want && side != first_side::computing) {
            first_side expected = first_side::handing;
            if (!first_by_.compare_exchange_strong(expected, first_side::computing))
                first_by_.store(first_side::computing);  // it had come here: give it back
            tell(b_news_);
            tell(hand_news_);
        }
    }

    std::uint8_t* slot(std::uint32_t e) const { return digits_.at(e, 0); }

    // Hands on, in order, every stream that has failed or is complete after `steps`
    // steps of these lanes. False when the run ends.
    bool hand_on_complete(stream_consumer& consumer, std::uint32_t steps) {
        while (next_hand_ < started_seen_) {
            const std::uint32_t e = next_hand_;
            stream_info& info = info_[e % held_streams];
            const bool failed = info.failed.load();
            if (!failed && steps - info.first_step < lanes) break;
            if (info.real) {
                if (open_block_ < records_per_key && !consumer.block_end(open_block_)) return false;
                open_block_ = info.block;
                if (!consumer.block_start(info.block, !failed) || failed) return false;
            } else {
                std::uint32_t total = 0;
                if (!consumer.byte_stream(info.m, failed ? nullptr : slot(e), total) || failed)
                    return false;
                if (!known_[e % held_streams]) publish_total(info.m, total);
            }
            known_[e % held_streams] = false;
            next_hand_ = e + 1;
            handed_on_.store(next_hand_);
            tell(b_news_);
        }
        return true;
    }

    // Asks the consumer for the total of byte stream e, whose first `available`
    // positions are computed.
    void ask_early(stream_consumer& consumer, std::uint32_t e, std::uint32_t available) {
        const stream_info& info = info_[e % held_streams];
        if (info.real || known_[e % held_streams] || info.failed.load()) return;
        std::uint32_t total = 0;
        // The scans read sixteen positions at a time: they stop short of the positions
        // the other thread may be writing.
        if (!consumer.early_total(info.m, slot(e), available - 16, total)) return;
        known_[e % held_streams] = true;
        publish_total(info.m, total);
    }
    // The streams of the computing thread's lanes after one of its steps.
    void ask_early(stream_consumer& consumer, const step_record& record) {
        for (unsigned i = first_early; i < bank_lanes; ++i)
            if (record.used >> i & 1) ask_early(consumer, record.stream[i], first_.end_of(i));
    }
    // The streams of these lanes but the last after a step.
    void ask_early(stream_consumer& consumer) {
        for (unsigned i = 0; i + 1 < bank_lanes; ++i) {
            const lane_state& lane = second_.lane(i);
            if (lane.kind != lane_kind::empty) ask_early(consumer, lane.e, second_.end_of(i));
        }
    }

    void publish_total(std::uint32_t m, std::uint32_t total) {
        totals_[m % total_ring] = total;
        total_tag_[m % total_ring].store(m + 1);
        tell(b_news_);
    }

    const key& keys_;
    lanes_threads threads_;
    // Positions of a lane of each thread: the calling thread also hands the streams on,
    // so its lanes are shorter.
    const std::uint32_t second_tile_, first_tile_;
    const std::size_t slot_size_;
    aligned_array<std::uint8_t> slots_;  // the streams being computed and handed on
    const stream_slots digits_;          // and where each stream's digits are
    lane_bank first_, second_;

    // The first lanes' side: whichever thread has them (first_by_).
    std::uint32_t a_steps_ = 0;  // steps made
    std::uint32_t if_numerator_[records_per_key], if_divisor_[records_per_key];
    stream_sequence sequence_;
    std::uint32_t started_ = 0;
    bool failed_ = false;

    // Calling thread only.
    thread_choice choice_;
    run_clock::duration waited_here_{};  // for the first lanes' steps
    std::uint32_t next_hand_ = 0;
    std::uint32_t started_seen_ = 0;
    unsigned open_block_ = records_per_key;
    bool known_[held_streams] = {};

    // Shared.
    stream_info info_[held_streams];
    step_record records_[record_steps];
    std::uint32_t totals_[total_ring] = {};
    std::atomic<std::uint32_t> total_tag_[total_ring];
    std::atomic<std::uint32_t> steps_done_{0}, steps_taken_{0}, handed_on_{0};
    std::atomic<bool> finished_{false}, stop_{false}, later_failed_{false};
    std::atomic<first_side> first_by_{first_side::computing};
    // How long the computing thread has waited for this one, in run_clock's ticks.
    std::atomic<run_clock::rep> first_waited_{0};
    news_word a_news_, b_news_;
    // Moved only when the first lanes are given back (or the run ends): the computing
    // thread sleeps on it while the calling thread has them, so that the news of every
    // step (b_news_) wakes nobody then.
    news_word hand_news_;
};

}  // namespace

bool lanes_available() {
    static const bool available =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("fma");
    return available;
}

void run_streams_in_lanes(const key& keys, std::uint16_t n, stream_consumer& consumer,
                          lanes_threads threads) {
    // On one thread the two banks step together, their chains interleaved: equal tiles
    // keep both busy throughout.
    const double share = threads == lanes_threads::alone
                             ? 0.5
                             : std::clamp((1.0 - consumer.taking_cost()) / 2.0, 0.1, 0.5);
    auto run = std::make_unique<lanes_run>(keys, n, share, threads);
    run->run(consumer);
}

#endif

}  // namespace kry
