/*
 * Checks the histogram, mask classification, table selection and colour range routines against
 * small worked examples and against direct formulas. Histograms are arrays of 32-bit words in
 * which two words make one 64-bit count, and the routines add to what is already there, so a test
 * starts from zeroed words. Colour ranges take two steps: an init routine fills a ColorRange from
 * a colour, a tolerance and a fuzziness, and an apply routine then turns pixels into membership
 * values using it. Full membership is 255 in 8-bit data, 32768 in 16-bit and 1.0 in float.
 */
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/Sele.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::sele;

namespace {

// For slots that arrive as a run-time int, where the caller has to name the function type itself.
// Fn must match the routine in that slot.
template <class Fn>
Fn SeleSelectSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kSele), slot);
}

// Joins the two words of a bin, low word first. Bin 7 of histogram 0 is in words 14 and 15.
uint64_t Count(const std::vector<uint32_t>& h, int histogram, int bin)
{
    const size_t i = size_t(histogram) * kHistogramWords + 2 * size_t(bin);
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return uint64_t(h[i + 1]) << 32 | h[i];
}

// Room for six histograms, all zero. A test that calls a second routine needs a new set, or the
// counts would add up.
std::vector<uint32_t> Six()
{
    return std::vector<uint32_t>(kSixHistogramWords, 0);
}

TEST(SeleHistogram, MaskThresholdAndDifferenceBins)
{
    // Three pixels: (0, 255, 9), (255, 0, 9), (77, 77, 77); masks 127, 128, 0.
    const uint8_t c0[] = {0, 255, 77}, c1[] = {255, 0, 77}, c2[] = {9, 9, 77}, mask[] = {127, 128, 0};
    auto h = Six();
    // The mask must be strictly greater than the threshold: with 127, the mask value 127 is out
    // and 128 is in. That leaves only the second pixel, whose first channel is 255.
    Routine(kHistogramColor8Slot)(c0, c1, c2, mask, 1, 3, 3, 3, 127, h.data());
    EXPECT_EQ(Count(h, 0, 255), 1u);  // only the pixel under mask 128
    EXPECT_EQ(Count(h, 0, 0) + Count(h, 0, 77), 0u);
    h = Six();
    // A threshold of -1 admits even mask value 0, so all three pixels count.
    Routine(kHistogramColor8Slot)(c0, c1, c2, mask, 1, 3, 3, 3, -1, h.data());
    // Histograms 3, 4 and 5 hold the differences c0 - c1, c1 - c2 and c2 - c0. Adding 256 before
    // halving maps -255..255 onto bins 0..255, with equal channels at 128.
    EXPECT_EQ(Count(h, 3, 0), 1u);    // (0 - 255 + 256) >> 1
    EXPECT_EQ(Count(h, 3, 255), 1u);  // (255 - 0 + 256) >> 1
    EXPECT_EQ(Count(h, 3, 128), 1u);  // equal channels
    EXPECT_EQ(Count(h, 4, (255 - 9 + 256) >> 1), 1u);
    EXPECT_EQ(Count(h, 5, (9 - 0 + 256) >> 1), 1u);
    // Two channels: halved difference and half sum.
    h = Six();
    Routine(kHistogramTwoChannel8Slot)(c0, c1, nullptr, 1, 3, 3, 0, 0, h.data());
    // Pixels (0, 255) and (255, 0) both have the half sum 255 >> 1 = 127, and (77, 77) gives 77.
    EXPECT_EQ(Count(h, 4, 127), 2u);
    EXPECT_EQ(Count(h, 4, 77), 1u);
    EXPECT_EQ(Count(h, 2, 0), 0u);  // histogram 2 is left alone
}

