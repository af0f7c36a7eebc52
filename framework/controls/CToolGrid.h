// A grid of tool buttons: cells of 25 x 21 pixels with one pixel between them, optionally
// with a divider line along one side that the cell margins leave room for. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CGridPane.h"

namespace Tarvik {

enum : int32_t {
    kToolFrame_Normal = 0,
    kToolFrame_LDiv = 1,
    kToolFrame_TDiv = 2,
    kToolFrame_RDiv = 3,
    kToolFrame_BDiv = 4,
};

class CToolGrid : public CGridPane {
public:
    // Cells from "cell_count_x", "cell_count_y" or "cell_count"; divider from "tool_frame".
    CToolGrid(CView* parent, const CViewParams& params);
    ~CToolGrid() override;

    // The divider, then whatever lies behind the grid inside it.
    void Draw(const CRegion& region) override;

    // The cell margins a tool frame needs: 4 next to a left or top divider, 3 next to a right
    // or bottom one, 1 on the two sides beside it; none for other values.
    static Rect GetToolFrameInsets(int32_t toolFrame);
    // The frame style of the divider; empty for other values.
    static int32_t GetToolFrameStyle(int32_t toolFrame);

    int32_t GetToolFrame() const { return toolFrame_; }

private:
    int32_t toolFrame_ = kToolFrame_Normal;
};

template <>
struct PaneBuilderParent<CToolGrid> {
    using type = CGridPane;
};
template <>
void CPaneBuilder<CToolGrid>::DefineConstants(CViewParams& params);
// An unset width is columns x 26 + the side margins - 1, an unset height rows x 22 +
// the top and bottom margins - 1.
template <>
void CPaneBuilder<CToolGrid>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
