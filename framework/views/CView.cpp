/*
 * Implements the view tree. A view holds a frame and an interior in its own coordinates, a
 * placement that fixes the frame in its parent, and a word of state bits. Shown, enabled and
 * active changes run down the subviews, and the first two are also mapped onto the messenger's
 * target state. Geometry changes settle in RecalcCoordinates and then reach the subviews through
 * InteriorChanged. Redraw requests are converted to context coordinates and handed to the context.
 * Drawing descends from DrawArea to the Draw hooks, and the active tracker stands in for the view
 * it tracks at several of those steps.
 */
#include "framework/views/CView.h"

#include <algorithm>

#include "framework/core/CService.h"
#include "framework/graphics/CDevicePorts.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/graphics/Placement.h"
#include "framework/views/CContext.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CPopup.h"
#include "framework/views/CTracker.h"

namespace Tarvik {

// One record set is shared by all views and is built on first use. It holds plain pointers to
// views and a tracker, so the CView destructor has to clear the ones that name the dying view.
ViewMouseRecords& GetViewMouseRecords()
{
    static ViewMouseRecords records;
    return records;
}

namespace {

// Translates the constructor's option word into the initial state word. Visibility and enabling
// are given as negatives, so an option word of 0 yields kVisible and kEnabledSelf.
uint32_t StateFromOptions(uint32_t options)
{
    uint32_t state = 0;
    if ((options & kView_Invisible) == 0)
        state |= CView::kVisible;
    if ((options & kView_Disabled) == 0)
        state |= CView::kEnabledSelf;
    // A tab stop is also a bullseye and a target, and a bullseye is also a target.
    // SetTargetOptions applies the same implications, so the two must stay in step.
    if ((options & kView_TabStop) != 0)
        state |= CView::kTabStopOption | CView::kBullseyeOption | CView::kTargetOption;
    if ((options & kView_Bullseye) != 0)
        state |= CView::kBullseyeOption | CView::kTargetOption;
    if ((options & kView_Target) != 0)
        state |= CView::kTargetOption;
    // The option word and the state word order these differently.
    static constexpr uint32_t kMap[][2] = {
        {kView_TargetRing, CView::kTargetRing},
        {kView_ContextClick, CView::kContextClick},
        {kView_InvalidOnActivate, CView::kInvalidOnActivate},
        {kView_DrawBuffer, CView::kDrawBuffered},
        {kView_DrawParts, CView::kDrawParts},
        {kView_ChunkyScroll, CView::kChunkyScroll},
        {kView_EntireScroll, CView::kEntireScroll},
        {kView_BigCoordinates, CView::kBigCoordinates},
        {kView_IgnoreMouseEvents, CView::kIgnoreMouse},
        {kView_MultiOnMouseUp, CView::kMultiOnMouseUp},
        {kView_NoFocusOnClick, CView::kNoFocusOnClick},
        {kView_NoTabNavigate, CView::kNoTabNavigate},
        {kView_SupressSurrenders, CView::kSuppressSurrenders},
    };
    for (const auto& entry : kMap)
        if ((options & entry[0]) != 0)
            state |= entry[1];
    return state;
}

// The rectangle's edges moved by a point, wrapping rather than overflowing.
Rect OffsetRect(const Rect& r, const Point& d)
{
    return {WrapAdd(r.left, d.x), WrapAdd(r.top, d.y), WrapAdd(r.right, d.x), WrapAdd(r.bottom, d.y)};
}

bool RegionEmpty(const CRegion& region)
{
    return region.IsEmpty();
}

// Horizontal or vertical slice of the bounds rule: fills bounds from interior for one axis.
void RecalcAxis(bool scrollable, bool limitLow, bool limitHigh, bool big, int32_t& frameLow, int32_t& frameHigh,
                int32_t& bLow, int32_t& bHigh, int32_t& iLow, int32_t& iHigh)
{
    // On an axis that doesn't scroll, interior and bounds are forced to equal the frame, whatever
    // the caller passed in, so the shift below comes out as 0.
    if (!scrollable) {
        iLow = bLow = frameLow;
        iHigh = bHigh = frameHigh;
    } else {
        // The widths are taken in 64 bits because the difference of two 32-bit edges can overflow
        // 32 bits.
        const int64_t fw = int64_t(frameHigh) - frameLow;
        const int64_t iw = int64_t(iHigh) - iLow;
        // From here the bounds become at least as wide as the frame. With a frame 100 wide and an
        // interior of 0..60, the low limit gives bounds 0..100, the high limit gives -40..60, and
        // neither centres the interior in -20..80.
        if (fw <= iw) {
            bLow = iLow;
            bHigh = iHigh;
        } else if (limitLow) {
            bLow = iLow;
            bHigh = WrapAdd(iLow, static_cast<int32_t>(fw));
        } else if (limitHigh) {
            bLow = WrapSub(iHigh, static_cast<int32_t>(fw));
            bHigh = iHigh;
        } else {
            bLow = WrapSub(iLow, static_cast<int32_t>((fw - iw) / 2));
            bHigh = WrapAdd(bLow, static_cast<int32_t>(fw));
        }
    }
    // The frame has to lie within the bounds. As the bounds are no narrower than the frame, one
    // shift is enough: bounds 0..500 with a frame at 450..550 give a shift of -50.
    int32_t shift = 0;
    if (frameLow < bLow)
        shift = WrapSub(bLow, frameLow);
    else if (frameHigh > bHigh)
        shift = WrapSub(bHigh, frameHigh);
    if (shift == 0)
        return;
    // Ordinary views move the frame, here to 400..500. Big-coordinate views keep the frame at
    // 450..550 and move bounds and interior the other way, here to bounds 50..550, which leaves
    // the same relative position.
    if (!big) {
        frameLow = WrapAdd(frameLow, shift);
        frameHigh = WrapAdd(frameHigh, shift);
    } else {
        bLow = WrapSub(bLow, shift);
        bHigh = WrapSub(bHigh, shift);
        iLow = WrapSub(iLow, shift);
        iHigh = WrapSub(iHigh, shift);
    }
}

}  // namespace

// The given frame is in the parent's coordinates. Its top left corner goes into placement_ and
// only its size into frame_, so {10, 20, 110, 70} becomes position (10, 20) and frame {0, 0, 100,
// 50}.
CView::CView(CMessenger* supervisor, CContext* context, const Rect& frame, uint32_t options, uint32_t binding,
             int32_t boundsWidth, int32_t boundsHeight, uint32_t id)
    : context_(context),
      placement_(Point{frame.left, frame.top}, binding), frame_{0, 0, WrapSub(frame.right, frame.left),
                                                                WrapSub(frame.bottom, frame.top)},
      extent_(Rect{0, 0, boundsWidth, boundsHeight}), interior_{0, 0, boundsWidth, boundsHeight},
      state_(StateFromOptions(options))
{
    subviews_.reserve(4);
    SetSupervisor(supervisor);
    id_ = id;
    port_ = context != nullptr ? static_cast<CSystemPort*>(context) : nullptr;
    // There are no subviews yet, so the recalculation needs no InteriorChanged after it.
    RecalcCoordinates();
}

// Removes the view from the shared mouse records before its subviews are deleted. Subviews are
// owned and deleted here, so they must have been allocated with new.
CView::~CView()
{
    // A popup opened for this view must not pass its closing up to it once it is gone.
    CPopup::ForgetOwner(this);
    ViewMouseRecords& records = GetViewMouseRecords();
    if (records.viewUnderMouse == this)
        records.viewUnderMouse = nullptr;
    if (records.dropView == this)
        records.dropView = nullptr;
    records.clicks.ForgetOwner(this);
    // The link is cut on both sides: the tracker loses its view, and the record loses the tracker,
    // so TrackerOf finds none for the views that remain.
    if (records.activeTracker != nullptr && records.activeTracker->GetTrackedView() == this) {
        records.activeTracker->ForgetTrackedView();
        records.activeTracker = nullptr;
    }
    DeleteTips();
    // Each subview is taken off the list before it is deleted, and the end of the list is read
    // afresh on each pass, so nothing here depends on the list staying unchanged during a
    // subview's destructor.
    while (!subviews_.empty()) {
        CView* last = subviews_.back();
        subviews_.pop_back();
        delete last;
    }
}

// Sets this view's own pointers only and doesn't pass the context on to the subviews. port_
// normally equals the context; DrawContent redirects it for a while in a buffered view.
void CView::SetContextAndPort(CContext* context)
{
    context_ = context;
    port_ = context != nullptr ? static_cast<CSystemPort*>(context) : nullptr;
}

// Subviews are disposed before their parent, last to first. The kDisposed bit makes OnDispose run
// once for a view even if Dispose is called again, and it is set after the hook, so the hook
// doesn't see it yet. Nothing is deleted here.
void CView::Dispose()
{
    for (size_t i = subviews_.size(); i-- > 0;)
        subviews_[i]->Dispose();
    if (!IsDisposed()) {
        OnDispose();
        state_ |= kDisposed;
    }
}

// A null view and a view that isn't a direct subview both give the subview count, so callers must
// check for that value before using the result as an index.
uint32_t CView::IndexOfSubview(const CView* view) const
{
    const auto it = std::find(subviews_.begin(), subviews_.end(), view);
    return view == nullptr ? CountSubviews() : static_cast<uint32_t>(it - subviews_.begin());
}

// The search starts at the parent, so the view itself is not a match. Without deep only the parent
// is tested.
CView* CView::FindAncestor(uint32_t id, bool deep) const
{
    CView* parent = GetParent();
    if (parent == nullptr)
        return nullptr;
    if (parent->GetID() == id)
        return parent;
    return deep ? parent->FindAncestor(id, true) : nullptr;
}

// The direct subviews are compared before any of them is searched, so a direct subview wins over a
// deeper view with the same id, even one under an earlier sibling.
CView* CView::FindSubview(uint32_t id, bool deep) const
{
    for (CView* view : subviews_)
        if (view->GetID() == id)
            return view;
    if (deep)
        for (CView* view : subviews_)
            if (CView* found = view->FindSubview(id, true))
                return found;
    return nullptr;
}

CMessenger* CView::FindChildByID(uint32_t id)
{
    for (CView* view : subviews_)
        if (CMessenger* found = view->FindByID(id))
            return found;
    return nullptr;
}

void CView::GetScrollOrigin(Point& out) const
{
    out = {WrapSub(0, interior_.left), WrapSub(0, interior_.top)};
}

// Gives what must be added to a local point to get a point in the parent. The frame need not start
// at 0: with position 10 and frame_.left 200 the offset is -190, so local 200 lands on 10.
void CView::GetOffsetToParent(Point& out) const
{
    const Point position = placement_.GetPosition();
    out = {WrapSub(position.x, frame_.left), WrapSub(position.y, frame_.top)};
}

// Without a context there is no screen origin to add, and the result is just the offset from
// GetOffsetToContext.
void CView::GetOffsetToScreen(Point& out) const
{
    GetOffsetToContext(out);
    if (context_ != nullptr) {
        Point origin;
        context_->GetScreenOrigin(origin);
        out = {WrapAdd(out.x, origin.x), WrapAdd(out.y, origin.y)};
    }
}

void CView::GetContextToLocalOffset(Point& out) const
{
    GetOffsetToContext(out);
    out = {WrapSub(0, out.x), WrapSub(0, out.y)};
}

void CView::GetFrameRegion(CRegion& out) const
{
    out.SetToRect(frame_);
}

void CView::GetVisibleFrameRegion(CRegion& out) const
{
    GetFrameRegion(out);
    ExcludeSubviews(out, nullptr);
}

void CView::GetDrawRegion(CRegion& out) const
{
    GetFrameRegion(out);
}

// The part of the draw region that this view paints itself, with the areas of its shown subviews
// taken out.
void CView::GetOwnDrawRegion(CRegion& out) const
{
    GetDrawRegion(out);
    ExcludeSubviews(out, nullptr);
}

// Takes the outer regions of shown subviews out of a region in this view's coordinates. The walk
// ends before stop, so only the subviews ahead of it in the list count; null takes them all.
void CView::ExcludeSubviews(CRegion& region, const CView* stop) const
{
    if (subviews_.empty())
        return;
    Rect box;
    region.GetBounds(box);
    if (box.right <= box.left || box.bottom <= box.top)
        return;
    for (CView* view : subviews_) {
        if (view == stop)
            break;
        if (!view->IsShown())
            continue;
        CRegion outer;
        view->GetOuterRegion(outer);
        Point offset;
        view->GetOffsetToParent(offset);
        Rect ob;
        outer.GetBounds(ob);
        ob = OffsetRect(ob, offset);
        // The box test avoids region arithmetic for subviews that can't touch the region. The box
        // isn't shrunk after a subtraction, so it may let a needless one through but never skips a
        // needed one.
        if (ob.left < box.right && box.left < ob.right && ob.top < box.bottom && box.top < ob.bottom) {
            outer.Offset(offset.x, offset.y);
            CRegion::Subtract(region, outer, region);
            if (region.IsEmpty())
                break;
        }
    }
}

// Does nothing unless the mouse is recorded as being over this view. The record is cleared after
// MouseExited, so the hook still finds the view named there.
void CView::MouseOverCleanup()
{
    ViewMouseRecords& records = GetViewMouseRecords();
    if (records.viewUnderMouse != this)
        return;
    MouseExited();
    records.viewUnderMouse = nullptr;
}

// Showing runs from parent to subviews and hiding from subviews to parent. The hooks run only if
// the combined state really changed, so a view whose own visible bit is off stays silent when its
// parent appears.
void CView::SetParentShown(bool on)
{
    const bool was = IsShown();
    SetStateBit(kParentShown, on);
    const bool now = IsShown();
    if (now && !was) {
        UpdateTargetState();
        OnShown();
    }
    for (CView* view : subviews_)
        view->SetParentShown(now);
    if (was && !now) {
        MouseOverCleanup();
        OnHidden();
        UpdateTargetState();
    }
}

void CView::SetVisible(bool on)
{
    if (on)
        Show();
    else
        Hide();
}

void CView::Show()
{
    if (IsVisible())
        return;
    state_ |= kVisible;
    // Under a hidden parent only the bit is recorded. A later SetParentShown(true) runs the hooks
    // that are left out here.
    if (!IsParentShown())
        return;
    UpdateTargetState();
    OnShown();
    Invalidate();
    for (CView* view : subviews_)
        view->SetParentShown(true);
}

// The visible bit is cleared only after the subviews are told, the area is invalidated and
// OnHidden has run, so these steps still find the view shown. UpdateTargetState must come after
// the bit is cleared, because it reads IsShown.
void CView::Hide()
{
    if (!IsVisible())
        return;
    if (IsParentShown()) {
        for (CView* view : subviews_)
            view->SetParentShown(false);
        MouseOverCleanup();
        Invalidate();
        OnHidden();
        state_ &= ~kVisible;
        UpdateTargetState();
        return;
    }
    state_ &= ~kVisible;
}

bool CView::IsEnabled()
{
    return (state_ & (kEnabledSelf | kParentEnabled)) == (kEnabledSelf | kParentEnabled);
}

// Follows the order of SetParentShown: enabling goes from parent to subviews, disabling from
// subviews to parent, and the hooks run only when IsEnabled changes its answer.
void CView::SetParentEnabled(bool on)
{
    const bool was = IsEnabled();
    SetStateBit(kParentEnabled, on);
    const bool now = IsEnabled();
    if (now && !was) {
        UpdateTargetState();
        OnEnabled();
    }
    for (CView* view : subviews_)
        view->SetParentEnabled(now);
    if (was && !now) {
        OnDisabled();
        UpdateTargetState();
    }
}

void CView::SetEnabled(bool on)
{
    if (on)
        Enable();
    else
        Disable();
}

void CView::Enable()
{
    if (IsEnabledSelf())
        return;
    state_ |= kEnabledSelf;
    if (!IsParentEnabled())
        return;
    UpdateTargetState();
    OnEnabled();
    if (IsShown())
        Invalidate();
    for (CView* view : subviews_)
        view->SetParentEnabled(true);
}

// Unlike Hide, this clears the view's own bit first, so the subviews' hooks and OnDisabled already
// find this view disabled.
void CView::Disable()
{
    if (!IsEnabledSelf())
        return;
    state_ &= ~kEnabledSelf;
    if (!IsParentEnabled())
        return;
    for (CView* view : subviews_)
        view->SetParentEnabled(false);
    if (IsShown())
        Invalidate();
    OnDisabled();
    UpdateTargetState();
}

void CView::SetActive(bool on)
{
    if (on)
        Activate();
    else
        Deactivate();
}

// The view's own hook comes before its subviews' activation, and a view that already is the
// current target is told so again through OnBecomeTarget. Deactivate goes the other way round,
// with the subviews first.
void CView::Activate()
{
    if (IsActive())
        return;
    state_ |= kActiveBit;
    if ((state_ & kInvalidOnActivate) != 0 && IsShown())
        Invalidate();
    OnActivated();
    if (CMessenger::GetCurrentTargetVariable() == this)
        OnBecomeTarget();
    for (CView* view : subviews_)
        view->Activate();
}

void CView::Deactivate()
{
    if (!IsActive())
        return;
    state_ &= ~kActiveBit;
    if ((state_ & kInvalidOnActivate) != 0 && IsShown())
        Invalidate();
    for (CView* view : subviews_)
        view->Deactivate();
    MouseOverCleanup();
    OnDeactivated();
}

void CView::SetRestored()
{
    if (IsRestored())
        return;
    state_ &= ~(kMinimized | kMaximized);
    OnRestored();
    for (CView* view : subviews_)
        view->SetRestored();
}

// Minimized and maximized exclude each other, so setting one bit clears the other, and SetRestored
// clears both. The subviews hear of minimizing before this view's hook, but of maximizing and
// restoring after it.
void CView::SetMinimized()
{
    if (IsMinimized())
        return;
    state_ = (state_ | kMinimized) & ~kMaximized;
    for (CView* view : subviews_)
        view->SetMinimized();
    OnMinimized();
}

void CView::SetMaximized()
{
    if (IsMaximized())
        return;
    state_ = (state_ | kMaximized) & ~kMinimized;
    OnMaximized();
    for (CView* view : subviews_)
        view->SetMaximized();
}

// Asking for a stronger role brings in the weaker ones: (false, false, true) sets the target,
// bullseye and tab stop bits.
void CView::SetTargetOptions(bool target, bool bullseye, bool tabStop)
{
    bullseye = bullseye || tabStop;
    target = target || bullseye;
    SetStateBit(kTargetOption, target);
    SetStateBit(kBullseyeOption, bullseye);
    SetStateBit(kTabStopOption, tabStop);
    UpdateTargetState();
}

// Derives the messenger's two flags from the view's state, so it must run after a change to the
// shown, enabled or target option bits. SetActive is qualified because the view's own SetActive is
// about activation, not about the target.
void CView::UpdateTargetState()
{
    const bool live = IsShown() && IsEnabled();
    SetMessengerEnabled(live && WantsTarget());
    CMessenger::SetActive(live && WantsBullseye());
}

// The messenger's enabled flag without its OnEnabled/OnDisabled calls: those names are
// the view's own state hooks here, which must fire once per view state change.
void CView::SetMessengerEnabled(bool enabled)
{
    // The early return keeps OnLive and OnNotLive from repeating when nothing changes. Both also
    // need the messenger's kActive bit, so an enabled but inactive messenger gets neither.
    if (enabled == CMessenger::IsEnabled())
        return;
    if (enabled) {
        messengerState_ |= kEnabled;
        if ((messengerState_ & kActive) != 0)
            OnLive();
        return;
    }
    // The bit is cleared first, so this messenger no longer counts as enabled while the target is
    // passed on.
    messengerState_ &= ~kEnabled;
    PassTargetOn(true);
    if ((messengerState_ & kActive) != 0)
        OnNotLive();
}

// The change is taken edge by edge: a plain scroll moves opposite edges by the same amount, while
// a resize moves them by different amounts. Subviews use it to follow.
void CView::InteriorChanged(const Rect& oldInterior)
{
    const Rect delta{WrapSub(interior_.left, oldInterior.left), WrapSub(interior_.top, oldInterior.top),
                     WrapSub(interior_.right, oldInterior.right), WrapSub(interior_.bottom, oldInterior.bottom)};
    PropagateInteriorChange(delta);
}

void CView::PropagateInteriorChange(const Rect& delta)
{
    // An index with the size read on each pass is used because a subview's reaction may change the
    // list, which would invalidate an iterator.
    for (size_t i = 0; i < subviews_.size(); ++i)
        subviews_[i]->ParentInteriorChanged(delta);
}

// Applies a change per edge to the frame, then settles the coordinates and tells the subviews.
// placement_ must hold the new position already, since it is read here and not moved.
void CView::AdjustFrame(const Rect& delta)
{
    const Rect old = interior_;
    // With this binding local coordinates equal context coordinates. A parent at (5, 5) in the
    // context and a position of (10, 20) with size 100 by 50 give the frame {15, 25, 115, 75}.
    if (placement_.Binds(kBind_PortCoordinates)) {
        const int32_t w = WrapAdd(FrameWidth(), WrapSub(delta.right, delta.left));
        const int32_t h = WrapAdd(FrameHeight(), WrapSub(delta.bottom, delta.top));
        Point shift = placement_.GetPosition();
        if (CView* parent = GetParent()) {
            Point p;
            parent->GetOffsetToContext(p);
            shift = {WrapAdd(shift.x, p.x), WrapAdd(shift.y, p.y)};
        }
        frame_ = OffsetRect(Rect{0, 0, w, h}, shift);
    } else {
        placement_.PinFrame(delta, frame_);
    }
    RecalcCoordinates();
    InteriorChanged(old);
}

// Turns the parent's change into a change of this view's own frame. The parent's interior is
// fetched only if the placement needs it and is otherwise passed as zeros.
void CView::ParentInteriorChanged(const Rect& delta)
{
    Rect parent{};
    if (placement_.NeedsParentInterior())
        GetParentInterior(parent);
    AdjustFrame(placement_.FollowParent(delta, parent, FrameWidth(), FrameHeight()));
}

void CView::GetFrameInParent(Rect& out) const
{
    out = placement_.InParent(FrameWidth(), FrameHeight());
}

// The delta is per edge in the parent's coordinates, so {0, 0, 20, 0} widens the view by 20.
// Invalidating before and after the move covers both the old and the new area.
void CView::MoveFrameBy(const Rect& delta)
{
    if (delta.left == 0 && delta.top == 0 && delta.right == 0 && delta.bottom == 0)
        return;
    if (IsShown())
        Invalidate();
    placement_.MoveBy(delta);
    AdjustFrame(delta);
    if (IsShown())
        Invalidate();
}

// Passes the difference from the present frame in the parent to MoveFrameBy, so moving to the same
// rectangle does nothing.
void CView::MoveFrameTo(const Rect& rect)
{
    Rect now;
    GetFrameInParent(now);
    MoveFrameBy({WrapSub(rect.left, now.left), WrapSub(rect.top, now.top), WrapSub(rect.right, now.right),
                 WrapSub(rect.bottom, now.bottom)});
}

void CView::ResizeFrame(int32_t width, int32_t height)
{
    MoveFrameBy({0, 0, WrapSub(width, FrameWidth()), WrapSub(height, FrameHeight())});
}

int32_t CView::FrameWidth() const
{
    return WrapSub(frame_.right, frame_.left);
}

int32_t CView::FrameHeight() const
{
    return WrapSub(frame_.bottom, frame_.top);
}

void CView::SetInterior(const Rect& rect, bool invalidate)
{
    Point anchor{frame_.left, frame_.top};
    if (IsBigCoordinates())
        anchor = {WrapSub(WrapAdd(rect.left, frame_.left), interior_.left),
                  WrapSub(WrapAdd(rect.top, frame_.top), interior_.top)};
    SetInteriorAnchored(rect, anchor, 0, 0, nullptr, invalidate);
}

void CView::SetInteriorAnchored(const Rect& rect, const Point& anchor, double fx, double fy, double (*rounding)(double),
                                bool invalidate)
{
    const Rect placed = PlaceRectAtAnchor(anchor, FrameWidth(), FrameHeight(), fx, fy, rounding);
    const Rect old = interior_;
    // One invalidation before the change is enough, since the position in the parent isn't touched
    // here and only the content under the frame shifts.
    if (invalidate && IsShown())
        InvalidateDraw();
    const bool big = IsBigCoordinates();
    // An axis that doesn't scroll ignores the rectangle; RecalcCoordinates ties its interior to
    // the frame. For big coordinates the interior slides under a fixed frame: rect.left 0,
    // placed.left 300 and frame_.left 0 give interior_.left -300. Otherwise the frame moves over
    // the interior.
    if (IsXScrollable()) {
        if (big) {
            interior_.left = WrapAdd(WrapSub(rect.left, placed.left), frame_.left);
            interior_.right = WrapAdd(interior_.left, WrapSub(rect.right, rect.left));
        } else {
            interior_.left = rect.left;
            interior_.right = rect.right;
            frame_.left = placed.left;
            frame_.right = placed.right;
        }
    }
    if (IsYScrollable()) {
        if (big) {
            interior_.top = WrapAdd(WrapSub(rect.top, placed.top), frame_.top);
            interior_.bottom = WrapAdd(interior_.top, WrapSub(rect.bottom, rect.top));
        } else {
            interior_.top = rect.top;
            interior_.bottom = rect.bottom;
            frame_.top = placed.top;
            frame_.bottom = placed.bottom;
        }
    }
    RecalcCoordinates();
    InteriorChanged(old);
}

// The right and bottom edges count as outside: in a frame of 0..100, 99 is inside and 100 is not.
bool CView::IsOutsideFrame(const Point& point) const
{
    return point.x < frame_.left || point.y < frame_.top || point.x > WrapSub(frame_.right, 1) ||
           point.y > WrapSub(frame_.bottom, 1);
}

// Restores the rule that the frame lies within the bounds, one axis at a time. frame_ and
// interior_ are changed in place by reference, while the bounds are worked on as a copy and stored
// at the end.
void CView::RecalcCoordinates()
{
    const bool big = IsBigCoordinates();
    Rect bounds = extent_.GetBounds();
    RecalcAxis(IsXScrollable(), placement_.Binds(kBind_LimitLeft), placement_.Binds(kBind_LimitRight), big, frame_.left,
               frame_.right, bounds.left, bounds.right, interior_.left, interior_.right);
    RecalcAxis(IsYScrollable(), placement_.Binds(kBind_LimitTop), placement_.Binds(kBind_LimitBottom), big, frame_.top,
               frame_.bottom, bounds.top, bounds.bottom, interior_.top, interior_.bottom);
    extent_.SetBounds(bounds);
}

// Offers the wheel to this view and then to its ancestors in turn, until one OnMouseWheel answers
// true. False means that none took it.
bool CView::HandleMouseWheel(int32_t lines, int32_t axis, const CModifierKeys& modifiers)
{
    if (OnMouseWheel(lines, axis, modifiers))
        return true;
    CView* parent = GetParent();
    return parent != nullptr && parent->HandleMouseWheel(lines, axis, modifiers);
}

// Clears state and geometry without running the view's hooks. The context and the list of subviews
// are left as they are.
void CView::Reset()
{
    targetChild_ = nullptr;
    if (CMessenger* supervisor = GetSupervisor())
        supervisor->ForgetTargetChild(this);
    state_ = 0;
    placement_.Reset();
    frame_ = interior_ = {};
    extent_.SetBounds({});
}

// An index past the end appends. The order matters for drawing: earlier subviews lie in front of
// later ones, as DrawSubviews shows. The view is in the list before SetParentView is called.
void CView::InsertSubview(uint32_t index, CView* view)
{
    if (view == nullptr)
        return;
    const size_t at = std::min<size_t>(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(at), view);
    view->SetParentView(this);
}

// Detaches the view without deleting it. The messenger is switched off first so that the target
// moves on, and the area is invalidated before the view leaves its parent, while its place in the
// context can still be worked out.
void CView::RemoveSubview(CView* view)
{
    if (view == nullptr)
        return;
    view->SetMessengerEnabled(false);
    view->CMessenger::SetActive(false);
    if (view->IsShown())
        view->Invalidate();
    view->LeaveParentView(this);
    // A view that left may be deleted: it must not stay remembered as the target child.
    ForgetTargetChild(view);
    const auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it != subviews_.end())
        subviews_.erase(it);
}

