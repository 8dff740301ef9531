// The in-memory key of one run.
#pragma once

#include "format/key_format.h"

namespace kry {

using suite::decode_key;
using suite::decode_key_record;
using suite::encode_key_record;
using suite::key;
using suite::key_count_for_length;
using suite::key_number_prompt;
using suite::key_offset;
using suite::key_record;
using suite::key_record_size;
using suite::key_size;
using suite::records_per_key;
using suite::secure_zero;
using suite::wipe_key;

// The index of the first record whose real or imaginary divisor is 0, or -1.
int first_zero_divisor(const key& k);

// Splits the plaintext length into the ten file blocks: blocks 0 to 8 get
// plain_bytes / 10, block 9 also the remainder.
void set_block_lengths(key& k, std::uint32_t plain_bytes);

}  // namespace kry
