/*
 * Checks the row kernels of the linear resizer one by one, below the level of whole images. Two
 * tests run hand-computed samples through the integer kernels of each build, and a third compares
 * the vector builds with the generic one on random rows. A horizontal kernel blends two source
 * samples per output with a weight pair summing to 16384, and a vertical kernel blends two such
 * rows with one weight for the second. Integer builds the processor cannot run are skipped. Float
 * kernels are tested apart, because double and single evaluation can give different results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "resize/Resize.h"
#include "resize/ResizeKernels.h"

namespace resize {
namespace {

bool LevelAvailable(uint32_t level)
{
    return level <= ResizeLevelForType(CpuDetectType());
}

// One build's integer kernels, with the lowest level that can run them.
struct IntKernels : LinearIntKernelTable {
    const char* name;
    uint32_t level;
};

// The generic entry must stay first, as the comparison test takes it as the reference. There is no
// row for level 1.
const IntKernels kIntKernels[] = {
    {generic::kLinearIntKernels, "Generic", 0},
    {sse2::kLinearIntKernels, "SSE2", 2},
    {sse3::kLinearIntKernels, "SSE3", 3},
    {ssse3::kLinearIntKernels, "SSSE3", 4},
};

template <class T>
T* Aligned(std::vector<T>& v)
{
    // Rounds the address up to a multiple of 32, for example 0x1008 to 0x1020. Up to 31 bytes are
    // lost at the front, so the vector needs at least 16 spare 16-bit elements, and it must not be
    // resized while the pointer is in use.
    auto p = reinterpret_cast<uintptr_t>(v.data());
    return reinterpret_cast<T*>((p + 31) & ~uintptr_t{31});
}

TEST(ResizeKernels, EightBitWorkedExamples)
{
    for (const IntKernels& k : kIntKernels) {
        if (!LevelAvailable(k.level))
            continue;
        SCOPED_TRACE(k.name);
        std::vector<uint16_t> outStore(64);
        uint16_t* out = Aligned(outStore);
        std::vector<uint16_t> wStore(64);
        uint16_t* w = Aligned(wStore);
        const int32_t col0[1] = {0};
        // Taps 10 and 20 with (12288, 4096): 12.5 x 64.
        const uint8_t px[8] = {10, 10, 10, 10, 20, 20, 20, 20};
        w[0] = 12288;
        w[1] = 4096;
        // The sum 10 * 12288 + 20 * 4096 is 204800, and dividing by 256 gives 800, which is 12.5
        // with six fraction bits. 8-bit rows keep these bits between the passes.
        k.horz8uC4(px, 1, col0, w, out);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(out[c], 800);
        k.horz8uC3(px, 1, 4, col0, w, out);
        EXPECT_EQ(out[2], 800);
        // Rounding on taps 0 and 1.
        const uint8_t r[2] = {0, 1};
        // The weighted sum here equals w1: 8192 / 256 is 32, 128 / 256 is a half and rounds up to
        // 1, and 127 / 256 rounds down to 0.
        for (auto [w1, expected] : {std::pair{8192, 32}, {128, 1}, {127, 0}}) {
            w[0] = static_cast<uint16_t>(16384 - w1);
            w[1] = static_cast<uint16_t>(w1);
            k.horz8uC1(r, 1, col0, w, out);
            EXPECT_EQ(out[0], expected) << w1;
        }
        // The last column's pair (0, 16384).
        const uint8_t last[2] = {100, 200};
        w[0] = 0;
        w[1] = 16384;
        k.horz8uC1(last, 1, col0, w, out);
        EXPECT_EQ(out[0], 200 * 64);
        // Vertical.
        uint8_t d[4] = {};
        const uint16_t a800[1] = {800}, b1600[1] = {1600};
        k.vert8u(d, 1, 8192, a800, b1600);
        EXPECT_EQ(d[0], 19);
        // Weight 0 takes the first row alone: 31 / 64 rounds to 0, while 32 / 64 is a half and
        // rounds up. Weight 16384 takes the second row alone. 16320 is 255 * 64, the largest
        // intermediate.
        const uint16_t v31[1] = {31}, v32[1] = {32}, full[1] = {16320};
        k.vert8u(d, 1, 0, v31, full);
        EXPECT_EQ(d[0], 0);
        k.vert8u(d, 1, 0, v32, full);
        EXPECT_EQ(d[0], 1);
        k.vert8u(d, 1, 16384, v31, v32);
        EXPECT_EQ(d[0], 1);
        k.vert8u(d, 1, 5000, full, full);
        EXPECT_EQ(d[0], 255);
        // Whole pass: rows (10, 20) and (30, 40), w1 = 4096, w = 8192.
        const uint8_t row0[2] = {10, 20}, row1[2] = {30, 40};
        w[0] = 12288;
        w[1] = 4096;
        uint16_t i0[8], i1[8];
        k.horz8uC1(row0, 1, col0, w, i0);
        k.horz8uC1(row1, 1, col0, w, i1);
        EXPECT_EQ(i0[0], 800);
        EXPECT_EQ(i1[0], 2080);
        // (800 + 2080) / 2 = 1440, and 1440 / 64 = 22.5 rounds up to 23.
        k.vert8u(d, 1, 8192, i0, i1);
        EXPECT_EQ(d[0], 23);
    }
}

TEST(ResizeKernels, SixteenBitWorkedExamples)
{
    for (const IntKernels& k : kIntKernels) {
        if (!LevelAvailable(k.level))
            continue;
        SCOPED_TRACE(k.name);
        std::vector<uint16_t> outStore(64), wStore(64);
        uint16_t* out = Aligned(outStore);
        uint16_t* w = Aligned(wStore);
        const int32_t col0[1] = {0};
        const uint16_t s01[2] = {0, 1}, s23[2] = {2, 3}, max[2] = {65535, 65535};
        // 16-bit rows carry no fraction bits between the passes. The means 0.5 and 2.5 give 1 and
        // 3, so halves round up and not to even.
        w[0] = w[1] = 8192;
        k.horz16uC1(s01, 1, col0, w, out);
        EXPECT_EQ(out[0], 1);
        k.horz16uC1(s23, 1, col0, w, out);
        EXPECT_EQ(out[0], 3);
        w[0] = 1;
        w[1] = 16383;
        // 65535 read as a signed 16-bit value would be -1, so this catches a kernel that
        // multiplies samples as signed without correcting for it.
        k.horz16uC1(max, 1, col0, w, out);
        EXPECT_EQ(out[0], 65535);
        const uint16_t row0[2] = {100, 200}, row1[2] = {300, 400};
        w[0] = 12288;
        w[1] = 4096;
        uint16_t i0[8], i1[8], d[4];
        k.horz16uC1(row0, 1, col0, w, i0);
        k.horz16uC1(row1, 1, col0, w, i1);
        EXPECT_EQ(i0[0], 125);
        EXPECT_EQ(i1[0], 325);
        k.vert16u(d, 1, 8192, i0, i1);
        EXPECT_EQ(d[0], 225);
        const uint16_t big[1] = {65535};
        k.vert16u(d, 1, 16384, i0, big);
        EXPECT_EQ(d[0], 65535);
        k.vert16u(d, 1, 0, big, i0);
        EXPECT_EQ(d[0], 65535);
    }
}

TEST(ResizeKernels, IntegerKernelsMatchGenericAtEveryLengthAndAlignment)
{
    std::mt19937 rng(7);
    // Widths from 0 to 70 cover the empty row, rows shorter than a vector and many tail lengths
    // after whole vectors.
    const int32_t maxWidth = 70;
    std::vector<uint8_t> src8(maxWidth * 8 + 16);
    std::vector<uint16_t> src16(maxWidth * 8 + 16);
    for (auto& v : src8)
        v = static_cast<uint8_t>(rng());
    for (auto& v : src16)
        v = static_cast<uint16_t>(rng());
    std::vector<int32_t> cols(maxWidth);
    std::vector<uint16_t> wStore(2 * maxWidth + 32);
    uint16_t* w = Aligned(wStore);
    for (int32_t i = 0; i < maxWidth; ++i) {
        // Columns are random and unsorted, at most 69, so the second tap of a four-sample pixel
        // ends at sample 283, well inside the 576 source samples.
        cols[i] = static_cast<int32_t>(rng() % maxWidth);
        const uint16_t f = static_cast<uint16_t>(rng() % 16385);
        w[2 * i] = static_cast<uint16_t>(16384 - f);
        w[2 * i + 1] = f;
    }
    const size_t n = (maxWidth + 4) * 4;
    std::vector<uint16_t> refStore(n + 32), gotStore(n + 32), topStore(n + 32), botStore(n + 32);
    uint16_t *ref = Aligned(refStore), *got = Aligned(gotStore), *top = Aligned(topStore), *bot = Aligned(botStore);
    for (size_t i = 0; i < n; ++i) {
        // Kept within 0 to 16320, the range a horizontal 8-bit pass can produce.
        top[i] = static_cast<uint16_t>(rng() % 16321);
        bot[i] = static_cast<uint16_t>(rng() % 16321);
    }
    const IntKernels& g = kIntKernels[0];
    for (const IntKernels& k : kIntKernels) {
        if (!LevelAvailable(k.level) || k.level == 0)
            continue;
        SCOPED_TRACE(k.name);
        for (int32_t width = 0; width <= maxWidth; ++width) {
            std::vector<int32_t> c4(cols), c3(cols), c3in4(cols);
            for (int32_t i = 0; i < width; ++i) {
                c4[i] = cols[i] * 4;
                c3[i] = cols[i] * 3;
            }
            auto same = [&](auto run, size_t count) {
                // Both buffers start with the same pattern and are compared over all n samples, so
                // a write beyond what the generic kernel writes shows up as a difference. The
                // count goes only into the message, where 34 marks three channels in a four-sample
                // step.
                std::fill(ref, ref + n, 0xEEEE);
                std::fill(got, got + n, 0xEEEE);
                run(g, ref);
                run(k, got);
                EXPECT_EQ(std::memcmp(ref, got, n * 2), 0) << width << " " << count;
            };
            same([&](const IntKernels& x, uint16_t* o) { x.horz8uC4(src8.data(), width, c4.data(), w, o); }, 4);
            same([&](const IntKernels& x, uint16_t* o) { x.horz8uC3(src8.data(), width, 3, c3.data(), w, o); }, 3);
            same([&](const IntKernels& x, uint16_t* o) { x.horz8uC3(src8.data(), width, 4, c4.data(), w, o); }, 34);
            same([&](const IntKernels& x, uint16_t* o) { x.horz8uC1(src8.data(), width, cols.data(), w, o); }, 1);
            same([&](const IntKernels& x, uint16_t* o) { x.horz16uC4(src16.data(), width, c4.data(), w, o); }, 4);
            same([&](const IntKernels& x, uint16_t* o) { x.horz16uC3(src16.data(), width, 3, c3.data(), w, o); }, 3);
            same([&](const IntKernels& x, uint16_t* o) { x.horz16uC3(src16.data(), width, 4, c4.data(), w, o); }, 34);
            same([&](const IntKernels& x, uint16_t* o) { x.horz16uC1(src16.data(), width, cols.data(), w, o); }, 1);
            for (int offset : {0, 1, 3}) {
                const uint32_t rw = static_cast<uint32_t>(rng() % 16385);
                std::vector<uint8_t> d8a(n + 8, 0x5A), d8b(n + 8, 0x5A);
                g.vert8u(d8a.data() + offset, width * 4, rw, top, bot);
                k.vert8u(d8b.data() + offset, width * 4, rw, top, bot);
                EXPECT_EQ(d8a, d8b) << width;
                // Runs over the previous result, so a fourth sample that is left alone holds the
                // same known value in both buffers.
                g.vert8uC3in4(d8a.data() + offset, width, rw, top, bot);
                k.vert8uC3in4(d8b.data() + offset, width, rw, top, bot);
                EXPECT_EQ(d8a, d8b) << width;
                std::vector<uint16_t> d16a(n + 8, 0x5A5A), d16b(n + 8, 0x5A5A);
                g.vert16u(d16a.data() + offset, width * 4, rw, src16.data(), src16.data() + 40);
                k.vert16u(d16b.data() + offset, width * 4, rw, src16.data(), src16.data() + 40);
                EXPECT_EQ(d16a, d16b) << width;
                g.vert16uC3in4(d16a.data() + offset, width, rw, src16.data(), src16.data() + 40);
                k.vert16uC3in4(d16b.data() + offset, width, rw, src16.data(), src16.data() + 40);
                EXPECT_EQ(d16a, d16b) << width;
            }
        }
    }
}

TEST(ResizeKernels, FloatEvaluationClasses)
{
    const int32_t col0[1] = {0};
    alignas(32) float t[8] = {1.0f};
    alignas(32) float out[8];
    // Floats near 100000000 are 8 apart. With weight 1 the difference 1 - 100000000 rounds to
    // -100000000 in single precision, and adding the first sample back gives 0; double precision
    // holds -99999999 and gives 1.
    const float a[2] = {100000000.0f, 1.0f};
    // Double evaluation keeps b; single evaluation loses it.
    generic::ResizeRowLinearHorz32fC1_Generic(a, 1, col0, t, out);
    EXPECT_EQ(out[0], 1.0f);
    for (auto single : {sse::kLinearFloatKernels.horzC1, sse2::kLinearFloatKernels.horzC1,
                        sse3::kLinearFloatKernels.horzC1, ssse3::kLinearFloatKernels.horzC1}) {
        single(a, 1, col0, t, out);
        EXPECT_EQ(out[0], 0.0f);
    }
    // A zero weight still multiplies the second row.
    alignas(32) float top[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // Infinity times 0 is NaN, so a kernel that skipped the second row at weight 0 would give 1 in
    // the first sample and fail.
    alignas(32) float bottom[8] = {INFINITY, 1, 1, 1, 1, 1, 1, 1};
    for (auto vert :
         {generic::ResizeRowLinearVert32f_Generic, sse::kLinearFloatKernels.vert, sse2::kLinearFloatKernels.vert,
          sse3::kLinearFloatKernels.vert, ssse3::kLinearFloatKernels.vert}) {
        vert(out, 8, 0.0f, top, bottom);
        EXPECT_TRUE(std::isnan(out[0]));
        EXPECT_EQ(out[1], 1.0f);
    }
}

}  // namespace
}  // namespace resize