// Tells this view first and then its subviews from last to first; TellTreeScrolledAny goes forward
// instead.
void CView::TellTreeScrolled(int32_t dx, int32_t dy)
{
    AncestorScrolled(dx, dy);
    for (size_t i = subviews_.size(); i-- > 0;)
        subviews_[i]->TellTreeScrolled(dx, dy);
}

bool CView::TellTreeScrolledAny(int32_t dx, int32_t dy)
{
    bool any = AncestorScrolledNeedsRedraw(dx, dy);
    // The call stands left of the || so that it runs for each subview. The other way round, the
    // first true answer would keep the remaining subviews from being told.
    for (CView* view : subviews_)
        any = view->TellTreeScrolledAny(dx, dy) || any;
    return any;
}

// --- invalidation: everything ends at the root view in its coordinates ---

void CView::ToContext(const CRegion& local, CRegion& out) const
{
    out = local;
    Point offset;
    GetOffsetToContext(offset);
    out.Offset(offset.x, offset.y);
}

void CView::ValidateRegion(const CRegion& region)
{
    if (context_ == nullptr)
        return;
    CRegion r;
    ToContext(region, r);
    context_->ValidateContextRegion(r);
}

// A region in local coordinates is moved to the context's and handed over for later drawing.
// Without a context the request is dropped.
void CView::InvalidateRegion(const CRegion& region)
{
    if (context_ == nullptr)
        return;
    CRegion r;
    ToContext(region, r);
    context_->InvalidateContextRegion(r);
}

