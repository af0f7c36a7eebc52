// The BUTTON and STATIC classes played as a user would (the input driver), what
// their parent hears, what reaches the class procedure under a subclass, how a
// window tree is destroyed, and child lookup by point.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "MessageLog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/platform/ui/PumpMessages.h"

namespace platform::ui {
namespace {

using test::LoggedMessage;
using testing_log::Logged;
using testing_log::MessageLog;

// Time stands still unless a test adds to it, so whether two presses form a double click does not
// depend on how fast the test runs.
class StandingClock : public Clock {
public:
    uint64_t NowMilliseconds() override { return now; }
    uint64_t now = 7000000;
};

// It fits in 16 bits, so the low word of a command's wParam carries it whole.
constexpr uintptr_t kButtonId = 0x1234;
constexpr uint32_t kShownChild = kWsChild | kWsVisible;
// The parent sits at (100, 100) on the screen; the button at (10, 10) in it, 80 x 24.
constexpr Rect kButtonRect{10, 10, 90, 34};
// On the screen the button covers x 110 to 190 and y 110 to 134, so (150, 122) is its centre.
// (250, 180) misses the button but still lies in the parent, at (150, 80) in its client area.
constexpr Point kOnButton{150, 122};
constexpr Point kOffButton{250, 180};

// One command message as the parent received it: the code from the high word of wParam, the id
// from the low word, the sender from lParam.
struct Notice {
    uint32_t code = 0;
    uintptr_t id = 0;
    HWND from = nullptr;
    uint32_t stateThen = 0;  // the button's BM_GETSTATE when the parent heard it
};

// The steps of an input script, carried out by ButtonClassTest::Play.
enum class Act { kMoveOn, kMoveOff, kDown, kUp, kFocus, kFocusAway, kSpaceDown, kSpaceUp, kLater };

// Gives each test a visible parent window, a clock under its control and a record of what the
// parent is told. Scripts go through Play, which feeds the input driver; the button's commands
// then reach the answer function set in SetUp, which fills notices_. What the button itself hears
// is logged separately, per window, and read with TakeWindowMessages.
class ButtonClassTest : public testing::Test {
protected:
    // Input, activation and capture belong to no single test, so what an earlier one left is
    // cleared before the parent exists.
    void SetUp() override
    {
        test::ResetInput();
        test::DeactivateApp();
        // Cleanup: a status here changes nothing the test checks.
        (void)ReleaseCapture();
        SetClock(&clock_);
        Log().Only({kMsgCommand});
        // Called while a message is being handled. For a command it asks the sending button for
        // its state at once, from inside the notification, because by the time the script step
        // returns the button may have changed again. Messages given nullopt are left without an
        // answer from here.
        Log().SetAnswer([this](HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (message == kMsgCommand && window == parent_) {
                auto from = reinterpret_cast<HWND>(lParam);
                notices_.push_back({static_cast<uint32_t>(wParam >> 16), wParam & 0xFFFF, from,
                                    static_cast<uint32_t>(SendMessage(from, kMsgBmGetState, 0, 0))});
                return 0;
            }
            return std::nullopt;
        });
        parent_ = CreateWindowEx(0, MessageLog::ClassName(), u"", kWsPopup | kWsVisible, 100, 100, 300, 200, nullptr, 0,
                                 nullptr, nullptr);
        Pump();
        // Drops what creating and showing the parent logged, so a test starts from an empty log.
        Log().Clear();
    }
    // The window goes first, while the answer function and the clock it may still use are in
    // place. Both refer to this fixture, so they must be taken out before it is gone: the log
    // would otherwise keep a call into a dead object, and the clock pointer would dangle.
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
    // A null parent means parent_, and r is in the parent's client coordinates. Logging starts
    // once the window exists, so its creation messages are not in its log.
    HWND MakeButton(uint32_t style, HWND parent = nullptr, Rect r = kButtonRect)
    {
        HWND b = CreateWindowEx(0, kButtonClassName, u"OK", kShownChild | style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, parent != nullptr ? parent : parent_, kButtonId, nullptr, nullptr);
        test::LogWindowMessages(b, true);
        return b;
    }
    // The queue is emptied after every step, so each input is fully handled, with any focus or
    // capture change it causes, before the next one is made. The button is used only by kFocus;
    // mouse steps go to fixed screen points and keys to whatever has the focus.
    void Play(HWND button, const std::vector<Act>& script)
    {
        for (Act act : script) {
            switch (act) {
                case Act::kMoveOn: test::MouseMove(kOnButton); break;
                case Act::kMoveOff: test::MouseMove(kOffButton); break;
                case Act::kDown: test::MouseDown(test::Button::kLeft); break;
                case Act::kUp: test::MouseUp(test::Button::kLeft); break;
                case Act::kFocus: SetFocus(button); break;
                case Act::kFocusAway: SetFocus(parent_); break;
                case Act::kSpaceDown: test::KeyDown(kVkSpace); break;
                case Act::kSpaceUp: test::KeyUp(kVkSpace); break;
                // One millisecond past the double-click time, so the next press starts afresh.
                case Act::kLater: clock_.now += GetDoubleClickTime() + 1; break;
            }
            Pump();
        }
    }
    // The notification codes so far, in the order the parent heard them.
    std::vector<uint32_t> Codes() const
    {
        std::vector<uint32_t> out;
        for (const Notice& n : notices_)
            out.push_back(n.code);
        return out;
    }
    // Keeps the messages named in only, in logged order, repeats included, so that moves, painting
    // and the like do not have to be listed in expectations.
    static std::vector<uint32_t> Messages(const std::vector<LoggedMessage>& log, std::vector<uint32_t> only)
    {
        std::vector<uint32_t> out;
        for (const LoggedMessage& m : log)
            if (std::find(only.begin(), only.end(), m.message) != only.end())
                out.push_back(m.message);
        return out;
    }

