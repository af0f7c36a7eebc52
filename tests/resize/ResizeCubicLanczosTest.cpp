// Cubic and Lanczos-3 scaling: the generic build against references computed here from the
// interpolation formulas, every build against the generic one, and Pillow's Lanczos filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "resize/Resize.h"
#include "resize/ResizeInternal.h"

namespace resize {
namespace {

const ResizeCoreFn kResizeCubicLanczosCores[kResizeLevelCount] = {
    generic::kLevel.core, sse::kLevel.core, sse2::kLevel.core, sse3::kLevel.core, ssse3::kLevel.core};

bool ResizeCubicLanczosLevelAvailable(uint32_t level)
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
double ResizeCubicLanczosReference(const Image& im, int32_t kind, int32_t roiX, int32_t roiY, int32_t roiW,
                                   int32_t roiH, double fx, double fy, int32_t x, int32_t y, int32_t c)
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
    {24, 20, 1, 1, 20, 15, 1.3, 1.6},      // one column and one row left of and above the region
    {50, 8, 0, 0, 50, 8, 0.17, 4.0},       // eight rows: the least that keeps Lanczos
    {9, 40, 2, 0, 7, 40, 1.0, 0.26},       // a factor of exactly 1
    {20, 12, 3, 11, 10, 1, 1.5, 4.0},      // one region row, the image's last
    {20, 12, 0, 10, 20, 2, 0.7, 2.5},      // two region rows, the image's last two
    {1000, 3, 0, 0, 1000, 3, 0.123, 1.0},  // three rows fall back to linear
};

template <class T>
ResizeStatus RunCase(uint32_t level, const Case& k, int32_t channels, int32_t pixelStep, int32_t kind, Sampled<T>& io)
{
    const int32_t dataType = sizeof(T) == 1 ? kResize8u : sizeof(T) == 2 ? kResize16u : kResize32f;
    return kResizeCubicLanczosCores[level](io.src.data(), k.srcW, k.srcH, io.srcStep, k.roiX, k.roiY, k.roiW, k.roiH,
                                           io.dst.data(), io.dstStep, io.dstW, io.dstH, k.fx, k.fy, pixelStep, channels,
                                           dataType, 0, kind);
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
                        double want = ResizeCubicLanczosReference(image, kind, k.roiX, k.roiY, k.roiW, k.roiH, k.fx,
                                                                  k.fy, x, y, c);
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

// A factor of 1 puts every destination sample on a source sample: the cubic positions -1, 0, 1
// and 2 at the image's edges and 0 inside, the Lanczos fraction 0. Every build gives the source
// back exactly for 8-bit and 16-bit samples (the vector form's 0.99999994 at position 2 stays
// within the rounding), and within single-precision rounding for float samples.
template <class T>
void CheckIdentity(uint32_t level, int32_t kind)
{
    const Case k{14, 11, 0, 0, 14, 11, 1.0, 1.0};
    for (auto [channels, pixelStep] : {std::pair{1, 1}, {3, 3}, {3, 4}, {4, 4}}) {
        Image image;
        Sampled<T> io = MakeSampled<T>(k, pixelStep, &image, channels);
        ASSERT_EQ(RunCase(level, k, channels, pixelStep, kind, io), kResizeNoError);
        for (int32_t y = 0; y < io.dstH; ++y)
            for (int32_t x = 0; x < io.dstW; ++x)
                for (int32_t c = 0; c < channels; ++c) {
                    const double got = io.dst[(static_cast<size_t>(y) * io.dstW + x) * pixelStep + c];
                    const double want = image.at(x, y, c);
                    if (std::is_floating_point_v<T>)
                        ASSERT_NEAR(got, want, 1e-4) << level << " " << x << "," << y;
                    else
                        ASSERT_EQ(got, want) << "level " << level << " kind " << kind << " " << channels << "/"
                                             << pixelStep << " at " << x << "," << y << "," << c;
                }
    }
}

TEST(ResizeCubicLanczos, FactorOneGivesTheSourceBackInEveryBuild)
{
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!ResizeCubicLanczosLevelAvailable(level))
            continue;
        for (int32_t kind : {kResizeCubic, kResizeLanczos}) {
            CheckIdentity<uint8_t>(level, kind);
            CheckIdentity<uint16_t>(level, kind);
            CheckIdentity<float>(level, kind);
        }
    }
}

