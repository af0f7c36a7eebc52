/*
 * Runs a modal tracking loop around overridable hooks. Track calls TrackBegin and TrackStart,
 * captures the mouse and pumps messages until kTrackRunning is cleared, while the Step methods
 * turn input into hook calls whose false result ends the loop. The hooks may disturb the port, so
 * the saved origin and clip are put back before each Begin, Start, Step and end hook. Bits in
 * flags_ record which hooks have been opened and whether the capture is held, so that normal exit,
 * Finish and the destructor can share the same cleanup without doing it twice.
 */
#include "framework/views/CTracker.h"

#include <algorithm>
#include <cstdint>

#include "framework/process/CProcess.h"
#include "framework/graphics/Placement.h"
#include "framework/views/CContext.h"
#include "framework/views/CView.h"

namespace Tarvik {

namespace {

int32_t ClampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// How far one axis scrolls for a point outside [low, high): at least the step, else the
// distance to the edge (one pixel at the exclusive high edge itself).
int32_t AutoscrollAxis(int32_t point, int32_t low, int32_t high, int32_t step)
{
    // With low 0 and step 16, a point at -5 gives -16 and one at -40 gives -40. The subtraction is
    // done in 64 bits because two int32_t values can lie further apart than an int32_t can hold.
    if (point < low)
        return ClampToInt32(-std::max<int64_t>(int64_t(low) - point, step));
    // With high 100 and step 1, a point at 100 gives 1 and one at 109 gives 10.
    if (point >= high)
        return ClampToInt32(std::max<int64_t>(int64_t(point) - high + 1, step));
    return 0;
}

}  // namespace

CTracker::CTracker(CView* view, uint32_t options)
    : view_(view), context_(view != nullptr ? view->GetContext() : nullptr)
{
    SetOptions(options);
}

// Without a view there is no port to restore, no autoscroll and no keeping inside, and Step leaves
// positions in the coordinates they came in. The context then serves only the capture and the port
// reset.
CTracker::CTracker(uint32_t options, CContext* context) : view_(nullptr), context_(context)
{
    SetOptions(options);
}

CTracker::~CTracker()
{
    // Another tracker may have become the active one since, so the record is cleared only if it
    // still names this one.
    ViewMouseRecords& records = GetViewMouseRecords();
    if (records.activeTracker == this)
        records.activeTracker = nullptr;
    // A hook that threw out of Track leaves the capture held; nobody else would free it.
    FreeCapture();
}

void CTracker::SetOptions(uint32_t options)
{
    // ClampIntoInterior uses view_ unchecked, so the flag must never be set without a view.
    const bool keepInside = view_ != nullptr && (options & kOptionKeepInside) != 0;
    SetAutoscroll((options & kOptionAutoscrollX) != 0, (options & kOptionAutoscrollY) != 0);
    SetFlag(kTrackAcceptsKeys, (options & kOptionAcceptsKeys) != 0);
    SetFlag(kTrackAcceptsClicks, (options & kOptionAcceptsClicks) != 0);
    SetFlag(kTrackWantsTime, (options & kOptionWantsTime) != 0);
    SetFlag(kTrackKeepInside, keepInside);
}

void CTracker::SetAutoscroll(bool horizontal, bool vertical)
{
    const bool x = horizontal && view_ != nullptr && view_->IsXScrollable();
    const bool y = vertical && view_ != nullptr && view_->IsYScrollable();
    SetFlag(kTrackAutoscrollX, x);
    SetFlag(kTrackAutoscrollY, y);
    // Sums up both axes so that Step and WouldAutoscroll can rule out scrolling with one test.
    SetFlag(kTrackAutoscroll, x || y);
}

bool CTracker::AcceptsKeys() const
{
    if ((flags_ & kTrackAcceptsKeys) == 0)
        return false;
    return view_ == nullptr || view_->IsTarget();
}

void CTracker::RestorePort()
{
    // The cast is unchecked: a tracker with a view relies on its context being a CSystemPort.
    if (view_ != nullptr && context_ != nullptr)
        static_cast<CSystemPort*>(context_)->RestoreOriginAndClip(portOrigin_, clipRegion_);
}

void CTracker::StopUnless(bool goOn)
{
    if (goOn)
        return;
    // A refusing hook also clears kTrackLive, whereas a plain Stop leaves that bit set.
    flags_ &= ~kTrackLive;
    Stop();
}

void CTracker::ClampIntoInterior(int32_t& x, int32_t& y) const
{
    Rect interior;
    view_->GetInterior(interior);
    // The right edge is exclusive: in an interior from 0 to 100, 120 becomes 99. The left edge is
    // applied last and wins when the interior is empty, so 10 to 10 yields 10.
    x = std::max(interior.left, std::min(x, WrapSub(interior.right, 1)));
    y = std::max(interior.top, std::min(y, WrapSub(interior.bottom, 1)));
}

void CTracker::Track(const CMouseEvent& event)
{
    GetViewMouseRecords().activeTracker = this;
    // Running is set before the first hook, so a Stop from TrackBegin or TrackStart makes the loop
    // below end before its first pass.
    flags_ = (flags_ | kTrackRunning | kTrackLive) & ~(kTrackBegun | kTrackStarted | kTrackCaptured | kTrackFinished);
    startEvent_ = event;
    if (view_ != nullptr && context_ != nullptr) {
        static_cast<CSystemPort*>(context_)->SaveOriginAndClip(portOrigin_, clipRegion_);
        // The saved clip serves drawing in the view itself. ScrollView needs the region with the
        // subviews still in it, which therefore is fetched separately when there are any.
        if (view_->HasSubviews())
            view_->GetDrawRegion(viewRegion_);
        else
            viewRegion_ = clipRegion_;
        if ((flags_ & kTrackKeepInside) != 0)
            ClampIntoInterior(startEvent_.x, startEvent_.y);
    }
    current_ = startEvent_;
    previous_ = startEvent_;
    RestorePort();
    TrackBegin();
    // Set only once TrackBegin has returned; if it throws, no TrackFinish is owed.
    flags_ |= kTrackBegun;
    RestorePort();
    if (TrackStart()) {
        flags_ |= kTrackStarted;
        if (context_ != nullptr)
            context_->SetCapture();
        flags_ |= kTrackCaptured;
        CProcess* process = CProcess::Get();
        // Without a process nothing could ever stop the loop.
        if (process == nullptr)
            Stop();
        while ((flags_ & kTrackRunning) != 0) {
            // Qualified: the root view's Reset overrides the port's too and would
            // clear the view.
            if (context_ != nullptr)
                context_->CWindowPort::Reset();
            (void)process->PumpMessages(*this);
        }
        current_.time = GetTickSeconds();
        FreeCapture();
    } else {
        // A refused start skips the capture, the loop and TrackEnd, but TrackFinish still runs
        // because TrackBegin did.
        flags_ &= ~kTrackLive;
    }
    // If Finish ended the loop, it has already cleared the Started, Begun and Captured bits, so
    // this call and the FreeCapture above do nothing.
    CallEndHooks(false);
    GetViewMouseRecords().activeTracker = nullptr;
    flags_ &= ~kTrackRunning;
}

bool CTracker::IsOutsideView(const Point& point)
{
    return view_ != nullptr && view_->IsOutsideFrame(point);
}

Point CTracker::AutoscrollDelta(const Point& point) const
{
    Rect frame;
    view_->GetFrameRect(frame);
    Point delta{0, 0};
    if ((flags_ & kTrackAutoscrollX) != 0)
        delta.x = AutoscrollAxis(point.x, frame.left, frame.right, autoscrollStep_.x);
    if ((flags_ & kTrackAutoscrollY) != 0)
        delta.y = AutoscrollAxis(point.y, frame.top, frame.bottom, autoscrollStep_.y);
    Point position;
    view_->GetScrollOrigin(position);
    Point target{WrapAdd(position.x, delta.x), WrapAdd(position.y, delta.y)};
    view_->ConstrainScroll(target);
    // Returns what the view can really scroll, not what was asked. From position 90 a delta of 16
    // aims at 106; if ConstrainScroll brings that back to 100, the result is 10, and at the limit
    // it is 0.
    return {WrapSub(target.x, position.x), WrapSub(target.y, position.y)};
}

// Makes the same decision as Step without scrolling. The point comes in screen coordinates and is
// made local first.
bool CTracker::WouldAutoscroll(const Point& point)
{
    if (view_ == nullptr || (flags_ & kTrackAutoscroll) == 0)
        return false;
    Point offset;
    view_->GetOffsetToScreen(offset);
    const Point local{WrapSub(point.x, offset.x), WrapSub(point.y, offset.y)};
    if (!IsOutsideView(local))
        return false;
    const Point delta = AutoscrollDelta(local);
    return delta.x != 0 || delta.y != 0;
}

void CTracker::ScrollView(const Point& delta)
{
    WillScroll(delta.x, delta.y);
    // Scrolling has to move the subviews' areas too, so the clip is widened to the whole region
    // until RestorePort narrows it again ahead of DidScroll.
    static_cast<CSystemPort*>(context_)->SetClip(viewRegion_);
    view_->ScrollBy(delta.x, delta.y, true, true);
    if (view_->IsSmallCoordinates()) {
        portOrigin_ = {WrapAdd(portOrigin_.x, delta.x), WrapAdd(portOrigin_.y, delta.y)};
        viewRegion_.Offset(delta.x, delta.y);
    } else {
        // Here the port origin stays put and the content moves beneath it, so remembered points
        // move against the scroll to stay on the same content: after scrolling down by 16, a start
        // at y 50 becomes 34.
        const int32_t dx = WrapSub(0, delta.x), dy = WrapSub(0, delta.y);
        startEvent_.x = WrapAdd(startEvent_.x, dx);
        startEvent_.y = WrapAdd(startEvent_.y, dy);
        previous_.x = WrapAdd(previous_.x, dx);
        previous_.y = WrapAdd(previous_.y, dy);
        ShiftTrackPoints(dx, dy);
    }
    // The scroll can change where subviews lie, so the clip is cut out anew from the full region.
    clipRegion_ = viewRegion_;
    view_->ExcludeSubviews(clipRegion_, nullptr);
    RestorePort();
    DidScroll(delta.x, delta.y);
}

bool CTracker::Step(const CMouseLocation& location)
{
    current_ = location;
    bool scrolled = false;
    if (view_ != nullptr && context_ != nullptr) {
        RestorePort();
        const Point local = context_->ScreenPointToLocal({current_.x, current_.y});
        current_.x = local.x;
        current_.y = local.y;
        if ((flags_ & kTrackAutoscroll) != 0 && IsOutsideView(local)) {
            const Point delta = AutoscrollDelta(local);
            scrolled = delta.x != 0 || delta.y != 0;
            if (scrolled)
                ScrollView(delta);
        }
        // Clamping has to follow the autoscroll, which needs the raw point to tell how far outside
        // the pointer is.
        if ((flags_ & kTrackKeepInside) != 0)
            ClampIntoInterior(current_.x, current_.y);
    }
    // A scroll counts as movement even if the pointer rests, since the content under it has
    // changed.
    const bool moved = scrolled || current_.x != previous_.x || current_.y != previous_.y;
    const bool modifiersChanged = current_.modifiers.bits != previous_.modifiers.bits;
    if (!moved && !modifiersChanged)
        return false;
    RestorePort();
    StopUnless(TrackMove(moved, modifiersChanged));
    // Updated only after TrackMove, so the hook can still compare the old position with the new.
    // The true returned next means the hook was called, not that tracking goes on.
    previous_ = current_;
    return true;
}

void CTracker::StepKey(const CKeyboardMessage& message)
{
    RestorePort();
    StopUnless(TrackKey(message));
}

void CTracker::StepMouseDown(const CMouseEvent& event)
{
    RestorePort();
    StopUnless(TrackMouseDown(event));
}

void CTracker::StepTime(double time)
{
    RestorePort();
    StopUnless(TrackTime(time));
}

void CTracker::Stop()
{
    flags_ &= ~kTrackRunning;
}

// Ends tracking as cancelled from outside the loop. The active record, the running bit and the
// capture are all given up before the end hooks run, so these see a tracker that is already
// stopped.
void CTracker::Finish()
{
    GetViewMouseRecords().activeTracker = nullptr;
    flags_ = (flags_ & ~(kTrackRunning | kTrackLive)) | kTrackFinished;
    FreeCapture();
    CallEndHooks(true);
}

// Whatever ends the tracking, each begun pair of hooks gets its closing call once.
void CTracker::CallEndHooks(bool cancelled)
{
    if ((flags_ & kTrackStarted) != 0) {
        // The bit goes before the call, so a hook that calls Finish itself cannot be entered a
        // second time. TrackEnd precedes TrackFinish, the reverse of the opening order.
        flags_ &= ~kTrackStarted;
        RestorePort();
        TrackEnd(cancelled);
    }
    if ((flags_ & kTrackBegun) != 0) {
        flags_ &= ~kTrackBegun;
        RestorePort();
        TrackFinish();
    }
}

void CTracker::FreeCapture()
{
    if ((flags_ & kTrackCaptured) == 0)
        return;
    // Cleared first, so a nested call during EndMouseCapture returns at once.
    flags_ &= ~kTrackCaptured;
    if (context_ != nullptr)
        context_->EndMouseCapture();
}

// Panes live in a layer above and draw their own defaults; the plain view has neither
// an outer area nor a border of its own.
void CTracker::DrawPaneOuter(const CRegion& region)
{
    if (view_ != nullptr)
        view_->DrawOuterDefault(region);
}
void CTracker::DrawPaneBorder(const CRegion& region)
{
    if (view_ != nullptr)
        view_->DrawBorderDefault(region);
}

// Forwards to the view like the other drawing methods here; without a view nothing is drawn.
void CTracker::DrawSubviews(const CRegion& region)
{
    if (view_ != nullptr)
        view_->DrawSubviews(region);
}
void CTracker::DrawSelf(const CRegion& region)
{
    if (view_ != nullptr)
        view_->DrawSelf(region);
}
void CTracker::Draw(const CRegion& region)
{
    if (view_ != nullptr)
        view_->Draw(region);
}
void CTracker::DrawInterior(const CRegion& region)
{
    if (view_ != nullptr)
        view_->DrawInterior(region);
}
void CTracker::DrawExterior(const CRegion& region)
{
    if (view_ != nullptr)
        view_->DrawExterior(region);
}

}  // namespace Tarvik