void CView::InvalidateDraw()
{
    CRegion r;
    GetDrawRegion(r);
    InvalidateRegion(r);
}

void CView::InvalidateInDraw(const CRegion& region)
{
    CRegion r;
    GetDrawRegion(r);
    CRegion::Intersect(r, region, r);
    if (!RegionEmpty(r))
        InvalidateRegion(r);
}

void CView::InvalidateOwnDraw()
{
    CRegion r;
    GetOwnDrawRegion(r);
    InvalidateRegion(r);
}

void CView::InvalidateInOwnDraw(const CRegion& region)
{
    CRegion r;
    GetOwnDrawRegion(r);
    CRegion::Intersect(r, region, r);
    if (!RegionEmpty(r))
        InvalidateRegion(r);
}

void CView::RedrawRegion(const CRegion& region)
{
    if (context_ == nullptr)
        return;
    CRegion r;
    ToContext(region, r);
    context_->RedrawContextRegion(r);
}

void CView::RedrawDraw()
{
    CRegion r;
    GetDrawRegion(r);
    RedrawRegion(r);
}

void CView::RedrawOwnDraw()
{
    CRegion r;
    GetOwnDrawRegion(r);
    RedrawRegion(r);
}

// --- drawing ---

namespace {

enum class NowKind { kArea, kContent };

// Draws at once instead of waiting for an update. The region is in the view's coordinates, so the
// origin is set before the clip. kArea includes the subviews, while kContent draws only the view's
// own content. The context gets its earlier origin and clip back afterwards.
void DrawRegionNow(CView& view, const CRegion& region, NowKind kind)
{
    CContext* context = view.GetContext();
    if (context == nullptr || region.IsEmpty())
        return;
    Point origin;
    CRegion clip;
    context->SaveOriginAndClip(origin, clip);
    view.FocusPort();
    context->SetClip(region);
    if (kind == NowKind::kArea)
        view.DrawArea(region);
    else
        view.DrawContent(region);
    context->RestoreOriginAndClip(origin, clip);
    context->PrepareDC();
}

}  // namespace