// The SSE2, SSE3 and SSSE3 builds share one evaluation and give the same bytes; only the SSE3
// build's float Lanczos rows evaluate their edge columns in double precision.
TEST(ResizeCubicLanczos, VectorBuildsGiveIdenticalResults)
{
    if (!ResizeCubicLanczosLevelAvailable(kResizeLevelSsse3))
        GTEST_SKIP() << "SSSE3 not available";
    for (const Case& k : kCases) {
        if (std::min(k.srcW, k.srcH) < 8)
            continue;  // another kind runs
        for (int32_t kind : {kResizeCubic, kResizeLanczos}) {
            for (auto [channels, pixelStep] : {std::pair{1, 1}, {3, 3}, {3, 4}, {4, 4}}) {
                auto compare = [&](auto sample) {
                    using T = decltype(sample);
                    Image image;
                    Sampled<T> ref = MakeSampled<T>(k, pixelStep, &image, channels);
                    ASSERT_EQ(RunCase(kResizeLevelSse2, k, channels, pixelStep, kind, ref), kResizeNoError);
                    for (uint32_t level : {kResizeLevelSse3, kResizeLevelSsse3}) {
                        if (level == kResizeLevelSse3 && kind == kResizeLanczos && std::is_floating_point_v<T>)
                            continue;
                        Sampled<T> got = ref;
                        std::fill(got.dst.begin(), got.dst.end(), T(0));
                        ASSERT_EQ(RunCase(level, k, channels, pixelStep, kind, got), kResizeNoError);
                        EXPECT_EQ(std::memcmp(got.dst.data(), ref.dst.data(), ref.dst.size() * sizeof(T)), 0)
                            << "level " << level << " kind " << kind << " size " << sizeof(T) << " " << channels << "/"
                            << pixelStep << " src " << k.srcW << "x" << k.srcH;
                    }
                };
                compare(uint8_t{});
                compare(uint16_t{});
                compare(float{});
            }
        }
    }
}

// The cubic's value on the last sample (position 2): the scalar form gives the sample exactly;
// the vector form multiplies by 1/3 cut to 24 bits, so c3 is 0.99999994 and taps 10, 200, 30, 250
// give 249.99994 in float rows. Identical rows keep the vertical pass exact.
TEST(ResizeCubicLanczos, PositionTwoInTheScalarAndTheVectorForm)
{
    std::vector<float> src(4 * 4);
    for (int32_t y = 0; y < 4; ++y) {
        const float row[4] = {10, 200, 30, 250};
        std::memcpy(&src[4 * y], row, sizeof row);
    }
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!ResizeCubicLanczosLevelAvailable(level))
            continue;
        std::vector<float> dst(16, -1.0f);
        ASSERT_EQ(kResizeCubicLanczosCores[level](src.data(), 4, 4, 16, 0, 0, 4, 4, dst.data(), 16, 4, 4, 1.0, 1.0, 1,
                                                  1, kResize32f, 0, kResizeCubic),
                  kResizeNoError);
        for (int32_t y = 0; y < 4; ++y) {
            EXPECT_EQ(dst[4 * y + 0], 10.0f) << level;
            EXPECT_EQ(dst[4 * y + 1], 200.0f) << level;
            EXPECT_EQ(dst[4 * y + 2], 30.0f) << level;
            if (level == kResizeLevelGeneric) {
                EXPECT_EQ(dst[4 * y + 3], 250.0f);
            } else {
                EXPECT_LT(dst[4 * y + 3], 250.0f) << level;
                EXPECT_NEAR(dst[4 * y + 3], 249.99994, 1e-5) << level;
            }
        }
    }
}

