// Supersampling per processor level: the column-sum services (zero fills, byte buffers, row
// summations), the worked examples whose results differ by level, and the rules that relate the
// levels' outputs to each other. Levels above this processor are skipped with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "resize/Resize.h"
#include "resize/ResizeInternal.h"

namespace resize {
namespace {

const ResizeLevelRecord* const kSslRecords[kResizeLevelCount] = {&generic::kLevel, &sse::kLevel, &sse2::kLevel,
                                                                 &sse3::kLevel, &ssse3::kLevel};
const char* const kSslNames[kResizeLevelCount] = {"generic", "SSE", "SSE2", "SSE3", "SSSE3"};

bool SslLevelRuns(uint32_t level)
{
    if (level <= ResizeLevelForType(CpuDetectType()))
        return true;
    std::printf("[ SKIPPED  ] the %s build: this processor lacks its instructions\n", kSslNames[level]);
    return false;
}

const ResizeSuperSampleParts& SslParts(uint32_t level)
{
    return *kSslRecords[level]->superParts;
}

enum SslLayout { kSslC1 = 0, kSslC3 = 1, kSslC4 = 2 };

// One kernel call on float samples: a single source row pointer with srcRows rows.
std::vector<float> SslFloatKernel(uint32_t level, SslLayout layout, const std::vector<float>& src, int32_t srcStepBytes,
                                  int32_t srcColumns, int32_t srcRows, int32_t dstWidth, double xRatio, double yRatio,
                                  double areaScale, int32_t mode, int32_t pixelStep = 3)
{
    const int32_t s = layout == kSslC1 ? 1 : layout == kSslC4 ? 4 : pixelStep;
    alignas(16) static float dst[4096];
    std::fill(dst, dst + 4096, -7.0f);
    EXPECT_EQ(SslParts(level).kernels[6 + layout](src.data(), dst, srcStepBytes, dstWidth * s * 4, srcColumns, srcRows,
                                                  dstWidth, 1, xRatio, yRatio, areaScale, pixelStep, mode),
              kResizeNoError);
    return std::vector<float>(dst, dst + dstWidth * s);
}

// ---- column-sum services

TEST(ResizeSuperSampleLevels, ZeroFillsClearExactlyTheBytesAndCheckPointerFirst)
{
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        const ResizeSetZeroFn zero = SslParts(level).setZero;
        EXPECT_EQ(zero(nullptr, 10), kResizeNullPointer);
        EXPECT_EQ(zero(nullptr, 0), kResizeNullPointer);
        alignas(32) uint8_t small[64];
        std::memset(small, 0xAB, sizeof small);
        EXPECT_EQ(zero(small + 1, 0), kResizeSizeError);
        EXPECT_EQ(zero(small + 1, -3), kResizeSizeError);
        EXPECT_EQ(small[1], 0xAB);
        // One byte one past a 4-byte boundary.
        EXPECT_EQ(zero(small + 1, 1), kResizeNoError);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(small[i], i == 1 ? 0 : 0xAB) << kSslNames[level] << " " << i;
        // Counts around the small and large paths at every alignment.
        std::vector<uint8_t> buf(20480 + 128);
        for (int32_t n : {1, 3, 7, 8, 31, 63, 64, 65, 100, 1000, 20479, 20480, 20481}) {
            for (int32_t offset = 0; offset < 16; ++offset) {
                std::fill(buf.begin(), buf.end(), 0xCD);
                uint8_t* p = buf.data() + 32 + offset;
                ASSERT_EQ(zero(p, n), kResizeNoError);
                for (size_t i = 0; i < buf.size(); ++i) {
                    const bool inside = buf.data() + i >= p && buf.data() + i < p + n;
                    ASSERT_EQ(buf[i], inside ? 0 : 0xCD) << kSslNames[level] << " n " << n << " offset " << offset;
                }
            }
        }
    }
}

TEST(ResizeSuperSampleLevels, ByteBuffersAreAlignedAndRecordTheirBlock)
{
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        const ResizeAlloc8Fn alloc = SslParts(level).alloc8;
        EXPECT_EQ(alloc(0), nullptr);
        EXPECT_EQ(alloc(-1), nullptr);
        for (int32_t n : {1, 5, 32, 1000}) {
            auto* p = static_cast<uint8_t*>(alloc(n));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
            // The heap block's start lies in the pointer-sized word before the area, at most one
            // alignment and that word below it.
            uintptr_t block;
            std::memcpy(&block, p - sizeof(void*), sizeof(void*));
            EXPECT_LE(block + sizeof(void*), reinterpret_cast<uintptr_t>(p));
            EXPECT_GE(block + 32 + sizeof(void*), reinterpret_cast<uintptr_t>(p));
            std::memset(p, 0x11, static_cast<size_t>(n));
            ResizeAlignedFree(p);
        }
    }
}

