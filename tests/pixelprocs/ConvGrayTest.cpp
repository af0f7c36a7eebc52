/*
 * Checks the conversion of R, G, B planes and packed pixels to gray in 8-bit, 16-bit and float
 * form, with and without a mask, and the in-place premultiplication of RGBA pixels. Small
 * reference functions compute the rounded results in floating point, and the integer routines must
 * match them exactly. Full scale is 255 for 8-bit samples, 32768 for 16-bit ones and 1.0 for
 * floats. Further tests cover awkward plane layouts, empty or negative sizes, and agreement with
 * ImageMagick.
 */
#include "ConvTestUtil.h"
#include "PlaneTestUtil.h"

#include "pixelprocs/ConvColor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pixelprocs;
using namespace pixelprocs::conv;
using pixelprocs::test::ConvSlot;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

// Gray from the 14-bit weights, and the rounded product a x b / 255 (or / 32768)
// written as real division.
uint32_t RefGray(uint32_t r, uint32_t g, uint32_t b)
{
    // The weights are 0.3, 0.59 and 0.11 times 16384, rounded, and add up to exactly 16384, so
    // equal channels return their own value. Pure red 255 gives 1253325 / 16384 = 76.497, hence
    // 76. The same weights serve both integer depths.
    return uint32_t(std::floor((4915.0 * r + 9667.0 * g + 1802.0 * b) / 16384.0 + 0.5));
}
uint32_t ConvGrayRefMul8(uint32_t a, uint32_t b)
{
    return uint32_t(std::floor(a * b / 255.0 + 0.5));
}
uint32_t ConvGrayRefMul16(uint32_t a, uint32_t b)
{
    // Division by 32768 makes a full mask the identity. Halves round up: 1 * 16384 / 32768 + 0.5
    // gives 1.
    return uint32_t(std::floor(a * double(b) / 32768.0 + 0.5));
}

TEST(ConvGray, WorkedExamples)
{
    struct Case {
        uint8_t r, g, b, mask, gray, masked;
    };
    const Case cases[] = {
        {255, 255, 255, 255, 255, 255}, {255, 0, 0, 255, 76, 76},       {0, 255, 0, 255, 150, 150},
        {0, 0, 255, 255, 28, 28},       {255, 255, 255, 128, 255, 128}, {10, 200, 30, 0, 124, 0},
    };
    for (const Case& c : cases) {
        uint8_t gray = 0, masked = 0;
        Routine(kRGBToGray8Slot)(&c.r, &c.g, &c.b, &gray, 1, 1, 1, 1);
        Routine(kRGBToGrayMasked8Slot)(&c.r, &c.g, &c.b, &c.mask, &masked, 1, 1, 1, 1);
        EXPECT_EQ(gray, c.gray) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(masked, c.masked) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        // The leading 99 must have no influence: the result has to equal the gray from the
        // separate planes.
        const uint8_t xrgb[4] = {99, c.r, c.g, c.b};
        uint8_t fromPixel = 0;
        Routine(kXRGBToGray8Slot)(xrgb, &fromPixel, 1);
        EXPECT_EQ(fromPixel, c.gray);
    }
    const uint16_t white = 32768;
    uint16_t gray16 = 0;
    Routine(kRGBToGray16Slot)(&white, &white, &white, &gray16, 1, 1, 2, 2);
    EXPECT_EQ(gray16, 32768);

    const float one = 1.0f, two = 2.0f, zero = 0.0f;
    float grayF = 0;
    Routine(kRGBToGray32fSlot)(&one, &one, &one, &grayF, 1, 1, 4, 4);
    EXPECT_EQ(grayF, 1.0f);
    // Float input above 1 is not clamped first; a red held at 1 would give 0.3.
    Routine(kRGBToGray32fSlot)(&two, &zero, &zero, &grayF, 1, 1, 4, 4);
    EXPECT_EQ(grayF, 0.6f);
}

