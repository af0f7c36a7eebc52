/*
 * Checks how pixels are gathered into a colour histogram and how palettes are then derived from
 * it. Accumulation fills a list sorted by descending key, and coarsens all colours when the list
 * is full. Selection picks the most frequent colours into a short list, from which the important
 * ones are added to a palette, while the exact-palette routine takes the histogram directly. Entry
 * 0 of a histogram is a sentinel that counts towards its size, so colours begin at entry 1. Shared
 * helpers compare the contents as a map and verify the layout of the list.
 */
#include "ConvPaletteTestUtil.h"
#include "ConvTestUtil.h"
#include "PlaneTestUtil.h"

#include "pixelprocs/ConvPalette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

using namespace pixelprocs;
using namespace pixelprocs::conv;
using pixelprocs::test::ConvSlot;
using pixelprocs::test::OwnedHistogram;

namespace {

using Counts = std::map<int32_t, int64_t, std::greater<int32_t>>;

Counts Contents(const ColorHistogram& h)
{
    Counts c;
    // Colours of count 0 still get a map entry, so expected maps must list them. Adding up would
    // hide a key stored twice; WellFormed catches that by demanding strictly descending keys.
    for (int32_t i = 1; i < h.count; ++i)
        c[h.entries[i].key] += h.entries[i].count;
    return c;
}

::testing::AssertionResult WellFormed(const ColorHistogram& h)
{
    // The sentinel key lies above every 24-bit colour key, so the descending check can compare
    // entry 1 with it like any other neighbour.
    if (h.entries[0].key != 0x7FFFFFFF || h.entries[0].count != 0)
        return ::testing::AssertionFailure() << "sentinel changed";
    for (int32_t i = 1; i < h.count; ++i)
        if (h.entries[i].key >= h.entries[i - 1].key)
            return ::testing::AssertionFailure() << "not descending at " << i;
    // Unused entries hold key -1, which black, key 0, cannot be confused with.
    for (int32_t i = h.count; i < h.capacity; ++i)
        if (h.entries[i].key != -1 || h.entries[i].count != 0)
            return ::testing::AssertionFailure() << "free entry " << i << " used";
    return ::testing::AssertionSuccess();
}

struct Pixels {
    std::vector<uint8_t> r, g, b;
    void Add(int cr, int cg, int cb)
    {
        r.push_back(uint8_t(cr));
        g.push_back(uint8_t(cg));
        b.push_back(uint8_t(cb));
    }
    int32_t size() const { return int32_t(r.size()); }
};

void Accumulate(ColorHistogram& h, const Pixels& p, const uint8_t* alpha = nullptr, const uint8_t* mask = nullptr,
                int32_t weight = 1, const ColorHistogram* filter = nullptr, bool composite = false,
                bool skipTransparent = false)
{
    // The pixels form a single row, so every stride can be the pixel count. The background is
    // white, which the alpha cases below depend on.
    Routine(kAccumulateColorHistogram8Slot)(p.r.data(), p.g.data(), p.b.data(), alpha, mask, 1, p.size(), p.size(),
                                            p.size(), p.size(), weight, filter, &h, composite, 255, 255, 255,
                                            skipTransparent);
}

int32_t ConvHistogramKey(int r, int g, int b)
{
    return (r << 16) | (g << 8) | b;
}

TEST(ConvHistogram, CountsEveryColourOfAnImage)
{
    const auto bytes = pixelprocs::test::RandomBytes(3 * 5000, 3);
    Pixels p;
    Counts want;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Few colours: each channel from four values.
        const int r = bytes[i] & 0xC0, g = bytes[i + 1] & 0x60, b = bytes[i + 2] & 0x03;
        p.Add(r, g, b);
        want[ConvHistogramKey(r, g, b)] += 3;
    }
    // There are at most 4 * 4 * 4 = 64 colours, which with the sentinel take 65 of the 128
    // entries. No reduction happens, so the shift stays 0 and the keys remain exact.
    OwnedHistogram h(128);
    // Rows of 100 pixels, stride 100.
    Routine(kAccumulateColorHistogram8Slot)(p.r.data(), p.g.data(), p.b.data(), nullptr, nullptr, 50, 100, 100, 0, 0, 3,
                                            nullptr, &h.h, false, 0, 0, 0, false);
    EXPECT_EQ(h.h.shift, 0);
    EXPECT_TRUE(WellFormed(h.h));
    EXPECT_EQ(Contents(h.h), want);
}

