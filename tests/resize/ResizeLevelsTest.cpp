// Every build against the generic one, and the generic build against a double-precision model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "resize/Resize.h"
#include "resize/ResizeInternal.h"

namespace resize {
namespace {

bool ResizeLevelsLevelAvailable(uint32_t level)
{
    return level <= ResizeLevelForType(CpuDetectType());
}

// Indexed by the level number, so the order must follow the levels; entry 0 is the reference
// build.
const ResizeCoreFn kCores[kResizeLevelCount] = {generic::kLevel.core, sse::kLevel.core, sse2::kLevel.core,
                                                sse3::kLevel.core, ssse3::kLevel.core};

// The pixel step is the distance in samples from one pixel to the next, and channels is how many
// of those samples are resized. They differ in C3in4. Planar layouts have a step of 1 and one
// buffer per channel.
struct Layout {
    const char* name;
    int32_t pixelStep, channels;
    bool planar;
};
const Layout kLayouts[] = {
    {"C1", 1, 1, false}, {"C3", 3, 3, false}, {"C3in4", 4, 3, false},
    {"C4", 4, 4, false}, {"P3", 1, 3, true},  {"P4", 1, 4, true},
};

// The ROI may reach past the source, but its origin lies inside. bottomUp makes the first image
// row the last one in memory, which turns the source step negative in RunLevel.
struct Geometry {
    int32_t srcW, srcH, roiX, roiY, roiW, roiH;
    double fx, fy;
    bool bottomUp;
};

// A source image (or set of planes) with random samples, and a destination with margins.
struct Images {
    int32_t sampleSize;
    int32_t srcStepBytes, dstStepBytes;
    std::vector<uint8_t> srcStore;
    std::vector<std::vector<uint8_t>> dst;  // one per plane (one for interleaved)
    // These point into srcStore, so a copy of the struct still refers to the original's samples
    // until they are re-pointed.
    std::vector<const uint8_t*> srcPlanes;
    int32_t planes;
};

Images MakeImages(const Layout& l, const Geometry& g, int32_t dataType, std::mt19937& rng)
{
    Images im;
    im.sampleSize = dataType == kResize8u ? 1 : dataType == kResize16u ? 2 : 4;
    const int32_t rowSamples = g.srcW * (l.planar ? 1 : l.pixelStep) + 3;  // a few spare samples per row
    im.srcStepBytes = rowSamples * im.sampleSize;
    im.planes = l.planar ? l.channels : 1;
    const size_t planeBytes = static_cast<size_t>(im.srcStepBytes) * g.srcH;
    im.srcStore.resize(planeBytes * im.planes);
    // Random bytes would include NaN and infinite floats, so float samples are drawn from a finite
    // range instead.
    if (dataType == kResize32f) {
        std::uniform_real_distribution<float> d(-100.0f, 300.0f);
        for (size_t i = 0; i + 4 <= im.srcStore.size(); i += 4) {
            const float v = d(rng);
            std::memcpy(&im.srcStore[i], &v, 4);
        }
    } else {
        for (auto& b : im.srcStore)
            b = static_cast<uint8_t>(rng());
    }
    for (int32_t p = 0; p < im.planes; ++p) {
        const uint8_t* base = im.srcStore.data() + planeBytes * p;
        // For a bottom-up image the plane pointer is its last row in memory, from which the
        // negated step walks back to the first.
        im.srcPlanes.push_back(g.bottomUp ? base + planeBytes - im.srcStepBytes : base);
    }
    // The truncated size plus 3 leaves a margin beside the result: 10 * 0.37 gives 3 + 3 = 6
    // columns. RunLevel repeats this formula and the two must agree, or the resizer would be told
    // of more room than is allocated.
    const int32_t dstW = static_cast<int32_t>(g.roiW * g.fx) + 3;
    const int32_t dstH = static_cast<int32_t>(g.roiH * g.fy) + 3;
    im.dstStepBytes = (dstW * (l.planar ? 1 : l.pixelStep) + 5) * im.sampleSize;  // rows not 16-byte aligned
    // The extra byte pays for the odd start used in RunLevel. The 0xA5 pattern makes writes
    // outside the result visible when buffers are compared.
    im.dst.assign(im.planes, std::vector<uint8_t>(static_cast<size_t>(im.dstStepBytes) * dstH + 1, 0xA5));
    return im;
}

// 8-bit images in the layouts of the public entries go through the dispatching entry with the
// level forced; the other types and the three-in-four layout call the level's core.
ResizeStatus RunLevel(uint32_t level, const Layout& l, const Geometry& g, int32_t dataType, int32_t kind, Images& im)
{
    std::vector<uint8_t*> dstPlanes;
    for (auto& d : im.dst)
        dstPlanes.push_back(d.data() + 1);  // odd start: unaligned destination
    const int32_t step = g.bottomUp ? -im.srcStepBytes : im.srcStepBytes;
    const int32_t dstW = static_cast<int32_t>(g.roiW * g.fx) + 3;
    const int32_t dstH = static_cast<int32_t>(g.roiH * g.fy) + 3;
    const void* src = l.planar ? static_cast<const void*>(im.srcPlanes.data()) : im.srcPlanes[0];
    void* dst = l.planar ? static_cast<void*>(dstPlanes.data()) : dstPlanes[0];
    if (dataType != kResize8u) {
        // Keep wider samples aligned to their size.
        for (auto& p : dstPlanes)
            p -= 1;
        // dst was a copy of the odd pointer, so for interleaved data it has to be taken again
        // after the adjustment.
        dst = l.planar ? static_cast<void*>(dstPlanes.data()) : dstPlanes[0];
    }
    if (dataType == kResize8u && (l.planar || l.pixelStep == l.channels)) {
        // The forced level stays in effect across calls, so it is put back to generic before
        // returning; otherwise it would carry over into later tests.
        ResizeForceProcessorLevelForTesting(level);
        const auto* s8 = static_cast<const uint8_t*>(src);
        auto* d8 = static_cast<uint8_t*>(dst);
        const auto* sp = static_cast<const uint8_t* const*>(src);
        auto* const* dp = static_cast<uint8_t* const*>(dst);
        ResizeStatus st = kResizeSizeError;
        if (l.planar && l.channels == 3)
            st = ResizeImage8uP3(sp, g.srcW, g.srcH, step, g.roiX, g.roiY, g.roiW, g.roiH, dp, im.dstStepBytes, dstW,
                                 dstH, g.fx, g.fy, kind);
        else if (l.planar)
            st = ResizeImage8uP4(sp, g.srcW, g.srcH, step, g.roiX, g.roiY, g.roiW, g.roiH, dp, im.dstStepBytes, dstW,
                                 dstH, g.fx, g.fy, kind);
        else if (l.channels == 1)
            st = ResizeImage8uC1(s8, g.srcW, g.srcH, step, g.roiX, g.roiY, g.roiW, g.roiH, d8, im.dstStepBytes, dstW,
                                 dstH, g.fx, g.fy, kind);
        else if (l.channels == 3)
            st = ResizeImage8uC3(s8, g.srcW, g.srcH, step, g.roiX, g.roiY, g.roiW, g.roiH, d8, im.dstStepBytes, dstW,
                                 dstH, g.fx, g.fy, kind);
        else
            st = ResizeImage8uC4(s8, g.srcW, g.srcH, step, g.roiX, g.roiY, g.roiW, g.roiH, d8, im.dstStepBytes, dstW,
                                 dstH, g.fx, g.fy, kind);
        ResizeForceProcessorLevelForTesting(kResizeLevelGeneric);
        return st;
    }
    return kCores[level](src, g.srcW, g.srcH, step, g.roiX, g.roiY, g.roiW, g.roiH, dst, im.dstStepBytes, dstW, dstH,
                         g.fx, g.fy, l.planar ? 1 : l.pixelStep, l.channels, dataType, l.planar ? 1 : 0, kind);
}

bool FloatsClose(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, std::string& where)
{
    // Both evaluation classes agree to a few units in the last place of the sample range.
    const float tolerance = 300.0f * 8 * 1.2e-7f;
    // The tolerance works out at about 0.00029. The loop stops before the spare byte at the end of
    // the buffer, which does not make up a whole sample.
    for (size_t i = 0; i + 4 <= a.size(); i += 4) {
        float x, y;
        std::memcpy(&x, &a[i], 4);
        std::memcpy(&y, &b[i], 4);
        // Bit-equal samples pass at once, which also lets identical NaNs through; the subtraction
        // below would reject them.
        if (std::memcmp(&x, &y, 4) == 0)
            continue;
        // Written as a negated comparison so that a NaN on one side fails.
        if (!(std::fabs(x - y) <= tolerance)) {
            where = std::to_string(i) + ": " + std::to_string(x) + " vs " + std::to_string(y);
            return false;
        }
    }
    return true;
}

// Cubic and Lanczos rows evaluate in double precision in the generic build and in single
// precision in the others: integer samples may differ by one level, float samples by the
// rounding of a few single-precision operations on values up to 300 (with overshoot).
bool WithinOneStep(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t dataType, std::string& where)
{
    const size_t size = dataType == kResize8u ? 1 : dataType == kResize16u ? 2 : 4;
    // Compares whole samples and not bytes: the 16-bit values 0x00FF and 0x0100 differ in both
    // bytes, yet they are one level apart and must pass.
    for (size_t i = 0; i + size <= a.size(); i += size) {
        double x, y;
        if (size == 1) {
            x = a[i], y = b[i];
        } else if (size == 2) {
            uint16_t u, v;
            std::memcpy(&u, &a[i], 2);
            std::memcpy(&v, &b[i], 2);
            x = u, y = v;
        } else {
            float u, v;
            std::memcpy(&u, &a[i], 4);
            std::memcpy(&v, &b[i], 4);
            if (std::memcmp(&u, &v, 4) == 0)
                continue;
            x = u, y = v;
        }
        // For float samples this is wider than the bound in FloatsClose, as cubic and Lanczos sum
        // more taps than linear.
        const double tolerance = size == 4 ? 1e-3 : 1.0;
        if (!(std::fabs(x - y) <= tolerance)) {
            where = std::to_string(i) + ": " + std::to_string(x) + " vs " + std::to_string(y);
            return false;
        }
    }
    return true;
}

std::vector<Geometry> Sweep()
{
    std::vector<Geometry> out;
    std::mt19937 rng(1234);
    const double factors[] = {0.5, 0.37, 0.75, 1.0, 1.3, 2.0, 3.7, 0.11};
    for (int i = 0; i < 40; ++i) {
        Geometry g;
        g.srcW = 1 + static_cast<int32_t>(rng() % 45);
        g.srcH = 1 + static_cast<int32_t>(rng() % 30);
        // The origin stays inside the image, but origin plus size can pass the far edge: a source
        // width of 10 allows an origin of 9 and an ROI 15 wide, leaving one column.
        g.roiX = static_cast<int32_t>(rng() % g.srcW);
        g.roiY = static_cast<int32_t>(rng() % g.srcH);
        g.roiW = 1 + static_cast<int32_t>(rng() % (g.srcW + 5));  // sometimes clipped
        g.roiH = 1 + static_cast<int32_t>(rng() % (g.srcH + 5));
        // Every fourth case uses the whole image. Bottom-up cases fall on i = 3, 8, 13 and so on,
        // so some, such as 8, are both.
        if (i % 4 == 0)
            g.roiX = g.roiY = 0, g.roiW = g.srcW, g.roiH = g.srcH;
        g.fx = factors[rng() % 8];
        g.fy = factors[rng() % 8];
        g.bottomUp = i % 5 == 3;
        out.push_back(g);
    }
    out.push_back({500, 7, 0, 0, 500, 7, 0.5, 0.5, false});
    // The ROI ends exactly on the last source row, 5 + 36 = 41, and the image is bottom-up.
    out.push_back({37, 41, 3, 5, 33, 36, 1.0 / 3, 2.5, true});
    return out;
}

TEST(ResizeLevels, EveryBuildMatchesGenericOverASweep)
{
    std::mt19937 rng(99);
    int compared = 0;
    for (const Geometry& g : Sweep()) {
        for (const Layout& l : kLayouts) {
            for (int32_t dataType : {kResize8u, kResize16u, kResize32f}) {
                for (int32_t kind : {kResizeNearest, kResizeLinear, kResizeCubic, kResizeLanczos}) {
                    Images ref = MakeImages(l, g, dataType, rng);
                    const ResizeStatus refStatus = RunLevel(0, l, g, dataType, kind, ref);
                    for (uint32_t level = 1; level < kResizeLevelCount; ++level) {
                        if (!ResizeLevelsLevelAvailable(level))
                            continue;
                        // The copy brings the source samples but also the reference output, so the
                        // destination is refilled before the run. Its plane pointers still lead
                        // into ref and are moved to the same offsets in got.
                        Images got = ref;
                        for (auto& d : got.dst)
                            std::fill(d.begin(), d.end(), 0xA5);
                        // Re-point planes into this copy of the source.
                        for (int32_t p = 0; p < got.planes; ++p)
                            got.srcPlanes[p] = got.srcStore.data() + (ref.srcPlanes[p] - ref.srcStore.data());
                        const ResizeStatus s = RunLevel(level, l, g, dataType, kind, got);
                        SCOPED_TRACE(testing::Message()
                                     << "level " << level << " " << l.name << " type " << dataType << " kind " << kind
                                     << " src " << g.srcW << "x" << g.srcH << " roi " << g.roiX << "," << g.roiY << " "
                                     << g.roiW << "x" << g.roiH << " f " << g.fx << "," << g.fy);
                        ASSERT_EQ(s, refStatus);
                        for (int32_t p = 0; p < ref.planes; ++p) {
                            // Nearest and integer linear must match byte for byte. Cubic and
                            // Lanczos get a tolerance for all sample types, and linear just for
                            // floats, because there the generic build evaluates in double and the
                            // others in single precision.
                            if (kind == kResizeCubic || kind == kResizeLanczos) {
                                std::string where;
                                EXPECT_TRUE(WithinOneStep(ref.dst[p], got.dst[p], dataType, where)) << where;
                            } else if (dataType == kResize32f && kind == kResizeLinear) {
                                std::string where;
                                EXPECT_TRUE(FloatsClose(ref.dst[p], got.dst[p], where)) << where;
                            } else {
                                EXPECT_EQ(ref.dst[p], got.dst[p]);
                            }
                        }
                        ++compared;
                    }
                }
            }
        }
    }
    // Fails when no level above generic could run, instead of passing with nothing compared.
    EXPECT_GT(compared, 0);
}

TEST(ResizeLevels, PlanarMatchesInterleavedPlaneByPlane)
{
    // A P3 image gives, plane by plane, what C1 gives on each plane.
    std::mt19937 rng(5);
    const int32_t w = 31, h = 23;
    std::vector<uint8_t> planes[3];
    for (auto& p : planes) {
        p.resize(w * h);
        for (auto& b : p)
            b = static_cast<uint8_t>(rng());
    }
    const uint8_t* src[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    std::vector<uint8_t> out[3], one(20 * 15);
    for (auto& o : out)
        o.assign(20 * 15, 0);
    uint8_t* dst[3] = {out[0].data(), out[1].data(), out[2].data()};
    // 25 * 0.8 and 20 * 0.75 give exactly 20 x 15, the size of the packed output.
    ASSERT_EQ(ResizeImage8uP3(src, w, h, w, 2, 1, 25, 20, dst, 20, 20, 15, 0.8, 0.75, kResizeLinear), kResizeNoError);
    for (int p = 0; p < 3; ++p) {
        ASSERT_EQ(ResizeImage8uC1(src[p], w, h, w, 2, 1, 25, 20, one.data(), 20, 20, 15, 0.8, 0.75, kResizeLinear),
                  kResizeNoError);
        EXPECT_EQ(one, out[p]) << p;
    }
    // One null plane among valid ones must be refused, and so must a null array of destinations.
    const uint8_t* bad[3] = {planes[0].data(), planes[1].data(), nullptr};
    EXPECT_EQ(ResizeImage8uP3(bad, w, h, w, 0, 0, w, h, dst, 20, 20, 15, 0.5, 0.5, kResizeLinear), kResizeNullPointer);
    EXPECT_EQ(ResizeImage8uP4(src, w, h, w, 0, 0, w, h, nullptr, 20, 20, 15, 0.5, 0.5, kResizeLinear),
              kResizeNullPointer);
}

TEST(ResizeLevels, C3In4LeavesTheFourthSampleAndBottomUpEqualsTopDown)
{
    std::mt19937 rng(8);
    const int32_t w = 19, h = 13;
    std::vector<uint8_t> src(w * h * 4);
    for (auto& b : src)
        b = static_cast<uint8_t>(rng());
    // Holds the same rows in reverse order. Read from its last row with a negative step, it
    // describes the same picture as src, so both runs have to give equal bytes.
    std::vector<uint8_t> flipped(src.size());
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&flipped[(h - 1 - y) * w * 4], &src[y * w * 4], w * 4);
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!ResizeLevelsLevelAvailable(level))
            continue;
        for (int32_t kind : {kResizeNearest, kResizeLinear, kResizeCubic, kResizeLanczos}) {
            // The pattern 0x77 marks samples that are not written. At factor 1.5 the scaled size
            // of 28.5 x 19.5 fits the 30 x 20 buffer with its step of 120 bytes.
            std::vector<uint8_t> a(30 * 20 * 4, 0x77), b(30 * 20 * 4, 0x77);
            ASSERT_EQ(kCores[level](src.data(), w, h, w * 4, 0, 0, w, h, a.data(), 120, 30, 20, 1.5, 1.5, 4, 3,
                                    kResize8u, 0, kind),
                      kResizeNoError);
            ASSERT_EQ(kCores[level](&flipped[(h - 1) * w * 4], w, h, -w * 4, 0, 0, w, h, b.data(), 120, 30, 20, 1.5,
                                    1.5, 4, 3, kResize8u, 0, kind),
                      kResizeNoError);
            EXPECT_EQ(a, b) << level;
            // Indices 3, 7, 11 and so on are the fourth samples of the pixels, which a
            // three-channel resize must not touch.
            for (size_t i = 3; i < a.size(); i += 4)
                ASSERT_EQ(a[i], 0x77) << level;
        }
    }
}

