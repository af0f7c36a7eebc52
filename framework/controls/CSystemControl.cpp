/*
 * Puts a native child window inside a pane and keeps the two in step. The pane's frame is the
 * native window's rectangle grown by insets_, so sizes are shrunk again wherever the native window
 * is placed. CreateNativeWindow makes the window and Attach redirects its procedure here; from
 * then on ControlWindowProc finds the object through the window's user data and hands it the
 * message. Release undoes this in reverse and may run more than once, since native_ is null after
 * the first time.
 */
#include "framework/controls/CSystemControl.h"

#include <string>

#include "framework/core/CException.h"
#include "framework/process/Framework.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWinClass.h"
#include "framework/views/ViewReaders.h"
#include "framework/views/WindowHooks.h"
#include "platform/gdi/Gdi.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

constexpr uint32_t kControlOptionsOn = kView_InvalidOnActivate;
constexpr uint32_t kControlBindingOn = kBind_PortCoordinates;

// A frame of 10, 10, 110, 40 with insets of 3 becomes 7, 7, 113, 43; ShrinkByInsets turns it back.
Rect GrowByInsets(const Rect& r, const Rect& insets)
{
    return {r.left - insets.left, r.top - insets.top, r.right + insets.right, r.bottom + insets.bottom};
}

Rect ShrinkByInsets(const Rect& r, const Rect& insets)
{
    return {r.left + insets.left, r.top + insets.top, r.right - insets.right, r.bottom - insets.bottom};
}

}  // namespace

template <>
CView* CPaneBuilder<CSystemControl>::Create(CView* parent, CViewParams& params)
{
    return new CSystemControl(parent, params, Rect{}, true);
}

// Only the pane is set up here. native_ stays empty until CreateNativeWindow is called, which is
// why the methods below test it.
CSystemControl::CSystemControl(CView* parent, const CViewParams& params, const Rect& insets, bool /*mostDerived*/)
    : CPane(parent, params, GrowByInsets(ReadViewFrame(params, parent), insets), ReadViewID(params, 0),
            ReadViewOptions(params, OptionDefaults{0, kControlOptionsOn, 0}),
            ReadViewBinding(params, 0, kControlBindingOn, 0)),
      CNativeHost(*this, {}), insets_(insets), font_(*ReadControlFont(params))
{
}

// The two control bits are added to whatever options and binding the caller passes, so a caller
// cannot leave them out.
CSystemControl::CSystemControl(CView* parent, const CViewParams& params, const Rect& frame, const Rect& insets,
                               uint32_t options, uint32_t binding, uint32_t id, const CFont& font, bool /*mostDerived*/)
    : CPane(parent, params, GrowByInsets(frame, insets), id, options | kControlOptionsOn, binding | kControlBindingOn),
      CNativeHost(*this, {}), insets_(insets), font_(font)
{
}

CSystemControl::CSystemControl(CView* parent, const Rect& frame, const Rect& insets, uint32_t options, uint32_t binding,
                               uint32_t id, const CFont& font, bool /*mostDerived*/)
    : CPane(parent, GrowByInsets(frame, insets), id, options | kControlOptionsOn, binding | kControlBindingOn),
      CNativeHost(*this, {}), insets_(insets), font_(font)
{
}

CSystemControl::~CSystemControl()
{
    // In a destructor the call resolves to this class's Release, as the derived parts are already
    // gone.
    Release();
}

// ---- the native window ----

Rect CSystemControl::NativeRect() const
{
    Rect interior;
    GetInterior(interior);
    return native::LocalToContext(*this, ShrinkByInsets(interior, insets_));
}

void CSystemControl::CreateNativeWindow(const char16_t* className, uint32_t style, uint32_t extendedStyle,
                                        uint32_t kind, ui::HWND parent)
{
    Rect r = NativeRect();
    // Insets larger than the interior would give a negative size; it becomes 0 instead.
    const int32_t width = r.right > r.left ? r.right - r.left : 0;
    const int32_t height = r.bottom > r.top ? r.bottom - r.top : 0;
    // The kind code goes in the menu argument, which for a child window is its control id;
    // IsControlWindow tests for these codes. Messages sent during creation still go to the window
    // class's own procedure, as Attach comes later.
    ui::HWND window = RTL_CreateWindowExW(extendedStyle, className, nullptr, style, r.left, r.top, width, height,
                                          parent, GetWindowKindCode(kind), GetAppInstance(), nullptr);
    // A failed creation throws before native_ is set, so there is nothing to release.
    ThrowIfNull(window);
    native_ = window;
    Attach();
}