// No core selects the Lanczos drivers without edge handling; called directly on a region with
// room around it they read the same rows and columns as the edge-replicating drivers, which
// replicate nothing there, and differ only in the order of their horizontal sums.
TEST(ResizeCubicLanczos, InteriorDriversMatchTheEdgeDriversInsideTheImage)
{
    const ResizeDriverTable* tables[kResizeLevelCount] = {generic::kLevel.drivers, sse::kLevel.drivers,
                                                          sse2::kLevel.drivers, sse3::kLevel.drivers,
                                                          ssse3::kLevel.drivers};
    const int32_t w = 48, h = 40, roiX = 12, roiY = 10, dw = 20, dh = 14;
    for (int32_t channels : {1, 4}) {
        const int32_t step = w * channels;
        std::vector<uint8_t> src(static_cast<size_t>(step) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < step; ++x)
                src[static_cast<size_t>(y) * step + x] = static_cast<uint8_t>(Pattern<uint8_t>(x, y, 0));
        // Columns every 0.9 (enlarging), rows every 1.6 (reducing: the window skips rows).
        std::vector<int32_t> cols(dw);
        std::vector<ResizeRowOffset> rows(dh);
        std::vector<float> colF(dw), rowF(dh);
        for (int32_t j = 0; j < dw; ++j) {
            const double x = 0.9 * j;
            cols[j] = static_cast<int32_t>(x) * channels;
            colF[j] = static_cast<float>(x - std::floor(x));
        }
        for (int32_t i = 0; i < dh; ++i) {
            const double y = 1.6 * i;
            rows[i] = static_cast<ResizeRowOffset>(y) * step;
            rowF[i] = static_cast<float>(y - std::floor(y));
        }
        std::vector<float> colW(6 * dw), rowW(6 * dh);
        generic::ResizeLanczosWeights_Generic(colF.data(), dw, colW.data());
        generic::ResizeLanczosWeights_Generic(rowF.data(), dh, rowW.data());
        float* buffers[6];
        for (auto& b : buffers)
            b = static_cast<float*>(ResizeAlignedAlloc32_Generic((dw + 4) * channels));
        const uint8_t* origin = src.data() + static_cast<size_t>(roiY) * step + roiX * channels;
        const int32_t slot = channels == 1 ? 3 : 0;
        for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
            if (!ResizeCubicLanczosLevelAvailable(level))
                continue;
            std::vector<uint8_t> edge(static_cast<size_t>(dw) * channels * dh), interior(edge.size());
            tables[level]->lanczos[slot](origin, edge.data(), step, dw * channels, dw, dh, rows.data(), cols.data(),
                                         rowW.data(), colW.data(), buffers, roiX, roiY, w - roiX, h - roiY, 0, channels,
                                         channels);
            tables[level]->interior[slot](origin, interior.data(), step, dw * channels, dw, dh, rows.data(),
                                          cols.data(), rowW.data(), colW.data(), buffers, channels, channels);
            for (size_t i = 0; i < edge.size(); ++i)
                ASSERT_LE(std::abs(int(edge[i]) - int(interior[i])), 1) << "level " << level << " at " << i;
        }
        for (auto& b : buffers)
            ResizeAlignedFree(b);
    }
}

// Small sources lower the kind by the size of the whole image: below 8 Lanczos runs as cubic,
// below 4 cubic as linear, below 2 everything as nearest.
TEST(ResizeCubicLanczos, SmallSourcesFallBack)
{
    struct Fallback {
        int32_t w, h, kind, same;
    };
    const Fallback cases[] = {{7, 20, kResizeLanczos, kResizeCubic},   {20, 3, kResizeLanczos, kResizeLinear},
                              {3, 20, kResizeCubic, kResizeLinear},    {20, 2, kResizeCubic, kResizeLinear},
                              {1, 20, kResizeLanczos, kResizeNearest}, {20, 1, kResizeCubic, kResizeNearest}};
    for (const Fallback& f : cases) {
        const Case k{f.w, f.h, 0, 0, f.w, f.h, 2.5, 1.5};
        for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
            if (!ResizeCubicLanczosLevelAvailable(level))
                continue;
            Image image;
            Sampled<uint8_t> a = MakeSampled<uint8_t>(k, 3, &image, 3);
            Sampled<uint8_t> b = a;
            ASSERT_EQ(RunCase(level, k, 3, 3, f.kind, a), kResizeNoError);
            ASSERT_EQ(RunCase(level, k, 3, 3, f.same, b), kResizeNoError);
            EXPECT_EQ(a.dst, b.dst) << f.w << "x" << f.h << " kind " << f.kind << " level " << level;
        }
    }
}

