/*
 * Compares the nearest, block-average and coordinate-map resamplers, reached through the
 * registry's slots, with plain reference code. The map tests share two helpers: RefGrid turns a
 * 16.16 coordinate into an index, a fraction and an inside flag, and RsmpMapsRefToward blends two
 * samples. Clipped forms must leave the destination alone for a coordinate out of bounds, while
 * clamped forms take the edge sample. The generators have fixed seeds, so a failing case comes
 * back on the next run.
 */
#include "PlaneTestUtil.h"

#include "pixelprocs/Registry.h"
#include "pixelprocs/Rsmp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::rsmp;
using pixelprocs::test::AwkwardGeometries;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

template <class Fn>
Fn RsmpSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kRsmp), slot);
}

// Resamples random rows and columns through index arrays for each awkward geometry and compares
// every pixel with a direct lookup.
template <class T>
void CheckNearest(int slot)
{
    std::mt19937 rng(17);
    for (const Geometry& g : AwkwardGeometries()) {
        // The source runs in the opposite vertical direction to the destination and is larger, so
        // mixing up the two strides or sizes would show.
        const Geometry srcGeom{g.rows + 4, g.cols + 6, 2, !g.upward};
        Plane<T> src(srcGeom, 1), dst(g, 2);
        // Index values are absolute: the routine has to subtract the origins. Row index 103 is
        // source row 3, and column index -50 is column 0.
        const int32_t rowOrigin = 100, colOrigin = -50;
        std::vector<int32_t> rowIndex(size_t(g.rows)), colIndex(size_t(g.cols));
        for (auto& y : rowIndex)
            y = rowOrigin + int32_t(rng() % uint32_t(srcGeom.rows));
        // Runs of equal rows take the copy path.
        for (size_t r = 1; r < rowIndex.size(); r += 3)
            rowIndex[r] = rowIndex[r - 1];
        for (auto& x : colIndex)
            x = colOrigin + int32_t(rng() % uint32_t(srcGeom.cols));
        RsmpSlot<ResampleNearestFn<T>>(slot)(src.data(), dst.data(), g.rows, g.cols, rowOrigin, colOrigin,
                                             rowIndex.data(), colIndex.data(), src.stride(), dst.oddStrideShift());
        for (int32_t r = 0; r < g.rows; ++r)
            for (int32_t c = 0; c < g.cols; ++c)
                ASSERT_EQ(dst.at(r, c), src.at(rowIndex[r] - rowOrigin, colIndex[c] - colOrigin)) << g;
        // The pixel loop covers only the inside of the plane; this looks for writes around it.
        EXPECT_TRUE(dst.GuardsIntact()) << g;
    }
}

}  // namespace

TEST(RsmpNearest, SamplesThroughIndexArrays)
{
    CheckNearest<uint8_t>(kResampleNearest8);
    CheckNearest<uint16_t>(kResampleNearest16);
    CheckNearest<float>(kResampleNearest32f);
}

TEST(RsmpNearest, BitmapKeepsTheUntouchedBitsOfItsBytes)
{
    // Source rows of 24 bits; output 2 rows x 11 bits starting at bit 3 of the destination row.
    const std::vector<uint8_t> src = {0xF0, 0x0F, 0xA5, 0x3C, 0xC3, 0x81};
    std::mt19937 rng(2);
    for (int iter = 0; iter < 50; ++iter) {
        std::vector<uint8_t> dst(8), before;
        for (auto& b : dst)
            b = uint8_t(rng());
        before = dst;
        // Both bit offsets vary by iteration. Source positions stay inside a 24-bit row, as the
        // largest is 19 + 3 = 22, and the output ends at bit 15 at the latest.
        const int32_t srcBit = int32_t(rng() % 4), dstBit = int32_t(rng() % 6);
        // The row indices run backwards, so output row 0 comes from source row 1.
        std::vector<int32_t> rows = {11, 10}, cols(11);
        for (auto& c : cols)
            c = 7 + int32_t(rng() % 20);
        Routine(kResampleNearestBitmapSlot)(src.data(), dst.data(), 2, 11, 10, 7, srcBit, dstBit, rows.data(),
                                            cols.data(), 3, 4);
        for (int32_t r = 0; r < 2; ++r) {
            for (int32_t bit = 0; bit < 32; ++bit) {
                // Bits count from the top of each byte: bit 0 is 0x80.
                const bool got = dst[r * 4 + bit / 8] & (0x80 >> (bit % 8));
                const int32_t c = bit - dstBit;
                // Bits outside the 11 written ones share bytes with them, so the routine must
                // merge into those bytes rather than store them whole.
                if (c < 0 || c >= 11) {
                    ASSERT_EQ(got, bool(before[r * 4 + bit / 8] & (0x80 >> (bit % 8))));
                    continue;
                }
                const int32_t sbit = cols[c] - 7 + srcBit, srow = rows[r] - 10;
                ASSERT_EQ(got, bool(src[srow * 3 + sbit / 8] & (0x80 >> (sbit % 8))));
            }
        }
    }
}

