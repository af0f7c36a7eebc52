#pragma once
// Thumbnail resampling: the library's two-pass resampler (a table of 14-bit weights
// per destination sample, cubic kernels that widen with the reduction, a box
// pre-reduction for strong reductions) and the road through the image resizer.
//
// Failures are errors (ThumbError, or CSystemError 14 for memory): an empty result
// only ever means that there was nothing to do.
//
// Threading: everything is per call; the pixel routines are read-only tables.

#include <cstdint>
#include <memory>
#include <vector>

#include "thumbmeta/Pixels.h"

namespace ThumbMetaLib {

// The interpolation of the resizer road.
enum class ResizerChoice : uint32_t { kNearest = 0, kLinear = 1, kCubic = 2 };

// The two-pass resampler's kernels; kNearestIndex plans pick one source sample.
enum class FilterKind : uint32_t {
    kNearestIndex = 0,
    kLinear = 1,
    kCubic = 2,
    kWideCubic = 3,
    kWideCubicAdaptive = 4,
};

// Keys cubic.
double CubicKernel(double x, double a);

class ResampleFilter {
public:
    explicit ResampleFilter(FilterKind kind);

    // Builds the table for scale 1 unless it is already there (kLinear builds lazily).
    void RequestUnscaled();
    // Builds the widened table for the ratio r of destination to filtered samples and
    // the overall scale s (which picks the cubic parameter).
    void BuildScaled(double r, double s);
    // The weight table followed by 8 zero weights; builds the unscaled table first
    // when there is none.
    void CopyWeights(int16_t& outTaps, std::vector<int16_t>& holder);

    int16_t taps = 0;
    std::vector<int16_t> weights;  // 128 phases x taps
    int16_t capacity = 0;
    FilterKind kind;
    double key = -10.0;
    double p1, p2, p3;  // width divisor, cubic parameter at scale 1 and at scale 1/4

private:
    void Allocate();
    void BuildUnscaled();
};

class TResizeTable {
public:
    virtual ~TResizeTable();
    static std::unique_ptr<TResizeTable> Create(FilterKind kind, int32_t destinationSize, int32_t sourceSize, double a0,
                                                double a1, double b0, double b1);

    FilterKind kind = FilterKind::kNearestIndex;
    std::unique_ptr<ResampleFilter> filter;
    int32_t sourceSize = 0;
    int32_t destinationSize = 0;
    int32_t intermediateSize = 0;
    uint32_t indexOrigin = 0;
    std::vector<int32_t> starts;
    std::vector<uint8_t> phases;
    std::vector<int32_t> counts;
    uint8_t box = 0;
    uint8_t filtering = 0;
};

struct ResampleRect {
    int32_t left, top, right, bottom;
};

std::shared_ptr<Pixels> ResamplePixels(int32_t width, int32_t height, ScaleChoice choice, bool allowEnlarge,
                                       const std::shared_ptr<Pixels>& source);
// New pixels made by the image resizer (also the image sink's entry); a source without memory, a layout or channel
// count that no resizer entry takes, and a resizer failure raise ThumbError.
std::shared_ptr<Pixels> ResizeWithResizer(int32_t width, int32_t height, ResizerChoice choice, bool allowEnlarge,
                                          const std::shared_ptr<Pixels>& source);
// The resizer's status. Pixel step 1 takes the planar entries (P3, P4) or C1; any other
// step the interleaved C3 or C4. A combination with no entry raises ThumbError.
[[nodiscard]] int32_t CallResizer(ResizerChoice choice, int32_t sourceRowStep, int32_t pixelStep, uint32_t channels,
                                  const uint8_t* const* sourcePlanes, int32_t destinationRowStep,
                                  uint8_t* const* destinationPlanes, const ResampleRect& source,
                                  const ResampleRect& destination);
// Tests only: replaces CallResizer on the resizer road (null restores it).
using ResizerCall = int32_t (*)(ResizerChoice, int32_t, int32_t, uint32_t, const uint8_t* const*, int32_t,
                                uint8_t* const*, const ResampleRect&, const ResampleRect&);
void SetResizerCallForTesting(ResizerCall call);

// Interleaved sources of 1, 3 or 4 bytes a pixel are filtered as whole pixels and give
// interleaved pixels in the same byte order (one-byte pixels: one plane); other
// sources give planar pixels, a plane at a time.
std::shared_ptr<Pixels> TwoPassResample(int32_t width, int32_t height, FilterKind kind, bool allowEnlarge,
                                        const std::shared_ptr<Pixels>& source);
// Tests only: the generic build of the interleaved road's sums instead of the vector one.
void SetGenericResampleKernelsForTesting(bool generic);

enum class Axis { kHorizontal, kVertical };
// Writes every row (horizontal) or column (vertical) of one destination plane.
void ResamplePass(Axis axis, const TResizeTable& plan, uint32_t sourcePlane, uint32_t destinationPlane, Pixels& source,
                  Pixels& destination);
inline void HorizontalPass(const TResizeTable& plan, uint32_t sourcePlane, uint32_t destinationPlane, Pixels& source,
                           Pixels& destination)
{
    ResamplePass(Axis::kHorizontal, plan, sourcePlane, destinationPlane, source, destination);
}
inline void VerticalPass(const TResizeTable& plan, uint32_t sourcePlane, uint32_t destinationPlane, Pixels& source,
                         Pixels& destination)
{
    ResamplePass(Axis::kVertical, plan, sourcePlane, destinationPlane, source, destination);
}
// Copies one plane of the rectangle (which may reach outside the source) into the
// buffer; replicates the edges into the outside part when asked. A source without
// memory, a plane it does not have, or a rectangle that misses it raises ThumbError.
void FetchSourceRect(const ResampleRect& rect, uint8_t* buffer, int32_t stride, bool replicate, uint32_t plane,
                     Pixels& source);

}  // namespace ThumbMetaLib
