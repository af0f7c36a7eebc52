/*
 * Lays out a grid of tool buttons and paints the optional divider beside it. A tool frame value is
 * turned into cell margins for the base grid pane and into a frame style for Draw, so both
 * switches must cover the same values. The builder step works out unset sizes from the same cell,
 * spacing and margin figures that the constructor passes to the base, so a measured grid fits its
 * cells exactly.
 */
#include "framework/controls/CToolGrid.h"

#include <cstdint>

#include "framework/panes/CGraphic.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// Every cell of a tool grid, and the pixel between neighbours.
constexpr GridSize kToolCell{25, 21};
constexpr GridSize kToolSpacing{1, 1};

GridCount ReadToolGridCount(const CViewParams& params)
{
    return GridCount{ReadCellCountX(params, 1), ReadCellCountY(params, 1)};
}

}  // namespace

// The tool frame is read twice because the base needs the margins before toolFrame_ exists.
CToolGrid::CToolGrid(CView* parent, const CViewParams& params)
    : CGridPane(parent, params, ReadToolGridCount(params), kToolCell, kToolSpacing,
                GetToolFrameInsets(ReadToolFrame(params, kToolFrame_Normal))),
      toolFrame_(ReadToolFrame(params, kToolFrame_Normal))
{
}

CToolGrid::~CToolGrid()
{
    Release();
}

// Rect order is left, top, right, bottom. A divider side and the side opposite it add up to 4 or
// 3, the two others to 2.
Rect CToolGrid::GetToolFrameInsets(int32_t toolFrame)
{
    switch (toolFrame) {
        case kToolFrame_LDiv: return Rect{4, 1, 0, 1};
        case kToolFrame_TDiv: return Rect{1, 4, 1, 0};
        case kToolFrame_RDiv: return Rect{0, 1, 3, 1};
        case kToolFrame_BDiv: return Rect{1, 0, 1, 3};
        default: return Rect{0, 0, 0, 0};
    }
}

int32_t CToolGrid::GetToolFrameStyle(int32_t toolFrame)
{
    switch (toolFrame) {
        case kToolFrame_LDiv: return kDividerLeft;
        case kToolFrame_TDiv: return kDividerTop;
        case kToolFrame_RDiv: return kDividerRight;
        case kToolFrame_BDiv: return kDividerBottom;
        default: return kFrameEmpty;
    }
}

void CToolGrid::Draw(const CRegion& region)
{
    Rect interior;
    GetInterior(interior);
    // The frame graphic mirrors left and right dividers itself under a right-to-left interface.
    CFrameGraphic divider(interior, GetToolFrameStyle(toolFrame_));
    if (CSystemPort* port = GetPort())
        port->DrawObject(divider);
    // Only the part inside the divider shows the parent, so the line just drawn is not painted
    // over.
    CRegion inner(divider.GetInnerRect());
    CRegion behind;
    if (CRegion::Intersect(region, inner, behind) && !behind.IsEmpty())
        DrawParentBehind(behind);
}

template <>
void CPaneBuilder<CToolGrid>::DefineConstants(CViewParams& params)
{
    params.DefineConstant("kToolFrame_Normal", kToolFrame_Normal);
    params.DefineConstant("kToolFrame_LDiv", kToolFrame_LDiv);
    params.DefineConstant("kToolFrame_TDiv", kToolFrame_TDiv);
    params.DefineConstant("kToolFrame_RDiv", kToolFrame_RDiv);
    params.DefineConstant("kToolFrame_BDiv", kToolFrame_BDiv);
}

template <>
void CPaneBuilder<CToolGrid>::Measure(CView* container, CViewParams& params)
{
    // With a left divider, 3 columns and 2 rows, an unset width becomes 3 x 26 + 4 + 0 - 1 = 81
    // and an unset height 2 x 22 + 1 + 1 - 1 = 45. A size the layout did set is kept.
    if (params.width == CViewParams::kUnset || params.height == CViewParams::kUnset) {
        const Rect m = CToolGrid::GetToolFrameInsets(ReadToolFrame(params, kToolFrame_Normal));
        const GridCount count = ReadToolGridCount(params);
        if (params.width == CViewParams::kUnset)
            params.width = GridExtent(count.columns, kToolCell.x, kToolSpacing.x, m.left, m.right);
        if (params.height == CViewParams::kUnset)
            params.height = GridExtent(count.rows, kToolCell.y, kToolSpacing.y, m.top, m.bottom);
    }
    // The grid pane's step finds width and height set and only adds the cushions.
    CPaneBuilder<CGridPane>::Measure(container, params);
}

}  // namespace Tarvik
