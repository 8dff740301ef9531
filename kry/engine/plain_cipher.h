// A plain port of the enciphering and deciphering runs: one stream at a time, one
// division per digit, the trace written through fprintf. The fast runs of cipher.h must
// give the same bytes; tests compare them with this, and the benchmarks measure both.
#pragma once

#include "kry/engine/cipher.h"

namespace kry::plain {

// As kry::encipher_file, the same bytes, outcomes and progress calls.
cipher_outcome encipher_file(key& keys, std::uint16_t n, std::uint32_t plain_bytes, byte_reader& in,
                             byte_writer& out, byte_writer& stat, progress_sink& progress,
                             clear_bytes clear = clear_bytes::store);

// As kry::decipher_file.
cipher_outcome decipher_file(key& keys, std::uint16_t n, std::uint32_t plain_bytes, byte_reader& in,
                             byte_writer& out, progress_sink& progress);

}  // namespace kry::plain
