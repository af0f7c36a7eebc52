// The resize core that all five builds run: checks, kind fallback, clipping, destination size,
// index and weight tables, working buffers, one driver call (or one per plane).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "resize/ResizeInternal.h"

namespace resize {
namespace {

// Resamples a region of an image into a destination, with one body of code for every build; what
// differs per build comes in through ResizeBuild: allocators, weight function, drivers and
// supersampling kernels. ResizeEntryRun sends a request to supersampling or to the core.
// ResizeCoreRun checks it, derives a Plan, allocates Tables, fills them by walking each axis once,
// and hands them to a driver that moves the pixels. Table offsets count from the region's origin,
// so the source pointer is moved there first. ResizeSuperSampleRun shares the checks and the size
// rule but needs no tables.
constexpr double kEpsilon = 1e-7;
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

// Three times a kind is the first driver slot of that kind: 0, 9, 15 and 21. SlotBuilt and
// RunDriver subtract these offsets again, so the values can only change together with them.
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

// The order of the tests decides which status a request with several faults gets. Supersampling
// passes checkKind as false, because its interpolation value is not among those accepted here.
ResizeStatus CheckRequest(const ResizeCoreArgs& a, bool checkKind = true)
{
    if (!a.src || !a.dst)
        return kResizeNullPointer;
    if (a.srcWidth <= 0 || a.srcHeight <= 0 || a.roiX < 0 || a.roiY < 0 || a.roiWidth <= 0 || a.roiHeight <= 0)
        return kResizeSizeError;
    // Only the region's origin has to lie in the image; a region running past the right or bottom
    // edge is clipped later. This status is positive, yet it ends the run like an error.
    if (a.roiX >= a.srcWidth || a.roiY >= a.srcHeight)
        return kResizeRoiOutside;
    if (a.dstWidth <= 0 || a.dstHeight <= 0)
        return kResizeSizeError;
    // A factor that is not a number is refused here too (written as "not greater than 0").
    if (!(a.xFactor > 0) || !(a.yFactor > 0))
        return kResizeBadFactor;
    const int32_t k = a.interpolation;
    if (checkKind && k != kResizeNearest && k != kResizeLinear && k != kResizeCubic && k != kResizeLanczos)
        return kResizeBadInterpolation;
    if (!ValidLayout(a))
        return kResizeSizeError;
    return kResizeNoError;
}

// The tests run in sequence, so a request can drop several steps: Lanczos on a 3 by 100 image
// becomes cubic, then linear. The whole image's size counts, not the region's, since taps may
// leave the region but not the image.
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
    // The small addition keeps a product that rounding left just under a whole number from losing
    // a pixel: 100 * 0.29 gives 28.999999999999996, which has to count as 29.
    const double scaled = roiSize * factor + kEpsilon;
    if (!(scaled < static_cast<double>(kIntMax) + 1.0))
        return kResizeSizeError;
    const int64_t w = static_cast<int64_t>(scaled);
    if (w >= 1)
        return w < dstSize ? w : dstSize;
    // Below one pixel the size is rounded: three source pixels at factor 0.2 scale to 0.6 and give
    // one pixel, while at 0.1 they scale to 0.3 and the destination is empty.
    return scaled < 0.5 ? kResizeEmptyDestination : 1;
}

// One axis of the mapping: integer part and fraction per destination position.
struct AxisPosition {
    int64_t index;
    double fraction;
};

// Nearest samples at pixel centres: factor 0.5 starts at 1 and steps by 2, giving 1, 3, 5. The
// other kinds map first to first and last to last: four pixels at factor 2 step by 3/7, so
// position 7 lands on 3. If the scaled size is not above 1 the step stays 0, which avoids a
// division by zero.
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
        // A position that rounding left just below a whole number counts as that number, so the
        // fraction handed on can be slightly negative, down to about -1e-7.
        const int64_t i = static_cast<int64_t>(x + kEpsilon);
        visit(j, AxisPosition{i, x - static_cast<double>(i)});
        x += s;
    }
}

// Owns the working memory of one run, so any return from ResizeCoreRun releases it. It must not be
// copied, as both copies would free the same blocks. Tables that a kind does not use stay null, so
// ResizeAlignedFree has to accept null.
struct Tables {
    ResizeRowOffset* rowIndex = nullptr;
    int32_t* colIndex = nullptr;
    void* rowWeights = nullptr;
    void* colWeights = nullptr;
    void* rowFractions = nullptr;  // Lanczos: the positions the weights come from
    void* colFractions = nullptr;
    void* buffers[6] = {};