// Every member against sums formed here, over widths that reach the grouped loops and their
// remainders; integer sums wrap at 2^32 only past these counts, float ones are exact here.
TEST(ResizeSuperSampleLevels, RowSummationsGiveColumnSums)
{
    std::mt19937 rng(5);
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        for (int type = 0; type < 3; ++type) {
            const int32_t size = type == 0 ? 1 : type == 1 ? 2 : 4;
            for (auto [layout, pixelStep] : {std::pair{0, 1}, {1, 3}, {1, 4}, {2, 4}}) {
                const int32_t s = layout == 0 ? 1 : layout == 2 ? 4 : pixelStep;
                const int32_t channels = layout == 0 ? 1 : layout == 2 ? 4 : 3;
                for (int32_t width : {1, 2, 3, 7, 8, 9, 15, 16, 17, 33}) {
                    for (int32_t rows : {1, 3, 5}) {
                        const int32_t step = width * s * size + 8;
                        std::vector<uint8_t> src(static_cast<size_t>(step) * rows);
                        std::vector<double> want(static_cast<size_t>(width) * s, 0.0);
                        for (int32_t r = 0; r < rows; ++r)
                            for (int32_t i = 0; i < width * s; ++i) {
                                const uint32_t v = rng() % (type == 0 ? 256 : type == 1 ? 65536 : 1000);
                                uint8_t* at = &src[static_cast<size_t>(r) * step + static_cast<size_t>(i) * size];
                                if (type == 0) {
                                    *at = static_cast<uint8_t>(v);
                                } else if (type == 1) {
                                    const uint16_t h = static_cast<uint16_t>(v);
                                    std::memcpy(at, &h, 2);
                                } else {
                                    const float fv = static_cast<float>(v) - 300.0f;
                                    std::memcpy(at, &fv, 4);
                                }
                                want[i] += type == 2 ? static_cast<double>(v) - 300.0 : v;
                            }
                        auto* sums = static_cast<uint32_t*>(ResizeAlignedAlloc32_Generic(width * s));
                        std::memset(sums, 0, static_cast<size_t>(width) * s * 4);
                        SslParts(level).sumRows[3 * type + layout](src.data(), step, width, rows, sums, pixelStep);
                        for (int32_t x = 0; x < width; ++x)
                            for (int32_t c = 0; c < channels; ++c) {
                                const int32_t i = x * s + c;
                                double got;
                                if (type == 2) {
                                    float fv;
                                    std::memcpy(&fv, &sums[i], 4);
                                    got = fv;
                                } else {
                                    got = sums[i];
                                }
                                ASSERT_EQ(got, want[i])
                                    << kSslNames[level] << " type " << type << " layout " << layout << "/" << pixelStep
                                    << " width " << width << " rows " << rows << " at " << i;
                            }
                        ResizeAlignedFree(sums);
                    }
                }
            }
        }
    }
}

// Full-scale bytes over row counts on both sides of what a 16-bit partial sum holds (257 rows of
// 255), into sums that start at zero or just below 2^32 and wrap.
TEST(ResizeSuperSampleLevels, RowSummationOfFullScaleBytes)
{
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        for (int32_t width : {20, 40, 77})
            for (int32_t rows : {3, 256, 257, 258, 600})
                for (uint32_t start : {0u, 0xFFFFFF00u}) {
                    const std::vector<uint8_t> src(static_cast<size_t>(width) * rows, 255);
                    std::vector<uint32_t> sums(static_cast<size_t>(width) + 8, start);
                    auto* aligned =
                        reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(sums.data()) + 31) & ~uintptr_t{31});
                    SslParts(level).sumRows[0](src.data(), width, width, rows, aligned, 1);
                    const uint32_t want = start + 255u * static_cast<uint32_t>(rows);
                    for (int32_t x = 0; x < width; ++x)
                        ASSERT_EQ(aligned[x], want) << kSslNames[level] << " width " << width << " rows " << rows
                                                    << " start " << start << " at " << x;
                }
    }
}

// Float one-channel rows: from SSE2 on, the columns after the last whole group of 16 are summed
// in double precision and rounded once; elsewhere every row is rounded.
TEST(ResizeSuperSampleLevels, FloatOneChannelTailColumnsSumInDouble)
{
    const float big = 16777216.0f;  // 2^24
    std::vector<float> src(3 * 17);
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 17; ++x)
            src[r * 17 + x] = r == 0 ? big : 1.0f;
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        alignas(32) float sums[17] = {};
        SslParts(level).sumRows[6](src.data(), 17 * 4, 17, 3, sums, 1);
        EXPECT_EQ(sums[0], big) << kSslNames[level];
        EXPECT_EQ(sums[15], big) << kSslNames[level];
        EXPECT_EQ(sums[16], level >= kResizeLevelSse2 ? big + 2.0f : big) << kSslNames[level];
    }
}

// ---- worked examples

// 94, 144 / 75, 241 to one pixel at 0.75 x 0.7: the mean is 109.5; the generic block sum rounds
// once to 208.571441650390625 and gives 110, the others round each product and sum and give 109.
TEST(ResizeSuperSampleLevels, SingleRoundedProductsThroughTheEntry)
{
    const uint8_t src[4] = {94, 144, 75, 241};
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        ResizeForceProcessorLevelForTesting(level);
        uint8_t out = 0;
        ASSERT_EQ(ResizeImage8uC1(src, 2, 2, 2, 0, 0, 2, 2, &out, 1, 1, 1, 0.75, 0.7, kResizeSuperSample),
                  kResizeNoError);
        EXPECT_EQ(out, level == kResizeLevelGeneric ? 110 : 109) << kSslNames[level];
    }
    ResizeForceProcessorLevelForTesting(kResizeLevelGeneric);
}

