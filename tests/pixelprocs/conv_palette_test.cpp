/*
 * Tests the palette builder by giving it a colour histogram, a palette of fixed colours and a
 * wanted size, then inspecting the palette it fills. Build makes the call, Entries lists the
 * colours in use, and RestBlack checks the unused tail. Fixed colours come first and in their
 * order, and the builder's own choices follow them. The work allocator is a setting shared by the
 * whole process, so the fixture clears it after each test.
 */
#include "ConvPaletteTestUtil.h"
#include "ConvTestUtil.h"
#include "PlaneTestUtil.h"

#include "pixelprocs/ConvPalette.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>

using namespace pixelprocs;
using namespace pixelprocs::conv;
using pixelprocs::test::ConvSlot;
using pixelprocs::test::OwnedHistogram;

namespace {

using Colour = std::array<int, 3>;

class ConvPalette : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
    // An allocator set by one test would otherwise still be in force in the next.
    void TearDown() override { SetPaletteWorkAllocator(nullptr); }
};

IndexedPalette Build(const ColorHistogram& h, const IndexedPalette& fixed, int32_t wanted, bool perceptual = false)
{
    IndexedPalette out = pixelprocs::test::EmptyPalette();
    // Dirties the red channel so that RestBlack can tell entries the builder blackened from
    // entries it never touched.
    std::fill(std::begin(out.red), std::end(out.red), 0x5A);
    ConvSlot<BuildPaletteFn>(kBuildPalette)(&h, &fixed, &out, wanted, perceptual);
    return out;
}

std::vector<Colour> Entries(const IndexedPalette& p)
{
    std::vector<Colour> v;
    for (int i = 0; i < p.count; ++i)
        v.push_back({p.red[i], p.green[i], p.blue[i]});
    return v;
}

::testing::AssertionResult RestBlack(const IndexedPalette& p)
{
    // A negative count would otherwise start the scan before the arrays.
    for (int i = std::max(p.count, 0); i < 256; ++i)
        if (p.red[i] | p.green[i] | p.blue[i])
            return ::testing::AssertionFailure() << "entry " << i << " not black";
    return ::testing::AssertionSuccess();
}

IndexedPalette Fixed(std::initializer_list<Colour> colours)
{
    IndexedPalette p = pixelprocs::test::EmptyPalette();
    // The count serves as the index of the next free entry and steps on with each colour, so the
    // order of the list is the order in the palette.
    for (const Colour& c : colours)
        pixelprocs::test::SetEntry(p, p.count++, c[0], c[1], c[2]);
    return p;
}

TEST_F(ConvPalette, WantedNotAboveTheFixedCountGivesTheFixedColours)
{
    OwnedHistogram h(16);
    h.Add(10, 20, 30, 5);
    const IndexedPalette fixed = Fixed({{255, 0, 0}, {0, 0, 255}, {9, 9, 9}});
    // Even a wish for 0 or 2 colours does not cut the three fixed ones short.
    for (int wanted : {0, 2, 3}) {
        const IndexedPalette out = Build(h.h, fixed, wanted);
        EXPECT_EQ(Entries(out), (std::vector<Colour>{{255, 0, 0}, {0, 0, 255}, {9, 9, 9}}));
        EXPECT_EQ(out.transparentIndex, -1);
        EXPECT_TRUE(RestBlack(out));
    }
}

TEST_F(ConvPalette, FewColoursGiveOneBoxEach)
{
    OwnedHistogram h(16);
    h.Add(250, 10, 10, 7);
    h.Add(20, 200, 40, 3);
    h.Add(30, 30, 220, 11);
    const IndexedPalette out = Build(h.h, pixelprocs::test::EmptyPalette(), 16);
    ASSERT_EQ(out.count, 3);
    const auto e = Entries(out);
    // Compared as sets, because the order in which the boxes come out is not part of what is
    // checked.
    EXPECT_EQ(std::set<Colour>(e.begin(), e.end()), (std::set<Colour>{{250, 10, 10}, {20, 200, 40}, {30, 30, 220}}));
    EXPECT_TRUE(RestBlack(out));
}

// A two-way split of the whole cube (all extents 255) is along blue: colours
// that differ only in red and green share a box, and its mean is their middle.
TEST_F(ConvPalette, EqualExtentsSplitOnBlue)
{
    OwnedHistogram h(16);
    h.Add(255, 255, 0, 1);
    h.Add(0, 0, 255, 1);
    h.Add(0, 0, 0, 1);
    const IndexedPalette out = Build(h.h, pixelprocs::test::EmptyPalette(), 2);
    const auto e = Entries(out);
    // The two colours without blue average to 127.5 in red and green, which rounds up to 128.
    EXPECT_EQ(std::set<Colour>(e.begin(), e.end()), (std::set<Colour>{{128, 128, 0}, {0, 0, 255}}));
}

