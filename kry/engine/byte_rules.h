// The rules of one byte's scan that the fast runs and the plain port share: where a
// select hit is, what it does to the byte, and the check that a deciphered byte gives
// back its cipher value.
#pragma once

#include <cstdint>

#include "kry/engine/digits.h"

namespace kry {

// A select hit needs a running sum above this, so with ordinary digits no hit can come
// before position 301, and values from 256 to 300 never name a position.
inline constexpr std::uint16_t hit_threshold = 10;

// An SDFS value is 16 bits while the byte is 8: the original XORs the low byte and then
// the high byte into it, so the high byte counts only for values above 255.
inline std::uint8_t xor_sdfs(std::uint8_t b, std::uint16_t sdfs) {
    b ^= static_cast<std::uint8_t>(sdfs & 0xFF);
    b ^= static_cast<std::uint8_t>(sdfs >> 8);
    return b;
}

// The scan of a fed stream from position `from` to `end` (included), one position at a
// time, with the running sum as it was before `from`; it is left as it is after `end`
// (after a hit that ended the scan it means nothing). The running sum is 16 bits wide,
// as in the original, and wraps: a long run of large digits can bring it back under the
// threshold. on_hit(p, sdfs) returns true to end the scan at p.
template <class OnHit>
void scan_stream_portable(const std::uint8_t* f, std::uint32_t from, std::uint32_t end,
                          std::uint8_t select, std::uint16_t& sum, OnHit&& on_hit) {
    for (std::uint32_t p = from; p <= end; ++p) {
        const std::uint8_t d = f[p];
        sum = static_cast<std::uint16_t>(sum + d);
        if (d != select || sum <= hit_threshold) continue;
        if (on_hit(p, sum)) return;
        sum = 0;
    }
}

// A failed conversion stores the byte itself, below any position the scan can reach.
inline bool is_literal(std::uint16_t value) {
    return value < scan_start;
}

// Whether enciphering a deciphered byte again with the same stream gives back the value
// it came from, judged from deciphering's own scan: v the cipher value, plain the byte
// the scan gave, n and sabv those of the run, last_hit the position of the scan's last
// select hit (0 for none: no hit is below 300), met(b) whether the working byte was b
// after any hit, last_met_before whether the working byte after the last hit was also
// the one after an earlier hit.
//
// Enciphering XORs the same hits in the same order, so after hit k its byte is the
// plaintext XOR the first k hits, while deciphering's is the value it started from XOR
// the same: the two differ by a constant, and the working bytes met tell where
// enciphering would have met SABV.
template <class Met>
bool value_holds(std::uint16_t v, std::uint16_t n, std::uint8_t sabv, std::uint8_t plain,
                 std::uint32_t last_hit, bool last_met_before, Met&& met) {
    if (is_literal(v)) {
        // Enciphering stores a byte only below 256, and only one that never became
        // SABV: not after any hit (where its byte, plain XOR the first k hits, is
        // deciphering's working byte XOR v XOR plain), not at the end (v itself;
        // a byte equal to SABV without a hit is stored as N + 1).
        const auto met_sabv = static_cast<std::uint8_t>(v ^ plain ^ sabv);
        return v <= 0xFF && v != sabv && !met(met_sabv);
    }
    // N + 1 is written only for a byte equal to SABV whose scan had no hit at all.
    if (v == n + 1u) return last_hit == 0;
    // A position must be a hit, the last one of the scan, and the first at which
    // enciphering's byte became SABV. Its byte after hit k is SABV exactly where
    // deciphering's working byte after hit k equals the one after the last hit, so
    // that one must not have been met at an earlier hit.
    return last_hit == v && !last_met_before;
}

// value_holds over the working bytes met, recorded after each select hit of the scan.
class recheck {
  public:
    void hit(std::uint32_t p, std::uint8_t working) {
        met_before_ = met_[working] != 0;
        met_[working] = 1;
        last_hit_ = p;
    }

    bool holds(std::uint16_t v, std::uint16_t n, std::uint8_t sabv, std::uint8_t plain) const {
        return value_holds(v, n, sabv, plain, last_hit_, met_before_,
                           [this](std::uint8_t b) { return met_[b] != 0; });
    }

  private:
    // Working bytes after the hits so far, a byte each: a bit set in a shared word would
    // make each hit wait for the one before it whenever the two fall in the same word.
    std::uint8_t met_[256] = {};
    bool met_before_ = false;     // the latest one had been met at an earlier hit
    std::uint32_t last_hit_ = 0;  // position of the latest hit
};

// What deciphering one cipher value gives.
struct byte_recovery {
    std::uint8_t plain = 0;        // the plaintext byte
    std::uint32_t sdfs_total = 0;  // sum of the byte's SDFS values
    bool checks = false;           // enciphering plain again with f gives back the value
};

}  // namespace kry
