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
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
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

// The largest feed digit: quotients above 9 come from divisors that wrapped.
constexpr double largest_feed = 255.0;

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

template <bool Wrap>
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx2,fma")]] void lane_step(double* column,
                                                                       std::uint32_t len, double* r,
                                                                       double* d, std::uint8_t live,
                                                                       std::uint8_t fed,
                                                                       const lane_outputs& out) {
    const __m512d ten = _mm512_set1_pd(10.0);
    __m512d y = _mm512_load_pd(r);
    if constexpr (!Wrap) y = _mm512_div_pd(y, ten);
    __m512d dv = _mm512_load_pd(d);
    alignas(64) std::uint8_t digits[16 * bank_lanes] = {};
    for (std::uint32_t k0 = 0; k0 < len; k0 += 16) {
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

#pragma GCC diagnostic pop

// What one side moves whenever it has published something, for the other to wait on.
// The library's atomic wait where it sleeps on the system's own futex; elsewhere
// (Windows) its fallback can miss a wake-up and leave both sides asleep, so a mutex
// and a condition variable carry the news there.
class news_word {
  public:
    std::uint32_t load() const { return count_.load(); }
#ifdef _WIN32
    void wait(std::uint32_t seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return count_.load() != seen; });
    }
    void tell() {
        count_.fetch_add(1);
        { std::lock_guard<std::mutex> lock(mutex_); }
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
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

// Waits until ready() holds (a spin first: most waits are short).
template <class Ready>
void wait_for(news_word& news, Ready&& ready) {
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

void tell(news_word& news) {
    news.tell();
}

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
        std::uint8_t live = 0, fed = 0;
        bool wrap = false;
        lane_outputs out{};
        for (unsigned i = 0; i < bank_lanes; ++i) {
            lane_state& lane = lane_[i];
            if (lane.kind == lane_kind::fast) {
                const double bound = lane.real ? 0.0 : largest_feed * length_[i];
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
                    if (lane.d + sum > quotients::no_wrap_divisor) wrap = true;
                }
            }
            if (lane.kind == lane_kind::fast) {
                live |= static_cast<std::uint8_t>(1u << i);
                if (!lane.real) {
                    fed |= static_cast<std::uint8_t>(1u << i);
                    out.to[i] = slots_.at(lane.e, start_[i]);
                    out.count[i] = length_[i];
                }
                r_[i] = lane.r;
                d_[i] = lane.d;
            } else {
                r_[i] = 0.0;  // whole numbers for the lanes computed in vain
                d_[i] = 1.0;
            }
        }
        if (live != 0) {
            // Past its tile's end (the last lane's may be shorter) a lane goes on
            // computing in vain and writes nothing.
            (wrap ? lane_step<true> : lane_step<false>)(columns_.data, tile_, r_, d_, live, fed,
                                                        out);
            for (unsigned i = 0; i < bank_lanes; ++i) {
                if ((live >> i & 1) == 0) continue;
                lane_[i].r = r_[i];
                lane_[i].d = d_[i];
            }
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

  private:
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
    lanes_run(const key& keys, std::uint16_t n, double second_share)
        : keys_(keys),
          second_tile_(std::max<std::uint32_t>(
              16, static_cast<std::uint32_t>(n * second_share) / bank_lanes)),
          first_tile_((n - bank_lanes * second_tile_ + bank_lanes - 1) / bank_lanes),
          slot_size_((n + 64 + 63) / 64 * 64),
          slots_(std::size_t{held_streams} * slot_size_),
          digits_{slots_.data, slot_size_},
          first_(0, first_tile_, n, digits_),
          second_(bank_lanes * first_tile_, second_tile_, n, digits_) {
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
        secure_zero(records_, sizeof records_);
        secure_zero(if_numerator_, sizeof if_numerator_);
        secure_zero(if_divisor_, sizeof if_divisor_);
    }

    // Runs the whole run: the first lanes on a new thread, the others and the handing
    // on here. False when no thread could be had.
    bool run(stream_consumer& consumer) {
        std::thread computing;
        try {
            computing = std::thread([this] { compute(); });
        } catch (const std::system_error&) {
            return false;
        }
        const auto end = [&] {
            stop_.store(true);
            tell(b_news_);
            computing.join();
        };
        try {
            hand_on(consumer);
        } catch (...) {
            end();  // what the consumer threw goes on to the caller
            throw;
        }
        end();
        return true;
    }

  private:
    // ---------------------------------------------------------------------------------
    // The computing thread: lanes 0 to 7, and which stream enters.

    void compute() {
        std::uint32_t s = 0;
        for (;;) {
            if (stop_.load() || later_failed_.load()) break;
            const bool more = next_in_sequence();
            const bool enter = more && may_start();
            // While the calling thread's lanes hold streams, its steps need this
            // thread's, empty as they may be.
            if (!enter && !first_.busy_after_shift() && started_ == handed_on_.load()) {
                if (!more) break;
                // Nothing to compute until a total is published or a slot is freed.
                wait_for(b_news_, [&] {
                    return stop_.load() || later_failed_.load() || may_start() ||
                           started_ != handed_on_.load();
                });
                continue;
            }
            wait_for(b_news_,
                     [&] { return stop_.load() || s - steps_taken_.load() < record_steps; });
            if (stop_.load()) break;
            first_.shift(enter ? start_stream(s) : lane_state{});
            std::uint32_t failed = 0;
            if (!first_.step(failed)) {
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
            steps_done_.store(++s);
            tell(a_news_);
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

    // The next stream, entering lane 0 in step s (empty when its divisor is 0).
    lane_state start_stream(std::uint32_t s) {
        const std::uint32_t e = started_++;
        stream_info& info = info_[e % held_streams];
        info.real = next_is_real_;
        info.block = next_block_;
        info.first_step = s;
        info.failed.store(false);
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
                wait_for(a_news_, [&] { return steps_done_.load() >= s || finished_.load(); });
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
            if (!second_.step(failed)) {
                info_[failed % held_streams].failed.store(true);
                dropping = true;
                later_failed_.store(true);
                tell(b_news_);
            }
            ask_early(consumer);
        }
        if (!hand_on_complete(consumer, UINT32_MAX)) return;
        if (next_hand_ == started_seen_ && open_block_ < records_per_key)
            consumer.block_end(open_block_);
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
    // Positions of a lane of each thread: the calling thread also hands the streams on,
    // so its lanes are shorter.
    const std::uint32_t second_tile_, first_tile_;
    const std::size_t slot_size_;
    aligned_array<std::uint8_t> slots_;  // the streams being computed and handed on
    const stream_slots digits_;          // and where each stream's digits are
    lane_bank first_, second_;

    // Computing thread only.
    std::uint32_t if_numerator_[records_per_key], if_divisor_[records_per_key];
    unsigned next_block_ = 0;
    std::uint32_t next_in_block_ = 0;
    bool next_is_real_ = true;
    std::uint32_t next_byte_ = 0;
    std::uint32_t started_ = 0;
    bool failed_ = false;

    // Calling thread only.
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
    news_word a_news_, b_news_;
};

}  // namespace

bool lanes_available() {
    static const bool available =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("fma");
    return available;
}

bool run_streams_in_lanes(const key& keys, std::uint16_t n, stream_consumer& consumer) {
    const double share = std::clamp((1.0 - consumer.taking_cost()) / 2.0, 0.1, 0.5);
    auto run = std::make_unique<lanes_run>(keys, n, share);
    return run->run(consumer);
}

#endif

}  // namespace kry