// Builds a repeatable histogram with exactly the given number of distinct colours, each with a
// weight from 1 to 200.
OwnedHistogram PhotoLikeHistogram(uint32_t seed, int colours)
{
    OwnedHistogram h(4096);
    std::mt19937 rng(seed);
    std::vector<ColorHistogramEntry> entries;
    std::set<int32_t> keys;
    // The set drops repeated colours, so the loop runs until enough different ones are found and
    // not for a fixed number of draws.
    while (int(keys.size()) < colours) {
        // Clusters around a few hues, as photographs have.
        const int centre = int(rng() % 6);
        // Red rises by 40 per cluster while green falls by 40. The spread of -25 to 24 can leave
        // the byte range, as in cluster 0 where red may reach -25, hence the clamp.
        const int r = std::clamp(40 * centre + int(rng() % 50) - 25, 0, 255);
        const int g = std::clamp(255 - 40 * centre + int(rng() % 50) - 25, 0, 255);
        const int b = int(rng() % 256);
        keys.insert((r << 16) | (g << 8) | b);
    }
    // Reading the set backwards puts the packed keys in falling order.
    std::vector<int32_t> sorted(keys.rbegin(), keys.rend());
    // Colours start at entry 1 and entry 0 is left as it was made, which is why the count is one
    // more than the number of colours.
    for (size_t i = 0; i < sorted.size(); ++i)
        h.entries[i + 1] = {sorted[i], 0, int64_t(rng() % 200 + 1)};
    h.h.count = int32_t(sorted.size()) + 1;
    return h;
}

TEST_F(ConvPalette, DeterministicAndWithinTheCube)
{
    OwnedHistogram h = PhotoLikeHistogram(5, 1500);
    const IndexedPalette fixed = Fixed({{0, 0, 0}, {255, 255, 255}});
    for (bool perceptual : {false, true}) {
        const IndexedPalette a = Build(h.h, fixed, 64, perceptual), b = Build(h.h, fixed, 64, perceptual);
        EXPECT_EQ(Entries(a), Entries(b));
        ASSERT_EQ(a.count, 64);
        EXPECT_EQ(Entries(a)[0], (Colour{0, 0, 0}));
        EXPECT_EQ(Entries(a)[1], (Colour{255, 255, 255}));
        EXPECT_TRUE(RestBlack(a));
        const auto e = Entries(a);
        // A set as large as the list means that no entry is wasted on a repeat, the fixed colours
        // included.
        EXPECT_EQ(std::set<Colour>(e.begin(), e.end()).size(), e.size()) << "distinct colours";
    }
}

// A wish beyond the palette's 256 entries is held to them; nothing past the
// arrays is written (the count and transparent index after them survive).
TEST_F(ConvPalette, WantedAbove256IsClamped)
{
    OwnedHistogram h = PhotoLikeHistogram(6, 900);
    const IndexedPalette out = Build(h.h, pixelprocs::test::EmptyPalette(), 5000);
    EXPECT_EQ(out.count, 256);
    EXPECT_EQ(out.transparentIndex, -1);
}

void* FailingAllocator(size_t)
{
    return nullptr;
}

// Number of allocations still granted. The test sets it again before every build, because each
// request takes one off even after the budget is gone.
int gAllowed = 0;
void* AllocatorFailingAfterSome(size_t bytes)
{
    return gAllowed-- > 0 ? std::malloc(bytes) : nullptr;
}

TEST_F(ConvPalette, WorkMemoryFailureOutputsTheFixedColours)
{
    OwnedHistogram h = PhotoLikeHistogram(7, 300);
    const IndexedPalette fixed = Fixed({{1, 2, 3}, {200, 100, 50}});
    SetPaletteWorkAllocator(&FailingAllocator);
    // Without any work memory the builder falls back to the fixed colours and does not fail.
    const IndexedPalette out = Build(h.h, fixed, 32);
    EXPECT_EQ(Entries(out), (std::vector<Colour>{{1, 2, 3}, {200, 100, 50}}));
    EXPECT_EQ(out.transparentIndex, -1);
    EXPECT_TRUE(RestBlack(out));

    // Boxes that cannot be had are not split: fewer colours, still a sound palette.
    for (int allowed : {1, 2, 5, 9}) {
        gAllowed = allowed;
        SetPaletteWorkAllocator(&AllocatorFailingAfterSome);
        const IndexedPalette some = Build(h.h, fixed, 32);
        // The two fixed colours are the least that any budget may give, and the wanted 32 is the
        // most.
        EXPECT_GE(some.count, 2);
        EXPECT_LE(some.count, 32);
        EXPECT_EQ(Entries(some)[1], (Colour{200, 100, 50}));
        EXPECT_TRUE(RestBlack(some));
    }
}

TEST_F(ConvPalette, EmptyHistogramGivesTheFixedColours)
{
    OwnedHistogram h(8);
    const IndexedPalette out = Build(h.h, Fixed({{5, 5, 5}}), 8);
    EXPECT_EQ(Entries(out), (std::vector<Colour>{{5, 5, 5}}));
}

}  // namespace
