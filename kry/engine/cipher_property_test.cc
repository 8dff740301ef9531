// Seeded property tests over random keys and plaintexts. Every test prints its seed;
// set KRY_TEST_SEED to replay one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kry/engine/cipher.h"
#include "kry/engine/test_streams.h"

namespace kry {
namespace {

using fixtures::memory_reader;
using fixtures::memory_writer;
using fixtures::recording_progress;
using fixtures::values_of;

class Property : public ::testing::Test, protected fixtures::seeded_keys {
  protected:
    void SetUp() override {
        start();
        RecordProperty("seed", std::to_string(seed()));
    }
};

struct cipher_run {
    cipher_outcome outcome;
    std::vector<std::uint8_t> bytes;
};

cipher_run encipher(key k, const std::vector<std::uint8_t>& plain, std::uint16_t n) {
    const auto length = static_cast<std::uint32_t>(plain.size());
    set_block_lengths(k, length);
    memory_reader in(plain);
    memory_writer out, stat;
    recording_progress progress;
    const auto outcome = encipher_file(k, n, length, in, out, stat, progress);
    return {outcome, out.bytes};
}

cipher_run decipher(key k, const std::vector<std::uint8_t>& cipher, std::uint32_t length,
                    std::uint16_t n) {
    set_block_lengths(k, length);
    memory_reader in(cipher);
    memory_writer out;
    recording_progress progress;
    const auto outcome = decipher_file(k, n, length, in, out, progress);
    return {outcome, out.bytes};
}

struct shape {
    std::uint16_t n;
    std::size_t length;
};

std::vector<shape> shapes() {
    std::vector<shape> s;
    for (std::uint16_t n : {1300, 1301, 4567, 12345, 20000})
        for (std::size_t length : {0, 1, 9, 10, 19, 37}) s.push_back({n, length});
    s.push_back({1300, 3000});
    s.push_back({1301, 2000});
    return s;
}

// Every cipher value is a literal byte, a position from the scan start to N, or N + 1.
void expect_value_ranges(const std::vector<std::uint8_t>& cipher, std::uint16_t n,
                         std::uint16_t lowest_position) {
    for (std::uint16_t v : values_of(cipher)) {
        if (v < 256) continue;
        ASSERT_GE(v, lowest_position);
        ASSERT_LE(v, n + 1);
    }
}

TEST_F(Property, OrdinaryKeysRoundTrip) {
    for (const auto& s : shapes()) {
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed() << ", N " << s.n << ", L " << s.length);
        const key k = ordinary_key();
        const auto plain = plaintext(s.length);
        const auto c = encipher(k, plain, s.n);
        ASSERT_EQ(c.outcome.status, cipher_status::ok);
        ASSERT_EQ(c.bytes.size(), 2 * s.length);
        // True decimal digits can hit no earlier than 301.
        expect_value_ranges(c.bytes, s.n, 301);
        const auto p = decipher(k, c.bytes, static_cast<std::uint32_t>(s.length), s.n);
        ASSERT_EQ(p.outcome.status, cipher_status::ok);
        EXPECT_EQ(p.bytes, plain);
    }
}

// A wild key may bring a divisor to exactly 0; both ways must then stop at the same byte
// and agree on every byte before it.
TEST_F(Property, WildKeysRoundTripOrStopAtTheSameByte) {
    int completed = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& s : shapes()) {
            SCOPED_TRACE(::testing::Message()
                         << "seed " << seed() << ", N " << s.n << ", L " << s.length);
            const key k = wild_key();
            const auto plain = plaintext(s.length);
            const auto c = encipher(k, plain, s.n);
            const auto length = static_cast<std::uint32_t>(s.length);
            auto cipher = c.bytes;
            if (c.outcome.status == cipher_status::ok) {
                ASSERT_EQ(cipher.size(), 2 * s.length);
                expect_value_ranges(cipher, s.n, 300);
                ++completed;
            } else {
                ASSERT_EQ(c.outcome.status, cipher_status::zero_divisor);
                cipher.resize(2 * s.length);
            }
            const auto p = decipher(k, cipher, length, s.n);
            ASSERT_EQ(p.outcome.status, c.outcome.status);
            EXPECT_EQ(p.outcome.byte_number, c.outcome.byte_number);
            EXPECT_EQ(p.bytes, std::vector<std::uint8_t>(plain.begin(),
                                                         plain.begin() + c.outcome.byte_number));
        }
    }
    // Zero divisors must stay the exception, or the round trips above prove little.
    EXPECT_GT(completed, 30);
}

