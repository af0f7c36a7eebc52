#pragma once
// Thumbnail resampling: the library's two-pass resampler (a table of 14-bit weights
// per destination sample, cubic kernels that widen with the reduction, a box
// pre-reduction for strong reductions) and the road through the image resizer.
//
// Threading: everything is per call; the pixel routines are read-only tables.

#include <cstdint>
#include <memory>
#include <vector>

#include "thumbmeta/Pixels.h"

namespace ThumbMetaLib {

// Keys cubic.
double CubicKernel(double x, double a);

class ResampleFilter {
public:
    explicit ResampleFilter(uint32_t kind);

    // Builds the table for scale 1 unless it is already there (kind 1 builds lazily).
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
    uint32_t kind;
    double key = -10.0;
    double p1, p2, p3;

private:
    void Allocate();
    void BuildUnscaled();
};

class TResizeTable {
public:
    virtual ~TResizeTable();
    static std::unique_ptr<TResizeTable> Create(uint32_t kind, int32_t destinationSize, int32_t sourceSize, double a0,
                                                double a1, double b0, double b1);

    uint32_t kind = 0;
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

std::shared_ptr<Pixels> ResamplePixels(int32_t width, int32_t height, uint32_t choice, bool allowEnlarge,
                                       const std::shared_ptr<Pixels>& source);
std::shared_ptr<Pixels> ResizePixels(int32_t width, int32_t height, uint32_t choice, bool allowEnlarge,
                                     const std::shared_ptr<Pixels>& source);
std::shared_ptr<Pixels> ResizeWithResizer(int32_t width, int32_t height, uint32_t choice, bool allowEnlarge,
                                          const std::shared_ptr<Pixels>& source);
int32_t CallResizer(uint32_t choice, int32_t sourceRowStep, int32_t pixelStep, uint32_t channels,
                    const uint8_t* const* sourcePlanes, int32_t destinationRowStep, uint8_t* const* destinationPlanes,
                    const ResampleRect& source, const ResampleRect& destination);
std::shared_ptr<Pixels> TwoPassResample(int32_t width, int32_t height, uint32_t kind, bool allowEnlarge,
                                        const std::shared_ptr<Pixels>& source);
void HorizontalPass(const TResizeTable& plan, uint32_t sourcePlane, uint32_t destinationPlane, Pixels& source,
                    Pixels& destination);
void VerticalPass(const TResizeTable& plan, uint32_t sourcePlane, uint32_t destinationPlane, Pixels& source,
                  Pixels& destination);
// Copies one plane of the rectangle (which may reach outside the source) into the
// buffer; replicates the edges into the outside part when asked.
void FetchSourceRect(const ResampleRect& rect, uint8_t* buffer, int32_t stride, bool replicate, uint32_t plane,
                     Pixels& source);

}  // namespace ThumbMetaLib
