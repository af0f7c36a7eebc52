// The tool-tip control: tools added and counted, delays on the test clock, the
// text request to the tool's window and what the tip then shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "MessageLog.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/ToolTips.h"
#include "platform/ui/Ui.h"
#include "tests/platform/ui/PumpMessages.h"

namespace platform::ui {
namespace {

using testing_log::MessageLog;

// The tests drive a tip window by hand: Relay hands it mouse messages, Advance moves the clock and
// pumps the queue, and State reads back what the control holds. The owner window belongs to the
// logging class, so the answer function set in SetUp receives the control's notifications, records
// them and supplies the text. No test waits in real time; a nonzero delay runs out only when the
// test adds to the clock.
class TipClock : public Clock {
public:
    uint64_t NowMilliseconds() override { return now.load(); }
    std::atomic<uint64_t> now{5000000};
};

// Packs x into the low word and y into the high word, as mouse messages carry them: (70, 10) gives
// 0x000A0046. The masks keep the sign bits of a negative x out of y's half.
LPARAM PackXY(int32_t x, int32_t y)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

// What the tool's window saw of each text request.
struct Request {
    HWND window, from;
    uintptr_t idFrom;
    uint32_t code;
    // The tool's own value copied from the notification record, not the message's lParam, which is
    // the address of that record.
    LPARAM lParam;
};

class ToolTipsTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetClock(&clock_);
        test::ResetInput();
        // This narrows the log only; the answer function below still gets kMsgNotifyFormat.
        MessageLog::Get().Only({kMsgNotify});
        // Installed before the windows are created, so that it can answer whatever they send from
        // their first message on.
        MessageLog::Get().SetAnswer([this](HWND w, uint32_t m, WPARAM wp, LPARAM l) -> std::optional<LRESULT> {
            if (m == kMsgNotifyFormat) {
                formatQueries_.push_back({w, reinterpret_cast<HWND>(wp), l});
                return LRESULT{kNfrUnicode};
            }
            if (m != kMsgNotify)
                return std::nullopt;
            auto* info = reinterpret_cast<ToolTipDispInfo*>(l);
            // Recorded before the answer is built, so the count is already 1 for the first request
            // and its text is "answer 1". The single digit works for up to nine requests in a
            // test.
            requests_.push_back({w, info->header.from, info->header.idFrom, info->header.code, info->lParam});
            std::u16string answer = u"answer " + std::u16string(1, static_cast<char16_t>(u'0' + requests_.size()));
            // The extra unit copies the terminator: "answer 1" is 8 characters, so 9 units are
            // written.
            std::memcpy(info->buffer, answer.c_str(), (answer.size() + 1) * sizeof(char16_t));
            // The text must point into the record, because the local string is gone once this
            // function returns.
            info->text = info->buffer;
            info->flags = answerFlags_;
            return 0;
        });
        owner_ = CreateWindowEx(0, MessageLog::ClassName(), u"", kWsPopup | kWsVisible, 100, 100, 400, 300, nullptr, 0,
                                nullptr, nullptr);
        tip_ = CreateWindowEx(0, kToolTipsClassName, u"", kTtsAlwaysTip, kCwUseDefault, kCwUseDefault, kCwUseDefault,
                              kCwUseDefault, nullptr, 0, nullptr, nullptr);
        ASSERT_NE(tip_, nullptr);
        Pump();
    }
    void TearDown() override
    {
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(tip_);
        (void)DestroyWindow(owner_);
        Pump();
        // The log outlives the fixture and the answer captures this, so it has to be removed here,
        // after the last messages of the windows have been pumped.
        MessageLog::Get().SetAnswer(nullptr);
        MessageLog::Get().Only({});
        MessageLog::Get().Clear();
        test::ResetInput();
        // The clock is a member of the fixture, so it must be unhooked before the fixture is
        // destroyed.
        SetClock(nullptr);
    }
    void Advance(uint64_t ms)
    {
        // Time moves in one jump before the pump, so the messages are handled at the new time.
        // Advance(299) followed by Advance(1) therefore checks both sides of a 300 ms delay.
        clock_.now += ms;
        Pump();
    }
    static void Pump() { kvtest::PumpMessages(kvtest::Keys::AsPosted); }
    LRESULT AddTool(uintptr_t id, Rect area, char16_t* text, uint32_t flags = kTtfSubclass)
    {
        ToolInfo ti;
        ti.flags = flags;
        ti.window = owner_;
        ti.id = id;
        ti.rect = area;
        ti.text = text;
        // Derived from the id so that a request can be traced to its tool: tool 7 carries 70.
        ti.lParam = static_cast<LPARAM>(id * 10);
        // The record is on the stack, so it has to be sent, not posted. The result is 1 when the
        // tool was added.
        return SendMessage(tip_, kTtmAddToolW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    // Coordinates are relative to the given window. The message is sent to the tip alone, so
    // neither the cursor nor the window itself is involved, and the tip has handled it when this
    // returns.
    void Relay(HWND window, uint32_t message, int32_t x, int32_t y)
    {
        Msg m;
        m.window = window;
        m.message = message;
        m.lParam = PackXY(x, y);
        SendMessage(tip_, kTtmRelayEvent, 0, reinterpret_cast<LPARAM>(&m));
    }
    test::ToolTipState State()
    {
        test::ToolTipState s;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. On failure the caller gets the state as far as it was filled.
        EXPECT_TRUE(test::ToolTipOf(tip_, s));
        return s;
    }

    TipClock clock_;
    HWND owner_ = nullptr, tip_ = nullptr;
    std::vector<Request> requests_;
    struct FormatQuery {
        HWND window, asking;
        LPARAM what;
    };
    std::vector<FormatQuery> formatQueries_;
    uint32_t answerFlags_ = 0;
};

TEST_F(ToolTipsTest, ToolsAreAddedOnlyWithTheRecordsOwnSize)
{
    EXPECT_EQ(SendMessage(tip_, kTtmGetToolCount, 0, 0), 0);
    EXPECT_EQ(AddTool(1, Rect{0, 0, 50, 50}, kTextCallbackW), 1);
    // The size a 32-bit caller would give describes a shorter record: refused.
    ToolInfo small;
    small.size = 44;
    small.window = owner_;
    EXPECT_EQ(SendMessage(tip_, kTtmAddToolW, 0, reinterpret_cast<LPARAM>(&small)), 0);
    EXPECT_EQ(SendMessage(tip_, kTtmAddToolW, 0, 0), 0);
    ToolInfoA narrow;
    narrow.window = owner_;
    narrow.id = 2;
    narrow.rect = Rect{60, 0, 120, 50};
    // C3 A9 is one character in UTF-8, so these five bytes become four characters.
    char text[] = "caf\xC3\xA9";
    narrow.text = text;
    EXPECT_EQ(SendMessage(tip_, kTtmAddToolA, 0, reinterpret_cast<LPARAM>(&narrow)), 1);
    // The two refused calls left nothing behind: neither a tool here nor a format query below.
    EXPECT_EQ(SendMessage(tip_, kTtmGetToolCount, 0, 0), 2);
    // Each tool's window was asked which notifications it takes.
    ASSERT_EQ(formatQueries_.size(), 2u);
    EXPECT_EQ(formatQueries_[1].window, owner_);
    EXPECT_EQ(formatQueries_[1].asking, tip_);
    EXPECT_EQ(formatQueries_[1].what, 3);
    EXPECT_EQ(State().notifyFormat, 2u);
    // The narrow text is UTF-8 and shows as the same characters.
    SendMessage(tip_, kTtmSetDelayTime, kTtdtInitial, 0);
    // x = 70 lies in the second tool's 60 to 120. With an initial delay of 0 the tip shows during
    // the relay, so no Advance is needed.
    Relay(owner_, kMsgMouseMove, 70, 10);
    EXPECT_EQ(State().text, u"caf\u00E9");
    EXPECT_TRUE(requests_.empty());
    SendMessage(tip_, kTtmDelToolA, 0, reinterpret_cast<LPARAM>(&narrow));
    EXPECT_EQ(SendMessage(tip_, kTtmGetToolCount, 0, 0), 1);
    // The answer is the previous width, with -1 while none has been set.
    EXPECT_EQ(SendMessage(tip_, kTtmSetMaxTipWidth, 0, 300), -1);
    EXPECT_EQ(SendMessage(tip_, kTtmSetMaxTipWidth, 0, 400), 300);
}

TEST_F(ToolTipsTest, DelaysFollowTheDoubleClickTimeAndTheirSettings)
{
    uint32_t base = GetDoubleClickTime();
    test::ToolTipState s = State();
    // The defaults are 1, 10 and 1/5 times the double-click time: 500 ms would give 500, 5000 and
    // 100.
    EXPECT_EQ(s.initialDelay, base);
    EXPECT_EQ(s.autopopDelay, base * 10);
    EXPECT_EQ(s.reshowDelay, base / 5);
    SendMessage(tip_, kTtmSetDelayTime, kTtdtAutomatic, 400);
    s = State();
    EXPECT_EQ(s.initialDelay, 400u);
    EXPECT_EQ(s.autopopDelay, 4000u);
    EXPECT_EQ(s.reshowDelay, 80u);
    SendMessage(tip_, kTtmSetDelayTime, kTtdtInitial, 0);
    // A delay of -1 goes back to the default from the double-click time, not to the 4000 set
    // through kTtdtAutomatic. The reshow delay keeps its 80, as each setting is held separately.
    SendMessage(tip_, kTtmSetDelayTime, kTtdtAutopop, -1);
    s = State();
    EXPECT_EQ(s.initialDelay, 0u);
    EXPECT_EQ(s.autopopDelay, base * 10);
    EXPECT_EQ(s.reshowDelay, 80u);
}

TEST_F(ToolTipsTest, ARestingMoveShowsTheTipAfterTheInitialDelay)
{
    ASSERT_EQ(AddTool(7, Rect{10, 10, 60, 40}, kTextCallbackW), 1);
    SendMessage(tip_, kTtmSetDelayTime, kTtdtInitial, 300);
    // The owner's origin (100, 100) plus the relayed (30, 25). Relay does not move the cursor, and
    // the check below that the tip stays clear of it needs it over the tool.
    test::SetCursorPos(Point{130, 125});
    Relay(owner_, kMsgMouseMove, 30, 25);
    Advance(299);
    EXPECT_TRUE(State().pending);
    EXPECT_FALSE(State().shown);
    EXPECT_TRUE(requests_.empty());
    Advance(1);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].window, owner_);
    EXPECT_EQ(requests_[0].from, tip_);
    EXPECT_EQ(requests_[0].idFrom, 7u);
    // The code is unsigned in the header, so the cast brings back the negative number.
    EXPECT_EQ(static_cast<int32_t>(requests_[0].code), -530);
    EXPECT_EQ(requests_[0].lParam, 70);
    test::ToolTipState s = State();
    EXPECT_TRUE(s.shown);
    EXPECT_EQ(s.toolId, 7u);
    EXPECT_EQ(s.toolWindow, owner_);
    EXPECT_EQ(s.text, u"answer 1");
    EXPECT_EQ(s.dispInfoText, u"answer 1");
    EXPECT_TRUE(IsWindowVisible(tip_));
    EXPECT_NE(GetWindowLongPtr(tip_, kGwlExStyle) & kWsExTopmost, 0);
    // The tip stays clear of the cursor, so the mouse still reaches the tool's window.
    EXPECT_EQ(WindowFromPoint(GetCursorPos()), owner_);
    // Moving within the tool keeps it; without kTtfDiSetItem the next showing asks again.
    Relay(owner_, kMsgMouseMove, 31, 25);
    EXPECT_TRUE(State().shown);
    SendMessage(tip_, kTtmPop, 0, 0);
    EXPECT_FALSE(State().shown);
    EXPECT_FALSE(IsWindowVisible(tip_));
    // After a pop, another move within the same tool starts the whole initial delay again.
    Relay(owner_, kMsgMouseMove, 32, 26);
    Advance(300);
    EXPECT_EQ(requests_.size(), 2u);
    EXPECT_EQ(State().text, u"answer 2");
}