void CSystemControl::SyncNativeState()
{
    if (native_ == nullptr)
        return;
    ui::ShowWindow(native_, IsShown() ? ui::kSwShow : ui::kSwHide);
    // The native window is enabled only while the pane is both active and enabled; the four state
    // handlers below keep to the same rule.
    ui::EnableWindow(native_, IsActive() && IsEnabled());
}

void CSystemControl::Attach()
{
    if (native_ == nullptr)
        return;
    CWindow* window = native::WindowOf(*this);
    // The user data must be in place before the procedure is swapped: ControlWindowProc answers 0
    // to every message for which it finds no object. The former procedure is kept in previous_ for
    // Release to put back.
    ui::SetWindowLongPtr(native_, ui::kGwlpUserData, reinterpret_cast<intptr_t>(this));
    previous_ = reinterpret_cast<ui::WindowProc>(
        ui::SetWindowLongPtr(native_, ui::kGwlpWndProc, reinterpret_cast<intptr_t>(&ControlWindowProc)));
    // Sent after the swap, so the font message already passes through HandleMessage.
    ui::SendMessage(native_, native::kMsgSetFont, reinterpret_cast<ui::WPARAM>(font_.GetHFONT()), 0);
    if (window != nullptr)
        window->RegisterNativeChild(this);
}

void CSystemControl::Release()
{
    if (native_ != nullptr) {
        // The window forgets this child while native_ is still set.
        if (CWindow* window = native::WindowOf(*this))
            window->UnregisterNativeChild(this);
        // The old procedure comes back first, so that the window's last messages reach it alone.
        ui::SetWindowLongPtr(native_, ui::kGwlpUserData, 0);
        ui::SetWindowLongPtr(native_, ui::kGwlpWndProc, reinterpret_cast<intptr_t>(previous_));
        ui::HWND window = native_;
        // Cleared before the window is destroyed, so that calls arriving during the destruction
        // find no native window and a nested Release does not destroy it twice.
        native_ = nullptr;
        // Destroys a window of ours; one already gone needs nothing more.
        (void)ui::DestroyWindow(window);
    }
    CPane::Release();
}

bool CSystemControl::IsControlWindow(ui::HWND window)
{
    if (window == nullptr)
        return false;
    // The codes of kinds 2 to 4 mark the framework's own controls.
    for (uint32_t kind = 2; kind <= 4; ++kind)
        if (native::HasKindCode(window, GetWindowKindCode(kind)))
            return true;
    return false;
}

CSystemControl* CSystemControl::FromWindow(ui::HWND window)
{
    // The kind is tested first because another window's user data may hold anything, and the cast
    // would take it for an object. The result can also be null for a control not yet attached or
    // already released.
    if (!IsControlWindow(window))
        return nullptr;
    return reinterpret_cast<CSystemControl*>(ui::GetWindowLongPtr(window, ui::kGwlpUserData));
}

ui::LRESULT CSystemControl::ControlWindowProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    CSystemControl* control = FromWindow(window);
    if (control == nullptr)
        return 0;
    const CNativeMessage record{message, wParam, lParam};
    return native::CallReporting(
        [](void* object, const CNativeMessage& r) {
            return static_cast<CSystemControl*>(object)->HandleMessage(r.message, r.wParam, r.lParam);
        },
        control, record);
}

bool CSystemControl::ForwardNotification(ui::HWND control, uint32_t code, uint32_t /*id*/)
{
    CSystemControl* owner = FromWindow(control);
    // Only the low 16 bits are the notification code: 0x00030200 is passed on as 0x0200.
    return owner != nullptr && owner->HandleNotification(code & 0xFFFF);
}

void CSystemControl::GetControlText(CString& out) const
{
    // Emptied first, so every early return leaves an empty text rather than the caller's old one.
    out = CString();
    if (native_ == nullptr)
        return;
    const int32_t length = ui::GetWindowTextLengthW(native_);
    // A window's text is the window system's own; still, never trust its length blindly.
    if (length <= 0 || length > 0x100000)
        return;
    // One extra unit holds the terminator, which the count passed to GetWindowTextW includes. A
    // length of 5 makes a buffer of 6, and the call returns at most 5.
    std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
    const int32_t copied = ui::GetWindowTextW(native_, buffer.data(), length + 1);
    if (copied < 1)
        return;
    // The reported length may exceed the real one, so the number actually copied decides.
    buffer.resize(static_cast<size_t>(copied));
    out = CString(buffer.data(), static_cast<uint32_t>(copied));
}

CString CSystemControl::GetControlText() const
{
    CString text;
    GetControlText(text);
    return text;
}

