// The key file format that kry reads, vantor extracts and the key generator writes: a
// key is ten 24-byte little-endian records.
//
// The words the suite uses for the cipher and its tools, defined here once:
// - IF: a record's imaginary fraction, IF_numerator / IF_divisor. Its expansion, with
//   another stream's digits fed into the division, is the fed stream a byte is scanned on.
// - select digit: the record's select_digit, 0 to 9 (any other value never hits). A scan
//   from position 300 keeps a running sum of the digits; an occurrence of the select
//   digit with the sum, itself included, above 10 closes a select digit frame (a select
//   hit), and the sum starts again from 0.
// - SDFS: the select digit frame summation, the running sum at a select hit (the SDFS
//   value), which the byte is XORed with; a byte's SDFS total is the sum of its values,
//   and it grows both terms of the record's IF after the byte.
// - SABV: the record's byte value that every plaintext byte is driven to by its XORs;
//   the stream position where the byte reaches it is the byte's cipher value.
// - IBC: the count of bytes of an enciphering run that never reached SABV within the
//   stream; each is stored as the byte its XORs left, a value below 256.
// - M.A.D.: the maximum address difference, the largest gap adngram counts for one
//   digit, as the user types it; zema-s's second statistics page shows, per digit, the
//   largest gap between two successive occurrences, which is the value meant for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace suite {
inline constexpr std::size_t key_record_size = 24;
inline constexpr std::size_t records_per_key = 10;
inline constexpr std::size_t key_size = key_record_size * records_per_key;  // 240

// Key numbers and counts are 16-bit signed; this one means "ask the user".
inline constexpr std::int16_t key_number_prompt = 32767;

// One of the ten fraction records of a key.
struct key_record {
    std::uint32_t block_length = 0;  // set per run by the driver; the stored value is never used
    std::uint32_t Real_divisor = 0;
    std::uint32_t Real_numerator = 0;
    std::uint32_t IF_divisor = 0;
    std::uint32_t IF_numerator = 0;
    std::uint8_t SABV = 0;
    std::uint8_t select_digit = 0;
    std::uint8_t unused[2] = {0, 0};
};

// The ten records of the selected key (KRY_KEYS).
using key = std::array<key_record, records_per_key>;

// Decodes one 24-byte little-endian record.
key_record decode_key_record(const std::uint8_t* bytes);

// Encodes one record into 24 little-endian bytes (test fixtures, the key extract).
void encode_key_record(const key_record& record, std::uint8_t* bytes);

// Decodes the 240 bytes of one key.
void decode_key(const std::uint8_t* bytes, key& out);

// Overwrites the key with zeros in a way the compiler cannot drop.
void wipe_key(key& k);

// Overwrites any memory with zeros in a way the compiler cannot drop.
void secure_zero(void* p, std::size_t n);

// Number of keys in a key file of the given length, or -1 when the length is not a
// multiple of 240. The count is 16-bit signed, as the file format defines it.
int key_count_for_length(std::uint64_t length);

// File offset of key number n (counted from 1); 32-bit, never cut to 16.
inline std::uint32_t key_offset(std::int16_t n) {
    return static_cast<std::uint32_t>(n - 1) * static_cast<std::uint32_t>(key_size);
}

}  // namespace suite
