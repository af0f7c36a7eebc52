// Tool tips and help texts: the one current tip over the native tool-tip control, the
// quick reshow after a visible tip, dismissal by keys and clicks, the disable switch,
// the text the window supplies on request, and the process's help-text display.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/process/CProcess.h"
#include "framework/core/CString.h"
#include "framework/views/CTip.h"
#include "framework/views/CWindow.h"
#include "framework/views/CurrentTip.h"
#include "framework/views/WindowLayer.h"
#include "platform/ui/ToolTips.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/views/ViewTestWindow.h"
#include "tests/platform/ui/PumpMessages.h"

namespace tiptest {

namespace ui = platform::ui;
using Tarvik::CString;
using Tarvik::CTip;

CString Utf8(const char* text)
{
    CString out;
    out.SetUTF8(text);
    return out;
}

std::u16string Units(const CString& text)
{
    std::u16string out;
    text.GetWString(out);
    return out;
}

// A pane that supplies its tip and help texts when its tips carry none.
class TipPane : public kvtest::ChildPane {
public:
    explicit TipPane(const ui::Rect& frame) : ChildPane(frame, 0, 0, 0) {}
    void PrepareTipText(CTip* /*tip*/, CString& text) override
    {
        if (!tipText.empty())
            text.SetUTF16(tipText.data(), 0, static_cast<uint32_t>(tipText.size()));
    }
    void PrepareHelpText(CTip* /*tip*/, CString& text) override { text = Utf8("From the pane"); }

    std::u16string tipText;
};

// A pane with a native window of its own, as native controls have.
class NativePane : public TipPane {
public:
    NativePane(const ui::Rect& frame, ui::HWND native) : TipPane(frame), native_(native) {}
    ui::HWND GetNativeHandle() override { return native_; }

private:
    ui::HWND native_;
};

// The process's help-text display.
class HelpProcess : public Tarvik::CProcess {
public:
    void ShowHelpText(const CString& text, Tarvik::CView* view) override { shown.push_back({Units(text), view}); }

    struct Shown {
        std::u16string text;
        Tarvik::CView* view;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;
};

ui::LPARAM PointParam(int32_t x, int32_t y)
{
    return static_cast<ui::LPARAM>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
}

void Pump()
{
    kvtest::PumpMessages(kvtest::Keys::AsPosted);
}

ui::test::ToolTipState StateOf(const CTip& tip)
{
    ui::test::ToolTipState state;
    EXPECT_TRUE(ui::test::ToolTipOf(tip.GetToolTipWindow(), state));
    return state;
}

class TipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A tip hidden under another clock would count as hidden a moment ago (or later)
        // on this test's clock and skip the initial delay.
        Tarvik::ResetTipTimer();
        Tarvik::InstallWindowLayer();
        window_.reset(new Tarvik::CWindow(nullptr, Tarvik::kWin_Document, Tarvik::kWin_NoFeatures,
                                          Tarvik::CWindowState(), 0, false));
        window_->Start();
        first_ = new TipPane({0, 0, 40, 40});
        second_ = new TipPane({50, 0, 90, 40});
        window_->AppendSubview(first_);
        window_->AppendSubview(second_);
    }
    void TearDown() override
    {
        Tarvik::SetTipsDisabled(false);
        Tarvik::ClearCurrentTip();
        // The moment a visible tip went away belongs to this test's clock, which ends here.
        Tarvik::ResetTipTimer();
        Tarvik::ClearHelpText();
        window_.reset();
    }

    // A mouse move at a client point of the window, as the message loop relays it.
    void MoveTo(int32_t x, int32_t y)
    {
        ui::Msg msg;
        msg.window = window_->GetHandle();
        msg.message = ui::kMsgMouseMove;
        msg.lParam = PointParam(x, y);
        Tarvik::RelayToCurrentTip(msg);
    }
    // Lets a tip hidden by an earlier case fall out of the quick-reshow second.
    void LongPause() { clock_.Advance(2000); }
    // Rests the mouse for the control's initial delay.
    void Rest(const CTip& tip)
    {
        clock_.Advance(StateOf(tip).initialDelay);
        Pump();
    }