// Block sums carried in single precision: 2^24, 1, 1 by 3 (every layout), and 2^24, 1, 1, 0 by 4.
TEST(ResizeSuperSampleLevels, SinglePrecisionBlockSums)
{
    const float big = 16777216.0f;
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        for (SslLayout layout : {kSslC1, kSslC3, kSslC4}) {
            const int32_t s = layout == kSslC1 ? 1 : layout == kSslC4 ? 4 : 3;
            std::vector<float> src(3 * s);
            for (int x = 0; x < 3; ++x)
                for (int c = 0; c < s; ++c)
                    src[x * s + c] = x == 0 ? big : 1.0f;
            const std::vector<float> out = SslFloatKernel(level, layout, src, 3 * s * 4, 3, 1, 1, 3, 1, 1.0, 0);
            for (int c = 0; c < s; ++c)
                EXPECT_EQ(out[c], level == kResizeLevelGeneric ? big + 2.0f : big) << kSslNames[level] << " " << s;
        }
        const std::vector<float> four = {big, 1.0f, 1.0f, 0.0f};
        EXPECT_EQ(SslFloatKernel(level, kSslC1, four, 16, 4, 1, 1, 4, 1, 0.25, 0)[0],
                  level == kResizeLevelGeneric ? 4194304.5f : 4194304.0f)
            << kSslNames[level];
        // 1, 6e-8, 6e-8: each single-precision addition rounds up.
        for (SslLayout layout : {kSslC3, kSslC4}) {
            const int32_t s = layout == kSslC4 ? 4 : 3;
            std::vector<float> src(3 * s);
            for (int x = 0; x < 3; ++x)
                for (int c = 0; c < s; ++c)
                    src[x * s + c] = x == 0 ? 1.0f : 6e-8f;
            const float got = SslFloatKernel(level, layout, src, 3 * s * 4, 3, 1, 1, 3, 1, 1.0, 0)[0];
            EXPECT_EQ(got, level == kResizeLevelGeneric ? 1.0f + 0x1p-23f : 1.0f + 0x1p-22f) << kSslNames[level];
        }
        // Overflow of the running single-precision sum stays infinite.
        const std::vector<float> huge = {3e38f, 3e38f, -3e38f};
        const float sum = SslFloatKernel(level, kSslC1, huge, 12, 3, 1, 1, 3, 1, 1.0, 0)[0];
        if (level == kResizeLevelGeneric)
            EXPECT_NEAR(sum, 3e38, 1e32);
        else
            EXPECT_TRUE(std::isinf(sum)) << kSslNames[level];
    }
}

// One-channel runs of 16 whole columns: eight partial sums, folded in the level's order.
TEST(ResizeSuperSampleLevels, LaneSumsAndTheirFold)
{
    const float big = 16777216.0f;
    std::vector<float> ones(16, 1.0f);
    ones[0] = big;
    std::vector<float> fold(16, 0.0f);
    fold[1] = 1.0f;
    fold[2] = big;
    fold[3] = 1.0f;
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        EXPECT_EQ(SslFloatKernel(level, kSslC1, ones, 64, 16, 1, 1, 16, 1, 1.0, 0)[0],
                  level == kResizeLevelGeneric ? big + 16.0f : big + 14.0f)
            << kSslNames[level];
        EXPECT_EQ(SslFloatKernel(level, kSslC1, fold, 64, 16, 1, 1, 16, 1, 0.0625, 0)[0],
                  level == kResizeLevelSsse3 ? 1048576.0f : 1048576.125f)
            << kSslNames[level];
    }
}

// A run of whole columns, as the levels above the generic one add it: one at a time below 11,
// else one at a time up to a slot index that is a multiple of 4, eight partial sums, the fold,
// the rest one at a time.
float SslRun(const std::vector<float>& c, int64_t i0, int64_t n, float s, bool hadd)
{
    int64_t i = i0;
    const int64_t end = i0 + n;
    if (n < 11) {
        for (; i < end; ++i)
            s += c[i];
        return s;
    }
    for (; i % 4 != 0; ++i)
        s += c[i];
    float p[8] = {s, 0, 0, 0, 0, 0, 0, 0};
    for (; i + 8 <= end; i += 8)
        for (int j = 0; j < 8; ++j)
            p[j] += c[i + j];
    float q[4];
    for (int j = 0; j < 4; ++j)
        q[j] = p[j] + p[j + 4];
    float r = hadd ? (q[0] + q[1]) + (q[2] + q[3]) : (q[0] + q[2]) + (q[1] + q[3]);
    for (; i < end; ++i)
        r += c[i];
    return r;
}

