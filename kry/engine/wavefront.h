// The digit streams of a whole run, computed ten at a time.
//
// Each stream of a run is one long chain of dependent divisions, but the streams are
// not: byte m's fed stream needs the previous stream only digit by digit (its feed), and
// its record's imaginary fraction only through the SDFS total of byte m - 10. So the
// ten most recent streams advance together, each a tenth of a stream behind the one
// before it, and their chains interleave.
#pragma once

#include <cstdint>

#include "kry/engine/key.h"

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

// Computes every stream of a run over keys (block lengths set; the key is not changed)
// and hands them to consumer in order, until the run is complete or the consumer stops.
void run_streams(const key& keys, std::uint16_t n, stream_consumer& consumer);

// Which inner loops the runs use: the widest vector instructions this processor has, in
// lanes where that is the faster, on two threads while the second is served and on the
// calling thread alone otherwise (best); in lanes on two threads throughout, wherever
// the processor and the processors the run may use allow it (two_threads); in lanes on
// the calling thread alone, where the processor has them (lanes_alone: what best falls
// back to); in lanes whose first half moves between the two threads every few steps
// (lanes_switching); the ten-stream wavefront on the calling thread alone (one_thread);
// AVX2 even where there is more; or the portable loops. The tests run them all; the
// choices that name lanes take them at any N.
enum class kernel_choice {
    best,
    two_threads,
    one_thread,
    avx2,
    portable,
    lanes_alone,
    lanes_switching
};
void set_kernel_choice(kernel_choice choice);
// True when the processor has AVX2 and FMA, which the vector loops need.
bool vector_kernels_available();
// True when the runs use the vector loops.
bool vector_kernels_in_use();
// True when the scans use AVX-512 (with its compressing stores): where the processor has
// it and the choice is neither AVX2 nor the portable loops.
bool wide_scans_in_use();
// True when run_streams computes the streams in lanes for a consumer of this
// taking_cost: the consumer's calls then come on the calling thread, beside a share of
// the arithmetic or all of it, and the consumer had best start no thread of its own.
bool runs_in_lanes(double taking_cost);

}  // namespace kry
