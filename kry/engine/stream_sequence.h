// The order in which a run's streams start, whichever way they are computed: block by
// block, each block's real stream first, then one fed stream per byte of the block.
#pragma once

#include <cstdint>

#include "kry/engine/key.h"

namespace kry {

class stream_sequence {
  public:
    // keys: block lengths set; kept by reference for the whole run.
    explicit stream_sequence(const key& keys) : keys_(keys) {}

    // Moves past blocks whose bytes have all started: false when no stream is left.
    bool more() {
        while (block_ < records_per_key && !real_ && in_block_ >= keys_[block_].block_length) {
            ++block_;
            in_block_ = 0;
            real_ = true;
        }
        return block_ < records_per_key;
    }

    // The next stream (where more() is true): whether it is its block's real stream,
    // which block, and the byte number of a fed stream.
    bool real() const { return real_; }
    unsigned block() const { return block_; }
    std::uint32_t byte() const { return byte_; }

    // Whether the next stream's record fraction waits for an earlier byte's SDFS total,
    // and for which byte's: a fed stream from byte 10 on needs byte m - 10's.
    bool needs_total(std::uint32_t& before) const {
        if (real_ || byte_ < records_per_key) return false;
        before = byte_ - records_per_key;
        return true;
    }

    // Moves on past the next stream.
    void take() {
        if (real_) {
            real_ = false;
            return;
        }
        ++byte_;
        ++in_block_;
    }

  private:
    const key& keys_;
    unsigned block_ = 0;         // block of the next stream
    std::uint32_t in_block_ = 0;  // its byte within the block
    bool real_ = true;           // the block's real stream comes first
    std::uint32_t byte_ = 0;     // number of the next fed stream's byte
};

}  // namespace kry
