// The streams of a run on two threads: one computes them in sixteen lanes, the other
// hands them on.
#pragma once

#include <cstdint>

#include "kry/engine/key.h"
#include "kry/engine/wavefront.h"

namespace kry {

// True when this processor has what the lanes need (AVX-512 with byte permutes).
bool lanes_available();

// As run_streams. False when no second thread could be started; nothing has been handed
// to the consumer then.
bool run_streams_in_lanes(const key& keys, std::uint16_t n, stream_consumer& consumer);

}  // namespace kry
