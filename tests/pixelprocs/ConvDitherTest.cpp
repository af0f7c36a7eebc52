/*
 * Checks the routines that turn RGB planes into palette indices by error diffusion, by ordered,
 * pattern and noise dithering, and by the web palette dither. RefDiffuse recomputes diffusion with
 * a brute-force palette search, and Diffuse runs the real routine on a band of rows. Error
 * diffusion keeps its state in a scratch buffer of two rows that passes from one band to the next,
 * so bands must run in order with the same buffer and with continuing row numbers. The uniform
 * cases use a palette described by its count alone, whose indices run from light to dark.
 */
#include "ConvPaletteTestUtil.h"
#include "ConvTestUtil.h"
#include "PlaneTestUtil.h"

#include "pixelprocs/ConvPalette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

using namespace pixelprocs;
using namespace pixelprocs::conv;
using pixelprocs::test::BruteNearest;
using pixelprocs::test::ConvSlot;
using pixelprocs::test::OwnedTree;

namespace {

class ConvDither : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

// Four tightly packed planes of reproducible noise. Consecutive seeds give each channel its own
// sequence.
struct ConvDitherImage {
    int rows, cols;
    std::vector<uint8_t> r, g, b, a;
    ConvDitherImage(int rows_, int cols_, uint32_t seed) : rows(rows_), cols(cols_)
    {
        r = pixelprocs::test::RandomBytes(size_t(rows) * cols, seed);
        g = pixelprocs::test::RandomBytes(size_t(rows) * cols, seed + 1);
        b = pixelprocs::test::RandomBytes(size_t(rows) * cols, seed + 2);
        a = pixelprocs::test::RandomBytes(size_t(rows) * cols, seed + 3);
    }
};

// Error diffusion straight from the rules, with the brute-force nearest entry.
std::vector<uint8_t> RefDiffuse(const ConvDitherImage& im, const IndexedPalette& p, int firstRow, int amount,
                                bool exactFirst, std::vector<int>& errors)
{
    // Three values per pixel plus a spare pixel at each end, so error pushed past column 0 or the
    // last column still lands inside the buffer. 37 columns need 117 values per row.
    const int cols = im.cols, rowLen = 3 * cols + 6;
    std::vector<uint8_t> out(size_t(im.rows) * cols);
    for (int y = 0; y < im.rows; ++y) {
        const int r = firstRow + y;
        // The two halves of the buffer swap roles with the parity of the absolute row. What row r
        // writes into rec is what row r + 1 reads as in, even when a new band starts between them.
        int* in = &errors[(r & 1) ? rowLen : 0];
        int* rec = &errors[(r & 1) ? 0 : rowLen];
        // The receiving half still holds the error this pass used one row earlier, so it is
        // cleared before anything is added.
        std::fill(rec, rec + rowLen, 0);
        // The direction changes every two rows: rows 0 and 1 run left to right, rows 2 and 3 right
        // to left.
        const int dir = (r & 2) ? -1 : 1;
        for (int i = 0; i < cols; ++i) {
            const int x = dir > 0 ? i : cols - 1 - i, px = 3 * (x + 1);
            const int c[3] = {im.r[y * cols + x], im.g[y * cols + x], im.b[y * cols + x]};
            if (exactFirst) {
                const int k = BruteNearest(p, c[0], c[1], c[2]);
                // An exact palette colour is written as it is. The error waiting for this pixel is
                // dropped and nothing is passed on.
                if (p.red[k] == c[0] && p.green[k] == c[1] && p.blue[k] == c[2]) {
                    out[y * cols + x] = uint8_t(k);
                    continue;
                }
            }
            // The stored error is scaled by the amount and cut towards zero, so -7 at 60 percent
            // adds -4. The sum is clamped before the search, and the new error is measured from
            // the clamped value.
            int adj[3];
            for (int ch = 0; ch < 3; ++ch)
                adj[ch] = std::clamp(c[ch] + int(std::trunc(double(in[px + ch]) * amount / 100.0)), 0, 255);
            const int k = BruteNearest(p, adj[0], adj[1], adj[2]);
            out[y * cols + x] = uint8_t(k);
            const int e[3] = {adj[0] - p.red[k], adj[1] - p.green[k], adj[2] - p.blue[k]};
            for (int ch = 0; ch < 3; ++ch) {
                // A quarter goes to the pixel behind in the next row; half of the rest goes
                // straight below and the same to the pixel ahead. An error of 10 splits into 2, 4
                // and 4. Flooring can make the parts differ from the whole: -5 becomes -2, -2 and
                // -2.
                const int q = int(std::floor(e[ch] / 4.0)), h = int(std::floor((e[ch] - q) / 2.0));
                // The cast matches the 16-bit scratch that the real routine is given.
                rec[px - 3 * dir + ch] = int16_t(rec[px - 3 * dir + ch] + q);
                rec[px + ch] = int16_t(rec[px + ch] + h);
                in[px + 3 * dir + ch] = int16_t(in[px + 3 * dir + ch] + h);
            }
        }
    }
    return out;
}

// Processes rows starting at rowStart of the image, while firstRow is the absolute row number that
// sets parity and direction. The caller owns errors and must hand the same buffer to the next
// band.
std::vector<uint8_t> Diffuse(const ConvDitherImage& im, const IndexedPalette& p, const PaletteSearchTree* tree,
                             int firstRow, int rows, int rowStart, int amount, bool exactFirst,
                             std::vector<int16_t>& errors, std::vector<uint8_t>& out)
{
    const size_t o = size_t(rowStart) * im.cols;
    Routine(kDiffuseToPalette8Slot)(&im.r[o], &im.g[o], &im.b[o], nullptr, &out[o], rows, im.cols, firstRow, im.cols, 0,
                                    im.cols, &p, tree, errors.data(), exactFirst, amount, false, 0, 0, 0);
    return out;
}

TEST_F(ConvDither, DiffusionFollowsTheRulesAcrossBands)
{
    ConvDitherImage im(13, 37, 5);
    for (size_t i = 0; i < im.r.size(); i += 7)  // some pixels exactly on palette colours
        im.r[i] = im.g[i] = im.b[i] = 0;
    IndexedPalette p = pixelprocs::test::RandomPalette(24, 77);
    // Puts black into the palette, so the pixels blackened above can take the exact-match path.
    pixelprocs::test::SetEntry(p, 4, 0, 0, 0);
    OwnedTree tree(4000);
    Routine(kBuildPaletteSearchTreeSlot)(&p, &tree.tree);
    for (int amount : {100, 60, 150})
        for (bool exactFirst : {false, true})
            for (int firstRow : {0, 3}) {
                // Both buffers start at zero for every combination, so no error leaks from one
                // case into the next.
                std::vector<int> refErrors(2 * (3 * im.cols + 6), 0);
                const auto want = RefDiffuse(im, p, firstRow, amount, exactFirst, refErrors);
                // In two bands with the same scratch, as the caller would.
                std::vector<int16_t> errors(2 * (3 * im.cols + 6), 0);
                std::vector<uint8_t> out(im.r.size() + 1, 0xEE);
                // The bands have 5 and 8 rows. The second starts at firstRow + 5 and finds the
                // error of the last row of the first band in the scratch.
                Diffuse(im, p, &tree.tree, firstRow, 5, 0, amount, exactFirst, errors, out);
                Diffuse(im, p, &tree.tree, firstRow + 5, im.rows - 5, 5, amount, exactFirst, errors, out);
                EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), want)
                    << "amount " << amount << " exactFirst " << exactFirst << " firstRow " << firstRow;
                // The byte after the image shows whether the routine wrote too far.
                EXPECT_EQ(out.back(), 0xEE);
            }
}