// With now false the area is only invalidated for later. With now true a hidden view draws
// nothing. The three functions below follow the same pattern for other regions.
void CView::DrawDrawNow(bool now)
{
    if (!now) {
        InvalidateDraw();
        return;
    }
    if (!IsShown())
        return;
    CRegion r;
    GetDrawRegion(r);
    DrawRegionNow(*this, r, NowKind::kArea);
}

void CView::DrawInDrawNow(const CRegion& region, bool now)
{
    if (!now) {
        InvalidateInDraw(region);
        return;
    }
    if (!IsShown())
        return;
    CRegion r;
    GetDrawRegion(r);
    CRegion::Intersect(r, region, r);
    DrawRegionNow(*this, r, NowKind::kArea);
}

void CView::DrawOwnDrawNow(bool now)
{
    if (!now) {
        InvalidateOwnDraw();
        return;
    }
    if (!IsShown())
        return;
    CRegion r;
    GetOwnDrawRegion(r);
    DrawRegionNow(*this, r, NowKind::kContent);
}

void CView::DrawInOwnDrawNow(const CRegion& region, bool now)
{
    if (!now) {
        InvalidateInOwnDraw(region);
        return;
    }
    if (!IsShown())
        return;
    CRegion r;
    GetOwnDrawRegion(r);
    CRegion::Intersect(r, region, r);
    DrawRegionNow(*this, r, NowKind::kContent);
}

