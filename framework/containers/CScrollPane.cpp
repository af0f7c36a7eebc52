/*
 * Ties a scrolled pane to the scroller around it. The pane hands over its id rather than a
 * pointer, and the scroller looks the pane up by that id whenever it needs it. Interior changes
 * make the scroller recompute its bars, while scroll notifications travel up the views as
 * messages.
 */
#include "framework/containers/CScrollPane.h"

#include "framework/containers/CScroller.h"
#include "framework/core/CService.h"
#include "framework/process/Messages.h"
#include "framework/graphics/CDrawTools.h"

namespace Tarvik {

namespace {

void RegisterWithScroller(CScrollPane& pane)
{
    if (CScroller* scroller = pane.GetScroller(true))
        scroller->SetScrollPaneID(pane.GetID());
}

CScrollPoint ToScrollPoint(const Point& point)
{
    return {point.x, point.y};
}

}  // namespace

CScrollPane::CScrollPane(CView* parent, const CViewParams& params) : CPane(parent, params)
{
    // Virtual calls made during construction stop at this class, so the bars first get its steps
    // and not a subclass's. UpdateScroller registers again on request.
    RegisterWithScroller(*this);
}

CScrollPane::CScrollPane(CView* parent, const CViewParams& params, const Rect& frame, uint32_t options,
                         uint32_t binding, int32_t boundsWidth, int32_t boundsHeight, uint32_t id)
    : CPane(parent, params, frame, boundsWidth, boundsHeight, id, options, binding)
{
    RegisterWithScroller(*this);
}

CScrollPane::~CScrollPane()
{
    Release();
}

void CScrollPane::SetInteriorAnchored(const Rect& rect, const Point& anchor, double fx, double fy,
                                      double (*rounding)(double), bool invalidate)
{
    // The base class goes first because the scroller reads the scroll position and range back from
    // the pane.
    CPane::SetInteriorAnchored(rect, anchor, fx, fy, rounding, invalidate);
    if (CScroller* scroller = GetScroller(true))
        scroller->UpdateScrollbars();
}

void CScrollPane::OnScrolled(const Point& delta, const Point& position, const Point& range, const Point& frameSize)
{
    // The order of the points matters: CScroller::HandleOther takes the first as the delta and the
    // second as the position.
    CScrollMessage message(this, GetID(), ToScrollPoint(delta), ToScrollPoint(position), ToScrollPoint(range),
                           ToScrollPoint(frameSize));
    PassOtherUp(message);
}

void CScrollPane::GetBackgroundInk(const CInk*& out, Point* patternOrigin) const
{
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    out = tools != nullptr ? tools->GetWhiteInk() : nullptr;
    if (patternOrigin != nullptr)
        *patternOrigin = {0, 0};
}

void CScrollPane::Draw(const CRegion& region)
{
    EraseWithBackground(region);
}

CScroller* CScrollPane::GetScroller(bool searchAncestors) const
{
    for (CView* view = GetParent(); view != nullptr; view = view->GetParent()) {
        if (auto* scroller = dynamic_cast<CScroller*>(view))
            return scroller;
        if (!searchAncestors)
            break;
    }
    return nullptr;
}

void CScrollPane::UpdateScroller()
{
    RegisterWithScroller(*this);
}

void CScrollPane::GetScrollSteps(Point& line, Point& page) const
{
    line = {16, 16};
    // A page is the frame less one line step, so a strip stays in view: a frame 200 high pages by
    // 184.
    page = {FrameWidth() - 16, FrameHeight() - 16};
}

}  // namespace Tarvik
