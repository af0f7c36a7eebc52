// The resize core that all five builds run: checks, kind fallback, clipping, destination size,
// index and weight tables, working buffers, one driver call (or one per plane).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "resize/ResizeInternal.h"

namespace resize {
namespace {

constexpr double kEpsilon = 1e-7;
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

enum Kind { kNearestKind = 0, kLinearKind = 3, kCubicKind = 5, kLanczosKind = 7 };

int32_t SampleSize(int32_t dataType)
{
    return dataType == kResize8u ? 1 : dataType == kResize16u ? 2 : 4;
}

bool ValidLayout(const ResizeCoreArgs& a)
{
    if (a.dataType < kResize8u || a.dataType > kResize32f)
        return false;
    if (a.channels != 1 && a.channels != 3 && a.channels != 4)
        return false;
    if (a.planar)
        return a.channels != 1;
    if (a.channels == 3)
        return a.pixelStep == 3 || a.pixelStep == 4;
    return a.pixelStep == a.channels;
}

ResizeStatus CheckRequest(const ResizeCoreArgs& a)
{
    if (!a.src || !a.dst)
        return kResizeNullPointer;
    if (a.srcWidth <= 0 || a.srcHeight <= 0 || a.roiX < 0 || a.roiY < 0 || a.roiWidth <= 0 || a.roiHeight <= 0)
        return kResizeSizeError;
    if (a.roiX >= a.srcWidth || a.roiY >= a.srcHeight)
        return kResizeRoiOutside;
    if (a.dstWidth <= 0 || a.dstHeight <= 0)
        return kResizeSizeError;
    // A factor that is not a number is refused here too (written as "not greater than 0").
    if (!(a.xFactor > 0) || !(a.yFactor > 0))
        return kResizeBadFactor;
    const int32_t k = a.interpolation;
    if (k != kResizeNearest && k != kResizeLinear && k != kResizeCubic && k != kResizeLanczos)
        return kResizeBadInterpolation;
    if (!ValidLayout(a))
        return kResizeSizeError;
    return kResizeNoError;
}

int32_t FallBack(int32_t interpolation, int32_t srcWidth, int32_t srcHeight)
{
    const int32_t least = srcWidth < srcHeight ? srcWidth : srcHeight;
    if (least < 8 && interpolation == kResizeLanczos)
        interpolation = kResizeCubic;
    if (least < 4 && interpolation == kResizeCubic)
        interpolation = kResizeLinear;
    if (least < 2)
        interpolation = kResizeNearest;
    return interpolation;
}

// Effective destination size on one axis; a negative result is a status.
int64_t EffectiveSize(int32_t roiSize, double factor, int32_t dstSize)
{
    const double scaled = roiSize * factor + kEpsilon;
    if (!(scaled < static_cast<double>(kIntMax) + 1.0))
        return kResizeSizeError;
    const int64_t w = static_cast<int64_t>(scaled);
    if (w >= 1)
        return w < dstSize ? w : dstSize;
    return scaled < 0.5 ? kResizeEmptyDestination : 1;
}

// One axis of the mapping: integer part and fraction per destination position.
struct AxisPosition {
    int64_t index;
    double fraction;
};

template <class F>
void WalkAxis(int32_t kind, int32_t roiSize, double factor, int64_t count, F&& visit)
{
    double x0 = 0.0;
    double s = 0.0;
    if (kind == kNearestKind) {
        x0 = 0.5 / factor;
        s = 1.0 / factor;
    } else if (roiSize * factor > 1.0) {
        s = (roiSize - 1) / (roiSize * factor - 1.0);
    }
    double x = x0;
    for (int64_t j = 0; j < count; ++j) {
        const int64_t i = static_cast<int64_t>(x + kEpsilon);
        visit(j, AxisPosition{i, x - static_cast<double>(i)});
        x += s;
    }
}

struct Tables {
    ResizeRowOffset* rowIndex = nullptr;
    int32_t* colIndex = nullptr;
    void* rowWeights = nullptr;
    void* colWeights = nullptr;
    void* buffers[2] = {nullptr, nullptr};