TEST_F(ToolTipsTest, AKeptAnswerIsNotAskedForAgain)
{
    answerFlags_ = kTtfDiSetItem;
    ASSERT_EQ(AddTool(3, Rect{0, 0, 100, 100}, kTextCallbackW), 1);
    SendMessage(tip_, kTtmSetDelayTime, kTtdtInitial, 0);
    Relay(owner_, kMsgMouseMove, 5, 5);
    EXPECT_TRUE(State().shown);
    EXPECT_EQ(State().dispInfoFlags, uint32_t{kTtfDiSetItem});
    SendMessage(tip_, kTtmPop, 0, 0);
    Relay(owner_, kMsgMouseMove, 6, 6);
    // A second request would have raised this count and changed the text to "answer 2".
    EXPECT_EQ(requests_.size(), 1u);
    EXPECT_EQ(State().text, u"answer 1");
}

TEST_F(ToolTipsTest, ButtonsLeavingTheToolAndTheAutopopDelayHideTheTip)
{
    ASSERT_EQ(AddTool(1, Rect{0, 0, 50, 50}, kTextCallbackW), 1);
    ASSERT_EQ(AddTool(2, Rect{50, 0, 100, 50}, kTextCallbackW), 1);
    SendMessage(tip_, kTtmSetDelayTime, kTtdtAutomatic, 100);  // initial 100, autopop 1000, reshow 20
    struct Case {
        uint32_t message;
        int32_t x;
    } const cases[] = {{kMsgLButtonDown, 10}, {kMsgRButtonUp, 10}, {kMsgMouseMove, 200}};
    for (const Case& c : cases) {
        // Each case starts from a tip that is up, so every round also shows that the tip returns
        // after the previous way of hiding it.
        Relay(owner_, kMsgMouseMove, 10, 10);
        Advance(100);
        ASSERT_TRUE(State().shown);
        Relay(owner_, c.message, c.x, 10);
        EXPECT_FALSE(State().shown) << c.message;
        EXPECT_FALSE(State().pending) << c.message;
        EXPECT_FALSE(IsWindowVisible(tip_));
    }
    // A press while the delay runs cancels the tip before it shows.
    size_t asked = requests_.size();
    Relay(owner_, kMsgMouseMove, 10, 10);
    Relay(owner_, kMsgLButtonDown, 10, 10);
    // Five times the initial delay, so a tip that was still waiting would have asked for its text
    // by now.
    Advance(500);
    EXPECT_EQ(requests_.size(), asked);
    // From one tool to the next while a tip is up takes the reshow delay only.
    Relay(owner_, kMsgMouseMove, 10, 10);
    Advance(100);
    Relay(owner_, kMsgMouseMove, 60, 10);
    EXPECT_FALSE(State().shown);
    Advance(20);
    EXPECT_TRUE(State().shown);
    EXPECT_EQ(State().toolId, 2u);
    // The autopop time counts from the showing of the second tip: still up after 999 ms, gone at
    // 1000.
    Advance(999);
    EXPECT_TRUE(State().shown);
    Advance(1);
    EXPECT_FALSE(State().shown);
}