    HelpProcess process_;
    kvtest::StepClock clock_;
    std::unique_ptr<Tarvik::CWindow> window_;
    TipPane* first_ = nullptr;
    TipPane* second_ = nullptr;
};

TEST_F(TipTest, NextToolWithinASecondOfAVisibleTipShowsAtOnce)
{
    const struct {
        bool firstVisible;
        uint64_t pause;
        bool immediate;
    } cases[] = {
        {true, 0, true}, {true, 999, true}, {true, 1000, false}, {true, 1500, false}, {false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pause) + (c.firstVisible ? " after a visible tip" : " after a pending one"));
        LongPause();
        CTip one(first_, Utf8("One"), CTip::kToolTip);
        CTip two(second_, Utf8("Two"), CTip::kToolTip);
        Tarvik::SetCurrentTip(&one);
        ASSERT_NE(one.GetToolTipWindow(), nullptr);
        EXPECT_EQ(StateOf(one).initialDelay, ui::GetDoubleClickTime());
        MoveTo(20, 20);
        if (c.firstVisible) {
            Rest(one);
            ASSERT_TRUE(StateOf(one).shown);
            EXPECT_EQ(StateOf(one).text, u"One");
        }
        // Off every tool, then the pause, then onto the next one.
        Tarvik::SetCurrentTip(nullptr);
        EXPECT_EQ(one.GetToolTipWindow(), nullptr);
        clock_.Advance(c.pause);
        Tarvik::SetCurrentTip(&two);
        ASSERT_NE(two.GetToolTipWindow(), nullptr);
        EXPECT_EQ(StateOf(two).initialDelay, c.immediate ? 0u : ui::GetDoubleClickTime());
        MoveTo(70, 20);
        EXPECT_EQ(StateOf(two).shown, c.immediate);
        EXPECT_EQ(StateOf(two).pending, !c.immediate);
        Tarvik::SetCurrentTip(nullptr);
    }
}

// The tool names the view's own native window when it has one, else the tip's kind;
// right to left reads the text that way and gives it more width.
TEST_F(TipTest, ToolNamesTheViewsNativeWindowOrTheKind)
{
    // A class an earlier test registered answers false; it is there either way.
    (void)ui::RegisterWindowClass("KvTipTestChild", &kvtest::QuietWindowProc);
    const ui::HWND own = ui::CreateWindowEx(0, u"KvTipTestChild", u"", ui::kWsChild | ui::kWsVisible, 100, 0, 30, 30,
                                            window_->GetHandle(), 0, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    auto* nativePane = new NativePane({100, 0, 130, 30}, own);
    window_->AppendSubview(nativePane);
    constexpr uint32_t kRtlReading = 0x2000;
    const struct {
        bool rtl, ownWindow;
        int32_t kind;
    } cases[] = {
        {false, false, CTip::kToolTip}, {false, false, CTip::kEnabledToolTip}, {true, false, CTip::kDisabledToolTip},
        {false, true, CTip::kToolTip},  {true, true, CTip::kEnabledToolTip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.rtl ? " rtl" : "") + (c.ownWindow ? " own window" : ""));
        LongPause();
        RTL_Init(c.rtl ? 1 : 0);
        CTip tip(c.ownWindow ? nativePane : first_, Utf8("Tip"), c.kind);
        Tarvik::SetCurrentTip(&tip);
        RTL_Init(0);
        ASSERT_NE(tip.GetToolTipWindow(), nullptr);
        EXPECT_EQ(StateOf(tip).maxTipWidth, c.rtl ? 400 : 300);
        EXPECT_EQ(
            (static_cast<uint32_t>(ui::GetWindowLongPtr(tip.GetToolTipWindow(), ui::kGwlExStyle)) & kRtlReading) != 0,
            c.rtl);
        ui::Msg msg;
        msg.window = c.ownWindow ? own : window_->GetHandle();
        msg.message = ui::kMsgMouseMove;
        msg.lParam = PointParam(c.ownWindow ? 5 : 20, c.ownWindow ? 5 : 20);
        Tarvik::RelayToCurrentTip(msg);
        EXPECT_TRUE(StateOf(tip).pending);
        EXPECT_EQ(StateOf(tip).toolId, c.ownWindow ? reinterpret_cast<uintptr_t>(own) : static_cast<uintptr_t>(c.kind));
        EXPECT_EQ(StateOf(tip).toolWindow, window_->GetHandle());
        Tarvik::SetCurrentTip(nullptr);
    }
}

