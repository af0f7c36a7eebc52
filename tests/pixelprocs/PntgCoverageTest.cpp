#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Pntg.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::pntg;

namespace {

class PntgCoverage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

struct Planes {
    std::vector<uint8_t> mem;
    PlaneSet set{};
    Planes(int32_t planes, int32_t rows, int32_t rowBytes, int32_t depth)
        : mem(size_t(planes) * size_t(rows) * size_t(rowBytes))
    {
        Routine(kMakePlaneSetSlot)(mem.data(), rows, 0, rowBytes, 0, depth, &set);
    }
    template <class T>
    T& At(int32_t plane, int32_t row, int32_t col)
    {
        return reinterpret_cast<T*>(set.baseAddress + int64_t(plane) * set.planeBytes +
                                    int64_t(row) * set.rowBytes)[col];
    }
};

}  // namespace

TEST_F(PntgCoverage, UnionOfCoverages)
{
    // 8-bit: a full mask covers everything and is the whole share; on no coverage the dab is the whole share.
    Planes p(2, 1, 4, 8);
    p.At<uint8_t>(0, 0, 0) = 255;
    p.At<uint8_t>(0, 0, 1) = 255;
    p.At<uint8_t>(0, 0, 2) = 90;
    p.At<uint8_t>(0, 0, 3) = 0;
    p.At<uint8_t>(1, 0, 3) = 99;
    uint8_t d[4] = {0, 200, 0, 50};
    Routine(kScreenCoverageRatio8Slot)(0, 1, 0, 0, 1, 4, d, 4, &p.set);
    EXPECT_EQ(d[0], 255);
    EXPECT_EQ(d[1], 255);
    EXPECT_EQ(d[2], 90);
    EXPECT_EQ(d[3], 50);  // mask 0 keeps the coverage and gets no share
    EXPECT_EQ(p.At<uint8_t>(1, 0, 0), 255);
    EXPECT_EQ(p.At<uint8_t>(1, 0, 1), 255);
    EXPECT_EQ(p.At<uint8_t>(1, 0, 2), 255);
    EXPECT_EQ(p.At<uint8_t>(1, 0, 3), 0);

    Planes p16(2, 1, 2, 16);
    p16.At<uint16_t>(0, 0, 0) = 16384;
    uint16_t d16 = 16384;
    Routine(kScreenCoverageRatio16Slot)(0, 1, 0, 0, 1, 1, &d16, 2, &p16.set);
    EXPECT_EQ(d16, 24576);
    EXPECT_EQ(p16.At<uint16_t>(1, 0, 0), ((24576 >> 1) + 16384 * 32768) / 24576);

    Planes pf(2, 1, 4, 32);
    pf.At<float>(0, 0, 0) = 0.5f;
    float df = 0.5f;
    Routine(kScreenCoverageRatio32fSlot)(0, 1, 0, 0, 1, 1, 4, &df, &pf.set);
    EXPECT_EQ(df, 0.75f);
    EXPECT_EQ(pf.At<float>(1, 0, 0), float(0.5 / 0.75));
}