// Mode 2 with xRatio m + 0.5: pixel 1's run of m whole columns starts at slot m + 1; for m from
// 11 to 18 the runs start at every residue modulo 8. Column values of very different sizes make
// every order of addition visible.
TEST(ResizeSuperSampleLevels, RunsTakeTheLeadInBeforeThePartialSums)
{
    std::mt19937 rng(11);
    for (int64_t m = 11; m <= 18; ++m) {
        const int32_t width = static_cast<int32_t>(2 * m + 3);
        std::vector<float> src(width);
        for (auto& v : src)
            v = static_cast<float>(std::ldexp(1.0 + (rng() % 1000) / 1000.0, static_cast<int>(rng() % 30)));
        const double xRatio = static_cast<double>(m) + 0.5;
        for (uint32_t level = 1; level < kResizeLevelCount; ++level) {
            if (!SslLevelRuns(level))
                continue;
            const bool hadd = level == kResizeLevelSsse3;
            const std::vector<float> out =
                SslFloatKernel(level, kSslC1, src, width * 4, width, 1, 2, xRatio, 1, 1.0, 2);
            const float p0 = SslRun(src, 0, m, 0.0f, hadd) + static_cast<float>(src[m] * 0.5);
            const float p1 = SslRun(src, m + 1, m, static_cast<float>(src[m] * 0.5), hadd);
            EXPECT_EQ(out[0], p0) << kSslNames[level] << " m " << m;
            EXPECT_EQ(out[1], p1) << kSslNames[level] << " m " << m;
        }
    }
}

// The scaled samples of a row: a stretch from the row's first 16-byte boundary, eight at a
// time, uses the area factor in single precision; the values around it use it in double.
TEST(ResizeSuperSampleLevels, ScalingStretchFollowsTheRowAddress)
{
    const float hi = 1.6666667461395264f, lo = 1.6666666269302368f;
    std::vector<float> src(33);
    for (int x = 0; x < 33; ++x)
        src[x] = x % 3 == 0 ? 1.0f : 2.0f;  // each triple sums to 5
    alignas(16) uint8_t store[4 * 16 + 64];
    struct Case {
        int32_t dstWidth, offset;
        int32_t highFrom, highTo;  // samples with the single-precision factor
    };
    const Case cases[] = {{11, 0, 0, 8}, {10, 0, 0, 0}, {11, 8, 2, 10}, {11, 4, 3, 11}, {11, 1, 0, 0}};
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        for (const Case& c : cases) {
            uint8_t* d = store + 16 + c.offset;
            ASSERT_EQ(SslParts(level).kernels[6](src.data(), d, 33 * 4, 64, 33, 1, c.dstWidth, 1, 3, 1, 1.0 / 3, 1, 0),
                      kResizeNoError);
            for (int32_t k = 0; k < c.dstWidth; ++k) {
                float v;
                std::memcpy(&v, d + 4 * k, 4);
                const bool high = level != kResizeLevelGeneric && k >= c.highFrom && k < c.highTo;
                EXPECT_EQ(v, high ? hi : lo)
                    << kSslNames[level] << " width " << c.dstWidth << " offset " << c.offset << " sample " << k;
            }
        }
    }
}

// Four channels, area factor 0.1 over samples of 9: 0.9000000357627869 in the stretch (whole
// groups of eight floats of a destination row of 3 pixels or more on a 16-byte boundary),
// 0.8999999761581421 elsewhere.
TEST(ResizeSuperSampleLevels, FourChannelScalingStretch)
{
    const float packed = 0.9000000357627869f, single = 0.8999999761581421f;
    const std::vector<float> src(4 * 4, 9.0f);
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        for (int32_t width : {1, 2, 3, 4}) {
            const std::vector<float> out = SslFloatKernel(level, kSslC4, src, 64, width, 1, width, 1, 1, 0.1, 0);
            for (int32_t q = 0; q < 4 * width; ++q) {
                const bool inStretch = level != kResizeLevelGeneric && width >= 3 && q < 4 * width / 8 * 8;
                EXPECT_EQ(out[q], inStretch ? packed : single) << kSslNames[level] << " width " << width << " " << q;
            }
            const std::vector<float> three = SslFloatKernel(level, kSslC3, src, 48, width, 1, width, 1, 1, 0.1, 0);
            for (float v : three)
                EXPECT_EQ(v, single) << kSslNames[level];
        }
    }
}

// A weighted row: rows 1 and 4 by the double nearest 4/3 (mode 1), area factor 0.75. Generic
// rounds the row's sum once (1.75); the others round the product first (1.7500001192092896).
// In a four-channel row of 3 pixels the first two pixels take the weight in single precision.
TEST(ResizeSuperSampleLevels, WeightedRowsRoundTheProduct)
{
    const double yRatio = 4.0 / 3.0;
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        const std::vector<float> column = {1.0f, 4.0f};
        const float got = SslFloatKernel(level, kSslC1, column, 4, 1, 2, 1, 1, yRatio, 0.75, 1)[0];
        EXPECT_EQ(got, level == kResizeLevelGeneric ? 1.75f : 1.7500001192092896f) << kSslNames[level];

        // Four channels, 3 pixels, rows of a sample whose product with the weight rounds
        // differently with the weight in single precision.
        const float sample = 3.0f;
        const double w = yRatio - 1.0;
        std::vector<float> src(2 * 12);
        for (int i = 0; i < 12; ++i) {
            src[i] = 1.0f;
            src[12 + i] = sample;
        }
        const std::vector<float> out = SslFloatKernel(level, kSslC4, src, 48, 3, 2, 3, 1, yRatio, 1.0, 1);
        const float doubleProduct = 1.0f + static_cast<float>(sample * w);
        const float singleProduct = 1.0f + sample * static_cast<float>(w);
        const float generic = static_cast<float>(1.0 + sample * w);
        for (int q = 0; q < 12; ++q) {
            const float want = level == kResizeLevelGeneric ? generic : q < 8 ? singleProduct : doubleProduct;
            EXPECT_EQ(out[q], want) << kSslNames[level] << " " << q;
        }
    }
}