TEST_F(TipTest, KeysAndClicksDismissAPendingOrShownTip)
{
    const struct {
        uint32_t message;
        bool dismisses;
    } messages[] = {
        {ui::kMsgKeyDown, true},    {ui::kMsgChar, true},
        {ui::kMsgSysKeyUp, true},   {ui::kMsgLButtonDown, true},
        {ui::kMsgRButtonUp, true},  {0x020D /* X button double click */, true},
        {ui::kMsgMouseMove, false}, {0x020E /* horizontal wheel */, false},
    };
    for (const auto& m : messages) {
        for (const bool shown : {false, true}) {
            SCOPED_TRACE(std::to_string(m.message) + (shown ? " shown" : " pending"));
            LongPause();
            CTip tip(first_, Utf8("Tip"), CTip::kToolTip);
            Tarvik::SetCurrentTip(&tip);
            MoveTo(20, 20);
            if (shown)
                Rest(tip);
            ASSERT_EQ(StateOf(tip).shown, shown);
            ui::Msg msg;
            msg.window = window_->GetHandle();
            msg.message = m.message;
            msg.lParam = PointParam(20, 20);
            Tarvik::RelayToCurrentTip(msg);
            if (!m.dismisses) {
                EXPECT_EQ(Tarvik::GetCurrentTip(), &tip);
                EXPECT_EQ(StateOf(tip).shown, shown);
            } else if (shown) {
                // A shown tip goes away but stays current, so it does not come back while
                // the mouse stays on its tool.
                EXPECT_EQ(tip.GetToolTipWindow(), nullptr);
                EXPECT_EQ(Tarvik::GetCurrentTip(), &tip);
            } else {
                EXPECT_EQ(tip.GetToolTipWindow(), nullptr);
                EXPECT_EQ(Tarvik::GetCurrentTip(), nullptr);
            }
            Tarvik::SetCurrentTip(nullptr);
        }
    }
}

// The running application reaches its tip only through the process's message loop.
TEST_F(TipTest, TheMessageLoopRelaysDismissingKeysToTheTip)
{
    LongPause();
    CTip tip(first_, Utf8("Tip"), CTip::kToolTip);
    Tarvik::SetCurrentTip(&tip);
    MoveTo(20, 20);
    Rest(tip);
    ASSERT_TRUE(StateOf(tip).shown);
    ASSERT_TRUE(ui::PostMessage(window_->GetHandle(), ui::kMsgKeyDown, 0x41, 1));
    for (int i = 0; i < 100 && process_.RunMessageLoopStep(Tarvik::CProcess::kNeverBlock |
                                                           Tarvik::CProcess::kNoTracking | Tarvik::CProcess::kNoTimers);
         ++i) {}
    EXPECT_EQ(tip.GetToolTipWindow(), nullptr);
    Tarvik::SetCurrentTip(nullptr);
}

