// The "COMBOBOX" class played as a user would (the input driver): the order of the
// parent's notifications and the dropped state each one sees, rows and their limits,
// the edit child, the owner-draw records and the plain look in pixels; and the
// drawing layer's SaveDC, RestoreDC and DrawFocusRect.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "WindowPixel.h"
#include "platform/gdi/Gdi.h"
#include "platform/controls/ComboBox.h"
#include "platform/ui/Controls.h"
#include "platform/controls/Edit.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/platform/ui/MessageLog.h"
#include "tests/platform/ui/PumpMessages.h"

namespace platform::ui::combotest {

using testing_log::MessageLog;

// Before any font is looked up: only the test's fonts, so that no system font
// configuration takes part.
const bool g_testFonts = [] {
    // The initialiser runs while the program's globals are set up, so before main and before a
    // test can ask for a font. The last argument 1 replaces a value the environment already holds.
    setenv("FONTCONFIG_FILE", KV_GDI_TEST_FONTCONFIG, 1);
    return true;
}();

// Handed to CreateWindowEx as the child's id. It comes back in the low 16 bits of a command's
// wParam, so it has to fit in 16 bits.
constexpr uintptr_t kComboId = 0x4A63;
// The box without an edit child: a press anywhere on its field drops the list.
constexpr uint32_t kListStyle = kWsChild | kWsVisible | kWsBorder | kWsVScroll | kCbsDropDownList;
// The box with an edit child in its field: only the button drops the list, and a press on the text
// does not.
constexpr uint32_t kEditableStyle = kWsChild | kWsVisible | kWsBorder | kWsVScroll | kCbsDropDown | kCbsAutoHScroll;
// Added to either style above. The rows keep their strings, and each painted row, plus the field
// of a box without an edit child, reaches the parent as a draw message.
constexpr uint32_t kOwnerDrawn = kCbsOwnerDrawFixed | kCbsHasStrings;
constexpr uint32_t kExStyle = kWsExClientEdge | 0x4;
// The parent's client sits at (100, 100) on the screen; the combo box at (10, 10) in
// it, 120 wide; its field is 18 high, so that the closed window is 18 + 2 * 3 high.
constexpr Point kParentAt{100, 100};
// Only left, top and right are read. Make() works out the height from the rows, so the bottom of 0
// means nothing.
constexpr Rect kComboRect{10, 10, 130, 0};
constexpr int32_t kField = 18;
// One pixel for the plain border and two for the client edge, on each side.
constexpr int32_t kFrame = 3;
constexpr int32_t kClosed = kField + 2 * kFrame;
// Make() asks for a window 5 * 18 + 24 = 114 high. The box keeps 24 of that when closed, and the
// other 90 become the room for five rows.
constexpr int32_t kMaxItems = 5;
constexpr uint32_t kVkHomeKey = 0x24, kVkEndKey = 0x23, kVkNextKey = 0x22;
// The row number -1 as the unsigned item id of a draw record: no row is chosen.
constexpr uint32_t kNone = 0xFFFFFFFF;

// One notification together with what the box answered about itself while the parent was still
// handling it. It does not say which box sent it, so a test with two boxes tells them apart by
// order only.
struct Notice {
    uint32_t code = 0;
    bool dropped = false;  // CB_GETDROPPEDSTATE when the parent heard it
    LRESULT chosen = 0;    // CB_GETCURSEL then
    // Lets a whole vector of notices be compared with the expected one in a single check, order
    // and length included.
    bool operator==(const Notice&) const = default;
};

bool SameRect(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Invalidates the whole window and has it painted before the call returns, so draw records and
// pixels can be read straight afterwards without pumping messages.
void RedrawWindowNow(HWND window)
{
    (void)gdi::RedrawWindow(window, nullptr, nullptr, gdi::kRdwInvalidate | gdi::kRdwErase | gdi::kRdwUpdateNow);
}

// Found by the test framework when a comparison of notices fails, so that the message shows codes
// and states instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Notice& n)
{
    return out << "{" << n.code << (n.dropped ? " dropped " : " closed ") << n.chosen << "}";
}

// A copy of one draw message. The sender's struct need not outlive the message; the handles inside
// the copy are only compared afterwards and not drawn with.
struct DrawRecord {
    WPARAM wParam = 0;
    DrawItemStruct item;
};

// Holds a parent window whose messages pass through an answer function. That function turns
// commands into notices_ and draw messages into draws_, while the tests drive the box with
// simulated input or direct messages. A test usually makes a box, calls Take() to drop the notices
// of the setup, acts, and compares what the next Take() returns.
class ComboBoxClassTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A held key, a pressed button or clipboard text left by an earlier test would change what
        // this one sees.
        test::ResetInput();
        test::ResetClipboard();
        (void)TakeBeepCount();
        // Cleanup: a status here changes nothing the test checks.
        (void)ReleaseCapture();
        // This limits the log to commands. The answer function below still gets the draw messages,
        // which the owner-draw tests depend on.
        MessageLog::Get().Only({kMsgCommand});
        // The function captures this fixture, so TearDown has to take it out again before the
        // fixture goes. An empty optional means that it gives no answer of its own.
        MessageLog::Get().SetAnswer([this](HWND, uint32_t m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
            if (m == kMsgDrawItem && lp != 0) {
                // wParam is kept beside the struct because both carry the control's id and a test
                // checks each of them.
                draws_.push_back({wp, *reinterpret_cast<const DrawItemStruct*>(lp)});
                return 1;
            }
            // The control's id is in the low word of wParam and the notification code in the high
            // word: code 1 from this box arrives as 0x14A63. Commands with another id are not
            // recorded.
            if (m != kMsgCommand || (wp & 0xFFFF) != kComboId)
                return std::nullopt;
            auto from = reinterpret_cast<HWND>(lp);
            auto code = static_cast<uint32_t>(wp >> 16);
            // The box is asked from inside its own notification, so the answers show its state at
            // that very moment. Asking after the input was handled would only show the final
            // state.
            notices_.push_back(
                {code, SendMessage(from, kCbGetDroppedState, 0, 0) != 0, SendMessage(from, kCbGetCurSel, 0, 0)});
            // Runs after the notice is stored. Whatever the hook changes therefore shows up in the
            // next notice and not in this one.
            if (onNotice_)
                onNotice_(from, code);
            return 0;
        });
        // A popup without a border has its client at its window corner. The helpers for screen
        // points add kParentAt on that assumption.
        parent_ = CreateWindowEx(0, MessageLog::ClassName(), u"", kWsPopup | kWsVisible, kParentAt.x, kParentAt.y, 400,
                                 400, nullptr, 0, nullptr, nullptr);
        // A fatal failure here keeps the test body from running, so the tests may use parent_
        // unchecked.
        ASSERT_NE(parent_, nullptr);
        Pump();
    }
    // The window goes first, with the boxes in it, while the answer function and the vectors it
    // fills still exist. Only then is the function removed, since notices can still arrive during
    // the destruction.
    void TearDown() override
    {
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(parent_);
        Pump();
        MessageLog::Get().SetAnswer(nullptr);
        MessageLog::Get().Only({});
        MessageLog::Get().Clear();
        test::ResetInput();
    }
    static void Pump() { kvtest::PumpMessages(kvtest::Keys::Translated); }
    // A box as the framework makes one: as tall as max items rows of the field's
    // height below the closed height, then the field's height set.
    HWND Make(uint32_t style, std::vector<std::u16string> rows, HWND parent = nullptr, int32_t x = kComboRect.left)
    {
        // The null parent and the default x suit a test with a single box; a second box gets its
        // own x so that the two do not overlap.
        HWND c = CreateWindowEx(kExStyle, kComboBoxClassName, u"", style, x, kComboRect.top,
                                kComboRect.right - kComboRect.left, kMaxItems * kField + kClosed,
                                parent != nullptr ? parent : parent_, kComboId, nullptr, nullptr);
        // Not a fatal check, because those can only be used in functions that return nothing.
        EXPECT_NE(c, nullptr);
        (void)SendMessage(c, kCbSetExtendedUi, 0, 0);
        (void)SendMessage(c, kCbSetItemHeight, static_cast<WPARAM>(-1), kField);
        // Position -1 appends, so the rows keep the order of the vector.
        for (const std::u16string& row : rows)
            EXPECT_GE(SendMessage(c, kCbInsertString, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(row.c_str())),
                      0);
        Pump();
        return c;
    }
    // Pumps first so that input still waiting counts, then hands over the notices and leaves the
    // list empty. Each call thus returns only what came since the one before, and a bare call
    // discards the notices of a setup.
    std::vector<Notice> Take()
    {
        Pump();
        return std::exchange(notices_, {});
    }
    // Presses and releases one key before pumping. A modifier is not touched here, so a caller can
    // hold Alt down around the call.
    static void Key(uint32_t vk)
    {
        test::KeyDown(vk);
        test::KeyUp(vk);
        Pump();
    }
    // Pumps after each step, so the arrival of the mouse, the press and the release are handled
    // one by one. Over an open list the arrival alone can already move the highlight and be told
    // to the parent.
    static void Click(Point screen)
    {
        test::MouseMove(screen);
        Pump();
        test::MouseDown(test::Button::kLeft);
        Pump();
        test::MouseUp(test::Button::kLeft);
        Pump();
    }
    // Screen points: on the field, on the drop button, over a row of the dropped list.
    static Point OnField() { return {kParentAt.x + kComboRect.left + kFrame + 20, kParentAt.y + kComboRect.top + 10}; }
    // The middle of the button, measured from the right edge inside the frame, because the button
    // sits at the right end of the client.
    static Point OnButton()
    {
        return {kParentAt.x + kComboRect.right - kFrame - kComboButtonWidth / 2, kParentAt.y + kComboRect.top + 10};
    }
    // The row counts from the topmost row shown, so it equals the item's number only while the
    // list is not scrolled. Row 0 gives y = 100 + 10 + 24 + 1 + 9 = 144, and row 2 gives 180.
    static Point OnRow(int32_t row)
    {
        // The list hangs below the closed window, behind its 1-pixel border.
        return {kParentAt.x + kComboRect.left + 30,
                kParentAt.y + kComboRect.top + kClosed + 1 + row * kField + kField / 2};
    }
    // The point lies in the field, so this finds the edit child where there is one. A box without
    // one answers with its own handle and not with null.
    static HWND EditOf(HWND combo) { return ChildWindowFromPoint(combo, Point{4, 4}); }

