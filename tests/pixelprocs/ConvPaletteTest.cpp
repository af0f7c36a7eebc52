/*
 * Tests the adaptive palette builder, first on small hand-made histograms with known answers, then
 * on photo-like ones, under failing work memory and in a whole image reduction. Build runs the
 * routine on a histogram plus a set of fixed colours, and Entries and RestBlack inspect the
 * result. Fixed colours are expected first and in order, whatever happens to the rest. The last
 * test chains histogram, palette, search tree and error diffusion, and compares the error with
 * that of ImageMagick.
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

// The tables are set up once before the first test. The work allocator is global state, so
// TearDown clears it after each test; otherwise a failing allocator would stay installed for the
// tests that follow.
class ConvPalette : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
    void TearDown() override { SetPaletteWorkAllocator(nullptr); }
};

IndexedPalette Build(const ColorHistogram& h, const IndexedPalette& fixed, int32_t wanted, bool perceptual = false)
{
    IndexedPalette out = pixelprocs::test::EmptyPalette();
    // Stale values in red let RestBlack prove that the routine itself blackens the unused entries,
    // since EmptyPalette would already have left them zero.
    std::fill(std::begin(out.red), std::end(out.red), 0x5A);
    Routine(kBuildPaletteSlot)(&h, &fixed, &out, wanted, perceptual);
    return out;
}

// Reads only the first count entries; RestBlack looks at those after them.
std::vector<Colour> Entries(const IndexedPalette& p)
{
    std::vector<Colour> v;
    for (int i = 0; i < p.count; ++i)
        v.push_back({p.red[i], p.green[i], p.blue[i]});
    return v;
}

::testing::AssertionResult RestBlack(const IndexedPalette& p)
{
    // The max keeps a negative count from indexing before the arrays.
    for (int i = std::max(p.count, 0); i < 256; ++i)
        if (p.red[i] | p.green[i] | p.blue[i])
            return ::testing::AssertionFailure() << "entry " << i << " not black";
    return ::testing::AssertionSuccess();
}

// Each colour goes to the next free index, so the list order is the palette order. There is no
// bound check: at most 256 colours fit.
IndexedPalette Fixed(std::initializer_list<Colour> colours)
{
    IndexedPalette p = pixelprocs::test::EmptyPalette();
    for (const Colour& c : colours)
        pixelprocs::test::SetEntry(p, p.count++, c[0], c[1], c[2]);
    return p;
}

TEST_F(ConvPalette, WantedNotAboveTheFixedCountGivesTheFixedColours)
{
    OwnedHistogram h(16);
    h.Add(10, 20, 30, 5);
    const IndexedPalette fixed = Fixed({{255, 0, 0}, {0, 0, 255}, {9, 9, 9}});
    // Below and exactly at the fixed count of three. Even a wish for 0 returns all three, so the
    // fixed colours are not cut down to the number wanted.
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
    // Compared as sets because the order of the adaptive entries is not part of what is tested.
    EXPECT_EQ(std::set<Colour>(e.begin(), e.end()), (std::set<Colour>{{250, 10, 10}, {20, 200, 40}, {30, 30, 220}}));
    EXPECT_TRUE(RestBlack(out));
}

// A two-way split of the whole cube (all extents 255) is along blue: colours
// that differ only in red and green share a box, and its mean is their middle.
TEST_F(ConvPalette, EqualExtentsSplitOnBlue)
{
    // The first and third colours both have blue 0 and land in one box. With equal counts their
    // mean in red and green is 127.5, which is expected as 128.
    OwnedHistogram h(16);
    h.Add(255, 255, 0, 1);
    h.Add(0, 0, 255, 1);
    h.Add(0, 0, 0, 1);
    const IndexedPalette out = Build(h.h, pixelprocs::test::EmptyPalette(), 2);
    const auto e = Entries(out);
    EXPECT_EQ(std::set<Colour>(e.begin(), e.end()), (std::set<Colour>{{128, 128, 0}, {0, 0, 255}}));
}

// Builds the histogram directly rather than by repeated Add calls. Slot 0 keeps the sentinel, so
// at most 4095 colours fit. Returning by value is fine for the inner pointer: a moved vector keeps
// its buffer.
OwnedHistogram PhotoLikeHistogram(uint32_t seed, int colours)
{
    OwnedHistogram h(4096);
    std::mt19937 rng(seed);
    std::vector<ColorHistogramEntry> entries;
    std::set<int32_t> keys;
    // The set drops repeated colours, so the loop runs until exactly the requested number of
    // distinct ones exists.
    while (int(keys.size()) < colours) {
        // Clusters around a few hues, as photographs have.
        const int centre = int(rng() % 6);
        // The offset runs from -25 to 24, so centre 0 can fall below 0 in red and above 255 in
        // green; the clamp holds both.
        const int r = std::clamp(40 * centre + int(rng() % 50) - 25, 0, 255);
        const int g = std::clamp(255 - 40 * centre + int(rng() % 50) - 25, 0, 255);
        const int b = int(rng() % 256);
        keys.insert((r << 16) | (g << 8) | b);
    }
    // Reverse iteration gives descending keys, the order that OwnedHistogram::Add also keeps after
    // the sentinel.
    std::vector<int32_t> sorted(keys.rbegin(), keys.rend());
    for (size_t i = 0; i < sorted.size(); ++i)
        h.entries[i + 1] = {sorted[i], 0, int64_t(rng() % 200 + 1)};
    // The count includes the sentinel in slot 0.
    h.h.count = int32_t(sorted.size()) + 1;
    return h;
}

TEST_F(ConvPalette, DeterministicAndWithinTheCube)
{
    OwnedHistogram h = PhotoLikeHistogram(5, 1500);
    const IndexedPalette fixed = Fixed({{0, 0, 0}, {255, 255, 255}});
    for (bool perceptual : {false, true}) {
        // Two runs on the same input must agree entry by entry, order included.
        const IndexedPalette a = Build(h.h, fixed, 64, perceptual), b = Build(h.h, fixed, 64, perceptual);
        EXPECT_EQ(Entries(a), Entries(b));
        // The 64 include the two fixed colours, which come first.
        ASSERT_EQ(a.count, 64);
        EXPECT_EQ(Entries(a)[0], (Colour{0, 0, 0}));
        EXPECT_EQ(Entries(a)[1], (Colour{255, 255, 255}));
        EXPECT_TRUE(RestBlack(a));
        const auto e = Entries(a);
        // No two entries are equal, which also means that no adaptive colour repeats a fixed one.
        EXPECT_EQ(std::set<Colour>(e.begin(), e.end()).size(), e.size()) << "distinct colours";
    }
}

// A wish beyond the palette's 256 entries is held to them; nothing past the
// arrays is written (the count and transparent index after them survive).
TEST_F(ConvPalette, WantedAbove256IsClamped)
{
    // With 900 distinct colours there are enough to fill all 256 entries, so the limit and not the
    // histogram decides the count.
    OwnedHistogram h = PhotoLikeHistogram(6, 900);
    const IndexedPalette out = Build(h.h, pixelprocs::test::EmptyPalette(), 5000);
    EXPECT_EQ(out.count, 256);
    EXPECT_EQ(out.transparentIndex, -1);
}

void* FailingAllocator(size_t)
{
    return nullptr;
}

// Requests still to be granted. It runs on below zero once used up, so it has to be set again
// before each Build.
int gAllowed = 0;
void* AllocatorFailingAfterSome(size_t bytes)
{
    // The test reads the value before the decrement: a start of 2 grants two requests and refuses
    // the third and later ones.
    return gAllowed-- > 0 ? std::malloc(bytes) : nullptr;
}

TEST_F(ConvPalette, WorkMemoryFailureOutputsTheFixedColours)
{
    OwnedHistogram h = PhotoLikeHistogram(7, 300);
    const IndexedPalette fixed = Fixed({{1, 2, 3}, {200, 100, 50}});
    SetPaletteWorkAllocator(&FailingAllocator);
    const IndexedPalette out = Build(h.h, fixed, 32);
    EXPECT_EQ(Entries(out), (std::vector<Colour>{{1, 2, 3}, {200, 100, 50}}));
    EXPECT_EQ(out.transparentIndex, -1);
    EXPECT_TRUE(RestBlack(out));

    // Boxes that cannot be had are not split: fewer colours, still a sound palette.
    for (int allowed : {1, 2, 5, 9}) {
        // The number of colours reached depends on how many requests succeed, so only bounds are
        // checked: at least the two fixed colours, at most the 32 wanted.
        gAllowed = allowed;
        SetPaletteWorkAllocator(&AllocatorFailingAfterSome);
        const IndexedPalette some = Build(h.h, fixed, 32);
        EXPECT_GE(some.count, 2);
        EXPECT_LE(some.count, 32);
        EXPECT_EQ(Entries(some)[1], (Colour{200, 100, 50}));
        EXPECT_TRUE(RestBlack(some));
    }
}

TEST_F(ConvPalette, EmptyHistogramGivesTheFixedColours)
{
    // A new histogram holds just its sentinel, which must not be taken for a colour.
    OwnedHistogram h(8);
    const IndexedPalette out = Build(h.h, Fixed({{5, 5, 5}}), 8);
    EXPECT_EQ(Entries(out), (std::vector<Colour>{{5, 5, 5}}));
}

}  // namespace

namespace {

using pixelprocs::test::Image;

// Mean absolute difference per byte. b must be at least as long as a, and a must not be empty, or
// the division is 0 / 0. The caller checks both with ASSERTs before it gets here.
double MeanError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// An image reduced through the conv set: histogram, adaptive palette, search
// tree and error diffusion; the result as interleaved RGB.
std::vector<uint8_t> ReduceThroughTheSet(const Image& src, int colours)
{
    const int32_t n = src.width * src.height;
    std::vector<uint8_t> r(n), g(n), b(n), idx(n);
    // The routines take separate planes, so the interleaved bytes are split first.
    for (int32_t i = 0; i < n; ++i) {
        r[i] = src.bytes[3 * i];
        g[i] = src.bytes[3 * i + 1];
        b[i] = src.bytes[3 * i + 2];
    }
    OwnedHistogram h(4096);
    // The order is fixed by the data: the palette needs the filled histogram, the tree needs the
    // finished palette, and the diffusion needs both palette and tree.
    Routine(kAccumulateColorHistogram8Slot)(r.data(), g.data(), b.data(), nullptr, nullptr, src.height, src.width,
                                            src.width, 0, 0, 1, nullptr, &h.h, false, 0, 0, 0, false);
    IndexedPalette palette = pixelprocs::test::EmptyPalette();
    const IndexedPalette none = pixelprocs::test::EmptyPalette();
    Routine(kBuildPaletteSlot)(&h.h, &none, &palette, colours, false);
    pixelprocs::test::OwnedTree tree(4096);
    Routine(kBuildPaletteSearchTreeSlot)(&palette, &tree.tree);
    // Starts at zero so that no error is carried into the first row. A width of 160 gives 2 x (480
    // + 6) = 972 values.
    std::vector<int16_t> errors(2 * (3 * size_t(src.width) + 6), 0);
    Routine(kDiffuseToPalette8Slot)(r.data(), g.data(), b.data(), nullptr, idx.data(), src.height, src.width, 0,
                                    src.width, 0, src.width, &palette, &tree.tree, errors.data(), false, 100, false, 0,
                                    0, 0);
    std::vector<uint8_t> out(3 * size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        // Turns each index back into its palette colour, so the result can be compared byte by
        // byte with the source.
        out[3 * i] = palette.red[idx[i]];
        out[3 * i + 1] = palette.green[idx[i]];
        out[3 * i + 2] = palette.blue[idx[i]];
    }
    return out;
}

// The visual check: a photo-like image (ImageMagick's plasma, blurred) reduced
// to 256 and to 16 colours, beside ImageMagick's own Floyd-Steinberg
// reduction. With KV_CONV_VISUAL_DIR set, the four images are written there as
// PNG for a person to look at. The bound (no more than 1.5 times ImageMagick's
// mean error plus one level) is a sanity floor, not a measurement.
TEST_F(ConvPalette, VisualCheckBesideImageMagick)
{
    // The fixed seed keeps the picture the same from run to run. The tool has to be installed: a
    // non-zero result fails the test rather than skipping it.
    const std::string fixture = pixelprocs::test::TempPath("plasma.ppm");
    ASSERT_EQ(pixelprocs::test::RunTool("convert-im6.q16 -size 160x120 -seed 11 plasma:fractal -blur 0x1.5 -depth 8 " +
                                        fixture),
              0);
    const Image src = pixelprocs::test::ReadPnm(fixture);
    ASSERT_EQ(src.channels, 3);
    ASSERT_FALSE(src.bytes.empty());
    const char* dir = std::getenv("KV_CONV_VISUAL_DIR");
    for (int colours : {256, 16}) {
        const auto ours = ReduceThroughTheSet(src, colours);
        const std::string magick = pixelprocs::test::TempPath("magick.ppm");
        ASSERT_EQ(pixelprocs::test::RunTool("convert-im6.q16 " + fixture + " -dither FloydSteinberg -colors " +
                                            std::to_string(colours) + " -depth 8 " + magick),
                  0);
        const Image theirs = pixelprocs::test::ReadPnm(magick);
        // MeanError walks both buffers by the size of the first, so the sizes must agree before it
        // is called.
        ASSERT_EQ(theirs.bytes.size(), src.bytes.size());
        const double ourError = MeanError(ours, src.bytes), theirError = MeanError(theirs.bytes, src.bytes);
        std::printf("conv palette %d colours: mean error %.3f (ImageMagick -colors %d -dither FloydSteinberg: %.3f)\n",
                    colours, ourError, colours, theirError);
        RecordProperty("mean_error_" + std::to_string(colours), std::to_string(ourError));
        RecordProperty("imagemagick_mean_error_" + std::to_string(colours), std::to_string(theirError));
        // With an ImageMagick error of 4.0, for example, the limit is 7.0.
        EXPECT_LE(ourError, 1.5 * theirError + 1.0) << colours;
        if (dir) {
            const std::string base = std::string(dir) + "/conv_" + std::to_string(colours);
            // Only a stepping stone for the conversion to PNG, removed again below.
            const std::string ppm = pixelprocs::test::TempPath("ours.ppm");
            pixelprocs::test::WritePnm(ppm, Image{src.width, src.height, 3, ours});
            EXPECT_EQ(pixelprocs::test::RunTool("convert-im6.q16 " + ppm + " " + base + "_ours.png"), 0);
            EXPECT_EQ(pixelprocs::test::RunTool("convert-im6.q16 " + magick + " " + base + "_imagemagick.png"), 0);
            EXPECT_EQ(
                pixelprocs::test::RunTool("convert-im6.q16 " + fixture + " " + std::string(dir) + "/conv_source.png"),
                0);
            std::remove(ppm.c_str());
        }
        std::remove(magick.c_str());
    }
    std::remove(fixture.c_str());
}

}  // namespace
