/*
 * Checks that tone_divisor divides the fixed clock by the frequency and truncates: 1190000 / 1057
 * is 1125.8, which gives 1125.
 */
#include "kry/front/tone.h"

#include <gtest/gtest.h>

namespace {

TEST(Tone, DivisorsAreCountedFromTheFixedClock) {
    EXPECT_EQ(kry::tone_divisor(1057), 1125);
    EXPECT_EQ(kry::tone_divisor(392), 3035);
    EXPECT_EQ(kry::tone_divisor(524), 2270);
    EXPECT_EQ(kry::tone_divisor(850), 1400);
    EXPECT_EQ(kry::tone_divisor(900), 1322);
}

}  // namespace