TEST(RsmpBlocks, AveragesWholeBlocksAndIgnoresEmptyOnes)
{
    const std::vector<uint8_t> src = {1, 2, 2, 2};
    uint8_t out = 0xEE;
    Routine(kBlockAverage8Slot)(src.data(), &out, 1, 1, 2, 1, 1, 1, 2, 2);
    // The mean is 7 / 4 = 1.75, rounded to 2.
    EXPECT_EQ(out, 2);
    // Blocks of no samples write nothing rather than divide by zero.
    for (auto [w, h] : {std::pair{0, 2}, {2, 0}, {0, 0}, {-1, 3}}) {
        out = 0xEE;
        Routine(kBlockAverage8Slot)(src.data(), &out, 1, 1, 2, 1, 1, 1, w, h);
        EXPECT_EQ(out, 0xEE);
    }
    // Column-major steps and spread-out outputs.
    std::mt19937 rng(24);
    std::vector<uint8_t> plane(12 * 9);
    for (auto& s : plane)
        s = uint8_t(rng());
    std::vector<uint8_t> dst(40, 0xEE);
    // Rows of the plane are 9 apart; step down rows as the column step, along as the row step.
    Routine(kBlockAverage8Slot)(plane.data(), dst.data(), 3, 2, 1, 9, 2, 10, 3, 4);
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 2; ++c) {
            uint32_t sum = 0;
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 3; ++x)
                    sum += plane[size_t((c * 3 + x) * 9 + r * 4 + y)];
            // Halves round up: a sum of 18 over 12 samples is 1.5 and gives 2.
            EXPECT_EQ(dst[size_t(r * 2 + c * 10)], uint8_t(std::floor(sum / 12.0 + 0.5)));
        }
}

// ---- coordinate maps against references built from the coordinate rules

namespace {

// Where a coordinate falls: k is the sample index counted from the lower bound and f the fraction
// in 1/256 steps. When inside is false and nothing was clamped, k may lie outside the source and
// must not be used as an index.
struct Grid {
    bool inside;
    int64_t k;
    int32_t f;
};

// Coordinates are kept small, so that no wrap of the 32-bit shift arises.
Grid RefGrid(int64_t coord, int32_t lo, int32_t hi, bool interpolate, bool clamp)
{
    // Nearest sampling takes off half a sample, so sample lo covers lo + 0.5 up to just below lo +
    // 1.5. Interpolation takes off only 128, half of one fraction step.
    const int64_t x = coord - int64_t(lo) * 65536 - (interpolate ? 128 : 32768);
    // The last valid position is exactly the last sample. There the fraction is 0, so a non-zero f
    // for a position in range means that sample k + 1 exists.
    const int64_t top = int64_t(hi - lo - 1) * 65536;
    Grid g{x >= 0 && x <= top, 0, 0};
    const int64_t q = clamp ? std::min(std::max(x, int64_t(0)), top) : x;
    g.k = int64_t(std::floor(double(q) / 65536.0));
    g.f = int32_t(std::floor(double(q - g.k * 65536) / 256.0));
    return g;
}

// a moved toward b by f/255, rounded to nearest (8-bit) or toward zero (16-bit).
template <class T>
T RsmpMapsRefToward(T a, T b, int32_t f)
{
    // Moving from 10 to 6 with f = 102 is a change of -1.6: the 8-bit rule gives 8, the 16-bit
    // rule 9.
    const double delta = (double(b) - double(a)) * f / 255.0;
    if constexpr (sizeof(T) == 1)
        return T(a + int32_t(std::lround(delta)));
    else
        return T(a + int32_t(std::trunc(delta)));
}

template <class T>
struct RsmpMapsMapCase {
    int32_t channels;
    bool interpolate, clamp;
};

}  // namespace

