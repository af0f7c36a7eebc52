// A container that divides its interior into a fixed grid of equal cells and offers cell k,
// counted row by row, as interior kind k to its children ("frame_interior"). It draws nothing
// of its own. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"

namespace Tarvik {

struct GridCount {
    int32_t columns = 1;
    int32_t rows = 1;
};

struct GridSize {
    int32_t x = 0;
    int32_t y = 0;
};

class CGridPane : public CPane {
public:
    // Margins from the "frame_size" keys, the grid from the "cell_count", "cell_size" and
    // "cell_spacing" keys.
    CGridPane(CView* parent, const CViewParams& params);
    CGridPane(CView* parent, const CViewParams& params, GridCount count, GridSize cellSize, GridSize spacing,
              const Rect& margins, bool mostDerived = true);
    ~CGridPane() override;

    // Cell (kind mod columns, kind div columns); an empty rectangle at the grid's origin
    // without columns or rows.
    void GetInteriorOfKind(Rect& out, int32_t kind) const override;
    virtual void GetGridCellRect(int32_t column, int32_t row, Rect& out) const;

    const Rect& GetMargins() const { return margins_; }
    GridCount GetCellCount() const { return count_; }
    GridSize GetCellSize() const { return cellSize_; }
    GridSize GetSpacing() const { return spacing_; }

private:
    Rect margins_{};
    GridCount count_{};
    GridSize cellSize_{1, 1};
    GridSize spacing_{};
};

// The size a grid needs along one axis: spacing between the cells, the cells and the two
// margins; kept within the coordinate range whatever the layout says.
int32_t GridExtent(int32_t count, int32_t cell, int32_t spacing, int32_t marginBefore, int32_t marginAfter);

// An unset width or height is what the grid needs, then the cushions.
template <>
void CPaneBuilder<CGridPane>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
