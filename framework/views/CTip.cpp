/*
 * Creates, fills and destroys the native control behind a tip. Show starts afresh each time: it
 * resets the timer, drops the old control, shifts the tip's area by the view's offset and
 * registers that area as a tool of the view's window. Show, Hide and the destructor all go through
 * DestroyToolTip, so a tip never holds more than one control, and a null toolTip_ means there is
 * none to pop, relay to or destroy.
 */
#include "framework/views/CTip.h"

#include <string>

#include "framework/process/Framework.h"
#include "framework/graphics/Placement.h"
#include "framework/views/CView.h"
#include "framework/views/CurrentTip.h"
#include "platform/ui/ToolTips.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace {

namespace ui = platform::ui;

// Right-to-left reading order of the control's text.
constexpr uint32_t kTipExRtlReading = 0x00002000;
constexpr int32_t kTipMaxWidth = 300;
constexpr int32_t kTipMaxWidthRtl = 400;

}  // namespace

CTip::CTip(CView* view, const CString& text, int32_t kind) : kind_(kind), view_(view), text_(text), area_{} {}

CTip::CTip(CView* view, const CString& text, const platform::ui::Rect& area, int32_t kind)
    : kind_(kind), view_(view), text_(text), area_(area)
{
}

CTip::~CTip()
{
    ForgetTip(this);
    DestroyToolTip();
}

void CTip::DestroyToolTip()
{
    if (toolTip_ == nullptr)
        return;
    // Destroys a window of ours; one already gone needs nothing more.
    (void)ui::DestroyWindow(toolTip_);
    // Clearing the handle makes a second call harmless, for instance Hide followed by the
    // destructor.
    toolTip_ = nullptr;
}

bool CTip::IsToolTipVisible() const
{
    return toolTip_ != nullptr && ui::IsWindowVisible(toolTip_);
}

void CTip::Show(bool immediate)
{
    ResetTipTimer();
    DestroyToolTip();
    if (view_ == nullptr)
        return;
    Rect area = area_;
    // Only the local copy is filled in; area_ stays empty, so the next Show asks the view again
    // and follows a changed size.
    if (CoversWholeView())
        view_->GetTipArea(this, area);
    Point offset;
    view_->GetOffsetToContext(offset);
    area = {WrapAdd(area.left, offset.x), WrapAdd(area.top, offset.y), WrapAdd(area.right, offset.x),
            WrapAdd(area.bottom, offset.y)};
    ui::HWND window = view_->GetWindowHandle();
    ui::HWND own = view_->GetNativeHandle();
    if (window == nullptr || area.left >= area.right || area.top >= area.bottom)
        return;
    const bool rtl = RTL_IsRTL() != 0;
    toolTip_ = ui::CreateWindowEx(rtl ? kTipExRtlReading : 0, ui::kToolTipsClassName, u"", ui::kTtsAlwaysTip,
                                  ui::kCwUseDefault, ui::kCwUseDefault, ui::kCwUseDefault, ui::kCwUseDefault, nullptr,
                                  0, GetAppInstance(), nullptr);
    if (toolTip_ == nullptr)
        return;
    // A maximum width is also what lets the control break its text into several lines; without one
    // it shows a single line.
    ui::SendMessage(toolTip_, ui::kTtmSetMaxTipWidth, 0, rtl ? kTipMaxWidthRtl : kTipMaxWidth);
    const bool ownWindow = own != nullptr && own != window;
    std::u16string text;
    text_.GetWString(text);
    ui::ToolInfo tool;
    tool.flags = ui::kTtfSubclass | (ownWindow ? ui::kTtfIdIsHwnd : 0u) | (rtl ? ui::kTtfRtlReading : 0u);
    tool.window = window;
    // A view with a native window of its own is identified by that handle, and the control then
    // uses the whole window instead of the rectangle. Otherwise the kind serves as the number, so
    // a disabled tool tip gets id 2.
    tool.id = ownWindow ? reinterpret_cast<uintptr_t>(own) : static_cast<uintptr_t>(static_cast<uint32_t>(kind_));
    tool.rect = area;
    tool.instance = GetAppInstance();
    // With the callback value the control asks for its text by notification when it needs it.
    tool.text = text.empty() ? ui::kTextCallbackW : text.data();
    ui::SendMessage(toolTip_, ui::kTtmAddToolW, 0, reinterpret_cast<ui::LPARAM>(&tool));
    if (immediate)
        ui::SendMessage(toolTip_, ui::kTtmSetDelayTime, ui::kTtdtInitial, 0);
}

void CTip::Hide()
{
    ResetTipTimer();
    if (toolTip_ == nullptr)
        return;
    ui::SendMessage(toolTip_, ui::kTtmPop, 0, 0);
    DestroyToolTip();
}

void CTip::Dismiss()
{
    // A control that exists but has not popped up yet is not visible, so it takes the second
    // branch.
    if (IsToolTipVisible())
        Hide();
    else if (GetCurrentTip() == this)
        SetCurrentTip(nullptr);
}

void CTip::RelayMouseMessage(const platform::ui::Msg& msg)
{
    if (toolTip_ == nullptr || msg.message != ui::kMsgMouseMove || msg.window == nullptr)
        return;
    uint32_t ours = 0;
    uint32_t theirs = 0;
    ui::GetWindowThreadProcessId(toolTip_, &ours);
    ui::GetWindowThreadProcessId(msg.window, &theirs);
    if (ours != theirs)
        return;
    ui::Msg relayed = msg;
    ui::SendMessage(toolTip_, ui::kTtmRelayEvent, 0, reinterpret_cast<ui::LPARAM>(&relayed));
}

}  // namespace Tarvik
