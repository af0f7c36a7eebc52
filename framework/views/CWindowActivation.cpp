// How windows share activation: a document and its palettes look active together,
// modal windows disable their owners, floating windows follow their owner through
// enabling, keyboard cues, application deactivation and hot keys. Also the keys a
// window answers itself: Return and Escape through its default and cancel buttons,
// its panes' hot keys and the close keys. Main thread only.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "framework/process/CProcess.h"
#include "framework/core/CService.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/process/ViewLayer.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/views/CButtonControl.h"
#include "framework/views/CWindow.h"
#include "framework/views/WindowHooks.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Mdi.h"
#include "platform/ui/Ui.h"

namespace Tarvik {

namespace ui = platform::ui;
using ui::LRESULT;

namespace {

// Set when the application loses the activation; the first activation after it
// resumes the process.
bool g_appDeactivated = false;

// The framework key code of F4, the close key.
constexpr uint32_t kKeyCodeF4 = 103;

// The high word of an activation parameter carries the minimized flag, so it is masked off before
// the state is compared: 0x00010000 gives 0, which still reads as inactive.
uint32_t ActivationLowWord(uintptr_t value)
{
    return static_cast<uint32_t>(value & 0xFFFF);
}

bool HasFloatingBit(CWindow* window)
{
    return window != nullptr && (window->GetStateBits() & CWindow::kState_Floating) != 0;
}

bool IsPopupWindow(CWindow* window)
{
    return window != nullptr && (window->GetStateBits() & CWindow::kState_Popup) != 0;
}

// Null for a null window or when the owner handle maps to no framework window, so callers can
// chain it without checks.
CWindow* OwnerWindowOf(CWindow* window)
{
    return window != nullptr ? CWindow::WindowFromHandle(window->GetOwnerHandle()) : nullptr;
}

// Both windows exist and share one owner window.
bool ShareOwnerWindow(CWindow* a, CWindow* b)
{
    // Two unowned windows both yield null here; testing the owner first keeps them from counting
    // as siblings.
    CWindow* owner = OwnerWindowOf(a);
    return owner != nullptr && b != nullptr && owner == OwnerWindowOf(b);
}

bool OwnedByWindow(CWindow* window, CWindow* owner)
{
    return owner != nullptr && OwnerWindowOf(window) == owner;
}

bool CollectThreadWindow(ui::HWND window, ui::LPARAM data)
{
    // The data is the address of the caller's local vector, valid because the enumeration finishes
    // before ThreadTopLevelWindows returns. Returning true keeps the walk going.
    reinterpret_cast<std::vector<ui::HWND>*>(data)->push_back(window);
    return true;
}

// The top-level windows of the calling thread, front first. Taken as a list first, so
// that what runs for each may show, hide or destroy windows.
std::vector<ui::HWND> ThreadTopLevelWindows()
{
    std::vector<ui::HWND> windows;
    // Windows the walk did not reach stay out of the list.
    (void)ui::EnumThreadWindows(ui::CurrentThreadId(), &CollectThreadWindow, reinterpret_cast<ui::LPARAM>(&windows));
    return windows;
}

// The framework windows with the floating bit whose owner is the given native window.
template <typename Each>
void ForEachFloatingOf(ui::HWND owner, Each each)
{
    // A null owner would match floating windows that have no owner at all, so a window without a
    // native handle reaches none.
    if (owner == nullptr)
        return;
    for (ui::HWND handle : ThreadTopLevelWindows()) {
        // The handle is mapped to its window only when its turn comes. A pointer looked up in
        // advance could dangle once an earlier callback destroyed that window.
        CWindow* w = CWindow::WindowFromHandle(handle);
        if (HasFloatingBit(w) && w->GetOwnerHandle() == owner && !each(*w))
            return;
    }
}

bool IsUsableView(CView* view)
{
    return view->IsShown() && view->IsEnabled() && view->IsActive();
}

bool IsLiveWindow(CWindow& window)
{
    return window.IsShown() && window.IsActive() && window.IsEnabled();
}

void RunSuspendPass()
{
    if (CProcess* process = CProcess::Get())
        process->Deactivate();
}

void RunResumePass()
{
    if (CProcess* process = CProcess::Get())
        process->Activate(0);
}

// The window system's flags mean "hide", so showing a cue clears its bit and hiding it sets the
// bit. The action goes in the low word and the bit in the high word: bit 0x2 becomes 0x20000
// before the action is merged in.
ui::WPARAM UiStateChangeWord(bool show, uint32_t bit)
{
    return (ui::WPARAM{bit} << 16) | (show ? ui::kUisClear : ui::kUisSet);
}

}  // namespace

// ---- activation and front ----

void CWindow::Activate()
{
    DrawFrameActive(true);
    CContext::Activate();
    Redraw();
}

void CWindow::Deactivate()
{
    CContext::Deactivate();
    DrawFrameActive(false);
    Redraw();
}

// Changes only the look of the frame, not which window the system holds active, which is how
// several windows can look active at once. The message sent with 1 can also reach OnNcActivate,
// and there start a resume pass that is still due.
void CWindow::DrawFrameActive(bool active)
{
    if (native_ != nullptr && ui::IsWindowVisible(native_))
        ui::SendMessage(native_, ui::kMsgNcActivate, active ? 1 : 0, 0);
}

void CWindow::ActivateAndTarget()
{
    Activate();
    if (IsTargetingKind() && IsShown() && IsEnabled())
        (void)TakeTarget(true);
}

void CWindow::BringToFront()
{
    if (!IsShown())
        Show();
    if (native_ != nullptr) {
        // The order of MDI documents is kept by their MDI client window, so the request goes to
        // the owner handle with this window as its parameter.
        if (HasWindowState(kState_MDIDocument) && owner_ != nullptr)
            ui::SendMessage(owner_, ui::kMsgMdiActivate, reinterpret_cast<ui::WPARAM>(native_), 0);
        // A request to the window system; a refusal leaves the order as it was.
        else
            (void)ui::BringWindowToTop(native_);
    }
    Enable();
    Activate();
}

// ---- modality ----

void CWindow::SetModal(bool modal)
{
    activation_.SetModal(modal);
}

void CWindow::DisableOwner()
{
    // A second call would find the owner already disabled and record that this window had not done
    // it; EnableOwner would then leave the owner disabled.
    if (activation_.IsDisablingOwner())
        return;
    // Remembers whether this window did the disabling. With two modal windows over one owner, the
    // second finds it disabled and records false, so ending the second leaves the owner disabled
    // for the first.
    const bool disable = owner_ != nullptr && ui::IsWindowEnabled(owner_);
    if (disable)
        ui::EnableWindow(owner_, false);
    activation_.BeginDisablingOwner(disable);
}

void CWindow::EnableOwner()
{
    if (!activation_.IsDisablingOwner())
        return;
    // Reading the record also clears it, so this must be called once per DisableOwner and its
    // result kept.
    const bool disabledIt = activation_.EndDisablingOwner();
    if (owner_ != nullptr && disabledIt && !ui::IsWindowEnabled(owner_))
        ui::EnableWindow(owner_, true);
}

// ---- floating windows ----

void CWindow::EnableFloatingWindows(bool enable)
{
    ForEachFloatingOf(native_, [enable](CWindow& w) {
        ui::EnableWindow(w.GetHandle(), enable);
        return true;
    });
}

void CWindow::PropagateAcceleratorsShown(bool shown)
{
    ForEachFloatingOf(native_, [shown](CWindow& w) {
        w.SetAcceleratorsShown(shown);
        return true;
    });
}

// Offers the key to this window's own floating windows, front first, and stops at the first that
// handles it. Those that are hidden, inactive or disabled are passed over.
bool CWindow::ForwardHotKeyToFloating(CKeyboardMessage& message)
{
    bool handled = false;
    ForEachFloatingOf(native_, [&](CWindow& w) {
        handled = IsLiveWindow(w) && w.HandleHotKey(message);
        return !handled;
    });
    return handled;
}

// Unlike ForwardHotKeyToFloating, this ignores ownership: a live floating window of the thread
// gets its turn whichever window owns it.
bool CWindow::ForwardHotKeyToAllFloating(CKeyboardMessage& message)
{
    for (ui::HWND handle : ThreadTopLevelWindows()) {
        CWindow* w = WindowFromHandle(handle);
        if (HasFloatingBit(w) && IsLiveWindow(*w) && w->HandleHotKey(message))
            return true;
    }
    return false;
}

// ---- keyboard cues ----

bool CWindow::AreAcceleratorsShown()
{
    // Without a native window the cues count as hidden, which also makes HandleHotKey refuse every
    // key.
    if (native_ == nullptr)
        return false;
    return (ui::SendMessage(native_, ui::kMsgQueryUiState, 0, 0) & ui::kUisfHideAccel) == 0;
}

void CWindow::SetAcceleratorsShown(bool shown)
{
    if (native_ == nullptr)
        return;
    ui::SendMessage(native_, ui::kMsgChangeUiState, UiStateChangeWord(shown, ui::kUisfHideAccel), 0);
    // Each floating window gets the change through this same method; the test stops a floating
    // window from passing it on again.
    if (!activation_.IsFloating())
        PropagateAcceleratorsShown(shown);
}

bool CWindow::AreFocusRectsShown()
{
    if (native_ == nullptr)
        return false;
    return (ui::SendMessage(native_, ui::kMsgQueryUiState, 0, 0) & ui::kUisfHideFocus) == 0;
}

void CWindow::SetFocusRectsShown(bool shown)
{
    if (native_ != nullptr)
        ui::SendMessage(native_, ui::kMsgChangeUiState, UiStateChangeWord(shown, ui::kUisfHideFocus), 0);
}

// ---- buttons and hot-key panes ----

void CWindow::AddHotKeyPane(CView* pane)
{
    // The list holds bare pointers and does not check for duplicates. RemoveHotKeyPane takes out
    // one entry, so a pane added twice must be removed twice, and before it is destroyed.
    if (pane != nullptr)
        hotKeyPanes_.push_back(pane);
}

void CWindow::RemoveHotKeyPane(CView* pane)
{
    auto it = std::find(hotKeyPanes_.begin(), hotKeyPanes_.end(), pane);
    if (it != hotKeyPanes_.end())
        hotKeyPanes_.erase(it);
}

void CWindow::AddButton(CView* button)
{
    if (button != nullptr)
        buttons_.push_back(button);
    // The new button may now be the effective default, so the drawn default is worked out again.
    // Before the window is shown this is skipped.
    if (IsShown())
        UpdateDefaultButton();
}

void CWindow::RemoveButton(CView* button)
{
    auto it = std::find(buttons_.begin(), buttons_.end(), button);
    if (it != buttons_.end())
        buttons_.erase(it);
    if (IsShown())
        UpdateDefaultButton();
}

// The order in which buttons were added decides between several with the same role. Listed views
// that are not window buttons are skipped, and null means no match.
CView* CWindow::FirstListedButton(bool usableOnly, bool (*role)(CWindowButton&))
{
    for (CView* view : buttons_) {
        auto* button = dynamic_cast<CWindowButton*>(view);
        if (button != nullptr && (!usableOnly || IsUsableView(view)) && role(*button))
            return view;
    }
    return nullptr;
}

namespace {

bool ReportsDefault(CWindowButton& button)
{
    return button.IsDefault();
}

bool ReportsCancel(CWindowButton& button)
{
    return button.IsCancel();
}

CButtonControl* ControlOfButton(CView* view)
{
    // The cast of a null view gives null, so a search that found nothing passes through as "no
    // control".
    auto* button = dynamic_cast<CWindowButton*>(view);
    return button != nullptr ? &button->GetButtonControl() : nullptr;
}

}  // namespace

CButtonControl* CWindow::GetDefaultButton()
{
    return ControlOfButton(FirstListedButton(true, &ReportsDefault));
}

CButtonControl* CWindow::GetCancelButton()
{
    return ControlOfButton(FirstListedButton(true, &ReportsCancel));
}

// Picks in three steps: a listed button that is the current target, then a usable push button
// marked as default, then the first button marked as default. If OK is the marked default but a
// usable Cancel is the target, Return clicks Cancel.
CView* CWindow::GetEffectiveDefaultButton(bool usableOnly)
{
    for (CView* view : buttons_)
        if (view->IsTarget() && dynamic_cast<CWindowButton*>(view) != nullptr && (!usableOnly || IsUsableView(view)))
            return view;
    CView* designated = FirstListedButton(true, &ReportsDefault);
    if (auto* button = dynamic_cast<CWindowButton*>(designated); button != nullptr && button->IsPushButton())
        return designated;
    // Matters chiefly when usableOnly is false: a disabled or inactive default button, passed over
    // above, is still found here so that it can be drawn as the default.
    return FirstListedButton(usableOnly, &ReportsDefault);
}

CButtonControl* CWindow::GetDefaultButtonControl()
{
    return ControlOfButton(GetEffectiveDefaultButton(true));
}

void CWindow::SetDefaultButton(CView* button)
{
    // Every listed button is written, so at most one distinct button keeps the mark. Passing null,
    // or a button not in the list, clears it from all of them.
    for (CView* view : buttons_)
        if (auto* b = dynamic_cast<CWindowButton*>(view))
            b->SetDefault(view == button);
    UpdateDefaultButton();
}

void CWindow::SetCancelButton(CView* button)
{
    for (CView* view : buttons_)
        if (auto* b = dynamic_cast<CWindowButton*>(view))
            b->SetCancel(view == button);
}

void CWindow::ShowDefaultButton(CView* button)
{
    // Null means "work it out". Unusable buttons are allowed, so an inactive window still shows
    // which button is its default.
    if (button == nullptr)
        button = GetEffectiveDefaultButton(false);
    for (CView* view : buttons_)
        if (auto* b = dynamic_cast<CWindowButton*>(view))
            b->DrawAsDefault(view == button);
}

void CWindow::UpdateDefaultButton()
{
    ShowDefaultButton(nullptr);
}

void CWindow::SwapDefaultAndCancel()
{
    CView* defaultButton = FirstListedButton(false, &ReportsDefault);
    CView* cancelButton = FirstListedButton(false, &ReportsCancel);
    if (defaultButton == nullptr || cancelButton == nullptr || defaultButton == cancelButton)
        return;
    // Both frames are read before either button moves; otherwise the second would be sent to a
    // place already overwritten. Only positions change, not roles, so a second call swaps them
    // back.
    Rect defaultFrame, cancelFrame;
    defaultButton->GetFrameInParent(defaultFrame);
    cancelButton->GetFrameInParent(cancelFrame);
    defaultButton->MoveFrameTo(cancelFrame);
    cancelButton->MoveFrameTo(defaultFrame);
}

// ---- hot keys and the window's own keys ----

bool CWindow::HandleHotKey(CKeyboardMessage& message)
{
    // Hot keys answer only while their cues are visible.
    if (!AreAcceleratorsShown())
        return false;
    // A handler may change the list.
    const std::vector<CView*> panes = hotKeyPanes_;
    for (CView* view : panes) {
        auto* pane = dynamic_cast<CHotKeyPane*>(view);
        if (pane == nullptr || !IsUsableView(view))
            continue;
        // Zero stands for a pane without a hot key. A pane whose handler returns false leaves the
        // key to the panes after it.
        const uint32_t key = pane->GetHotKey();
        if (key != 0 && message.MatchesHotKey(key) && pane->HandleHotKey())
            return true;
    }
    return false;
}

bool CWindow::HandleKey(CKeyboardMessage& msg)
{
    if (IsLiveWindow(*this)) {
        CButtonControl* button = nullptr;
        const bool returnOrEscape = msg.IsReturnChar() || msg.IsEscapeChar();
        if (msg.IsReturnChar())
            button = GetDefaultButtonControl();
        else if (msg.IsEscapeChar())
            button = GetCancelButton();
        // A click that reports false does not use up the key, which then goes on to the checks
        // below and finally to the context.
        if (button != nullptr && button->Click())
            return true;
        // Return and Escape are never tried as hot keys, even when no button took them. A floating
        // window does not try its panes here; its hot keys are reached through the forwarding
        // methods.
        if (!returnOrEscape && !activation_.IsFloating() && HandleHotKey(msg))
            return true;
        if (HasWindowState(kState_Closable)) {
            CModifierKeys closeModifier;
            // An owned window closes on Control+F4, an unowned one on Option+F4.
            if (owner_ != nullptr)
                closeModifier.SetControl(true);
            else
                closeModifier.SetOption(true);
            if (msg.IsKeyDownWith(kKeyCodeF4, closeModifier, false)) {
                // The key counts as handled whatever the command does, and no member is touched
                // after the dispatch, since closing may end this window.
                CCommandMessage close(this, ids::roleWindowCloseBox);
                DispatchCommand(close);
                return true;
            }
        }
    }
    return CContext::HandleKey(msg);
}

// ---- activation records ----

void CWindow::OnActivate(ui::WPARAM wParam, ui::LPARAM lParam)
{
    // The parameter names the window on the other side of the change: the one losing when this one
    // gains, and the reverse. It maps to null when that is not a framework window.
    CWindow* other = WindowFromHandle(reinterpret_cast<ui::HWND>(lParam));
    const uint32_t state = ActivationLowWord(wParam);
    CActivationRecord record;
    record.activating = state != ui::kWaInactive;
    record.byClick = state == ui::kWaClickActive;
    record.gaining = record.activating ? this : other;
    record.losing = record.activating ? other : this;
    // Windows other than the two involved need the record too, as palettes and owners decide for
    // themselves whether to follow.
    for (ui::HWND handle : ThreadTopLevelWindows())
        if (CWindow* w = WindowFromHandle(handle))
            w->OnActivationChanged(record);
}

// Moving from document D to its palette P gives two records, both with P gaining and D losing. In
// the deactivating one D finds keep true and stays active; in the activating one P becomes active
// and D, as the losing window, is left alone.
void CWindow::OnActivationChanged(const CActivationRecord& record)
{
    CWindow* gaining = record.gaining;
    CWindow* losing = record.losing;
    const bool floating = activation_.IsFloating();
    if (record.activating) {
        const bool enabled = gaining != nullptr && ui::IsWindowEnabled(gaining->GetHandle());
        if (this == gaining) {
            SetActive(enabled);
        } else if (this != losing && enabled) {
            // A floating window joins its owner or a floating sibling under the same owner; any
            // other window joins only a floating window it owns itself.
            const bool joins = floating ? (OwnedByWindow(this, gaining) ||
                                           (HasFloatingBit(gaining) && ShareOwnerWindow(gaining, this)))
                                        : (HasFloatingBit(gaining) && OwnedByWindow(gaining, this));
            if (joins)
                SetActive(true);
        }
        // A modal window keeps the activation while it holds its owner disabled; one
        // that is already hiding lets it go.
        if ((this == losing || !enabled) && activation_.IsModal() && activation_.IsDisablingOwner() &&
            native_ != nullptr && ui::IsWindowVisible(native_))
            // If the queue refuses, the window keeps its current activation.
            (void)ui::PostMessage(native_, ui::kMsgActivate, ui::kWaActive, 0);
        return;
    }
    // Says whether the losing window's group stays active. Popups never break up a group. If D
    // loses to an unrelated document, keep is false, D goes inactive here and its palettes follow
    // through the last test.
    bool keep = false;
    if (IsPopupWindow(gaining) || IsPopupWindow(losing))
        keep = true;
    else if (losing == nullptr || !ui::IsWindowEnabled(losing->GetHandle()))
        keep = false;
    else if (HasFloatingBit(losing))
        keep = OwnedByWindow(losing, gaining) || (HasFloatingBit(gaining) && ShareOwnerWindow(gaining, losing));
    else
        keep = HasFloatingBit(gaining) && OwnedByWindow(gaining, losing);
    if (this == losing) {
        SetActive(keep);
        return;
    }
    // The gaining window is left to the activating record.
    if (this == gaining || keep)
        return;
    const bool leaves =
        floating ? (OwnedByWindow(this, losing) || (HasFloatingBit(losing) && ShareOwnerWindow(losing, this)))
                 : (HasFloatingBit(losing) && OwnedByWindow(losing, this));
    if (leaves)
        SetActive(false);
}

// ---- the application's activation ----

void CWindow::ResumeAfterAppDeactivation()
{
    if (!g_appDeactivated)
        return;
    // Cleared first: the resume pass activates windows, which reaches this again.
    g_appDeactivated = false;
    RunResumePass();
    RefreshAfterThemeChange();
}

void CWindow::OnSuspend()
{
    if (!activation_.SuspendsWithApplication())
        return;
    // Read before Deactivate, so that the state from before the suspend is what gets remembered.
    const bool active = IsActive();
    activation_.RememberActiveAtSuspend(active);
    if (active)
        Deactivate();
    // Records whether this pass did the hiding, so a palette that was already hidden stays hidden
    // on resume.
    if (activation_.HideOnSuspend(IsShown()))
        Hide();
}

void CWindow::OnResume(uintptr_t /*arg*/)
{
    if (!activation_.SuspendsWithApplication())
        return;
    if (activation_.WasHiddenBySuspend()) {
        // Shown without taking the activation from the window being activated.
        pendingShow_ = ui::kSwShowNa;
        Show();
        pendingShow_ = -1;
    }
    if (activation_.WasActiveAtSuspend())
        Activate();
    activation_.ForgetSuspend();
}

void CWindow::RefreshAfterThemeChange()
{
    if (!IsThemeChangePending())
        return;
    // Cleared before the work, so a nested call finds nothing pending. The drawing tools are
    // recreated before the redraw, which would otherwise use the old ones.
    SetThemeChangePending(false);
    CServiceT<CDrawTools>::Holder().Recreate();
    RedrawAllWindows();
}

// ---- message handlers ----

LRESULT CWindow::OnActivateMessage(CWindowMessage& msg)
{
    // A loss is recorded before the default processing, a gain after it, because that processing
    // gives the activated window the keyboard focus.
    if (ActivationLowWord(msg.wParam) == ui::kWaInactive) {
        OnActivate(msg.wParam, msg.lParam);
        return DefaultProc(msg);
    }
    const LRESULT result = DefaultProc(msg);
    OnActivate(msg.wParam, msg.lParam);
    ResumeAfterAppDeactivation();
    return result;
}

LRESULT CWindow::OnNcActivate(CWindowMessage& msg)
{
    const LRESULT result = DefaultProc(msg);
    if (msg.wParam != 0)
        ResumeAfterAppDeactivation();
    return result;
}

LRESULT CWindow::OnActivateApp(CWindowMessage& msg)
{
    if (msg.wParam != 0) {
        // Cleared before the default processing, so activation messages nested in it do not run a
        // resume pass of their own ahead of the one below.
        g_appDeactivated = false;
        const LRESULT result = DefaultProc(msg);
        RunResumePass();
        RefreshAfterThemeChange();
        return result;
    }
    g_appDeactivated = true;
    // Popups are closed before the suspend pass deactivates and hides windows.
    if (CloseAllPopups(false))
        RedrawAllWindows();
    RunSuspendPass();
    return DefaultProc(msg);
}

LRESULT CWindow::OnEnableMessage(CWindowMessage& msg)
{
    // Disabling an owner in DisableOwner arrives here, which is how its palettes become disabled
    // with it. They are enabled after their owner and disabled before it.
    const bool floating = activation_.IsFloating();
    if (msg.wParam != 0) {
        const LRESULT result = DefaultProc(msg);
        if (!floating)
            EnableFloatingWindows(true);
        return result;
    }
    if (!floating)
        EnableFloatingWindows(false);
    return DefaultProc(msg);
}

LRESULT CWindow::OnMDIActivate(CWindowMessage& msg)
{
    const LRESULT result = DefaultProc(msg);
    if (HasWindowState(kState_MDIDocument) && native_ != nullptr) {
        // As received by a document, the message names the window losing in wParam and the one
        // gaining in lParam.
        if (reinterpret_cast<ui::HWND>(msg.wParam) == native_)
            Deactivate();
        if (reinterpret_cast<ui::HWND>(msg.lParam) == native_)
            Activate();
    }
    SyncToNativeSize();
    return result;
}

LRESULT CWindow::OnSetFocus(CWindowMessage& msg)
{
    const LRESULT result = DefaultProc(msg);
    // The default processing may have moved the focus on, so the target is taken only if this
    // window still has it.
    if (IsTargetingKind() && IsEnabled() && native_ != nullptr && ui::GetFocus() == native_)
        (void)TakeTarget(true);
    return result;
}

}  // namespace Tarvik
