// The SCROLLBAR class played as a user would: what the parent hears for arrow, page and
// thumb presses, when a held press repeats on the window system's clock, and how the
// range, page and position are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "MessageLog.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/platform/ui/PumpMessages.h"

namespace platform::ui {
namespace {

using testing_log::MessageLog;

class StandingClock : public Clock {
public:
    uint64_t NowMilliseconds() override { return now; }
    uint64_t now = 9000000;
};

struct Heard {
    uint32_t message = 0;
    uint32_t code = 0;
    int32_t position = 0;  // the high word, signed
    HWND from = nullptr;
    uint64_t time = 0;
};

// The parent sits at (100, 100) on the screen; bars are placed at (10, 10) in it.
constexpr Point kParentOrigin{100, 100};
constexpr Point kBarOrigin{10, 10};
constexpr int32_t kBreadth = 16;

class ScrollBarClassTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::ResetInput();
        test::DeactivateApp();
        // Cleanup: a status here changes nothing the test checks.
        (void)ReleaseCapture();
        SetClock(&clock_);
        Log().Only({kMsgHScroll, kMsgVScroll});
        Log().SetAnswer([this](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if ((message == kMsgHScroll || message == kMsgVScroll) && window == parent_) {
                Heard h{message, static_cast<uint32_t>(wParam & 0xFFFF), static_cast<int16_t>((wParam >> 16) & 0xFFFF),
                        reinterpret_cast<HWND>(lParam), clock_.now};
                heard_.push_back(h);
                if (onScroll_)
                    onScroll_(h);
                return 0;
            }
            return std::nullopt;
        });
        parent_ = CreateWindowEx(0, MessageLog::ClassName(), u"", kWsPopup | kWsVisible, kParentOrigin.x,
                                 kParentOrigin.y, 400, 400, nullptr, 0, nullptr, nullptr);
        Pump();
    }
    void TearDown() override
    {
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(parent_);
        Pump();
        Log().SetAnswer(nullptr);
        Log().Only({});
        Log().Clear();
        test::ResetInput();
        SetClock(nullptr);
    }
    static MessageLog& Log() { return MessageLog::Get(); }
    static void Pump() { kvtest::PumpMessages(kvtest::Keys::Translated); }
    HWND MakeBar(uint32_t style, int32_t width, int32_t height)
    {
        return CreateWindowEx(0, kScrollBarClassName, u"", kWsChild | kWsVisible | style, kBarOrigin.x, kBarOrigin.y,
                              width, height, parent_, 7, nullptr, nullptr);
    }
    static void SetAll(HWND bar, int32_t minimum, int32_t maximum, uint32_t page, int32_t position)
    {
        ScrollInfo info;
        info.mask = kSifRange | kSifPage | kSifPos | kSifDisableNoScroll;
        info.minimum = minimum;
        info.maximum = maximum;
        info.page = page;
        info.position = position;
        SetScrollInfo(bar, kSbCtl, info, false);
    }
    // The user's mouse at a point of the bar's client area.
    void MoveTo(Point inBar)
    {
        test::MouseMove(Point{kParentOrigin.x + kBarOrigin.x + inBar.x, kParentOrigin.y + kBarOrigin.y + inBar.y});
        Pump();
    }
    void Down(Point inBar)
    {
        MoveTo(inBar);
        test::MouseDown(test::Button::kLeft);
        Pump();
    }
    void Up()
    {
        test::MouseUp(test::Button::kLeft);
        Pump();
    }
    void Later(uint64_t ms)
    {
        clock_.now += ms;
        WakeAllQueues();
        Pump();
    }
    std::vector<uint32_t> Codes() const
    {
        std::vector<uint32_t> out;
        for (const Heard& h : heard_)
            out.push_back(h.code);
        return out;
    }

    StandingClock clock_;
    HWND parent_ = nullptr;
    std::vector<Heard> heard_;
    std::function<void(const Heard&)> onScroll_;
};

