// A plain port of the enciphering and deciphering runs: one stream at a time, one
// division per digit, the trace written through fprintf. The fast runs of cipher.h must
// give the same bytes; tests compare them with this, and the benchmarks measure both.
#pragma once

#include "kry/engine/byte_rules.h"
#include "kry/engine/cipher.h"

namespace kry::plain {

// One byte by the reference rules, over a whole digit buffer: what the plain port's
// runs do for each byte.
//
// Receives each SDFS value of a byte's scan, in order (for the trace).
class sdfs_sink {
  public:
    virtual ~sdfs_sink() = default;
    virtual void hit(std::uint16_t sdfs_value) = 0;
};

// Converts plaintext byte b with record r and the byte's fed stream f (N = n).
byte_conversion encipher_byte(std::uint8_t b, const key_record& r, const digit_buffer& f,
                              std::uint16_t n, sdfs_sink* hits);

// Converts cipher value v back; sdfs_total receives the byte's SDFS total.
std::uint8_t decipher_value(std::uint16_t v, const key_record& r, const digit_buffer& f,
                            std::uint16_t n, std::uint32_t& sdfs_total);

// Deciphers cipher value v as decipher_value does, and tells whether the result holds:
// a cipher text made with another key or pad size, or damaged, fails this at once.
byte_recovery decipher_checked(std::uint16_t v, const key_record& r, const digit_buffer& f,
                               std::uint16_t n);

// As kry::encipher_file, the same bytes, outcomes and progress calls.
cipher_outcome encipher_file(key& keys, std::uint16_t n, std::uint32_t plain_bytes, byte_reader& in,
                             byte_writer& out, byte_writer& stat, progress_sink& progress,
                             clear_bytes clear = clear_bytes::store);

// As kry::decipher_file.
cipher_outcome decipher_file(key& keys, std::uint16_t n, std::uint32_t plain_bytes, byte_reader& in,
                             byte_writer& out, progress_sink& progress);

}  // namespace kry::plain