    HWND parent_ = nullptr;
    std::vector<Notice> notices_;
    // Grows with every draw message and is not emptied by Take(). A test clears it before the
    // repaint it wants to look at.
    std::vector<DrawRecord> draws_;
    // Lets a test play a parent that answers a notification by changing the box; empty unless a
    // test sets it.
    std::function<void(HWND, uint32_t)> onNotice_;
};

// ---- the notifications' order, from scripted input ----

enum class Act {
    kClickField,
    kClickButton,
    // Unlike kClickField, the move and the press are handled in the same pump.
    kPressField,
    kDragToRow2,
    kNext,
    kRight,
    kMoveRow2,
    kClickRow2,
    kClickRow0,
    kClickOutside,
    kDown,
    kUp,
    kEnd,
    kReturn,
    kEscape,
    kF4
};

// One row of the table: the acts are played in order on a fresh box, then the notices and the
// chosen row are compared.
struct Script {
    const char* name;
    std::vector<Act> acts;
    std::vector<Notice> expected;
    // What the box answers once the acts are over. After a cancel this is the row from before the
    // drop.
    LRESULT chosenAfter;
};

// The expected notices share a pattern. The drop is told before the list counts as open, the
// acceptance or cancel while it is still open, and the close-up when it is closed. A cancel has
// already put the old row back when it is told. After an accepted close-up a last change notice
// follows only if the row differs from the one at the drop.
TEST_F(ComboBoxClassTest, UserInputGivesTheNotificationsInOrder)
{
    // Short names to keep the table readable; kUpd is the close-up notice.
    constexpr uint32_t kOk = kCbnSelEndOk, kCancel = kCbnSelEndCancel, kUpd = kCbnCloseUp, kDrop = kCbnDropDown,
                       kSel = kCbnSelChange;
    // Rows A, B, C, D with A chosen; every script starts with the box focused.
    const Script scripts[] = {
        {"press and release on the field drops", {Act::kClickField}, {{kDrop, false, 0}}, 0},
        {"hover and click on a row accepts it",
         {Act::kClickField, Act::kMoveRow2, Act::kClickRow2},
         {{kDrop, false, 0}, {kSel, true, 2}, {kOk, true, 2}, {kUpd, false, 2}, {kSel, false, 2}},
         2},
        {"accepting the row chosen at the drop reports no change",
         {Act::kClickField, Act::kClickRow0},
         {{kDrop, false, 0}, {kOk, true, 0}, {kUpd, false, 0}},
         0},
        {"Escape after a move restores the old row",
         {Act::kClickField, Act::kMoveRow2, Act::kEscape},
         {{kDrop, false, 0}, {kSel, true, 2}, {kCancel, true, 0}, {kUpd, false, 0}},
         0},
        {"a press on the field dragged onto a row accepts it on release",
         {Act::kDragToRow2},
         {{kDrop, false, 0}, {kSel, true, 2}, {kOk, true, 2}, {kUpd, false, 2}, {kSel, false, 2}},
         2},
        {"a press outside cancels",
         {Act::kClickField, Act::kMoveRow2, Act::kClickOutside},
         {{kDrop, false, 0}, {kSel, true, 2}, {kCancel, true, 0}, {kUpd, false, 0}},
         0},
        {"a press on the field of the open list cancels",
         {Act::kClickField, Act::kDown, Act::kPressField},
         {{kDrop, false, 0}, {kSel, true, 1}, {kCancel, true, 0}, {kUpd, false, 0}},
         0},
        {"keys in the open list move the highlight and Return accepts",
         {Act::kF4, Act::kDown, Act::kDown, Act::kUp, Act::kReturn},
         {{kDrop, false, 0},
          {kSel, true, 1},
          {kSel, true, 2},
          {kSel, true, 1},
          {kOk, true, 1},
          {kUpd, false, 1},
          {kSel, false, 1}},
         1},
        {"F4 on the open list accepts",
         {Act::kF4, Act::kEnd, Act::kF4},
         {{kDrop, false, 0}, {kSel, true, 3}, {kOk, true, 3}, {kUpd, false, 3}, {kSel, false, 3}},
         3},
        {"Down on the closed list chooses at once", {Act::kDown}, {{kOk, false, 1}, {kSel, false, 1}}, 1},
        {"End on the closed list chooses the last row", {Act::kEnd}, {{kOk, false, 3}, {kSel, false, 3}}, 3},
        {"Up on the first row changes nothing", {Act::kUp}, {}, 0},
        // Four rows shown: a page is three rows.
        {"Page Down on the closed list moves by a page", {Act::kNext}, {{kOk, false, 3}, {kSel, false, 3}}, 3},
        {"Right on the closed list chooses the next row", {Act::kRight}, {{kOk, false, 1}, {kSel, false, 1}}, 1},
        {"the button drops the list too", {Act::kClickButton}, {{kDrop, false, 0}}, 0},
    };
    // A new box for each script, so no highlight, choice or open list carries over from the one
    // before.
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        HWND c = Make(kListStyle, {u"A", u"B", u"C", u"D"});
        (void)SendMessage(c, kCbSetCurSel, 0, 0);
        SetFocus(c);
        // Drops the notice of gaining the focus, which is not part of the scripts.
        Take();
        for (Act act : script.acts) {
            switch (act) {
                case Act::kClickField: Click(OnField()); break;
                case Act::kClickButton: Click(OnButton()); break;
                case Act::kPressField:
                    test::MouseMove(OnField());
                    test::MouseDown(test::Button::kLeft);
                    Pump();
                    test::MouseUp(test::Button::kLeft);
                    Pump();
                    break;
                case Act::kMoveRow2:
                    test::MouseMove(OnRow(2));
                    Pump();
                    break;
                case Act::kClickRow2: Click(OnRow(2)); break;
                case Act::kClickRow0: Click(OnRow(0)); break;
                case Act::kClickOutside: Click(Point{kParentAt.x + 300, kParentAt.y + 300}); break;
                case Act::kDown: Key(kVkDown); break;
                case Act::kUp: Key(kVkUp); break;
                case Act::kEnd: Key(kVkEndKey); break;
                case Act::kReturn: Key(kVkReturn); break;
                case Act::kEscape: Key(kVkEscape); break;
                case Act::kF4: Key(kVkF4); break;
                case Act::kNext: Key(kVkNextKey); break;
                case Act::kRight: Key(kVkRight); break;
                // The button stays down between field and row, so a single press opens the list
                // and its release over row 2 accepts.
                case Act::kDragToRow2:
                    test::MouseMove(OnField());
                    test::MouseDown(test::Button::kLeft);
                    Pump();
                    test::MouseMove(OnRow(2));
                    Pump();
                    test::MouseUp(test::Button::kLeft);
                    Pump();
                    break;
            }
        }
        // In the hover and click script the mouse reaches row 2 first, which gives one change
        // notice. The click finds the highlight already there and adds none. Row 2 differs from
        // row 0 chosen at the drop, so the change is told again after the close-up.
        EXPECT_EQ(Take(), script.expected);
        EXPECT_EQ(SendMessage(c, kCbGetCurSel, 0, 0), script.chosenAfter);
        // Only a script made of one opening click leaves the list open. The others close it again
        // or never open it.
        bool stillDropped =
            script.acts.size() == 1 && (script.acts[0] == Act::kClickField || script.acts[0] == Act::kClickButton);
        EXPECT_EQ(SendMessage(c, kCbGetDroppedState, 0, 0) != 0, stillDropped);
        EXPECT_EQ(test::DroppedComboBox(), stillDropped ? c : nullptr);
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(c);
        Pump();
        // Some scripts end with the list open, so destroying the box has to take the list along,
        // or the next script would start with a stray one.
        EXPECT_EQ(test::DroppedComboList(), nullptr);
    }
}