    // Handed to SetClock by address, so it has to live until TearDown resets the clock.
    StandingClock clock_;
    HWND parent_ = nullptr;
    std::vector<Notice> notices_;
};

// Each script is played on a fresh button and the codes compared in full, so an extra notification
// fails as surely as a missing one. A click needs both press and release on the button: down, off,
// up gives only the focus notice, while down, off, on, up still clicks. The space key clicks on
// its release, so a repeated key-down adds nothing, and losing the focus in between drops the
// click.
TEST_F(ButtonClassTest, ScriptedInputGivesTheParentItsNotifications)
{
    const uint32_t kPush = kBsNotify | kBsMultiLine | kBsPushButton;
    using enum Act;
    struct Case {
        const char* name;
        uint32_t style;
        std::vector<Act> script;
        std::vector<uint32_t> codes;
    } const kCases[] = {
        {"press and release inside", kPush, {kMoveOn, kDown, kUp}, {kBnSetFocus, kBnClicked}},
        {"release outside", kPush, {kMoveOn, kDown, kMoveOff, kUp}, {kBnSetFocus}},
        {"out and back in before the release",
         kPush,
         {kMoveOn, kDown, kMoveOff, kMoveOn, kUp},
         {kBnSetFocus, kBnClicked}},
        {"press outside the button", kPush, {kMoveOff, kDown, kMoveOn, kUp}, {}},
        {"no focus notice without BS_NOTIFY", kBsPushButton, {kMoveOn, kDown, kUp}, {kBnClicked}},
        {"space down and up while focused", kPush, {kFocus, kSpaceDown, kSpaceUp}, {kBnSetFocus, kBnClicked}},
        {"space repeating clicks once", kPush, {kFocus, kSpaceDown, kSpaceDown, kSpaceUp}, {kBnSetFocus, kBnClicked}},
        {"focus lost while space is down",
         kPush,
         {kFocus, kSpaceDown, kFocusAway, kSpaceUp},
         {kBnSetFocus, kBnKillFocus}},
        {"space without the focus", kPush, {kSpaceDown, kSpaceUp}, {}},
        {"double click counts twice", kPush, {kMoveOn, kDown, kUp, kDown, kUp}, {kBnSetFocus, kBnClicked, kBnClicked}},
        {"two slow clicks", kPush, {kMoveOn, kDown, kUp, kLater, kDown, kUp}, {kBnSetFocus, kBnClicked, kBnClicked}},
        {"check box click", kBsNotify | kBsCheckBox, {kMoveOn, kDown, kUp}, {kBnSetFocus, kBnClicked}},
        {"tri-state box click", kBsNotify | kBs3State, {kMoveOn, kDown, kUp}, {kBnSetFocus, kBnClicked}},
        {"radio button click", kBsNotify | kBsRadioButton, {kMoveOn, kDown, kUp}, {kBnSetFocus, kBnClicked}},
        {"group box lets the mouse through", kBsNotify | kBsGroupBox, {kMoveOn, kDown, kUp}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HWND button = MakeButton(c.style);
        // Cleared after creation, so only the script's own notifications are compared.
        notices_.clear();
        Play(button, c.script);
        EXPECT_EQ(Codes(), c.codes);
        for (const Notice& n : notices_) {
            EXPECT_EQ(n.id, kButtonId);
            EXPECT_EQ(n.from, button);
            // The look is back before a click is told.
            if (n.code == kBnClicked) {
                EXPECT_EQ(n.stateThen & kBstPushed, 0u);
            }
        }
        // Never automatic: clicks leave the check state alone.
        EXPECT_EQ(SendMessage(button, kMsgBmGetCheck, 0, 0), 0);
        EXPECT_EQ(SendMessage(button, kMsgBmGetState, 0, 0) & kBstPushed, 0);
        // No script may leave the mouse captured, the ones released outside the button included.
        EXPECT_EQ(GetCapture(), nullptr);
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(button);
        Pump();
        test::ResetInput();
        // The next button sits in the same place. Without this jump its first press could pair
        // with this one's last and arrive as a double click.
        clock_.now += 10 * GetDoubleClickTime();
    }
}

// Follows one press step by step: focus, capture, the pushed look, and then its loss.
TEST_F(ButtonClassTest, APressTakesFocusThenCaptureAndShowsPushed)
{
    HWND button = MakeButton(kBsNotify | kBsPushButton);
    Play(button, {Act::kMoveOn, Act::kDown});
    EXPECT_EQ(GetFocus(), button);
    EXPECT_EQ(GetCapture(), button);
    EXPECT_EQ(SendMessage(button, kMsgBmGetState, 0, 0), kBstPushed | kBstFocus);
    // The order shows that focus moves while the button-down is being handled. No capture change
    // is in the list, so the capture taken by the press has not been lost again.
    EXPECT_EQ(Messages(test::TakeWindowMessages(button), {kMsgLButtonDown, kMsgSetFocus, kMsgCaptureChanged}),
              (std::vector<uint32_t>{kMsgLButtonDown, kMsgSetFocus}));
    ASSERT_EQ(Codes(), std::vector<uint32_t>{kBnSetFocus});
    EXPECT_EQ(notices_[0].stateThen, kBstFocus);  // told before the press shows

    // Off the button the look comes back; on it again it is pushed again.
    Play(button, {Act::kMoveOff});
    EXPECT_EQ(SendMessage(button, kMsgBmGetState, 0, 0), kBstFocus);
    Play(button, {Act::kMoveOn});
    EXPECT_EQ(SendMessage(button, kMsgBmGetState, 0, 0), kBstPushed | kBstFocus);
    // Losing the capture cancels the press without a click.
    // Cleanup: a status here changes nothing the test checks.
    (void)ReleaseCapture();
    // The cursor is back over the button here, so a release would click if the press were still
    // alive. Only the lost capture prevents it.
    Play(button, {Act::kUp});
    EXPECT_EQ(SendMessage(button, kMsgBmGetState, 0, 0), kBstFocus);
    EXPECT_EQ(Codes(), std::vector<uint32_t>{kBnSetFocus});
}

// A double click replaces the second button-down of a quick pair. It also uses the pair up: of
// three quick presses the third is a plain button-down again, not a second double click.
TEST_F(ButtonClassTest, DoubleClicksArriveAsSuchOnlyWhenQuickAndNear)
{
    using enum Act;
    struct Case {
        const char* name;
        std::vector<Act> script;
        std::vector<uint32_t> messages;
    } const kCases[] = {
        {"quick",
         {kMoveOn, kDown, kUp, kDown, kUp},
         {kMsgLButtonDown, kMsgLButtonUp, kMsgLButtonDblClk, kMsgLButtonUp}},
        {"three quick presses",
         {kMoveOn, kDown, kUp, kDown, kUp, kDown, kUp},
         {kMsgLButtonDown, kMsgLButtonUp, kMsgLButtonDblClk, kMsgLButtonUp, kMsgLButtonDown, kMsgLButtonUp}},
        {"slow",
         {kMoveOn, kDown, kUp, kLater, kDown, kUp},
         {kMsgLButtonDown, kMsgLButtonUp, kMsgLButtonDown, kMsgLButtonUp}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HWND button = MakeButton(kBsPushButton);
        Play(button, c.script);
        EXPECT_EQ(Messages(test::TakeWindowMessages(button), {kMsgLButtonDown, kMsgLButtonUp, kMsgLButtonDblClk}),
                  c.messages);
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(button);
        // Keeps the next case's first press from pairing with this one's last, as input is not
        // reset between these cases.
        clock_.now += 10 * GetDoubleClickTime();
    }
    // A class without kCsDblClks never hears a double click.
    Log().Only({kMsgLButtonDown, kMsgLButtonDblClk});
    Log().Clear();
    // No button is needed: the script never sets the focus, and its presses fall on the bare
    // parent.
    Play(nullptr, {kMoveOff, kDown, kUp, kDown, kUp});
    // Both presses arrive as plain button-downs. lParam packs x in the low word and y in the high:
    // screen (250, 180) less the parent's (100, 100) gives 150 and 80.
    std::vector<Logged> expected(2, Logged{parent_, kMsgLButtonDown, kMkLButton, 150 | (80 << 16)});
    EXPECT_EQ(Log().Take(), expected);
}

// Plus and equals click a box that is not checked, minus one that is not unchecked, so an
// indeterminate box answers to both. Push buttons and radio buttons ignore these characters.
TEST_F(ButtonClassTest, CheckBoxCharactersClickByTheCheckState)
{
    struct Case {
        uint32_t type;
        WPARAM check;
        char16_t character;
        bool clicks;
    } const kCases[] = {
        {kBsCheckBox, kBstUnchecked, u'+', true},     {kBsCheckBox, kBstUnchecked, u'=', true},
        {kBsCheckBox, kBstUnchecked, u'-', false},    {kBsCheckBox, kBstChecked, u'+', false},
        {kBsCheckBox, kBstChecked, u'=', false},      {kBsCheckBox, kBstChecked, u'-', true},
        {kBs3State, kBstIndeterminate, u'+', true},   {kBs3State, kBstIndeterminate, u'-', true},
        {kBs3State, kBstUnchecked, u'=', true},       {kBsCheckBox, kBstUnchecked, u'x', false},
        {kBsCheckBox, kBstUnchecked, u' ', false},    {kBsPushButton, kBstUnchecked, u'+', false},
        {kBsRadioButton, kBstUnchecked, u'+', false}, {kBsRadioButton, kBstChecked, u'-', false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.check << " " << static_cast<char>(c.character));
        HWND button = MakeButton(c.type);
        SendMessage(button, kMsgBmSetCheck, c.check, 0);
        // Cleared after the check state is set, so only the character can account for a
        // notification.
        notices_.clear();
        SendMessage(button, kMsgChar, c.character, 1);
        // One character gives one click at most, and no other notification.
        EXPECT_EQ(Codes(), c.clicks ? std::vector<uint32_t>{kBnClicked} : std::vector<uint32_t>{});
        // The parent decides: the box itself keeps its state.
        EXPECT_EQ(SendMessage(button, kMsgBmGetCheck, 0, 0),
                  static_cast<LRESULT>(c.type == kBsPushButton ? 0 : c.check));
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(button);
    }
}

// A value above what the type can hold is cut down to its highest: 7 becomes 2 on a tri-state box,
// 1 on a check box and 0 on a push button.
TEST_F(ButtonClassTest, CheckValuesAreKeptUpToWhatTheTypeHolds)
{
    const uint32_t kTypes[] = {kBsPushButton, kBsDefPushButton, kBsCheckBox, kBs3State, kBsRadioButton, kBsGroupBox};
    for (uint32_t type : kTypes) {
        // Two-state boxes and radio buttons hold 0 and 1, tri-state boxes 0 to 2, the
        // others nothing.
        WPARAM most = type == kBs3State ? 2 : (type == kBsCheckBox || type == kBsRadioButton) ? 1 : 0;
        HWND button = MakeButton(kBsNotify | type);
        // 0 comes before 7 so that the cut-down value is seen to be stored, not left over from the
        // 2 before it.
        for (WPARAM value : {WPARAM{1}, WPARAM{2}, WPARAM{0}, WPARAM{7}, WPARAM{0}}) {
            SCOPED_TRACE(testing::Message() << type << " " << value);
            SendMessage(button, kMsgBmSetCheck, value, 0);
            EXPECT_EQ(SendMessage(button, kMsgBmGetCheck, 0, 0), static_cast<LRESULT>(std::min(value, most)));
            // The low two bits of the button state repeat the check value; pushed and focus are
            // separate bits above them.
            EXPECT_EQ(SendMessage(button, kMsgBmGetState, 0, 0) & 0x3, static_cast<LRESULT>(std::min(value, most)));
        }
        // Setting the check state from code tells the parent nothing, so a parent can do it while
        // handling a click without hearing another.
        EXPECT_TRUE(notices_.empty());
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(button);
    }
}

// The dialog code tells a dialog how to treat the control. It follows the button's current type,
// so changing the style must change it too.
TEST_F(ButtonClassTest, StateStyleAndDialogCodes)
{
    struct Case {
        uint32_t type;
        LRESULT code;
    } const kCases[] = {
        {kBsPushButton, 0x2020}, {kBsDefPushButton, 0x2010}, {kBsCheckBox, 0x2000},
        {kBs3State, 0x2000},     {kBsRadioButton, 0x2040},   {kBsGroupBox, 0x0100},
    };
    for (const Case& c : kCases) {
        HWND button = MakeButton(c.type);
        EXPECT_EQ(SendMessage(button, kMsgGetDlgCode, 0, 0), c.code) << c.type;
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(button);
    }

    HWND button = MakeButton(kBsNotify | kBsMultiLine | kBsPushButton);
    // Only the low word of the style is replaced: 0x6001 goes in, while the child and visible bits
    // in the high word stay. The type in the low bits turns from push button into default push
    // button, and the next dialog code shows it.
    SendMessage(button, kMsgBmSetStyle, 0x6001, 1);
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLongPtr(button, kGwlStyle)), kShownChild | 0x6001u);
    EXPECT_EQ(SendMessage(button, kMsgGetDlgCode, 0, 0), kDlgcButton | kDlgcDefPushButton);
    SendMessage(button, kMsgBmSetStyle, 0x6000, 0);
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLongPtr(button, kGwlStyle)), kShownChild | 0x6000u);
    EXPECT_EQ(SendMessage(button, kMsgGetDlgCode, 0, 0), kDlgcButton | kDlgcUndefPushButton);

