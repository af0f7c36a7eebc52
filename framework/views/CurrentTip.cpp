/*
 * Holds the one current tip and the one current help tip of the process in a single static record.
 * SetCurrentTip hides the old tip and shows the new one, mouse and key messages are relayed to it,
 * and FillCurrentTipText supplies its text when the control asks. Help tips go to the process's
 * help display instead. The record holds bare pointers, so ForgetTip has to run before a tip is
 * destroyed.
 */
#include "framework/views/CurrentTip.h"

#include <string>

#include "framework/process/CProcess.h"
#include "framework/core/CString.h"
#include "framework/process/CTimer.h"
#include "framework/core/SystemHelpers.h"
#include "framework/views/CTip.h"
#include "framework/views/CView.h"

namespace Tarvik {

namespace {

namespace ui = platform::ui;

// A tip that follows a visible one within this many seconds skips the initial delay.
constexpr double kQuickReshowSeconds = 1.0;
constexpr int32_t kFilledTipMaxWidth = 300;

void StopTipTimer(CTimer& timer, const double& /*now*/, const double& /*elapsed*/, void* /*context*/)
{
    timer.Stop();
}

struct CurrentTips {
    CTip* tip = nullptr;
    CTip* helpTip = nullptr;
    bool disabled = false;
    bool hiddenKnown = false;
    double hiddenAt = 0;
    CTimer timer{&StopTipTimer, nullptr, nullptr};
    // Grows to the longest text asked for; the control keeps pointing into it.
    std::u16string textBuffer;
};

CurrentTips& Current()
{
    static CurrentTips current;
    return current;
}

void ShowOnHelpDisplay(const CString& text, CView* view)
{
    if (CProcess* process = CProcess::Get())
        process->ShowHelpText(text, view);
}

bool IsTipDismissingKey(uint32_t message)
{
    return message >= 0x100 && message <= 0x109;
}

bool IsTipDismissingButton(uint32_t message)
{
    return message >= 0x201 && message <= 0x20D;
}

}  // namespace

void SetCurrentTip(CTip* tip)
{
    CurrentTips& current = Current();
    // While tips are disabled any request counts as one for no tip, which still hides the tip now
    // showing.
    if (current.disabled)
        tip = nullptr;
    if (tip == current.tip)
        return;
    if (CTip* old = current.tip) {
        // Asked before Hide, because only a tip that was really visible lets the next one appear
        // quickly.
        const bool wasVisible = old->IsToolTipVisible();
        old->Hide();
        if (wasVisible) {
            current.hiddenAt = GetTickSeconds();
            current.hiddenKnown = true;
        }
    }
    current.tip = tip;
    // With the last tip hidden at 10.0, one set at 10.6 skips the delay and one set at 11.0 waits.
    if (tip != nullptr)
        tip->Show(current.hiddenKnown && GetTickSeconds() - current.hiddenAt < kQuickReshowSeconds);
}

void ClearCurrentTip()
{
    SetCurrentTip(nullptr);
}

void SetCurrentHelpTip(CTip* tip)
{
    CurrentTips& current = Current();
    if (tip == current.helpTip)
        return;
    current.helpTip = tip;
    CString text;
    CView* view = nullptr;
    if (tip != nullptr) {
        text = tip->GetText();
        view = tip->GetView();
        // The view is asked for help text only when the tip has none of its own.
        if (text.IsEmpty() && view != nullptr)
            view->PrepareHelpText(tip, text);
    }
    ShowOnHelpDisplay(text, view);
}

void ClearHelpText()
{
    CurrentTips& current = Current();
    if (current.helpTip == nullptr)
        return;
    current.helpTip = nullptr;
    ShowOnHelpDisplay(CString(), nullptr);
}

void RelayToCurrentTip(const platform::ui::Msg& msg)
{
    if (CTip* tip = Current().tip)
        tip->RelayMouseMessage(msg);
    // The current tip is fetched again, so Dismiss goes to whichever tip is current after the
    // relay.
    if (IsTipDismissingKey(msg.message) || IsTipDismissingButton(msg.message))
        if (CTip* tip = Current().tip)
            tip->Dismiss();
}

void FillCurrentTipText(CWindow& /*window*/, platform::ui::ToolTipDispInfo& info)
{
    CurrentTips& current = Current();
    CTip* tip = current.tip;
    if (tip == nullptr || tip->GetView() == nullptr)
        return;
    CString text = tip->GetText();
    tip->GetView()->PrepareTipText(tip, text);
    if (text.IsEmpty())
        return;
    // A maximum width lets the control break long text into several lines.
    ui::SendMessage(info.header.from, ui::kTtmSetMaxTipWidth, 0, kFilledTipMaxWidth);
    text.GetWString(current.textBuffer);
    info.text = current.textBuffer.data();
    // Tells the control to keep this text and not ask for it again.
    info.flags |= ui::kTtfDiSetItem;
}

void SetTipsDisabled(bool disabled)
{
    Current().disabled = disabled;
}

bool AreTipsDisabled()
{
    return Current().disabled;
}

CTip* GetCurrentTip()
{
    return Current().tip;
}

CTip* GetCurrentHelpTip()
{
    return Current().helpTip;
}

void ForgetTip(const CTip* tip)
{
    // Drops the pointers without hiding the tip or noting a time. Both are checked because one tip
    // can fill both places.
    CurrentTips& current = Current();
    if (current.tip == tip)
        current.tip = nullptr;
    if (current.helpTip == tip)
        current.helpTip = nullptr;
}

void ResetTipTimer()
{
    CurrentTips& current = Current();
    current.timer.Stop();
    // The next tip then waits its full initial delay, however recently one was hidden.
    current.hiddenKnown = false;
}

}  // namespace Tarvik
