// The palette search tree against brute force over a larger matrix of
// palettes and capacities (release stage only).

#include "ConvPaletteTestUtil.h"

#include <gtest/gtest.h>

TEST(ConvPaletteSweep, TreeEqualsBruteForce)
{
    pixelprocs::InitBottleneckTables();
    pixelprocs::test::CheckTreeAgainstBruteForce({1, 2, 9, 40, 120, 256}, {-1, 0, 5}, {256, 40},
                                                 {1, 8, 64, 100, 512, 700, 5000}, 6000);
}