TEST_F(ComboBoxClassTest, ARowPutBackDuringAcceptReportsNoChange)
{
    // A parent that refuses row 1 (as a disabled row) puts the old one back while the
    // acceptance is told; the change notice after the close-up follows what it left.
    HWND c = Make(kListStyle, {u"A", u"off", u"C"});
    (void)SendMessage(c, kCbSetCurSel, 0, 0);
    SetFocus(c);
    // Setting the row by message sends no notice, so the hook does not call itself again. It acts
    // only on the acceptance, when the list is still open and the close-up has yet to be told.
    onNotice_ = [](HWND from, uint32_t code) {
        if (code == kCbnSelEndOk && SendMessage(from, kCbGetCurSel, 0, 0) == 1)
            (void)SendMessage(from, kCbSetCurSel, 0, 0);
    };
    Take();
    Click(OnField());
    test::MouseMove(OnRow(1));
    Pump();
    Click(OnRow(1));
    // (Each notice records the row as the parent found it, before it answered.)
    EXPECT_EQ(
        Take(),
        (std::vector<Notice>{
            {kCbnDropDown, false, 0}, {kCbnSelChange, true, 1}, {kCbnSelEndOk, true, 1}, {kCbnCloseUp, false, 0}}));
    // Row 1 was offered and put back to 0. That is the row chosen at the drop, so no change notice
    // followed the close-up.
    EXPECT_EQ(SendMessage(c, kCbGetCurSel, 0, 0), 0);
}

TEST_F(ComboBoxClassTest, TheReleaseAcceptsTheRowUnderTheMouse)
{
    // A parent that moves the highlight off row 1 whenever it lands there (as off a
    // refused row): a click on row 1 still offers row 1 for acceptance.
    HWND c = Make(kListStyle, {u"A", u"off", u"C"});
    (void)SendMessage(c, kCbSetCurSel, 0, 0);
    SetFocus(c);
    // The hook moves the highlight to row 2 on each change notice that finds row 1. That includes
    // the last one, after the close-up, so the notices and not the final row show what was
    // accepted.
    onNotice_ = [](HWND from, uint32_t code) {
        if (code == kCbnSelChange && SendMessage(from, kCbGetCurSel, 0, 0) == 1)
            (void)SendMessage(from, kCbSetCurSel, 2, 0);
    };
    Click(OnField());
    // Drops the focus and drop notices, so that only the click on the row is compared.
    Take();
    Click(OnRow(1));
    // Arriving over the row and pressing there each land the highlight on it.
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnSelChange, true, 1},
                                           {kCbnSelChange, true, 1},
                                           {kCbnSelEndOk, true, 1},
                                           {kCbnCloseUp, false, 1},
                                           {kCbnSelChange, false, 1}}));
}

TEST_F(ComboBoxClassTest, ExtendedUiOpensWithDownAndNotWithF4)
{
    // Make() switches the extended behaviour off for each box, so this test has to switch it on
    // itself.
    HWND c = Make(kListStyle, {u"A", u"B"});
    (void)SendMessage(c, kCbSetExtendedUi, 1, 0);
    EXPECT_EQ(SendMessage(c, kCbGetExtendedUi, 0, 0), 1);
    SetFocus(c);
    Take();
    Key(kVkF4);
    EXPECT_EQ(SendMessage(c, kCbGetDroppedState, 0, 0), 0);
    // On a closed list without the extended behaviour, the same key would choose the next row at
    // once.
    Key(kVkDown);
    EXPECT_EQ(SendMessage(c, kCbGetDroppedState, 0, 0), 1);
    // One notice in all: F4 did nothing, and Down opened the list without moving to a row, so
    // still none is chosen.
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnDropDown, false, kCbErr}}));
}

TEST_F(ComboBoxClassTest, AltDownDropsAndAltUpAccepts)
{
    HWND c = Make(kListStyle, {u"A", u"B"});
    SetFocus(c);
    Take();
    // Alt stays down while Key() pumps, so the box handles Down with Alt held.
    test::KeyDown(kVkMenu);
    Key(kVkDown);
    EXPECT_EQ(SendMessage(c, kCbGetDroppedState, 0, 0), 1);
    test::KeyUp(kVkMenu);
    Pump();
    // A plain Down moves the highlight from none to row 0, which gives Alt and Up something new to
    // accept.
    Key(kVkDown);
    test::KeyDown(kVkMenu);
    Key(kVkUp);
    test::KeyUp(kVkMenu);
    Pump();
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnDropDown, false, kCbErr},
                                           {kCbnSelChange, true, 0},
                                           {kCbnSelEndOk, true, 0},
                                           {kCbnCloseUp, false, 0},
                                           {kCbnSelChange, false, 0}}));
}

TEST_F(ComboBoxClassTest, FocusNoticesAndLosingTheFocusCancelsTheList)
{
    HWND c = Make(kListStyle, {u"A", u"B"});
    Take();
    SetFocus(c);
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnSetFocus, false, kCbErr}}));
    Key(kVkF4);
    Key(kVkDown);
    // Taking the focus away is what closes the list here. The cancel restores the state without a
    // chosen row, and the notice of the lost focus comes last, after the close-up.
    SetFocus(parent_);
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnDropDown, false, kCbErr},
                                           {kCbnSelChange, true, 0},
                                           {kCbnSelEndCancel, true, kCbErr},
                                           {kCbnCloseUp, false, kCbErr},
                                           {kCbnKillFocus, false, kCbErr}}));
}