// The worked example: capacity 8 with the sentinel and six colours; a seventh
// colour halves every channel's precision, merges neighbours, appends black
// with count 0 and is then counted.
TEST(ConvHistogram, FullHistogramIsReduced)
{
    Pixels p;
    for (auto [r, g, b] : {std::tuple{10, 10, 10}, std::tuple{11, 11, 11}, std::tuple{200, 0, 0}, std::tuple{201, 1, 0},
                           std::tuple{0, 255, 1}, std::tuple{50, 60, 71}})
        p.Add(r, g, b);
    OwnedHistogram h(8);
    Accumulate(h.h, p);
    EXPECT_EQ(h.h.count, 7);
    Pixels seventh;
    // Clearing the lowest bit joins 10 with 11 and (200, 0, 0) with (201, 1, 0), leaving four
    // colours. The appended black and the sentinel make six entries, and the new pixel, stored as
    // (90, 90, 90), makes seven. The counts then add up to the seven pixels seen.
    seventh.Add(91, 90, 90);
    Accumulate(h.h, seventh);
    EXPECT_EQ(h.h.shift, 1);
    EXPECT_TRUE(WellFormed(h.h));
    const Counts want = {{ConvHistogramKey(10, 10, 10), 2}, {ConvHistogramKey(200, 0, 0), 2},
                         {ConvHistogramKey(0, 254, 0), 1},  {ConvHistogramKey(50, 60, 70), 1},
                         {ConvHistogramKey(90, 90, 90), 1}, {0, 0}};
    EXPECT_EQ(Contents(h.h), want);
    EXPECT_EQ(h.h.count, 7);
}

// A long run of distinct colours into a small histogram keeps reducing and
// never loses a pixel.
TEST(ConvHistogram, ReductionsKeepEveryPixel)
{
    const auto bytes = pixelprocs::test::RandomBytes(3 * 20000, 8);
    Pixels p;
    for (size_t i = 0; i < bytes.size(); i += 3)
        p.Add(bytes[i], bytes[i + 1], bytes[i + 2]);
    for (int32_t capacity : {4, 16, 256}) {
        OwnedHistogram h(capacity);
        Accumulate(h.h, p);
        EXPECT_TRUE(WellFormed(h.h)) << capacity;
        int64_t total = 0;
        for (int32_t i = 0; i < h.h.count; ++i)
            total += h.h.entries[i].count;
        EXPECT_EQ(total, p.size()) << capacity;
        // Every key is a colour at the final precision.
        const int32_t m = (255 << h.h.shift) & 255, mm = m | (m << 8) | (m << 16);
        for (int32_t i = 1; i < h.h.count; ++i)
            EXPECT_EQ(h.h.entries[i].key & ~mm, 0);
    }
}

TEST(ConvHistogram, MaskAlphaWeightAndFilter)
{
    Pixels p;
    p.Add(1, 2, 3);
    p.Add(4, 5, 6);
    p.Add(0, 0, 0);
    p.Add(7, 8, 9);
    const uint8_t mask[4] = {127, 128, 255, 0};
    OwnedHistogram masked(16);
    // The mask acts as a threshold at 128 and not as a weight: 127 drops the pixel and 128 counts
    // it in full.
    Accumulate(masked.h, p, nullptr, mask);
    EXPECT_EQ(Contents(masked.h), (Counts{{ConvHistogramKey(4, 5, 6), 1}, {0, 1}}));

    // Alpha 100 over white while compositing: 0 becomes 255 - 100 = 155.
    const uint8_t alpha[4] = {255, 0, 100, 127};
    OwnedHistogram composite(16);
    Accumulate(composite.h, p, alpha, nullptr, 1, nullptr, true, true);
    // Partial alpha blends over the background, rounded to nearest.
    auto over = [](int c, int a) { return int(std::lround((c * a + 255.0 * (255 - a)) / 255.0)); };
    // The second pixel, with alpha 0, is skipped, while alphas 100 and 127 are blended in spite of
    // the skip flag. For the last pixel, 7, 8 and 9 at alpha 127 become 131, 132 and 132.
    EXPECT_EQ(Contents(composite.h), (Counts{{ConvHistogramKey(1, 2, 3), 1},
                                             {ConvHistogramKey(155, 155, 155), 1},
                                             {ConvHistogramKey(over(7, 127), over(8, 127), over(9, 127)), 1}}));
    // Without compositing, alpha below 128 takes the background unless skipped.
    OwnedHistogram plain(16);
    Accumulate(plain.h, p, alpha, nullptr, 1, nullptr, false, false);
    // Alphas 0, 100 and 127 all turn into the white background, which therefore counts three
    // pixels.
    EXPECT_EQ(Contents(plain.h), (Counts{{ConvHistogramKey(255, 255, 255), 3}, {ConvHistogramKey(1, 2, 3), 1}}));

    // Weight 0 inserts colours whose count is 0.
    OwnedHistogram zero(16);
    Accumulate(zero.h, p, nullptr, nullptr, 0);
    // Four colours and the sentinel.
    EXPECT_EQ(zero.h.count, 5);
    for (int32_t i = 0; i < zero.h.count; ++i)
        EXPECT_EQ(zero.h.entries[i].count, 0);

    // A filter at shift 1 lets through only colours it holds at its precision.
    OwnedHistogram filter(16);
    // The filter's key has its low bits clear, as shift 1 requires. Pixel (4, 5, 6) becomes (4, 4,
    // 6) for the lookup and passes, yet is stored at full precision, because the target has its
    // own shift of 0.
    filter.Add(4, 4, 6, 1);
    filter.h.shift = 1;
    OwnedHistogram filtered(16);
    Accumulate(filtered.h, p, nullptr, nullptr, 1, &filter.h);
    EXPECT_EQ(Contents(filtered.h), (Counts{{ConvHistogramKey(4, 5, 6), 1}}));
}