TEST(ConvGray, PremultiplyExamplesAndEveryAlpha)
{
    uint8_t px[8] = {10, 20, 30, 255, 10, 20, 30, 0};
    Routine(kPremultiplyRGBA8Slot)(px, 2);
    // The channel order changes too: R, G, B, A becomes 0, R, G, B, with alpha used up in the
    // product. Alpha 255 keeps the colours and alpha 0 clears the pixel.
    EXPECT_EQ(std::vector<uint8_t>(px, px + 8), (std::vector<uint8_t>{0, 10, 20, 30, 0, 0, 0, 0}));

    std::vector<uint8_t> pixels;
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t c = 0; c < 256; c += 5)
            pixels.insert(pixels.end(), {uint8_t(c), uint8_t(255 - c), uint8_t(c / 2), uint8_t(a)});
    // The routine overwrites its input, so the expected values need this copy. It is taken before
    // the guard byte is added, which keeps src.size() / 4 the true pixel count.
    std::vector<uint8_t> src = pixels;
    pixels.push_back(0xEE);  // guard past the last pixel
    Routine(kPremultiplyRGBA8Slot)(pixels.data(), int32_t(src.size() / 4));
    EXPECT_EQ(pixels.back(), 0xEE);
    for (size_t i = 0; i < src.size(); i += 4) {
        const uint32_t a = src[i + 3];
        // The first output byte is 0 at every alpha, and the products follow one place later than
        // their source channels.
        ASSERT_EQ(pixels[i], 0);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(pixels[i + 1 + k], ConvGrayRefMul8(src[i + k], a)) << "pixel " << i / 4;
    }
}

class ConvGrayGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(ConvGrayGeometry, PlanesMatchTheFormula)
{
    const Geometry g = GetParam();
    // A different padding and a flipped direction for the output catch code that uses the source
    // stride for both sides.
    const Geometry out{g.rows, g.cols, g.extra + 3, !g.upward};
    {
        Plane<uint8_t> r(g, 1), gr(g, 2), b(g, 3), m(g, 4), d(out, 5), dm(out, 6);
        // The mask shares the colour planes' stride.
        Routine(kRGBToGray8Slot)(r.data(), gr.data(), b.data(), d.data(), g.rows, g.cols, r.stride(), d.stride());
        Routine(kRGBToGrayMasked8Slot)(r.data(), gr.data(), b.data(), m.data(), dm.data(), g.rows, g.cols, r.stride(),
                                       dm.stride());
        for (int32_t y = 0; y < g.rows; ++y)
            for (int32_t x = 0; x < g.cols; ++x) {
                const uint32_t gray = RefGray(r.at(y, x), gr.at(y, x), b.at(y, x));
                ASSERT_EQ(d.at(y, x), gray);
                // The mask multiplies the gray already rounded to an integer, so there are two
                // roundings, and merging them into one could change results.
                ASSERT_EQ(dm.at(y, x), ConvGrayRefMul8(gray, m.at(y, x)));
            }
        EXPECT_TRUE(d.GuardsIntact());
        EXPECT_TRUE(dm.GuardsIntact());
    }
    {
        Plane<uint16_t> r(g, 7), gr(g, 8), b(g, 9), m(g, 10), d(out, 11), dm(out, 12);
        // For this depth and for float, oddStrideShift() supplies strides in some of the calls,
        // while the masked call takes plain stride().
        Routine(kRGBToGray16Slot)(r.data(), gr.data(), b.data(), d.data(), g.rows, g.cols, r.oddStrideShift(),
                                  d.oddStrideShift());
        Routine(kRGBToGrayMasked16Slot)(r.data(), gr.data(), b.data(), m.data(), dm.data(), g.rows, g.cols, r.stride(),
                                        dm.stride());
        for (int32_t y = 0; y < g.rows; ++y)
            for (int32_t x = 0; x < g.cols; ++x) {
                const uint32_t gray = RefGray(r.at(y, x), gr.at(y, x), b.at(y, x));
                ASSERT_EQ(d.at(y, x), gray);
                ASSERT_EQ(dm.at(y, x), ConvGrayRefMul16(gray, m.at(y, x)));
            }
        EXPECT_TRUE(d.GuardsIntact());
        EXPECT_TRUE(dm.GuardsIntact());
    }
    {
        Plane<float> r(g, 13), gr(g, 14), b(g, 15), d(out, 16);
        Routine(kRGBToGray32fSlot)(r.data(), gr.data(), b.data(), d.data(), g.rows, g.cols, r.oddStrideShift(),
                                   d.stride());
        // The reference works in double precision and the routine returns float, so a small
        // tolerance replaces exact equality.
        for (int32_t y = 0; y < g.rows; ++y)
            for (int32_t x = 0; x < g.cols; ++x)
                ASSERT_NEAR(d.at(y, x), 0.3 * r.at(y, x) + 0.59 * gr.at(y, x) + 0.11 * b.at(y, x), 1e-6);
        EXPECT_TRUE(d.GuardsIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(Awkward, ConvGrayGeometry, ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

TEST(ConvGray, EmptyRectanglesWriteNothing)
{
    const Geometry g{3, 4, 1, false};
    Plane<uint8_t> r(g, 1), d(g, 2);
    // Zero and negative sizes must both count as empty. The calls share one output plane, so a
    // write by any of them shows in the single check after the loop.
    for (auto [rows, cols] : {std::pair{0, 4}, std::pair{3, 0}, std::pair{-1, 4}, std::pair{3, -2}})
        Routine(kRGBToGray8Slot)(r.data(), r.data(), r.data(), d.data(), rows, cols, r.stride(), d.stride());
    EXPECT_TRUE(d.Unchanged());
    Routine(kXRGBToGray8Slot)(r.data(), d.data(), 0);
    Routine(kPremultiplyRGBA8Slot)(d.data(), -3);
    EXPECT_TRUE(d.Unchanged());
}

// ImageMagick evaluates the same weighted sum; its rounding through 16-bit
// quanta allows one level of difference.
TEST(ConvGray, AgreesWithImageMagick)
{
    pixelprocs::test::Image img{61, 47, 3, pixelprocs::test::RandomBytes(61 * 47 * 3, 77)};
    const std::string in = pixelprocs::test::TempPath("gray_in.ppm"), out = pixelprocs::test::TempPath("gray.pgm");
    pixelprocs::test::WritePnm(in, img);
    ASSERT_EQ(pixelprocs::test::RunTool("convert-im6.q16 " + in +
                                        " -fx '0.3*r+0.59*g+0.11*b' -colorspace gray -depth 8 " + out),
              0);
    const pixelprocs::test::Image ref = pixelprocs::test::ReadPnm(out);
    // One byte per pixel confirms that the tool wrote a single gray channel, which the comparison
    // by pixel index relies on.
    ASSERT_EQ(ref.bytes.size(), size_t(61 * 47));
    std::vector<uint8_t> r(61 * 47), g(61 * 47), b(61 * 47), gray(61 * 47);
    // The image file interleaves its channels, while the routine takes three separate planes.
    for (size_t i = 0; i < r.size(); ++i) {
        r[i] = img.bytes[3 * i];
        g[i] = img.bytes[3 * i + 1];
        b[i] = img.bytes[3 * i + 2];
    }
    // Rows come before columns here, 47 and then 61, whereas the image above was given its width
    // first.
    Routine(kRGBToGray8Slot)(r.data(), g.data(), b.data(), gray.data(), 47, 61, 61, 61);
    for (size_t i = 0; i < gray.size(); ++i)
        ASSERT_NEAR(int(gray[i]), int(ref.bytes[i]), 1) << "pixel " << i;
    std::remove(in.c_str());
    std::remove(out.c_str());
}

}  // namespace
