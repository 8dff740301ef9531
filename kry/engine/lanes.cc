// The streams of a run in sixteen lanes on a thread of their own.
//
// Lane i always computes positions i T to (i + 1) T - 1 of a stream (T = N / 16, rounded
// up), and every step each stream moves on to the next lane: a stream enters lane 0,
// leaves lane 15 complete sixteen steps later, and in each step the stream entering is
// the one after the stream that entered the step before. So the feed of the stream in
// lane i, the digits of the stream before it at the same positions, is what lane i
// computed in the step before: the digits stay in place, one column per lane, in
// doubles, and each step overwrites a lane's column with the digits it reads as feed.
// A lane without a stream (a bubble) leaves its column as it was, so the stream after
// it still finds the digits of the stream before it.
//
// A stream may enter only when its record's imaginary fraction is final: byte m needs
// the SDFS total of byte m - 10. That total is usually decided long before byte m - 10's
// stream is complete (enciphering's scan ends where the byte meets SABV, deciphering's
// at its cipher value), and the consumer says so (early_total), so that up to sixteen
// streams run at once instead of ten. When the total is not known yet, a bubble enters.
//
// The computing thread also writes every stream's digits, as bytes, into a slot of its
// own, sixteen positions at a time. The calling thread hands the streams on: it asks the
// consumer for early totals and hands complete streams on in order; its scans read the
// slots, and only as far as they need.
#include "kry/engine/lanes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "kry/engine/digits.h"
#include "kry/engine/quotients.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KRY_LANES 1
#endif