TEST(RsmpRemap, DocumentedCoordinates)
{
    // Source samples 10, 20, 30 at coordinates lo = 5 .. 7.
    const std::vector<uint8_t> src = {10, 20, 30};
    // Maps a single coordinate over the bounds 5 to 8; a result of 0xEE means nothing was written.
    auto run = [&](int slot, int32_t coord, bool interpolate) {
        uint8_t out = 0xEE;
        RsmpSlot<RemapAxis8Fn>(slot)(&coord, src.data(), &out, 1, 1, 0, 1, 0, 1, 5, 8, interpolate);
        return int(out);
    };
    EXPECT_EQ(run(kRemapAxisClipped8, 5 * 65536 + 32768, false), 10);
    // One unit below the centre of the first sample is already outside; the clamped form on the
    // next line gives the first sample instead.
    EXPECT_EQ(run(kRemapAxisClipped8, 5 * 65536 + 32767, false), 0xEE);
    EXPECT_EQ(run(kRemapAxisClamped8, 5 * 65536 + 32767, false), 10);
    EXPECT_EQ(run(kRemapAxisClamped8, 100 * 65536, false), 30);
    EXPECT_EQ(run(kRemapAxisClipped8, 7 * 65536 + 32768, false), 30);
    // This is three samples past the first, while the last valid position is two past it.
    EXPECT_EQ(run(kRemapAxisClipped8, 8 * 65536 + 32768, false), 0xEE);
    // With interpolation (lo + k) x 65536 is index k - 1 at fraction 255: sample k.
    EXPECT_EQ(run(kRemapAxisClipped8, 6 * 65536, true), 20);
    // The position is 32768, hence index 0 at fraction 128: 10 + 10 x 128 / 255 rounds to 15.
    EXPECT_EQ(run(kRemapAxisClipped8, 5 * 65536 + 128 + 128 * 256, true), 15);
    // The upper bound has fraction 0, so nothing past hi - 1 is read.
    EXPECT_EQ(run(kRemapAxisClamped8, 9 * 65536, true), 30);
}