    // Sets the pushed look without any input. It takes no focus, so pushed is the only bit set.
    SendMessage(button, kMsgBmSetState, 1, 0);
    EXPECT_EQ(SendMessage(button, kMsgBmGetState, 0, 0), kBstPushed);
    SetFocus(button);
    SendMessage(button, kMsgBmSetState, 0, 0);
    // Clearing the pushed look leaves the focus bit, which SetFocus alone brought in.
    EXPECT_EQ(SendMessage(button, kMsgBmGetState, 0, 0), kBstFocus);
    std::vector<uint32_t> codes = Codes();
    // Raising the look from code is not a release, so no click is told. Other codes, such as the
    // focus notice, are allowed here.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kBnClicked), 0);
}

TEST_F(ButtonClassTest, AChildsIdIsItsCreationArgumentAndNamesItsNotifications)
{
    // A 32-bit kind code as the id: notifications carry its low word.
    constexpr uintptr_t kKindCode = 0x4A63746C;
    HWND button = CreateWindowEx(0, kButtonClassName, u"", kShownChild | kBsPushButton, 0, 0, 40, 20, parent_,
                                 kKindCode, nullptr, nullptr);
    // The window keeps the id whole, wider than the 16 bits a notification can carry.
    EXPECT_EQ(GetWindowLongPtr(button, kGwlpId), static_cast<intptr_t>(kKindCode));
    SendMessage(button, kMsgBmClick, 0, 0);
    ASSERT_EQ(Codes(), std::vector<uint32_t>{kBnClicked});
    // Here 0x4A63746C arrives as 0x746C, so a parent that uses wide ids has to compare low words
    // or go by the sending window.
    EXPECT_EQ(notices_[0].id, kKindCode & 0xFFFF);
    // Setting the id returns the one it replaces.
    EXPECT_EQ(SetWindowLongPtr(button, kGwlpId, 77), static_cast<intptr_t>(kKindCode));
    EXPECT_EQ(GetWindowLongPtr(button, kGwlpId), 77);
    // A top-level window's menu argument is no id.
    HWND top = CreateWindowEx(0, kButtonClassName, u"", kWsPopup, 0, 0, 40, 20, nullptr, kKindCode, nullptr, nullptr);
    // Without a parent the same argument would be a menu, so the id stays 0.
    EXPECT_EQ(GetWindowLongPtr(top, kGwlpId), 0);
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(top);
}