namespace kry {

#ifndef KRY_LANES

bool lanes_available() {
    return false;
}

bool run_streams_in_lanes(const key&, std::uint16_t, stream_consumer&) {
    return false;
}

#else

namespace {

constexpr unsigned lanes = 16;
// Steps the handing side may fall behind before the computing side waits.
constexpr unsigned record_steps = 8;
// Streams between entering lane 0 and being handed on: sixteen in the lanes, the rest
// for the handing side's lag.
constexpr unsigned held_streams = 24;
// SDFS totals on their way from the handing side to the computing side.
constexpr unsigned total_ring = 64;
// The first lane after whose tile the handing side asks for a byte's total early: no
// select hit comes before position 300, and few bytes are decided in the first tiles.
constexpr unsigned first_early = 1;
constexpr std::uint32_t not_failed = UINT32_MAX;

// The largest feed digit: quotients above 9 come from divisors that wrapped.
constexpr double largest_feed = 255.0;

// ---------------------------------------------------------------------------------
// One step of the lanes, positions 0 to `len` - 1 of every lane's tile, in place in the
// columns: the feed is read from `column` and the lane's digit written back where the
// lane is live; `fed` lanes read their feed (the others, real streams, read zeros).
// Sixteen positions at a time, the digits are turned over and lane i's go to to[i] as
// bytes, as many as count[i] (none where to[i] is null). Remainders and divisors come
// from and go back to r and d. Without Wrap no remainder times ten passes 2^32 and a
// remainder is kept as r / 10; with it, as r, reduced modulo 2^32 at every position.

// GCC 12's AVX-512 intrinsics start from an undefined register, which it then reports
// as maybe uninitialized; the intrinsics are correct.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

struct lane_outputs {
    std::uint8_t* to[lanes];
    std::uint32_t count[lanes];
};

[[gnu::target("avx512f,avx512bw,avx512vbmi,avx2,fma")]] inline __m128i low_bytes(__m512d a,
                                                                                __m512d b) {
    // Byte 0 of each of the sixteen doubles: a whole number from 1.5 * 2^52 on holds
    // itself in its low byte.
    alignas(64) static constexpr std::uint8_t low[64] = {0,  8,  16, 24, 32,  40,  48,  56,
                                                         64, 72, 80, 88, 96, 104, 112, 120};
    const __m512i pick = _mm512_load_si512(low);
    return _mm512_castsi512_si128(
        _mm512_permutex2var_epi8(_mm512_castpd_si512(a), pick, _mm512_castpd_si512(b)));
}

// Sixteen positions' digits, one row a position, turned over and written to the lanes'
// outputs from position k on.
inline void write_block(__m128i* rows, std::uint32_t k, const lane_outputs& out) {
    quotients::turn_over(rows);
    for (unsigned i = 0; i < lanes; ++i) {
        if (out.to[i] == nullptr || out.count[i] <= k) continue;
        const std::uint32_t count = std::min<std::uint32_t>(16, out.count[i] - k);
        if (count == 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out.to[i] + k), rows[i]);
        else
            std::memcpy(out.to[i] + k, &rows[i], count);
    }
}

template <bool Wrap>
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx2,fma")]] void lane_step(
    double* column, std::uint32_t len, double* r, double* d, std::uint16_t live,
    std::uint16_t fed, const lane_outputs& out) {
    using namespace quotients;
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d ten = _mm512_set1_pd(10.0);
    const __m512d scaled = _mm512_set1_pd(Wrap ? bias : 10.0 * bias);
    const __m512d whole = _mm512_set1_pd(whole_numbers);
    const __m512d scale = _mm512_set1_pd(ten_by_2_32);
    const __m512d wrap = _mm512_set1_pd(two_32);
    constexpr int down = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
    const __mmask8 live_of[2] = {static_cast<__mmask8>(live), static_cast<__mmask8>(live >> 8)};
    const __mmask8 fed_of[2] = {static_cast<__mmask8>(fed), static_cast<__mmask8>(fed >> 8)};
    __m512d y[2], dv[2];
    for (int g = 0; g < 2; ++g) {
        y[g] = _mm512_load_pd(r + 8 * g);
        if constexpr (!Wrap) y[g] = _mm512_div_pd(y[g], ten);
        dv[g] = _mm512_load_pd(d + 8 * g);
    }
    __m128i rows[16];
    for (std::uint32_t k0 = 0; k0 < len; k0 += 16) {
        const std::uint32_t block = std::min<std::uint32_t>(16, len - k0);
        for (std::uint32_t j = block; j < 16; ++j) rows[j] = _mm_setzero_si128();
        for (std::uint32_t j = 0; j < block; ++j) {
            double* row = column + std::size_t{lanes} * (k0 + j);
            __m512d q_whole[2];
            for (int g = 0; g < 2; ++g) {
                const __m512d f = _mm512_maskz_load_pd(fed_of[g], row + 8 * g);
                // The reciprocal: the processor's estimate to 2^-14, two Newton steps.
                __m512d inv = _mm512_rcp14_pd(dv[g]);
                inv = _mm512_fmadd_pd(inv, _mm512_fnmadd_pd(dv[g], inv, one), inv);
                inv = _mm512_fmadd_pd(inv, _mm512_fnmadd_pd(dv[g], inv, one), inv);
                inv = _mm512_mul_pd(inv, scaled);
                // The floor in one rounding, down, among the whole numbers.
                q_whole[g] = _mm512_fmadd_round_pd(y[g], inv, whole, down);
                const __m512d q = _mm512_sub_pd(q_whole[g], whole);
                if constexpr (Wrap) {
                    const __m512d u = _mm512_fnmadd_pd(q, dv[g], _mm512_add_pd(y[g], f));
                    const __m512d laps =
                        _mm512_sub_pd(_mm512_fmadd_round_pd(u, scale, whole, down), whole);
                    y[g] = _mm512_fnmadd_pd(laps, wrap, _mm512_mul_pd(u, ten));
                } else {
                    y[g] = _mm512_fnmadd_pd(q, dv[g], _mm512_fmadd_pd(y[g], ten, f));
                }
                dv[g] = _mm512_add_pd(dv[g], f);
                _mm512_mask_store_pd(row + 8 * g, live_of[g], q);
            }
            rows[j] = low_bytes(q_whole[0], q_whole[1]);
        }
        write_block(rows, k0, out);
    }
    for (int g = 0; g < 2; ++g) {
        _mm512_store_pd(r + 8 * g, Wrap ? y[g] : _mm512_mul_pd(y[g], ten));
        _mm512_store_pd(d + 8 * g, dv[g]);
    }
}

#pragma GCC diagnostic pop

// Waits until ready() holds; `news` is what the other side moves whenever it has
// published something (a short spin first: most waits are short).
template <class Ready>
void wait_for(std::atomic<std::uint32_t>& news, Ready&& ready) {
    for (int spin = 0; spin < 4096; ++spin) {
        if (ready()) return;
        _mm_pause();
    }
    for (;;) {
        const std::uint32_t seen = news.load();
        if (ready()) return;
        news.wait(seen);
    }
}

void tell(std::atomic<std::uint32_t>& news) {
    news.fetch_add(1);
    news.notify_all();
}