TEST_F(ComboBoxClassTest, TheListFollowsAMoveAndGoesWithTheBox)
{
    HWND c = Make(kListStyle, {u"A", u"B"});
    (void)SendMessage(c, kCbShowDropDown, 1, 0);
    // The list is open during the move and has to follow. The box lands at (140, 170) on the
    // screen and is 24 high, so the list starts at y = 194 and takes the new width of 150.
    ASSERT_TRUE(MoveWindow(c, 40, 70, 150, kClosed, true));
    Rect box, list;
    ASSERT_TRUE(GetWindowRect(c, box));
    ASSERT_TRUE(GetWindowRect(test::DroppedComboList(), list));
    EXPECT_EQ(list.left, box.left);
    EXPECT_EQ(list.top, box.bottom);
    EXPECT_EQ(list.right - list.left, 150);
    Take();
    // Hidden: the list is cancelled.
    (void)ShowWindow(c, kSwHide);
    // A hidden box must not leave its list on the screen. The parent is told this as a cancel.
    EXPECT_EQ(test::DroppedComboList(), nullptr);
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnSelEndCancel, true, kCbErr}, {kCbnCloseUp, false, kCbErr}}));
    // Destroyed while dropped: the list goes with it.
    (void)ShowWindow(c, kSwShow);
    (void)SendMessage(c, kCbShowDropDown, 1, 0);
    // The handle is kept because the box cannot be asked for its list once it is destroyed.
    HWND dropped = test::DroppedComboList();
    ASSERT_NE(dropped, nullptr);
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(c);
    EXPECT_FALSE(IsWindow(dropped));
    EXPECT_EQ(test::DroppedComboList(), nullptr);
    // An open list that goes away must not leave the mouse captured, or later input would still go
    // to a window that no longer exists.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ComboBoxClassTest, OnlyOneListIsDroppedAtATime)
{
    HWND first = Make(kListStyle, {u"A"});
    // Starts at x = 200, to the right of the first box, which ends at 130.
    HWND second = Make(kListStyle, {u"B"}, nullptr, 200);
    (void)SendMessage(first, kCbShowDropDown, 1, 0);
    EXPECT_EQ(test::DroppedComboBox(), first);
    // Kept so that the test can see that the first list is destroyed and not just replaced as the
    // open one.
    HWND firstList = test::DroppedComboList();
    ASSERT_NE(firstList, nullptr);
    Take();
    (void)SendMessage(second, kCbShowDropDown, 1, 0);
    EXPECT_EQ(test::DroppedComboBox(), second);
    EXPECT_FALSE(IsWindow(firstList));
    EXPECT_EQ(SendMessage(first, kCbGetDroppedState, 0, 0), 0);
    // The first box is cancelled and closed completely before the second one tells its drop.
    EXPECT_EQ(Take(),
              (std::vector<Notice>{
                  {kCbnSelEndCancel, true, kCbErr}, {kCbnCloseUp, false, kCbErr}, {kCbnDropDown, false, kCbErr}}));
    // Closing by message tells the close-up only.
    (void)SendMessage(second, kCbShowDropDown, 0, 0);
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnCloseUp, false, kCbErr}}));
}

// ---- rows ----

TEST_F(ComboBoxClassTest, RowsKeepTheChosenOneAcrossInsertAndDelete)
{
    HWND c = Make(kListStyle, {u"A", u"B", u"C"});
    // Reads a row's text and checks on the way that the length returned with the text equals the
    // one the length message gives. The buffer takes 63 units and a terminator, more than the rows
    // used here need.
    auto text = [c](WPARAM i) {
        char16_t buffer[64] = {};
        LRESULT n = SendMessage(c, kCbGetLbText, i, reinterpret_cast<LPARAM>(buffer));
        EXPECT_EQ(n, SendMessage(c, kCbGetLbTextLen, i, 0));
        return std::u16string(buffer);
    };
    EXPECT_EQ(SendMessage(c, kCbSetCurSel, 2, 0), 2);
    // Before the chosen row: it moves down; at the end (-1): it stays.
    EXPECT_EQ(SendMessage(c, kCbInsertString, 0, reinterpret_cast<LPARAM>(u"first")), 0);
    // Row C was number 2. The new row in front of it moves it to 3, and the choice follows the row
    // and not the number.
    EXPECT_EQ(SendMessage(c, kCbGetCurSel, 0, 0), 3);
    EXPECT_EQ(SendMessage(c, kCbInsertString, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"last")), 4);
    // With five rows, index 6 lies past the end and is refused; the count below shows that nothing
    // was added.
    EXPECT_EQ(SendMessage(c, kCbInsertString, 6, reinterpret_cast<LPARAM>(u"x")), kCbErr);
    EXPECT_EQ(SendMessage(c, kCbGetCount, 0, 0), 5);
    EXPECT_EQ(text(3), u"C");
    EXPECT_EQ(text(4), u"last");
    // The value is tied to row C. After the deletion below it has to be found at C's new number.
    EXPECT_EQ(SendMessage(c, kCbSetItemData, 3, 0x1234567), 0);
    EXPECT_EQ(SendMessage(c, kCbGetItemData, 3, 0), 0x1234567);
    EXPECT_EQ(SendMessage(c, kCbSetItemData, 5, 1), kCbErr);
    // Deleting before the chosen row: the same row stays chosen.
    EXPECT_EQ(SendMessage(c, kCbDeleteString, 1, 0), 4);
    // The rows are now first, B, C, last, so the chosen C went from 3 to 2.
    EXPECT_EQ(SendMessage(c, kCbGetCurSel, 0, 0), 2);
    EXPECT_EQ(text(2), u"C");
    EXPECT_EQ(SendMessage(c, kCbGetItemData, 2, 0), 0x1234567);
    EXPECT_EQ(SendMessage(c, kCbDeleteString, 9, 0), kCbErr);
    // Deleting the chosen row leaves none chosen.
    EXPECT_EQ(SendMessage(c, kCbDeleteString, 2, 0), 3);
    // The choice does not slide to the row that takes the deleted one's place.
    EXPECT_EQ(SendMessage(c, kCbGetCurSel, 0, 0), kCbErr);
    // The search compares the whole text and ignores case, so the first search finds the row while
    // the next one, with only its beginning, fails.
    EXPECT_EQ(SendMessage(c, kCbFindStringExact, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"LAST")), 2);
    EXPECT_EQ(SendMessage(c, kCbFindStringExact, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"las")), kCbErr);
    EXPECT_EQ(SendMessage(c, kCbSetCurSel, 7, 0), kCbErr);
    EXPECT_EQ(SendMessage(c, kCbGetCurSel, 0, 0), kCbErr);
    EXPECT_EQ(SendMessage(c, kCbResetContent, 0, 0), 0);
    EXPECT_EQ(SendMessage(c, kCbGetCount, 0, 0), 0);
    // No message above told the parent anything.
    EXPECT_EQ(Take(), std::vector<Notice>{});
}

TEST_F(ComboBoxClassTest, RowsAndTextsAreBounded)
{
    HWND c = Make(kListStyle, {});
    std::u16string longest(kMaxComboRowUnits, u'w');
    std::u16string tooLong(kMaxComboRowUnits + 1, u'w');
    // One unit above the limit is refused as a whole and not cut to fit; the first full row below
    // still gets number 0.
    EXPECT_EQ(SendMessage(c, kCbAddString, 0, reinterpret_cast<LPARAM>(tooLong.c_str())), kCbErrSpace);
    // All texts together: full rows up to the total, then even one unit more is refused.
    size_t fullRows = kMaxComboTotalUnits / kMaxComboRowUnits;
    // The refusal after this loop needs the total to be a whole multiple of the row limit.
    // Otherwise room for a single unit would be left.
    for (size_t i = 0; i < fullRows; ++i)
        ASSERT_EQ(SendMessage(c, kCbAddString, 0, reinterpret_cast<LPARAM>(longest.c_str())), static_cast<LRESULT>(i));
    EXPECT_EQ(SendMessage(c, kCbAddString, 0, reinterpret_cast<LPARAM>(u"w")), kCbErrSpace);
    // An empty text uses up no units, so it is still taken when the total is reached. This shows
    // that the refusal before it came from the length and not from the row count.
    EXPECT_EQ(SendMessage(c, kCbAddString, 0, reinterpret_cast<LPARAM>(u"")), static_cast<LRESULT>(fullRows));
    // The row count.
    EXPECT_EQ(SendMessage(c, kCbResetContent, 0, 0), 0);
    // The reset has to give back the units as well as the rows, or these additions would be
    // refused at once.
    for (size_t i = 0; i < kMaxComboRows; ++i)
        ASSERT_EQ(SendMessage(c, kCbAddString, 0, reinterpret_cast<LPARAM>(u"r")), static_cast<LRESULT>(i));
    // Inserting at the front is bound by the same row limit as adding at the end.
    EXPECT_EQ(SendMessage(c, kCbInsertString, 0, reinterpret_cast<LPARAM>(u"r")), kCbErrSpace);
    EXPECT_EQ(SendMessage(c, kCbGetCount, 0, 0), static_cast<LRESULT>(kMaxComboRows));
    // Heights outside 1..255 are refused.
    for (LPARAM bad : {LPARAM{0}, LPARAM{256}, LPARAM{-3}})
        EXPECT_EQ(SendMessage(c, kCbSetItemHeight, 0, bad), kCbErr);
}

