/*
 * Scrolls a view along with the mouse during a drag. Track records the port's origin and the
 * view's scroll position before the tracking starts. Step derives the wanted position afresh from
 * those starting values, lets the view constrain it and scrolls by the difference from the last
 * position, so a limit hit on the way does not shift later steps.
 */
#include "framework/views/CPanner.h"

#include <cstdlib>

#include "framework/graphics/Placement.h"
#include "framework/views/CContext.h"
#include "framework/views/CView.h"

namespace Tarvik {

CPanner::CPanner(CView* view, uint32_t options) : CTracker(view, 0)
{
    if ((options & kOptionAcceptsKeys) != 0)
        SetAcceptsKeys(true);
    if ((options & kOptionAcceptsClicks) != 0)
        SetAcceptsClicks(true);
    if ((options & kOptionWantsTime) != 0)
        SetWantsTime(true);
    panFlags_ = options & (kPanHorizontal | kPanVertical);
}

void CPanner::Track(const CMouseEvent& event)
{
    if (context_ != nullptr)
        static_cast<CSystemPort*>(context_)->GetOrigin(startOrigin_);
    if (view_ != nullptr)
        view_->GetScrollOrigin(startPosition_);
    lastPosition_ = target_ = startPosition_;
    CTracker::Track(event);
}

// Shift holds a two-axis pan to one axis: Option picks the horizontal, Control the
// vertical, otherwise the larger movement.
Point CPanner::PanDelta() const
{
    // Start minus current: dragging from x 100 to 80 gives 20, which raises the scroll position so
    // the content moves left with the pointer.
    const int32_t dx = WrapSub(startEvent_.x, current_.x);
    const int32_t dy = WrapSub(startEvent_.y, current_.y);
    if (panFlags_ == kPanHorizontal)
        return {dx, 0};
    if (panFlags_ == kPanVertical)
        return {0, dy};
    const uint32_t keys = current_.modifiers.bits;
    if (panFlags_ == 0 || (keys & CModifierKeys::kShift) == 0)
        return {dx, dy};
    if ((keys & CModifierKeys::kOption) != 0)
        return {dx, 0};
    if ((keys & CModifierKeys::kControl) != 0)
        return {0, dy};
    // Widened because the absolute value of the smallest int32 does not fit in 32 bits. A tie goes
    // to the vertical axis.
    if (std::llabs(int64_t(dy)) >= std::llabs(int64_t(dx)))
        return {0, dy};
    return {dx, 0};
}

bool CPanner::Step(const CMouseLocation& location)
{
    current_ = location;
    if (view_ == nullptr || context_ == nullptr)
        return false;
    CSystemPort& port = *context_;
    // Scrolling may have moved the origin, so the starting one is put back first; otherwise the
    // local point could not be compared with startEvent_.
    port.SetOrigin(startOrigin_);
    const Point local = context_->ScreenPointToLocal({current_.x, current_.y});
    current_.x = local.x;
    current_.y = local.y;
    const Point delta = PanDelta();
    target_ = {WrapAdd(startPosition_.x, delta.x), WrapAdd(startPosition_.y, delta.y)};
    view_->ConstrainScroll(target_);
    // The check follows the constraint, so dragging on against a limit does no scrolling.
    if (target_.x == lastPosition_.x && target_.y == lastPosition_.y)
        return false;
    const int32_t dx = WrapSub(target_.x, lastPosition_.x), dy = WrapSub(target_.y, lastPosition_.y);
    port.RestoreOriginAndClip(portOrigin_, viewRegion_);
    view_->ScrollBy(dx, dy, true, true);
    if (view_->IsSmallCoordinates()) {
        portOrigin_ = {WrapAdd(portOrigin_.x, dx), WrapAdd(portOrigin_.y, dy)};
        viewRegion_.Offset(dx, dy);
    }
    clipRegion_ = viewRegion_;
    view_->ExcludeSubviews(clipRegion_, nullptr);
    RestorePort();
    StopUnless(DidPan());
    lastPosition_ = target_;
    return true;
}

}  // namespace Tarvik
