/*
 * Pins crtRand's first five values after seed 1, its restart and its range.
 */
#include <gtest/gtest.h>

#include "app/core/crt_rand.h"

TEST(CrtRand, ReproducesTheRuntimeSequenceAndRestarts) {
    crtRandReseed(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int v : expected) EXPECT_EQ(crtRand(), v);
    // Without an argument the sequence must restart as from seed 1.
    crtRandReseed();
    EXPECT_EQ(crtRand(), 41);
    for (int i = 0; i < 10000; ++i) {
        const int v = crtRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kCrtRandMax);
    }
}