// ---- geometry ----

TEST_F(ComboBoxClassTest, TheWindowTakesTheClosedHeightAndTheListShowsMaxItemsRows)
{
    // Eight rows, more than the five the box has room for, so the limit and not the number of rows
    // decides the height.
    HWND c = Make(kListStyle, {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8"});
    Rect r;
    ASSERT_TRUE(GetWindowRect(c, r));
    // The height asked for was 114, but the window itself takes only the closed 24.
    EXPECT_EQ(r.bottom - r.top, kClosed);
    Rect client;
    ASSERT_TRUE(GetClientRect(c, client));
    EXPECT_EQ(client.bottom, kField);
    EXPECT_EQ(SendMessage(c, kCbGetItemHeight, static_cast<WPARAM>(-1), 0), kField);
    // Opens the list, measures it and closes it again, so each call sees the current dropped
    // height. The 2 is the list's top and bottom border: 92 high gives (92 - 2) / 18 = 5 rows.
    auto listRows = [c] {
        (void)SendMessage(c, kCbShowDropDown, 1, 0);
        Rect list;
        EXPECT_TRUE(GetWindowRect(test::DroppedComboList(), list));
        (void)SendMessage(c, kCbShowDropDown, 0, 0);
        return (list.bottom - list.top - 2) / kField;
    };
    EXPECT_EQ(listRows(), kMaxItems);
    // Moved to the pane's interior height: the dropped height stays.
    ASSERT_TRUE(MoveWindow(c, 10, 10, 120, kClosed, true));
    ASSERT_TRUE(GetWindowRect(c, r));
    EXPECT_EQ(r.bottom - r.top, kClosed);
    EXPECT_EQ(listRows(), kMaxItems);
    // Less than a row more than the closed height: still the dropped height.
    ASSERT_TRUE(MoveWindow(c, 10, 10, 120, kClosed + kField - 1, true));
    // 17 pixels above the closed height are less than one row, so the request does not count as a
    // new dropped height.
    EXPECT_EQ(listRows(), kMaxItems);
    // A taller height asked becomes the dropped height.
    ASSERT_TRUE(MoveWindow(c, 10, 10, 120, kClosed + 3 * kField + 5, true));
    // 59 pixels above the closed height hold three whole rows of 18; the remaining 5 pixels are
    // not used.
    EXPECT_EQ(listRows(), 3);
    // Fewer rows than room: the list holds them all.
    ASSERT_TRUE(MoveWindow(c, 10, 10, 120, kClosed + 20 * kField, true));
    EXPECT_EQ(listRows(), 8);
    Rect dropped;
    ASSERT_EQ(SendMessage(c, kCbGetDroppedControlRect, 0, reinterpret_cast<LPARAM>(&dropped)), 1);
    // The rectangle covers the closed box and the list together: 24 + 144 + 2 = 170.
    EXPECT_EQ(dropped.bottom - dropped.top, kClosed + 8 * kField + 2);
}

TEST_F(ComboBoxClassTest, TheOpenListScrollsToTheHighlight)
{
    HWND c = Make(kListStyle | kOwnerDrawn, {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7"});
    SetFocus(c);
    Key(kVkF4);
    // Tells which rows are visible by repainting the list and reading the draw records in order.
    // The records stay in draws_ afterwards, so the checks that follow can look at them in detail.
    auto shownRows = [this] {
        draws_.clear();
        RedrawWindowNow(test::DroppedComboList());
        std::vector<uint32_t> rows;
        for (const DrawRecord& d : draws_)
            rows.push_back(d.item.itemId);
        return rows;
    };
    EXPECT_EQ(shownRows(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    Point p;
    // Row 7 is in the box but below the five rows shown, so there is no point on the screen for
    // it.
    EXPECT_FALSE(test::DroppedRowPoint(c, 7, p));
    Key(kVkEndKey);
    // The last row at the bottom: rows 8 - 5 = 3 to 7, the last one lit at the bottom.
    EXPECT_EQ(shownRows(), (std::vector<uint32_t>{3, 4, 5, 6, 7}));
    // The fifth visible line starts at 4 * 18 = 72 in the list's client.
    EXPECT_EQ(draws_.back().item.rcItem.top, (kMaxItems - 1) * kField);
    EXPECT_EQ(draws_.back().item.itemState, uint32_t{kOdsSelected} | kOdsFocus);
    EXPECT_FALSE(test::DroppedRowPoint(c, 2, p));
    ASSERT_TRUE(test::DroppedRowPoint(c, 4, p));
    // Row 3 is the topmost one now, so row 4 is on the second visible line.
    EXPECT_EQ(p.y, OnRow(1).y);
    Key(kVkHomeKey);
    EXPECT_EQ(shownRows(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    // Clicking the point of a row chooses it.
    ASSERT_TRUE(test::DroppedRowPoint(c, 3, p));
    Click(p);
    EXPECT_EQ(SendMessage(c, kCbGetCurSel, 0, 0), 3);
    // The click closed the list, so even a row that was visible before has no point any more.
    EXPECT_FALSE(test::DroppedRowPoint(c, 3, p));
}

// ---- the edit child ----

TEST_F(ComboBoxClassTest, TheEditableBoxTypesThroughItsEditChild)
{
    HWND c = Make(kEditableStyle, {u"Alpha", u"Beta"});
    // The typing tests send characters straight to this child, which leaves key translation out of
    // the check.
    HWND edit = EditOf(c);
    ASSERT_NE(edit, c);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetParent(edit), c);
    EXPECT_EQ(static_cast<uintptr_t>(GetWindowLongPtr(edit, kGwlpId)), kComboEditId);
    EXPECT_EQ(SendMessage(edit, kEmGetLimitText, 0, 0), static_cast<LRESULT>(kDefaultEditLimit));
    auto textOf = [c] {
        char16_t buffer[64] = {};
        (void)SendMessage(c, kMsgGetText, 64, reinterpret_cast<LPARAM>(buffer));
        return std::u16string(buffer);
    };
    SetFocus(c);
    // The box passes the focus on to its edit child, and the parent still hears of it only once.
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnSetFocus, false, kCbErr}}));
    // Typing: each change tells update, then change.
    (void)SendMessage(edit, kMsgChar, u'x', 0);
    (void)SendMessage(edit, kMsgChar, u'y', 0);
    EXPECT_EQ(textOf(), u"xy");
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnEditUpdate, false, kCbErr},
                                           {kCbnEditChange, false, kCbErr},
                                           {kCbnEditUpdate, false, kCbErr},
                                           {kCbnEditChange, false, kCbErr}}));
    // Text the box puts there itself says nothing; a chosen row's text comes selected.
    EXPECT_EQ(SendMessage(c, kMsgSetText, 0, reinterpret_cast<LPARAM>(u"Gamma")), 1);
    EXPECT_EQ(textOf(), u"Gamma");
    EXPECT_EQ(SendMessage(c, kMsgGetTextLength, 0, 0), 5);
    EXPECT_EQ(SendMessage(c, kCbSetCurSel, 1, 0), 1);
    EXPECT_EQ(textOf(), u"Beta");
    // Without pointers the selection comes packed, start in the low word and end in the high word.
    // All of Beta is 0 to 4, which is 0x40000.
    EXPECT_EQ(SendMessage(c, kCbGetEditSel, 0, 0), LRESULT{0 | (4 << 16)});
    EXPECT_EQ(Take(), std::vector<Notice>{});
    // The selection and the clipboard through the box.
    EXPECT_EQ(SendMessage(c, kCbSetEditSel, 0, LPARAM{1 | (3 << 16)}), 1);
    // With pointers in both parameters the box writes the two ends there as whole 32-bit values.
    uint32_t start = 0, end = 0;
    (void)SendMessage(c, kCbGetEditSel, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 3u);
    (void)SendMessage(c, kMsgCut, 0, 0);
    // Units 1 and 2 of Beta were selected, and the end at 3 is not included. Cutting takes out
    // "et", and pasting at the same place restores the text.
    EXPECT_EQ(textOf(), u"Ba");
    std::u16string clip;
    ASSERT_TRUE(GetClipboardText(clip));
    EXPECT_EQ(clip, u"et");
    (void)SendMessage(c, kMsgPaste, 0, 0);
    EXPECT_EQ(textOf(), u"Beta");
    // Cut and paste each give one update and one change. Row 1 stays chosen throughout, even while
    // the text reads "Ba" and no longer matches it.
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnEditUpdate, false, 1},
                                           {kCbnEditChange, false, 1},
                                           {kCbnEditUpdate, false, 1},
                                           {kCbnEditChange, false, 1}}));
    // The limit: a third unit beeps and is not taken.
    (void)SendMessage(c, kMsgSetText, 0, reinterpret_cast<LPARAM>(u""));
    EXPECT_EQ(SendMessage(c, kCbLimitText, 2, 0), 1);
    (void)TakeBeepCount();
    for (char16_t ch : std::u16string(u"abc"))
        (void)SendMessage(edit, kMsgChar, ch, 0);
    EXPECT_EQ(textOf(), u"ab");
    // The count was emptied just before the loop, so the one beep belongs to the refused c.
    EXPECT_EQ(TakeBeepCount(), 1u);
    // Leaving for the parent.
    Take();
    SetFocus(parent_);
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnKillFocus, false, 1}}));
}