// Only the part of the interior within the frame can be seen, and DrawInOwnDrawNow takes the
// subviews out of it.
void CView::DrawInteriorNow(bool now)
{
    CRegion r(interior_);
    CRegion::Intersect(r, CRegion(frame_), r);
    DrawInOwnDrawNow(r, now);
}

void CView::DrawInInteriorNow(const CRegion& region, bool now)
{
    CRegion r(interior_);
    CRegion::Intersect(r, CRegion(frame_), r);
    CRegion::Intersect(r, region, r);
    if (!r.IsEmpty())
        DrawInOwnDrawNow(r, now);
}

namespace {

// Returns the active tracker only for the view it tracks. Other views, including the tracked
// view's subviews, get null and draw themselves.
CTracker* TrackerOf(const CView* view)
{
    CTracker* tracker = GetViewMouseRecords().activeTracker;
    return tracker != nullptr && tracker->GetTrackedView() == view ? tracker : nullptr;
}

}  // namespace

void CView::DrawArea(const CRegion& region)
{
    // The tracker's method is called in place of the view's own, so it decides whether the normal
    // drawing still takes place. The four other TrackerOf calls below work the same way.
    if (CTracker* tracker = TrackerOf(this))
        tracker->DrawSubviews(region);
    else
        DrawSubviews(region);
}

