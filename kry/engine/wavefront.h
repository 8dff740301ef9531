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
#include "kry/engine/stream_consumer.h"

namespace kry {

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
// AVX2 even where there is more; AVX-512 without its byte permutes, the wavefront's
// passes as on a processor that lacks them (avx512_without_permutes); or the portable
// loops. The tests run them all; the choices that name lanes take them at any N.
enum class kernel_choice {
    best,
    two_threads,
    one_thread,
    avx2,
    portable,
    lanes_alone,
    lanes_switching,
    avx512_without_permutes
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