TEST_F(ScrollBarClassTest, RangePageAndPositionAreKeptWithinLimits)
{
    HWND bar = MakeBar(kSbsVert, kBreadth, 100);
    struct Case {
        const char* name;
        int32_t min, max;
        uint32_t page;
        int32_t pos;
        // Expected: the lower end first; page within 0..span; position within min..highest.
        int32_t wantMin, wantMax;
        uint32_t wantPage;
        int32_t wantPos;
    } const kCases[] = {
        {"page of 20 over 0..119", 0, 119, 20, 50, 0, 119, 20, 50},
        {"position past the highest", 0, 119, 20, 110, 0, 119, 20, 119 - (20 - 1)},
        {"position below the range", 5, 50, 0, -3, 5, 50, 0, 5},
        {"ends given the other way round", 80, 20, 0, 30, 20, 80, 0, 30},
        {"page wider than the range", 0, 9, 500, 4, 0, 9, 10, 0},
        {"empty range", 0, 0, 0, 7, 0, 0, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetAll(bar, c.min, c.max, c.page, c.pos);
        ScrollInfo got;
        got.mask = kSifAll;
        ASSERT_TRUE(GetScrollInfo(bar, kSbCtl, got));
        EXPECT_EQ(got.minimum, c.wantMin);
        EXPECT_EQ(got.maximum, c.wantMax);
        EXPECT_EQ(got.page, c.wantPage);
        EXPECT_EQ(got.position, c.wantPos);
        EXPECT_EQ(got.trackPosition, c.wantPos);
        EXPECT_EQ(GetScrollPos(bar, kSbCtl), c.wantPos);
    }
    // The class log holds the infos as they were given.
    std::vector<ScrollInfo> given = test::TakeScrollInfos(bar);
    ASSERT_EQ(given.size(), std::size(kCases));
    EXPECT_EQ(given[1].position, 110);
    EXPECT_EQ(given[4].page, 500u);
    EXPECT_TRUE(test::TakeScrollInfos(bar).empty());

    // SetScrollPos answers the old position and keeps the new one within the limits.
    SetAll(bar, 0, 100, 0, 40);
    EXPECT_EQ(SetScrollPos(bar, kSbCtl, 70, true), 40);
    EXPECT_EQ(SetScrollPos(bar, kSbCtl, 1000, true), 70);
    EXPECT_EQ(GetScrollPos(bar, kSbCtl), 100);

    // Other bars than the control's own, wrong sizes and other classes are refused.
    ScrollInfo wrong;
    wrong.mask = kSifPos;
    wrong.position = 3;
    EXPECT_EQ(SetScrollInfo(bar, kSbVert, wrong, false), 0);
    wrong.size = 20;
    EXPECT_EQ(SetScrollInfo(bar, kSbCtl, wrong, false), 0);
    EXPECT_FALSE(GetScrollInfo(bar, kSbCtl, wrong));
    EXPECT_FALSE(GetScrollInfo(parent_, kSbCtl, wrong));
    EXPECT_EQ(GetScrollPos(bar, kSbCtl), 100);
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(bar);
}

TEST_F(ScrollBarClassTest, HeldArrowRepeatsOnTheClockAndEndsWithEndScroll)
{
    // A vertical bar 16 x 100: arrows 16 high at the top and the bottom.
    HWND bar = MakeBar(kSbsVert, kBreadth, 100);
    SetAll(bar, 0, 100, 0, 100);
    const uint64_t pressed = clock_.now;
    Down({8, 92});
    ASSERT_EQ(heard_.size(), 1u);
    EXPECT_EQ(heard_[0].message, kMsgVScroll);
    EXPECT_EQ(heard_[0].code, kSbLineDown);
    EXPECT_EQ(heard_[0].from, bar);
    EXPECT_EQ(GetCapture(), bar);

    // Step the clock a millisecond at a time: repeats fall at press + first delay + k x interval.
    for (int i = 0; i < static_cast<int>(kScrollFirstDelayMs + 3 * kScrollRepeatMs); ++i)
        Later(1);
    std::vector<uint64_t> want{pressed};
    for (uint64_t t = pressed + kScrollFirstDelayMs; t <= clock_.now; t += kScrollRepeatMs)
        want.push_back(t);
    std::vector<uint64_t> times;
    for (const Heard& h : heard_) {
        EXPECT_EQ(h.code, kSbLineDown);
        times.push_back(h.time);
    }
    EXPECT_EQ(times, want);

    // The pointer off the arrow stops the repeats; back on it they go on.
    heard_.clear();
    MoveTo({8, 50});
    Later(kScrollRepeatMs);
    Later(kScrollRepeatMs);
    EXPECT_TRUE(heard_.empty());
    MoveTo({8, 95});
    Later(kScrollRepeatMs);
    EXPECT_EQ(Codes(), std::vector<uint32_t>{kSbLineDown});

    heard_.clear();
    Up();
    EXPECT_EQ(Codes(), std::vector<uint32_t>{kSbEndScroll});
    EXPECT_EQ(GetCapture(), nullptr);
    Later(10 * kScrollRepeatMs);
    EXPECT_EQ(heard_.size(), 1u);
    // The class never moves itself for line codes.
    EXPECT_EQ(GetScrollPos(bar, kSbCtl), 100);
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(bar);

    // The up arrow of a horizontal bar (at the left) sends SB_LINEUP as kMsgHScroll.
    heard_.clear();
    HWND across = MakeBar(kSbsHorz, 100, kBreadth);
    SetAll(across, 0, 10, 0, 5);
    Down({3, 8});
    Up();
    ASSERT_EQ(heard_.size(), 2u);
    EXPECT_EQ(heard_[0].message, kMsgHScroll);
    EXPECT_EQ(heard_[0].from, across);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{kSbLineUp, kSbEndScroll}));
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(across);
}