// Runs an axis map and a two-coordinate map over the same random source and checks each channel
// against the reference. C is the coordinate type and T the sample type.
template <class C, class T>
void CheckRemap(int slotAxis, int slot2D, int32_t channels, bool clamp)
{
    std::mt19937 rng(uint32_t(slotAxis * 31 + channels));
    // One negative and one positive lower bound, so a routine that did not subtract them would
    // read the wrong pixels.
    const int32_t lo1 = -3, hi1 = 6, lo2 = 4, hi2 = 11;  // 9 rows x 7 columns of pixels
    const int32_t rowsN = hi1 - lo1, colsN = hi2 - lo2;
    const int32_t pixel = channels, rowPitch = colsN * pixel + 3;
    std::vector<T> src(size_t(rowsN) * rowPitch);
    for (auto& s : src)
        s = T(sizeof(T) == 1 ? rng() % 256 : rng() % 32769);
    // Each output pixel has one element more than it has channels, and that element must never be
    // written.
    const int32_t outer = 4, inner = 6, dstInner = pixel + 1, dstOuter = inner * dstInner + 2;
    const int32_t bytes = int32_t(sizeof(T));
    for (bool interpolate : {false, true}) {
        std::vector<C> axis(size_t(outer * inner)), pairs(size_t(2 * outer * inner));
        auto coord = [&](int32_t lo, int32_t hi) {
            // Draws from one sample below the lower bound to one above the upper, so coordinates
            // fall outside on both sides. For bounds 4 and 11 the range is 3 up to just below 12.
            return C(int64_t(lo - 1) * 65536 + int64_t(rng() % uint32_t((hi - lo + 2) * 65536)));
        };
        for (auto& a : axis)
            a = coord(lo2, hi2);
        for (size_t i = 0; i < pairs.size(); i += 2) {
            // The first of a pair selects the row, the second the column.
            pairs[i] = coord(lo1, hi1);
            pairs[i + 1] = coord(lo2, hi2);
        }
        std::vector<T> dst(size_t(outer * dstOuter) + 4, T(77)), before = dst;
        // One axis: rows of the source are the outer loop, columns the axis.
        if (slotAxis >= 0) {
            // The routine takes its pitches in bytes, while the reference indexes whole elements;
            // hence the factor.
            RsmpSlot<RemapAxisChannelsFn<C, T>>(slotAxis)(axis.data(), src.data(), dst.data(), outer, inner, channels,
                                                          rowPitch * bytes, pixel * bytes, dstOuter * bytes,
                                                          dstInner * bytes, lo2, hi2, interpolate);
            for (int32_t o = 0; o < outer; ++o)
                for (int32_t i = 0; i < inner; ++i) {
                    const Grid g = RefGrid(int64_t(axis[size_t(o * inner + i)]), lo2, hi2, interpolate, clamp);
                    for (int32_t ch = 0; ch < dstInner; ++ch) {
                        const size_t at = size_t(o * dstOuter + i * dstInner + ch);
                        // Covers both the spare element and pixels whose coordinate is out of
                        // bounds.
                        if (ch == channels || !(g.inside || clamp)) {
                            ASSERT_EQ(dst[at], before[at]);
                            continue;
                        }
                        const T a = src[size_t(o * rowPitch + g.k * pixel + ch)];
                        const T want =
                            (interpolate && g.f)
                                ? RsmpMapsRefToward(a, src[size_t(o * rowPitch + (g.k + 1) * pixel + ch)], g.f)
                                : a;
                        ASSERT_EQ(dst[at], want) << o << " " << i << " " << ch;
                    }
                }
        }
        // Undoes the axis map's output, so that untouched elements can again be compared with
        // before.
        dst = before;
        RsmpSlot<Remap2DChannelsFn<C, T>>(slot2D)(pairs.data(), src.data(), dst.data(), outer, inner, channels,
                                                  rowPitch * bytes, pixel * bytes, dstOuter * bytes, dstInner * bytes,
                                                  lo1, hi1, lo2, hi2, interpolate);
        for (int32_t o = 0; o < outer; ++o)
            for (int32_t i = 0; i < inner; ++i) {
                const size_t n = size_t(o * inner + i);
                const Grid g1 = RefGrid(int64_t(pairs[2 * n]), lo1, hi1, interpolate, clamp);
                const Grid g2 = RefGrid(int64_t(pairs[2 * n + 1]), lo2, hi2, interpolate, clamp);
                for (int32_t ch = 0; ch < dstInner; ++ch) {
                    const size_t at = size_t(o * dstOuter + i * dstInner + ch);
                    // One coordinate out of bounds is enough for a clipped pixel to be skipped.
                    if (ch == channels || !((g1.inside && g2.inside) || clamp)) {
                        ASSERT_EQ(dst[at], before[at]);
                        continue;
                    }
                    auto s = [&](int64_t k1, int64_t k2) { return src[size_t(k1 * rowPitch + k2 * pixel + ch)]; };
                    T want = s(g1.k, g2.k);
                    if (interpolate) {
                        // Blends along the columns first, in both rows, and then between the rows.
                        // Each blend rounds, so the other order could differ by a unit.
                        if (g2.f)
                            want = RsmpMapsRefToward(want, s(g1.k, g2.k + 1), g2.f);
                        // With a row fraction of 0 the next row is not touched; it may not exist.
                        if (g1.f) {
                            T b = s(g1.k + 1, g2.k);
                            if (g2.f)
                                b = RsmpMapsRefToward(b, s(g1.k + 1, g2.k + 1), g2.f);
                            want = RsmpMapsRefToward(want, b, g1.f);
                        }
                    }
                    ASSERT_EQ(dst[at], want) << o << " " << i << " " << ch << " " << interpolate;
                }
            }
    }
}