    ~Tables()
    {
        ResizeAlignedFree(rowIndex);
        ResizeAlignedFree(colIndex);
        ResizeAlignedFree(rowWeights);
        ResizeAlignedFree(colWeights);
        ResizeAlignedFree(buffers[0]);
        ResizeAlignedFree(buffers[1]);
    }
};

struct Plan {
    int32_t kind;
    int32_t roiWidth, roiHeight;  // clipped
    int64_t width, height;        // effective destination size
    int32_t srcStepSamples, dstStepSamples;
    int32_t colMultiplier;  // pixelStep for interleaved multi-channel, else 1
};

// Nearest: the index of each position, kept inside the clipped region.
void FillNearest(const ResizeCoreArgs& a, const Plan& p, Tables& t)
{
    WalkAxis(kNearestKind, p.roiHeight, a.yFactor, p.height, [&](int64_t j, AxisPosition pos) {
        const int64_t i = pos.index < p.roiHeight ? pos.index : p.roiHeight - 1;
        t.rowIndex[j] = static_cast<ResizeRowOffset>(i) * p.srcStepSamples;
    });
    WalkAxis(kNearestKind, p.roiWidth, a.xFactor, p.width, [&](int64_t j, AxisPosition pos) {
        const int64_t i = pos.index < p.roiWidth ? pos.index : p.roiWidth - 1;
        t.colIndex[j] = static_cast<int32_t>(i * p.colMultiplier);
    });
}

// Linear: the anchor and the weight of the second tap; at the image's last row or column the
// anchor moves back one with full weight on the second tap so both taps stay in the image.
template <class Visit>
void WalkLinear(int32_t roiSize, double factor, int64_t count, int32_t roiOrigin, int32_t srcSize, Visit&& visit)
{
    const int64_t lastInRegion = static_cast<int64_t>(srcSize) - 1 - roiOrigin;
    WalkAxis(kLinearKind, roiSize, factor, count, [&](int64_t j, AxisPosition pos) {
        int64_t i = pos.index;
        double f = pos.fraction;
        if (i >= lastInRegion) {
            visit(j, lastInRegion - 1, 1.0, true);
            return;
        }
        visit(j, i, f, false);
    });
}

void FillLinear(const ResizeCoreArgs& a, const Plan& p, Tables& t)
{
    const bool fixed = a.dataType != kResize32f;
    WalkLinear(p.roiHeight, a.yFactor, p.height, a.roiY, a.srcHeight, [&](int64_t j, int64_t i, double f, bool edge) {
        t.rowIndex[j] = static_cast<ResizeRowOffset>(i) * p.srcStepSamples;
        if (fixed)
            static_cast<uint16_t*>(t.rowWeights)[j] =
                edge ? 16384 : static_cast<uint16_t>(static_cast<int32_t>(f * 16384 + kEpsilon));
        else
            static_cast<float*>(t.rowWeights)[j] = edge ? 1.0f : static_cast<float>(f);
    });
    WalkLinear(p.roiWidth, a.xFactor, p.width, a.roiX, a.srcWidth, [&](int64_t j, int64_t i, double f, bool edge) {
        t.colIndex[j] = static_cast<int32_t>(i * p.colMultiplier);
        if (fixed) {
            const uint16_t w = edge ? 16384 : static_cast<uint16_t>(static_cast<int32_t>(f * 16384 + kEpsilon));
            static_cast<uint16_t*>(t.colWeights)[2 * j] = static_cast<uint16_t>(16384 - w);
            static_cast<uint16_t*>(t.colWeights)[2 * j + 1] = w;
        } else {
            static_cast<float*>(t.colWeights)[j] = edge ? 1.0f : static_cast<float>(f);
        }
    });
}

ResizeStatus Allocate(const ResizeBuild& b, const ResizeCoreArgs& a, const Plan& p, Tables& t)
{
    // Row offsets are 64-bit: two 4-byte elements each.
    t.rowIndex = static_cast<ResizeRowOffset*>(b.alloc32(p.height * 2));
    t.colIndex = static_cast<int32_t*>(b.alloc32(p.width));
    if (!t.rowIndex || !t.colIndex)
        return kResizeNoMemory;
    if (p.kind == kNearestKind)
        return kResizeNoError;
    const bool fixed = a.dataType != kResize32f;
    const int64_t bufferCount = (p.width + 4) * (a.planar ? 1 : a.channels);
    if (fixed) {
        t.rowWeights = b.alloc16(p.height);
        t.colWeights = b.alloc16(2 * p.width);
        t.buffers[0] = b.alloc16(bufferCount);
        t.buffers[1] = b.alloc16(bufferCount);
    } else {
        t.rowWeights = b.alloc32(p.height);
        t.colWeights = b.alloc32(p.width);
        t.buffers[0] = b.alloc32(bufferCount);
        t.buffers[1] = b.alloc32(bufferCount);
    }
    if (!t.rowWeights || !t.colWeights || !t.buffers[0] || !t.buffers[1])
        return kResizeNoMemory;
    return kResizeNoError;
}

int32_t SlotFor(const ResizeCoreArgs& a, int32_t kind)
{
    int32_t slot = 3 * kind + a.dataType;
    if (a.planar || a.channels == 1)
        return slot + 3;
    if (kind == kNearestKind && a.channels == 4)
        return slot + 6;
    return slot;
}

bool SlotBuilt(const ResizeDriverTable& d, int32_t slot)
{
    if (slot < 9)
        return d.nearest[slot] != nullptr;
    if (slot < 15)
        return d.linear[slot - 9] != nullptr;
    return false;  // cubic and Lanczos drivers are not part of this library yet
}

void RunDriver(const ResizeDriverTable& d, const ResizeCoreArgs& a, const Plan& p, const Tables& t, int32_t slot,
               const void* src, void* dst, int32_t pixelStep, int32_t channels)
{
    const int32_t w = static_cast<int32_t>(p.width);
    const int32_t h = static_cast<int32_t>(p.height);
    if (slot < 9) {
        d.nearest[slot](src, dst, p.dstStepSamples, w, h, t.rowIndex, t.colIndex, pixelStep);
        return;
    }
    d.linear[slot - 9](src, dst, p.srcStepSamples, p.dstStepSamples, w, h, t.rowIndex, t.colIndex, t.rowWeights,
                       t.colWeights, t.buffers[0], t.buffers[1], pixelStep, channels);
    (void)a;
}

}  // namespace

ResizeStatus ResizeCoreRun(const ResizeBuild& b, const ResizeCoreArgs& a)
{
    if (const ResizeStatus s = CheckRequest(a); s != kResizeNoError)
        return s;
    const int32_t interpolation = FallBack(a.interpolation, a.srcWidth, a.srcHeight);
    Plan p{};
    p.kind = interpolation == kResizeNearest  ? kNearestKind
             : interpolation == kResizeLinear ? kLinearKind
             : interpolation == kResizeCubic  ? kCubicKind
                                              : kLanczosKind;
    p.roiWidth = static_cast<int32_t>(std::min<int64_t>(a.roiWidth, int64_t{a.srcWidth} - a.roiX));
    p.roiHeight = static_cast<int32_t>(std::min<int64_t>(a.roiHeight, int64_t{a.srcHeight} - a.roiY));
    p.width = EffectiveSize(p.roiWidth, a.xFactor, a.dstWidth);
    if (p.width < 0)
        return static_cast<ResizeStatus>(p.width);
    p.height = EffectiveSize(p.roiHeight, a.yFactor, a.dstHeight);
    if (p.height < 0)
        return static_cast<ResizeStatus>(p.height);
    const int32_t sampleShift = a.dataType == kResize8u ? 0 : a.dataType == kResize16u ? 1 : 2;
    p.srcStepSamples = a.srcStep >> sampleShift;
    p.dstStepSamples = a.dstStep >> sampleShift;
    p.colMultiplier = (!a.planar && a.channels > 1) ? a.pixelStep : 1;
    // Column offsets and destination rows are counted in 32-bit samples by the kernels.
    if (int64_t{a.srcWidth} * p.colMultiplier + 4 > kIntMax || (p.width + 4) * 4 > kIntMax)
        return kResizeSizeError;
    const int32_t slot = SlotFor(a, p.kind);
    if (!SlotBuilt(*b.drivers, slot))
        return kResizeBadInterpolation;

    Tables t;
    if (const ResizeStatus s = Allocate(b, a, p, t); s != kResizeNoError)
        return s;
    if (p.kind == kNearestKind)
        FillNearest(a, p, t);
    else
        FillLinear(a, p, t);

    const std::ptrdiff_t size = SampleSize(a.dataType);
    const std::ptrdiff_t rowOffset = static_cast<std::ptrdiff_t>(a.roiY) * a.srcStep;
    if (!a.planar) {
        const auto* src =
            static_cast<const uint8_t*>(a.src) + rowOffset + static_cast<std::ptrdiff_t>(a.roiX) * a.pixelStep * size;
        RunDriver(*b.drivers, a, p, t, slot, src, a.dst, a.pixelStep, a.channels);
        return kResizeNoError;
    }
    const auto* srcPlanes = static_cast<const uint8_t* const*>(a.src);
    auto* const* dstPlanes = static_cast<uint8_t* const*>(a.dst);
    for (int32_t plane = 0; plane < a.channels; ++plane) {
        const uint8_t* src = srcPlanes[plane] + rowOffset + static_cast<std::ptrdiff_t>(a.roiX) * size;
        RunDriver(*b.drivers, a, p, t, slot, src, dstPlanes[plane], 0, 0);
    }
    return kResizeNoError;
}

ResizeStatus ResizeEntryRun(ResizeCoreFn core, const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                            int32_t roiX, int32_t roiY, int32_t roiWidth, int32_t roiHeight, const void* dst,
                            int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                            int32_t interpolation, int32_t pixelStep, int32_t channels, bool planar)
{
    if (planar) {
        if (!src || !dst)
            return kResizeNullPointer;
        const auto* s = static_cast<const uint8_t* const*>(src);
        const auto* d = static_cast<uint8_t* const*>(dst);
        for (int32_t k = 0; k < channels; ++k)
            if (!s[k] || !d[k])
                return kResizeNullPointer;
    }
    // Supersampling has no path of its own yet: such a request reaches the core, which
    // refuses it once its earlier checks have passed.
    // A planar destination is a constant array of writable planes; the core writes the planes.
    return core(src, srcWidth, srcHeight, srcStep, roiX, roiY, roiWidth, roiHeight, const_cast<void*>(dst), dstStep,
                dstWidth, dstHeight, xFactor, yFactor, pixelStep, channels, kResize8u, planar ? 1 : 0, interpolation);
}

}  // namespace resize