TEST_F(ButtonClassTest, FontsAreKeptPerWindow)
{
    HWND a = MakeButton(kBsPushButton);
    HWND b = CreateWindowEx(0, kStaticClassName, u"", kShownChild, 0, 0, 50, 50, parent_, 0, nullptr, nullptr);
    // Two different non-zero values are all this test needs: it only asks for the same value back
    // from each window.
    auto fontA = reinterpret_cast<WPARAM>(&clock_);
    auto fontB = reinterpret_cast<WPARAM>(&notices_);
    EXPECT_EQ(SendMessage(a, kMsgGetFont, 0, 0), 0);
    SendMessage(a, kMsgSetFont, fontA, 0);
    SendMessage(b, kMsgSetFont, fontB, 1);
    EXPECT_EQ(SendMessage(a, kMsgGetFont, 0, 0), static_cast<LRESULT>(fontA));
    EXPECT_EQ(SendMessage(b, kMsgGetFont, 0, 0), static_cast<LRESULT>(fontB));
    // Setting a null font goes back to none, the same answer as before any was set.
    SendMessage(a, kMsgSetFont, 0, 0);
    EXPECT_EQ(SendMessage(a, kMsgGetFont, 0, 0), 0);
    // Windows of other classes keep no font unless their procedure does.
    SendMessage(parent_, kMsgSetFont, fontA, 0);
    EXPECT_EQ(SendMessage(parent_, kMsgGetFont, 0, 0), 0);
}

