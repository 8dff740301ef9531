/*
 * Checks offered_keys against key file lengths: only whole 240-byte keys count, so a partial key
 * is dropped, and any count past 32767 stays at 32767 instead of turning negative or wrapping in
 * 16 bits.
 */
#include "vantor/extract.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(OfferedKeys, WholeKeysOnlyAndNeverPastThe16BitCount) {
    const struct {
        std::uint64_t length;
        std::int16_t keys;
    } cases[] = {
        {0, 0},
        {239, 0},
        {240, 1},
        {479, 1},
        {480, 2},
        {32767ull * 240 + 239, 32767},
        {32768ull * 240, 32767},     // would turn negative in 16 bits
        {65537ull * 240, 32767},     // would wrap to 1
        {(1ull << 40) + 17, 32767},  // past 32 bits
    };
    for (const auto& c : cases) EXPECT_EQ(vantor::offered_keys(c.length), c.keys) << c.length;
}

}  // namespace
