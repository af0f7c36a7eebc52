/*
 * Ties one native child window to a pane and carries state in both directions. The constructor
 * makes no window; CreateNativeWindow must be called for that, and until then host_ is null and
 * the show, enable, draw and activation handlers act on the pane alone. Afterwards the pane's
 * frame, visibility and usable state are pushed to host_, while the window's messages come in
 * through SystemPaneWindowProc. Tab and target changes run through movingByTab_, which decides
 * whether the resign callback hears of a lost target. Release undoes the creation and leaves host_
 * null again.
 */
#include "framework/controls/CSystemPane.h"

#include "framework/core/CException.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWinClass.h"
#include "framework/views/ViewReaders.h"
#include "platform/gdi/Gdi.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

// Invalid on activation, target and bullseye.
constexpr uint32_t kHostOptionsOn = kView_InvalidOnActivate | kView_Target | kView_Bullseye;
// There is no visible style here: the window starts hidden and CreateNativeWindow shows it
// according to the pane. Clipping children keeps the host's own painting off the windows placed
// inside it.
constexpr uint32_t kHostStyle = ui::kWsChild | ui::kWsClipSiblings | ui::kWsClipChildren;
constexpr uint32_t kHostKind = 1;

// Clears a flag on the way out, also when an exception passes.
class CFlagScope {
public:
    explicit CFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~CFlagScope() { flag_ = false; }
    CFlagScope(const CFlagScope&) = delete;
    CFlagScope& operator=(const CFlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

CSystemPane::CSystemPane(CView* parent, const CViewParams& params, bool /*mostDerived*/)
    : CPane(parent, params, ReadViewFrame(params, parent), ReadViewID(params, 0),
            ReadViewOptions(params, OptionDefaults{0, kHostOptionsOn, 0}),
            ReadViewBinding(params, 0, kBind_PortCoordinates, 0)),
      CNativeHost(*this, {})
{
}

// Release may already have run; host_ is then null and the window part is skipped.
CSystemPane::~CSystemPane()
{
    Release();
}

// Call it only while no host window exists, because both fields are reset without destroying
// anything.
void CSystemPane::CreateNativeWindow()
{
    host_ = nullptr;
    previous_ = nullptr;
    CWindow* window = native::WindowOf(*this);
    if (window == nullptr || window->GetHandle() == nullptr)
        return;
    Rect interior;
    GetInterior(interior);
    const Rect r = native::LocalToContext(*this, interior);
    // An inverted interior gives an empty window, not a negative size: left 10 and right 4 yield
    // width 0.
    ui::HWND host = ui::CreateWindowEx(0, u"STATIC", u"", kHostStyle, r.left, r.top,
                                       r.right > r.left ? r.right - r.left : 0, r.bottom > r.top ? r.bottom - r.top : 0,
                                       window->GetHandle(), GetWindowKindCode(kHostKind), GetAppInstance(), nullptr);
    // The throw comes before host_ is set, so a failed creation leaves nothing for Release to
    // undo.
    ThrowIfNull(host);
    host_ = host;
    // Stored before the procedure is swapped, so the pane pointer is in place when
    // SystemPaneWindowProc gets its first message. The value is a CSystemPane pointer and, with
    // two base classes, must be cast back to exactly that type.
    ui::SetWindowLongPtr(host_, ui::kGwlpUserData, reinterpret_cast<intptr_t>(this));
    // The call returns the procedure it replaces, which Release puts back.
    previous_ = reinterpret_cast<ui::WindowProc>(
        ui::SetWindowLongPtr(host_, ui::kGwlpWndProc, reinterpret_cast<intptr_t>(&SystemPaneWindowProc)));
    window->RegisterNativeChild(this);
    ui::ShowWindow(host_, IsShown() ? ui::kSwShow : ui::kSwHide);
    // Input needs both states; OnEnabled and OnActivated each test the other one to keep this
    // rule.
    ui::EnableWindow(host_, IsActive() && IsEnabled());
}

void CSystemPane::Release()
{
    if (host_ != nullptr) {
        if (CWindow* window = native::WindowOf(*this))
            window->UnregisterNativeChild(this);
        // The pane pointer and the procedure are taken out before the window is destroyed, so the
        // messages sent during destruction go to the original procedure and not to this pane.
        ui::SetWindowLongPtr(host_, ui::kGwlpUserData, 0);
        ui::SetWindowLongPtr(host_, ui::kGwlpWndProc, reinterpret_cast<intptr_t>(previous_));
        // The field is cleared first, so a handler that runs during destruction sees no host.
        // Destroying the host also destroys the application's child windows inside it.
        ui::HWND host = host_;
        host_ = nullptr;
        // Destroys a window of ours; one already gone needs nothing more.
        (void)ui::DestroyWindow(host);
    }
    CPane::Release();
}

ui::LRESULT CSystemPane::SystemPaneWindowProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // The kind code must be the one given to CreateWindowEx as the child's identifier.
    return native::OwnerWindowProc<CSystemPane>(window, GetWindowKindCode(kHostKind), message, wParam, lParam);
}

// ---- focus, tabbing and the target ----

bool CSystemPane::IsTabStop() const
{
    if (CPane::IsTabStop())
        return true;
    return tabStop_ != nullptr && tabStop_(tabStopData_);
}

// The pane becomes the target before the callback is asked. Without a callback the result is false
// even though the pane may now be the target.
bool CSystemPane::TakeTabFocus(bool forward)
{
    if (!BecomeTarget(false))
        return false;
    return takeFocus_ != nullptr && takeFocus_(forward, takeFocusData_);
}

bool CSystemPane::FocusNextTarget(bool forward)
{
    CView* found = FindTabTarget(nullptr, forward);
    if (found == nullptr)
        return false;
    // Set before either branch moves the target, so that OnResignedTarget stays silent towards the
    // application during the move.
    CFlagScope scope(movingByTab_);
    if (found->IsTarget()) {
        // The only tab stop: the pane announces itself again.
        found->OnEnterTargetChain();
        found->OnBecomeTarget();
        found->OnMadeTarget();
        return true;
    }
    return found->MakeTarget(false);
}

bool CSystemPane::HandleKey(CKeyboardMessage& msg)
{
    // The pane's own Tab traversal moves the target without telling the resign callback.
    CFlagScope scope(movingByTab_);
    return CPane::HandleKey(msg);
}

// The base class is always told; the callback is reserved for a target lost by something other
// than Tab traversal.
void CSystemPane::OnResignedTarget()
{
    CPane::OnResignedTarget();
    if (!movingByTab_ && resign_ != nullptr)
        resign_(resignData_);
}

bool CSystemPane::IsClaimedCommand(uint32_t id) const
{
    const uint32_t claimed[] = {ids::commandUndo,  ids::commandRedo,  ids::commandCut,       ids::commandCopy,
                                ids::commandPaste, ids::commandClear, ids::commandSelectAll, ids::commandSelectNone};
    for (uint32_t c : claimed)
        if (c == id)
            return true;
    return false;
}

bool CSystemPane::HandleCommand(CCommandMessage& msg)
{
    // Returning true without acting ends the command here.
    if (IsTarget() && IsClaimedCommand(msg.id))
        return true;
    return CPane::HandleCommand(msg);
}

bool CSystemPane::HandleMenu(CMenuMessage& msg)
{
    if (!IsTarget() || !IsClaimedCommand(msg.id))
        return CPane::HandleMenu(msg);
    // The item is disabled and reported as handled, so the base class does not get to decide about
    // it.
    msg.SetEnabled(false);
    return true;
}

// ---- the host window follows the pane ----

void CSystemPane::AdjustFrame(const Rect& delta)
{
    // The base class goes first, so that GetInterior already measures the new frame.
    CPane::AdjustFrame(delta);
    Rect interior;
    GetInterior(interior);
    native::PlaceOverPane(*this, host_, interior);
}

// The pane paints nothing itself; the host, its frame and its children are told to repaint at
// once.
void CSystemPane::Draw(const CRegion& /*region*/)
{
    // A repaint request; a window already gone has nothing to repaint.
    if (host_ != nullptr)
        (void)platform::gdi::RedrawWindow(host_, nullptr, nullptr,
                                          platform::gdi::kRdwInvalidate | platform::gdi::kRdwAllChildren |
                                              platform::gdi::kRdwUpdateNow | platform::gdi::kRdwFrame);
}

bool CSystemPane::AncestorScrolledNeedsRedraw(int32_t dx, int32_t dy)
{
    // The base class runs even for a hidden pane, whose answer is then the base's. A shown pane
    // answers true whatever the base said.
    const bool reacted = CPane::AncestorScrolledNeedsRedraw(dx, dy);
    if (!IsShown())
        return reacted;
    Invalidate();
    return true;
}

void CSystemPane::OnShown()
{
    CPane::OnShown();
    if (host_ != nullptr)
        ui::ShowWindow(host_, ui::kSwShow);
}

void CSystemPane::OnHidden()
{
    // Reverse order of OnShown: the native window disappears before the pane handles being hidden.
    if (host_ != nullptr)
        ui::ShowWindow(host_, ui::kSwHide);
    CPane::OnHidden();
}

void CSystemPane::OnEnabled()
{
    CPane::OnEnabled();
    // A pane enabled while inactive leaves its host disabled; OnActivated enables it later.
    if (host_ != nullptr && IsActive())
        ui::EnableWindow(host_, true);
}

void CSystemPane::OnDisabled()
{
    if (host_ != nullptr)
        ui::EnableWindow(host_, false);
    CPane::OnDisabled();
}

void CSystemPane::OnActivated()
{
    CPane::OnActivated();
    if (host_ == nullptr)
        return;
    if (IsEnabled())
        ui::EnableWindow(host_, true);
    // Runs for a disabled pane too, but not without a host window.
    if (activation_ != nullptr)
        activation_(true, activationData_);
}

void CSystemPane::OnDeactivated()
{
    // The host stops taking input before the application is told, and the base class follows last.
    if (host_ != nullptr) {
        ui::EnableWindow(host_, false);
        if (activation_ != nullptr)
            activation_(false, activationData_);
    }
    CPane::OnDeactivated();
}

ui::HWND CSystemPane::GetNativeHandle()
{
    return host_ != nullptr ? host_ : CPane::GetNativeHandle();
}

// ---- callbacks ----

void CSystemPane::SetActivationCallback(ActivationCallback callback, uintptr_t data)
{
    // Null removes a callback, since each use tests for it; the data value is handed back
    // unchanged.
    activation_ = callback;
    activationData_ = data;
}

void CSystemPane::SetTabStopCallback(TabStopCallback callback, uintptr_t data)
{
    tabStop_ = callback;
    tabStopData_ = data;
}

void CSystemPane::SetTakeFocusCallback(TakeFocusCallback callback, uintptr_t data)
{
    takeFocus_ = callback;
    takeFocusData_ = data;
}

void CSystemPane::SetResignCallback(ResignCallback callback, uintptr_t data)
{
    resign_ = callback;
    resignData_ = data;
}

// ---- the host window's messages ----

void CSystemPane::ResetKeyRepeat()
{
    if (CWindow* window = native::WindowOf(*this))
        window->ResetKeyRepeat();
}

}  // namespace Tarvik