TEST(RsmpRemap, AgreesWithTheCoordinateRule)
{
    CheckRemap<int32_t, uint8_t>(kRemapAxisChannels8, kRemap2DChannels8, 1, false);
    CheckRemap<int32_t, uint8_t>(kRemapAxisChannels8, kRemap2DChannels8, 3, false);
    CheckRemap<int64_t, uint8_t>(kRemapAxisChannelsWide8, kRemap2DChannelsWide8, 4, false);
    CheckRemap<int64_t, uint16_t>(kRemapAxisChannelsWide16, kRemap2DChannelsWide16, 2, false);
}

TEST(RsmpRemap, SingleChannelFormsClampOrClip)
{
    // The one-channel forms against the same rule, through adapters of the channel signature.
    std::mt19937 rng(8);
    const std::vector<uint8_t> src = {0, 50, 100, 150, 200, 250, 5, 55, 105, 155, 205, 255};  // 2 rows x 6
    for (bool clamp : {false, true}) {
        for (bool interpolate : {false, true}) {
            std::vector<int32_t> coords(40);
            // Coordinates run from -1 to just below 8 while the bounds are 0 and 6, so both edges
            // get crossed.
            for (auto& c : coords)
                c = int32_t(rng() % (9 * 65536)) - 65536;
            std::vector<uint8_t> out(80, 0xEE);
            RsmpSlot<RemapAxis8Fn>(clamp ? kRemapAxisClamped8 : kRemapAxisClipped8)(
                coords.data(), src.data(), out.data(), 2, 20, 6, 1, 40, 2, 0, 6, interpolate);
            for (int32_t o = 0; o < 2; ++o)
                for (int32_t i = 0; i < 20; ++i) {
                    const Grid g = RefGrid(coords[size_t(o * 20 + i)], 0, 6, interpolate, clamp);
                    const size_t at = size_t(o * 40 + i * 2);
                    // Outputs are two bytes apart, and the byte between them must stay as it was.
                    ASSERT_EQ(out[at + 1], 0xEE);
                    if (!g.inside && !clamp) {
                        ASSERT_EQ(out[at], 0xEE);
                        continue;
                    }
                    const uint8_t a = src[size_t(o * 6 + g.k)];
                    const uint8_t want =
                        interpolate && g.f ? RsmpMapsRefToward(a, src[size_t(o * 6 + g.k + 1)], g.f) : a;
                    ASSERT_EQ(out[at], want);
                }
            std::vector<int32_t> pairs(40);
            for (size_t i = 0; i < pairs.size(); i += 2) {
                // Rows are drawn from -1 to just below 3 for a source of two rows, columns from -1
                // to just below 8 for six.
                pairs[i] = int32_t(rng() % (4 * 65536)) - 65536;
                pairs[i + 1] = int32_t(rng() % (9 * 65536)) - 65536;
            }
            std::fill(out.begin(), out.end(), 0xEE);
            RsmpSlot<Remap2D8Fn>(clamp ? kRemap2DClamped8 : kRemap2DClipped8)(pairs.data(), src.data(), out.data(), 4,
                                                                              5, 6, 1, 10, 1, 0, 2, 0, 6, interpolate);
            for (int32_t n = 0; n < 20; ++n) {
                const Grid g1 = RefGrid(pairs[size_t(2 * n)], 0, 2, interpolate, clamp);
                const Grid g2 = RefGrid(pairs[size_t(2 * n + 1)], 0, 6, interpolate, clamp);
                // The 20 results form 4 rows of 5, with rows starting 10 bytes apart.
                const size_t at = size_t((n / 5) * 10 + n % 5);
                if (!(g1.inside && g2.inside) && !clamp) {
                    ASSERT_EQ(out[at], 0xEE);
                    continue;
                }
                auto s = [&](int64_t k1, int64_t k2) { return src[size_t(k1 * 6 + k2)]; };
                uint8_t want = s(g1.k, g2.k);
                if (interpolate) {
                    if (g2.f)
                        want = RsmpMapsRefToward(want, s(g1.k, g2.k + 1), g2.f);
                    if (g1.f) {
                        uint8_t b = s(g1.k + 1, g2.k);
                        if (g2.f)
                            b = RsmpMapsRefToward(b, s(g1.k + 1, g2.k + 1), g2.f);
                        want = RsmpMapsRefToward(want, b, g1.f);
                    }
                }
                ASSERT_EQ(out[at], want) << n;
            }
        }
    }
}
