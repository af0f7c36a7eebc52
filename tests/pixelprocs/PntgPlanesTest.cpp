/*
 * Exercises the plane routines on small in-memory plane sets: rectangle copies, constant fills,
 * constant subtraction, 3x3 filters, bit-mask conversion and gray conversion. Each test builds a
 * fixture that owns zeroed storage and a plane set pointing into it, calls registry routines
 * through that set, then reads samples back by plane, row and column. Expected values are literals
 * or come from a plain formula evaluated beside the call. The filters work in place, so their
 * checks depend on where a result is stored as well as on its value.
 */
#include "pixelprocs/Pntg.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::pntg;

namespace {

// The set holds a raw pointer into mem, so a copied fixture still addresses the source's samples
// until its baseAddress is set again.
struct PntgPlanesPlanes {
    std::vector<uint8_t> mem;
    PlaneSet set{};
    PntgPlanesPlanes(int32_t planes, int32_t rows, int32_t rowBytes, int32_t depth)
        : mem(size_t(planes) * size_t(rows) * size_t(rowBytes))
    {
        // The vector has zeroed its storage by now, and several tests count on those zeros as the
        // background around what a routine writes.
        Routine(kMakePlaneSetSlot)(mem.data(), rows, 0, rowBytes, 0, depth, &set);
    }
    template <class T>
    T& At(int32_t plane, int32_t row, int32_t col)
    {
        // Plane and row offsets are counted in bytes, but col counts samples of T, so T has to
        // match the sample size the test means.
        return reinterpret_cast<T*>(set.baseAddress + int64_t(plane) * set.planeBytes +
                                    int64_t(row) * set.rowBytes)[col];
    }
};

}  // namespace

TEST(PntgPlanes, RectanglesMoveBySampleSize)
{
    for (int16_t depth : {8, 16, 32}) {
        PntgPlanesPlanes p(4, 3, 40, 8);  // the set's own depth is not consulted
        const int32_t b = depth / 8;
        std::vector<uint8_t> bufs[3];
        for (int k = 0; k < 3; ++k) {
            bufs[k].resize(2 * 12);
            // Values run 1 to 24, 51 to 74 and 101 to 124, so no byte is zero or shared between
            // buffers; a missed byte or a swapped plane shows up.
            for (size_t i = 0; i < bufs[k].size(); ++i)
                bufs[k][i] = uint8_t(k * 50 + i + 1);
        }
        // The rectangle starts at plane 1, row 1, column 5 and is 2 rows high. Its width of 12, 6
        // or 3 samples is 12 bytes at each depth, which matches the buffer stride.
        Routine(kWritePlaneRectX3Slot)(1, 1, 5, 2, 12 / b, bufs[0].data(), bufs[1].data(), bufs[2].data(), 12, depth,
                                       &p.set);
        for (int k = 0; k < 3; ++k)
            for (int r = 0; r < 3; ++r)
                for (int x = 0; x < 40; ++x) {
                    // The start column scales with the sample size while the width in bytes does
                    // not: at depth 32 the rectangle covers bytes 20 to 31 of a row.
                    const bool inside = r >= 1 && x >= 5 * b && x < 5 * b + 12;
                    const uint8_t want = inside ? bufs[k][size_t((r - 1) * 12 + x - 5 * b)] : uint8_t(0);
                    ASSERT_EQ(p.At<uint8_t>(1 + k, r, x), want) << depth << " " << k << " " << r << " " << x;
                }
        std::vector<uint8_t> back(2 * 12);
        // Plane 3 was the last of the three written, so reading it back must give the third
        // buffer.
        Routine(kReadPlaneRectSlot)(3, 1, 5, 2, 12 / b, back.data(), 12, depth, &p.set);
        EXPECT_EQ(back, bufs[2]);
    }
}