// A subclass that keeps characters for itself and passes the rest on.
WindowProc g_replaced = nullptr;
// A window procedure is a plain function pointer and cannot carry state, so what it replaced and
// what it heard are kept in globals. Each test has to set and clear them itself.
std::vector<uint32_t> g_subclassHeard;

// Records every message, then swallows characters by answering 0. The others go to g_replaced,
// which must be set before a message that is passed on arrives.
LRESULT KeepingCharacters(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    g_subclassHeard.push_back(message);
    if (message == kMsgChar)
        return 0;
    return CallWindowProc(g_replaced, window, message, wParam, lParam);
}

// A second subclass over the first.
WindowProc g_replacedOuter = nullptr;
std::vector<uint32_t> g_outerHeard;

// Passes everything on, so whatever is missing further down was stopped by the procedure below it.
LRESULT PassingAll(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    g_outerHeard.push_back(message);
    return CallWindowProc(g_replacedOuter, window, message, wParam, lParam);
}

// Two procedures are laid over the class: messages run through PassingAll, then KeepingCharacters,
// then the class procedure. The per-window log shows what reached the class, the two global lists
// what each layer saw.
TEST_F(ButtonClassTest, SubclassesChainAndTheClassLogShowsWhatGotThrough)
{
    HWND button = MakeButton(kBsNotify | kBsCheckBox);
    auto classProc = reinterpret_cast<WindowProc>(GetWindowLongPtr(button, kGwlpWndProc));
    ASSERT_NE(classProc, nullptr);
    g_subclassHeard.clear();
    g_outerHeard.clear();
    g_replaced = reinterpret_cast<WindowProc>(
        SetWindowLongPtr(button, kGwlpWndProc, reinterpret_cast<intptr_t>(&KeepingCharacters)));
    EXPECT_EQ(g_replaced, classProc);
    // Replacing the procedure returns the one in place, which is now the first subclass and not
    // the class. Each layer keeps that answer, and the chain is built from them.
    g_replacedOuter =
        reinterpret_cast<WindowProc>(SetWindowLongPtr(button, kGwlpWndProc, reinterpret_cast<intptr_t>(&PassingAll)));
    EXPECT_EQ(g_replacedOuter, &KeepingCharacters);
    EXPECT_EQ(GetWindowLongPtr(button, kGwlpWndProc), reinterpret_cast<intptr_t>(&PassingAll));
    // Empties the log of anything heard while the procedures were being put in.
    test::TakeWindowMessages(button);

    // On an unchecked box a plus would click, so the empty notices_ below shows that the class
    // never got it.
    SendMessage(button, kMsgChar, '+', 1);
    SendMessage(button, kMsgBmSetCheck, 1, 0);
    EXPECT_EQ(SendMessage(button, kMsgBmGetCheck, 0, 0), 1);
    EXPECT_TRUE(notices_.empty());
    EXPECT_EQ(g_outerHeard, (std::vector<uint32_t>{kMsgChar, kMsgBmSetCheck, kMsgBmGetCheck}));
    EXPECT_EQ(g_subclassHeard, g_outerHeard);
    // The class heard each message it was passed once, and never the character.
    std::vector<LoggedMessage> expected{{kMsgBmSetCheck, 1, 0}, {kMsgBmGetCheck, 0, 0}};
    EXPECT_EQ(test::TakeWindowMessages(button), expected);
    // The box is checked, so the class would answer 1. The 0 shows that a null procedure calls
    // nothing and does not fall back to the class.
    EXPECT_EQ(CallWindowProc(nullptr, button, kMsgBmGetCheck, 0, 0), 0);

    // Put back before destruction, the class alone hears the end.
    EXPECT_EQ(SetWindowLongPtr(button, kGwlpWndProc, reinterpret_cast<intptr_t>(classProc)),
              reinterpret_cast<intptr_t>(&PassingAll));
    g_outerHeard.clear();
    g_subclassHeard.clear();
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(button);
    EXPECT_TRUE(g_outerHeard.empty());
    EXPECT_TRUE(g_subclassHeard.empty());
    expected = {{kMsgDestroy, 0, 0}, {kMsgNcDestroy, 0, 0}};
    // The window's log can still be read after the window is destroyed, which is how its last two
    // messages are seen.
    EXPECT_EQ(test::TakeWindowMessages(button), expected);
    EXPECT_TRUE(test::TakeWindowMessages(button).empty());  // taken once

    // Still subclassed at destruction, the subclass hears the end and passes it on.
    HWND other = MakeButton(kBsPushButton);
    // KeepingCharacters passes on through g_replaced, so it has to be set again for this button.
    g_replaced = reinterpret_cast<WindowProc>(
        SetWindowLongPtr(other, kGwlpWndProc, reinterpret_cast<intptr_t>(&KeepingCharacters)));
    test::TakeWindowMessages(other);
    g_subclassHeard.clear();
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(other);
    EXPECT_EQ(g_subclassHeard, (std::vector<uint32_t>{kMsgDestroy, kMsgNcDestroy}));
    EXPECT_EQ(test::TakeWindowMessages(other), expected);
}