// NaN columns reach the pixels whose footprints hold them (xRatio 2.5, mode 2).
TEST(ResizeSuperSampleLevels, NaNsReachTheirFootprints)
{
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        std::vector<float> row = {1, 2, std::nanf(""), 4, 5};
        std::vector<float> out = SslFloatKernel(level, kSslC1, row, 20, 5, 1, 2, 2.5, 1, 0.4, 2);
        EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1])) << kSslNames[level];
        row = {std::nanf(""), 2, 3, 4, 5};
        out = SslFloatKernel(level, kSslC1, row, 20, 5, 1, 2, 2.5, 1, 0.4, 2);
        EXPECT_TRUE(std::isnan(out[0]) && !std::isnan(out[1])) << kSslNames[level];
        EXPECT_FLOAT_EQ(out[1], 4.2f);
    }
}

// ---- contract

TEST(ResizeSuperSampleLevels, StatusesAndUntouchedDestinations)
{
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!SslLevelRuns(level))
            continue;
        for (int k = 0; k < 9; ++k) {
            const ResizeSuperSampleKernel kernel = SslParts(level).kernels[k];
            std::vector<uint8_t> src(256, 7), dst(256, 0x3C);
            EXPECT_EQ(kernel(src.data(), dst.data(), 64, 64, 4, 4, 2, 2, 2, 2, 0.25, 3, 4), kResizeNoError);
            EXPECT_EQ(kernel(src.data(), dst.data(), 64, 64, 4, 4, 2, 0, 2, 2, 0.25, 3, 0), kResizeNoError);
            EXPECT_EQ(kernel(src.data(), dst.data(), 64, 64, 4, 4, 2, 0, 2.5, 2.5, 0.16, 3, 3), kResizeNoError);
            EXPECT_EQ(dst, std::vector<uint8_t>(256, 0x3C)) << kSslNames[level] << " kernel " << k;
            EXPECT_EQ(kernel(src.data(), dst.data(), 64, 64, 0, 4, 2, 2, 2, 2, 0.25, 3, 0), kResizeNoMemory);
            EXPECT_EQ(kernel(src.data(), dst.data(), 64, 64, 0, 4, 2, 2, 2.5, 2, 0.2, 3, 2), kResizeNoMemory);
            EXPECT_EQ(dst, std::vector<uint8_t>(256, 0x3C)) << kSslNames[level] << " kernel " << k;
        }
    }
}

// The images of one comparison: random samples of a type and layout, reduced by every level.
struct SslRun8 {
    std::vector<uint8_t> out[kResizeLevelCount];
    bool ran[kResizeLevelCount] = {};
};

SslRun8 SslReduceAll(int32_t dataType, int32_t channels, int32_t pixelStep, int32_t w, int32_t h, double fx, double fy,
                     uint32_t seed)
{
    SslRun8 r;
    std::mt19937 rng(seed);
    const int32_t size = dataType == kResize8u ? 1 : dataType == kResize16u ? 2 : 4;
    const int32_t step = w * pixelStep * size;
    std::vector<uint8_t> src(static_cast<size_t>(step) * h);
    for (size_t i = 0; i < src.size(); i += size) {
        if (size == 4) {
            const float v = static_cast<float>(rng() % 100000) / 37.0f - 500.0f;
            std::memcpy(&src[i], &v, 4);
        } else {
            for (int32_t b = 0; b < size; ++b)
                src[i + b] = static_cast<uint8_t>(rng());
        }
    }
    const int32_t dw = static_cast<int32_t>(w * fx + 1e-7), dh = static_cast<int32_t>(h * fy + 1e-7);
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (level > ResizeLevelForType(CpuDetectType()))
            continue;
        r.out[level].assign(static_cast<size_t>(dw) * pixelStep * size * dh, 0x5A);
        EXPECT_EQ(kSslRecords[level]->superSample(src.data(), w, h, step, 0, 0, w, h, r.out[level].data(),
                                                  dw * pixelStep * size, dw, dh, fx, fy, pixelStep, channels, dataType,
                                                  0, kResizeSuperSample),
                  kResizeNoError);
        r.ran[level] = true;
    }
    return r;
}

// Samples of one level against another's: the largest difference (integer types) and the count
// of samples that differ.
std::pair<int64_t, int64_t> SslCompare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t size)
{
    int64_t most = 0, count = 0;
    for (size_t i = 0; i < a.size(); i += size) {
        int64_t x = a[i], y = b[i];
        if (size == 2) {
            x |= int64_t{a[i + 1]} << 8;
            y |= int64_t{b[i + 1]} << 8;
        }
        if (size == 4) {
            if (std::memcmp(&a[i], &b[i], 4) != 0)
                ++count;
            continue;
        }
        most = std::max<int64_t>(most, std::llabs(x - y));
        count += x != y;
    }
    return {most, count};
}

struct SslLayoutCase {
    int32_t channels, pixelStep;
};
const SslLayoutCase kSslLayouts[] = {{1, 1}, {3, 3}, {3, 4}, {4, 4}};

