/*
 * Fills the hooks of the base tracking loop for window resizing, size bars, sliders and buttons.
 * Each tracker reads its control's state in TrackStart, applies the mouse to it in TrackMove and
 * clears its tracking or resizing mark in TrackEnd. The resizer and the size bar work out every
 * move from the sizes or frames saved at the start, so limits and snaps do not add up over a drag.
 * The slider and button keep their state in the control itself and read it back when they need it.
 */
#include "framework/views/ControlTrackers.h"

#include <algorithm>
#include <cstdlib>

#include "framework/core/CService.h"
#include "framework/graphics/CDesktop.h"
#include "framework/views/CContext.h"
#include "framework/views/CView.h"
#include "framework/views/CWindow.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace {

Rect RectOfDisplay(const CDisplayRect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

bool RectHolds(const Rect& r, const Point& p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Answers null when the view's context is not a window; callers then skip the window's part.
CWindow* WindowOfView(CView& view)
{
    return dynamic_cast<CWindow*>(view.GetContext());
}

}  // namespace

// ---- live resizing ----

CLiveResizer::CLiveResizer(CWindow* window) : CTracker(0, window), window_(window) {}

bool CLiveResizer::TrackStart()
{
    // Without a desktop or a primary display both rectangles stay empty. No point lies in an empty
    // monitorRect_, so ClampToUsableArea then leaves every point alone.
    if (CDesktop* desktop = CServiceT<CDesktop>::Get(true)) {
        desktop->Refresh();
        if (const CDisplayInfo* primary = desktop->GetPrimaryDisplay()) {
            monitorRect_ = RectOfDisplay(primary->monitorRect);
            usableRect_ = RectOfDisplay(primary->workArea2);
        }
    }
    currentSize_ = startSize_ = window_->GetContentSize();
    window_->GetMinimumSize(minimumSize_);
    window_->GetMaximumSize(maximumSize_);
    window_->SetResizing(true);
    return true;
}

Point CLiveResizer::ClampToUsableArea(Point point) const
{
    // Points on other monitors pass unchanged, since the usable area is known for the primary one
    // only.
    if (!RectHolds(monitorRect_, point))
        return point;
    // The right edge is exclusive, so with a usable right of 1920 the largest x is 1919.
    point.x = std::max(usableRect_.left, std::min(point.x, usableRect_.right - 1));
    point.y = std::max(usableRect_.top, std::min(point.y, usableRect_.bottom - 1));
    return point;
}

bool CLiveResizer::TrackMove(bool /*moved*/, bool /*modifiersChanged*/)
{
    const CMouseLocation& now = GetCurrentLocation();
    const Point point = ClampToUsableArea({now.x, now.y});
    // Measured from the press and not from the last move: a mouse that goes past the minimum size
    // and comes back meets the corner where it left it.
    int32_t dx = point.x - GetStartEvent().x;
    int32_t dy = point.y - GetStartEvent().y;
    // In a right-to-left layout a drag to the left widens the window.
    if (RTL_IsRTL() != 0)
        dx = -dx;
    const uint32_t keys = now.modifiers.bits;
    // Shift holds the resize to one axis. With Option only the width changes, with Control only
    // the height, and otherwise the axis with the larger movement wins: dx 8 and dy 5 change the
    // width alone. A tie goes to the height.
    if ((keys & CModifierKeys::kShift) != 0) {
        if ((keys & CModifierKeys::kOption) != 0)
            dy = 0;
        else if ((keys & CModifierKeys::kControl) != 0)
            dx = 0;
        else if (std::abs(dx) <= std::abs(dy))
            dx = 0;
        else
            dy = 0;
    }
    // The maximum is applied last, so it wins if the minimum is larger.
    const int32_t width = std::min(std::max(startSize_.x + dx, minimumSize_.x), maximumSize_.x);
    const int32_t height = std::min(std::max(startSize_.y + dy, minimumSize_.y), maximumSize_.y);
    if (width == currentSize_.x && height == currentSize_.y)
        return true;
    currentSize_ = {width, height};
    window_->SetContentSize(width, height);
    window_->Redraw();
    CWindow::RedrawAllWindows();
    return true;
}

void CLiveResizer::TrackEnd(bool /*cancelled*/)
{
    window_->SetResizing(false);
}

// ---- size bars ----

CSizeBarTracker::CSizeBarTracker(CTrackedSizeBar* bar, CView* paneBefore, CView* paneAfter, bool horizontalDrag)
    : CTracker(0, bar->GetControlView().GetContext()), bar_(bar), paneBefore_(paneBefore), paneAfter_(paneAfter),
      horizontal_(horizontalDrag)
{
    if (RTL_IsRTL() != 0)
        std::swap(paneBefore_, paneAfter_);
}

bool CSizeBarTracker::TrackStart()
{
    // A missing pane keeps these defaults, size 0 and the largest maximum, which LimitOffset
    // counts on.
    before_ = {};
    after_ = {};
    bar_->GetControlView().GetFrameInParent(barStart_);
    if (paneBefore_ != nullptr) {
        paneBefore_->GetFrameInParent(beforeStart_);
        const int32_t size = SizeOf(beforeStart_);
        before_ = {size, size, size, 0, 0x7FFFFFFF};
    }
    if (paneAfter_ != nullptr) {
        paneAfter_->GetFrameInParent(afterStart_);
        const int32_t size = SizeOf(afterStart_);
        after_ = {size, size, size, 0, 0x7FFFFFFF};
    }
    lastOffset_ = 0;
    SetResizing(true);
    return true;
}

int32_t CSizeBarTracker::LimitOffset(int32_t offset) const
{
    // A missing pane has size 0: the bar cannot move into it.
    if (offset < 0) {
        // Moving back shrinks the pane before and grows the pane after, so the tighter of the two
        // sets the limit. With a pane before of 30 and no tight maximum, an offset of -50 becomes
        // -30. The outer max keeps the limit from turning negative.
        const int32_t limit = std::max(0, std::min(before_.size - before_.minimum, after_.maximum - after_.size));
        return std::max(offset, -limit);
    }
    const int32_t limit = std::max(0, std::min(after_.size - after_.minimum, before_.maximum - before_.size));
    return std::min(offset, limit);
}

bool CSizeBarTracker::TrackMove(bool /*moved*/, bool /*modifiersChanged*/)
{
    const CMouseLocation& now = GetCurrentLocation();
    int32_t offset = Along({now.x, now.y}) - Along({GetStartEvent().x, GetStartEvent().y});
    offset = LimitOffset(offset);
    // Applied before the comparison below, so mouse moves that snap to the same offset place
    // nothing again.
    ConstrainOffset(offset);
    if (offset == lastOffset_)
        return true;
    lastOffset_ = offset;
    // The offset counts from the press, so it must be added to the start frames; adding it to the
    // present ones would count earlier moves twice.
    PlaceAt(barStart_, beforeStart_, afterStart_, offset);
    if (CWindow* window = WindowOfView(bar_->GetControlView()))
        window->Redraw();
    return true;
}

// Moves the bar as a whole but only the pane edges that face it; the outer edges stay. TrackMove
// passes the start frames with an offset from the press, TrackEnd the present frames with a
// further offset.
void CSizeBarTracker::PlaceAt(const Rect& bar, const Rect& before, const Rect& after, int32_t offset)
{
    Rect moved = bar;
    Rect beforeFrame = before;
    Rect afterFrame = after;
    if (horizontal_) {
        moved.left += offset;
        moved.right += offset;
        beforeFrame.right += offset;
        afterFrame.left += offset;
    } else {
        moved.top += offset;
        moved.bottom += offset;
        beforeFrame.bottom += offset;
        afterFrame.top += offset;
    }
    bar_->GetControlView().MoveFrameTo(moved);
    // The setters are called only for panes that exist, because SetPaneFrame uses the pane
    // unchecked.
    if (paneBefore_ != nullptr)
        SetPaneBeforeFrame(beforeFrame);
    if (paneAfter_ != nullptr)
        SetPaneAfterFrame(afterFrame);
}

namespace {

// A pane's new size s against its minimum: snapping brings a size within 10 of the
// minimum to it and a size of 1 to 10 to 0; hard minimums only raise. Answers the
// change of the pane's size.
int32_t SnapChange(int32_t size, int32_t minimum, bool hard)
{
    const int32_t d = minimum - size;
    if (hard)
        return d > 0 ? d : 0;
    // With a minimum of 100, size 93 gives 7, size 108 gives -8, size 6 gives -6 and size 50 gives
    // 0. This test comes first, so with a minimum of 8 a size of 5 opens to 8 and does not shut.
    if (std::abs(d) <= 10)
        return d;
    if (size >= 1 && size <= 10)
        return -size;
    return 0;
}

}  // namespace

void CSizeBarTracker::ConstrainOffset(int32_t& offset)
{
    const bool hard = bar_->GetSnappingMode() == CTrackedSizeBar::kSnapHardMinimums;
    const int32_t minBefore = bar_->GetMinimumBefore();
    if (minBefore > 0 && paneBefore_ != nullptr) {
        const int32_t change = SnapChange(before_.size + offset, minBefore, hard);
        // A positive offset grows the pane before, so its change is added as it is.
        offset += change;
        // A snap in snapping mode settles the offset for both panes.
        if (change != 0 && !hard)
            return;
    }
    const int32_t minAfter = bar_->GetMinimumAfter();
    // The pane after shrinks as the offset grows, so its change is subtracted. From size 200 with
    // offset 105 and minimum 100, 95 needs 5 more and the offset becomes 100. With hard minimums
    // this runs last and wins when both panes cannot fit.
    if (minAfter > 0 && paneAfter_ != nullptr)
        offset -= SnapChange(after_.size - offset, minAfter, hard);
}

void CSizeBarTracker::SetPaneFrame(CView* pane, const Rect& rect)
{
    // The pane is hidden before it takes an empty frame and shown only after it has a real one, so
    // it is not visible without an area.
    if (rect.left >= rect.right || rect.top >= rect.bottom) {
        pane->Hide();
        pane->MoveFrameTo(rect);
        return;
    }
    pane->MoveFrameTo(rect);
    pane->Show();
}

void CSizeBarTracker::SetPaneBeforeFrame(const Rect& rect)
{
    SetPaneFrame(paneBefore_, rect);
}

void CSizeBarTracker::SetPaneAfterFrame(const Rect& rect)
{
    SetPaneFrame(paneAfter_, rect);
}

int32_t CSizeBarTracker::SettleOffset() const
{
    Rect frame;
    const int32_t minBefore = bar_->GetMinimumBefore();
    if (paneBefore_ != nullptr && minBefore > 0) {
        paneBefore_->GetFrameInParent(frame);
        const int32_t h = SizeOf(frame);
        // Under half the minimum the pane shuts, otherwise it opens to the minimum. With a minimum
        // of 100, size 20 gives -20 and size 60 gives 40. Size 0 is already shut and stays so.
        if (h >= 1 && h < minBefore)
            return h < minBefore / 2 ? -h : minBefore - h;
    }
    const int32_t minAfter = bar_->GetMinimumAfter();
    if (paneAfter_ != nullptr && minAfter > 0) {
        paneAfter_->GetFrameInParent(frame);
        const int32_t h = SizeOf(frame);
        // The signs are reversed for the pane after: with a minimum of 100, size 60 gives -40 to
        // open it and size 30 gives 30 to shut it. It is looked at only when the pane before needs
        // no settling.
        if (h >= 1 && h < minAfter)
            return h >= minAfter / 2 ? h - minAfter : h;
    }
    return 0;
}

void CSizeBarTracker::TrackEnd(bool cancelled)
{
    const int32_t settle = cancelled ? 0 : SettleOffset();
    if (settle != 0) {
        Rect bar, before, after;
        // SettleOffset measured the present frames, so the offset applies to these and not to the
        // start frames.
        bar_->GetControlView().GetFrameInParent(bar);
        if (paneBefore_ != nullptr)
            paneBefore_->GetFrameInParent(before);
        if (paneAfter_ != nullptr)
            paneAfter_->GetFrameInParent(after);
        PlaceAt(bar, before, after, settle);
    }
    SetResizing(false);
}

void CSizeBarTracker::SetResizing(bool on)
{
    if (CWindow* window = WindowOfView(bar_->GetControlView()))
        window->SetResizing(on);
}

// ---- sliders ----

CSliderTracker::CSliderTracker(CTrackedSlider* slider) : CTracker(&slider->GetControlView(), 0), slider_(slider) {}

int32_t CSliderTracker::Along(const CMouseLocation& location) const
{
    return slider_->IsHorizontal() ? location.x : location.y;
}

CSliderTracker::TrackState CSliderTracker::ReadState() const
{
    TrackState state;
    slider_->GetTrackState(state.flags, state.value, state.position);
    return state;
}

// Each message carries the new value, the value it came from and the value at the start of the
// drag. The result of passing it up is ignored, so receivers cannot stop the drag this way.
void CSliderTracker::Send(const CMouseLocation& when, uint32_t phase, double value, double from)
{
    CMessenger& messenger = slider_->GetSliderMessenger();
    CValMsg<CNumber> message(&messenger, when.modifiers, when.time, slider_->GetControlID(), phase, CNumber{value},
                             CNumber{from}, CNumber{start_.value});
    (void)messenger.PassValueUp(message);
}

// Away from the slider the start state comes back, so the thumb returns while the button is still
// held. Near it the value is taken from the clamped position, which keeps the two in step.
void CSliderTracker::Follow(int32_t along, bool nearSlider, int32_t& position, double& value) const
{
    if (!nearSlider) {
        position = start_.position;
        value = start_.value;
        return;
    }
    position = slider_->ClampPosition(along + grabOffset_);
    value = slider_->PositionToValue(position);
}

namespace {

uint32_t WithTrackBits(uint32_t flags, bool onSlider, bool nearSlider)
{
    // Both bits are cleared first so that old ones do not linger; other flags, such as the
    // tracking bit, pass through.
    flags &= ~(CTrackedSlider::kTrackOnSlider | CTrackedSlider::kTrackNear);
    if (onSlider)
        flags |= CTrackedSlider::kTrackOnSlider;
    if (nearSlider)
        flags |= CTrackedSlider::kTrackNear;
    return flags;
}

}  // namespace

bool CSliderTracker::TrackStart()
{
    const CMouseEvent& press = GetStartEvent();
    const Point point{press.x, press.y};
    const int32_t p = Along(press);
    start_ = ReadState();
    // Keeps the thumb under the same spot of the mouse. With the thumb at 40 and a press at 43 the
    // offset is -3, and Follow gives 40 again. A press beside the thumb has offset 0, so the thumb
    // goes to the mouse.
    grabOffset_ = slider_->HitThumb(point) ? slider_->GetThumbPosition() - p : 0;
    onSlider_ = slider_->HitTrack(point);
    near_ = onSlider_ && slider_->IsNearTrack(point);
    int32_t position = start_.position;
    double value = start_.value;
    Follow(p, near_, position, value);
    const uint32_t flags = WithTrackBits(start_.flags, onSlider_, near_) | CTrackedSlider::kTrackTracking;
    // Set before any message goes out, so a receiver that reads the slider finds the new state.
    slider_->SetTrackState(flags, value, position, true);
    if (!onSlider_)
        return true;
    Send(press, CValMsg<CNumber>::kTrackBegin, start_.value, start_.value);
    if (value != start_.value)
        Send(press, CValMsg<CNumber>::kTracking, value, start_.value);
    return true;
}

bool CSliderTracker::TrackMove(bool /*moved*/, bool modifiersChanged)
{
    const CMouseLocation& now = GetCurrentLocation();
    const Point point{now.x, now.y};
    const TrackState before = ReadState();
    bool becameOnSlider = false;
    // onSlider_ is only ever switched on during a drag, while near_ is worked out anew on each
    // move. A press that missed the track thus begins its messages here, once, when the mouse
    // first reaches it.
    if (!onSlider_ && slider_->HitTrack(point)) {
        onSlider_ = true;
        becameOnSlider = true;
    }
    near_ = onSlider_ && slider_->IsNearTrack(point);
    int32_t position = before.position;
    double value = before.value;
    Follow(Along(now), near_, position, value);
    slider_->SetTrackState(WithTrackBits(before.flags, onSlider_, near_), value, position, true);
    if (!onSlider_)
        return true;
    if (becameOnSlider)
        Send(now, CValMsg<CNumber>::kTrackBegin, start_.value, start_.value);
    // A change of modifier keys is reported even when the value stays the same.
    if (value != before.value || modifiersChanged)
        Send(now, CValMsg<CNumber>::kTracking, value, before.value);
    return true;
}

void CSliderTracker::TrackEnd(bool cancelled)
{
    const TrackState before = ReadState();
    // No begin message was sent, so the start state is put back without an end message.
    if (!onSlider_) {
        slider_->SetTrackState(start_.flags, start_.value, start_.position, false);
        return;
    }
    // A drag from 10 to 30 that is cancelled sends tracking from 30 to 10 and then the end.
    // Completed, it sends changed from 10 to 30 and then the end.
    const double reached = cancelled ? start_.value : before.value;
    const int32_t position = cancelled ? start_.position : before.position;
    slider_->SetTrackState(start_.flags, reached, position, true);
    const CMouseLocation& now = GetCurrentLocation();
    if (reached != before.value)
        Send(now, CValMsg<CNumber>::kTracking, reached, before.value);
    if (reached != start_.value)
        Send(now, CValMsg<CNumber>::kChanged, reached, start_.value);
    Send(now, CValMsg<CNumber>::kTrackEnd, reached, start_.value);
}

// ---- buttons ----

CButtonTracker::CButtonTracker(CTrackedButton* button) : CTracker(&button->GetControlView(), 0), button_(button) {}

bool CButtonTracker::TrackStart()
{
    EButtonValue value = kButtonOff;
    uint32_t flags = 0;
    button_->GetValueAndFlags(value, flags);
    inside_ = true;
    button_->SetValueAndFlags(value, flags | CTrackedButton::kFlagTracking | CTrackedButton::kFlagPressed, true);
    return true;
}

bool CButtonTracker::TrackMove(bool /*moved*/, bool /*modifiersChanged*/)
{
    const CMouseLocation& now = GetCurrentLocation();
    const bool inside = button_->ContainsPoint({now.x, now.y});
    // Only crossing the button's edge changes the pressed look, so other moves cost no update.
    if (inside == inside_)
        return true;
    inside_ = inside;
    EButtonValue value = kButtonOff;
    uint32_t flags = 0;
    button_->GetValueAndFlags(value, flags);
    if (inside)
        flags |= CTrackedButton::kFlagPressed;
    else
        flags &= ~CTrackedButton::kFlagPressed;
    button_->SetValueAndFlags(value, flags, true);
    return true;
}

void CButtonTracker::TrackEnd(bool /*cancelled*/)
{
    EButtonValue value = kButtonOff;
    uint32_t flags = 0;
    button_->GetValueAndFlags(value, flags);
    flags &= ~(CTrackedButton::kFlagTracking | CTrackedButton::kFlagPressed);
    if (!inside_) {
        button_->SetValueAndFlags(value, flags, true);
        return;
    }
    // The tracking and pressed flags are cleared before the action, so code run by it finds the
    // button at rest.
    button_->SetValueAndFlags(value, flags, false);
    button_->PerformAction();
}

}  // namespace Tarvik
