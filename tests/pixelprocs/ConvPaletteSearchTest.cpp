#include "ConvPaletteTestUtil.h"
#include "ConvTestUtil.h"
#include "PlaneTestUtil.h"

#include "pixelprocs/ConvPalette.h"

#include <gtest/gtest.h>

using namespace pixelprocs;
using namespace pixelprocs::conv;
using pixelprocs::test::BruteNearest;
using pixelprocs::test::ConvSlot;
using pixelprocs::test::OwnedTree;

namespace {

class ConvPaletteSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

using pixelprocs::test::Map;
using pixelprocs::test::RandomPalette;

// The search tree's answer is the brute-force nearest colour, for palettes of
// several sizes, with and without a transparent index, with and without room
// to refine crowded cells. (The sweep binary runs a larger matrix.)
TEST_F(ConvPaletteSearch, TreeEqualsBruteForce)
{
    pixelprocs::test::CheckTreeAgainstBruteForce({2, 40, 256}, {-1, 5}, {256, 40}, {1, 100, 700, 5000}, 2000);
}

TEST_F(ConvPaletteSearch, GridLevelsAndRefinement)
{
    const IndexedPalette p = RandomPalette(200, 3);
    struct Case {
        int32_t capacity, level;
    };
    for (const Case& c : {Case{100, 6}, Case{511, 6}, Case{512, 5}, Case{4096, 5}, Case{63, 7}, Case{7, 8}}) {
        OwnedTree t(c.capacity);
        Routine(kBuildPaletteSearchTreeSlot)(&p, &t.tree);
        EXPECT_EQ(t.tree.level, c.level) << c.capacity;
    }
    // 200 entries crowd the 512 top cells: with room the build refines them.
    OwnedTree roomy(20000);
    Routine(kBuildPaletteSearchTreeSlot)(&p, &roomy.tree);
    EXPECT_GT(roomy.tree.used, 512);
    // A two-entry palette needs no refinement: every top cell lists one or two.
    const IndexedPalette two = RandomPalette(2, 8);
    OwnedTree t2(5000);
    Routine(kBuildPaletteSearchTreeSlot)(&two, &t2.tree);
    EXPECT_EQ(t2.tree.used, 512);
    for (int cell = 0; cell < 512; ++cell) {
        const uint8_t* c = t2.tree.cells[cell];
        EXPECT_LE(c[0], 1);
        EXPECT_LE(c[1], 1);
        EXPECT_EQ(c[2], 0);
    }
}

TEST_F(ConvPaletteSearch, TiesAndTheTransparentIndex)
{
    IndexedPalette p = pixelprocs::test::EmptyPalette();
    for (int i = 0; i < 10; ++i)
        pixelprocs::test::SetEntry(p, i, 200, 200, 200);
    pixelprocs::test::SetEntry(p, 3, 100, 100, 90);
    pixelprocs::test::SetEntry(p, 7, 100, 100, 110);
    p.count = 10;
    OwnedTree t(4096);
    Routine(kBuildPaletteSearchTreeSlot)(&p, &t.tree);
    EXPECT_EQ(Map(p, &t.tree, {100, 100, 100})[0], 3);  // equidistant from 3 and 7
    p.transparentIndex = 3;
    Routine(kBuildPaletteSearchTreeSlot)(&p, &t.tree);
    EXPECT_EQ(Map(p, &t.tree, {100, 100, 90})[0], 7);  // never the transparent entry
    EXPECT_EQ(Map(p, nullptr, {100, 100, 90})[0], 7);
}

TEST_F(ConvPaletteSearch, AlphaWithoutCompositing)
{
    IndexedPalette p = pixelprocs::test::EmptyPalette();
    pixelprocs::test::SetEntry(p, 0, 0, 0, 0);
    pixelprocs::test::SetEntry(p, 1, 250, 250, 250);
    pixelprocs::test::SetEntry(p, 2, 255, 0, 0);
    p.count = 3;
    const uint8_t r[4] = {255, 255, 255, 0}, g[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0}, a[4] = {255, 128, 127, 0};
    uint8_t out[4];
    Routine(kMapToPalette8Slot)(r, g, b, a, out, 1, 4, 4, 4, 4, &p, nullptr, false, 255, 255, 255);
    EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{2, 2, 1, 1}));  // background white: entry 1
    p.transparentIndex = 0;
    Routine(kMapToPalette8Slot)(r, g, b, a, out, 1, 4, 4, 4, 4, &p, nullptr, false, 255, 255, 255);
    EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{2, 2, 0, 0}));
    // Compositing: alpha 0 is transparent, others blend over the background
    // (half-covered red over white is nearer the light gray).
    Routine(kMapToPalette8Slot)(r, g, b, a, out, 1, 4, 4, 4, 4, &p, nullptr, true, 255, 255, 255);
    EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{2, 1, 1, 0}));
}

// A tree that was not built by this code (a bad level, a branch past the
// cells in use) is not followed.
TEST_F(ConvPaletteSearch, ForeignTreesFallBackToTheFullSearch)
{
    const IndexedPalette p = RandomPalette(30, 12);
    OwnedTree t(600);
    Routine(kBuildPaletteSearchTreeSlot)(&p, &t.tree);
    const std::vector<uint8_t> colours = pixelprocs::test::RandomBytes(300, 5);
    t.tree.level = 42;
    auto got = Map(p, &t.tree, colours);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], BruteNearest(p, colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]));
    t.tree.level = 5;
    for (int cell = 0; cell < 512; ++cell) {
        const uint32_t mark = 0xFFFFFFFFu, far = 1u << 30;
        std::memcpy(t.tree.cells[cell], &mark, 4);
        std::memcpy(t.tree.cells[cell] + 4, &far, 4);
    }
    got = Map(p, &t.tree, colours);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], BruteNearest(p, colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]));
}

}  // namespace