TEST_F(PntgCoverage, CappedCoverage)
{
    // 8-bit: an opacity below the coverage leaves it; the share is ratio(DitherScale8(m, o, n), d).
    Planes p(2, 1, 4, 8);
    for (int c = 0; c < 4; ++c)
        p.At<uint8_t>(0, 0, c) = uint8_t(60 * c + 10);
    uint8_t d[4] = {200, 200, 200, 200};
    Routine(kLimitCoverageRatio8Slot)(0, 1, 0, 0, 1, 4, d, 4, 128, &p.set);
    const uint8_t* noise = DitherNoiseStart(uint32_t(reinterpret_cast<uintptr_t>(d)));
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(d[c], 200);
        const uint32_t m = 60u * uint32_t(c) + 10, t = m * 128 * 257;
        const uint32_t w = (((t + (t >> 16) + 128) >> 8) + noise[c]) >> 8;
        EXPECT_EQ(p.At<uint8_t>(1, 0, c), DivisionTable[w * 256 + 200]);
    }
    // 16-bit: m = 32768, o = 20000 on 0 gives 20000 and the whole share.
    Planes p16(2, 1, 2, 16);
    p16.At<uint16_t>(0, 0, 0) = 32768;
    uint16_t d16 = 0;
    Routine(kLimitCoverageRatio16Slot)(0, 1, 0, 0, 1, 1, &d16, 2, 20000, &p16.set);
    EXPECT_EQ(d16, 20000);
    EXPECT_EQ(p16.At<uint16_t>(1, 0, 0), 32768);
    // Float: an opacity of 0 leaves the coverage at 0; the share is 0, not a division by it.
    Planes pf(3, 1, 8, 32);
    pf.At<float>(0, 0, 0) = 0.5f;
    pf.At<float>(0, 0, 1) = 1.0f;
    pf.At<float>(2, 0, 1) = 0.5f;
    float df[2] = {0.0f, 0.0f};
    Routine(kLimitCoverageRatio32fSlot)(0, 1, 0, 0, 1, 1, 8, df, &pf.set, 0.0f);
    EXPECT_EQ(df[0], 0.0f);
    EXPECT_EQ(pf.At<float>(1, 0, 0), 0.0f);
    // With the opacity from a plane: 0 at column 0, 0.5 at column 1.
    Routine(kLimitCoverageByPlaneRatio32fSlot)(0, 1, 2, 0, 0, 1, 2, 8, df, &pf.set);
    EXPECT_EQ(pf.At<float>(1, 0, 0), 0.0f);
    EXPECT_EQ(df[1], 0.5f);
    EXPECT_EQ(pf.At<float>(1, 0, 1), 1.0f);
}

TEST_F(PntgCoverage, ScalingAndPremultiplication)
{
    Planes p(3, 2, 8, 8);
    std::mt19937 rng(7);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 8; ++c)
            p.At<uint8_t>(0, r, c) = uint8_t(c == 3 ? 0 : rng());
    Routine(kScalePlaneToPlane8Slot)(0, 1, 0, 0, 2, 8, 255, &p.set);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(p.At<uint8_t>(1, r, c), p.At<uint8_t>(0, r, c));

    // 200 under a mask of 128: 100 premultiplied, 199 back; a mask of 0 gives 0 both ways.
    p.At<uint8_t>(0, 0, 0) = 200;
    p.At<uint8_t>(0, 0, 1) = 200;
    p.At<uint8_t>(2, 0, 0) = 128;
    p.At<uint8_t>(2, 0, 1) = 0;
    Routine(kMultiplyPlanesByMask8Slot)(0, 1, 2, 0, 0, 1, 2, &p.set);
    EXPECT_EQ(p.At<uint8_t>(0, 0, 0), 100);
    EXPECT_EQ(p.At<uint8_t>(0, 0, 1), 0);
    Routine(kDividePlanesByMask8Slot)(0, 1, 2, 0, 0, 1, 2, &p.set);
    EXPECT_EQ(p.At<uint8_t>(0, 0, 0), 199);
    EXPECT_EQ(p.At<uint8_t>(0, 0, 1), 0);
}

TEST_F(PntgCoverage, ColourBleedsIntoUncoveredNeighbours)
{
    // Two colour planes and a mask covering only the centre of 3 x 3.
    Planes p(3, 3, 3, 8);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            p.At<uint8_t>(0, r, c) = uint8_t(10 * r + c);
            p.At<uint8_t>(1, r, c) = uint8_t(100 + 10 * r + c);
        }
    p.At<uint8_t>(2, 1, 1) = 255;
    Routine(kBleedColorIntoClear8Slot)(0, 2, 2, 5, 5, 3, 3, &p.set);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(p.At<uint8_t>(0, r, c), 11) << r << " " << c;
            EXPECT_EQ(p.At<uint8_t>(1, r, c), 111) << r << " " << c;
        }
    EXPECT_EQ(p.At<uint8_t>(2, 0, 0), 0);
}