TEST_F(ComboBoxClassTest, TheEditableBoxClosesOnTheReturnAndEscapeCharacters)
{
    HWND c = Make(kEditableStyle, {u"Alpha", u"Beta", u"Gamma"});
    HWND edit = EditOf(c);
    SetFocus(c);
    Take();
    // The button drops; a press on the field's text does not.
    Click(OnField());
    // The press went to the edit child, which only takes it as a click into its text.
    EXPECT_EQ(SendMessage(c, kCbGetDroppedState, 0, 0), 0);
    Click(OnButton());
    ASSERT_EQ(SendMessage(c, kCbGetDroppedState, 0, 0), 1);
    Key(kVkDown);
    Key(kVkDown);
    char16_t buffer[32] = {};
    (void)SendMessage(c, kMsgGetText, 32, reinterpret_cast<LPARAM>(buffer));
    // Two presses of Down went from no row to row 0 and then row 1. The field shows the
    // highlighted row's text before anything is accepted.
    EXPECT_EQ(std::u16string(buffer), u"Beta");
    (void)SendMessage(edit, kMsgChar, 0x1B, 0);
    EXPECT_EQ(SendMessage(c, kCbGetDroppedState, 0, 0), 0);
    (void)SendMessage(c, kMsgGetText, 32, reinterpret_cast<LPARAM>(buffer));
    // The cancel undoes the text as well as the row: the field was empty when the list opened.
    EXPECT_EQ(std::u16string(buffer), u"");
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnDropDown, false, kCbErr},
                                           {kCbnSelChange, true, 0},
                                           {kCbnSelChange, true, 1},
                                           {kCbnSelEndCancel, true, kCbErr},
                                           {kCbnCloseUp, false, kCbErr}}));
    Click(OnButton());
    Key(kVkDown);
    (void)SendMessage(edit, kMsgChar, u'\r', 0);
    // The cancel left no row chosen, so Down starts at row 0 again. Accepting it is a change from
    // none to 0, hence the last notice.
    EXPECT_EQ(Take(), (std::vector<Notice>{{kCbnDropDown, false, kCbErr},
                                           {kCbnSelChange, true, 0},
                                           {kCbnSelEndOk, true, 0},
                                           {kCbnCloseUp, false, 0},
                                           {kCbnSelChange, false, 0}}));
    (void)SendMessage(c, kMsgGetText, 32, reinterpret_cast<LPARAM>(buffer));
    EXPECT_EQ(std::u16string(buffer), u"Alpha");
}

TEST_F(ComboBoxClassTest, ADropDownListHasNoEditText)
{
    HWND c = Make(kListStyle, {u"Alpha", u"Beta"});
    // With no child at that point, the box itself is returned.
    EXPECT_EQ(EditOf(c), c);
    // Refused although a row with this text exists. The text does not act as a search, and the
    // check below sees no row chosen.
    EXPECT_EQ(SendMessage(c, kMsgSetText, 0, reinterpret_cast<LPARAM>(u"Beta")), kCbErr);
    EXPECT_EQ(SendMessage(c, kCbGetCurSel, 0, 0), kCbErr);
    EXPECT_EQ(SendMessage(c, kCbGetEditSel, 0, 0), kCbErr);
    EXPECT_EQ(SendMessage(c, kCbSetEditSel, 0, 0), kCbErr);
    (void)SendMessage(c, kCbSetCurSel, 1, 0);
    char16_t buffer[32] = {};
    // Reading is possible even though setting is not: the text is that of the chosen row, and the
    // result is its length.
    EXPECT_EQ(SendMessage(c, kMsgGetText, 32, reinterpret_cast<LPARAM>(buffer)), 4);
    EXPECT_EQ(std::u16string(buffer), u"Beta");
}

// ---- owner-drawn boxes ----

TEST_F(ComboBoxClassTest, OwnerDrawnFieldAndRowsComeAsDrawRecords)
{
    HWND c = Make(kListStyle | kOwnerDrawn, {u"A", u"B", u"C"});
    // A different value for each row, so that a record with the wrong row's data is noticed.
    for (WPARAM i = 0; i < 3; ++i)
        (void)SendMessage(c, kCbSetItemData, i, static_cast<LPARAM>(0x100 + i));
    // The client is 120 - 6 = 114 wide. The drawn field is what the button leaves of it, less one
    // pixel on each side, and runs from y = 1 to 17.
    const Rect field{1, 1, (kComboRect.right - kComboRect.left - 2 * kFrame) - kComboButtonWidth - 1, kField - 1};
    // Repaints the box and returns only the records of that repaint, leaving draws_ empty for the
    // next one.
    auto fieldDraws = [this, c] {
        draws_.clear();
        RedrawWindowNow(c);
        std::vector<DrawRecord> out = std::exchange(draws_, {});
        return out;
    };
    // Nothing chosen, not focused: item -1 in the field's state.
    std::vector<DrawRecord> d = fieldDraws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].wParam, kComboId);
    EXPECT_EQ(d[0].item.ctlType, kOdtComboBox);
    EXPECT_EQ(d[0].item.ctlId, kComboId);
    EXPECT_EQ(d[0].item.itemId, kNone);
    EXPECT_EQ(d[0].item.itemState, kOdsComboBoxEdit);
    // The record names the combo box as its window.
    EXPECT_EQ(d[0].item.item, c);
    EXPECT_EQ(d[0].item.itemData, 0u);
    EXPECT_TRUE(SameRect(d[0].item.rcItem, field));
    EXPECT_NE(d[0].item.dc, nullptr);
    // Chosen and focused.
    (void)SendMessage(c, kCbSetCurSel, 1, 0);
    SetFocus(c);
    d = fieldDraws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].item.itemId, 1u);
    EXPECT_EQ(d[0].item.itemState, uint32_t{kOdsComboBoxEdit} | kOdsSelected | kOdsFocus);
    EXPECT_EQ(d[0].item.itemData, 0x101u);
    // Disabled.
    EnableWindow(c, false);
    d = fieldDraws();
    ASSERT_EQ(d.size(), 1u);
    // A disabled box shows neither the highlight nor the focus, although row 1 is still chosen.
    EXPECT_EQ(d[0].item.itemState, uint32_t{kOdsComboBoxEdit} | kOdsDisabled);
    EnableWindow(c, true);
    // Enabling the box does not bring the focus back by itself, so it is set again.
    SetFocus(c);
    // The dropped rows, in the list's client coordinates, the highlighted one marked.
    (void)SendMessage(c, kCbShowDropDown, 1, 0);
    HWND list = test::DroppedComboList();
    ASSERT_NE(list, nullptr);
    // Discards records made while the list was opening, so that the count of three below belongs
    // to one repaint.
    draws_.clear();
    RedrawWindowNow(list);
    Rect listClient;
    ASSERT_TRUE(GetClientRect(list, listClient));
    ASSERT_EQ(draws_.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DrawItemStruct& row = draws_[i].item;
        EXPECT_EQ(row.itemId, i);
        EXPECT_EQ(row.itemData, 0x100u + i);
        EXPECT_EQ(row.itemState, i == 1 ? uint32_t{kOdsSelected} | kOdsFocus : 0u);
        // In the list the rows take the full client width with no inset: row 1 runs from y = 18 to
        // 36.
        EXPECT_TRUE(SameRect(row.rcItem, Rect{0, static_cast<int32_t>(i) * kField, listClient.right,
                                              static_cast<int32_t>(i + 1) * kField}));
        // The rows name the combo box too and not the list window, so a parent finds the same
        // control for the field and the rows.
        EXPECT_EQ(row.item, c);
    }
}

