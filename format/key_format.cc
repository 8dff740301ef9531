#include "format/key_format.h"

namespace suite {
namespace {

std::uint32_t load32_le(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void store32_le(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

key_record decode_key_record(const std::uint8_t* b) {
    key_record r;
    r.block_length = load32_le(b + 0);
    r.Real_divisor = load32_le(b + 4);
    r.Real_numerator = load32_le(b + 8);
    r.IF_divisor = load32_le(b + 12);
    r.IF_numerator = load32_le(b + 16);
    r.SABV = b[20];
    r.select_digit = b[21];
    r.unused[0] = b[22];
    r.unused[1] = b[23];
    return r;
}

void encode_key_record(const key_record& r, std::uint8_t* b) {
    store32_le(b + 0, r.block_length);
    store32_le(b + 4, r.Real_divisor);
    store32_le(b + 8, r.Real_numerator);
    store32_le(b + 12, r.IF_divisor);
    store32_le(b + 16, r.IF_numerator);
    b[20] = r.SABV;
    b[21] = r.select_digit;
    b[22] = r.unused[0];
    b[23] = r.unused[1];
}

void decode_key(const std::uint8_t* bytes, key& out) {
    for (std::size_t i = 0; i < records_per_key; ++i)
        out[i] = decode_key_record(bytes + i * key_record_size);
}

void secure_zero(void* p, std::size_t n) {
    // Through a volatile pointer, so the stores survive even when the memory is dead.
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

void wipe_key(key& k) {
    secure_zero(k.data(), sizeof(key));
}

int key_count_for_length(std::uint64_t length) {
    if (length % key_size != 0) return -1;
    // The count is a 16-bit signed number in the file format; larger files are
    // refused by the caller before this value is used.
    return static_cast<int>(length / key_size);
}

}  // namespace suite