TEST(ConvHistogram, TopColorsByCountThenByKey)
{
    // 20 colours of equal count: the first 16 met in histogram order.
    OwnedHistogram equal(64);
    for (int i = 0; i < 20; ++i)
        equal.Add(i * 10, 0, 0, 5);
    std::vector<ColorHistogramEntry> list(16);
    ColorHistogram top{0, 16, 0, list.data()};
    // The short list has no sentinel: its first entry is already a colour. Keys descend in the
    // histogram, so ties favour reds 190 down to 40, and 30 to 0 are left out.
    EXPECT_EQ(Routine(kSelectTopColorsSlot)(&equal.h, &top), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(list[i].key, ConvHistogramKey((19 - i) * 10, 0, 0)) << i;

    // Distinct counts: the 16 largest, listed by key.
    OwnedHistogram h(64);
    std::vector<std::pair<int64_t, int32_t>> all;
    for (int i = 0; i < 40; ++i) {
        // 41 is prime, so these 40 counts are all different and the 16 largest are uniquely
        // defined.
        const int64_t count = (i * 37) % 41 + 1;
        h.Add(255 - i, i, 7, count);
        all.push_back({count, ConvHistogramKey(255 - i, i, 7)});
    }
    h.h.shift = 0;
    std::sort(all.rbegin(), all.rend());
    std::vector<int32_t> want;
    for (int i = 0; i < 16; ++i)
        want.push_back(all[i].second);
    std::sort(want.rbegin(), want.rend());
    EXPECT_EQ(Routine(kSelectTopColorsSlot)(&h.h, &top), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(list[i].key, want[i]) << i;
    EXPECT_EQ(top.count, 16);

    OwnedHistogram few(8);
    few.Add(1, 1, 1, 4);
    few.Add(0, 9, 0, 2);
    // The list still holds 16 colours from the previous call, and a result of 2 shows that
    // selection starts afresh.
    EXPECT_EQ(Routine(kSelectTopColorsSlot)(&few.h, &top), 2);
    EXPECT_EQ(list[0].key, ConvHistogramKey(1, 1, 1));
}

TEST(ConvHistogram, ImportantColorsByPriority)
{
    // 10000 pixels: a dominant non-web-safe colour (25 %), a web-safe colour at
    // 1.5 %, a non-web-safe one at 3 %, and a rare one.
    OwnedHistogram h(32);
    h.Add(200, 10, 10, 2500);
    h.Add(102, 153, 51, 150);
    h.Add(10, 200, 30, 300);
    h.Add(1, 2, 3, 50);
    h.Add(90, 90, 90, 6999);  // dominant too, already in the palette
    std::vector<ColorHistogramEntry> list(16);
    ColorHistogram top{0, 16, 0, list.data()};
    Routine(kSelectTopColorsSlot)(&h.h, &top);
    auto palette = pixelprocs::test::EmptyPalette();
    pixelprocs::test::SetEntry(palette, 0, 90, 90, 90);
    palette.count = 1;
    // Priority class goes before count: the web-safe colour, whose channels are multiples of 51,
    // enters ahead of the more frequent (10, 200, 30). The limit of 10 additions is not reached,
    // so (1, 2, 3), at half a percent, is left out for its rarity.
    Routine(kAddImportantColorsSlot)(&h.h, &top, &palette, 10, 256);
    ASSERT_EQ(palette.count, 4);
    EXPECT_EQ((std::array<int, 3>{palette.red[1], palette.green[1], palette.blue[1]}),
              (std::array<int, 3>{200, 10, 10}));
    EXPECT_EQ((std::array<int, 3>{palette.red[2], palette.green[2], palette.blue[2]}),
              (std::array<int, 3>{102, 153, 51}));
    EXPECT_EQ((std::array<int, 3>{palette.red[3], palette.green[3], palette.blue[3]}),
              (std::array<int, 3>{10, 200, 30}));

    // maxAdded and maxCount bound the additions; a maxCount beyond the
    // palette's 256 entries is held to them.
    Routine(kSelectTopColorsSlot)(&h.h, &top);
    auto small = pixelprocs::test::EmptyPalette();
    Routine(kAddImportantColorsSlot)(&h.h, &top, &small, 1, 256);
    EXPECT_EQ(small.count, 1);
    Routine(kSelectTopColorsSlot)(&h.h, &top);
    auto full = pixelprocs::test::EmptyPalette();
    // One slot is free, so exactly one colour may be added however large maxCount is.
    full.count = 255;
    full.transparentIndex = 77;
    Routine(kAddImportantColorsSlot)(&h.h, &top, &full, 16, 100000);
    EXPECT_EQ(full.count, 256);
    EXPECT_EQ(full.transparentIndex, 77);
}

// The hue key of a colour computed in double precision, bytes (H, S, V).
uint32_t HueKey(int r, int g, int b)
{
    // The factor 257 spreads a byte over 16 bits, taking 255 to 65535.
    const double R = 257.0 * r, G = 257.0 * g, B = 257.0 * b;
    const double v = std::max({R, G, B}), delta = v - std::min({R, G, B});
    double s = v == 0 ? 0 : std::trunc(delta / v * 65535), h = 0;
    if (s != 0) {
        // The hue is measured in sixths of the circle, from the channel that holds the maximum:
        // red starts at 0, green at 2 and blue at 4. Red with more blue than green comes out
        // negative and is wrapped by adding 6. Pure blue gives 4, so its hue byte is 170. Grays
        // have no saturation and keep hue 0.
        double x = R == v   ? (v - B - (v - G)) / delta
                   : G == v ? 2 + ((v - R) - (v - B)) / delta
                            : 4 + ((v - G) - (v - R)) / delta;
        if (x < 0)
            x += 6;
        h = std::trunc(x / 6 * 65535);
    }
    return (uint32_t(h) >> 8 << 16) | (uint32_t(s) >> 8 << 8) | (uint32_t(v) >> 8);
}

TEST(ConvHistogram, ExactPalettes)
{
    auto fixed = pixelprocs::test::EmptyPalette();
    for (int i = 0; i < 200; ++i)
        pixelprocs::test::SetEntry(fixed, i, i, 0, 255);
    fixed.count = 200;
    OwnedHistogram h(512);
    std::mt19937 rng(4);
    for (int i = 0; i < 57; ++i)
        h.Add(255, int(rng() % 200), i * 4, 1 + i);  // distinct by blue
    auto out = pixelprocs::test::EmptyPalette();
    // 200 fixed entries and 57 new colours need 257 places, one more than a palette has, which is
    // reported as count -1.
    Routine(kBuildExactPaletteSlot)(&h.h, &fixed, &out);
    EXPECT_EQ(out.count, -1);

    OwnedHistogram h56(512);
    for (int i = 0; i < 56; ++i)
        h56.Add(255, (i * 53) % 256, i * 4, 1 + i);
    h56.Add(0, 0, 255, 3);  // equals fixed entry 0: not added twice
    // Without the duplicate there are 56 new colours, which fill the palette exactly; counting (0,
    // 0, 255) twice would make it fail.
    Routine(kBuildExactPaletteSlot)(&h56.h, &fixed, &out);
    ASSERT_EQ(out.count, 256);
    EXPECT_EQ(out.transparentIndex, -1);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(out.red[i], i);
    // The fixed entries keep their given order, and only the added ones are sorted by descending
    // hue key. The loop starts at 201 so that it never compares across that border.
    for (int i = 201; i < 256; ++i)
        EXPECT_GE(HueKey(out.red[i - 1], out.green[i - 1], out.blue[i - 1]),
                  HueKey(out.red[i], out.green[i], out.blue[i]))
            << i;

    // A coarsened histogram gives no exact palette.
    h56.h.shift = 1;
    Routine(kBuildExactPaletteSlot)(&h56.h, &fixed, &out);
    EXPECT_EQ(out.count, -1);

    // Ten colours: sorted by hue, entries 10..255 black.
    OwnedHistogram ten(32);
    for (int i = 0; i < 10; ++i)
        ten.Add(i * 25, 255 - i * 20, (i * 77) % 256, 1);
    auto none = pixelprocs::test::EmptyPalette();
    auto small = pixelprocs::test::EmptyPalette();
    // The nonzero fill shows that the routine clears the entries beyond its count instead of
    // leaving old values there.
    std::fill(std::begin(small.red), std::end(small.red), 9);
    Routine(kBuildExactPaletteSlot)(&ten.h, &none, &small);
    ASSERT_EQ(small.count, 10);
    for (int i = 1; i < 10; ++i)
        EXPECT_GE(HueKey(small.red[i - 1], small.green[i - 1], small.blue[i - 1]),
                  HueKey(small.red[i], small.green[i], small.blue[i]));
    for (int i = 10; i < 256; ++i)
        ASSERT_EQ(small.red[i] | small.green[i] | small.blue[i], 0) << i;
}

}  // namespace