// Draws front to back, giving each subview only what earlier ones left free, so no pixel is handed
// out twice. With A at 0..50, B at 30..80 and a region of 0..100, A gets 0..50, B gets 50..80 and
// this view's content gets 80..100.
void CView::DrawSubviews(const CRegion& region)
{
    if (subviews_.empty() || port_ == nullptr) {
        DrawContent(region);
        return;
    }
    CRegion covered;
    Point origin;
    port_->GetOrigin(origin);
    for (CView* view : subviews_) {
        if (!view->IsShown())
            continue;
        CRegion piece;
        view->GetOuterRegion(piece);
        Point offset;
        view->GetOffsetToParent(offset);
        piece.Offset(offset.x, offset.y);
        CRegion::Intersect(piece, region, piece);
        CRegion::Subtract(piece, covered, piece);
        if (piece.IsEmpty())
            continue;
        CRegion::Union(covered, piece, covered);
        // The piece was compared in this view's coordinates and now goes back to the subview's.
        // The origin moves by the same offset: an origin of -10 and a subview offset of 20 give
        // -30.
        piece.Offset(WrapSub(0, offset.x), WrapSub(0, offset.y));
        port_->SetOrigin({WrapSub(origin.x, offset.x), WrapSub(origin.y, offset.y)});
        port_->SetClip(piece);
        view->DrawOuterArea(piece);
    }
    // The origin must be back in this view's coordinates before its own content is drawn.
    port_->SetOrigin(origin);
    CRegion rest;
    CRegion::Subtract(region, covered, rest);
    if (!rest.IsEmpty()) {
        port_->SetClip(rest);
        DrawContent(rest);
    }
}

