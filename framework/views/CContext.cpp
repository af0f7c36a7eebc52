/*
 * Keeps the part of a window that needs painting, in context coordinates, and paints it on
 * request. Invalidating adds to the stored region and validating subtracts from it; a redraw takes
 * the overlap of that region with the requested one, shifts it into view coordinates, clips the
 * port to it and draws. While the view is hidden, each of these calls empties the stored region
 * instead.
 */
#include "framework/views/CContext.h"

#include "framework/graphics/Placement.h"
#include "platform/ui/Ui.h"

namespace Tarvik {

// The root view's binding: it follows its window's client area from the top-left.
constexpr uint32_t kRootBinding = kBind_Sizeable | kBind_PinTopLeft;

CContext::CContext(CMessenger* supervisor, const Rect& frame, uint32_t options, uint32_t id)
    : CView(supervisor, nullptr, frame, options, kRootBinding, 0, 0, id)
{
    SetContextAndPort(this);
}

CContext::~CContext()
{
    // Deleting the subviews here, ahead of the base destructors, keeps the window port and
    // invalid_ alive while they go. Each leaves the list first, so the list never holds a
    // destroyed view.
    while (!subviews_.empty()) {
        CView* last = subviews_.back();
        subviews_.pop_back();
        delete last;
    }
}

void CContext::GetParentInterior(Rect& out) const
{
    // The port's client rectangle; reading it does not change the port.
    static_cast<CWindowPort*>(const_cast<CContext*>(this))->GetBounds(out);
}

void CContext::GetDrawRegion(CRegion& out) const
{
    const_cast<CContext*>(this)->GetWindowRegion(out);
    Point offset;
    GetOffsetToContext(offset);
    out.Offset(WrapSub(0, offset.x), WrapSub(0, offset.y));
    CRegion frame;
    GetFrameRegion(frame);
    CRegion::Intersect(out, frame, out);
}

void CContext::PrepareToDraw()
{
    FocusPort();
    CRegion r;
    GetDrawRegion(r);
    SetClip(r);
}

void CContext::GetInvalidRegion(CRegion& out) const
{
    if (IsShown())
        out = invalid_;
    else
        out.MakeEmpty();
}

void CContext::ValidateContextRegion(const CRegion& region)
{
    if (!IsShown())
        invalid_.MakeEmpty();
    else
        CRegion::Subtract(invalid_, region, invalid_);
}

void CContext::InvalidateContextRegion(const CRegion& region)
{
    if (!IsShown())
        invalid_.MakeEmpty();
    else
        CRegion::Union(invalid_, region, invalid_);
}

void CContext::RedrawContextRegion(const CRegion& region)
{
    if (!IsShown()) {
        invalid_.MakeEmpty();
        return;
    }
    CRegion r;
    CRegion::Intersect(invalid_, region, r);
    if (r.IsEmpty())
        return;
    // Validated before drawing, so that an area invalidated again during DrawArea is still invalid
    // when this returns.
    ValidateContextRegion(r);
    Point offset;
    GetOffsetToContext(offset);
    r.Offset(WrapSub(0, offset.x), WrapSub(0, offset.y));
    FocusPort();
    SetClip(r);
    DrawArea(r);
    CWindowPort::Reset();
}

void CContext::RedrawDraw()
{
    CRegion r;
    GetDrawRegion(r);
    ToContext(r, r);
    RedrawContextRegion(r);
    // Drops what lay outside the draw region too, along with anything invalidated during the
    // drawing.
    invalid_.MakeEmpty();
}

void CContext::Reset()
{
    invalid_.MakeEmpty();
    CView::Reset();
}

void CContext::SetCapture()
{
    platform::ui::SetCapture(static_cast<CWindowPort*>(this)->GetWindowHandle());
}

void CContext::EndMouseCapture()
{
    // Gives up capture; with none held there is nothing to give up.
    (void)platform::ui::ReleaseCapture();
}

}  // namespace Tarvik
