// A stroke of elliptic dabs painted into a canvas through the registry, against
// a slow reference that evaluates the tip, the sampling and the painting of every
// dab per canvas sample from their formulas.

#include "pixelprocs/Pntg.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::pntg;

namespace {

constexpr int32_t kTip = 12;  // the tip's rows and columns
constexpr int32_t kRadiusA = 160, kRadiusB = 112, kSoftness = 40000;
constexpr double kPntgStrokeAngle = 0.4;

// The 16-bit tip sample at (y, x), linear band, from the renderer's steps.
uint16_t RefTip(int32_t y, int32_t x, int32_t cosine, int32_t sine)
{
    const int64_t u = 16 * x, v = 16 * y;
    const int64_t p = int32_t(uint32_t(cosine * u - sine * v)), q = int32_t(uint32_t(cosine * v + sine * u));
    const int64_t a = std::llabs(p) / kRadiusA, b = std::llabs(q) / kRadiusB;
    if (a > 65535 || b > 65535)
        return 0;
    const int64_t hi = std::max(a, b), lo = std::min(a, b);
    if (hi == 0)
        return 32768;
    const double ratio = std::floor(16384.0 * std::sqrt(1.0 + std::pow(double(lo * 256 / hi) / 256.0, 2)) + 0.5);
    const int64_t d = int64_t(ratio) * hi;
    if (d > (1 << 30) - 1)
        return 0;
    const int64_t r = ((65536 - (d >> 14)) * 65536) / kSoftness;
    return r > 65535 ? 32768 : uint16_t(r >> 1);
}

int64_t Div255(int64_t t)
{
    const int64_t u = t + 128;
    return (u + (u >> 8)) >> 8;
}

}  // namespace

TEST(PntgStroke, EllipticDabsPaintedAlongALine)
{
    const int32_t cosine = int32_t(std::lround(65536 * std::cos(kPntgStrokeAngle)));
    const int32_t sine = int32_t(std::lround(65536 * std::sin(kPntgStrokeAngle)));

    // Tip: rendered, then built into a pyramid.
    std::vector<uint16_t> tip(kTip * kTip);
    Routine(kRenderEllipseTip16Slot)(tip.data(), kTip, kTip, kTip * 2, 2, 2, kRadiusA, kRadiusB, cosine, sine, 1,
                                     kSoftness);
    int32_t scratchBytes = 0;
    const int32_t size = Routine(kTipPyramidSizeSlot)(&scratchBytes, kTip, kTip, 16, 1);
    std::vector<uint8_t> record(static_cast<size_t>(size)), scratch(static_cast<size_t>(scratchBytes));
    const uint8_t* source = reinterpret_cast<const uint8_t*>(tip.data());
    Routine(kBuildTipPyramidSlot)(reinterpret_cast<TipPyramid*>(record.data()), scratch.data(), kTip * 2, 0, kTip, kTip,
                                  16, 1, &source);
    TipPyramid* pyramids[1] = {reinterpret_cast<TipPyramid*>(record.data())};

    // Canvas: a 16-bit buffer; the plane set holds the dab mask.
    const int32_t rows = 30, cols = 50;
    std::vector<uint8_t> planeMem(size_t(rows * cols * 2));
    PlaneSet set{};
    Routine(kMakePlaneSetSlot)(planeMem.data(), rows, 0, cols * 2, 0, 16, &set);
    std::vector<uint16_t> canvas(size_t(rows * cols), 1000), ref(canvas);
    const uint16_t colour = 30000;

    for (int dab = 0; dab < 7; ++dab) {
        // Dab origin in canvas samples, at fractions of a sample.
        const double ox = 2.3 + 5.45 * dab, oy = 1.6 + 2.2 * dab;
        const int32_t x0 = int32_t(std::lround(-ox * 65536)), y0 = int32_t(std::lround(-oy * 65536));
        Routine(kSampleTipRectBilinear16Slot)(planeMem.data(), 0, 0, 0, cols, rows, x0, 65536, y0, 65536, cols * 2, 0,
                                              0, pyramids);
        Routine(kPaintColorByMask16Slot)(0, 0, 0, rows, cols, canvas.data(), cols * 2, colour, &set);
        // The same dab, sample by sample.
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) {
                const int32_t x = int32_t(uint32_t(x0) + uint32_t(c) * 65536u);
                const int32_t y = int32_t(uint32_t(y0) + uint32_t(r) * 65536u);
                const int64_t ix = x >> 16, iy = y >> 16;
                const int64_t fx = (x >> 8) & 255, fy = (y >> 8) & 255;
                auto s = [&](int64_t yy, int64_t xx) -> int64_t {
                    return (yy < 0 || xx < 0 || yy >= kTip || xx >= kTip)
                               ? 0
                               : RefTip(int32_t(yy), int32_t(xx), cosine, sine);
                };
                int64_t m = 0;
                if (ix >= -1 && iy >= -1 && ix < kTip && iy < kTip) {
                    const int64_t top = Div255(s(iy, ix) * (255 - fx) + s(iy, ix + 1) * fx);
                    const int64_t bottom = Div255(s(iy + 1, ix) * (255 - fx) + s(iy + 1, ix + 1) * fx);
                    m = Div255(top * (255 - fy) + bottom * fy);
                }
                uint16_t& d = ref[size_t(r * cols + c)];
                if (m != 0)
                    d = uint16_t(((32768 - m) * d + colour * m + 16384) >> 15);
            }
    }
    // The stroke reached the canvas and matches the reference everywhere.
    int painted = 0;
    for (size_t i = 0; i < canvas.size(); ++i) {
        ASSERT_EQ(canvas[i], ref[i]) << "row " << i / cols << " column " << i % cols;
        painted += canvas[i] != 1000;
    }
    EXPECT_GT(painted, 200);
}
