#include "kry/front/progress.h"

#include <gtest/gtest.h>

namespace {

TEST(Percent, IsExactForLargeFilesAndZeroForEmptyOnes) {
    EXPECT_EQ(kry::percent(0, 0), 0u);
    EXPECT_EQ(kry::percent(1, 0), 0u);
    EXPECT_EQ(kry::percent(1, 10), 10u);
    EXPECT_EQ(kry::percent(10, 10), 100u);
    // 100 x 50,000,000 wraps in 32 bits; the figure must not.
    EXPECT_EQ(kry::percent(50000000, 100000000), 50u);
    EXPECT_EQ(kry::percent(4294967295u, 4294967295u), 100u);
}

}  // namespace