// Whole ratios (integer samples) and ratios of 1.5, 2.5 and 1.25, whose weights and sums are
// exact in single precision: every level writes the generic bytes, in every mode and layout.
TEST(ResizeSuperSampleLevels, ExactCasesEqualTheGenericBuild)
{
    const double factors[] = {1.0, 0.5, 0.25, 1 / 3.0, 1 / 1.5, 0.4, 0.8};
    for (int32_t dataType : {kResize8u, kResize16u}) {
        for (const SslLayoutCase& l : kSslLayouts) {
            for (double fx : factors)
                for (double fy : factors) {
                    const bool whole = (fx == 1.0 || fx == 0.5 || fx == 0.25 || fx == 1 / 3.0) &&
                                       (fy == 1.0 || fy == 0.5 || fy == 0.25 || fy == 1 / 3.0);
                    const bool exact = (fx == 1.0 || fx == 1 / 1.5 || fx == 0.4 || fx == 0.8 || fx == 0.5) &&
                                       (fy == 1.0 || fy == 1 / 1.5 || fy == 0.4 || fy == 0.8 || fy == 0.5);
                    if (!whole && !exact)
                        continue;
                    const SslRun8 r = SslReduceAll(dataType, l.channels, l.pixelStep, 60, 40, fx, fy, 3);
                    for (uint32_t level = 1; level < kResizeLevelCount; ++level)
                        if (r.ran[level]) {
                            EXPECT_EQ(r.out[level], r.out[0])
                                << kSslNames[level] << " type " << dataType << " " << l.channels << "/" << l.pixelStep
                                << " f " << fx << "," << fy;
                        }
                }
        }
    }
}

// Whole ratios taller than a 16-bit partial sum holds (257 rows of 255), on random and on
// full-scale bytes: every level writes the generic bytes, and full scale stays 255.
TEST(ResizeSuperSampleLevels, TallWholeRatiosEqualTheGenericBuild)
{
    for (const SslLayoutCase& l : kSslLayouts)
        for (auto [fx, fy] : {std::pair{0.5, 1 / 300.0}, {1 / 3.0, 1 / 258.0}, {1.0, 1 / 257.0}}) {
            const SslRun8 r = SslReduceAll(kResize8u, l.channels, l.pixelStep, 70, 600, fx, fy, 4);
            for (uint32_t level = 1; level < kResizeLevelCount; ++level)
                if (r.ran[level]) {
                    EXPECT_EQ(r.out[level], r.out[0])
                        << kSslNames[level] << " " << l.channels << "/" << l.pixelStep << " f " << fx << "," << fy;
                }
        }
    const int32_t w = 70, h = 600, dw = 35, dh = 2;
    const std::vector<uint8_t> src(static_cast<size_t>(w) * 4 * h, 255);
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (level > ResizeLevelForType(CpuDetectType()))
            continue;
        std::vector<uint8_t> out(static_cast<size_t>(dw) * 4 * dh, 0);
        ASSERT_EQ(kSslRecords[level]->superSample(src.data(), w, h, w * 4, 0, 0, w, h, out.data(), dw * 4, dw, dh, 0.5,
                                                  1 / 300.0, 4, 4, kResize8u, 0, kResizeSuperSample),
                  kResizeNoError);
        for (uint8_t v : out)
            ASSERT_EQ(v, 255) << kSslNames[level];
    }
}

// The kernels round a scaled sum to the nearest integer only where that gives every byte that
// adding 0.5 and truncating gives. Both are non-decreasing in the sum, so they can only part near
// a byte's boundary: every float within 64 steps of each is compared here, for scales with exact
// halves (2.5 x 2.5, 1.7 x 2.3) and without.
TEST(ResizeSuperSampleLevels, NearestScalingOnlyWhereEveryByteAgrees)
{
    const double scales[] = {1 / 3.7 / 3.7, 0.25, 0.16,          1 / 1.7 / 2.3,
                             0.77 * 0.3,    0.01, 1 / 5.5 / 5.5, 256.0 / 6000 * 256.0 / 4000};
    int held = 0, refused = 0;
    for (double scale : scales) {
        bool differ = false;
        for (int k = 1; k <= 255 && !differ; ++k) {
            auto t = static_cast<float>((k - 0.5) / scale);
            for (int i = 0; i < 64; ++i)
                t = std::nextafter(t, 0.0f);
            for (int i = 0; i < 128 && !differ; ++i, t = std::nextafter(t, 1e30f)) {
                const double p = static_cast<double>(t) * scale;
                const double halfUp = std::min(std::trunc(p + 0.5), 255.0),
                             nearest = std::min(std::nearbyint(p), 255.0);
                differ = halfUp != nearest;
            }
        }
        const bool holds = ResizeNearestScalingHolds(scale);
        EXPECT_EQ(holds, !differ) << scale;
        (holds ? held : refused) += 1;
    }
    EXPECT_GT(held, 0);
    EXPECT_GT(refused, 0);
}