void CView::DrawOwnContent(const CRegion& region)
{
    if (CTracker* tracker = TrackerOf(this))
        tracker->DrawSelf(region);
    else
        DrawSelf(region);
}

// A buffered view paints into the shared scratch image so the window sees its content
// in one copy, without the flicker of layered drawing. The scratch image keeps stale
// pixels of earlier views outside the region: only the region's bounding box is copied,
// and the window's restored clip keeps the box's corners out.
void CView::DrawContent(const CRegion& region)
{
    CSystemPort* window = context_ != nullptr ? static_cast<CSystemPort*>(context_) : nullptr;
    CImage* scratch = nullptr;
    if (IsDrawBuffered() && window != nullptr) {
        if (CDrawTools* tools = CServiceT<CDrawTools>::Get(true))
            scratch = tools->GetScratchImageC(frame_);
    }
    // Past the surface cap there is no scratch image; drawing straight into the window
    // paints the same pixels.
    if (scratch == nullptr) {
        DrawOwnContent(region);
        return;
    }
    Rect box;
    region.GetBounds(box);
    Point origin;
    CRegion clip;
    window->SaveOriginAndClip(origin, clip);
    // From here the view's own drawing goes through port_ into the scratch image, under the same
    // clip as the window.
    port_ = scratch;
    scratch->SetClip(clip);
    // Its destructor points port_ back at the window when the function is left, even by an
    // exception. During the final copy port_ still names the scratch image.
    struct PortBack {
        CView& view;
        CSystemPort* window;
        ~PortBack() { view.port_ = window; }
    } portBack{*this, window};
    DrawOwnContent(region);
    window->RestoreOriginAndClip(origin, clip);
    // The same box serves as source and target, so the scratch image has to use the view's own
    // coordinates.
    window->CopyFromPort(*scratch, box, box);
}