TEST_F(ComboBoxClassTest, AnEditableOwnerDrawnBoxDrawsOnlyItsRows)
{
    HWND c = Make(kEditableStyle | kOwnerDrawn, {u"A", u"B"});
    (void)SendMessage(c, kCbSetCurSel, 0, 0);
    draws_.clear();
    RedrawWindowNow(c);
    // The edit child shows the chosen text itself, so the parent is not asked to draw the field
    // even though a row is chosen.
    EXPECT_TRUE(draws_.empty());
    (void)SendMessage(c, kCbShowDropDown, 1, 0);
    RedrawWindowNow(test::DroppedComboList());
    ASSERT_EQ(draws_.size(), 2u);
    EXPECT_EQ(draws_[0].item.itemState, uint32_t{kOdsSelected} | kOdsFocus);
    EXPECT_EQ(draws_[1].item.itemState, 0u);
}

// ---- the plain look, in pixels ----

uint32_t Argb(int colorIndex)
{
    // A system colour has red in its lowest byte, while the surface value read as a number has
    // blue there. The red and blue bytes change places and the alpha byte is set: 0x00112233
    // becomes 0xFF332211.
    uint32_t c = GetSysColor(colorIndex);
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

TEST_F(ComboBoxClassTest, ThePlainLookPaintsFieldButtonFocusAndRows)
{
    using gdi::testing_pixels::WindowSurfacePixel;
    HWND c = Make(kListStyle, {u"A", u"B"});
    (void)SendMessage(c, kCbSetCurSel, 0, 0);
    SetFocus(c);
    RedrawWindowNow(c);
    // 120 - 6 = 114 pixels of client width, since the pixel positions below are counted from the
    // client's corner.
    const int32_t w = kComboRect.right - kComboRect.left - 2 * kFrame;
    const int32_t fieldRight = w - kComboButtonWidth;
    // The button face and the arrow's widest row (7 pixels from cx - 3).
    const int32_t cx = fieldRight + kComboButtonWidth / 2 - 1;
    // The arrow has four rows, centred in the field's 18: (18 - 4) / 2 = 7, so it covers y = 7 to
    // 10.
    const int32_t arrowTop = (kField - 4) / 2;
    // The raised button: outer ring light top-left, dark shadow bottom-right; inner ring
    // highlight and shadow; the face inside.
    EXPECT_EQ(WindowSurfacePixel(c, fieldRight, kField / 2), Argb(kColor3dLight));
    EXPECT_EQ(WindowSurfacePixel(c, cx, 0), Argb(kColor3dLight));
    // The top right corner belongs to the right line and not to the top one, so it is dark.
    EXPECT_EQ(WindowSurfacePixel(c, w - 1, 0), Argb(kColor3dDkShadow));
    EXPECT_EQ(WindowSurfacePixel(c, cx, kField - 1), Argb(kColor3dDkShadow));
    EXPECT_EQ(WindowSurfacePixel(c, fieldRight + 1, kField / 2), Argb(kColorBtnHighlight));
    EXPECT_EQ(WindowSurfacePixel(c, w - 2, kField / 2), Argb(kColorBtnShadow));
    EXPECT_EQ(WindowSurfacePixel(c, cx, kField - 2), Argb(kColorBtnShadow));
    EXPECT_EQ(WindowSurfacePixel(c, w - 3, 2), Argb(kColorBtnFace));
    EXPECT_EQ(WindowSurfacePixel(c, cx - 3, arrowTop), Argb(kColorBtnText));
    EXPECT_EQ(WindowSurfacePixel(c, cx + 3, arrowTop), Argb(kColorBtnText));
    EXPECT_EQ(WindowSurfacePixel(c, cx - 4, arrowTop), Argb(kColorBtnFace));
    // The last arrow row is a single pixel wide, so the pixel beside it already shows the face.
    EXPECT_EQ(WindowSurfacePixel(c, cx, arrowTop + 3), Argb(kColorBtnText));
    EXPECT_EQ(WindowSurfacePixel(c, cx + 1, arrowTop + 3), Argb(kColorBtnFace));
    // The focused field: the window colour at its edge, the highlight inside; the focus
    // rectangle inverts the edge pixels of the highlight whose x + y is even.
    const uint32_t lit = Argb(kColorHighlight), inverted = 0xFF000000u | (~lit & 0xFFFFFFu);
    EXPECT_EQ(WindowSurfacePixel(c, 0, 5), Argb(kColorWindow));
    // The sum 1 + 1 is even, so this corner is inverted. Its right neighbour has the sum 3 and
    // keeps the highlight.
    EXPECT_EQ(WindowSurfacePixel(c, 1, 1), inverted);
    EXPECT_EQ(WindowSurfacePixel(c, 2, 1), lit);
    // The corner's sum is fieldRight + 16, which is even or odd together with fieldRight + kField.
    // The check therefore holds for any button width.
    EXPECT_EQ(WindowSurfacePixel(c, fieldRight - 2, kField - 2), ((fieldRight + kField) % 2 == 0) ? inverted : lit);
    // One pixel inside the focus rectangle and to the right of the short text, so neither of them
    // can change the colour.
    EXPECT_EQ(WindowSurfacePixel(c, fieldRight - 4, kField / 2), lit);
    // Without the focus: no highlight.
    SetFocus(parent_);
    RedrawWindowNow(c);
    EXPECT_EQ(WindowSurfacePixel(c, fieldRight - 4, kField / 2), Argb(kColorWindow));
    EXPECT_EQ(WindowSurfacePixel(c, 1, 1), Argb(kColorWindow));
    // Disabled: the button's arrow and the field turn grey.
    EnableWindow(c, false);
    RedrawWindowNow(c);
    EXPECT_EQ(WindowSurfacePixel(c, cx, arrowTop + 3), Argb(kColorGrayText));
    EXPECT_EQ(WindowSurfacePixel(c, fieldRight - 4, kField / 2), Argb(kColorBtnFace));
    EnableWindow(c, true);
    RedrawWindowNow(c);
    // The dropped rows: the highlighted one lit to its right edge.
    (void)SendMessage(c, kCbShowDropDown, 1, 0);
    HWND list = test::DroppedComboList();
    ASSERT_NE(list, nullptr);
    RedrawWindowNow(list);
    Rect lc;
    ASSERT_TRUE(GetClientRect(list, lc));
    EXPECT_EQ(WindowSurfacePixel(list, lc.right - 1, 0), lit);
    EXPECT_EQ(WindowSurfacePixel(list, lc.right - 1, kField - 1), lit);
    // The first line of row 1, just below the highlighted row: the highlight must stop at the
    // row's edge.
    EXPECT_EQ(WindowSurfacePixel(list, lc.right - 1, kField), Argb(kColorWindow));
}

// ---- SaveDC, RestoreDC, DrawFocusRect ----

struct MemorySurface {
    gdi::HDC dc = nullptr;
    gdi::HBITMAP bitmap = nullptr;
    // What the context held before; it has to go back in before the bitmap can be deleted.
    gdi::HGDIOBJ old = nullptr;
    MemorySurface(int32_t w, int32_t h)
    {
        dc = gdi::CreateCompatibleDC(nullptr);
        bitmap = gdi::CreateCompatibleBitmap(nullptr, w, h);
        old = gdi::SelectObject(dc, bitmap);
    }
    ~MemorySurface()
    {
        // A bitmap that is still selected into a context cannot be deleted, so this comes before
        // the two deletions.
        gdi::SelectObject(dc, old);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteObject(bitmap);
        (void)gdi::DeleteDC(dc);
    }
    // Reads one pixel from the bitmap's memory, four bytes each, and drops the top byte. The
    // result is 0x00RRGGBB, with red and blue swapped against a COLORREF.
    uint32_t At(int32_t x, int32_t y) const
    {
        gdi::SurfaceView view;
        EXPECT_TRUE(gdi::GetSurfaceView(bitmap, view));
        uint32_t v = 0;
        std::memcpy(&v, view.Row(y) + 4 * x, 4);
        return v & 0xFFFFFFu;
    }
    // The rectangle is far larger than the surfaces used here, so it covers them even when a
    // window origin from an earlier step still shifts it.
    void Fill(gdi::COLORREF color) const
    {
        gdi::HBRUSH b = gdi::CreateSolidBrush(color);
        // Setup and cleanup; the checks below see their outcome.
        (void)gdi::FillRect(dc, Rect{-100, -100, 1000, 1000}, b);
        (void)gdi::DeleteObject(b);
    }
};

TEST(ComboDrawingTest, SaveAndRestoreBringBackTheKeptStates)
{
    MemorySurface s(8, 8);
    gdi::HBRUSH red = gdi::CreateSolidBrush(0x0000FF), blue = gdi::CreateSolidBrush(0xFF0000);
    gdi::SelectObject(s.dc, red);
    gdi::SetTextColor(s.dc, 0x112233);
    // The result is the number of states kept, which also serves as the level to restore to.
    EXPECT_EQ(gdi::SaveDC(s.dc), 1);
    gdi::SelectObject(s.dc, blue);
    gdi::SetTextColor(s.dc, 0x445566);
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::SetWindowOrgEx(s.dc, 3, 4, nullptr);
    gdi::HRGN clip = gdi::CreateRectRgn(0, 0, 2, 2);
    (void)gdi::SelectClipRgn(s.dc, clip);
    EXPECT_EQ(gdi::SaveDC(s.dc), 2);
    // Changes the brush, origin and clip once more, so that the restore has to bring back all
    // three.
    gdi::SelectObject(s.dc, gdi::GetStockObject(gdi::kWhiteBrush));
    (void)gdi::SetWindowOrgEx(s.dc, 9, 9, nullptr);
    (void)gdi::SelectClipRgn(s.dc, nullptr);
    // A kept brush stays selected.
    EXPECT_FALSE(gdi::DeleteObject(red));
    // -1 means the state saved last, here the second one: the blue brush, the origin (3, 4) and
    // the small clip.
    EXPECT_TRUE(gdi::RestoreDC(s.dc, -1));
    Point origin;
    ASSERT_TRUE(gdi::GetWindowOrgEx(s.dc, &origin));
    EXPECT_TRUE(origin.x == 3 && origin.y == 4);
    EXPECT_EQ(gdi::GetCurrentObject(s.dc, gdi::kObjBrush), blue);
    EXPECT_EQ(gdi::GetTextColor(s.dc), 0x445566u);
    // The region has to exist beforehand, because the clip is copied into it. The result 1 means
    // that a clip is set, and 0 further down that there is none.
    gdi::HRGN readBack = gdi::CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(gdi::GetClipRgn(s.dc, readBack), 1);
    EXPECT_TRUE(gdi::EqualRgn(readBack, clip));
    // A positive number names a level counted from the first save. Restoring it uses it up, so
    // nothing is left on the stack.
    EXPECT_TRUE(gdi::RestoreDC(s.dc, 1));
    EXPECT_EQ(gdi::GetCurrentObject(s.dc, gdi::kObjBrush), red);
    EXPECT_EQ(gdi::GetTextColor(s.dc), 0x112233u);
    ASSERT_TRUE(gdi::GetWindowOrgEx(s.dc, &origin));
    EXPECT_TRUE(origin.x == 0 && origin.y == 0);
    EXPECT_EQ(gdi::GetClipRgn(s.dc, readBack), 0);
    // Nothing kept any more.
    EXPECT_FALSE(gdi::RestoreDC(s.dc, 1));
    EXPECT_FALSE(gdi::RestoreDC(s.dc, -1));
    EXPECT_FALSE(gdi::RestoreDC(s.dc, 0));
    // The restore selected red again, and a selected brush cannot be deleted. A stock brush takes
    // its place first.
    gdi::SelectObject(s.dc, gdi::GetStockObject(gdi::kWhiteBrush));
    EXPECT_TRUE(gdi::DeleteObject(red));
    EXPECT_TRUE(gdi::DeleteObject(blue));
    // The depth is bounded.
    for (int i = 1; i <= gdi::kMaxSavedDcStates; ++i)
        ASSERT_EQ(gdi::SaveDC(s.dc), i);
    // 0 is the failure result here, as successful saves count from 1.
    EXPECT_EQ(gdi::SaveDC(s.dc), 0);
    EXPECT_TRUE(gdi::RestoreDC(s.dc, 1));
    // Going back to level 1 dropped the states above it as well, so the count starts again at 1.
    EXPECT_EQ(gdi::SaveDC(s.dc), 1);
    // The kept state holds the bitmap too: it goes back before the bitmap can go.
    EXPECT_TRUE(gdi::RestoreDC(s.dc, 1));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(clip);
    (void)gdi::DeleteObject(readBack);
}

TEST(ComboDrawingTest, TheFocusRectangleInvertsEveryOtherEdgePixel)
{
    constexpr int32_t kW = 16, kH = 12;
    constexpr uint32_t kBack = 0x336699;  // as 0x00RRGGBB on the surface: COLORREF 0x996633
    MemorySurface s(kW, kH);
    struct Case {
        Rect logical;
        Point origin;
    };
    // The expected pixels are worked out from device coordinates, so a rectangle moved by the
    // origin has to give the same pattern as one given directly. The one-pixel case lies on all
    // four edges and must still be inverted once only. The largest rectangle has its edges off the
    // surface, so nothing visible changes.
    const Case cases[] = {
        {{2, 3, 11, 9}, {0, 0}},
        {{7, 8, 16, 14}, {5, 5}},  // the same device rectangle through the origin
        {{-4, -4, 5, 6}, {0, 0}},  // partly off the surface
        {{3, 3, 4, 4}, {0, 0}},    // one pixel
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0}},
    };
    for (const Case& c : cases) {
        s.Fill(0x996633);
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::SetWindowOrgEx(s.dc, c.origin.x, c.origin.y, nullptr);
        ASSERT_TRUE(gdi::DrawFocusRect(s.dc, c.logical));
        // 64 bits wide, so that subtracting an origin from the extreme coordinates cannot
        // overflow.
        int64_t l = int64_t{c.logical.left} - c.origin.x, r = int64_t{c.logical.right} - c.origin.x;
        int64_t t = int64_t{c.logical.top} - c.origin.y, b = int64_t{c.logical.bottom} - c.origin.y;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                bool inside = x >= l && x < r && y >= t && y < b;
                bool edge = inside && (x == l || x == r - 1 || y == t || y == b - 1);
                // The pattern depends on x + y on the surface and not on the rectangle's corner.
                // For the first case, (2, 3) has the sum 5 and stays, while (3, 3) has 6 and turns
                // from 0x336699 into 0xCC9966.
                uint32_t want = edge && (x + y) % 2 == 0 ? (kBack ^ 0xFFFFFFu) : kBack;
                ASSERT_EQ(s.At(x, y), want) << x << "," << y;
            }
        // A second time puts everything back.
        ASSERT_TRUE(gdi::DrawFocusRect(s.dc, c.logical));
        // Inverting the same pixels twice gives the old values back. That works only if both calls
        // pick exactly the same pixels.
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                ASSERT_EQ(s.At(x, y), kBack);
    }
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::SetWindowOrgEx(s.dc, 0, 0, nullptr);
}

}  // namespace platform::ui::combotest