TEST(PntgPlanes, FillsAndSubtraction)
{
    // Rows have no padding: 5 bytes are five 8-bit samples, 6 bytes three 16-bit ones and 8 bytes
    // two floats, which sets the loop limits below.
    PntgPlanesPlanes p8(2, 2, 5, 8), p16(1, 2, 6, 16), pf(1, 2, 8, 32);
    Routine(kFillPlaneSlot)(1, 255, &p8.set);
    Routine(kFillPlaneSlot)(0, 255, &p16.set);
    // A value above 255 must still give exactly 1.0 here, not 511 / 255.
    Routine(kFillPlaneSlot)(0, 0x1FF, &pf.set);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(p8.At<uint8_t>(1, r, c), 255);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(p16.At<uint16_t>(0, r, c), 32768);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(pf.At<float>(0, r, c), 1.0f);
        EXPECT_EQ(p8.At<uint8_t>(0, r, 0), 0);
    }
    Routine(kFillPlaneSlot)(0, 128, &p16.set);
    // The 0..255 value is scaled to 0..32768 and rounded to nearest: 4194431 / 255 gives 16448.
    EXPECT_EQ(p16.At<uint16_t>(0, 1, 2), (128 * 32768 + 127) / 255);
    // The float fill takes the sample value itself, so a negative number is stored unclamped.
    Routine(kFillPlane32fSlot)(0, -2.5f, &pf.set);
    EXPECT_EQ(pf.At<float>(0, 1, 1), -2.5f);

    // Two rows of 5 bytes make a plane of 10, so mem[0..9] is plane 0 and mem[10..19] is plane 1.
    for (int i = 0; i < 10; ++i)
        p8.mem[size_t(i)] = uint8_t(i * 25);
    // Plane 0 is the source and plane 1 the destination; subtracting zero is a plain copy.
    Routine(kSubtractConstantPlane8Slot)(0, 1, 0, &p8.set);
    EXPECT_TRUE(std::equal(p8.mem.begin(), p8.mem.begin() + 10, p8.mem.begin() + 10));
    Routine(kSubtractConstantPlane8Slot)(0, 1, 100, &p8.set);
    // The difference stops at zero instead of wrapping: 125 becomes 25, while 75 and 100 both
    // become 0.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p8.mem[size_t(10 + i)], i * 25 > 100 ? i * 25 - 100 : 0);
    Routine(kSubtractConstantPlane8Slot)(0, 1, 255, &p8.set);
    EXPECT_EQ(std::vector<uint8_t>(p8.mem.begin() + 10, p8.mem.end()), std::vector<uint8_t>(10, 0));
}

// In raster order, a result stored at (y - 1, x - 1) replaces a sample that no later 3x3
// neighbourhood reads, so this shift lets a filter run in place.
TEST(PntgPlanes, FiltersLandOneRowUpAndOneColumnLeft)
{
    // A constant 100 blurs to 100 with all edges replicated.
    PntgPlanesPlanes p(1, 7, 8, 8);
    // The frame around the rectangle stays zero, so a blur that read outside it instead of
    // replicating the edge would fall below 100.
    for (int r = 1; r < 6; ++r)
        for (int c = 1; c < 7; ++c)
            p.At<uint8_t>(0, r, c) = 100;
    Routine(kBlurPlanes8Slot)(0, 1, 1, 1, 5, 6, 1, 1, 1, 1, &p.set);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(p.At<uint8_t>(0, r, c), 100) << r << " " << c;

    // A lone 255 sharpens to 255 at its stored place, zeros around.
    PntgPlanesPlanes s(1, 7, 7, 8);
    s.At<uint8_t>(0, 3, 3) = 255;
    // With the centre weight of 24 / 16 worked out in the float case below, 255 would reach 382,
    // so the result also shows the clamp to full scale.
    Routine(kSharpenPlanes8Slot)(0, 1, 1, 1, 5, 5, 0, 0, 0, 0, &s.set);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(s.At<uint8_t>(0, r, c), (r == 2 && c == 2) ? 255 : 0) << r << " " << c;
    // The last row and column keep their old values.
    EXPECT_EQ(s.At<uint8_t>(0, 5, 5), 0);

    // Random blur against the kernel: result (y - 1, x - 1) from the original neighbourhood of (y, x).
    std::mt19937 rng(8);
    PntgPlanesPlanes b(1, 9, 10, 16);
    // The modulus 32769 makes 32768, full scale for 16-bit samples, a possible value.
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 5; ++c)
            b.At<uint16_t>(0, r, c) = uint16_t(rng() % 32769);
    PntgPlanesPlanes orig = b;
    // Without this, orig would read b's plane after the blur had overwritten it.
    orig.set.baseAddress = orig.mem.data();
    // Replication is off, so neighbours come from the plane: rows 1 to 8 and columns 0 to 4, all
    // inside its 9 by 5 samples.
    Routine(kBlurPlanes16Slot)(0, 1, 2, 1, 6, 3, 0, 0, 0, 0, &b.set);
    for (int y = 2; y < 8; ++y)
        for (int x = 1; x < 4; ++x) {
            auto o = [&](int yy, int xx) { return int(orig.At<uint16_t>(0, yy, xx)); };
            const int e = o(y, x - 1) + o(y, x + 1) + o(y - 1, x) + o(y + 1, x);
            const int k = o(y - 1, x - 1) + o(y - 1, x + 1) + o(y + 1, x - 1) + o(y + 1, x + 1);
            // The weights 4, 2 and 1 add up to 16 over the nine samples, and the 8 rounds to
            // nearest.
            EXPECT_EQ(b.At<uint16_t>(0, y - 1, x - 1), (4 * o(y, x) + 2 * e + k + 8) / 16) << y << " " << x;
        }

    // Float sharpen: the clamp flag keeps a centre of 1.5 whose result would be 2.0.
    for (bool clamp : {false, true}) {
        PntgPlanesPlanes f(1, 5, 20, 32);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                f.At<float>(0, r, c) = 1.0f;
        // The one-sample rectangle at (2, 2) reads rows and columns 1 to 3, so the outer ring of
        // 1.0 has no effect. The values are exact in binary, which allows an exact comparison.
        f.At<float>(0, 2, 2) = 1.5f;
        for (int r = 1; r < 4; ++r)
            for (int c = 1; c < 4; ++c)
                if (r != 2 || c != 2)
                    f.At<float>(0, r, c) = 0.625f;  // 24 x 1.5 - 8 x 0.625 = 31, / 16 = 1.9375
        Routine(kSharpenPlanes32fSlot)(0, 1, 2, 2, 1, 1, 0, 0, 0, 0, clamp, &f.set);
        EXPECT_EQ(f.At<float>(0, 1, 1), clamp ? 1.5f : 1.9375f);
    }
}