TEST_F(ConvDither, AmountZeroIsPlainMapping)
{
    ConvDitherImage im(9, 50, 21);
    const IndexedPalette p = pixelprocs::test::RandomPalette(40, 8);
    std::vector<int16_t> errors(2 * (3 * im.cols + 6), 0);
    std::vector<uint8_t> diffused(im.r.size()), mapped(im.r.size());
    // With an amount of 0 the collected error is scaled to nothing, so each pixel gets the index
    // of plain mapping.
    Diffuse(im, p, nullptr, 0, im.rows, 0, 0, false, errors, diffused);
    Routine(kMapToPalette8Slot)(im.r.data(), im.g.data(), im.b.data(), nullptr, mapped.data(), im.rows, im.cols,
                                im.cols, 0, im.cols, &p, nullptr, false, 0, 0, 0);
    EXPECT_EQ(diffused, mapped);
}

using Dither19Fn = DitherToPaletteOrdered8Fn;

// Dithers a single pixel as if it stood at the given row and column. The output starts at 0xEE, so
// that value coming back means nothing was written.
uint8_t OnePixel(int slot, int r, int g, int b, const IndexedPalette& p, int row, int col, bool uniform,
                 const uint8_t* pattern = nullptr, int ph = 0, int pw = 0)
{
    const uint8_t cr = uint8_t(r), cg = uint8_t(g), cb = uint8_t(b);
    uint8_t out = 0xEE;
    if (slot == kDitherToPaletteWithPattern8)
        ConvSlot<DitherToPaletteWithPattern8Fn>(slot)(&cr, &cg, &cb, nullptr, &out, 1, 1, row, col, 1, 0, 1, uniform,
                                                      &p, nullptr, false, 0, 0, 0, pattern, ph, pw, pw);
    else
        ConvSlot<Dither19Fn>(slot)(&cr, &cg, &cb, nullptr, &out, 1, 1, row, col, 1, 0, 1, uniform, &p, nullptr, false,
                                   0, 0, 0);
    return out;
}

