/*
 * Turns layout parameters into a grid of equal cells and works out where each cell lies inside the
 * pane's interior. The same four readers feed the constructor and the builder's Measure, so the
 * size reserved for the grid and the cells placed in it come from the same numbers.
 * GetInteriorOfKind splits a kind into column and row and leaves the rectangle to GetGridCellRect.
 */
#include "framework/panes/CGridPane.h"

#include <algorithm>
#include <cstdint>

#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// Layout numbers are untrusted: every sum is made in 64 bits and kept within this range.
constexpr int64_t kGridCoordinateLimit = int64_t{1} << 28;

int32_t ClampGrid(int64_t value)
{
    return static_cast<int32_t>(std::clamp(value, -kGridCoordinateLimit, kGridCoordinateLimit));
}

GridCount ReadGridCount(const CViewParams& params)
{
    return GridCount{ReadCellCountX(params, 1), ReadCellCountY(params, 1)};
}

GridSize ReadGridCellSize(const CViewParams& params)
{
    return GridSize{ReadCellSizeX(params, 1), ReadCellSizeY(params, 1)};
}

GridSize ReadGridSpacing(const CViewParams& params)
{
    return GridSize{ReadCellSpacingX(params, 0), ReadCellSpacingY(params, 0)};
}

Rect ReadGridMargins(const CViewParams& params)
{
    return Rect{ReadFrameSizeLeft(params, 0), ReadFrameSizeTop(params, 0), ReadFrameSizeRight(params, 0),
                ReadFrameSizeBottom(params, 0)};
}

}  // namespace

int32_t GridExtent(int32_t count, int32_t cell, int32_t spacing, int32_t marginBefore, int32_t marginAfter)
{
    // Clamping the count before it multiplies keeps each product near 2^59 at most, so the sum
    // fits in 64 bits. Three cells of 20 with spacing 4 and margins of 5 need 4 * 2 + 20 * 3 + 5 +
    // 5 = 78.
    const int64_t n = std::clamp<int64_t>(count, -kGridCoordinateLimit, kGridCoordinateLimit);
    return ClampGrid(int64_t{spacing} * (n - 1) + int64_t{cell} * n + marginBefore + marginAfter);
}

CGridPane::CGridPane(CView* parent, const CViewParams& params)
    : CGridPane(parent, params, ReadGridCount(params), ReadGridCellSize(params), ReadGridSpacing(params),
                ReadGridMargins(params))
{
}

CGridPane::CGridPane(CView* parent, const CViewParams& params, GridCount count, GridSize cellSize, GridSize spacing,
                     const Rect& margins, bool /*mostDerived*/)
    : CPane(parent, params), margins_(margins), count_(count), cellSize_(cellSize), spacing_(spacing)
{
}

CGridPane::~CGridPane()
{
    Release();
}

void CGridPane::GetInteriorOfKind(Rect& out, int32_t kind) const
{
    // A negative kind names no cell either.
    if (count_.columns >= 1 && count_.rows >= 1 && kind >= 0) {
        // The test above keeps the divisor at 1 or more. With 3 columns, kind 7 is column 1 of row
        // 2, both counted from 0.
        GetGridCellRect(kind % count_.columns, kind / count_.columns, out);
        return;
    }
    Rect interior;
    GetInterior(interior);
    const int32_t left = ClampGrid(int64_t{interior.left} + margins_.left);
    const int32_t top = ClampGrid(int64_t{interior.top} + margins_.top);
    out = Rect{left, top, left, top};
}

void CGridPane::GetGridCellRect(int32_t column, int32_t row, Rect& out) const
{
    Rect interior;
    GetInterior(interior);
    // One step is a cell plus its spacing: interior left 10, margin 5, cell 20 and spacing 4 put
    // column 2 at 10 + 5 + 24 * 2 = 63, ending at 83.
    const int64_t left = int64_t{interior.left} + margins_.left + (int64_t{spacing_.x} + cellSize_.x) * column;
    const int64_t top = int64_t{interior.top} + margins_.top + (int64_t{spacing_.y} + cellSize_.y) * row;
    out = Rect{ClampGrid(left), ClampGrid(top), ClampGrid(left + cellSize_.x), ClampGrid(top + cellSize_.y)};
}

template <>
void CPaneBuilder<CGridPane>::Measure(CView* container, CViewParams& params)
{
    // A side set in the layout stays as given. The computed ones must be in params before the base
    // Measure runs, because it works on the same object.
    if (params.width == CViewParams::kUnset || params.height == CViewParams::kUnset) {
        const GridCount count = ReadGridCount(params);
        const GridSize cell = ReadGridCellSize(params);
        const GridSize spacing = ReadGridSpacing(params);
        const Rect margins = ReadGridMargins(params);
        if (params.width == CViewParams::kUnset)
            params.width = GridExtent(count.columns, cell.x, spacing.x, margins.left, margins.right);
        if (params.height == CViewParams::kUnset)
            params.height = GridExtent(count.rows, cell.y, spacing.y, margins.top, margins.bottom);
    }
    CPaneBuilder<CPane>::Measure(container, params);
}

}  // namespace Tarvik