TEST_F(ScrollBarClassTest, HeldPageAreaStopsWhenTheThumbReachesThePointer)
{
    // 16 x 216: arrows 16, track 16..200, thumb 16 long (no page), room 168 pixels.
    const int32_t length = 216, arrow = kBreadth, thumb = kBreadth, room = length - 2 * arrow - thumb;
    HWND bar = MakeBar(kSbsVert, kBreadth, length);
    SetAll(bar, 0, 100, 0, 0);
    // The parent moves by 10 per page, as a scrolling view would.
    onScroll_ = [&](const Heard& h) {
        if (h.code == kSbPageDown)
            SetScrollPos(bar, kSbCtl, GetScrollPos(bar, kSbCtl) + 10, true);
    };
    const int32_t pointerY = 150;
    auto thumbStart = [&](int32_t pos) { return arrow + room * pos / 100; };
    int32_t expected = 0;
    for (int32_t pos = 0; pos <= 100 && thumbStart(pos) + thumb <= pointerY; pos += 10)
        ++expected;
    Down({8, pointerY});
    for (int i = 0; i < 40; ++i)
        Later(kScrollFirstDelayMs);
    Up();
    std::vector<uint32_t> want(static_cast<size_t>(expected), kSbPageDown);
    want.push_back(kSbEndScroll);
    EXPECT_EQ(Codes(), want);
    EXPECT_EQ(GetScrollPos(bar, kSbCtl), 10 * expected);

    // The track before the thumb pages up.
    heard_.clear();
    onScroll_ = nullptr;
    Down({8, arrow + 2});
    Up();
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{kSbPageUp, kSbEndScroll}));
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(bar);
}

TEST_F(ScrollBarClassTest, ThumbDragTracksThenTellsThePositionAndEnds)
{
    const int32_t length = 216, arrow = kBreadth, thumb = kBreadth, room = length - 2 * arrow - thumb;
    HWND bar = MakeBar(kSbsVert, kBreadth, length);
    SetAll(bar, 0, 100, 0, 10);
    const int32_t start = arrow + room * 10 / 100;  // the thumb's first pixel
    const int32_t grab = start + 5;
    // The position whose thumb starts where the pointer puts it, rounded to the nearest.
    auto positionAt = [&](int32_t pointerY) {
        int32_t moved = std::clamp(pointerY - 5 - arrow, 0, room);
        return static_cast<int32_t>(std::lround(moved * 100.0 / room));
    };
    Down({8, grab});
    EXPECT_TRUE(heard_.empty());
    const int32_t moves[] = {grab + 1, grab + 40, grab + 77, length + 300};
    for (int32_t y : moves)
        MoveTo({8, y});
    Up();
    ASSERT_EQ(heard_.size(), std::size(moves) + 2);
    for (size_t i = 0; i < std::size(moves); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(heard_[i].code, kSbThumbTrack);
        EXPECT_EQ(heard_[i].position, positionAt(moves[i]));
    }
    // Past the end the thumb gives exactly the highest position.
    EXPECT_EQ(heard_[3].position, 100);
    EXPECT_EQ(heard_[4].code, kSbThumbPosition);
    EXPECT_EQ(heard_[4].position, 100);
    EXPECT_EQ(heard_[5].code, kSbEndScroll);
    // The position is the parent's to set.
    EXPECT_EQ(GetScrollPos(bar, kSbCtl), 10);

    // A drag cut short by the loss of the capture still tells where it ended.
    heard_.clear();
    Down({8, grab});
    MoveTo({8, grab + 20});
    ScrollInfo during;
    during.mask = kSifTrackPos | kSifPos;
    ASSERT_TRUE(GetScrollInfo(bar, kSbCtl, during));
    EXPECT_EQ(during.trackPosition, positionAt(grab + 20));
    EXPECT_EQ(during.position, 10);
    SetCapture(parent_);
    Pump();
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{kSbThumbTrack, kSbThumbPosition, kSbEndScroll}));
    EXPECT_EQ(heard_[1].position, positionAt(grab + 20));
    // Cleanup: a status here changes nothing the test checks.
    (void)ReleaseCapture();
    Up();
    (void)DestroyWindow(bar);
}

TEST_F(ScrollBarClassTest, NothingToScrollOrDisabledTakesNoPress)
{
    HWND bar = MakeBar(kSbsVert, kBreadth, 100);
    struct Case {
        const char* name;
        int32_t max;
        uint32_t page;
        bool enabled;
    } const kCases[] = {
        {"empty range", 0, 0, true},
        {"page covering the range", 50, 51, true},
        {"disabled window", 50, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetAll(bar, 0, c.max, c.page, 0);
        EnableWindow(bar, c.enabled);
        heard_.clear();
        Down({8, 3});
        Later(kScrollFirstDelayMs);
        Up();
        EXPECT_TRUE(heard_.empty());
        EXPECT_NE(GetCapture(), bar);
    }
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(bar);
}

}  // namespace
}  // namespace platform::ui
