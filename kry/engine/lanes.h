// The streams of a run on two threads: one computes them in sixteen lanes, the other
// hands them on.
#pragma once

#include <cstdint>

#include "kry/engine/key.h"
#include "kry/engine/stream_consumer.h"

namespace kry {

// True when this processor has what the lanes need (AVX-512 with byte permutes).
bool lanes_available();

// How the lanes use the threads. adapt: the first eight lanes start on a thread of their
// own and move to the calling thread whenever that makes more steps (the second thread
// is not being served: a busy process beside the run, another run at once), and back
// when the second thread would be the faster again; two: on a thread of their own
// throughout; alone: on the calling thread throughout, no thread is started; switching
// (for the tests): back and forth every few steps.
enum class lanes_threads { adapt, two, alone, switching };

// As run_streams. Where no second thread can be started, every lane is computed on the
// calling thread.
void run_streams_in_lanes(const key& keys, std::uint16_t n, stream_consumer& consumer,
                          lanes_threads threads);

}  // namespace kry