TEST(SeleHistogram, SixteenBitAndFloatBins)
{
    const struct {
        uint16_t s;
        int bin;
    } cases16[] = {{32768, 255}, {16384, 128}, {64, 0}, {65, 1}, {65535, 255}};
    // The bin is the sample times 255/32768, rounded. 64 gives 0.498 and falls into bin 0, 65
    // gives 0.506 and falls into bin 1, and samples above 32768 end in bin 255.
    for (const auto& c : cases16) {
        std::vector<uint32_t> h(kHistogramWords, 0);
        Routine(kHistogramGray16Slot)(&c.s, nullptr, 1, 1, 2, 0, 0, h.data());
        EXPECT_EQ(Count(h, 0, c.bin), 1u) << c.s;
        std::vector<uint32_t> fast(kHistogramWords, 0);
        Routine(kHistogramGrayFast16Slot)(&c.s, nullptr, 1, 1, 2, 0, 0, fast.data());
        // Comparing the whole array also shows that the fast variant wrote no stray count into
        // another bin.
        EXPECT_EQ(fast, h);
    }
    const struct {
        float v;
        int bin;
    } casesF[] = {{1.7f, 255},
                  {-0.2f, 0},
                  {0.5f, 128},
                  {std::numeric_limits<float>::quiet_NaN(), 0},
                  {std::numeric_limits<float>::infinity(), 255},
                  {-std::numeric_limits<float>::infinity(), 0}};
    // Out-of-range floats are clamped to the end bins and NaN goes to bin 0, so an odd sample
    // cannot index outside the histogram.
    for (const auto& c : casesF) {
        std::vector<uint32_t> h(kHistogramWords, 0), lum(kHistogramWords, 0);
        Routine(kHistogramGray32fSlot)(&c.v, nullptr, 1, 1, 4, 0, 0, h.data());
        EXPECT_EQ(Count(h, 0, c.bin), 1u) << c.v;
        Routine(kHistogramLuminosity32fSlot)(&c.v, &c.v, &c.v, nullptr, 1, 1, 4, 0, 0, lum.data());
        // For luminosity only the total is checked: whatever the value, NaN and infinities
        // included, the pixel lands in exactly one bin.
        uint64_t total = 0;
        for (int b = 0; b < 256; ++b)
            total += Count(lum, 0, b);
        EXPECT_EQ(total, 1u) << c.v;
    }
}

TEST(SeleHistogram, CountsCarryIntoTheHighWordAndFastMatchesPlain)
{
    std::vector<uint32_t> h(kHistogramWords, 0);
    // The low word of bin 7 is at its maximum, so one more count must wrap it to 0 and put 1 in
    // the high word.
    h[2 * 7] = 0xFFFFFFFFu;
    const uint8_t seven = 7;
    Routine(kHistogramGray8Slot)(&seven, nullptr, 1, 1, 1, 0, 0, h.data());
    EXPECT_EQ(Count(h, 0, 7), uint64_t(1) << 32);

    std::mt19937 rng(3);
    std::vector<uint8_t> plane(37 * 41), mask(37 * 41);
    for (auto& v : plane)
        v = uint8_t(rng());
    for (auto& v : mask)
        v = uint8_t(rng());
    std::vector<uint32_t> plain(kHistogramWords, 0), fast(kHistogramWords, 0), expected(kHistogramWords, 0);
    // Only 40 of the 41 bytes in a row are counted. The last column holds random data too, so
    // reading past the width would change the counts.
    Routine(kHistogramGray8Slot)(plane.data(), mask.data(), 37, 40, 41, 41, 99, plain.data());
    Routine(kHistogramGrayFast8Slot)(plane.data(), mask.data(), 37, 40, 41, 41, 99, fast.data());
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 40; ++x)
            if (mask[size_t(y) * 41 + x] > 99)
                ++expected[2 * plane[size_t(y) * 41 + x]];
    EXPECT_EQ(plain, expected);
    EXPECT_EQ(fast, expected);
    std::vector<uint32_t> strided(kHistogramWords, 0);
    // The two extra arguments of 1 are the sample steps of plane and mask, so this call must match
    // the plain one.
    Routine(kHistogramStrided8Slot)(plane.data(), mask.data(), 37, 40, 1, 1, 41, 41, 99, strided.data());
    EXPECT_EQ(strided, expected);
}