// The destroy message goes down the tree, a window before its children; the final message comes
// back up, children before their parent. With top holding first and second, and first holding
// inner, the plain case tells top, first, inner, second, and then inner, first, second, top. The
// other two cases destroy a window from inside a destroy message.
TEST_F(ButtonClassTest, DestroyingATreeTellsItTopDownThenFreesItBottomUp)
{
    Log().Only({kMsgDestroy, kMsgNcDestroy});
    enum class During { kNothing, kChildDestroysItself, kParentDestroysLaterChild };
    for (During during : {During::kNothing, During::kChildDestroysItself, During::kParentDestroysLaterChild}) {
        SCOPED_TRACE(static_cast<int>(during));
        auto make = [](HWND parent) {
            return CreateWindowEx(0, MessageLog::ClassName(), u"", kShownChild, 0, 0, 10, 10, parent, 0, nullptr,
                                  nullptr);
        };
        HWND top =
            CreateWindowEx(0, MessageLog::ClassName(), u"", kWsPopup, 0, 0, 50, 50, nullptr, 0, nullptr, nullptr);
        HWND first = make(top);  // made first: in front
        HWND inner = make(first);
        HWND second = make(top);
        bool again = false;
        // Takes the place of the answer function from SetUp and refers to this round's variables,
        // so it is removed at the end of each round.
        Log().SetAnswer([&](HWND w, uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m != kMsgDestroy)
                return std::nullopt;
            if (during == During::kChildDestroysItself && w == first)
                again = DestroyWindow(first);
            // Cleanup: a status here changes nothing the test checks.
            if (during == During::kParentDestroysLaterChild && w == top)
                (void)DestroyWindow(second);
            return 0;
        });
        Log().Clear();
        EXPECT_TRUE(DestroyWindow(top));
        std::vector<Logged> expected;
        auto told = [&](HWND w, uint32_t m) { expected.push_back({w, m, 0, 0}); };
        told(top, kMsgDestroy);
        // Destroyed from inside top's own message, second goes through its whole end at once,
        // before first hears anything. It is then gone from the tree and must not be told again
        // later.
        if (during == During::kParentDestroysLaterChild) {
            told(second, kMsgDestroy);
            told(second, kMsgNcDestroy);
        }
        told(first, kMsgDestroy);
        told(inner, kMsgDestroy);
        if (during != During::kParentDestroysLaterChild)
            told(second, kMsgDestroy);
        told(inner, kMsgNcDestroy);
        told(first, kMsgNcDestroy);
        if (during != During::kParentDestroysLaterChild)
            told(second, kMsgNcDestroy);
        told(top, kMsgNcDestroy);
        EXPECT_EQ(Log().Take(), expected);
        // The nested call on first answers false, as its destruction is already under way, and the
        // order of messages is the same as in the plain case.
        EXPECT_FALSE(again);  // a window on its way out is not destroyed twice
        for (HWND w : {top, first, inner, second})
            EXPECT_FALSE(IsWindow(w));
        Log().SetAnswer(nullptr);
    }
}