TEST_F(TipTest, DisabledTipsHideTheCurrentAndShowNothing)
{
    CTip one(first_, Utf8("One"), CTip::kToolTip);
    CTip two(second_, Utf8("Two"), CTip::kToolTip);
    Tarvik::SetCurrentTip(&one);
    MoveTo(20, 20);
    Rest(one);
    ASSERT_TRUE(StateOf(one).shown);
    const ui::HWND control = one.GetToolTipWindow();
    Tarvik::SetTipsDisabled(true);
    Tarvik::SetCurrentTip(&two);
    EXPECT_EQ(Tarvik::GetCurrentTip(), nullptr);
    EXPECT_EQ(one.GetToolTipWindow(), nullptr);
    EXPECT_FALSE(ui::IsWindow(control));
    EXPECT_EQ(two.GetToolTipWindow(), nullptr);
    Tarvik::SetTipsDisabled(false);
    Tarvik::SetCurrentTip(&two);
    EXPECT_NE(two.GetToolTipWindow(), nullptr);
}

TEST_F(TipTest, WindowAnswersTheControlWithTheWholeText)
{
    // Longer than any fixed reply buffer, with pairs of surrogates along the way.
    std::u16string expected;
    for (int i = 0; expected.size() < 1500; ++i)
        expected +=
            i % 7 == 0 ? std::u16string(u"\U0001F600") : std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    for (const std::u16string& text : {std::u16string(u"Short"), expected}) {
        SCOPED_TRACE(text.size());
        first_->tipText = text;
        CTip tip(first_, CString(), CTip::kToolTip);
        Tarvik::SetCurrentTip(&tip);
        MoveTo(20, 20);
        Rest(tip);
        const ui::test::ToolTipState state = StateOf(tip);
        EXPECT_EQ(state.dispInfoCount, 1u);
        EXPECT_EQ(state.dispInfoText, text);
        EXPECT_NE(state.dispInfoFlags & ui::kTtfDiSetItem, 0u);
        EXPECT_EQ(state.maxTipWidth, 300);
        EXPECT_TRUE(state.shown);
        EXPECT_EQ(state.text, text);
        Tarvik::SetCurrentTip(nullptr);
    }
    // A view with nothing to say leaves the reply empty and nothing shows.
    first_->tipText.clear();
    CTip silent(first_, CString(), CTip::kToolTip);
    Tarvik::SetCurrentTip(&silent);
    MoveTo(20, 20);
    Rest(silent);
    EXPECT_EQ(StateOf(silent).dispInfoText, u"");
    EXPECT_FALSE(StateOf(silent).shown);
}

TEST_F(TipTest, DestroyedTipStopsBeingCurrentAndTakesItsControl)
{
    auto* tip = new CTip(first_, Utf8("One"), CTip::kToolTip);
    Tarvik::SetCurrentTip(tip);
    const ui::HWND control = tip->GetToolTipWindow();
    ASSERT_TRUE(ui::IsWindow(control));
    Tarvik::SetCurrentHelpTip(tip);
    delete tip;
    EXPECT_EQ(Tarvik::GetCurrentTip(), nullptr);
    EXPECT_EQ(Tarvik::GetCurrentHelpTip(), nullptr);
    EXPECT_FALSE(ui::IsWindow(control));
}

TEST_F(TipTest, HelpTextsGoToTheProcessDisplay)
{
    CTip told(first_, Utf8("Help one"), CTip::kHelpText);
    CTip asks(second_, CString(), CTip::kHelpText);
    using Shown = HelpProcess::Shown;
    Tarvik::SetCurrentHelpTip(&told);
    Tarvik::SetCurrentHelpTip(&told);
    Tarvik::SetCurrentHelpTip(&asks);
    Tarvik::SetCurrentHelpTip(nullptr);
    Tarvik::SetCurrentHelpTip(&told);
    Tarvik::ClearHelpText();
    Tarvik::ClearHelpText();
    const std::vector<Shown> expected = {
        {u"Help one", first_}, {u"From the pane", second_}, {u"", nullptr}, {u"Help one", first_}, {u"", nullptr},
    };
    EXPECT_EQ(process_.shown, expected);
}

}  // namespace tiptest