// A stream from entering lane 0 to being handed on. Written by the computing side
// before it publishes the step the stream enters in; read by the handing side after.
struct stream_info {
    bool real = false;
    unsigned block = 0;
    std::uint32_t m = 0;
    std::uint32_t first_step = 0;
    // The step in which a divisor reached 0, or not_failed.
    std::atomic<std::uint32_t> failed_step{not_failed};
};

// What one step computed: which stream each lane held.
struct step_record {
    std::uint32_t started = 0;  // streams started so far, this step's included
    std::uint16_t used = 0;     // lanes whose digits are a stream's
    std::uint32_t stream[lanes] = {};
};

enum class lane_kind : std::uint8_t { empty, fast, exact };

struct lane_state {
    lane_kind kind = lane_kind::empty;
    bool real = false;
    std::uint32_t e = 0;  // the stream's number in the run
    fed_division exact;   // the state of a stream that takes the division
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

class lanes_run {
  public:
    lanes_run(const key& keys, std::uint16_t n)
        : keys_(keys),
          n_(n),
          tile_((n + lanes - 1) / lanes),
          slot_size_((n + 64 + 63) / 64 * 64),
          columns_(std::size_t{lanes} * tile_),
          slots_(std::size_t{held_streams} * slot_size_),
          feed_(tile_),
          out_(tile_) {
        for (unsigned i = 0; i < lanes; ++i)
            length_[i] = std::min<std::uint32_t>(tile_, n > i * tile_ ? n - i * tile_ : 0);
        for (unsigned j = 0; j < records_per_key; ++j) {
            if_numerator_[j] = keys[j].IF_numerator;
            if_divisor_[j] = keys[j].IF_divisor;
        }
        for (auto& t : total_tag_) t.store(0);
    }
    lanes_run(const lanes_run&) = delete;
    lanes_run& operator=(const lanes_run&) = delete;
    ~lanes_run() {
        secure_zero(totals_, sizeof totals_);
        secure_zero(r_, sizeof r_);
        secure_zero(d_, sizeof d_);
        secure_zero(lane_, sizeof lane_);
        secure_zero(if_numerator_, sizeof if_numerator_);
        secure_zero(if_divisor_, sizeof if_divisor_);
    }

    // Runs the whole run: the lanes on a new thread, the handing on here. False when no
    // thread could be had.
    bool run(stream_consumer& consumer) {
        std::thread computing;
        try {
            computing = std::thread([this] { compute(); });
        } catch (const std::system_error&) {
            return false;
        }
        hand_on(consumer);
        stop_.store(true);
        tell(b_news_);
        computing.join();
        return true;
    }

  private:
    // ---------------------------------------------------------------------------------
    // The computing side.

    void compute() {
        std::uint32_t s = 0;
        for (;;) {
            if (stop_.load()) break;
            const bool more = next_in_sequence();
            const bool enter = more && may_start();
            bool busy = enter;
            for (unsigned i = 0; i + 1 < lanes; ++i) busy = busy || lane_[i].kind != lane_kind::empty;
            if (!busy) {
                if (!more) break;
                // Nothing to compute until the handing side publishes a total or frees
                // a slot.
                wait_for(b_news_, [&] { return stop_.load() || may_start(); });
                continue;
            }
            wait_for(b_news_, [&] { return stop_.load() || s - steps_taken_.load() < record_steps; });
            if (stop_.load()) break;
            for (unsigned i = lanes - 1; i > 0; --i) {
                lane_[i] = lane_[i - 1];
                r_[i] = r_[i - 1];
                d_[i] = d_[i - 1];
            }
            lane_[0] = lane_state{};
            if (enter) start_stream(s);
            step(s);
            ++s;
        }
        finished_.store(true);
        tell(a_news_);
    }

    // Moves past blocks whose bytes have all started; false when no stream is left to
    // start (or the run has failed).
    bool next_in_sequence() {
        while (next_block_ < records_per_key && !next_is_real_ &&
               next_in_block_ >= keys_[next_block_].block_length) {
            ++next_block_;
            next_in_block_ = 0;
            next_is_real_ = true;
        }
        return !failed_ && next_block_ < records_per_key;
    }

    // Whether the next stream has a slot and its record's fraction is final.
    bool may_start() const {
        if (started_ - handed_on_.load() >= held_streams) return false;
        if (next_is_real_ || next_byte_ < records_per_key) return true;
        const std::uint32_t before = next_byte_ - records_per_key;
        return total_tag_[before % total_ring].load() == before + 1;
    }