// Fractional ratios on random samples: a level's bytes differ from the generic ones by one at
// most, and with scale factors 0.3 by 0.5 some do; SSE2 and SSE3 always agree; SSSE3 agrees with
// them except in one-channel images whose runs of whole columns reach 11.
TEST(ResizeSuperSampleLevels, FractionalCasesFollowTheLevelRules)
{
    struct Case {
        double fx, fy;
        bool longRuns;
    };
    const Case cases[] = {{0.3, 0.5, false},
                          {0.77, 0.3, false},
                          {1 / 2.7, 1 / 2.3, false},
                          {1 / 12.3, 0.5, true},
                          {1 / 11.5, 1 / 1.7, true}};
    for (int32_t dataType : {kResize8u, kResize16u, kResize32f}) {
        const int32_t size = dataType == kResize8u ? 1 : dataType == kResize16u ? 2 : 4;
        for (const SslLayoutCase& l : kSslLayouts) {
            for (const Case& c : cases) {
                const int32_t w = c.longRuns ? 400 : 120, h = 90;
                const SslRun8 r = SslReduceAll(dataType, l.channels, l.pixelStep, w, h, c.fx, c.fy, 9);
                for (uint32_t level = 1; level < kResizeLevelCount; ++level) {
                    if (!r.ran[level])
                        continue;
                    const auto [most, count] = SslCompare(r.out[level], r.out[0], size);
                    if (size != 4) {
                        EXPECT_LE(most, 1) << kSslNames[level] << " " << dataType << " " << l.channels;
                    }
                    if (c.fx == 0.3 && size == 1) {
                        EXPECT_GT(count, 0) << kSslNames[level] << " " << l.channels;
                    }
                }
                if (r.ran[kResizeLevelSse3]) {
                    EXPECT_EQ(r.out[kResizeLevelSse3], r.out[kResizeLevelSse2]) << dataType << " " << l.channels;
                }
                if (r.ran[kResizeLevelSsse3] && !(c.longRuns && l.channels == 1)) {
                    EXPECT_EQ(r.out[kResizeLevelSsse3], r.out[kResizeLevelSse2])
                        << dataType << " " << l.channels << "/" << l.pixelStep << " " << c.fx;
                }
            }
        }
    }
}

// The SSE build's integer kernels round where the SSE2 build's do and fold long runs in the same
// order, so the two write the same samples; the SSE2 build takes its rows together in registers
// and, for 8-bit samples, splits the weights, which this compares with the SSE build's one row
// at a time in double precision.
TEST(ResizeSuperSampleLevels, SseAndSse2IntegerKernelsAgree)
{
    if (!SslLevelRuns(kResizeLevelSse2))
        return;
    const double factors[] = {1 / 3.7, 0.3, 0.77, 1 / 12.3, 0.5};
    for (int32_t dataType : {kResize8u, kResize16u})
        for (const SslLayoutCase& l : kSslLayouts)
            for (double fx : factors)
                for (double fy : factors) {
                    const SslRun8 r = SslReduceAll(dataType, l.channels, l.pixelStep, 100, 60, fx, fy, 21);
                    EXPECT_EQ(r.out[kResizeLevelSse], r.out[kResizeLevelSse2])
                        << dataType << " " << l.channels << "/" << l.pixelStep << " f " << fx << "," << fy;
                }
}

// The vector builds' bytes from one byte kernel (kSslC1, kSslC3 or kSslC4) against the SSE
// build's, which adds one row at a time: equal in every build this processor runs.
void SslExpectVectorBytesEqualSse(SslLayout layout, const std::vector<uint8_t>& src, int32_t srcStep, int32_t dstStep,
                                  int32_t srcColumns, int32_t srcRows, int32_t dstWidth, int32_t dstHeight,
                                  double xRatio, double yRatio, double areaScale, int32_t mode, const std::string& what)
{
    std::vector<uint8_t> want;
    for (uint32_t level = kResizeLevelSse; level < kResizeLevelCount; ++level) {
        if (level > ResizeLevelForType(CpuDetectType()))
            continue;
        std::vector<uint8_t> out(static_cast<size_t>(dstStep) * dstHeight, 0x5A);
        ASSERT_EQ(SslParts(level).kernels[layout](src.data(), out.data(), srcStep, dstStep, srcColumns, srcRows,
                                                  dstWidth, dstHeight, xRatio, yRatio, areaScale, 3, mode),
                  kResizeNoError);
        if (level == kResizeLevelSse)
            want = out;
        else
            EXPECT_EQ(out, want) << kSslNames[level] << " " << what;
    }
}

