/*
 * Shared behaviour of the native button kinds, built around one action, OnClicked. A mouse click
 * or the space bar goes to the native button and comes back as a notification, while a hot key
 * goes through Click, which checks the pane's state and the keyboard target first. For boxes, the
 * check state lives in the native window and is read and written by messages, so no second copy
 * has to be kept in step.
 */
#include "framework/controls/CSystemButton.h"

#include "framework/controls/CPushButton.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CContext.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

// Target, bullseye and tab stop: a button takes the keyboard.
constexpr uint32_t kButtonOptionsOn = kView_Target | kView_Bullseye | kView_TabStop;
// The box and its gap beside the label; the font's height plays no part.
constexpr int32_t kBoxWidth = 21;
constexpr int32_t kBoxHeight = 15;
constexpr uint32_t kBoxLabelFlags = 33;

}  // namespace

CSystemButton::CSystemButton(CView* parent, const CViewParams& params, const Rect& insets, const CFont& font,
                             int32_t kind, bool mostDerived)
    : CSystemControl(parent, params, ReadViewFrame(params, parent), insets,
                     ReadViewOptions(params, OptionDefaults{0, kButtonOptionsOn, 0}), ReadViewBinding(params, 0, 0, 0),
                     ReadViewID(params, 0), font, mostDerived),
      CButtonControl(kind)
{
}

// The window is made first because the base SetControlText does nothing without one. Kind 2 is
// among those IsControlWindow accepts, which FromWindow needs to find this control again.
void CSystemButton::MakeButtonWindow(uint32_t style, ui::HWND parent, const CString& label)
{
    CreateNativeWindow(u"BUTTON", style, 0, 2, parent);
    SetControlText(label);
}

void CSystemButton::SendClickCommand()
{
    CCommandMessage command(this, GetID());
    PassCommandUp(command);
}

EButtonValue CSystemButton::ReadCheck()
{
    // Without a native window the value reads as off.
    if (GetNativeWindow() == nullptr)
        return kButtonOff;
    const ui::LRESULT check = ui::SendMessage(GetNativeWindow(), native::kMsgButtonGetCheck, 0, 0);
    return check == native::kCheckOn ? kButtonOn : check == native::kCheckMixed ? kButtonMixed : kButtonOff;
}

void CSystemButton::WriteCheck(EButtonValue value)
{
    // Writing the value already shown sends no message.
    if (GetNativeWindow() == nullptr || value == ReadCheck())
        return;
    const ui::WPARAM check = value == kButtonOn      ? native::kCheckOn
                             : value == kButtonMixed ? native::kCheckMixed
                                                     : native::kCheckOff;
    ui::SendMessage(GetNativeWindow(), native::kMsgButtonSetCheck, check, 0);
}

void CSystemButton::MeasureBox(Point& out) const
{
    out = {0, 0};
    CSystemPort* port = GetContext() != nullptr ? GetPort() : nullptr;
    if (port == nullptr)
        return;
    // A label 50 wide gives 71 by 15.
    out = {port->MeasureTextWith(GetControlText(), GetFont(), kBoxLabelFlags) + kBoxWidth, kBoxHeight};
}

void CSystemButton::MakeBoxWindow(uint32_t style, const CViewParams& params)
{
    // Without a context window there is nothing to be a child of.
    CContext* context = GetContext();
    ui::HWND parent = context != nullptr ? static_cast<CWindowPort*>(context)->GetWindowHandle() : nullptr;
    if (parent == nullptr)
        return;
    // Label, value and state each need the window, so they follow its creation.
    MakeButtonWindow(style, parent, ReadButtonLabel(params, CString()));
    SetValue(static_cast<EButtonValue>(ReadButtonValue(params, 0)));
    SyncNativeState();
}

void MeasureBoxParams(CView* container, CViewParams& params)
{
    // A label 50 wide with padding 4 gives 50 + 4 + 21 = 75. A width set by the layout stays.
    if (params.width == CViewParams::kUnset)
        params.width = MeasureButtonLabel(container, ReadButtonLabel(params, CString()), *ReadControlFont(params)) +
                       ReadPadWidth(params, 0) + kBoxWidth;
    if (params.height == CViewParams::kUnset)
        params.height = ReadPadHeight(params, 0) + kBoxHeight;
}

bool CSystemButton::CanTakeTabFocus() const
{
    // An unselected radio button refuses; other kinds go straight to the base test. The cast is
    // needed because GetValue is not const.
    if (IsRadio() && const_cast<CSystemButton*>(this)->GetValue() != kButtonOn)
        return false;
    return CSystemControl::CanTakeTabFocus();
}

bool CSystemButton::HandleHotKey()
{
    return Click();
}

void CSystemButton::SetControlText(const CString& text)
{
    // The hot key is taken from the localized label, so it matches the letter the user sees.
    CString localized(text);
    localized.Localize();
    SetHotKey(localized.GetMnemonic());
    CSystemControl::SetControlText(localized);
}

bool CSystemButton::HandleNotification(uint32_t code)
{
    if (code == native::kNotifyClicked) {
        OnClicked();
        return true;
    }
    // Gaining the native focus makes the button the framework's target as well, yet the
    // notification still counts as not handled.
    if (code == native::kNotifySetFocus)
        BecomeTarget(true);
    return false;
}

ui::LRESULT CSystemButton::HandleLButtonDblClk(const CNativeMessage& r)
{
    // A double click is a second press to the native button.
    if (GetNativeWindow() == nullptr)
        return CSystemControl::HandleLButtonDblClk(r);
    return ui::SendMessage(GetNativeWindow(), ui::kMsgLButtonDown, r.wParam, r.lParam);
}

ui::LRESULT CSystemButton::HandleKey(const CNativeMessage& r)
{
    const CKeyCode key(r.message, r.wParam, r.lParam);
    // Space is left to the native procedure, whose click returns through HandleNotification;
    // calling OnClicked here too would act twice on one press.
    if (key.virtualKey != native::kVirtualKeySpace)
        return CSystemControl::HandleKey(r);
    const ui::LRESULT result = CallDefaultProc(r);
    ResetKeyRepeat();
    return result;
}

bool CSystemButton::Click()
{
    if (!IsShown() || !IsActive() || !IsEnabled())
        return false;
    // When the messenger is enabled and active, the button must become the target before it acts.
    // If that is refused, the click is dropped and false returned.
    if (CMessenger::IsEnabledAndActive() && !IsTarget() && !BecomeTarget(IsSuppressSurrenders()))
        return false;
    OnClicked();
    return true;
}

}  // namespace Tarvik