// Sets the count and no colours, because the uniform mode derives its colour cube from the count.
IndexedPalette Uniform(int count)
{
    IndexedPalette p = pixelprocs::test::EmptyPalette();
    p.count = count;
    return p;
}

TEST_F(ConvDither, UniformPaletteExamples)
{
    const IndexedPalette p27 = Uniform(27);
    uint8_t zero = 0, full = 255;
    const uint8_t* t0 = &zero;
    EXPECT_EQ(OnePixel(kDitherToPaletteWithPattern8, 255, 255, 255, p27, 0, 0, true, t0, 1, 1), 0);
    // A count of 27 is a cube with three levels per channel. Black gets the last index, and gray
    // 128 has level 1 in each channel, so 26 - (9 + 3 + 1) = 13.
    EXPECT_EQ(OnePixel(kDitherToPaletteWithPattern8, 0, 0, 0, p27, 0, 0, true, t0, 1, 1), 26);
    EXPECT_EQ(OnePixel(kDitherToPaletteWithPattern8, 128, 128, 128, p27, 0, 0, true, t0, 1, 1), 13);
    // Two entries: gray 200 is light (0) for thresholds of 55 or more.
    const IndexedPalette p2 = Uniform(2);
    for (int t : {0, 54, 55, 200, 255}) {
        const uint8_t th = uint8_t(t);
        EXPECT_EQ(OnePixel(kDitherToPaletteWithPattern8, 200, 200, 200, p2, 0, 0, true, &th, 1, 1), t >= 55 ? 0 : 1)
            << t;
    }
    // 256 entries: black, index 215 of the cube, is written as 255.
    EXPECT_EQ(OnePixel(kDitherToPaletteWithPattern8, 0, 0, 0, Uniform(256), 0, 0, true, t0, 1, 1), 255);
    // A count that is no cube writes nothing.
    EXPECT_EQ(OnePixel(kDitherToPaletteWithPattern8, 0, 0, 0, Uniform(100), 0, 0, true, &full, 1, 1), 0xEE);
    // Nor does an empty pattern.
    EXPECT_EQ(OnePixel(kDitherToPaletteWithPattern8, 0, 0, 0, p27, 0, 0, true, &full, 0, 1), 0xEE);
}

