/*
 * Two helpers over a whole key: the search for the first record with a zero divisor, and the split
 * of a plaintext length over the ten blocks.
 */
#include "kry/engine/key.h"

namespace kry {

int first_zero_divisor(const key& k) {
    for (std::size_t i = 0; i < records_per_key; ++i)
        if (k[i].Real_divisor == 0 || k[i].IF_divisor == 0) return static_cast<int>(i);
    return -1;
}

void set_block_lengths(key& k, std::uint32_t plain_bytes) {
    const std::uint32_t q = plain_bytes / 10;
    for (auto& r : k) r.block_length = q;
    // Block 9 gets plain_bytes % 10 more, 0 to 9; for 19 bytes that is 1 + 9 = 10.
    k[9].block_length += plain_bytes - 10 * q;
}

}  // namespace kry