    ~Tables()
    {
        ResizeAlignedFree(rowIndex);
        ResizeAlignedFree(colIndex);
        ResizeAlignedFree(rowWeights);
        ResizeAlignedFree(colWeights);
        ResizeAlignedFree(rowFractions);
        ResizeAlignedFree(colFractions);
        for (void* b : buffers)
            ResizeAlignedFree(b);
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
    // The clamp matters at the smallest sizes: two rows at factor 0.25 scale to 0.5 and still give
    // one destination row, whose position 0.5 / 0.25 is 2, one past the last row.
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
    // Counted from the region's origin but marking the image's end: with ten columns and origin 4
    // it is 5, and index 5 yields anchor 4 with full weight on the next tap, image column 9. If
    // the region starts on the last column the anchor is -1, still a column of the image.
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

// Integer samples get fixed-point weights in which 16384 is 1.0, float samples get floats. Rows
// keep only the second tap's weight, as do float columns; fixed-point columns keep both, hence the
// doubled size in Allocate.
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
            // Each pair adds up to exactly 16384, so the weights do not brighten or darken a flat
            // area: a fraction of 0.25 gives 12288 and 4096.
            static_cast<uint16_t*>(t.colWeights)[2 * j] = static_cast<uint16_t>(16384 - w);
            static_cast<uint16_t*>(t.colWeights)[2 * j + 1] = w;
        } else {
            static_cast<float*>(t.colWeights)[j] = edge ? 1.0f : static_cast<float>(f);
        }
    });
}

// Cubic: the anchor r and the position relative to it, the four taps being r - 1 to r + 2. At
// the image's first, second-last and last row or column the anchor moves inwards (positions
// -1..0, 1..2 and exactly 2); any anchor is then kept within 1 .. size - 3 of the image so that
// no tap leaves it, whatever the region.
template <class Visit>
void WalkCubic(int32_t roiSize, double factor, int64_t count, int32_t roiOrigin, int32_t srcSize, Visit&& visit)
{
    // With ten rows and origin 0, index 0 with fraction 0.3 becomes anchor 1 at -0.7, index 8 with
    // 0.4 becomes anchor 7 at 1.4, and index 9 becomes anchor 7 at 2. FallBack keeps images of
    // fewer than four rows or columns away from here, so the range 1 .. size - 3 is not empty.
    WalkAxis(kCubicKind, roiSize, factor, count, [&](int64_t j, AxisPosition pos) {
        const int64_t a = roiOrigin + pos.index;
        int64_t r = pos.index;
        double t = pos.fraction;
        if (a >= int64_t{srcSize} - 1) {
            r = pos.index - 2;
            t = 2.0;
        } else if (a == 0) {
            r = pos.index + 1;
            t = pos.fraction - 1.0;
        } else if (a == int64_t{srcSize} - 2) {
            r = pos.index - 1;
            t = pos.fraction + 1.0;
        }
        const int64_t lowest = 1 - int64_t{roiOrigin};
        const int64_t highest = int64_t{srcSize} - 3 - roiOrigin;
        if (r < lowest) {
            // Whatever the anchor moves by is added to the offset, so their sum, the sampled
            // position, does not change.
            t += static_cast<double>(r - lowest);
            r = lowest;
        } else if (r > highest) {
            t += static_cast<double>(r - highest);
            r = highest;
        }
        visit(j, r, static_cast<float>(t));
    });
}

// Stores one float per position for every sample type: the offset from the anchor, not the four
// tap weights themselves.
void FillCubic(const ResizeCoreArgs& a, const Plan& p, Tables& t)
{
    WalkCubic(p.roiHeight, a.yFactor, p.height, a.roiY, a.srcHeight, [&](int64_t j, int64_t r, float f) {
        t.rowIndex[j] = static_cast<ResizeRowOffset>(r) * p.srcStepSamples;
        static_cast<float*>(t.rowWeights)[j] = f;
    });
    WalkCubic(p.roiWidth, a.xFactor, p.width, a.roiX, a.srcWidth, [&](int64_t j, int64_t r, float f) {
        t.colIndex[j] = static_cast<int32_t>(r * p.colMultiplier);
        static_cast<float*>(t.colWeights)[j] = f;
    });
}

