/*
 * Runs transient windows and keeps the running ones in one doubly linked list, oldest to newest.
 * OnStart links a popup at the tail, and OnStop takes it out before sending the closing notice.
 * The dismissing functions work from the newest end and look the list up again after each stop,
 * because stopping one popup can close others. A second list holds the popups with an owner view,
 * running or not, so ForgetOwner can detach them when that view goes away. FilterMousePress
 * decides what a press does to the open popups.
 */
#include "framework/views/CPopup.h"

#include <algorithm>
#include <vector>

#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CTracker.h"
#include "framework/views/CViewBuilder.h"

namespace Tarvik {

namespace {

// Both ends are null when no popup is open; the links between are the popups' own previous_ and
// next_.
struct PopupList {
    CPopup* oldest = nullptr;
    CPopup* newest = nullptr;
};

PopupList& OpenPopups()
{
    static PopupList list;
    return list;
}

// Every popup with an owner view, open or not: the owner's destruction must reach them.
std::vector<CPopup*>& OwnedPopups()
{
    static std::vector<CPopup*> popups;
    return popups;
}

void ForgetOwnedPopup(CPopup* popup)
{
    std::vector<CPopup*>& popups = OwnedPopups();
    popups.erase(std::remove(popups.begin(), popups.end(), popup), popups.end());
}

CView* PopupClickedView(CWindow& window, const Point& screen)
{
    Rect bounds;
    window.GetScreenBounds(bounds);
    if (screen.x < bounds.left || screen.x >= bounds.right || screen.y < bounds.top || screen.y >= bounds.bottom)
        return nullptr;
    Point offset;
    window.GetOffsetToScreen(offset);
    return window.HitTest(Point{WrapSub(screen.x, offset.x), WrapSub(screen.y, offset.y)});
}

}  // namespace

CPopup::CPopup(CExecutable* owner, const CViewParams& params) : CWindow(owner, kWin_Popup, params) {}

CPopup::CPopup(CExecutable* owner, CView* ownerView, uint32_t features, uint32_t id)
    : CWindow(owner, kWin_Popup, features, CWindowState(), id, false)
{
    SetOwnerView(ownerView);
}

CPopup::~CPopup()
{
    // The list and the closing notice need the popup whole, so it stops here rather
    // than in the window's destructor.
    Stop();
    // Covers a popup still linked after Stop and does nothing when OnStop has already unlinked it.
    Unlink();
    ForgetOwnedPopup(this);
}

void CPopup::SetOwnerView(CView* view)
{
    ownerView_ = view;
    // Removed before being added again, so a popup is listed at most once.
    ForgetOwnedPopup(this);
    if (view != nullptr) {
        OwnedPopups().push_back(this);
        SetSupervisor(view);
    }
}

void CPopup::ForgetOwner(const CView* view)
{
    if (view == nullptr)
        return;
    // Closing a popup may close or delete others: each round looks the list up again.
    for (;;) {
        std::vector<CPopup*>& popups = OwnedPopups();
        const auto it = std::find_if(popups.begin(), popups.end(),
                                     [view](const CPopup* popup) { return popup->ownerView_ == view; });
        if (it == popups.end())
            return;
        CPopup* popup = *it;
        // Erasing the entry and clearing the owner before stopping makes each round remove one
        // match, so the loop ends, and keeps the closing notice from reaching the view being
        // destroyed.
        popups.erase(it);
        popup->ownerView_ = nullptr;
        if (popup->GetSupervisor() == view)
            popup->SetSupervisor(nullptr);
        StopAndUnlink(popup);
    }
}

void CPopup::LinkAtTail()
{
    if (linked_)
        return;
    PopupList& list = OpenPopups();
    previous_ = list.newest;
    next_ = nullptr;
    (list.newest != nullptr ? list.newest->next_ : list.oldest) = this;
    list.newest = this;
    linked_ = true;
}

void CPopup::Unlink()
{
    if (!linked_)
        return;
    // The neighbours, or the list's ends where there is none, are joined around this popup: taking
    // B out of A, B, C leaves A and C linked to each other.
    PopupList& list = OpenPopups();
    (previous_ != nullptr ? previous_->next_ : list.oldest) = next_;
    (next_ != nullptr ? next_->previous_ : list.newest) = previous_;
    previous_ = next_ = nullptr;
    linked_ = false;
}

// ---- opening ----

void CPopup::OpenAt(const Point& anchor, double fx, double fy, RoundingFunction rounding)
{
    if (IsRunning())
        return;
    const Point size = GetPopupSize();
    const Rect placed = PlaceRectAtAnchor(anchor, size.x, size.y, fx, fy, rounding);
    SetSavedState(CWindowState(CWindowState::kWinState_Normal, placed));
    Start();
    Redraw();
}

bool CPopup::HandOverMouseDown(const CMouseEvent& event)
{
    if (CView* target = GetMouseTarget()) {
        // An enabled, active target must first accept becoming the target; if it refuses, the
        // press is not delivered.
        if (target->IsEnabled() && target->IsActive() && !target->IsTarget() && !target->BecomeTarget(true))
            return false;
        Point offset;
        target->GetOffsetToScreen(offset);
        CMouseEvent local(event);
        local.x = WrapSub(event.x, offset.x);
        local.y = WrapSub(event.y, offset.y);
        target->FocusPort();
        target->ClipPortToOwnRegion();
        target->MouseDownPrimary(local);
    }
    // The clock is read after the target has handled the press, so the time spent there counts: a
    // press at 10.0 s judged at 10.7 s with a 0.5 s interval answers true.
    return GetTickSeconds() - event.time > GetDoubleClickSeconds();
}

bool CPopup::OpenAtMouseDown(const CMouseEvent& event, const Point& anchor, double fx, double fy,
                             RoundingFunction rounding)
{
    OpenAt(anchor, fx, fy, rounding);
    return HandOverMouseDown(event);
}

void CPopup::Open()
{
    KeepOnScreen(false);
    CWindow::Open();
}

// ---- the window's side ----

void CPopup::Draw(const CRegion& region)
{
    const CInk* ink = nullptr;
    Point patternOrigin;
    GetBackgroundInk(ink, &patternOrigin);
    if (ink != nullptr && GetPort() != nullptr)
        GetPort()->EraseRegionWith(region, *ink);
}

void CPopup::MouseDownPrimary(const CMouseEvent& event)
{
    CViewTracker tracker(this, 0, 0);
    tracker.TrackPart(event, 0);
}

bool CPopup::HandleKey(CKeyboardMessage& msg)
{
    if (msg.id == ids::messageKeyChar && IsShown() && IsActive() && IsEnabled() &&
        (msg.key.IsReturn() || msg.key.IsEscape())) {
        // Stopping is requested, not done here, so the popup is not stopped inside its own key
        // handling.
        SetStopRequestedSelf(true);
        return true;
    }
    return CWindow::HandleKey(msg);
}

void CPopup::OnStart()
{
    CWindow::OnStart();
    LinkAtTail();
}

void CPopup::OnStop()
{
    // Unlinked first, so that code run by the base class or by the notice's receiver no longer
    // finds this popup in the list.
    Unlink();
    CWindow::OnStop();
    CCommandMessage closed(this, ids::messagePopupClosed);
    PassCommandUp(closed);
}

// ---- the list ----

CPopup* CPopup::GetOldestPopup()
{
    return OpenPopups().oldest;
}

CPopup* CPopup::GetNewestPopup()
{
    return OpenPopups().newest;
}

bool CPopup::AnyPopupOpen()
{
    return OpenPopups().oldest != nullptr;
}

bool CPopup::IsPopupOwner(const CView* view)
{
    if (view == nullptr)
        return false;
    for (CPopup* popup = OpenPopups().oldest; popup != nullptr; popup = popup->next_)
        if (popup->ownerView_ == view)
            return true;
    return false;
}

void CPopup::StopAndUnlink(CPopup* popup)
{
    popup->Stop();
    // A popup that was not running still leaves the list, so that every walk ends.
    popup->Unlink();
}

bool CPopup::DismissAll(bool update)
{
    const bool any = AnyPopupOpen();
    // Ends even if Stop has no effect, because StopAndUnlink takes the popup out regardless.
    while (CPopup* newest = GetNewestPopup())
        StopAndUnlink(newest);
    if (update && any)
        RedrawAllWindows();
    return any;
}

bool CPopup::DismissOthers(CPopup* keep, bool update)
{
    uint32_t stopped = 0;
    // Each stop may close other popups too, so every round starts again at the newest.
    for (;;) {
        CPopup* popup = GetNewestPopup();
        // With A, B, C open and keep = C, the rounds stop B and then A; a null keep closes them
        // all.
        while (popup != nullptr && popup == keep)
            popup = popup->previous_;
        if (popup == nullptr)
            break;
        StopAndUnlink(popup);
        ++stopped;
    }
    if (update && stopped != 0)
        RedrawAllWindows();
    return stopped != 0;
}

bool CPopup::DismissThrough(CPopup* last, bool update)
{
    const bool any = AnyPopupOpen();
    // With A, B, C open and last = B, C and then B are stopped and A stays. A popup outside the
    // list stops nothing, yet the answer still tells whether popups were open.
    if (last != nullptr && last->linked_) {
        while (last->linked_)
            StopAndUnlink(GetNewestPopup());
    }
    if (update)
        RedrawAllWindows();
    return any;
}

bool CPopup::HideAllPopups()
{
    bool any = false;
    for (CPopup* popup = OpenPopups().oldest; popup != nullptr; popup = popup->next_) {
        if (popup->IsShown()) {
            popup->Hide();
            any = true;
        }
    }
    return any;
}

void CPopup::RequestStopAll()
{
    for (CPopup* popup = OpenPopups().oldest; popup != nullptr; popup = popup->next_)
        popup->SetStopRequestedSelf(true);
}

bool CPopup::FilterMousePress(CWindow* clicked, const Point& screen)
{
    CPopup* newest = GetNewestPopup();
    if (newest == nullptr || clicked == newest)
        return true;
    if (!newest->PassesOutsideClicks()) {
        // Just the newest popup is stopped and the press is consumed, so nested popups of this
        // kind close one press at a time.
        newest->Stop();
        return false;
    }
    if (clicked == nullptr) {
        DismissAll(true);
        return true;
    }
    // A press on a view that owns an open popup leaves the popups open for that view to handle.
    // Elsewhere the others close, sparing the clicked window if it is itself a popup.
    CView* under = PopupClickedView(*clicked, screen);
    if (under == nullptr || !IsPopupOwner(under))
        DismissOthers(dynamic_cast<CPopup*>(clicked), true);
    return true;
}

bool OfferPressToOpenPopups(platform::ui::HWND window, const platform::ui::Msg& msg)
{
    return CPopup::FilterMousePress(CWindow::WindowFromHandleOrAncestor(window), msg.pt);
}

}  // namespace Tarvik
