// The fast runs against the plain port and against long_divide_fed, on seeded random
// keys, with the vector loops and with the portable ones. Every test prints its seed;
// set KRY_TEST_SEED to replay one.
#include "kry/engine/wavefront.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kry/engine/cipher.h"
#include "kry/engine/plain_cipher.h"
#include "kry/engine/test_streams.h"

namespace kry {
namespace {

using fixtures::memory_reader;
using fixtures::memory_writer;
using fixtures::recording_progress;

// Runs each test with the widest vector loops of the processor as kry chooses them; in
// lanes whatever N, on two threads, on the calling thread alone (where kry falls back
// to when the second thread is not served) and moving between the two every few steps;
// on the one-thread wavefront; with the AVX2 loops and with the portable loops (where a
// processor lacks some, those runs take the next).
class FastRuns : public ::testing::TestWithParam<kernel_choice>, protected fixtures::seeded_keys {
  protected:
    void SetUp() override {
        set_kernel_choice(GetParam());
        start();
        RecordProperty("seed", std::to_string(seed()));
    }
    void TearDown() override { set_kernel_choice(kernel_choice::best); }

    // The wild keys, and in some records what else the arithmetic allows: divisors at the
    // edge where remainders times ten begin to wrap, divisors so close to 2^32 that the
    // fed divisor wraps inside a stream (to small values, to 0, with quotients above 9),
    // numerators above their divisors, a select digit of 255.
    key wilder_key() {
        key k = wild_key();
        for (auto& r : k) {
            switch (uniform(0, 4)) {
                case 0:
                    r.IF_divisor = 429496730u - 20'000 + uniform(0, 40'000);
                    r.Real_divisor = 429496730u - 20'000 + uniform(0, 40'000);
                    break;
                case 1:
                    r.IF_divisor = 0u - uniform(1, 4'000);
                    break;
                case 2:
                    r.IF_numerator = r.IF_divisor + uniform(0, 99);
                    r.Real_numerator = r.Real_divisor + uniform(0, 99);
                    r.select_digit = 255;
                    break;
                default:
                    break;
            }
        }
        return k;
    }
};

struct run_record {
    cipher_outcome outcome;
    std::vector<std::uint8_t> out;
    std::string trace;
    std::string progress;
    key keys;
};

// `length` is the run's length, plain.size() unless the input is to end early.
template <class Encipher>
run_record encipher_with(Encipher encipher, key k, const std::vector<std::uint8_t>& plain,
                         std::uint16_t n, std::uint32_t length = UINT32_MAX,
                         clear_bytes clear = clear_bytes::store) {
    if (length == UINT32_MAX) length = static_cast<std::uint32_t>(plain.size());
    set_block_lengths(k, length);
    memory_reader in(plain);
    memory_writer out, stat;
    recording_progress progress;
    const auto outcome = encipher(k, n, length, in, out, stat, progress, clear);
    return {outcome, out.bytes, stat.text(), progress.calls, k};
}

template <class Decipher>
run_record decipher_with(Decipher decipher, key k, const std::vector<std::uint8_t>& cipher,
                         std::uint32_t length, std::uint16_t n) {
    set_block_lengths(k, length);
    memory_reader in(cipher);
    memory_writer out;
    recording_progress progress;
    const auto outcome = decipher(k, n, length, in, out, progress);
    return {outcome, out.bytes, {}, progress.calls, k};
}

void expect_same(const run_record& fast, const run_record& plain) {
    EXPECT_EQ(fast.outcome.status, plain.outcome.status);
    EXPECT_EQ(fast.outcome.byte_number, plain.outcome.byte_number);
    EXPECT_EQ(fast.outcome.ibc_count, plain.outcome.ibc_count);
    EXPECT_EQ(fast.out, plain.out);
    EXPECT_EQ(fast.trace, plain.trace);
    EXPECT_EQ(fast.progress, plain.progress);
    for (unsigned j = 0; j < records_per_key; ++j) {
        EXPECT_EQ(fast.keys[j].IF_numerator, plain.keys[j].IF_numerator) << "record " << j;
        EXPECT_EQ(fast.keys[j].IF_divisor, plain.keys[j].IF_divisor) << "record " << j;
    }
}

// Enciphers with both, compares, then deciphers what the plain port wrote with both.
int compare_both_ways(const key& k, const std::vector<std::uint8_t>& plain, std::uint16_t n) {
    const auto fast = encipher_with(encipher_file, k, plain, n);
    const auto port = encipher_with(plain::encipher_file, k, plain, n);
    {
        SCOPED_TRACE("enciphering");
        expect_same(fast, port);
    }
    auto cipher = port.out;
    cipher.resize(2 * plain.size());  // values of 0 where a run stopped early
    const auto length = static_cast<std::uint32_t>(plain.size());
    const auto back = decipher_with(decipher_file, k, cipher, length, n);
    const auto port_back = decipher_with(plain::decipher_file, k, cipher, length, n);
    {
        SCOPED_TRACE("deciphering");
        expect_same(back, port_back);
    }
    if (port.outcome.status == cipher_status::ok) {
        // No false alarm of the check on a cipher text that this key and N made.
        EXPECT_EQ(back.outcome.status, cipher_status::ok);
        EXPECT_EQ(back.out, plain);
    }
    return port.outcome.status == cipher_status::ok ? 1 : 0;
}

TEST_P(FastRuns, EveryBlockBoundaryAndPadSizeGivesThePlainPortsBytes) {
    std::vector<std::size_t> lengths;
    for (std::size_t l = 0; l <= 21; ++l) lengths.push_back(l);
    for (std::size_t l : {29, 30, 31, 39, 40, 41, 99, 100, 101, 137}) lengths.push_back(l);
    for (std::uint16_t n : {1300, 1301, 7500, 19999, 20000}) {
        for (std::size_t length : lengths) {
            if (n > 1301 && length > 41 && length != 100) continue;  // keeps the test quick
            SCOPED_TRACE(::testing::Message()
                         << "seed " << seed() << ", N " << n << ", L " << length);
            compare_both_ways(ordinary_key(), plaintext(length), n);
            if (HasFailure()) return;
        }
    }
}

TEST_P(FastRuns, WildKeysGiveThePlainPortsBytesAndStops) {
    int completed = 0, runs = 0;
    for (int round = 0; round < 6; ++round) {
        for (std::uint16_t n : {1300, 1301, 7500, 20000}) {
            for (std::size_t length : {1, 10, 23, 60, 150}) {
                if (length == 150 && round > 0) continue;  // keeps the test quick
                SCOPED_TRACE(::testing::Message()
                             << "seed " << seed() << ", N " << n << ", L " << length);
                completed += compare_both_ways(wilder_key(), plaintext(length), n);
                ++runs;
                if (HasFailure()) return;
            }
        }
    }
    // A divisor of 0 must stay the exception, or the comparisons prove little.
    EXPECT_GT(completed, runs / 3);
}

// The check of the fast runs, whose scans differ by kernel, stops exactly where the
// plain port's (which enciphers each byte again) does: on damaged values of every kind,
// wrong pad sizes and wrong keys, ordinary and wild.
TEST_P(FastRuns, CheckStopsWhereThePlainPortStops) {
    int stops = 0;
    for (int round = 0; round < 4; ++round) {
        for (std::uint16_t n : {1300, 1301, 7500, 20000}) {
            const key k = round % 2 == 0 ? ordinary_key() : wilder_key();
            const auto plain = plaintext(40);
            const auto length = static_cast<std::uint32_t>(plain.size());
            const auto made = encipher_with(plain::encipher_file, k, plain, n);
            if (made.outcome.status != cipher_status::ok) continue;
            const auto values = fixtures::values_of(made.out);
            std::vector<std::pair<std::vector<std::uint8_t>, std::uint16_t>> texts;
            for (int d = 0; d < 6; ++d) {
                // One value changed: a neighbour, N + 1, the scan start, a literal, any.
                auto v = values;
                const std::uint32_t at = uniform(0, length - 1);
                const std::uint16_t changes[] = {
                    static_cast<std::uint16_t>(v[at] + 1),
                    static_cast<std::uint16_t>(v[at] - 1),
                    static_cast<std::uint16_t>(n + 1),
                    static_cast<std::uint16_t>(scan_start),
                    static_cast<std::uint16_t>(v[at] ^ uniform(1, 255)),
                    static_cast<std::uint16_t>(uniform(0, 65535))};
                v[at] = changes[d];
                std::vector<std::uint8_t> bytes;
                for (std::uint16_t x : v) {
                    bytes.push_back(static_cast<std::uint8_t>(x));
                    bytes.push_back(static_cast<std::uint8_t>(x >> 8));
                }
                texts.push_back({bytes, n});
            }
            texts.push_back({made.out, static_cast<std::uint16_t>(n + 1)});
            texts.push_back({made.out, static_cast<std::uint16_t>(uniform(otp_min, otp_max))});
            for (const auto& [text, size] : texts) {
                SCOPED_TRACE(::testing::Message() << "seed " << seed() << ", round " << round
                                                  << ", N " << n << ", deciphered with " << size);
                const auto fast = decipher_with(decipher_file, k, text, length, size);
                expect_same(fast, decipher_with(plain::decipher_file, k, text, length, size));
                if (fast.outcome.status == cipher_status::check_failed) ++stops;
            }
            const key other = round % 2 == 0 ? ordinary_key() : wilder_key();
            expect_same(decipher_with(decipher_file, other, made.out, length, n),
                        decipher_with(plain::decipher_file, other, made.out, length, n));
            if (HasFailure()) return;
        }
    }
    // Most changes must be caught, or the comparisons prove little.
    EXPECT_GT(stops, 50);
}

// Imaginary divisors that start just below 2^32 wrap to small values after a few bytes
// of their record; those that start near 429496730 cross the edge where remainders
// times ten begin to wrap.
TEST_P(FastRuns, LongRunsWhoseImaginaryDivisorsWrap) {
    key k = ordinary_key();
    for (unsigned j = 0; j < records_per_key; ++j)
        k[j].IF_divisor =
            j % 2 == 0 ? 0u - uniform(20'000, 60'000) : 429496730u - uniform(0, 30'000);
    SCOPED_TRACE(::testing::Message() << "seed " << seed());
    compare_both_ways(k, plaintext(400), 1300);
}

// Refusing to store a byte that met no select hit stops the run before that byte, at the
// byte and with the output, trace and keys the plain port has: on keys with a record
// whose select digit cannot occur, and on wild keys whose divisors have grown past the
// decimal edge.
TEST_P(FastRuns, ClearBytesStopWhereThePlainPortStops) {
    int stops = 0;
    for (int round = 0; round < 4; ++round) {
        for (std::uint16_t n : {1300, 7500, 20000}) {
            for (std::size_t length : {7, 45, 200}) {
                key k = round == 0 ? ordinary_key() : wilder_key();
                if (round == 0) k[length % records_per_key].select_digit = 12;
                const auto plain = plaintext(length);
                const auto l = static_cast<std::uint32_t>(length);
                SCOPED_TRACE(::testing::Message() << "seed " << seed() << ", round " << round
                                                  << ", N " << n << ", L " << length);
                const auto port =
                    encipher_with(plain::encipher_file, k, plain, n, l, clear_bytes::refuse);
                expect_same(encipher_with(encipher_file, k, plain, n, l, clear_bytes::refuse),
                            port);
                if (port.outcome.status == cipher_status::clear_byte) {
                    ++stops;
                    EXPECT_EQ(port.out.size(), 2u * port.outcome.byte_number);
                }
                if (HasFailure()) return;
            }
        }
    }
    // Round 0 alone stops every time the record is used: byte L mod 10 when L > it.
    EXPECT_GE(stops, 6);
}

// A trace nobody keeps: the runs need not format it.
class discarding_writer : public byte_writer {
  public:
    bool write(const void*, std::size_t) override { return true; }
    bool discards() const override { return true; }
};

// Enciphers with writers that refuse a write past their capacity (the trace discarded
// when trace_capacity is 0 and discard is set).
template <class Encipher>
run_record encipher_failing(Encipher encipher, key k, const std::vector<std::uint8_t>& plain,
                            std::uint16_t n, std::size_t out_capacity, std::size_t trace_capacity,
                            bool discard = false) {
    const auto length = static_cast<std::uint32_t>(plain.size());
    set_block_lengths(k, length);
    memory_reader in(plain);
    memory_writer out(out_capacity), stat(trace_capacity);
    discarding_writer nowhere;
    recording_progress progress;
    const auto outcome =
        encipher(k, n, length, in, out, discard ? static_cast<byte_writer&>(nowhere) : stat,
                 progress, clear_bytes::store);
    return {outcome, out.bytes, stat.text(), progress.calls, k};
}

// The trace is written beside the arithmetic, which runs far ahead of it in a long file:
// a write of the output or the trace that fails anywhere still stops the run at the byte
// where the plain port stops, with the same output, trace, progress and key. A trace
// that goes nowhere changes nothing else.
TEST_P(FastRuns, FailedWritesStopWhereThePlainPortStops) {
    const key k = ordinary_key();
    const auto plain = plaintext(3000);
    const std::uint16_t n = otp_min;
    const auto whole = encipher_with(plain::encipher_file, k, plain, n);
    ASSERT_EQ(whole.outcome.status, cipher_status::ok);
    const std::size_t out_size = whole.out.size(), trace_size = whole.trace.size();
    const std::pair<std::size_t, std::size_t> capacities[] = {
        {uniform(0, 40), SIZE_MAX},
        {uniform(0, static_cast<std::uint32_t>(out_size)), SIZE_MAX},
        {out_size - 1, SIZE_MAX},
        {SIZE_MAX, uniform(0, 4000)},
        {SIZE_MAX, uniform(0, static_cast<std::uint32_t>(trace_size))},
        {SIZE_MAX, trace_size - 1},  // the last footer
        {uniform(0, static_cast<std::uint32_t>(out_size)),
         uniform(0, static_cast<std::uint32_t>(trace_size))},
    };
    for (const auto& [out_capacity, trace_capacity] : capacities) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed() << ", output capacity "
                                          << out_capacity << ", trace capacity " << trace_capacity);
        expect_same(
            encipher_failing(encipher_file, k, plain, n, out_capacity, trace_capacity),
            encipher_failing(plain::encipher_file, k, plain, n, out_capacity, trace_capacity));
        auto quiet = encipher_failing(encipher_file, k, plain, n, out_capacity, 0, true);
        auto port = encipher_failing(plain::encipher_file, k, plain, n, out_capacity, SIZE_MAX);
        port.trace.clear();
        expect_same(quiet, port);
        if (HasFailure()) return;
    }
}

