/*
 * Checks the key file's layout (whole 240-byte keys, offsets, little-endian fields), the split
 * into ten blocks, the search for zero divisors and the wipe.
 */
#include "kry/engine/key.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kry {
namespace {

TEST(KeyFile, CountsWholeKeysAndRefusesOtherLengths) {
    struct row {
        std::uint64_t length;
        int count;
    };
    // A length that is not a whole number of 240-byte keys gives -1, and an empty file gives 0
    // keys.
    const row rows[] = {{0, 0}, {240, 1}, {241, -1}, {239, -1}, {480, 2}, {240 * 32767, 32767}};
    for (const auto& r : rows) EXPECT_EQ(key_count_for_length(r.length), r.count) << r.length;
}

// Key numbers start at 1, and from key 275 on the byte offset no longer fits in 16 bits.
TEST(KeyFile, OffsetsPassSixteenBits) {
    EXPECT_EQ(key_offset(1), 0u);
    EXPECT_EQ(key_offset(274), 273u * 240u);  // 65520, the last below 65536
    EXPECT_EQ(key_offset(275), 274u * 240u);  // 65760
    EXPECT_EQ(key_offset(32767), 32766u * 240u);
}

TEST(KeyFile, RecordsAreLittleEndianFieldByField) {
    std::uint8_t bytes[key_record_size];
    // Bytes 1, 2, 3 and so on make each field show its byte order; the first byte of a field is
    // its lowest.
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    const key_record r = decode_key_record(bytes);
    EXPECT_EQ(r.block_length, 0x04030201u);
    EXPECT_EQ(r.Real_divisor, 0x08070605u);
    EXPECT_EQ(r.Real_numerator, 0x0C0B0A09u);
    EXPECT_EQ(r.IF_divisor, 0x100F0E0Du);
    EXPECT_EQ(r.IF_numerator, 0x14131211u);
    EXPECT_EQ(r.SABV, 0x15);
    EXPECT_EQ(r.select_digit, 0x16);
    std::uint8_t again[key_record_size];
    // Encoding the decoded record must give back the same 22 bytes.
    encode_key_record(r, again);
    EXPECT_EQ(0, std::memcmp(bytes, again, sizeof bytes));
}

TEST(KeyFile, BlockNineTakesTheRemainder) {
    key k{};
    set_block_lengths(k, 19);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(k[i].block_length, 1u);
    EXPECT_EQ(k[9].block_length, 10u);
    set_block_lengths(k, 7);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(k[i].block_length, 0u);
    EXPECT_EQ(k[9].block_length, 7u);
    // For 0xFFFFFFFF the quotient is 429496729 and the remainder 5.
    set_block_lengths(k, 0xFFFFFFFFu);
    EXPECT_EQ(k[0].block_length, 429496729u);
    EXPECT_EQ(k[9].block_length, 429496729u + 5u);
}

TEST(KeyFile, ZeroDivisorsAndWipe) {
    key k{};
    for (auto& r : k) r.Real_divisor = r.IF_divisor = 7;
    EXPECT_EQ(first_zero_divisor(k), -1);
    k[6].IF_divisor = 0;
    EXPECT_EQ(first_zero_divisor(k), 6);
    // With records 2 and 6 both zero, the lower index is returned.
    k[2].Real_divisor = 0;
    EXPECT_EQ(first_zero_divisor(k), 2);
    wipe_key(k);
    for (const auto& r : k) {
        EXPECT_EQ(r.Real_divisor, 0u);
        EXPECT_EQ(r.IF_divisor, 0u);
    }
}

}  // namespace
}  // namespace kry