TEST_F(ToolTipsTest, AToolNamedByItsWindowCoversThatWholeWindow)
{
    HWND child = CreateWindowEx(0, MessageLog::ClassName(), u"", kWsChild | kWsVisible, 200, 200, 30, 30, owner_, 0,
                                nullptr, nullptr);
    char16_t text[] = u"own text";
    // With kTtfIdIsHwnd the id is the child's handle, and the empty rectangle does not limit the
    // tool.
    ASSERT_EQ(AddTool(reinterpret_cast<uintptr_t>(child), Rect{}, text, kTtfIdIsHwnd | kTtfSubclass), 1);
    SendMessage(tip_, kTtmSetDelayTime, kTtdtInitial, 0);
    // The child covers 200 to 230 in the owner, so this point is inside its area, but the message
    // names the owner.
    Relay(owner_, kMsgMouseMove, 210, 210);  // the owner under the child's place is not the tool
    EXPECT_FALSE(State().shown);
    // Relative to the child now: x = 29 is the last column of its 30.
    Relay(child, kMsgMouseMove, 29, 1);
    EXPECT_TRUE(State().shown);
    EXPECT_EQ(State().text, u"own text");
    EXPECT_TRUE(requests_.empty());
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(child);
}

}  // namespace
}  // namespace platform::ui
