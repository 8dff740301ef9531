// Seeded property tests over random keys and plaintexts. Every test prints its seed;
// set KRY_TEST_SEED to replay one.
#include <gtest/gtest.h>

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

TEST_F(Property, WrongKeyOrPadSizeGivesTheRightLengthAndOtherBytes) {
    for (const auto& s : shapes()) {
        if (s.length < 10) continue;  // a few bytes may come out right by chance
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed() << ", N " << s.n << ", L " << s.length);
        const key k = ordinary_key();
        const auto plain = plaintext(s.length);
        const auto c = encipher(k, plain, s.n);
        ASSERT_EQ(c.outcome.status, cipher_status::ok);
        const auto length = static_cast<std::uint32_t>(s.length);

        const auto other_key = decipher(ordinary_key(), c.bytes, length, s.n);
        ASSERT_EQ(other_key.outcome.status, cipher_status::ok);
        EXPECT_EQ(other_key.bytes.size(), s.length);
        EXPECT_NE(other_key.bytes, plain);

        // A longer pad starts with the same digits, so a position written with the
        // shorter pad deciphers right with the longer one: only the literals (scanned to
        // the end) and positions past the shorter pad show the wrong size. Hence a much
        // shorter pad where there is room, else a much longer one, where at 1300 digits
        // most bytes are literals.
        const std::uint16_t other_n = s.n > 1301 ? 1300 : 20000;
        const auto other_size = decipher(k, c.bytes, length, other_n);
        ASSERT_EQ(other_size.outcome.status, cipher_status::ok);
        EXPECT_EQ(other_size.bytes.size(), s.length);
        EXPECT_NE(other_size.bytes, plain);
    }
}

}  // namespace
}  // namespace kry