TEST(SeleHistogram, LuminosityBins)
{
    std::mt19937 rng(5);
    std::vector<uint8_t> c(3 * 64);
    for (auto& v : c)
        v = uint8_t(rng());
    std::vector<uint32_t> h(kHistogramWords, 0), expected(kHistogramWords, 0);
    Routine(kHistogramLuminosity8Slot)(c.data(), c.data() + 64, c.data() + 128, nullptr, 1, 64, 64, 0, 0, h.data());
    for (int i = 0; i < 64; ++i) {
        const double lum = 0.30 * c[i] + 0.59 * c[64 + i] + 0.11 * c[128 + i];
        // The weights add up to 16384, or 1 << 14, so white stays at 255, and the 8192 rounds to
        // nearest.
        const int bin = int((c[i] * 4915 + c[64 + i] * 9667 + c[128 + i] * 1802 + 8192) >> 14);
        // Compares the fixed-point bin with the decimal weights. Rounding alone can cost 0.5, and
        // the extra 0.01 covers the rounded weights.
        EXPECT_NEAR(bin, lum, 0.51);
        ++expected[2 * bin];
    }
    EXPECT_EQ(h, expected);
    // The same counts through an index histogram and colour tables.
    std::vector<uint32_t> index(kHistogramWords, 0), fromIndex(kHistogramWords, 0);
    // Three tables of 256 entries in a row, one per channel. Index i stands for colour i and is
    // counted once; entries from 64 up have count 0 and add nothing.
    std::vector<uint8_t> tables(768, 0);
    for (int i = 0; i < 64; ++i) {
        tables[size_t(i)] = c[size_t(i)];
        tables[256 + size_t(i)] = c[64 + size_t(i)];
        tables[512 + size_t(i)] = c[128 + size_t(i)];
        index[2 * size_t(i)] = 1;
    }
    Routine(kLuminosityHistogramFromIndexSlot)(index.data(), tables.data(), fromIndex.data());
    EXPECT_EQ(fromIndex, expected);
}

TEST(SeleHistogram, FringesCountEachSelectedSide)
{
    // Row: 200, 10, 200, 20, 30, 255. Pixel 10 sits between two selected
    // pixels: counted twice. Pixel 30 once (right neighbour); 20 once (left).
    const uint8_t row[] = {200, 10, 200, 20, 30, 255};
    std::vector<uint32_t> h(kHistogramWords, 0);
    // Both calls take rows, columns and a row step in bytes. The column version below sees the
    // same six bytes as six rows of one.
    Routine(kHistogramFringeHorizontal8Slot)(row, 1, 6, 6, h.data());
    EXPECT_EQ(Count(h, 0, 10), 2u);
    EXPECT_EQ(Count(h, 0, 20), 1u);
    EXPECT_EQ(Count(h, 0, 30), 1u);
    // The same values down a column.
    std::vector<uint32_t> v(kHistogramWords, 0);
    Routine(kHistogramFringeVertical8Slot)(row, 6, 1, 1, v.data());
    EXPECT_EQ(v, h);
    // First and last pixels are tested in one direction only.
    const uint8_t edge[] = {5, 200, 7};
    std::vector<uint32_t> e(kHistogramWords, 0);
    Routine(kHistogramFringeHorizontal8Slot)(edge, 1, 3, 3, e.data());
    EXPECT_EQ(Count(e, 0, 5), 1u);
    EXPECT_EQ(Count(e, 0, 7), 1u);
    const uint16_t row16[] = {32768, 5000, 16384};
    std::vector<uint32_t> h16(kHistogramWords, 0);
    // 16384 is half of full scale and already counts as selected, so 5000 has a selected pixel on
    // both sides. Its bin is 1291384 >> 15 = 39.
    Routine(kHistogramFringeHorizontal16Slot)(row16, 1, 3, 6, h16.data());
    EXPECT_EQ(Count(h16, 0, (5000 * 255 + 16384) >> 15), 2u);
}