// Byte rows over fractional heights: the vector builds add a destination row's rows together, a
// group of slots at a time, and round four-channel scaled sums to the nearest integer where that
// is checked to agree, where the SSE build adds one row at a time and adds 0.5 before truncating;
// their bytes agree, also past the usual shape: more rows than one group takes, first rows of a
// sliver or of a whole row, rows past the region, slots past the last group of sixteen, a single
// destination row.
TEST(ResizeSuperSampleLevels, GroupedRowsAgreeWithRowByRow)
{
    if (!SslLevelRuns(kResizeLevelSse2))
        return;
    struct Case {
        int32_t srcColumns, srcRows, dstWidth, dstHeight;
        double xRatio, yRatio;
    };
    const Case cases[] = {
        {37, 400, 10, 20, 3.7, 17.3},      {61, 200, 16, 53, 3.7, 3.7}, {64, 100, 32, 76, 2.0, 1.3},
        {50, 90, 20, 30, 2.5, 2.99999996}, {40, 30, 10, 12, 3.7, 2.7},  {33, 60, 33, 55, 1.0, 1.05},
        {45, 20, 12, 1, 3.7, 3.7},
    };
    std::mt19937 rng(33);
    for (const Case& c : cases)
        for (int layout = 0; layout < 3; ++layout) {
            const int32_t s = layout == 0 ? 1 : layout == 1 ? 3 : 4;
            const int32_t srcStep = c.srcColumns * s + 5, dstStep = c.dstWidth * s;
            std::vector<uint8_t> src(static_cast<size_t>(srcStep) * c.srcRows);
            for (uint8_t& b : src)
                b = static_cast<uint8_t>(rng());
            const int32_t mode = c.xRatio == std::floor(c.xRatio) ? 1 : 3;
            SslExpectVectorBytesEqualSse(static_cast<SslLayout>(layout), src, srcStep, dstStep, c.srcColumns, c.srcRows,
                                         c.dstWidth, c.dstHeight, c.xRatio, c.yRatio, 1 / (c.xRatio * c.yRatio), mode,
                                         std::to_string(s) + " channels, ratios " + std::to_string(c.xRatio) + "," +
                                             std::to_string(c.yRatio));
        }
}

// Four-channel byte rows of fractional widths: the vector builds form cheaper sums and keep a
// pixel's bytes from them only where they lie far from a rounding boundary, recomputing the
// others row by row; their bytes are the SSE build's, row by row, over noise, gradients and
// flat areas, at the widest run the cheap sums take and past it, for a single destination row,
// and under rounding modes that the check is not made for. Ratios of thirds put many cheap
// sums within a rounding of a half, on the other side of it from the row-by-row ones; at 1.5 x 2
// (whole rows) a sixth of the exact means are halves.
TEST(ResizeSuperSampleLevels, CheckedFourChannelSumsGiveTheRowByRowBytes)
{
    if (!SslLevelRuns(kResizeLevelSse2))
        return;
    struct Case {
        int32_t srcColumns, srcRows;
        double xRatio, yRatio;
    };
    const Case cases[] = {{740, 370, 3.7, 3.7},         {700, 300, 2.3, 1.7},
                          {650, 260, 1.3, 1.3},         {900, 200, 5.1, 3.3},
                          {1000, 90, 12.3, 2.2},        {1000, 90, 13.5, 2.2},
                          {500, 50, 2.5, 2.5},          {333, 4, 3.7, 3.7},
                          {600, 100, 1.5, 2.0},         {1000, 300, 10 / 3.0, 10 / 3.0},
                          {600, 200, 1 / 0.77, 1 / 0.3}};
    std::mt19937 rng(71);
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const Case& c : cases)
            for (int pattern = 0; pattern < 3; ++pattern) {
                const int32_t dstWidth = static_cast<int32_t>(c.srcColumns / c.xRatio);
                const int32_t dstHeight = std::max(static_cast<int32_t>(c.srcRows / c.yRatio), 1);
                const int32_t srcStep = c.srcColumns * 4 + 3, dstStep = dstWidth * 4;
                std::vector<uint8_t> src(static_cast<size_t>(srcStep) * c.srcRows);
                for (size_t i = 0; i < src.size(); ++i) {
                    const size_t x = i % static_cast<size_t>(srcStep), y = i / static_cast<size_t>(srcStep);
                    src[i] = pattern == 0   ? static_cast<uint8_t>(rng())
                             : pattern == 1 ? static_cast<uint8_t>((x * 7 + y * 3) / 5)
                                            : static_cast<uint8_t>((x / 97 + y / 13) % 2 ? 255 : 37);
                }
                SslExpectVectorBytesEqualSse(
                    kSslC4, src, srcStep, dstStep, c.srcColumns, c.srcRows, dstWidth, dstHeight, c.xRatio, c.yRatio,
                    1 / c.xRatio * (1 / c.yRatio), c.yRatio == std::floor(c.yRatio) ? 2 : 3,
                    "ratios " + std::to_string(c.xRatio) + "," + std::to_string(c.yRatio) + " pattern " +
                        std::to_string(pattern) + " rounding " + std::to_string(mode));
            }
    }
    std::fesetround(FE_TONEAREST);
}

// The floating-point environment is the caller's before and after every kernel, under a
// rounding mode other than the default too.
TEST(ResizeSuperSampleLevels, FloatingPointStateIsLeftAsFound)
{
    auto x87 = [] {
        uint16_t cw;
        __asm__ volatile("fnstcw %0" : "=m"(cw));
        return cw;
    };
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const uint16_t cw = x87();
        const unsigned mxcsr = _mm_getcsr();
        for (int32_t dataType : {kResize8u, kResize16u, kResize32f})
            for (const SslLayoutCase& l : kSslLayouts)
                for (double f : {0.5, 0.3, 1 / 12.3}) {
                    (void)SslReduceAll(dataType, l.channels, l.pixelStep, 40, 12, f, 0.7, 1);
                    EXPECT_EQ(x87(), cw);
                    EXPECT_EQ(_mm_getcsr(), mxcsr);
                    EXPECT_EQ(std::fegetround(), mode);
                }
    }
    std::fesetround(FE_TONEAREST);
}

}  // namespace
}  // namespace resize
