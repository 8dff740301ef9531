// What a run does with its streams, as they are computed: the interface between the
// runs (cipher.cc) and the two ways of computing the streams (the ten-stream wavefront
// and the sixteen lanes).
#pragma once

#include <cstdint>

namespace kry {

// Receives the streams of a run in the order the run uses them.
class stream_consumer {
  public:
    virtual ~stream_consumer() = default;
    // Block `block` (0 to 9) begins; ok is false when its real divisor is 0. False ends
    // the run.
    virtual bool block_start(unsigned block, bool ok) = 0;
    // Byte m's fed stream: positions 0 to n - 1, and 0 at position n. Null when a divisor
    // reached 0. False ends the run; else sdfs_total is what the byte adds to both terms
    // of its record's imaginary fraction.
    virtual bool byte_stream(std::uint32_t m, const std::uint8_t* f, std::uint32_t& sdfs_total) = 0;
    // Block `block` has had its last byte. False ends the run.
    virtual bool block_end(unsigned block) = 0;
    // Byte m's fed stream so far, positions 0 to available - 1 (available below n; the
    // positions after them are not yet computed): true, with the SDFS total byte_stream
    // will give, when these digits already decide it. Lets byte m + 10 start before
    // byte m's stream is complete. Called only for bytes not yet handed on, in no
    // particular order, and never required to answer. Once it has answered, the stream
    // byte_stream gets holds only the digits the answer was decided by (from position
    // `available` on it may hold anything), so byte_stream must read no further.
    virtual bool early_total(std::uint32_t m, const std::uint8_t* f, std::uint32_t available,
                             std::uint32_t& sdfs_total) {
        (void)m, (void)f, (void)available, (void)sdfs_total;
        return false;
    }
    // The work of taking a stream next to computing it, about: 0 for next to nothing,
    // 1 for as much. Where the streams are computed on two threads, the thread that
    // takes them computes less; where taking is most of the work, on one.
    virtual double taking_cost() const { return 0.0; }
};

}  // namespace kry