// An input that ends before the run's length stops the run at the missing byte, however
// far ahead of the byte it writes a run has read (half a cipher value is missing too).
TEST_P(FastRuns, InputEndingEarlyStopsWhereThePlainPortStops) {
    const key k = ordinary_key();
    for (std::uint16_t n : {otp_min, otp_max}) {
        const auto plain = plaintext(n == otp_min ? 400 : 120);
        const auto length = static_cast<std::uint32_t>(plain.size());
        const auto made = encipher_with(plain::encipher_file, k, plain, n);
        ASSERT_EQ(made.outcome.status, cipher_status::ok);
        for (const std::uint32_t cut : {0u, uniform(1, length - 2), length - 1}) {
            SCOPED_TRACE(::testing::Message()
                         << "seed " << seed() << ", N " << n << ", cut " << cut);
            const std::vector<std::uint8_t> part(plain.begin(), plain.begin() + cut);
            expect_same(encipher_with(encipher_file, k, part, n, length),
                        encipher_with(plain::encipher_file, k, part, n, length));
            const std::vector<std::uint8_t> values(made.out.begin(),
                                                   made.out.begin() + 2 * cut + cut % 2);
            expect_same(decipher_with(decipher_file, k, values, length, n),
                        decipher_with(plain::decipher_file, k, values, length, n));
            if (HasFailure()) return;
        }
    }
}