// Lanczos: the anchors as they are (the drivers replicate the image's edges) and six weights per
// position from the build's weight function, columns first.
void FillLanczos(const ResizeBuild& b, const ResizeCoreArgs& a, const Plan& p, Tables& t)
{
    auto* rowFractions = static_cast<float*>(t.rowFractions);
    auto* colFractions = static_cast<float*>(t.colFractions);
    WalkAxis(kLanczosKind, p.roiHeight, a.yFactor, p.height, [&](int64_t j, AxisPosition pos) {
        t.rowIndex[j] = static_cast<ResizeRowOffset>(pos.index) * p.srcStepSamples;
        rowFractions[j] = static_cast<float>(pos.fraction);
    });
    WalkAxis(kLanczosKind, p.roiWidth, a.xFactor, p.width, [&](int64_t j, AxisPosition pos) {
        t.colIndex[j] = static_cast<int32_t>(pos.index * p.colMultiplier);
        colFractions[j] = static_cast<float>(pos.fraction);
    });
    b.lanczosWeights(colFractions, static_cast<int32_t>(p.width), static_cast<float*>(t.colWeights));
    b.lanczosWeights(rowFractions, static_cast<int32_t>(p.height), static_cast<float*>(t.rowWeights));
}

// On failure whatever has been obtained stays in t, and its destructor frees it.
ResizeStatus Allocate(const ResizeBuild& b, const ResizeCoreArgs& a, const Plan& p, Tables& t)
{
    // Row offsets are 64-bit: two 4-byte elements each.
    t.rowIndex = static_cast<ResizeRowOffset*>(b.alloc32(p.height * 2));
    t.colIndex = static_cast<int32_t*>(b.alloc32(p.width));
    if (!t.rowIndex || !t.colIndex)
        return kResizeNoMemory;
    if (p.kind == kNearestKind)
        return kResizeNoError;
    // Four samples more than the width for each channel that one driver call handles: width 100
    // takes 312 for three interleaved channels but 104 for planes, which run one at a time with
    // the same buffers.
    const int64_t bufferCount = (p.width + 4) * (a.planar ? 1 : a.channels);
    if (p.kind == kCubicKind || p.kind == kLanczosKind) {
        const bool lanczos = p.kind == kLanczosKind;
        const int64_t perPosition = lanczos ? 6 : 1;
        t.rowWeights = b.alloc32(perPosition * p.height);
        t.colWeights = b.alloc32(perPosition * p.width);
        if (!t.rowWeights || !t.colWeights)
            return kResizeNoMemory;
        if (lanczos) {
            t.rowFractions = b.alloc32(p.height);
            t.colFractions = b.alloc32(p.width);
            if (!t.rowFractions || !t.colFractions)
                return kResizeNoMemory;
        }
        for (int k = 0; k < (lanczos ? 6 : 4); ++k)
            if (!(t.buffers[k] = b.alloc32(bufferCount)))
                return kResizeNoMemory;
        return kResizeNoError;
    }
    const bool fixed = a.dataType != kResize32f;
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

// Within a kind the interleaved layouts come first, then single planes, and for nearest alone a
// third group for four channels. Nearest drivers are passed no channel count, whereas the other
// kinds are.
int32_t SlotFor(const ResizeCoreArgs& a, int32_t kind)
{
    int32_t slot = 3 * kind + a.dataType;
    if (a.planar || a.channels == 1)
        return slot + 3;
    if (kind == kNearestKind && a.channels == 4)
        return slot + 6;
    return slot;
}

// The ranges must match those in RunDriver, which calls through the pointer without testing it. A
// null entry means that the build has no such driver.
bool SlotBuilt(const ResizeDriverTable& d, int32_t slot)
{
    if (slot < 9)
        return d.nearest[slot] != nullptr;
    if (slot < 15)
        return d.linear[slot - 9] != nullptr;
    if (slot < 21)
        return d.cubic[slot - 15] != nullptr;
    return slot < 27 && d.lanczos[slot - 21] != nullptr;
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
    if (slot < 15) {
        d.linear[slot - 9](src, dst, p.srcStepSamples, p.dstStepSamples, w, h, t.rowIndex, t.colIndex, t.rowWeights,
                           t.colWeights, t.buffers[0], t.buffers[1], pixelStep, channels);
        return;
    }
    auto* const* buffers = reinterpret_cast<float* const*>(t.buffers);
    const auto* rowWeights = static_cast<const float*>(t.rowWeights);
    const auto* colWeights = static_cast<const float*>(t.colWeights);
    if (slot < 21) {
        d.cubic[slot - 15](src, dst, p.srcStepSamples, p.dstStepSamples, w, h, t.rowIndex, t.colIndex, rowWeights,
                           colWeights, buffers[0], buffers[1], buffers[2], buffers[3], pixelStep, channels);
        return;
    }
    // Lanczos anchors are not moved inwards, so the driver is told how far the image extends
    // around the region's origin: with 100 columns and roiX 30 it gets 30 and 70.
    d.lanczos[slot - 21](src, dst, p.srcStepSamples, p.dstStepSamples, w, h, t.rowIndex, t.colIndex, rowWeights,
                         colWeights, buffers, a.roiX, a.roiY, a.srcWidth - a.roiX, a.srcHeight - a.roiY,
                         a.yFactor >= 1.0 ? 1 : 0, pixelStep, channels);
}

}  // namespace

