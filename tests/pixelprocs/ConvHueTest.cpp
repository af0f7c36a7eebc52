/*
 * Checks the conversions from HSB and HSL to RGB on interleaved four-component pixels, the table
 * lookups driven by a pixel's lightness, and the float colorize routine. Expected values come from
 * fixed examples, from a textbook hexcone in doubles that several tests share, and in one case
 * from the ImageMagick command line tool. The pixel conversions overwrite their input, with the
 * hue triple in components 1 to 3 replaced by red, green and blue. Tolerances differ because the
 * table-driven form only approximates the hexcone.
 */
#include "ConvTestUtil.h"
#include "PlaneTestUtil.h"

#include "pixelprocs/ConvColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

using namespace pixelprocs;
using namespace pixelprocs::conv;
using pixelprocs::test::ConvSlot;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

using Pixel = std::array<uint8_t, 4>;

// Converts a single pixel in its by-value copy, so the caller's pixel stays available for
// comparison.
Pixel Convert(int slot, Pixel in)
{
    ConvSlot<HueToRGB8Fn>(slot)(in.data(), 1);
    return in;
}

TEST(ConvHue, WorkedExamples)
{
    struct Case {
        int slot;
        Pixel in, out;
    };
    // The leading component comes out as 0 whatever it held, as the 7 shows. With saturation 0 the
    // hue is ignored and the value fills all three channels. Hue 85 gives pure green in the
    // precise form, as 85 / 255 is exactly a third of a turn, and HSL gives full red at both 127
    // and 128, the two bytes around half lightness.
    const Case cases[] = {
        {kHSBToRGB8, {7, 0, 255, 255}, {0, 255, 0, 0}},         {kHSBToRGB8, {7, 90, 0, 200}, {0, 200, 200, 200}},
        {kHSLToRGB8, {0, 0, 255, 128}, {0, 255, 0, 0}},         {kHSLToRGB8, {0, 0, 255, 127}, {0, 255, 0, 0}},
        {kHSBToRGBPrecise8, {0, 85, 255, 255}, {0, 0, 255, 0}}, {kHSBToRGBPrecise8, {0, 40, 0, 77}, {0, 77, 77, 77}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert(c.slot, c.in), c.out) << c.slot << " hue " << int(c.in[1]);

    // In 16 bits a sixth of a turn is 4096 and 1.0 is 32768, so this is a fully saturated hue of
    // 60 degrees at half lightness: yellow.
    uint16_t yellow[4] = {5, 4096, 32768, 16384};
    Routine(kHSLToRGB16Slot)(yellow, 1);
    EXPECT_EQ(std::vector<uint16_t>(yellow, yellow + 4), (std::vector<uint16_t>{0, 32768, 32768, 0}));
}

// The red share of every hue, as the fixed ramp lists it: 255 up to 43, a fall
// of 41 steps to 85, 0 up to 171, the fall mirrored, and 255 from 213.
TEST(ConvHue, RampTableThroughFullySaturatedHues)
{
    const int fall[41] = {244, 237, 231, 224, 218, 211, 205, 199, 193, 187, 182, 176, 170, 165,
                          159, 153, 148, 142, 137, 132, 126, 121, 115, 110, 104, 99,  93,  88,
                          82,  76,  71,  65,  59,  53,  47,  40,  34,  28,  21,  14,  7};
    int table[256];
    for (int k = 0; k < 256; ++k)
        table[k] = k <= 43 || k >= 213 ? 255 : k <= 84 ? fall[k - 44] : k <= 171 ? 0 : fall[212 - k];
    for (int h = 0; h < 256; ++h) {
        const Pixel out = Convert(kHSBToRGB8, {0, uint8_t(h), 255, 255});
        EXPECT_EQ(out[1], table[h]) << h;
        // Green and blue use the red ramp a third of a turn away. Green peaks at hue 85, where (85
        // + 171) & 255 is 0, and blue at hue 171, where (171 + 85) & 255 is 0.
        EXPECT_EQ(out[2], table[(h + 171) & 255]) << h;
        EXPECT_EQ(out[3], table[(h + 85) & 255]) << h;
        if (h > 0) {
            EXPECT_EQ(table[h], table[256 - h]);
        }
    }
}

// The textbook hexcone; ImageMagick's HSB agrees with it.
std::array<double, 3> Hexcone(double h, double s, double v)
{
    h = std::fmod(h, 1.0) * 6.0;
    const int sector = std::min(int(h), 5);
    const double f = h - sector, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

TEST(ConvHue, PreciseHSBAgreesWithImageMagick)
{
    const int w = 64, h = 64;
    // The random RGB bytes of this image are reinterpreted as HSB triples by both sides.
    pixelprocs::test::Image img{w, h, 3, pixelprocs::test::RandomBytes(w * h * 3, 5)};
    const std::string in = pixelprocs::test::TempPath("hsb.ppm"), out = pixelprocs::test::TempPath("hsb_rgb.ppm");
    pixelprocs::test::WritePnm(in, img);
    ASSERT_EQ(
        pixelprocs::test::RunTool("convert-im6.q16 " + in + " -set colorspace HSB -colorspace sRGB -depth 8 " + out),
        0);
    const pixelprocs::test::Image ref = pixelprocs::test::ReadPnm(out);
    ASSERT_EQ(ref.bytes.size(), img.bytes.size());
    std::vector<uint8_t> px(w * h * 4);
    for (int i = 0; i < w * h; ++i)
        std::copy_n(&img.bytes[3 * i], 3, &px[4 * i + 1]);
    Routine(kHSBToRGBPrecise8Slot)(px.data(), w * h);
    for (int i = 0; i < w * h; ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(int(px[4 * i + 1 + k]), int(ref.bytes[3 * i + k]), 1) << "pixel " << i;
    std::remove(in.c_str());
    std::remove(out.c_str());
}

// The table-driven HSB form follows the hexcone within the ramp table's
// deviation from a straight line (at most 6.25 levels, at entry 50) plus
// two roundings: 8 levels.
TEST(ConvHue, TableFormsFollowTheHexcone)
{
    const std::vector<uint8_t> bytes = pixelprocs::test::RandomBytes(3 * 20000, 9);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The table form divides the turn into 256 hue steps, unlike the precise form above with
        // 255, while saturation and value are fractions of 255 in both.
        const double h = bytes[i] / 256.0, s = bytes[i + 1] / 255.0, v = bytes[i + 2] / 255.0;
        const Pixel hsb = Convert(kHSBToRGB8, {0, bytes[i], bytes[i + 1], bytes[i + 2]});
        const auto ref = Hexcone(h, s, v);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(hsb[1 + k], ref[k] * 255, 8.0)
                << int(bytes[i]) << "," << int(bytes[i + 1]) << "," << int(bytes[i + 2]);
    }
}

// Textbook HSL: chroma (1 - |2L - 1|) S around the lightness.
std::array<double, 3> TextbookHSL(double h, double s, double l)
{
    const double c = (1 - std::fabs(2 * l - 1)) * s;
    const auto hex = Hexcone(h, 1.0, 1.0);
    std::array<double, 3> out;
    for (int k = 0; k < 3; ++k)
        out[k] = l - c / 2 + hex[k] * c;
    return out;
}

TEST(ConvHue, HSL16MatchesTextbookHSL)
{
    std::mt19937 rng(3);
    std::vector<uint16_t> px;
    for (int i = 0; i < 20000; ++i)
        px.insert(px.end(),
                  {uint16_t(rng()), uint16_t(rng() % 24576), uint16_t(rng() % 32769), uint16_t(rng() % 32769)});
    const std::vector<uint16_t> src = px;
    Routine(kHSLToRGB16Slot)(px.data(), int32_t(px.size() / 4));
    for (size_t i = 0; i < px.size(); i += 4) {
        const auto ref = TextbookHSL(src[i + 1] / 24576.0, src[i + 2] / 32768.0, src[i + 3] / 32768.0);
        ASSERT_EQ(px[i], 0);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(px[i + 1 + k], ref[k] * 32768, 2.5) << src[i + 1] << "," << src[i + 2] << "," << src[i + 3];
    }
}

// A run of equal pixels converts like its first pixel, and a change of input
// starts a new conversion.
TEST(ConvHue, RunsRepeatTheFirstResult)
{
    for (int slot : {kHSBToRGB8, kHSLToRGB8, kHSBToRGBPrecise8}) {
        std::vector<uint8_t> px;
        // The two pixels differ by one hue step only, so a comparison that skipped the hue would
        // take them for one run. The last a follows b and must again give a's own result.
        const Pixel a{1, 30, 200, 150}, b{1, 31, 200, 150};
        for (const Pixel& p : {a, a, a, b, b, a})
            px.insert(px.end(), p.begin(), p.end());
        ConvSlot<HueToRGB8Fn>(slot)(px.data(), 6);
        const Pixel ca = Convert(slot, a), cb = Convert(slot, b);
        for (int i = 0; i < 6; ++i) {
            const Pixel& want = (i == 3 || i == 4) ? cb : ca;
            EXPECT_EQ((Pixel{px[4 * i], px[4 * i + 1], px[4 * i + 2], px[4 * i + 3]}), want) << slot << " pixel " << i;
        }
    }
}

// Reads a 4097-entry table with 8 levels per entry, rounding by a floor so that falling segments
// are handled like rising ones. From 100 to 103 at k = 3 the result is 101, and from 100 down to
// 97 it is 99.
uint32_t ConvHueRefLerp16(const std::vector<uint16_t>& t, uint32_t v)
{
    const uint32_t i = v / 8, k = v % 8;
    // Returning before t[i + 1] is needed matters at v = 32768, where i is already the last entry,
    // 4096.
    if (k == 0)
        return t[i];
    return uint16_t(int32_t(t[i]) + int32_t(std::floor(((int32_t(t[i + 1]) - int32_t(t[i])) * int32_t(k) + 4) / 8.0)));
}

class ConvLightnessGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(ConvLightnessGeometry, TablesAtTheLightness)
{
    const Geometry g = GetParam();
    // Four 256-byte tables lie end to end here, for red, green, blue and the fourth plane.
    const auto t8 = pixelprocs::test::RandomBytes(4 * 256, 21);
    {
        Plane<uint8_t> r(g, 1), gr(g, 2), b(g, 3), k(g, 4);
        Plane<uint8_t> r0 = r, g0 = gr, b0 = b, k0 = k;
        Routine(kMapLightness8Slot)(r.data(), gr.data(), b.data(), &t8[0], &t8[256], &t8[512], g.rows, g.cols,
                                    r.stride());
        Routine(kMapLightnessMasked8Slot)(r0.data(), g0.data(), b0.data(), k0.data(), &t8[0], &t8[256], &t8[512],
                                          &t8[768], g.rows, g.cols, r0.stride());
        // Built with the same geometry and seeds as the planes above, these stand for the inputs
        // that the two in-place calls have overwritten.
        Plane<uint8_t> rs(g, 1), gs(g, 2), bs(g, 3), ks(g, 4);
        for (int32_t y = 0; y < g.rows; ++y)
            for (int32_t x = 0; x < g.cols; ++x) {
                const int l = (std::max({rs.at(y, x), gs.at(y, x), bs.at(y, x)}) +
                               std::min({rs.at(y, x), gs.at(y, x), bs.at(y, x)})) /
                              2;
                ASSERT_EQ(r.at(y, x), t8[l]);
                ASSERT_EQ(gr.at(y, x), t8[256 + l]);
                ASSERT_EQ(b.at(y, x), t8[512 + l]);
                // The fourth plane plays two parts: its old value weights the lightness, with 255
                // as full weight, and it then receives the fourth table's entry. A lightness of
                // 100 at weight 128 looks up entry 50.
                const int lm = int(std::floor(l * ks.at(y, x) / 255.0 + 0.5));
                ASSERT_EQ(r0.at(y, x), t8[lm]);
                ASSERT_EQ(k0.at(y, x), t8[768 + lm]);
            }
        EXPECT_TRUE(r.GuardsIntact());
        EXPECT_TRUE(k0.GuardsIntact());
    }
    {
        std::mt19937 rng(5);
        std::vector<std::vector<uint16_t>> t(4, std::vector<uint16_t>(4097));
        for (auto& table : t)
            for (auto& v : table)
                v = uint16_t(rng() % 32769);
        Plane<uint16_t> r(g, 1), gr(g, 2), b(g, 3), k(g, 4);
        Plane<uint16_t> rs = r, gs = gr, bs = b, ks = k;
        Routine(kMapLightnessMasked16Slot)(r.data(), gr.data(), b.data(), k.data(), t[0].data(), t[1].data(),
                                           t[2].data(), t[3].data(), g.rows, g.cols, r.oddStrideShift());
        for (int32_t y = 0; y < g.rows; ++y)
            for (int32_t x = 0; x < g.cols; ++x) {
                const uint32_t l = (std::max({rs.at(y, x), gs.at(y, x), bs.at(y, x)}) +
                                    std::min({rs.at(y, x), gs.at(y, x), bs.at(y, x)})) /
                                   2;
                // Same rule as in 8 bits, with 32768 as full weight; the product is then looked up
                // between table entries instead of directly.
                const uint32_t lm = uint32_t(std::floor(l * double(ks.at(y, x)) / 32768.0 + 0.5));
                ASSERT_EQ(gr.at(y, x), ConvHueRefLerp16(t[1], lm));
                ASSERT_EQ(k.at(y, x), ConvHueRefLerp16(t[3], lm));
            }
        EXPECT_TRUE(k.GuardsIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(Awkward, ConvLightnessGeometry, ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

// Samples above 32768 are out of range; the 4097-entry tables are still never
// read past their end (the sanitizer build watches the exact-size tables).
TEST(ConvHue, OutOfRange16BitSamplesStayInsideTheTables)
{
    std::vector<uint16_t> table(4097);
    // Each entry holds its own index, so the output names the entry that was read. 32768 / 8 is
    // 4096, and the larger samples must stop at that same entry.
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = uint16_t(i);
    uint16_t r[3] = {32768, 65535, 40000}, g[3] = {32768, 65535, 40000}, b[3] = {32768, 65535, 40000};
    Routine(kMapLightness16Slot)(r, g, b, table.data(), table.data(), table.data(), 1, 3, 6);
    EXPECT_EQ(r[0], 4096);
    EXPECT_EQ(r[1], 4096);
    EXPECT_EQ(b[2], 4096);
}

TEST(ConvHue, ColorizeFloat)
{
    struct Case {
        int16_t hue, sat, light;
    };
    // Lightness -100 and 100 make the chroma 0 and force black and white, and saturation 0 leaves
    // a grey of the pixel's own lightness.
    const Case cases[] = {{0, 100, 0}, {120, 50, 30}, {300, 25, -40}, {45, 0, 0}, {200, 80, -100}, {10, 100, 100}};
    const float in[][3] = {{0.2f, 0.5f, 0.9f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.3f, 0.1f, 0.0f}};
    for (const Case& c : cases)
        for (const auto& px : in) {
            float r = px[0], g = px[1], b = px[2];
            Routine(kColorizeHSL32fSlot)(&r, &g, &b, c.hue, c.sat, c.light, 1, 1, 4);
            const double l = c.light / 100.0,
                         L = (std::max({px[0], px[1], px[2]}) + std::min({px[0], px[1], px[2]})) / 2.0;
            // A positive lightness moves the pixel toward white, a negative one scales it toward
            // black. Lightness 30 turns 0.55 into 0.3 + 0.7 * 0.55 = 0.685.
            const double lp = l > 0 ? l + (1 - l) * L : (l + 1) * L;
            const double chroma = (l > 0 ? 1 - l : l + 1) * c.sat / 50.0;
            // Hue shares of a fully saturated colour of this hue, scaled by the chroma.
            const auto hex = Hexcone(c.hue / 360.0, 1.0, 1.0);
            // From a chroma of 1 upwards the pixel's lightness no longer counts and the result is
            // centred on 0.5. Float results are not clipped: hue 0, saturation 100 and lightness 0
            // give a chroma of 2, hence red 1.5 and green and blue -0.5.
            const double m = (chroma >= 1 ? 0.5 : lp) - chroma / 2;
            const float got[3] = {r, g, b};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], hex[k] * chroma + m, 2e-6) << c.hue << " " << c.sat << " " << c.light;
        }
}

TEST(ConvHue, EmptyRectanglesWriteNothing)
{
    const Geometry g{2, 3, 1, false};
    Plane<uint8_t> r(g, 1);
    const auto t = pixelprocs::test::RandomBytes(256, 1);
    Routine(kMapLightness8Slot)(r.data(), r.data(), r.data(), t.data(), t.data(), t.data(), 0, 3, r.stride());
    // A negative column count has to behave like an empty rectangle, just as zero rows and a pixel
    // count of 0 do.
    Routine(kMapLightness8Slot)(r.data(), r.data(), r.data(), t.data(), t.data(), t.data(), 2, -1, r.stride());
    Routine(kHSLToRGB8Slot)(r.data(), 0);
    EXPECT_TRUE(r.Unchanged());
}

}  // namespace