// The streams themselves, against long_divide_fed, whatever totals the bytes add:
// here totals that drive the fractions through every kind of divisor.
class stream_check : public stream_consumer {
  public:
    stream_check(const key& k, std::uint16_t n, std::mt19937_64& rng)
        : keys_(k),
          n_(n),
          rng_(rng),
          feed_(std::make_unique<digit_buffer>()),
          expected_(std::make_unique<digit_buffer>()) {}

    bool block_start(unsigned block, bool ok) override {
        EXPECT_EQ(block, next_block_);
        ++next_block_;
        const key_record& r = keys_[block];
        EXPECT_EQ(ok, long_divide(r.Real_numerator, r.Real_divisor, n_, *feed_));
        ++streams;
        return ok;
    }
    bool byte_stream(std::uint32_t m, const std::uint8_t* f, std::uint32_t& sdfs_total) override {
        EXPECT_EQ(m, next_byte_);
        ++next_byte_;
        key_record& r = keys_[m % records_per_key];
        const bool ok = long_divide_fed(r.IF_numerator, r.IF_divisor, *feed_, n_, *expected_);
        EXPECT_EQ(f != nullptr, ok) << "byte " << m;
        if (f == nullptr || !ok) return false;
        for (std::uint32_t p = 0; p <= n_; ++p)
            if (f[p] != expected_->d[p]) {
                ADD_FAILURE() << "byte " << m << ", position " << p;
                return false;
            }
        std::swap(feed_, expected_);
        // Mostly ordinary growth, sometimes a jump near 2^32 or to the edge of the wrap.
        switch (std::uniform_int_distribution<int>(0, 9)(rng_)) {
            case 0:
                sdfs_total =
                    0u - r.IF_divisor - std::uniform_int_distribution<std::uint32_t>(1, 3000)(rng_);
                break;
            case 1:
                sdfs_total = 429496730u - r.IF_divisor;
                break;
            default:
                sdfs_total = std::uniform_int_distribution<std::uint32_t>(0, 90'000)(rng_);
        }
        r.IF_numerator += sdfs_total;
        r.IF_divisor += sdfs_total;
        ++streams;
        return true;
    }
    bool block_end(unsigned) override { return true; }

    int streams = 0;

  private:
    key keys_;
    std::uint16_t n_;
    std::mt19937_64& rng_;
    std::unique_ptr<digit_buffer> feed_, expected_;
    unsigned next_block_ = 0;
    std::uint32_t next_byte_ = 0;
};

TEST_P(FastRuns, StreamsAreThoseOfLongDivideFed) {
    int streams = 0;
    for (std::uint16_t n : {1300, 1301, 19999}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed() << ", N " << n);
            key k = round == 0 ? ordinary_key() : wilder_key();
            for (auto& r : k)
                if (r.Real_divisor == 0 || r.IF_divisor == 0) r.IF_divisor = r.Real_divisor = 7;
            set_block_lengths(k, n == 1300 ? 300 : 45);
            stream_check check(k, n, rng());
            run_streams(k, n, check);
            if (HasFailure()) return;
            streams += check.streams;
        }
    }
    // A divisor of 0 ends a run early; the runs must still get far enough to matter
    // (about one seed in a hundred gives fewer than 200 streams, none seen below 180).
    EXPECT_GT(streams, 120);
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastRuns,
                         ::testing::Values(kernel_choice::best, kernel_choice::two_threads,
                                           kernel_choice::lanes_alone,
                                           kernel_choice::lanes_switching,
                                           kernel_choice::one_thread, kernel_choice::avx2,
                                           kernel_choice::avx512_without_permutes,
                                           kernel_choice::portable),
                         [](const auto& info) {
                             switch (info.param) {
                                 case kernel_choice::best:
                                     return "Best";
                                 case kernel_choice::two_threads:
                                     return "TwoThreads";
                                 case kernel_choice::lanes_alone:
                                     return "LanesAlone";
                                 case kernel_choice::lanes_switching:
                                     return "LanesSwitching";
                                 case kernel_choice::one_thread:
                                     return "OneThread";
                                 case kernel_choice::avx2:
                                     return "Avx2";
                                 case kernel_choice::avx512_without_permutes:
                                     return "Avx512WithoutPermutes";
                                 default:
                                     return "Portable";
                             }
                         });

}  // namespace
}  // namespace kry