// Only direct children count, the front one first, and a point over none of them gives the parent
// itself. Outside the parent's client area the answer is null.
TEST_F(ButtonClassTest, ChildWindowFromPointLooksAtDirectChildrenFrontFirst)
{
    // A bordered parent: client coordinates start inside the 1-pixel frame.
    HWND host = CreateWindowEx(0, MessageLog::ClassName(), u"", kWsPopup | kWsBorder, 0, 0, 202, 102, nullptr, 0,
                               nullptr, nullptr);
    auto make = [host](Rect r, uint32_t style, HWND parent) {
        return CreateWindowEx(0, kStaticClassName, u"", kWsChild | style, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, parent != nullptr ? parent : host, 0, nullptr, nullptr);
    };
    HWND front = make({10, 10, 60, 60}, kWsVisible, nullptr);
    HWND grandchild = make({0, 0, 20, 20}, kWsVisible, front);
    // Shares the square from (40, 40) to (60, 60) with front. Right and bottom edges are not part
    // of a window, so (59, 59) still belongs to front and (60, 60) falls to this one, even though
    // it is not visible, as long as the flags do not skip it.
    HWND hidden = make({40, 40, 100, 90}, 0, nullptr);
    HWND disabled = make({120, 10, 160, 50}, kWsVisible | kWsDisabled, nullptr);
    struct Case {
        Point point;
        uint32_t flags;
        HWND expected;
    } const kCases[] = {
        {{20, 20}, kCwpAll, front},
        {{10, 10}, kCwpAll, front},
        {{59, 59}, kCwpAll, front},
        {{60, 60}, kCwpAll, hidden},
        {{50, 50}, kCwpAll, front},  // both hold it: the one in front
        {{80, 80}, kCwpAll, hidden},
        {{80, 80}, kCwpSkipInvisible, host},
        {{130, 20}, kCwpAll, disabled},
        {{130, 20}, kCwpSkipDisabled, host},
        {{130, 20}, kCwpSkipInvisible, disabled},
        {{5, 5}, kCwpAll, host},
        {{199, 99}, kCwpAll, host},
        {{200, 50}, kCwpAll, nullptr},
        {{50, 100}, kCwpAll, nullptr},
        {{-1, 5}, kCwpAll, nullptr},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(ChildWindowFromPointEx(host, c.point, c.flags), c.expected)
            << c.point.x << "," << c.point.y << " flags " << c.flags;
    // Without flags nothing is skipped, so the hidden child is found.
    EXPECT_EQ(ChildWindowFromPoint(host, {80, 80}), hidden);
    // The point is in the client coordinates of the window asked. Asked through host, (20, 20)
    // also lies over this grandchild, but there the answer is front.
    EXPECT_EQ(ChildWindowFromPoint(front, {5, 5}), grandchild);
    EXPECT_EQ(ChildWindowFromPoint(nullptr, {5, 5}), nullptr);
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(host);
}

// A static control used as a container: the mouse passes through it to the window behind, while
// buttons inside it work as usual and report to it.
TEST_F(ButtonClassTest, StaticHostsChildrenAndLetsTheMouseThrough)
{
    HWND host = CreateWindowEx(0, kStaticClassName, u"", kShownChild | kWsClipSiblings | kWsClipChildren, 100, 50, 150,
                               100, parent_, 0, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    HWND button = MakeButton(kBsNotify | kBsPushButton, host, Rect{10, 10, 60, 30});
    EXPECT_EQ(GetParent(button), host);
    Log().Only({kMsgLButtonDown, kMsgCommand});
    Log().Clear();
    // On the host's empty part the parent hears the press, in its own coordinates.
    test::MouseMove({300, 240});
    test::MouseDown(test::Button::kLeft);
    test::MouseUp(test::Button::kLeft);
    Pump();
    // The host covers the screen from (200, 150) to (350, 250), so (300, 240) is on it but clear
    // of the button. Less the parent's (100, 100), that is (200, 140).
    std::vector<Logged> expected{{parent_, kMsgLButtonDown, kMkLButton, 200 | (140 << 16)}};
    EXPECT_EQ(Log().Take(), expected);
    // The button inside it tells the host, its parent.
    test::MouseMove({220, 170});
    test::MouseDown(test::Button::kLeft);
    test::MouseUp(test::Button::kLeft);
    Pump();
    // The log would take a command sent to parent_, so its emptiness shows that the notification
    // stopped at the host and was not passed up.
    EXPECT_TRUE(Log().Take().empty());
    // The button itself did hear the press and release, so the silence above does not come from a
    // missed click.
    EXPECT_EQ(Messages(test::TakeWindowMessages(button), {kMsgLButtonDown, kMsgLButtonUp}),
              (std::vector<uint32_t>{kMsgLButtonDown, kMsgLButtonUp}));
    // Destroying the host takes the button with it.
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(host);
    EXPECT_FALSE(IsWindow(button));
}

}  // namespace
}  // namespace platform::ui
