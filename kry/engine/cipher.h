// Enciphering and deciphering of whole files, over abstract byte streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kry/engine/digits.h"
#include "kry/engine/key.h"

namespace kry {

// Size of the name field at the start of every cipher-text file.
inline constexpr std::size_t name_field_size = 81;

// Source of input bytes. read() is true only when all n bytes were read.
class byte_reader {
  public:
    virtual ~byte_reader() = default;
    virtual bool read(std::uint8_t* dst, std::size_t n) = 0;
};

// Sink of output bytes (the output file, or the STAT.LOG trace as text with "\n" line
// ends). write() is false when the bytes could not be written.
class byte_writer {
  public:
    virtual ~byte_writer() = default;
    virtual bool write(const void* src, std::size_t n) = 0;
    // True for a sink that drops every byte (a trace nobody keeps): a run need not
    // format what it would write there.
    virtual bool discards() const { return false; }
};

// Told where the run stands, so the front end can draw its progress figures.
class progress_sink {
  public:
    virtual ~progress_sink() = default;
    // Block i (0 to 9) starts; byte_counter is the number (from 1) of the next byte.
    virtual void block_start(int block, std::uint32_t byte_counter, std::uint32_t ibc_count) = 0;
    // The run has converted bytes_done bytes.
    virtual void run_end(std::uint32_t bytes_done, std::uint32_t ibc_count) = 0;
    // Another byte is written: bytes_done so far. Called for every byte, so a display
    // can move between block starts; it must cost next to nothing.
    virtual void byte_done(std::uint32_t bytes_done, std::uint32_t ibc_count) {
        (void)bytes_done;
        (void)ibc_count;
    }
};

enum class cipher_status {
    ok,
    read_failed,   // the input ended early or could not be read
    write_failed,  // the output could not be written
    trace_failed,  // STAT.LOG could not be written
    zero_divisor,  // a divisor reached 0: the byte's stream has no expansion
    check_failed,  // a deciphered byte does not encipher back to its stored value
    clear_byte,    // a byte met no select hit: its cipher value would show it as it is
};

// What enciphering does with a byte that no select hit changes: its cipher value is the
// byte itself (or N + 1 when it equals SABV), readable without the key.
enum class clear_bytes {
    store,   // as the cipher always has
    refuse,  // stop before the byte is written, with clear_byte
};

struct cipher_outcome {
    cipher_status status = cipher_status::ok;
    std::uint32_t byte_number = 0;  // byte (from 0) at which a failed run stopped
    std::uint32_t ibc_count = 0;    // bytes whose conversion failed (enciphering)
};

// One byte's conversion, as enciphering computes it.
struct byte_conversion {
    std::uint16_t value = 0;       // the cipher value
    std::uint32_t sdfs_total = 0;  // sum of the byte's SDFS values
    std::uint16_t xor_count = 0;   // number of select hits
};

// Enciphers plain_bytes bytes of in into cipher values on out and traces every byte on
// stat. The block lengths of keys must be set; IF_numerator and IF_divisor grow.
cipher_outcome encipher_file(key& keys, std::uint16_t n, std::uint32_t plain_bytes, byte_reader& in,
                             byte_writer& out, byte_writer& stat, progress_sink& progress,
                             clear_bytes clear = clear_bytes::store);

// Deciphers plain_bytes cipher values of in (positioned after the name field) into out.
// Stops with check_failed at the first value that its deciphered byte does not give
// back when enciphered again (the byte is not written).
cipher_outcome decipher_file(key& keys, std::uint16_t n, std::uint32_t plain_bytes, byte_reader& in,
                             byte_writer& out, progress_sink& progress);

}  // namespace kry