// The linear mapping of the resizer computed in double precision on the source samples.
double Reference(const std::vector<uint8_t>& src, int32_t w, int32_t h, int32_t x, int32_t y, int32_t c, int32_t dw,
                 int32_t dh)
{
    // Maps the first and last destination pixels onto the first and last source pixels. For n =
    // 500 and dn = 256, j = 1 gives p = 499 / 255 = 1.957, so i is 1 and t is 0.957.
    auto pos = [](int32_t j, int32_t n, int32_t dn, int32_t& i, double& t) {
        // A single destination pixel would divide by zero, so it takes position 0.
        const double p = dn > 1 ? j * static_cast<double>(n - 1) / (dn - 1) : 0.0;
        i = static_cast<int32_t>(p);
        // Keeps i + 1 inside the source: j = 255 gives p = 499, i becomes 498 and t becomes 1.
        // This needs n of at least 2.
        if (i >= n - 1)
            i = n - 2;
        t = p - i;
    };
    int32_t ix, iy;
    double tx, ty;
    pos(x, w, dw, ix, tx);
    pos(y, h, dh, iy, ty);
    auto s = [&](int32_t xx, int32_t yy) { return static_cast<double>(src[(yy * w + xx) * 4 + c]); };
    // Nothing is rounded to whole levels between the passes, unlike in the integer kernels, which
    // round after each.
    const double top = s(ix, iy) * (1 - tx) + s(ix + 1, iy) * tx;
    const double bottom = s(ix, iy + 1) * (1 - tx) + s(ix + 1, iy + 1) * tx;
    return top * (1 - ty) + bottom * ty;
}