// ---- the pane's operations ----

void CSystemControl::AdjustFrame(const Rect& delta)
{
    // The base moves the pane first; the interior read below is then the new one.
    CPane::AdjustFrame(delta);
    if (native_ != nullptr) {
        Rect interior;
        GetInterior(interior);
        native::PlaceOverPane(*this, native_, ShrinkByInsets(interior, insets_));
    }
}

void CSystemControl::GetFrameInParent(Rect& out) const
{
    // Callers see the frame without the insets, that is, the rectangle the control was asked to
    // have.
    CPane::GetFrameInParent(out);
    out = ShrinkByInsets(out, insets_);
}

void CSystemControl::Draw(const CRegion& /*region*/)
{
    // The native window paints itself: its whole client area is marked without erasing, and
    // UpdateWindow has it painted at once instead of when the queue runs empty. The region plays
    // no part.
    if (native_ == nullptr)
        return;
    Rect client;
    // On failure the point or rectangle keeps its value: a window gone has no place to map.
    (void)ui::GetClientRect(native_, client);
    // A repaint request; a window already gone has nothing to repaint.
    (void)platform::gdi::InvalidateRect(native_, &client, false);
    (void)platform::gdi::UpdateWindow(native_);
}

bool CSystemControl::AncestorScrolledNeedsRedraw(int32_t dx, int32_t dy)
{
    const bool reacted = CPane::AncestorScrolledNeedsRedraw(dx, dy);
    if (!IsShown())
        return reacted;
    // A shown control repaints after any ancestor scroll and reports true, whatever the base
    // answered.
    Invalidate();
    return true;
}

void CSystemControl::OnShown()
{
    // Showing runs pane first, then native window; OnHidden runs the other way round, so the
    // native window is never visible over a pane already hidden.
    CPane::OnShown();
    if (native_ != nullptr)
        ui::ShowWindow(native_, ui::kSwShow);
}

void CSystemControl::OnHidden()
{
    if (native_ != nullptr)
        ui::ShowWindow(native_, ui::kSwHide);
    CPane::OnHidden();
}

void CSystemControl::OnEnabled()
{
    CPane::OnEnabled();
    // An inactive pane leaves the native window disabled here; OnActivated enables it later. The
    // same holds the other way round.
    if (native_ != nullptr && IsActive())
        ui::EnableWindow(native_, true);
}

void CSystemControl::OnDisabled()
{
    if (native_ != nullptr)
        ui::EnableWindow(native_, false);
    CPane::OnDisabled();
}

void CSystemControl::OnActivated()
{
    CPane::OnActivated();
    if (native_ != nullptr && IsEnabled())
        ui::EnableWindow(native_, true);
}

void CSystemControl::OnDeactivated()
{
    if (native_ != nullptr)
        ui::EnableWindow(native_, false);
    CPane::OnDeactivated();
}

ui::HWND CSystemControl::GetNativeHandle()
{
    return native_ != nullptr ? native_ : CPane::GetNativeHandle();
}

// ---- the control's table ----

void CSystemControl::SetControlFont(const CFont& font)
{
    // The window gets the new font handle before font_ lets go of the old font the window was
    // using. Without a window only font_ changes, and Attach sends it later.
    if (native_ != nullptr) {
        ui::SendMessage(native_, native::kMsgSetFont, reinterpret_cast<ui::WPARAM>(font.GetHFONT()), 0);
        if (IsShown())
            InvalidateOwnDraw();
    }
    font_ = font;
}

void CSystemControl::SetControlText(const CString& text)
{
    // Text given before the window exists is not stored, so labels are set after creation, as
    // MakeButtonWindow does.
    if (native_ == nullptr)
        return;
    CString localized(text);
    localized.Localize();
    std::u16string wide;
    localized.GetWString(wide);
    // A native control not made yet or gone shows no text; the control keeps its own.
    (void)ui::SetWindowTextW(native_, wide);
    if (IsShown())
        InvalidateOwnDraw();
}

bool CSystemControl::HandleNotification(uint32_t /*code*/)
{
    // False means not handled; controls that react to notifications override this.
    return false;
}

void CSystemControl::ResetKeyRepeat()
{
    if (CWindow* window = native::WindowOf(*this))
        window->ResetKeyRepeat();
}

// ---- the window's routing ----

void InstallNativeControlHooks()
{
    // Until this runs, the hook does not lead notifications to ForwardNotification and so to the
    // controls. Running it again stores the same function.
    GetWindowHooks().forwardNotification = &CSystemControl::ForwardNotification;
}

}  // namespace Tarvik