// Everything that can refuse the request comes before the first driver call, so an error from here
// means that no pixel was written.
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
    // CheckRequest ensured that the origin lies inside the image, so the result is at least 1. A
    // region of 50 at origin 80 in an image 100 wide becomes 20, and factor 2 then yields at most
    // 40 columns.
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
    else if (p.kind == kLinearKind)
        FillLinear(a, p, t);
    else if (p.kind == kCubicKind)
        FillCubic(a, p, t);
    else
        FillLanczos(b, a, p, t);

    const std::ptrdiff_t size = SampleSize(a.dataType);
    // Uses the byte step as passed and not srcStepSamples, because the pointers below are byte
    // pointers.
    const std::ptrdiff_t rowOffset = static_cast<std::ptrdiff_t>(a.roiY) * a.srcStep;
    if (!a.planar) {
        const auto* src =
            static_cast<const uint8_t*>(a.src) + rowOffset + static_cast<std::ptrdiff_t>(a.roiX) * a.pixelStep * size;
        RunDriver(*b.drivers, a, p, t, slot, src, a.dst, a.pixelStep, a.channels);
        return kResizeNoError;
    }
    const auto* srcPlanes = static_cast<const uint8_t* const*>(a.src);
    auto* const* dstPlanes = static_cast<uint8_t* const*>(a.dst);
    // One set of tables serves all the planes, as they share size, step and region. The drivers
    // get 0 for both pixel step and channels.
    for (int32_t plane = 0; plane < a.channels; ++plane) {
        const uint8_t* src = srcPlanes[plane] + rowOffset + static_cast<std::ptrdiff_t>(a.roiX) * size;
        RunDriver(*b.drivers, a, p, t, slot, src, dstPlanes[plane], 0, 0);
    }
    return kResizeNoError;
}