TEST(ResizeLevels, ThumbnailDownscaleIsWithinOneOfADoubleModel)
{
    const int32_t w = 500, h = 375, dw = 256, dh = 192;
    std::vector<uint8_t> src(w * h * 4);
    std::mt19937 rng(3);
    // Smooth waves of up to 100 around 128 plus noise of -4 to 4 stay between 24 and 232, so the
    // clamp does not flatten the picture.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                src[(y * w + x) * 4 + c] = static_cast<uint8_t>(std::clamp(
                    128 + 100 * std::sin(x * 0.05 * (c + 1)) * std::cos(y * 0.07) + (rng() % 9) - 4.0, 0.0, 255.0));
    for (uint32_t level = 0; level < kResizeLevelCount; ++level) {
        if (!ResizeLevelsLevelAvailable(level))
            continue;
        ResizeForceProcessorLevelForTesting(level);
        std::vector<uint8_t> dst(dw * dh * 4);
        ASSERT_EQ(ResizeImage8uC4(src.data(), w, h, w * 4, 0, 0, w, h, dst.data(), dw * 4, dw, dh,
                                  static_cast<double>(dw) / w, static_cast<double>(dh) / h, kResizeLinear),
                  kResizeNoError);
        double worst = 0;
        for (int32_t y = 0; y < dh; ++y)
            for (int32_t x = 0; x < dw; ++x)
                for (int c = 0; c < 4; ++c)
                    worst =
                        std::max(worst, std::fabs(dst[(y * dw + x) * 4 + c] - Reference(src, w, h, x, y, c, dw, dh)));
        // Rounding to a whole level costs up to 0.5 by itself; the rest of the allowance covers
        // weight and intermediate rounding.
        EXPECT_LE(worst, 1.0) << level;
    }
    ResizeForceProcessorLevelForTesting(kResizeLevelGeneric);
}

}  // namespace
}  // namespace resize