void CView::DrawSelf(const CRegion& region)
{
    if ((state_ & kDrawParts) != 0)
        DrawInParts(region);
    else
        DrawWhole(region);
}

// Splits the region into the visible interior and the rest, and clips to each piece before drawing
// it. If no interior is visible, or the region misses it, the whole region goes to the exterior
// part and the clip stays as it was.
void CView::DrawInParts(const CRegion& region)
{
    CRegion v(interior_);
    CRegion::Intersect(v, CRegion(frame_), v);
    if (v.IsEmpty()) {
        DrawExteriorPart(region);
        return;
    }
    CRegion i;
    CRegion::Intersect(v, region, i);
    if (i.IsEmpty()) {
        DrawExteriorPart(region);
        return;
    }
    CRegion outside;
    CRegion::Subtract(region, i, outside);
    if (!outside.IsEmpty()) {
        if (port_ != nullptr)
            port_->SetClip(outside);
        DrawExteriorPart(outside);
    }
    if (port_ != nullptr)
        port_->SetClip(i);
    DrawInteriorPart(i);
}

void CView::DrawWhole(const CRegion& region)
{
    if (CTracker* tracker = TrackerOf(this))
        tracker->Draw(region);
    else
        Draw(region);
}

void CView::DrawInteriorPart(const CRegion& region)
{
    if (CTracker* tracker = TrackerOf(this))
        tracker->DrawInterior(region);
    else
        DrawInterior(region);
}

void CView::DrawExteriorPart(const CRegion& region)
{
    if (CTracker* tracker = TrackerOf(this))
        tracker->DrawExterior(region);
    else
        DrawExterior(region);
}

void CView::Draw(const CRegion& region)
{
    // With the view's own background (a window's is the face colour), not whatever back
    // ink the port was last left with.
    EraseWithBackground(region);
}

// By default both parts are drawn by Draw, so a view with kDrawParts that overrides neither still
// erases all of its region.
void CView::DrawInterior(const CRegion& region)
{
    Draw(region);
}

void CView::DrawExterior(const CRegion& region)
{
    Draw(region);
}

// Sets the context's origin so that drawing can use this view's local coordinates. It replaces the
// origin outright, so it doesn't depend on where the port stood before.
void CView::FocusPort()
{
    if (context_ == nullptr)
        return;
    Point p;
    GetContextToLocalOffset(p);
    context_->SetOrigin(p);
}

// Works from the present origin, so the port must already be focused on this view. Calling it
// twice would apply the subview's offset twice.
void CView::FocusPortOnSubview(const CView* subview)
{
    if (context_ == nullptr || subview == nullptr)
        return;
    Point origin;
    context_->GetOrigin(origin);
    Point offset;
    subview->GetOffsetToParent(offset);
    context_->SetOrigin({WrapSub(origin.x, offset.x), WrapSub(origin.y, offset.y)});
}

void CView::ClipPortToDrawRegion()
{
    if (context_ == nullptr)
        return;
    CRegion r;
    GetDrawRegion(r);
    context_->SetClip(r);
}

void CView::ClipPortToOwnRegion()
{
    if (context_ == nullptr)
        return;
    CRegion r;
    GetOwnDrawRegion(r);
    context_->SetClip(r);
}

// Clips to the interior as far as it lies within the frame and isn't covered by shown subviews.
void CView::ClipPortToVisibleInterior()
{
    if (context_ == nullptr)
        return;
    CRegion r;
    GetOwnDrawRegion(r);
    CRegion inner(interior_);
    CRegion::Intersect(inner, CRegion(frame_), inner);
    CRegion::Intersect(r, inner, r);
    context_->SetClip(r);
}

// The drawing tools' shared inks arrive with the graphics tools; until then no ink is named.
void CView::GetBackgroundInk(const CInk*& out, Point* patternOrigin) const
{
    // Null is the agreed answer for no ink: EraseWithBackground then uses the port's plain erase,
    // and SelectBackground leaves the back ink alone.
    out = nullptr;
    if (patternOrigin != nullptr)
        *patternOrigin = {0, 0};
}

void CView::EraseWithBackground(const CRegion& region)
{
    if (port_ == nullptr)
        return;
    const CInk* ink = nullptr;
    GetBackgroundInk(ink, nullptr);
    if (ink != nullptr)
        port_->EraseRegionWith(region, *ink);
    else
        port_->EraseRegion(region);
}

void CView::SelectBackground()
{
    const CInk* ink = nullptr;
    Point origin;
    GetBackgroundInk(ink, &origin);
    if (port_ == nullptr)
        return;
    // The pattern origin is set even when there is no ink to select.
    port_->SetPatternOrigin(origin.x, origin.y);
    if (ink != nullptr)
        port_->SelectBackInk(*ink);
}

}  // namespace Tarvik