ResizeStatus ResizeSuperSampleRun(const ResizeBuild& b, const ResizeCoreArgs& a)
{
    if (const ResizeStatus s = CheckRequest(a, false); s != kResizeNoError)
        return s;
    const int64_t roiWidth = std::min<int64_t>(a.roiWidth, int64_t{a.srcWidth} - a.roiX);
    const int64_t roiHeight = std::min<int64_t>(a.roiHeight, int64_t{a.srcHeight} - a.roiY);
    const int64_t width = EffectiveSize(static_cast<int32_t>(roiWidth), a.xFactor, a.dstWidth);
    if (width < 0)
        return static_cast<ResizeStatus>(width);
    const int64_t height = EffectiveSize(static_cast<int32_t>(roiHeight), a.yFactor, a.dstHeight);
    if (height < 0)
        return static_cast<ResizeStatus>(height);
    if (!b.superSample)
        return kResizeBadInterpolation;
    const double xRatio = 1.0 / a.xFactor;
    const double yRatio = 1.0 / a.yFactor;
    const double areaScale = a.xFactor * a.yFactor;
    // The columns the kernel may read: those of the destination's footprints and one more, never
    // past the region. Rows likewise stop at the region's last row.
    const double columns = std::trunc((width + 1) * xRatio) + 1;
    // Ten destination columns at factor 0.4 give trunc(11 * 2.5) + 1 = 28, cut to the region's
    // width if that is less. The comparison is made in doubles, as a very small factor can push
    // the value beyond 32 bits.
    const int32_t srcColumns =
        columns < static_cast<double>(roiWidth) ? static_cast<int32_t>(columns) : static_cast<int32_t>(roiWidth);
    // A ratio that is not whole makes footprints cut through source pixels. 0 means whole on both
    // axes, 1 fractional in y, 2 in x and 3 in both: factors 0.5 and 0.4 give 1.
    const int32_t mode = (xRatio != std::trunc(xRatio) ? 2 : 0) + (yRatio != std::trunc(yRatio) ? 1 : 0);
    const std::ptrdiff_t size = SampleSize(a.dataType);
    const std::ptrdiff_t rowOffset = static_cast<std::ptrdiff_t>(a.roiY) * a.srcStep;
    const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    if (!a.planar) {
        // Kernels are grouped in threes per data type: one channel, three, four. Planes use the
        // first of the three.
        const int32_t layout = a.channels == 1 ? 0 : a.channels == 4 ? 2 : 1;
        const auto* src =
            static_cast<const uint8_t*>(a.src) + rowOffset + static_cast<std::ptrdiff_t>(a.roiX) * a.pixelStep * size;
        return b.superSample[3 * a.dataType + layout](src, a.dst, a.srcStep, a.dstStep, srcColumns,
                                                      static_cast<int32_t>(roiHeight), w, h, xRatio, yRatio, areaScale,
                                                      a.pixelStep, mode);
    }
    // Planes one by one; the first failure is the result.
    const auto* srcPlanes = static_cast<const uint8_t* const*>(a.src);
    auto* const* dstPlanes = static_cast<uint8_t* const*>(a.dst);
    for (int32_t plane = 0; plane < a.channels; ++plane) {
        const uint8_t* src = srcPlanes[plane] + rowOffset + static_cast<std::ptrdiff_t>(a.roiX) * size;
        const ResizeStatus s =
            b.superSample[3 * a.dataType](src, dstPlanes[plane], a.srcStep, a.dstStep, srcColumns,
                                          static_cast<int32_t>(roiHeight), w, h, xRatio, yRatio, areaScale, 1, mode);
        if (s != kResizeNoError)
            return s;
    }
    return kResizeNoError;
}

ResizeStatus ResizeEntryRun(ResizeCoreFn core, ResizeCoreFn superSample, const void* src, int32_t srcWidth,
                            int32_t srcHeight, int32_t srcStep, int32_t roiX, int32_t roiY, int32_t roiWidth,
                            int32_t roiHeight, const void* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                            double xFactor, double yFactor, int32_t interpolation, int32_t pixelStep, int32_t channels,
                            bool planar)
{
    // CheckRequest sees only the pointer to the plane array, so the planes themselves are tested
    // here, after the array pointers because the loop reads through them.
    if (planar) {
        if (!src || !dst)
            return kResizeNullPointer;
        const auto* s = static_cast<const uint8_t* const*>(src);
        const auto* d = static_cast<uint8_t* const*>(dst);
        for (int32_t k = 0; k < channels; ++k)
            if (!s[k] || !d[k])
                return kResizeNullPointer;
    }
    // A supersampling request that enlarges an axis reaches the core, which refuses it once its
    // earlier checks have passed. A factor that is not a number goes to supersampling, which
    // refuses it.
    // A planar destination is a constant array of writable planes; the callee writes the planes.
    if (interpolation == kResizeSuperSample && !(xFactor > 1.0) && !(yFactor > 1.0))
        return superSample(src, srcWidth, srcHeight, srcStep, roiX, roiY, roiWidth, roiHeight, const_cast<void*>(dst),
                           dstStep, dstWidth, dstHeight, xFactor, yFactor, pixelStep, channels, kResize8u,
                           planar ? 1 : 0, interpolation);
    return core(src, srcWidth, srcHeight, srcStep, roiX, roiY, roiWidth, roiHeight, const_cast<void*>(dst), dstStep,
                dstWidth, dstHeight, xFactor, yFactor, pixelStep, channels, kResize8u, planar ? 1 : 0, interpolation);
}

}  // namespace resize
