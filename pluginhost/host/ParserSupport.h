#pragma once
// The parser support suite's geometry: size fitting and page matrices, kept apart from
// the graphics manager so that they can be checked on plain numbers.

#include <cstdint>

namespace Honeyvine {

struct FitRect {
    int32_t left, top, right, bottom;
};

// Fits a rectangle's aspect into a box, centred (zero or negative sizes become lines or a point).
FitRect FitRectInto(const FitRect& box, const FitRect& rect);
// Keeps a render within 1024 x 1024 pixels, keeping its aspect.
void FitRenderSize(int32_t& width, int32_t& height);

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct PageMatrix {
    float a, b, c, d, tx, ty;
};
// The matrix that applies `second` first and `first` after it.
PageMatrix ConcatMatrix(const PageMatrix& first, const PageMatrix& second);
// Maps the box (left, bottom, right, top) onto width x height pixels, top-left at (0, 0), y downwards.
PageMatrix PageMatrixFor(int32_t width, int32_t height, float left, float bottom, float right, float top);

}  // namespace Honeyvine