// Pillow's Lanczos filter is the same kernel (sinc(x) sinc(x/3), six taps, normalised). With its
// source box set to (0.5 - s/2, ...) for our step s, its sample centres fall on our positions when
// enlarging (Pillow then does not widen the kernel). It keeps an 8-bit intermediate image and
// drops (rather than replicates) taps beyond the image, so only destination samples whose taps lie
// inside the image are compared, on a smooth source that never clips, within 2 levels: half a
// level from its intermediate rounding, carried through weights whose magnitudes add up to at most
// 1.3, plus each side's final rounding. Pillow's bicubic filter is the Keys kernel (a = -0.5), not
// the Lagrange cubic of this resizer, so it has no counterpart here.
TEST(ResizeCubicLanczos, LanczosEnlargementMatchesPillow)
{
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "Pillow not available";
    const int32_t w = 40, h = 30, dw = 97, dh = 71;
    std::vector<uint8_t> src(static_cast<size_t>(w) * h * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c)
                src[(static_cast<size_t>(y) * w + x) * 3 + c] =
                    static_cast<uint8_t>(std::lround(128 + 60 * std::sin(x * 0.21 + c) * std::cos(y * 0.17)));
    const std::string base = ::testing::TempDir() + "kv_resize_pillow_" + std::to_string(getpid());
    {
        FILE* f = std::fopen((base + ".in").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(src.data(), 1, src.size(), f);
        std::fclose(f);
    }
    const double sx = (w - 1.0) / (dw - 1.0), sy = (h - 1.0) / (dh - 1.0);
    char script[1024];
    std::snprintf(
        script, sizeof script,
        "from PIL import Image\n"
        "im = Image.frombytes('RGB', (%d, %d), open('%s.in', 'rb').read())\n"
        "box = (0.5 - %.17g / 2, 0.5 - %.17g / 2, 0.5 - %.17g / 2 + %.17g * %d, 0.5 - %.17g / 2 + %.17g * %d)\n"
        "open('%s.out', 'wb').write(im.resize((%d, %d), Image.LANCZOS, box=box).tobytes())\n",
        w, h, base.c_str(), sx, sy, sx, sx, dw, sy, sy, dh, base.c_str(), dw, dh);
    {
        FILE* f = std::fopen((base + ".py").c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(script, f);
        std::fclose(f);
    }
    ASSERT_EQ(std::system(("/usr/bin/python3 " + base + ".py").c_str()), 0);
    std::vector<uint8_t> pillow(static_cast<size_t>(dw) * dh * 3);
    {
        FILE* f = std::fopen((base + ".out").c_str(), "rb");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fread(pillow.data(), 1, pillow.size(), f), pillow.size());
        std::fclose(f);
    }
    for (const char* ext : {".in", ".py", ".out"})
        std::remove((base + ext).c_str());

    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!ResizeCubicLanczosLevelAvailable(level))
            continue;
        ResizeForceProcessorLevelForTesting(level);
        std::vector<uint8_t> dst(pillow.size());
        ASSERT_EQ(ResizeImage8uC3(src.data(), w, h, w * 3, 0, 0, w, h, dst.data(), dw * 3, dw, dh,
                                  static_cast<double>(dw) / w, static_cast<double>(dh) / h, kResizeLanczos),
                  kResizeNoError);
        int compared = 0;
        int worst = 0;
        for (int32_t y = 0; y < dh; ++y) {
            const double py = y * sy;
            if (py < 2 || py > h - 4)
                continue;
            for (int32_t x = 0; x < dw; ++x) {
                const double px = x * sx;
                if (px < 2 || px > w - 4)
                    continue;
                for (int32_t c = 0; c < 3; ++c) {
                    const size_t i = (static_cast<size_t>(y) * dw + x) * 3 + c;
                    worst = std::max(worst, std::abs(int(dst[i]) - int(pillow[i])));
                    ++compared;
                }
            }
        }
        EXPECT_LE(worst, 2) << "level " << level;
        EXPECT_GT(compared, dw * dh) << "level " << level;
    }
    ResizeForceProcessorLevelForTesting(kResizeLevelGeneric);
}

}  // namespace
}  // namespace resize