// How soon the check stops runs that cannot give the plaintext back.
struct stop_count {
    const char* what;
    int runs = 0, stopped = 0, harmless = 0, late = 0;
    std::uint64_t byte_sum = 0;
    std::uint32_t latest = 0;

    // plain: what the run would give with the right key, pad size and file.
    void add(const cipher_run& r, const std::vector<std::uint8_t>& plain) {
        ++runs;
        // A neighbouring pad size may meet no position where its streams differ: the run
        // then gives the plaintext itself, which is no harm.
        if (r.outcome.status == cipher_status::ok && r.bytes == plain) ++harmless;
        // A difference that comes only in the last ten bytes has no later byte of its
        // record to show in: the run can complete with those bytes wrong.
        if (r.outcome.status == cipher_status::ok && r.bytes.size() == plain.size() &&
            r.bytes != plain &&
            std::equal(plain.begin(), plain.end() - std::min<std::size_t>(10, plain.size()),
                       r.bytes.begin()))
            ++late;
        if (r.outcome.status != cipher_status::check_failed) return;
        ++stopped;
        byte_sum += r.outcome.byte_number;
        latest = std::max(latest, r.outcome.byte_number);
        // Nothing of the byte that failed, nor after it, is written.
        EXPECT_EQ(r.bytes.size(), r.outcome.byte_number);
    }
    void print() const {
        std::printf(
            "%s: %d of %d runs stopped, at byte %.2f on average, %u at the latest; %d gave "
            "the plaintext, %d differed in the last ten bytes only\n",
            what, stopped, runs, stopped == 0 ? 0.0 : double(byte_sum) / stopped,
            static_cast<unsigned>(latest), harmless, late);
    }
};

// Deciphering with another key or pad size stops at the first byte that does not
// encipher back, on files of 100 bytes or more: 200 wrong keys and 200 wrong pad sizes.
// The neighbours N - 1 and N + 1 have streams that differ from the right ones in one
// position only; a run with them stops, meets no difference and gives the plaintext
// itself, or meets it so late that no later byte of the same record is left to show it. A flipped
// high byte makes a value no run writes there, and stops the run at that byte; a flipped low byte
// may still encipher back (counted, not asserted).
TEST_F(Property, WrongKeyOrPadSizeOrDamageIsStoppedByTheCheck) {
    stop_count wrong_key{"wrong key"}, wrong_size{"wrong pad size"},
        next_size{"pad size N - 1 or N + 1"}, high_flip{"high byte flipped"},
        low_flip{"low byte flipped"};
    for (int file = 0; file < 20; ++file) {
        const key k = ordinary_key();
        const auto n = static_cast<std::uint16_t>(uniform(otp_min, otp_max));
        const auto plain = plaintext(uniform(100, 300));
        const auto length = static_cast<std::uint32_t>(plain.size());
        SCOPED_TRACE(::testing::Message() << "seed " << seed() << ", N " << n << ", L " << length);
        const auto c = encipher(k, plain, n);
        ASSERT_EQ(c.outcome.status, cipher_status::ok);
        for (int t = 0; t < 10; ++t) {
            wrong_key.add(decipher(ordinary_key(), c.bytes, length, n), plain);

            auto other_n = static_cast<std::uint16_t>(uniform(otp_min, otp_max - 1));
            if (other_n >= n) ++other_n;
            wrong_size.add(decipher(k, c.bytes, length, other_n), plain);
            if (t < 2) {
                const bool up = (t == 0 && n < otp_max) || n == otp_min;
                next_size.add(decipher(k, c.bytes, length, up ? n + 1 : n - 1), plain);
            }

            auto damaged = c.bytes;
            const std::uint32_t at = uniform(0, length - 1);
            damaged[2 * at + 1] ^= static_cast<std::uint8_t>(0x80 | uniform(0, 0x7F));
            const auto high = decipher(k, damaged, length, n);
            high_flip.add(high, plain);
            EXPECT_EQ(high.outcome.byte_number, at);
            damaged = c.bytes;
            damaged[2 * at] ^= static_cast<std::uint8_t>(uniform(1, 255));
            low_flip.add(decipher(k, damaged, length, n), plain);
        }
    }
    for (const auto* count : {&wrong_key, &wrong_size, &next_size, &high_flip, &low_flip})
        count->print();
    EXPECT_EQ(wrong_key.stopped, wrong_key.runs);
    EXPECT_EQ(wrong_size.stopped + wrong_size.harmless + wrong_size.late, wrong_size.runs);
    EXPECT_EQ(next_size.stopped + next_size.harmless + next_size.late, next_size.runs);
    EXPECT_EQ(high_flip.stopped, high_flip.runs);
}

}  // namespace
}  // namespace kry
