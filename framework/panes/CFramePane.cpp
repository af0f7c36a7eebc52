#include "framework/panes/CFramePane.h"

#include <algorithm>
#include <cstdint>

#include "framework/panes/PaneFields.h"
#include "framework/panes/CGraphic.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace {

// Band widths come from layout texts; beyond this no window could show them, and keeping
// them small keeps every sum below within 32 bits.
constexpr int32_t kMaxBandWidth = 1 << 20;

int32_t ClampCoordinate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

Rect InsetSides(const Rect& rect, int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    return {ClampCoordinate(rect.left + left), ClampCoordinate(rect.top + top), ClampCoordinate(rect.right - right),
            ClampCoordinate(rect.bottom - bottom)};
}

}  // namespace

void SetUnsetMargins(CViewParams& params, const Rect& margins)
{
    constexpr int32_t kUnset = CViewParams::kUnset;
    if (params.margin != kUnset)
        return;
    if (params.marginWidth == kUnset && params.marginLeft == kUnset)
        params.marginLeft = margins.left;
    if (params.marginWidth == kUnset && params.marginRight == kUnset)
        params.marginRight = margins.right;
    if (params.marginHeight == kUnset && params.marginTop == kUnset)
        params.marginTop = margins.top;
    if (params.marginHeight == kUnset && params.marginBottom == kUnset)
        params.marginBottom = margins.bottom;
}

FrameBand ComputeFrameBand(int32_t bandWidth, int32_t edgeWidth)
{
    const int32_t edge = std::clamp(edgeWidth, 0, kMaxBandWidth);
    const int32_t band = std::clamp(bandWidth, 0, kMaxBandWidth);
    const int32_t extra = std::max(band, edge) - edge;
    return {extra - extra / 2, edge, extra / 2};
}

CFramePane::CFramePane(CView* parent, const CViewParams& params)
    : CFramePane(parent, ReadPaneFields(parent, params, kView_Target), params)
{
}

CFramePane::CFramePane(CView* parent, const PaneFields& fields, const CViewParams& params)
    : CPane(parent, params, fields.frame, fields.boundsWidth, fields.boundsHeight, fields.id, fields.options,
            fields.binding),
      frameStyle_(ReadFrameStyle(params, 0)), frameSize_(ReadFrameSize(params, Rect{0, 0, 0, 0}))
{
}

CFramePane::CFramePane(CView* parent, const Rect& frame, uint32_t id, uint32_t options, uint32_t binding,
                       int32_t frameStyle, const Rect& frameSize)
    : CPane(parent, frame, id, options | kView_Target, binding), frameStyle_(frameStyle), frameSize_(frameSize)
{
}

CFramePane::~CFramePane()
{
    Release();
}

Rect CFramePane::GetLineRect() const
{
    const Rect edges = GetFrameInsets(frameStyle_);
    Rect interior;
    GetInterior(interior);
    return InsetSides(interior, ComputeFrameBand(frameSize_.left, edges.left).outer,
                      ComputeFrameBand(frameSize_.top, edges.top).outer,
                      ComputeFrameBand(frameSize_.right, edges.right).outer,
                      ComputeFrameBand(frameSize_.bottom, edges.bottom).outer);
}

Rect CFramePane::GetInnerLineRect() const
{
    return GetFrameInnerRect(GetLineRect(), frameStyle_);
}

Rect CFramePane::GetContentRect() const
{
    const Rect edges = GetFrameInsets(frameStyle_);
    return InsetSides(GetInnerLineRect(), ComputeFrameBand(frameSize_.left, edges.left).inner,
                      ComputeFrameBand(frameSize_.top, edges.top).inner,
                      ComputeFrameBand(frameSize_.right, edges.right).inner,
                      ComputeFrameBand(frameSize_.bottom, edges.bottom).inner);
}

void CFramePane::GetInteriorOfKind(Rect& out, int32_t kind) const
{
    Rect interior;
    GetInterior(interior);
    const Rect content = GetContentRect();
    switch (kind) {
        case kInterior_FrameInsertTop: out = {interior.left, interior.top, interior.right, content.top}; break;
        case kInterior_FrameInsertLeft: out = {interior.left, interior.top, content.left, interior.bottom}; break;
        case kInterior_FrameInsertBottom: out = {interior.left, content.bottom, interior.right, interior.bottom}; break;
        case kInterior_FrameInsertRight: out = {content.right, interior.top, interior.right, interior.bottom}; break;
        default: out = content; break;
    }
}

void CFramePane::GetFrameMargins(Rect& out) const
{
    Rect interior;
    GetInterior(interior);
    const Rect content = GetContentRect();
    out = {ClampCoordinate(int64_t{content.left} - interior.left), ClampCoordinate(int64_t{content.top} - interior.top),
           ClampCoordinate(int64_t{interior.right} - content.right),
           ClampCoordinate(int64_t{interior.bottom} - content.bottom)};
}

void CFramePane::SetFrameSize(const Rect& size)
{
    frameSize_ = size;
    if (IsShown())
        InvalidateOwnDraw();
}

void CFramePane::GetBackgroundInk(const CInk*& out, Point* patternOrigin) const
{
    CPane::GetBackgroundInk(out, patternOrigin);
    if (frameStyle_ < kDividerLeftUIB || frameStyle_ > kDividerBottomUIB)
        return;
    CInk ink = out != nullptr ? *out : CInk::CInkWithMode(0);
    if (!GetUIBDividerInk(frameStyle_, ink))
        return;
    dividerInk_ = ink;
    out = &*dividerInk_;
    if (patternOrigin != nullptr)
        *patternOrigin = {0, 0};
}

void CFramePane::Draw(const CRegion& region)
{
    if (frameStyle_ == kFrameEmpty) {
        DrawFrameBackground(region);
        return;
    }
    CFrameGraphic graphic(GetLineRect(), frameStyle_);
    if (graphic.IsTransparent()) {
        DrawFrameBackground(region);
    } else {
        CRegion lines;
        lines.SetToFrame(graphic.rect_, graphic.GetInnerRect());
        const CRegion rest(region, lines, &CRegion::Subtract);
        if (!rest.IsEmpty())
            DrawFrameBackground(rest);
    }
    if (CSystemPort* port = GetPort())
        port->DrawObject(graphic);
}

template <>
void CPaneBuilder<CFramePane>::Measure(CView* parent, CViewParams& params)
{
    const int32_t style = ReadFrameStyle(params, 0);
    const Rect size = ReadFrameSize(params, Rect{0, 0, 0, 0});
    const Rect edges = GetFrameInsets(style);
    if (RTL_IsRTL() != 0) {
        if (params.horizontal == CViewParams::kAlign_Start)
            params.horizontal = CViewParams::kAlign_End;
        else if (params.horizontal == CViewParams::kAlign_End)
            params.horizontal = CViewParams::kAlign_Start;
    }
    auto band = [](int32_t width, int32_t edge) {
        const FrameBand b = ComputeFrameBand(width, edge);
        return b.outer + b.edge + b.inner;
    };
    const int32_t left = band(size.left, edges.left), top = band(size.top, edges.top);
    const int32_t right = band(size.right, edges.right), bottom = band(size.bottom, edges.bottom);
    constexpr int32_t kUnset = CViewParams::kUnset;
    if (params.width == kUnset)
        params.width = left + right;
    if (params.height == kUnset)
        params.height = top + bottom;
    SetUnsetMargins(params, Rect{left, top, right, bottom});
    CPaneBuilder<CPane>::Measure(parent, params);
}

}  // namespace Tarvik
