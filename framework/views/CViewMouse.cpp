// CView: the mouse (hit testing, routing, the view under the mouse, clicks, the wheel),
// Tab navigation and tips.

#include "framework/core/CException.h"
#include "framework/process/Messages.h"
#include "framework/graphics/Placement.h"
#include "framework/views/CContext.h"
#include "framework/views/CCursor.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CTip.h"
#include "framework/views/CTracker.h"
#include "framework/views/CView.h"
#include "framework/views/CurrentTip.h"

namespace Tarvik {

namespace {

// The five buttons in the order of each family of operations; kNoButton for any other id.
constexpr int kButtonCount = 5;
// Lies outside every table index, so callers must test for it before they index the operation
// tables.
constexpr int kNoButton = -1;

// Turns a registered button id into a table index by linear search. The ids are looked up once, on
// the first call, because the array is a function static.
int ButtonIndex(uint32_t button)
{
    static const uint32_t kIds[kButtonCount] = {
        RegisteredNameID("Tarvik/MouseButton/Primary"), RegisteredNameID("Tarvik/MouseButton/Context"),
        RegisteredNameID("Tarvik/MouseButton/Tertiary"), RegisteredNameID("Tarvik/MouseButton/Backward"),
        RegisteredNameID("Tarvik/MouseButton/Forward")};
    // A button id of 0 is refused even if a table entry were itself 0, so an event without a
    // button never reaches an operation.
    for (int i = 0; i < kButtonCount; ++i)
        if (button != 0 && kIds[i] == button)
            return i;
    return kNoButton;
}

using ButtonOperation = void (CView::*)(const CMouseEvent&);
using MultiClickOperation = bool (CView::*)(const CMouseEvent&, int32_t);

// Indexed with the result of ButtonIndex, so this table and the two below must keep the order of
// kIds. An entry moved in only one of them would send a button to another button's operation.
constexpr ButtonOperation kDownOperations[kButtonCount] = {&CView::MouseDownPrimary, &CView::MouseDownContext,
                                                           &CView::MouseDownTertiary, &CView::MouseDownBackward,
                                                           &CView::MouseDownForward};
constexpr ButtonOperation kUpOperations[kButtonCount] = {&CView::MouseUpPrimary, &CView::MouseUpContext,
                                                         &CView::MouseUpTertiary, &CView::MouseUpBackward,
                                                         &CView::MouseUpForward};
// An operation that answers true has used up the click, and the plain down or up operation is then
// skipped.
constexpr MultiClickOperation kMultiClickOperations[kButtonCount] = {
    &CView::MultiClickPrimary, &CView::MultiClickContext, &CView::MultiClickTertiary, &CView::MultiClickBackward,
    &CView::MultiClickForward};

// Views that count on mouse up give the second click this much longer.
constexpr double kMouseUpClickGrace = 0.2;

ClickSequence::Click ClickOf(const CMouseEvent& event)
{
    return {event.button, event.x, event.y, event.time};
}

// Focus on click: answers false when the click must end here, because the view could
// not become the target or the current target would not let go.
bool FocusOnClick(CView& view)
{
    // A view that does not take the focus still lets the click through if it suppresses surrenders
    // or if the current target allows resigning. The target itself is not changed on this path.
    if (view.IsNoFocusOnClick() || !view.IsEnabledAndActive())
        return view.IsSuppressSurrenders() || CMessenger::TargetAllowsResign(false);
    if (view.IsTarget())
        return true;
    // BecomeTarget runs with the port's origin and clip saved around it, so that the click
    // handling that follows finds them as they were, whatever the change of target did to them.
    CContext* context = view.GetContext();
    Point origin;
    CRegion clip;
    if (context != nullptr)
        context->SaveOriginAndClip(origin, clip);
    const bool became = view.BecomeTarget(view.IsSuppressSurrenders());
    if (context != nullptr)
        context->RestoreOriginAndClip(origin, clip);
    return became;
}

Point MinusOffset(int32_t x, int32_t y, const Point& offset)
{
    return {WrapSub(x, offset.x), WrapSub(y, offset.y)};
}

// The subview's outer region holds the point given in the parent's coordinates; the
// point comes back in the subview's own.
bool SubviewHolds(const CView& subview, int32_t x, int32_t y, Point& local)
{
    Point offset;
    subview.GetOffsetToParent(offset);
    // The local point is written whatever the answer, so callers may use it only after a true one.
    local = MinusOffset(x, y, offset);
    CRegion outer;
    subview.GetOuterRegion(outer);
    return outer.Contains(local);
}

uint32_t MouseDownMessageID()
{
    static const uint32_t id = RegisteredNameID("Tarvik/Message/MouseDown");
    return id;
}

// Downs and ups go to the front-most shown subview that takes the mouse under the point,
// on a port focused and clipped to what shows of it; what the subviews in front cover
// is removed from the clip with which the view handles the event itself.
template <typename Handle>
void RouteButtonEvent(CView& view, const CMouseEvent& event, bool down, Handle handle)
{
    // Without subviews there is nothing to route or to cut from the clip, so the port is left
    // alone.
    if (!view.HasSubviews()) {
        handle(event);
        return;
    }
    CContext* port = view.GetContext();
    Point origin;
    CRegion clip;
    if (port != nullptr)
        port->SaveOriginAndClip(origin, clip);
    const Point point{event.x, event.y};
    // Index 0 is the front-most subview. The walk goes from front to back, and by the time a
    // subview is reached, clip has already lost the areas of the shown ones before it.
    for (uint32_t i = 0; i < view.CountSubviews(); ++i) {
        CView* subview = view.GetSubview(i);
        if (!subview->IsShown())
            continue;
        Point offset;
        subview->GetOffsetToParent(offset);
        CRegion outer;
        subview->GetOuterRegion(outer);
        // The region is moved into this view's coordinates, because both the point and the saved
        // clip are given in them.
        outer.Offset(offset.x, offset.y);
        if (subview->AcceptsMouseEvents() && outer.Contains(point)) {
            CMouseEvent routed(event);
            routed.x = WrapSub(event.x, offset.x);
            routed.y = WrapSub(event.y, offset.y);
            // Only the routed copy of a down gets its message replaced; an up keeps the message it
            // came with.
            if (down)
                routed.message = MouseDownMessageID();
            if (port != nullptr) {
                // The intersection must come before the shift: clip is in this view's coordinates,
                // while the port needs the result in the subview's. With origin (0, 0) and offset
                // (30, 10), the new origin is (-30, -10) and the region moves by the same amounts.
                CRegion::Intersect(outer, clip, outer);
                outer.Offset(WrapSub(0, offset.x), WrapSub(0, offset.y));
                port->SetOrigin(MinusOffset(origin.x, origin.y, offset));
                port->SetClip(outer);
            }
            if (down)
                subview->RoutedMouseDown(routed);
            else
                subview->RoutedMouseUp(routed);
            return;
        }
        // A shown subview that refuses the mouse or misses the point still covers what lies behind
        // it, so its area is removed as well. Hidden subviews were skipped above and remove
        // nothing.
        if (port != nullptr)
            CRegion::Subtract(clip, outer, clip);
    }
    // Reached only when no subview took the event. The origin was never changed on this path, so
    // setting the clip is enough.
    if (port != nullptr)
        port->SetClip(clip);
    handle(event);
}

bool IsTabKeyDown(const CKeyboardMessage& msg)
{
    static const uint32_t keyDown = RegisteredNameID("Tarvik/Message/KeyDown");
    static const uint32_t sysKeyDown = RegisteredNameID("Tarvik/Message/SysKeyDown");
    constexpr uint32_t kTabVirtualKey = 9;
    return (msg.GetID() == keyDown || msg.GetID() == sysKeyDown) && msg.key.virtualKey == kTabVirtualKey;
}

// The tip kinds one search looks for, where a found tip or no tip at all is reported,
// and the parent's operation that continues the search.
struct TipSearch {
    // Looked for while the asked view is enabled; disabledKind takes its place while the view is
    // disabled.
    int32_t enabledKind;
    int32_t disabledKind;
    // Passed to FindTip as the second choice along with either of the two kinds above.
    int32_t fallbackKind;
    void (*found)(CTip* tip);
    void (*none)();
    // Must be the operation that runs SearchTip with this same record, or the search would change
    // its kind of tip halfway up the tree.
    void (CView::*askParent)(const CMouseLocation& location);
};

constexpr TipSearch kToolTipSearch{CTip::kEnabledToolTip, CTip::kDisabledToolTip, CTip::kToolTip,
                                   &SetCurrentTip,        &ClearCurrentTip,       &CView::ShowTip};
constexpr TipSearch kHelpTextSearch{CTip::kEnabledHelpText, CTip::kDisabledHelpText, CTip::kHelpText,
                                    &SetCurrentHelpTip,     &ClearHelpText,          &CView::ShowHelpText};

// Climbs from the view towards the top until a tip is found. Each step goes through askParent,
// which enters this function again for the parent. The kind is chosen anew for each view, so a
// disabled button in an enabled pane asks the pane for its enabled tip.
void SearchTip(CView& view, const CMouseLocation& location, const TipSearch& search)
{
    const int32_t kind = view.IsEnabled() ? search.enabledKind : search.disabledKind;
    if (CTip* tip = view.FindTip(kind, search.fallbackKind)) {
        search.found(tip);
        return;
    }
    CView* parent = view.GetParent();
    // The top view was asked and had nothing, so the tip reported earlier is cleared rather than
    // left standing.
    if (parent == nullptr) {
        search.none();
        return;
    }
    // Going up adds the offset that routing down subtracts: (20, 30) in a view at offset (30, 10)
    // is (50, 40) in its parent.
    Point offset;
    view.GetOffsetToParent(offset);
    CMouseLocation inParent(location);
    inParent.x = WrapAdd(location.x, offset.x);
    inParent.y = WrapAdd(location.y, offset.y);
    (parent->*search.askParent)(inParent);
}

}  // namespace

// ---- hit testing and routing ----

CView* CView::HitTest(const Point& point)
{
    // Unlike the routing of mouse events, this does not ask AcceptsMouseEvents, so it can answer a
    // view that refuses the mouse. The first shown subview holding the point decides; those behind
    // it are not tried.
    for (CView* subview : subviews_) {
        Point local;
        if (subview->IsShown() && SubviewHolds(*subview, point.x, point.y, local))
            return subview->HitTest(local);
    }
    return this;
}

// Hands the move to the first subview that is shown, takes the mouse and holds the point. Only
// when there is none does this view become the one under the mouse and handle the move itself.
void CView::DispatchMouseMoved(const CMouseLocation& location)
{
    for (CView* subview : subviews_) {
        if (!subview->AcceptsMouseEvents() || !subview->IsShown())
            continue;
        Point local;
        if (!SubviewHolds(*subview, location.x, location.y, local))
            continue;
        CMouseLocation routed(location);
        routed.x = local.x;
        routed.y = local.y;
        subview->RoutedMouseMoved(routed);
        return;
    }
    // Must come before HandleMouseMoved: a change of view clears both tips, which would wipe out
    // the ones that ShowHelpText and ShowTip are about to set.
    SetMouseOverView(this, location);
    HandleMouseMoved(location);
}

void CView::HandleMouseMoved(const CMouseLocation& location)
{
    SetCursor(location);
    ShowHelpText(location);
    ShowTip(location);
    MouseWithin(location);
}

void CView::DispatchMouseDown(const CMouseEvent& event)
{
    RouteButtonEvent(*this, event, true, [this](const CMouseEvent& e) { HandleMouseDown(e); });
}

void CView::DispatchMouseUp(const CMouseEvent& event)
{
    RouteButtonEvent(*this, event, false, [this](const CMouseEvent& e) { HandleMouseUp(e); });
}

// ---- cursors and waiting ----

void CView::SetCursor(const CMouseLocation& /*location*/)
{
    GetArrowCursor().SetCurrent();
}

void CView::SetAltCursor()
{
    // The application cursor is a resource this system does not ship; a mouse move must
    // not fail for it, so the arrow stands in.
    try {
        // Only CSystemError leads to the arrow; any other exception still reaches the caller.
        GetCursor25046().SetCurrent();
    } catch (const CSystemError&) {
        GetArrowCursor().SetCurrent();
    }
}

bool CView::WaitMouseDistance(const CMouseEvent& event, const Point& distance)
{
    CMouseWait wait(this);
    return wait.WaitDistance(event, distance);
}

namespace {

// Null until SetRootViewFinder is called, and until then ViewAtScreenPoint answers null.
CView::RootViewFinder g_rootViewFinder = nullptr;

}  // namespace

void CView::SetRootViewFinder(RootViewFinder finder)
{
    g_rootViewFinder = finder;
}

CView* CView::ViewAtScreenPoint(const Point& screen)
{
    CContext* root = g_rootViewFinder != nullptr ? g_rootViewFinder(screen) : nullptr;
    if (root == nullptr)
        return nullptr;
    Rect bounds;
    root->GetScreenBounds(bounds);
    // The right and bottom edges are outside: with left 0 and right 100, x = 99 hits and x = 100
    // does not.
    if (screen.x < bounds.left || screen.x >= bounds.right || screen.y < bounds.top || screen.y >= bounds.bottom)
        return nullptr;
    Point offset;
    root->GetOffsetToScreen(offset);
    return root->HitTest(MinusOffset(screen.x, screen.y, offset));
}

// ---- clicks ----

void CView::HandleMouseDown(const CMouseEvent& event)
{
    // A click refused here leaves the click sequence untouched and runs no operation.
    if (!FocusOnClick(*this))
        return;
    ClickSequence& clicks = GetViewMouseRecords().clicks;
    // With this flag clicks are counted on the up, without it on the down. Both handlers read it,
    // so that one press is not counted twice.
    const bool onUp = (state_ & kMultiOnMouseUp) != 0;
    const ClickSequence::Click click = ClickOf(event);
    // While counting on the up, a down that continues the run changes nothing here. A down that
    // does not continue it starts a new run in either mode.
    if (clicks.Continues(this, click, GetDoubleClickSeconds())) {
        if (!onUp) {
            clicks.TakePlace(click);
            clicks.AddClick();
        }
    } else {
        clicks.Start(this, click);
    }
    const int button = ButtonIndex(event.button);
    if (button == kNoButton)
        return;
    const int32_t count = clicks.GetCount();
    // From the second click on, the multi-click operation is asked first. If it answers false, the
    // click is handled as a plain down.
    if (!onUp && count >= 2 && (this->*kMultiClickOperations[button])(event, count))
        return;
    (this->*kDownOperations[button])(event);
}

void CView::HandleMouseUp(const CMouseEvent& event)
{
    ClickSequence& clicks = GetViewMouseRecords().clicks;
    const bool onUp = (state_ & kMultiOnMouseUp) != 0;
    const double interval = GetDoubleClickSeconds() + (onUp ? kMouseUpClickGrace : 0.0);
    const ClickSequence::Click click = ClickOf(event);
    if (clicks.Continues(this, click, interval)) {
        // The up adds to the count that the down started. If Start sets it to 1, the first up
        // makes it 2 and the second up 3, which is why the test below is for more than 2 and the
        // operation gets count - 1, here 2 for a double click.
        if (onUp) {
            clicks.AddClick();
            if (clicks.GetCount() > 2)
                clicks.TakePlace(click);
        }
    } else {
        // An up that came too late or does not fit the run ends it, so the next down starts
        // afresh. The up operation below still runs.
        clicks.Forget();
    }
    const int button = ButtonIndex(event.button);
    if (button == kNoButton)
        return;
    const int32_t count = clicks.GetCount();
    if (onUp && count > 2 && (this->*kMultiClickOperations[button])(event, count - 1))
        return;
    (this->*kUpOperations[button])(event);
}

void CView::ResetClickCount()
{
    // When counting on the up, the whole run is dropped; otherwise only its count starts over.
    ClickSequence& clicks = GetViewMouseRecords().clicks;
    if ((state_ & kMultiOnMouseUp) != 0)
        clicks.Forget();
    else
        clicks.RestartCount();
}

void CView::RecordClick(const CMouseEvent& event)
{
    GetViewMouseRecords().clicks.Record(this, event.button, event.time);
}

void CView::ResetClickTracking()
{
    GetViewMouseRecords().clicks.Forget();
}

// ---- the view under the mouse and the drop view ----

CView* CView::GetMouseOverView()
{
    return GetViewMouseRecords().viewUnderMouse;
}

void CView::SetMouseOverView(CView* view, const CMouseLocation& location)
{
    ViewMouseRecords& r = GetViewMouseRecords();
    // Moves within one view stop here, so it gets no repeated enter and exit calls and its tips
    // stay up.
    if (r.viewUnderMouse == view)
        return;
    Tarvik::ClearCurrentTip();
    Tarvik::ClearHelpText();
    // The record changes between the two calls: during MouseExited, GetMouseOverView still answers
    // the old view, and during MouseEntered it answers the new one.
    if (CView* previous = r.viewUnderMouse)
        previous->MouseExited();
    r.viewUnderMouse = view;
    if (view != nullptr)
        view->MouseEntered(location);
}

void CView::ClearMouseOver()
{
    SetMouseOverView(nullptr, CMouseLocation());
}

CView* CView::GetDropView()
{
    return GetViewMouseRecords().dropView;
}

void CView::SetDropView(CView* view)
{
    GetViewMouseRecords().dropView = view;
}

// ---- Tab navigation ----

bool CView::HandleKey(CKeyboardMessage& msg)
{
    // False means the key was not used. That covers keys other than Tab as well as a view that is
    // hidden, inactive, disabled or closed to Tab navigation.
    if (!IsShown() || !IsActive() || !IsEnabled() || !IsTabKeyDown(msg) || IsNoTabNavigate())
        return false;
    // Shift is left out of the mask because it does not block the key but reverses the direction.
    constexpr uint32_t kBlocking = CModifierKeys::kCommand | CModifierKeys::kOption | CModifierKeys::kControl;
    if ((msg.modifiers.bits & kBlocking) != 0)
        return false;
    const bool forward = (msg.modifiers.bits & CModifierKeys::kShift) == 0;
    // The key counts as handled even when no tab stop is found.
    if (CView* found = FindTabTarget(nullptr, forward))
        found->TakeTabFocus(forward);
    return true;
}

// Searches depth first, the view before its subviews. A disabled view hides its whole branch from
// the search.
CView* CView::FindFirstTabStop()
{
    if (!CMessenger::IsEnabled())
        return nullptr;
    if (CanTakeTabFocus())
        return this;
    for (CView* subview : subviews_)
        if (CView* found = subview->FindFirstTabStop())
            return found;
    return nullptr;
}

// The exact reverse of FindFirstTabStop: subviews from last to first, then the view itself. For a
// view V with subviews A and B, forward order is V, A, B and backward order is B, A, V.
CView* CView::FindLastTabStop()
{
    if (!CMessenger::IsEnabled())
        return nullptr;
    for (size_t i = subviews_.size(); i-- > 0;)
        if (CView* found = subviews_[i]->FindLastTabStop())
            return found;
    return CanTakeTabFocus() ? this : nullptr;
}

// Finds the stop after or before the subview from, or at either end when from is null. The index
// count stands for no starting subview.
CView* CView::FindTabTarget(CView* from, bool forward)
{
    if (!CMessenger::IsEnabled())
        return nullptr;
    const size_t count = subviews_.size();
    const size_t at = from == nullptr ? count : IndexOfSubview(from);
    if (forward) {
        // With four subviews and from at index 1, the loop tries 2 and 3. A from that is not among
        // the subviews leaves nothing to try, and the search wraps at once.
        const size_t first = from == nullptr ? 0 : (at < count ? at + 1 : count);
        for (size_t i = first; i < count; ++i)
            if (CView* found = subviews_[i]->FindFirstTabStop())
                return found;
        // Nothing follows, so the search wraps round to the first stop, which can be this view
        // itself.
        return FindFirstTabStop();
    }
    if (from == nullptr)
        return FindLastTabStop();
    // The index is lowered before use, so from at index 2 tries 1 and then 0.
    for (size_t i = at < count ? at : 0; i-- > 0;)
        if (CView* found = subviews_[i]->FindLastTabStop())
            return found;
    // Going backward, the view comes just before its own subviews. Only if it cannot take the
    // focus does the search wrap to the last stop.
    return CanTakeTabFocus() ? this : FindLastTabStop();
}

bool CView::TakeTabFocus(bool /*forward*/)
{
    return MakeTarget(false);
}

bool CView::FocusNextTarget(bool forward)
{
    CView* found = FindTabTarget(nullptr, forward);
    if (found == nullptr)
        return false;
    // The answer tells that a stop was found, not that it became the target.
    found->MakeTarget(false);
    return true;
}

// ---- tips ----

CTip* CView::FindTip(int32_t kind, int32_t fallbackKind) const
{
    return tips_.Find(kind, fallbackKind);
}

void CView::AddTip(CTip* tip)
{
    tips_.Add(tip);
}

void CView::SetTip(const CString& text, int32_t kind)
{
    // The new tip is handed straight to tips_, and no other pointer to it is kept here.
    AddTip(new CTip(this, text, kind));
}

void CView::SetTipForRect(const CString& text, const Rect& rect, int32_t kind)
{
    AddTip(new CTip(this, text, rect, kind));
}

void CView::DeleteTips()
{
    tips_.DeleteAll();
}

void CView::ShowTip(const CMouseLocation& location)
{
    SearchTip(*this, location, kToolTipSearch);
}

void CView::ShowHelpText(const CMouseLocation& location)
{
    SearchTip(*this, location, kHelpTextSearch);
}

}  // namespace Tarvik