    void start_stream(std::uint32_t s) {
        const std::uint32_t e = started_++;
        stream_info& info = info_[e % held_streams];
        info.real = next_is_real_;
        info.block = next_block_;
        info.first_step = s;
        info.failed_step.store(not_failed, std::memory_order_relaxed);
        std::uint32_t numerator = 0, divisor = 0;
        if (next_is_real_) {
            numerator = keys_[next_block_].Real_numerator;
            divisor = keys_[next_block_].Real_divisor;
            next_is_real_ = false;
        } else {
            const std::uint32_t m = next_byte_++;
            ++next_in_block_;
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
        if (divisor == 0) {
            // The stream has no digit at all; the run ends there.
            info.failed_step.store(s, std::memory_order_relaxed);
            failed_ = true;
            return;
        }
        lane_[0] = {lane_kind::fast, info.real, e, {}};
        r_[0] = static_cast<double>((numerator % divisor) * 10u);
        d_[0] = divisor;
    }

    // Sum of lane i's feed over its tile, and its last digit.
    std::uint32_t feed_sum(unsigned i, std::uint32_t& last) const {
        std::uint32_t sum = 0;
        const double* c = columns_.data + i;
        for (std::uint32_t k = 0; k < length_[i]; ++k) sum += static_cast<std::uint32_t>(c[lanes * k]);
        last = static_cast<std::uint32_t>(c[lanes * (length_[i] - 1)]);
        return sum;
    }

    void step(std::uint32_t s) {
        std::uint16_t live = 0, fed = 0;
        bool wrap = false;
        for (unsigned i = 0; i < lanes; ++i) {
            lane_state& lane = lane_[i];
            if (lane.kind == lane_kind::fast) {
                const double bound = lane.real ? 0.0 : largest_feed * length_[i];
                if (d_[i] + bound > quotients::no_wrap_divisor) {
                    double sum = bound;
                    if (d_[i] + bound > UINT32_MAX) {
                        std::uint32_t last = 0;
                        sum = feed_sum(i, last);
                        // The divisors divided by are those before the last digit joins;
                        // one that would pass 2^32 - 1 wraps, and the lane takes the
                        // division from here on.
                        if (d_[i] + sum - last > UINT32_MAX) {
                            lane.kind = lane_kind::exact;
                            lane.exact = {static_cast<std::uint32_t>(r_[i]),
                                          static_cast<std::uint32_t>(static_cast<std::uint64_t>(d_[i]))};
                        }
                    }
                    if (d_[i] + sum > quotients::no_wrap_divisor) wrap = true;
                }
            }
            if (lane.kind == lane_kind::fast) {
                live |= static_cast<std::uint16_t>(1u << i);
                if (!lane.real) fed |= static_cast<std::uint16_t>(1u << i);
            } else {
                r_[i] = 0.0;  // whole numbers for the lanes computed in vain
                d_[i] = 1.0;
            }
        }
        if (live != 0) {
            // Past its tile's end (the last lane's may be shorter) a lane goes on
            // computing in vain and writes nothing.
            lane_outputs out{};
            for (unsigned i = 0; i < lanes; ++i) {
                if ((live >> i & 1) == 0 || lane_[i].real) continue;
                out.to[i] = slot(lane_[i].e) + i * tile_;
                out.count[i] = length_[i];
            }
            (wrap ? lane_step<true> : lane_step<false>)(columns_.data, tile_, r_, d_, live, fed, out);
        }
        for (unsigned i = 0; i < lanes; ++i)
            if (lane_[i].kind == lane_kind::exact) exact_tile(s, i);

        step_record& record = records_[s % record_steps];
        record.started = started_;
        record.used = 0;
        for (unsigned i = 0; i < lanes; ++i) {
            if (lane_[i].kind == lane_kind::empty) continue;
            record.used |= static_cast<std::uint16_t>(1u << i);
            record.stream[i] = lane_[i].e;
        }
        steps_done_.store(s + 1);
        tell(a_news_);
    }

    // Lane i's tile by the reference division, for a stream whose divisor has wrapped.
    void exact_tile(std::uint32_t s, unsigned i) {
        lane_state& lane = lane_[i];
        double* c = columns_.data + i;
        const std::uint32_t len = length_[i];
        for (std::uint32_t k = 0; k < len; ++k)
            feed_.data[k] = lane.real ? 0 : static_cast<std::uint8_t>(c[lanes * k]);
        std::uint32_t pos = 0;
        const bool ok = fed_steps(lane.exact, feed_.data, out_.data, pos, len);
        for (std::uint32_t k = 0; k < pos; ++k) c[lanes * k] = out_.data[k];
        if (!lane.real) std::memcpy(slot(lane.e) + i * tile_, out_.data, pos);
        if (ok) return;
        // A divisor reached 0: the run ends with this stream, and the streams after it,
        // in the lanes below, are not needed.
        info_[lane.e % held_streams].failed_step.store(s, std::memory_order_relaxed);
        failed_ = true;
        for (unsigned j = 0; j <= i; ++j) lane_[j] = lane_state{};
    }

    // ---------------------------------------------------------------------------------
    // The handing side.

    void hand_on(stream_consumer& consumer) {
        std::uint32_t taken = 0;
        for (;;) {
            wait_for(a_news_, [&] { return steps_done_.load() != taken || finished_.load(); });
            if (steps_done_.load() == taken) {
                if (!finished_.load()) continue;
                if (steps_done_.load() == taken) break;
            }
            const step_record record = records_[taken % record_steps];
            ++taken;
            steps_taken_.store(taken);
            tell(b_news_);
            if (!hand_on_complete(consumer, record.started, taken)) return;
            ask_early(consumer, record);
        }
        if (!hand_on_complete(consumer, started_seen_, taken)) return;
        if (next_hand_ == started_seen_ && open_block_ < records_per_key)
            consumer.block_end(open_block_);
    }

    std::uint8_t* slot(std::uint32_t e) { return slots_.data + std::size_t{e % held_streams} * slot_size_; }

    // Hands on, in order, every stream that is complete or has failed after `taken`
    // steps. False when the run ends.
    bool hand_on_complete(stream_consumer& consumer, std::uint32_t started, std::uint32_t taken) {
        started_seen_ = started;
        while (next_hand_ < started) {
            const std::uint32_t e = next_hand_;
            stream_info& info = info_[e % held_streams];
            const bool failed = info.failed_step.load(std::memory_order_relaxed) < taken;
            if (!failed && info.first_step + lanes > taken) break;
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

    // Asks the consumer for the totals of bytes whose streams are partly computed.
    void ask_early(stream_consumer& consumer, const step_record& record) {
        for (unsigned i = first_early; i + 1 < lanes; ++i) {
            if ((record.used >> i & 1) == 0) continue;
            const std::uint32_t e = record.stream[i];
            const stream_info& info = info_[e % held_streams];
            if (info.real || known_[e % held_streams]) continue;
            std::uint32_t total = 0;
            // The scans read sixteen positions at a time: they stop short of the
            // positions the computing side may be writing.
            if (!consumer.early_total(info.m, slot(e), (i + 1) * tile_ - 16, total)) continue;
            known_[e % held_streams] = true;
            publish_total(info.m, total);
        }
    }

    void publish_total(std::uint32_t m, std::uint32_t total) {
        totals_[m % total_ring] = total;
        total_tag_[m % total_ring].store(m + 1);
        tell(b_news_);
    }

    const key& keys_;
    const std::uint16_t n_;
    const std::uint32_t tile_;       // positions of a lane
    const std::size_t slot_size_;
    std::uint32_t length_[lanes] = {};  // positions of each lane's tile

    aligned_array<double> columns_;      // each lane's digits, a row per position
    aligned_array<std::uint8_t> slots_;  // the streams being handed on, zeros past N
    aligned_array<std::uint8_t> feed_, out_;  // a lane's tile for the division

    // Computing side only.
    alignas(64) double r_[lanes] = {};
    alignas(64) double d_[lanes] = {};
    lane_state lane_[lanes];
    std::uint32_t if_numerator_[records_per_key], if_divisor_[records_per_key];
    unsigned next_block_ = 0;
    std::uint32_t next_in_block_ = 0;
    bool next_is_real_ = true;
    std::uint32_t next_byte_ = 0;
    std::uint32_t started_ = 0;
    bool failed_ = false;

    // Handing side only.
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
    std::atomic<bool> finished_{false}, stop_{false};
    std::atomic<std::uint32_t> a_news_{0}, b_news_{0};
};

}  // namespace

bool lanes_available() {
    static const bool available =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("fma");
    return available;
}

bool run_streams_in_lanes(const key& keys, std::uint16_t n, stream_consumer& consumer) {
    auto run = std::make_unique<lanes_run>(keys, n);
    return run->run(consumer);
}

#endif

}  // namespace kry
