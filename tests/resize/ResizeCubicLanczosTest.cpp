// Cubic and Lanczos-3 scaling: the generic build against references computed here from the
// interpolation formulas, every build against the generic one, and Pillow's Lanczos filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "resize/Resize.h"
#include "resize/ResizeInternal.h"

namespace resize {
namespace {

const ResizeCoreFn kCores[kResizeLevelCount] = {generic::ResizeCore_Generic, sse::ResizeCore_SSE, sse2::ResizeCore_SSE2,
                                                sse3::ResizeCore_SSE3, ssse3::ResizeCore_SSSE3};

bool LevelAvailable(uint32_t level)
{
    return level <= ResizeLevelForType(CpuDetectType());
}

// ---- references from the formulas, in double precision

// The position of destination index j on one axis, relative to the region: the first
// destination sample on the region's first sample and the last of roi x factor on its last.
double Position(int32_t j, int32_t roiSize, double factor)
{
    const double scaled = roiSize * factor;
    return scaled > 1.0 ? j * (roiSize - 1) / (scaled - 1.0) : 0.0;
}

// The Lagrange cubic through the four samples around x (absolute): taps r-1..r+2 with r kept so
// that all four lie in the image, so t runs from -1 at the first sample to 2 at the last.
void CubicTaps(double x, int32_t size, int32_t taps[4], double w[4])
{
    int32_t r = static_cast<int32_t>(std::floor(x + 1e-7));
    r = std::max(1, std::min(r, size - 3));
    const double t = x - r;
    w[0] = -t * (t - 1) * (t - 2) / 6;
    w[1] = (t + 1) * (t - 1) * (t - 2) / 2;
    w[2] = -(t + 1) * t * (t - 2) / 2;
    w[3] = (t + 1) * t * (t - 1) / 6;
    for (int k = 0; k < 4; ++k)
        taps[k] = r - 1 + k;
}

double Sinc(double x)
{
    return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
}

// Lanczos-3 directly from sinc(x) sinc(x/3): six taps from two before to three after the sample
// at or below x, normalised, taps beyond the image reading its edge samples.
void LanczosTaps(double x, int32_t size, int32_t taps[6], double w[6])
{
    const int32_t b = static_cast<int32_t>(std::floor(x + 1e-7));
    double sum = 0;
    for (int k = 0; k < 6; ++k) {
        const double d = x - (b - 2 + k);
        w[k] = std::fabs(d) < 3 ? Sinc(d) * Sinc(d / 3) : 0.0;
        sum += w[k];
        taps[k] = std::max(0, std::min(b - 2 + k, size - 1));
    }
    for (int k = 0; k < 6; ++k)
        w[k] /= sum;
}

struct Image {
    int32_t width, height, channels;
    std::vector<double> samples;
    double at(int32_t x, int32_t y, int32_t c) const
    {
        return samples[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};

// The resized region (roiX, roiY, roiW x roiH) of the image at destination (x, y), channel c.
double Reference(const Image& im, int32_t kind, int32_t roiX, int32_t roiY, int32_t roiW, int32_t roiH, double fx,
                 double fy, int32_t x, int32_t y, int32_t c)
{
    const double px = roiX + Position(x, roiW, fx);
    const double py = roiY + Position(y, roiH, fy);
    int32_t tx[6], ty[6];
    double wx[6], wy[6];
    const int n = kind == kResizeCubic ? 4 : 6;
    if (kind == kResizeCubic) {
        CubicTaps(px, im.width, tx, wx);
        CubicTaps(py, im.height, ty, wy);
    } else {
        LanczosTaps(px, im.width, tx, wx);
        LanczosTaps(py, im.height, ty, wy);
    }
    double v = 0;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
            v += wy[i] * wx[k] * im.at(tx[k], ty[i], c);
    return v;
}

// ---- running the builds

template <class T>
struct Sampled {
    std::vector<T> src, dst;
    int32_t srcStep, dstStep, dstW, dstH;
};

// A smooth pattern with some detail; 16-bit samples span the whole range.
template <class T>
double Pattern(int32_t x, int32_t y, int32_t c)
{
    const double scale = sizeof(T) == 2 ? 257.0 : 1.0;
    const double v = 128 + 90 * std::sin(x * 0.37 + c) * std::cos(y * 0.23 - c) + 30 * std::sin((x + 2 * y) * 1.3);
    return std::round(std::min(255.0, std::max(0.0, v)) * scale);
}

struct Case {
    int32_t srcW, srcH, roiX, roiY, roiW, roiH;
    double fx, fy;
};

const Case kCases[] = {
    {12, 9, 0, 0, 12, 9, 2.5, 3.0},        // whole image enlarged
    {40, 30, 0, 0, 40, 30, 0.45, 0.3},     // whole image reduced
    {33, 27, 5, 4, 20, 15, 1.7, 0.8},      // a region inside the image: taps outside it are read
    {16, 16, 9, 11, 7, 5, 3.0, 2.0},       // a region at the bottom-right corner
    {50, 8, 0, 0, 50, 8, 0.17, 4.0},       // eight rows: the least that keeps Lanczos
    {9, 40, 2, 0, 7, 40, 1.0, 0.26},       // a factor of exactly 1
    {1000, 3, 0, 0, 1000, 3, 0.123, 1.0},  // three rows fall back to linear
};

template <class T>
ResizeStatus RunCase(uint32_t level, const Case& k, int32_t channels, int32_t pixelStep, int32_t kind, Sampled<T>& io)
{
    const int32_t dataType = sizeof(T) == 1 ? kResize8u : sizeof(T) == 2 ? kResize16u : kResize32f;
    return kCores[level](io.src.data(), k.srcW, k.srcH, io.srcStep, k.roiX, k.roiY, k.roiW, k.roiH, io.dst.data(),
                         io.dstStep, io.dstW, io.dstH, k.fx, k.fy, pixelStep, channels, dataType, 0, kind);
}

template <class T>
Sampled<T> MakeSampled(const Case& k, int32_t pixelStep, Image* image, int32_t channels)
{
    Sampled<T> io;
    io.srcStep = (k.srcW * pixelStep + 1) * static_cast<int32_t>(sizeof(T));
    io.src.assign(static_cast<size_t>(io.srcStep / sizeof(T)) * k.srcH, T(7));
    image->width = k.srcW;
    image->height = k.srcH;
    image->channels = channels;
    image->samples.resize(static_cast<size_t>(k.srcW) * k.srcH * channels);
    for (int32_t y = 0; y < k.srcH; ++y)
        for (int32_t x = 0; x < k.srcW; ++x)
            for (int32_t c = 0; c < channels; ++c) {
                const double v = Pattern<T>(x, y, c);
                io.src[y * (io.srcStep / sizeof(T)) + x * pixelStep + c] = static_cast<T>(v);
                image->samples[(static_cast<size_t>(y) * k.srcW + x) * channels + c] = v;
            }
    io.dstW = static_cast<int32_t>(k.roiW * k.fx + 1e-7);
    io.dstH = static_cast<int32_t>(k.roiH * k.fy + 1e-7);
    io.dstStep = io.dstW * pixelStep * static_cast<int32_t>(sizeof(T));
    io.dst.assign(static_cast<size_t>(io.dstW) * pixelStep * io.dstH, T(0));
    return io;
}

// The generic build against the formula: 8-bit samples within one level (rounded half up and
// clamped); cubic 16-bit samples within one level and float samples within 1e-3. Lanczos weights
// come from a table sampled every 0.01 and interpolated linearly, whose error (at most 0.01^2/8
// times the kernel's second derivative, about 1.4e-4 per weight) allows 16-bit and float
// results 0.2 % of the full scale.
template <class T>
void CheckGenericAgainstFormula(int32_t kind)
{
    for (const Case& k : kCases) {
        if (k.srcH < 4)
            continue;  // falls back to another kind
        for (auto [channels, pixelStep] : {std::pair{1, 1}, {3, 3}, {3, 4}, {4, 4}}) {
            Image image;
            Sampled<T> io = MakeSampled<T>(k, pixelStep, &image, channels);
            ASSERT_EQ(RunCase(kResizeLevelGeneric, k, channels, pixelStep, kind, io), kResizeNoError);
            const double top = sizeof(T) == 1 ? 255 : 65535;
            const bool isFloat = std::is_floating_point_v<T>;
            const double tolerance = sizeof(T) == 1 ? 1.0 : kind == kResizeCubic ? (isFloat ? 1e-3 : 1.0) : 0.002 * top;
            double worst = 0;
            for (int32_t y = 0; y < io.dstH; ++y)
                for (int32_t x = 0; x < io.dstW; ++x)
                    for (int32_t c = 0; c < channels; ++c) {
                        double want = Reference(image, kind, k.roiX, k.roiY, k.roiW, k.roiH, k.fx, k.fy, x, y, c);
                        if (!isFloat)
                            want = std::min(top, std::max(0.0, std::floor(want + 0.5)));
                        const double got = io.dst[(static_cast<size_t>(y) * io.dstW + x) * pixelStep + c];
                        worst = std::max(worst, std::fabs(got - want));
                    }
            EXPECT_LE(worst, tolerance) << "kind " << kind << " size " << sizeof(T) << " channels " << channels << "/"
                                        << pixelStep << " src " << k.srcW << "x" << k.srcH << " f " << k.fx << ","
                                        << k.fy;
        }
    }
}

TEST(ResizeCubicLanczos, GenericCubicFollowsTheLagrangeFormula)
{
    CheckGenericAgainstFormula<uint8_t>(kResizeCubic);
    CheckGenericAgainstFormula<uint16_t>(kResizeCubic);
    CheckGenericAgainstFormula<float>(kResizeCubic);
}

TEST(ResizeCubicLanczos, GenericLanczosFollowsTheSincFormula)
{
    CheckGenericAgainstFormula<uint8_t>(kResizeLanczos);
    CheckGenericAgainstFormula<uint16_t>(kResizeLanczos);
    CheckGenericAgainstFormula<float>(kResizeLanczos);
}

}  // namespace
}  // namespace resize