TEST(SeleHistogram, ClassifyMasks)
{
    const auto classify8 = Routine(kClassifyMask8Slot);
    // The codes as the cases show them: 0 for all zero, 1 when something is set but nothing
    // reaches half, 2 for a mix of both sides of half, 3 when all samples reach half, 4 when all
    // are at full scale.
    const struct {
        std::vector<uint8_t> plane;
        int16_t code;
    } cases[] = {{{127, 127, 127, 127}, 1},
                 {{128, 128, 200, 128}, 3},
                 {{0, 255, 255, 0}, 2},
                 {{0, 0, 0, 0}, 0},
                 {{255, 255, 255, 255}, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(classify8(c.plane.data(), 2, 2, 2), c.code);
    // A plane without rows classifies as 0, like an all-zero one, even though the data behind the
    // pointer is not zero.
    EXPECT_EQ(classify8(cases[0].plane.data(), 0, 2, 2), 0);
    const uint16_t p16[] = {32768, 20000, 20000, 32768};
    // 20000 is above 16384, so all samples reach half, but not all are full.
    EXPECT_EQ(Routine(kClassifyMask16Slot)(p16, 2, 2, 4), 3);
    const float pf[] = {0.5f, 0.49f};
    // 0.5 counts as reaching half and 0.49 does not, hence the mixed code.
    EXPECT_EQ(Routine(kClassifyMask32fSlot)(pf, 1, 2, 8), 2);
    const float full[] = {1.0f, 1.0f};
    EXPECT_EQ(Routine(kClassifyMask32fSlot)(full, 1, 2, 8), 4);
}

// ---- selection by tables

TEST(SeleTables, SmallestWeightOfTheSixTables)
{
    std::mt19937 rng(8);
    std::vector<uint8_t> tables(6 * 256);
    for (auto& t : tables)
        t = uint8_t(rng());
    std::vector<uint8_t> c(3 * 100), a(100), dst(100), premul(100);
    for (auto& v : c)
        v = uint8_t(rng());
    for (auto& v : a)
        v = uint8_t(rng());
    Routine(kSelectByTablesColor8Slot)(c.data(), c.data() + 100, c.data() + 200, dst.data(), 10, 10, 10, 10,
                                       tables.data());
    Routine(kSelectByTablesColorPremul8Slot)(c.data(), c.data() + 100, c.data() + 200, a.data(), premul.data(), 10, 10,
                                             10, 10, tables.data());
    for (int i = 0; i < 100; ++i) {
        // The first three tables are indexed by the channels and the other three by the
        // differences c0 - c1, c1 - c2 and c2 - c0. The sum with 256 lies between 1 and 511, so
        // its half stays within 0 to 255.
        auto weight = [&](int c0, int c1, int c2) {
            return std::min({tables[size_t(c0)], tables[256 + size_t(c1)], tables[512 + size_t(c2)],
                             tables[768 + size_t((c0 - c1 + 256) / 2)], tables[1024 + size_t((c1 - c2 + 256) / 2)],
                             tables[1280 + size_t((c2 - c0 + 256) / 2)]});
        };
        EXPECT_EQ(dst[size_t(i)], weight(c[size_t(i)], c[100 + size_t(i)], c[200 + size_t(i)]));
        // The premultiplied variant scales the channels by alpha before the lookup. An integer
        // product over 255 never falls exactly halfway, so the choice of tie rule in the rounding
        // makes no difference.
        auto pm = [&](int v) { return int(std::lround(v * a[size_t(i)] / 255.0)); };
        EXPECT_EQ(premul[size_t(i)], weight(pm(c[size_t(i)]), pm(c[100 + size_t(i)]), pm(c[200 + size_t(i)])));
    }
    // Intersection never raises the destination.
    std::vector<uint8_t> before = dst;
    Routine(kIntersectByTableGray8Slot)(c.data(), dst.data(), 10, 10, 10, 10, tables.data());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(dst[size_t(i)], std::min(before[size_t(i)], tables[c[size_t(i)]]));
}

TEST(SeleTables, InterpolatedSixteenBitTables)
{
    // There are 4097 entries for samples 0 to 32768, one every 8 steps, and the extra entry serves
    // full scale itself.
    std::vector<uint16_t> t(4097);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = uint16_t(i * 8);
    // Breaks the straight line on purpose. Entry 4095 is 32760, so any blend with it at full scale
    // would show up in the result.
    t[4096] = 1234;
    // mid falls between entries 100 and 101 with remainder 3, and over lies above full scale and
    // must be clamped before the lookup.
    const uint16_t full = 32768, mid = 8 * 100 + 3, over = 65535;
    uint16_t out = 0;
    Routine(kSelectByTablesThree16Slot)(&full, &full, &full, &out, t.data(), t.data(), t.data(), 1, 1, 2, 2);
    EXPECT_EQ(out, 1234);  // entry 4096 only
    // The two full-scale channels give 1234, so the smaller 803 from the first channel decides the
    // output.
    Routine(kSelectByTablesThree16Slot)(&mid, &full, &full, &out, t.data(), t.data(), t.data(), 1, 1, 2, 2);
    EXPECT_EQ(out, 803);  // 800 + (8 * 3 + 4) >> 3
    Routine(kSelectByTablesThree16Slot)(&over, &over, &over, &out, t.data(), t.data(), t.data(), 1, 1, 2, 2);
    EXPECT_EQ(out, 1234);
}

// ---- colour ranges

ColorRange Init(int slot, std::vector<uint8_t> colour, uint8_t fourth, int32_t t, int32_t z,
                std::vector<uint8_t> second = {0, 0, 0, 0}, int32_t flag = 0)
{
    ColorRange r{};
    // The routine gets bare pointers, so short colours are padded to four values. The padding is
    // 255.
    colour.resize(4, 255);
    second.resize(4, 255);
    SeleSelectSlot<InitColorRangeFn>(slot)(colour.data(), fourth, t, z, second.data(), flag, &r);
    return r;
}

int Apply8(int slot, const ColorRange& r, std::vector<uint8_t> pixel, const uint8_t* fourth = nullptr)
{
    // The resize may move the storage, so the plane pointers have to be taken after it. Channels
    // the test leaves out read as 255.
    pixel.resize(4, 255);
    const uint8_t* planes[4] = {&pixel[0], &pixel[1], &pixel[2], &pixel[3]};
    uint8_t out = 0;
    SeleSelectSlot<ApplyColorRangeFn<uint8_t>>(slot)(planes, fourth, &out, 1, 1, 1, 1, &r);
    return out;
}

TEST(SeleRanges, MembershipExamples)
{
    // Gray value 100, tolerance 10, fuzziness 10: 115 is halfway down the ramp.
    const ColorRange gray = Init(kInitGrayRange8, {100}, 128, 10, 10);
    const struct {
        uint8_t v;
        // Within the tolerance of 10 membership is full, then it falls to 0 over the next 10. At
        // 115 half the ramp is left: (255 * 5 + 5) / 10 = 128, and 85 mirrors it.
        int expected;
    } grayCases[] = {{100, 255}, {110, 255}, {115, (255 * 5 + 5) / 10}, {120, 0}, {85, (255 * 5 + 5) / 10}, {80, 0}};
    for (const auto& c : grayCases)
        EXPECT_EQ(Apply8(kApplyGrayRange8, gray, {c.v}), c.expected) << int(c.v);

    // Fuzziness 0: a one-unit ramp.
    const ColorRange sharp = Init(kInitColorRange8, {50, 60, 70}, 128, 5, 0);
    EXPECT_EQ(Apply8(kApplyColorRange8, sharp, {55, 60, 70}), 255);
    // All three channels sit exactly at the tolerance of 5, which is still inside. One step
    // further, at 56, the result is already 0.
    EXPECT_EQ(Apply8(kApplyColorRangePlain8, sharp, {55, 65, 75}), 255);
    EXPECT_EQ(Apply8(kApplyColorRangePlain8, sharp, {56, 60, 70}), 0);
    EXPECT_EQ(Apply8(kApplyColorRange8, sharp, {50, 60, 70}), 255);

    // The fourth value: sampled 0 and no fourth plane (255) is out unless
    // tolerance and fuzziness reach past 255.
    const ColorRange noAlpha = Init(kInitColorRange8, {50, 60, 70}, 0, 100, 100);
    // The distance is 255 and the reach only 100 + 100, so the perfect match in colour does not
    // help.
    EXPECT_EQ(Apply8(kApplyColorRange8, noAlpha, {50, 60, 70}), 0);
    const ColorRange wide = Init(kInitColorRange8, {50, 60, 70}, 0, 200, 100);
    // The reach of 300 exceeds the distance 255 by 45, so the result is (255 * 45 + 50) / 100 =
    // 115.
    EXPECT_EQ(Apply8(kApplyColorRange8, wide, {50, 60, 70}), (255 * 45 + 50) / 100);  // d = 300 - 255, s = 100
    const uint8_t fourth = 100;
    const ColorRange sampled = Init(kInitColorRange8, {50, 60, 70}, 50, 10, 10);
    // The fourth value is 50 above the sampled one, well past t + z = 20, and is still fully
    // inside, so it is not judged by plain distance as the colour channels are.
    EXPECT_EQ(Apply8(kApplyColorRange8, sampled, {50, 60, 70}, &fourth), 255);
}

TEST(SeleRanges, WideningTowardASecondColour)
{
    // Second colour 30 above on channel 1, within t + z = 40: range 1 reaches it.
    const ColorRange r = Init(kInitColorRangePlain8, {100, 100, 100}, 128, 20, 20, {100, 130, 100}, 1);
    // The distance 30 is three quarters of t + z, and the inner bound takes the same share of t:
    // 15. Full membership therefore ends at 115 and reaches 0 at the second colour, 130.
    const int32_t rr = RoundToInt32Clamped(30.0 / 40.0 * 20);
    EXPECT_EQ(r.range[1][3], 100 + rr);
    EXPECT_EQ(r.range[1][4], 130);
    EXPECT_EQ(Apply8(kApplyColorRangePlain8, r, {100, 130, 100}), 0);  // on the outer bound
    EXPECT_EQ(Apply8(kApplyColorRangePlain8, r, {100, uint8_t(100 + rr), 100}), 255);
    // At or beyond t + z nothing changes.
    const ColorRange same = Init(kInitColorRangePlain8, {100, 100, 100}, 128, 20, 20, {100, 140, 100}, 1);
    const ColorRange none = Init(kInitColorRangePlain8, {100, 100, 100}, 128, 20, 20);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(same.range[i][j], none.range[i][j]);
}

TEST(SeleRanges, SixteenBitMembershipMatchesEightBit)
{
    const ColorRange r8 = Init(kInitGrayRange8, {100}, 128, 10, 10);
    const ColorRange r16 = Init(kInitGrayRange16, {100}, 128, 10, 10);
    // Maps 8-bit to 16-bit scale with 255 becoming 32768. The sampled 100 becomes 12850, which
    // sits in the middle entry of the five bounds.
    EXPECT_EQ(r16.range[0][2], (100 * 257 + 1) >> 1);
    // 70 to 130 covers both ramps, the flat top and a stretch outside on either side.
    for (int v = 70; v <= 130; ++v) {
        const uint16_t s = uint16_t((v * 257 + 1) >> 1);
        const uint16_t* planes[1] = {&s};
        uint16_t out = 0;
        Routine(kApplyGrayRange16Slot)(planes, nullptr, &out, 1, 1, 2, 2, &r16);
        // Both results are scaled to 0..1 first. The 0.01 allows for the different rounding of the
        // two depths on the ramps.
        EXPECT_NEAR(out / 32768.0, Apply8(kApplyGrayRange8, r8, {uint8_t(v)}) / 255.0, 0.01) << v;
    }
}

}  // namespace