// The numbers 0 to 63, each once. The test multiplies them by 4 to spread them over the 8-bit
// range.
constexpr int kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                              {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                              {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                              {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

TEST_F(ConvDither, OrderedUniformFollowsTheBayerMatrix)
{
    ConvDitherImage im(11, 19, 31);
    for (int count : {8, 27, 64, 125, 216}) {
        // L is the number of levels per channel, the cube root of the count.
        const int L = count == 8 ? 2 : count == 27 ? 3 : count == 64 ? 4 : count == 125 ? 5 : 6;
        const IndexedPalette p = Uniform(count);
        std::vector<uint8_t> out(im.r.size());
        // Starting at row -3 checks that negative positions wrap into the matrix too: -3 & 7 is 5.
        Routine(kDitherToPaletteOrdered8Slot)(im.r.data(), im.g.data(), im.b.data(), nullptr, out.data(), im.rows,
                                              im.cols, -3, 5, im.cols, 0, im.cols, true, &p, nullptr, false, 0, 0, 0);
        for (int y = 0; y < im.rows; ++y)
            for (int x = 0; x < im.cols; ++x) {
                // The first pixel reads kBayer[5][5] = 17 and so has threshold 68.
                const int t = std::min(4 * kBayer[(y - 3) & 7][(x + 5) & 7], 254);
                const int i = y * im.cols + x;
                // The threshold decides whether a channel goes up to the next level. With L = 6,
                // value 200 and threshold 68 this is 1068 / 255 = 4.
                const int q[3] = {((L - 1) * im.r[i] + t) / 255, ((L - 1) * im.g[i] + t) / 255,
                                  ((L - 1) * im.b[i] + t) / 255};
                ASSERT_EQ(out[i], L * L * L - 1 - (L * L * q[0] + L * q[1] + q[2])) << count;
            }
    }
}

TEST_F(ConvDither, PatternDitherOfPaletteColoursIsExact)
{
    const IndexedPalette p = pixelprocs::test::RandomPalette(30, 41);
    const auto pattern = pixelprocs::test::RandomBytes(5 * 7, 3);
    std::vector<uint8_t> r, g, b;
    // Each colour appears three times in a row, so it meets several pattern cells. None of them
    // may move it off its exact entry.
    for (int i = 0; i < 29; ++i)
        for (int rep = 0; rep < 3; ++rep) {
            r.push_back(p.red[i]);
            g.push_back(p.green[i]);
            b.push_back(p.blue[i]);
        }
    std::vector<uint8_t> out(r.size());
    Routine(kDitherToPaletteWithPattern8Slot)(r.data(), g.data(), b.data(), nullptr, out.data(), 3, 29, 0, 0, 29, 0, 29,
                                              false, &p, nullptr, false, 0, 0, 0, pattern.data(), 5, 7, 7);
    // Compares with the brute-force index and not with i, since two random entries could hold the
    // same colour.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], BruteNearest(p, r[i], g[i], b[i])) << i;
}

// A colour between palette colours mixes its candidates: the mean of the
// written colours over the whole pattern lies near the colour.
TEST_F(ConvDither, PatternDitherMixesNeighbours)
{
    // The eight corners of the colour cube, with the bits of i choosing red, green and blue. The
    // colour tested below is none of them, so it can only be reached by mixing.
    IndexedPalette p = pixelprocs::test::EmptyPalette();
    for (int i = 0; i < 8; ++i)
        pixelprocs::test::SetEntry(p, i, (i & 1) * 255, ((i >> 1) & 1) * 255, ((i >> 2) & 1) * 255);
    p.count = 8;
    std::vector<uint8_t> r(64, 100), g(64, 180), b(64, 30), out(64);
    Routine(kDitherToPaletteOrdered8Slot)(r.data(), g.data(), b.data(), nullptr, out.data(), 8, 8, 0, 0, 8, 0, 8, false,
                                          &p, nullptr, false, 0, 0, 0);
    // The 8 x 8 image covers the matrix once, so each pixel weighs 1/64. The tolerance of 40 is
    // wide because a mix of few entries only approaches the colour.
    double mean[3] = {0, 0, 0};
    for (uint8_t i : out) {
        mean[0] += p.red[i] / 64.0;
        mean[1] += p.green[i] / 64.0;
        mean[2] += p.blue[i] / 64.0;
    }
    EXPECT_NEAR(mean[0], 100, 40);
    EXPECT_NEAR(mean[1], 180, 40);
    EXPECT_NEAR(mean[2], 30, 40);
}

// The noise dither is the pattern dither over the 128 x 128 noise table:
// column 130 reads pattern column 2.
TEST_F(ConvDither, NoiseDitherIsTheNoiseTableAsPattern)
{
    ConvDitherImage im(6, 40, 12);
    const IndexedPalette p = pixelprocs::test::RandomPalette(50, 13);
    for (bool uniform : {false, true}) {
        // The conditional yields a temporary in both cases, and binding it to the const reference
        // keeps it alive until the end of the loop body.
        const IndexedPalette& pal = uniform ? Uniform(64) : p;
        std::vector<uint8_t> noise(im.r.size()), pattern(im.r.size()), shifted(im.r.size());
        Routine(kDitherToPaletteWithNoise8Slot)(im.r.data(), im.g.data(), im.b.data(), nullptr, noise.data(), im.rows,
                                                im.cols, 0, 130, im.cols, 0, im.cols, uniform, &pal, nullptr, false, 0,
                                                0, 0);
        Routine(kDitherToPaletteWithPattern8Slot)(im.r.data(), im.g.data(), im.b.data(), nullptr, pattern.data(),
                                                  im.rows, im.cols, 0, 2, im.cols, 0, im.cols, uniform, &pal, nullptr,
                                                  false, 0, 0, 0, DitherNoiseTable, 128, 128, 128);
        EXPECT_EQ(noise, pattern) << uniform;
    }
}

TEST_F(ConvDither, TransparentPixelsTakeTheTransparentIndex)
{
    ConvDitherImage im(4, 30, 50);
    IndexedPalette p = pixelprocs::test::RandomPalette(20, 3);
    p.transparentIndex = 9;
    std::vector<int16_t> errors(2 * (3 * im.cols + 6), 0);
    std::vector<uint8_t> out(im.r.size());
    // Both routines must treat transparency alike, but only diffusion takes the error scratch and
    // an amount.
    for (int slot : {kDiffuseToPalette8, kDitherToPaletteOrdered8}) {
        if (slot == kDiffuseToPalette8)
            ConvSlot<DiffuseToPalette8Fn>(slot)(im.r.data(), im.g.data(), im.b.data(), im.a.data(), out.data(), im.rows,
                                                im.cols, 0, im.cols, im.cols, im.cols, &p, nullptr, errors.data(),
                                                false, 100, false, 0, 0, 0);
        else
            ConvSlot<Dither19Fn>(slot)(im.r.data(), im.g.data(), im.b.data(), im.a.data(), out.data(), im.rows, im.cols,
                                       0, 0, im.cols, im.cols, im.cols, false, &p, nullptr, false, 0, 0, 0);
        // Tests both directions: alpha below 128 must give index 9, and an opaque pixel must never
        // get it, even if entry 9 were the nearest colour.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i] == 9, im.a[i] < 128) << slot << " pixel " << i;
    }
}

TEST_F(ConvDither, WebPaletteCorners)
{
    // Pure cube corners land on their own cube index whatever the dither phase.
    std::vector<uint8_t> r, g, b;
    for (int i = 0; i < 8; ++i) {
        r.push_back(uint8_t((i & 1) * 255));
        g.push_back(uint8_t(((i >> 1) & 1) * 255));
        b.push_back(uint8_t(((i >> 2) & 1) * 255));
    }
    // The web dither is given four scratch bytes per pixel.
    std::vector<uint8_t> scratch(4 * 8), out(8);
    for (int16_t phase : {0, 3}) {
        Routine(kDitherToWebPalette8Slot)(r.data(), g.data(), b.data(), out.data(), scratch.data(), 1, 8, phase, phase,
                                          8, 8);
        // Here the index rises with brightness, unlike in the uniform palettes: black is 0 and
        // white is 180 + 30 + 5 = 215.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], 36 * 5 * (i & 1) + 6 * 5 * ((i >> 1) & 1) + 5 * ((i >> 2) & 1)) << i;
    }
    // Mid levels stay within the cube and near the colour.
    ConvDitherImage im(5, 16, 77);
    std::vector<uint8_t> s2(4 * 80), o2(80);
    Routine(kDitherToWebPalette8Slot)(im.r.data(), im.g.data(), im.b.data(), o2.data(), s2.data(), 5, 16, 1, 2, 16, 16);
    for (int i = 0; i < 80; ++i) {
        ASSERT_LT(o2[i], 216);
        // Dividing the index by 36 gives the red level, 0 to 5, and levels lie 51 apart. Dithering
        // may pick either neighbouring level, so red can be off by up to one full step.
        EXPECT_NEAR(o2[i] / 36 * 51, im.r[i], 51) << i;
    }
}

}  // namespace