TEST(PntgPlanes, BitsAndGray)
{
    PntgPlanesPlanes p(1, 2, 12, 8);
    uint8_t bits[2][2] = {{0xA5, 0x0F}, {0xFF, 0x00}};
    // Nine bits starting at bit 3 go to columns 2 to 10; each bitmap row is 2 bytes.
    Routine(kPlaneFromBits8Slot)(0, 0, 2, 2, 9, &bits[0][0], 3, 2, &p.set);
    // Bits 3.. of 0xA5 0x0F: 0 0 1 0 1 0 0 0 0; a set bit gives 0, a clear one 255.
    const uint8_t row0[9] = {255, 255, 0, 255, 0, 255, 255, 255, 255};
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(p.At<uint8_t>(0, 0, 2 + c), row0[c]) << c;
    uint8_t back[2][2] = {{0, 0}, {0, 0}};
    Routine(kPlaneToBits8Slot)(0, 0, 2, 2, 9, &back[0][0], 3, 2, &p.set);
    // Bits count from the high end, so the run takes the low five bits of the first byte and the
    // high four of the second. The bits outside it stay at their initial zero.
    EXPECT_EQ(back[0][0], 0xA5 & 0x1F);
    EXPECT_EQ(back[0][1], 0x0F & 0xF0);
    EXPECT_EQ(back[1][0], 0x1F);
}

TEST(PntgPlanes, GrayThroughTheConversionSet)
{
    PntgPlanesPlanes p(1, 2, 12, 8);
    // The conversion set's gray routines may not be in the registry yet.
    if (TableOf(kConv)[8] == nullptr)
        GTEST_SKIP() << "conv gray conversion not in the registry";
    const uint8_t red[2] = {255, 0}, green[2] = {0, 255}, blue[2] = {0, 0};
    Routine(kPlaneFromRGBGray8Slot)(0, 1, 0, 1, 2, red, green, blue, 2, &p.set);
    // These are the usual luma weights: 0.299 x 255 rounds to 76 for red and 0.587 x 255 to 150
    // for green.
    EXPECT_EQ(p.At<uint8_t>(0, 1, 0), 76);
    EXPECT_EQ(p.At<uint8_t>(0, 1, 1), 150);
}
