// Native controls in a dialog built from a layout text, driven by the input driver: what the
// controls pass up is asserted on a recording supervisor, what reaches the native windows on
// the class logs of the window system's "BUTTON" class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/containers/CGroupPane.h"
#include "framework/containers/CMDIPane.h"
#include "framework/containers/PaneBuilders.h"
#include "framework/controls/CCheckButton.h"
#include "framework/controls/CPushButton.h"
#include "framework/controls/CRadioButton.h"
#include "framework/controls/CSystemControl.h"
#include "framework/controls/CSystemPane.h"
#include "framework/process/CProcess.h"
#include "framework/core/CReporter.h"
#include "framework/core/CString.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/RecordingSupervisor.h"
#include "tests/platform/ui/PumpMessages.h"

namespace nativecontroltest {

namespace ui = platform::ui;
using kvtest::Recorded;
using Tarvik::CCheckButton;
using Tarvik::CPushButton;
using Tarvik::CRadioButton;
using Tarvik::CSystemControl;
using Tarvik::CView;
using Tarvik::Rect;

// The window-system numbers the test speaks, written out as the system defines them.
constexpr uint32_t kGetCheck = 0xF0;
// A letter key's code is its upper-case ASCII letter, so 0x41 is A, and other tests hand 'B', 'K'
// or 'J' straight to Key.
constexpr uint32_t kVkReturn = 0x0D, kVkEscape = 0x1B, kVkSpace = 0x20, kVkTab = 0x09, kVkA = 0x41;

// The messages a native window's class procedure received since the last look, keys and
// left-button messages only (the window system's own traffic left out).
std::vector<uint32_t> InputLog(ui::HWND window)
{
    // Taking the log also empties it, so tests call this with the result dropped to start from an
    // empty log; filtered messages are lost as well. The key range covers key down, key up,
    // character and dead character. The system variants sent while Alt is held have higher numbers
    // and stay out.
    std::vector<uint32_t> out;
    for (const ui::test::LoggedMessage& m : ui::test::TakeWindowMessages(window))
        if (m.message == ui::kMsgLButtonDown || m.message == ui::kMsgLButtonUp || m.message == ui::kMsgLButtonDblClk ||
            (m.message >= ui::kMsgKeyDown && m.message <= ui::kMsgDeadChar))
            out.push_back(m.message);
    return out;
}

// Drains the same log as InputLog but keeps everything, for tests that look at cursor or
// destruction messages. After either call the other finds nothing older.
std::vector<uint32_t> AllLog(ui::HWND window)
{
    std::vector<uint32_t> out;
    for (const ui::test::LoggedMessage& m : ui::test::TakeWindowMessages(window))
        out.push_back(m.message);
    return out;
}

// The low word of a window style belongs to the window's class, here the button bits; the general
// window bits such as child and visible sit in the high word and are masked off.
uint32_t ButtonStyle(ui::HWND window)
{
    return static_cast<uint32_t>(ui::GetWindowLongPtr(window, ui::kGwlStyle)) & 0xFFFF;
}

// Every native window of the window's controls logs what its class receives.
void LogAllControls(Tarvik::CWindow& window)
{
    // Covers just the controls that exist at the time of the call. SetUp calls it once, so a test
    // that makes its own native window has to switch logging on for it.
    for (CView* view : window.GetNativeChildren())
        if (auto* control = dynamic_cast<CSystemControl*>(view))
            ui::test::LogWindowMessages(control->GetNativeWindow(), true);
}

// ---- the dialog ---------------------------------------------------------------------------

constexpr uint32_t kOkID = 101, kCancelID = 102, kApplyID = 103, kBoxID = 104, kGroupID = 110;
// In layout order, so index 1 is the button that starts on (button_value: 1 in the text below).
// The radio and Tab tests count on that.
constexpr uint32_t kRadioIDs[] = {111, 112, 113};

// Several tests depend on details of this text: the box starts mixed (2), the second radio button
// starts on, the order of the views gives the Tab order, and margin, spacing and the group's size
// fix the pixels the frame test reads. A change here has to be carried over to those tests.
constexpr char kDialogText[] = R"(CWindow(window_title: 'Native', placement: place_column, margin: 8, spacing: 4) {
  CCheckButton(view_id: 104, button_label: 'Mixed', tri_state: true, button_value: 2);
  CGroupPane(view_id: 110, view_target: true, width: 90, height: 70, frame_style: 3, frame_size: 1,
             placement: place_column, margin: 3, spacing: 2) {
    CRadioButton(view_id: 111, button_label: 'One');
    CRadioButton(view_id: 112, button_label: 'Two', button_value: 1);
    CRadioButton(view_id: 113, button_label: 'Three');
  }
  CPushButton(view_id: 103, button_label: '&&x &Apply');
  CPane(view_target: true, placement: place_row, spacing: 4) {
    CPushButton(view_id: 101, button_label: 'OK', default_button: true);
    CPushButton(view_id: 102, button_label: 'Cancel', cancel_button: true);
  }
})";

// The input helpers end with this, so that the queued input and whatever it sets off have been
// handled before a test looks at the result.
void Pump()
{
    kvtest::PumpMessages(kvtest::Keys::Translated);
}

// Gives each test a fresh dialog, shown and active, with the recorder as its supervisor. A test
// finds controls by ID, drives them with ClickOn and Key, then reads the recorder for what came up
// and the window logs for what went down.
class NativeControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These two come before BuildFromText, which has to turn the class names in the layout
        // text into panes.
        Tarvik::InitFramework();
        Tarvik::ForceLinkPaneBuilders();
        // Messages and key or button states left by an earlier test are cleared before the new
        // window exists, so they can't reach it.
        Pump();
        ui::test::ResetInput();
        window_ = std::make_unique<Tarvik::CWindow>(&process_, Tarvik::kWin_Document,
                                                    Tarvik::kWin_CanTarget | Tarvik::kWin_CanBullseye,
                                                    Tarvik::CWindowState(), 0, false);
        window_->BuildFromText(Tarvik::CString(kDialogText));
        window_->MoveContentTo({50, 60});
        window_->SetContentSize(200, 160);
        window_->Show();
        ui::SetActiveWindow(window_->GetHandle());
        Pump();
        // The recorder first takes over the window's present supervisor, then becomes the window's
        // supervisor itself. In the reverse order GetSupervisor would hand back the recorder, and
        // it would end up supervising itself. Doing this after Show and the pump also keeps
        // start-up traffic out of the record.
        recorder_.SetSupervisor(window_->GetSupervisor());
        window_->SetSupervisor(&recorder_);
        LogAllControls(*window_);
    }
    void TearDown() override
    {
        // The window goes while the recorder and the process it refers to are still alive; the
        // pump then handles what its destruction left in the queue.
        window_.reset();
        Pump();
    }

    template <typename T>
    T& Control(uint32_t id)
    {
        // The search goes below the window's direct children, since the radio buttons sit in the
        // group and OK and Cancel in an inner pane. A missing ID and a control of another type
        // both give null here, and the throw ends the test with the ID instead of a null
        // dereference.
        auto* found = dynamic_cast<T*>(window_->FindSubview(id, true));
        if (found == nullptr)
            throw std::runtime_error("no control " + std::to_string(id));
        return *found;
    }

    // A press and release at the centre of a control's native window.
    void ClickOn(CSystemControl& control, bool doubleClick = false)
    {
        // The window rectangle is in screen coordinates, as is the mouse position, so no
        // conversion is needed.
        Rect r;
        EXPECT_TRUE(ui::GetWindowRect(control.GetNativeWindow(), r));
        ui::test::MouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        // For a double click both pairs are queued at the same point with no pump between them, so
        // that the second press can count as part of a double click.
        for (int i = 0; i < (doubleClick ? 2 : 1); ++i) {
            ui::test::MouseDown(ui::test::Button::kLeft);
            ui::test::MouseUp(ui::test::Button::kLeft);
        }
        Pump();
    }

    // Presses and releases in one go. A key that must stay down while another is struck, such as
    // Alt, has to be driven by hand.
    void Key(uint32_t virtualKey)
    {
        ui::test::KeyDown(virtualKey);
        ui::test::KeyUp(virtualKey);
        Pump();
    }

    // Gives the command IDs in the order they came up, leaving value messages out. The record is
    // not emptied, so a test that wants just the later commands calls recorder_.Clear() first.
    std::vector<uint32_t> Commands() const
    {
        std::vector<uint32_t> out;
        for (const Recorded& r : recorder_.log)
            if (r.kind == Recorded::kCommand && r.id != Tarvik::ids::messageDisposePane)
                out.push_back(r.id);
        return out;
    }

    // Members are destroyed in reverse order, so the window, declared last, would still go before
    // the recorder and the process even if TearDown had not released it.
    Tarvik::CProcess process_;
    kvtest::RecordingSupervisor recorder_;
    std::unique_ptr<Tarvik::CWindow> window_;
};

TEST_F(NativeControlTest, ClickOnOkFocusesClicksAndSendsOneCommand)
{
    CPushButton& ok = Control<CPushButton>(kOkID);
    ClickOn(ok);
    // The exact list shows that the press and the release both reached the class, once each and in
    // that order.
    EXPECT_EQ(InputLog(ok.GetNativeWindow()), (std::vector<uint32_t>{ui::kMsgLButtonDown, ui::kMsgLButtonUp}));
    EXPECT_TRUE(ok.IsTarget());
    EXPECT_EQ(Commands(), std::vector<uint32_t>{kOkID});
}

TEST_F(NativeControlTest, ReturnAndEscapeClickTheDefaultAndCancelButtons)
{
    CCheckButton& box = Control<CCheckButton>(kBoxID);
    // Puts the focus on a control that is neither the default nor the cancel button, so the
    // commands below can't come from the focused control. The click's own messages stay in the
    // box's log, which is why the last loop accepts button messages.
    ClickOn(box);
    recorder_.Clear();
    Key(kVkReturn);
    EXPECT_EQ(Commands(), std::vector<uint32_t>{kOkID});
    recorder_.Clear();
    Key(kVkEscape);
    EXPECT_EQ(Commands(), std::vector<uint32_t>{kCancelID});
    // Neither key reached the focused box's class.
    for (uint32_t m : InputLog(box.GetNativeWindow()))
        EXPECT_TRUE(m == ui::kMsgLButtonDown || m == ui::kMsgLButtonUp) << m;
}

TEST_F(NativeControlTest, MixedBoxGoesOnThenOffAndSaysSo)
{
    CCheckButton& box = Control<CCheckButton>(kBoxID);
    // The expected values below start from the mixed state, so the test stops here if the layout
    // did not set it.
    ASSERT_EQ(box.GetValue(), Tarvik::kButtonMixed);
    ClickOn(box);
    ClickOn(box);
    std::vector<std::vector<double>> values;
    for (const Recorded& r : recorder_.log)
        if (r.kind == Recorded::kValue) {
            EXPECT_EQ(r.id, kBoxID);
            EXPECT_EQ(r.word, 2u);
            EXPECT_EQ(r.payload, "button");
            values.push_back({r.values[0], r.values[1], r.values[2]});
        }
    // The new value comes first, then the old one twice. The first click takes the box from 2 to
    // 1, the second from 1 to 0; mixed is not entered again by these clicks.
    EXPECT_EQ(values, (std::vector<std::vector<double>>{{1, 2, 2}, {0, 1, 1}}));
    EXPECT_EQ(ui::SendMessage(box.GetNativeWindow(), kGetCheck, 0, 0), 0);
}

TEST_F(NativeControlTest, RadioClickMovesTheGroupThenCommands)
{
    CRadioButton& three = Control<CRadioButton>(kRadioIDs[2]);
    ClickOn(three);
    // Exactly two entries are expected, one from the group and one from the button. It is an
    // ASSERT because the lines below index into the log.
    ASSERT_EQ(recorder_.log.size(), 2u);
    const Recorded& value = recorder_.log[0];
    EXPECT_EQ(value.kind, Recorded::kValue);
    EXPECT_EQ(value.id, kGroupID);
    EXPECT_EQ(value.word, 2u);
    EXPECT_EQ(value.payload, "objid");
    // A group reports view IDs, not check states: 113 is now on, and 112, on since the layout was
    // built, was on before.
    EXPECT_EQ((std::vector<double>{value.values[0], value.values[1], value.values[2]}),
              (std::vector<double>{kRadioIDs[2], kRadioIDs[1], kRadioIDs[1]}));
    EXPECT_EQ(recorder_.log[1].kind, Recorded::kCommand);
    EXPECT_EQ(recorder_.log[1].id, kRadioIDs[2]);
    // The native check states follow: the clicked one on, the one before off.
    EXPECT_EQ(ui::SendMessage(three.GetNativeWindow(), kGetCheck, 0, 0), 1);
    EXPECT_EQ(ui::SendMessage(Control<CRadioButton>(kRadioIDs[1]).GetNativeWindow(), kGetCheck, 0, 0), 0);
}

TEST_F(NativeControlTest, LabelMnemonicIsTheHotKeyAndAltClicksIt)
{
    struct Case {
        const char* label;
        uint32_t hotKey;
    };
    // A doubled ampersand stands for a literal one and gives no hot key. In "&&x &Apply" the pair
    // is skipped and the single one before A counts, giving 'A'; "&&Both" holds just a pair, so
    // the answer is 0, the same as for a label without ampersands.
    const Case cases[] = {{"&&x &Apply", 'A'}, {"Plain", 0}, {"&&Both", 0}, {"&OK", 'O'}};
    CPushButton& apply = Control<CPushButton>(kApplyID);
    for (const Case& c : cases) {
        apply.SetControlText(Tarvik::CString(c.label));
        EXPECT_EQ(apply.GetHotKey(), c.hotKey) << c.label;
    }
    // The loop leaves "&OK" on the button, so the label with A as its hot key has to be put back
    // before Alt+A is tried. Reading it back shows that the text keeps its ampersands.
    apply.SetControlText(Tarvik::CString("&&x &Apply"));
    EXPECT_EQ(apply.GetControlText(), Tarvik::CString("&&x &Apply"));
    // Alt shows the keyboard cues; then A clicks the button.
    ui::test::KeyDown(0x12);
    // Key releases just the A, so Alt stays down through this pump and the letter is handled as an
    // Alt key.
    Key(kVkA);
    ui::test::KeyUp(0x12);
    Pump();
    EXPECT_EQ(Commands(), std::vector<uint32_t>{kApplyID});
}

TEST_F(NativeControlTest, SpaceReachesTheClassOtherKeysNever)
{
    CPushButton& apply = Control<CPushButton>(kApplyID);
    ClickOn(apply);
    recorder_.Clear();
    // Drops the messages of the focusing click, so that the next look shows keys alone.
    InputLog(apply.GetNativeWindow());
    Key('B');
    EXPECT_TRUE(InputLog(apply.GetNativeWindow()).empty());
    Key(kVkSpace);
    // Space comes with a release and possibly a character, so only the first message is checked.
    // The press must get to the class because the class turns it into the click that gives the
    // command below.
    const std::vector<uint32_t> log = InputLog(apply.GetNativeWindow());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), ui::kMsgKeyDown);
    EXPECT_EQ(Commands(), std::vector<uint32_t>{kApplyID});
}

TEST_F(NativeControlTest, CheckBoxTakesPlusMinusAndEqualsOnly)
{
    CCheckButton& box = Control<CCheckButton>(kBoxID);
    ClickOn(box);
    struct Case {
        char16_t character;
        bool reachesClass;
    };
    const Case cases[] = {{u'+', true}, {u'-', true}, {u'=', true}, {u'x', false}, {u'0', false}};
    for (const Case& c : cases) {
        // Emptied before each case, so the count belongs to this one character. The character is
        // sent straight to the native window and so passes the control's own message handling
        // without any key press.
        InputLog(box.GetNativeWindow());
        ui::SendMessage(box.GetNativeWindow(), ui::kMsgChar, c.character, 1);
        const std::vector<uint32_t> log = InputLog(box.GetNativeWindow());
        EXPECT_EQ(std::count(log.begin(), log.end(), ui::kMsgChar), c.reachesClass ? 1 : 0)
            << static_cast<char>(c.character);
    }
}

TEST_F(NativeControlTest, DoubleClickCountsTwice)
{
    CPushButton& apply = Control<CPushButton>(kApplyID);
    // The class gets the second press as a double-click message, and it still has to count as a
    // full click: two presses, two commands.
    ClickOn(apply, true);
    EXPECT_EQ(Commands(), (std::vector<uint32_t>{kApplyID, kApplyID}));
}

// A target that will not let go: a pane whose resignation is refused.
class StubbornPane : public Tarvik::CPane {
public:
    // Both view flags are passed so that the pane can become the target at all; the tests assert
    // that MakeTarget succeeds before relying on the refusal.
    explicit StubbornPane(CView* parent)
        : CPane(parent, Rect{0, 0, 10, 10}, 900, Tarvik::kView_Target | Tarvik::kView_Bullseye, 0)
    {
    }
    // The force flag is ignored, so even a forced change of target is refused.
    bool CanResignTarget(bool /*force*/) override { return false; }
};

TEST_F(NativeControlTest, TargetThatRefusesToResignSwallowsTheClick)
{
    auto* stubborn = new StubbornPane(window_.get());
    // Must hold before the click, or there would be no target to refuse and the button would
    // simply take over.
    ASSERT_TRUE(stubborn->MakeTarget(false));
    CPushButton& ok = Control<CPushButton>(kOkID);
    ClickOn(ok);
    EXPECT_TRUE(InputLog(ok.GetNativeWindow()).empty());
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(stubborn->IsTarget());
    // Nor does the framework's Click get through.
    EXPECT_FALSE(ok.Click());
}

// The box is made the target directly, without a click, so its value stays as it was and the walk
// starts from a known place.
TEST_F(NativeControlTest, TabSkipsRadioButtonsThatAreOff)
{
    Control<CCheckButton>(kBoxID).MakeTarget(false);
    std::vector<uint32_t> visited;
    for (int i = 0; i < 4; ++i) {
        Key(kVkTab);
        auto* target = dynamic_cast<CView*>(Tarvik::CMessenger::GetCurrentTargetVariable());
        // 0 stands for no target, or for a target that is not a view; no control in the layout has
        // that ID.
        visited.push_back(target != nullptr ? target->GetID() : 0);
    }
    // From the box, Tab goes to 112, the radio button that is on, passing over 111 and 113 and the
    // group itself, then to Apply, OK and Cancel in layout order.
    EXPECT_EQ(visited, (std::vector<uint32_t>{kRadioIDs[1], kApplyID, kOkID, kCancelID}));
}

TEST_F(NativeControlTest, DefaultLookFollowsTheTarget)
{
    CPushButton& ok = Control<CPushButton>(kOkID);
    CPushButton& cancel = Control<CPushButton>(kCancelID);
    // The two styles differ in the lowest bit alone, the one that marks a default push button. OK
    // has it at first because of default_button in the layout; the click below moves it to Cancel.
    EXPECT_EQ(ButtonStyle(ok.GetNativeWindow()), 0x6001u);
    EXPECT_EQ(ButtonStyle(cancel.GetNativeWindow()), 0x6000u);
    // Clicking Cancel makes it the target, and the target carries the default look.
    ClickOn(cancel);
    EXPECT_EQ(ButtonStyle(ok.GetNativeWindow()), 0x6000u);
    EXPECT_EQ(ButtonStyle(cancel.GetNativeWindow()), 0x6001u);
    EXPECT_TRUE(cancel.IsShownAsDefault());
}

// The dialog's frame: the group pane's one-pixel black line where the column puts it. With
// KV_FRAME_DIR set the paint leaves the frame there.
TEST_F(NativeControlTest, DialogFrameHasTheGroupLineAtItsPlace)
{
    // The column: margin 8, spacing 4; the check box is 15 high (its box), the group 90 x 70.
    const Rect group{8, 8 + 15 + 4, 8 + 90, 8 + 15 + 4 + 70};
    // The checks below see the outcome; the status adds nothing.
    (void)platform::gdi::InvalidateRect(window_->GetHandle(), nullptr, true);
    // The paint has to happen before the pixels are read.
    Pump();
    platform::gdi::HDC dc = platform::gdi::GetDC(window_->GetHandle());
    // The group spans 8 to 98 across and 27 to 97 down. Four more pixels to the right and below
    // are read, so that the background just outside those edges is in the map too.
    const kvtest::PixelMap pixels = kvtest::PixelsOfDC(dc, Rect{0, 0, group.right + 4, group.bottom + 4});
    // Cleanup: a status here changes nothing the test checks.
    (void)platform::gdi::ReleaseDC(window_->GetHandle(), dc);
    ASSERT_EQ(pixels.width, group.right + 4);
    // Taken at (6, 32), inside the 8-pixel margin left of the group. It must not be black, or the
    // line could not be told from what surrounds it.
    const uint32_t background = pixels.At(group.left - 2, group.top + 5);
    EXPECT_NE(background, 0u);
    // Right and bottom are exclusive: the last line pixels are at x 97 and y 96, and x 98 and y 97
    // are already background. The step of 11 samples x from 8 to 96; checking the pixel on either
    // side shows that the line is one pixel wide on its outer side and sits exactly there.
    for (int32_t x = group.left; x < group.right; x += 11) {
        EXPECT_EQ(pixels.At(x, group.top), 0u) << x;
        EXPECT_EQ(pixels.At(x, group.bottom - 1), 0u) << x;
        EXPECT_EQ(pixels.At(x, group.top - 1), background) << x;
        EXPECT_EQ(pixels.At(x, group.bottom), background) << x;
    }
    for (int32_t y = group.top; y < group.bottom; y += 7) {
        EXPECT_EQ(pixels.At(group.left, y), 0u) << y;
        EXPECT_EQ(pixels.At(group.right - 1, y), 0u) << y;
        EXPECT_EQ(pixels.At(group.left - 1, y), background) << y;
        EXPECT_EQ(pixels.At(group.right, y), background) << y;
    }
}

// ---- the control base's edge cases -----------------------------------------------------------

TEST_F(NativeControlTest, ControlOutsideItsParentIsParkedAndComesBack)
{
    CRadioButton& radio = Control<CRadioButton>(kRadioIDs[0]);
    Rect before;
    EXPECT_TRUE(ui::GetWindowRect(radio.GetNativeWindow(), before));
    Rect inParent;
    radio.GetFrameInParent(inParent);
    const int32_t w = inParent.right - inParent.left, h = inParent.bottom - inParent.top;
    // The four numbers are added to left, top, right and bottom, so moving left and right by the
    // same 1000 shifts the button without resizing it, far beyond the 90-wide group.
    radio.MoveFrameBy({1000, 0, 1000, 0});
    Rect parked;
    EXPECT_TRUE(ui::GetWindowRect(radio.GetNativeWindow(), parked));
    // GetWindowRect answers in screen coordinates, so the client origin is taken off before
    // comparing with the parking place at (4096, 4096). The size is kept while parked.
    Tarvik::Point origin = window_->ClientOrigin();
    EXPECT_EQ(parked.left - origin.x, 4096);
    EXPECT_EQ(parked.top - origin.y, 4096);
    EXPECT_EQ(parked.right - parked.left, w);
    EXPECT_EQ(parked.bottom - parked.top, h);
    // The view's own frame was not changed by the parking, so the opposite shift brings the native
    // window back to where it was.
    radio.MoveFrameBy({-1000, 0, -1000, 0});
    Rect back;
    EXPECT_TRUE(ui::GetWindowRect(radio.GetNativeWindow(), back));
    EXPECT_EQ(back.left, before.left);
    EXPECT_EQ(back.top, before.top);
}

TEST_F(NativeControlTest, SetCursorAnswersTrueWithoutTheClass)
{
    CPushButton& ok = Control<CPushButton>(kOkID);
    // Emptied first, so that an empty log after the message proves the class procedure did not see
    // it; the answer 1 comes from the control.
    AllLog(ok.GetNativeWindow());
    EXPECT_EQ(ui::SendMessage(ok.GetNativeWindow(), ui::kMsgSetCursor, 0, 0), 1);
    EXPECT_TRUE(AllLog(ok.GetNativeWindow()).empty());
}

TEST_F(NativeControlTest, EnabledFollowsEnabledAndActive)
{
    // The native window is enabled only while the control is both enabled and active. The steps
    // turn off one of the two and then cycle the other, to show that neither can undo the other.
    CPushButton& ok = Control<CPushButton>(kOkID);
    const ui::HWND w = ok.GetNativeWindow();
    EXPECT_TRUE(ui::IsWindowEnabled(w));
    ok.Disable();
    EXPECT_FALSE(ui::IsWindowEnabled(w));
    ok.Deactivate();
    ok.Activate();
    EXPECT_FALSE(ui::IsWindowEnabled(w));  // still disabled
    ok.Deactivate();
    ok.Enable();
    EXPECT_FALSE(ui::IsWindowEnabled(w));  // enabled but inactive
    ok.Activate();
    EXPECT_TRUE(ui::IsWindowEnabled(w));
}

// A box that logs the messages its handler table sees and throws on one of them.
std::vector<uint32_t> g_probeSeen;

// What it sees goes into a global because the test reads it after the box has been deleted.
class ProbeBox : public CCheckButton {
public:
    using CCheckButton::CCheckButton;
    ui::LRESULT HandleOtherMessage(const Tarvik::CNativeMessage& r) override
    {
        // Noted before the throw, so the failing message is recorded too.
        g_probeSeen.push_back(r.message);
        if (r.message == ui::kMsgUser + 7)
            throw std::runtime_error("handler failed");
        return CCheckButton::HandleOtherMessage(r);
    }
};

TEST_F(NativeControlTest, HandlerExceptionIsReportedOnceAndAnswersZero)
{
    Tarvik::CViewParams params;
    auto* probe = new ProbeBox(window_.get(), params);
    const ui::HWND w = probe->GetNativeWindow();
    ASSERT_NE(w, nullptr);
    // Discards earlier message boxes, so the count of 1 below is the report of this one exception.
    // The exception must stop inside the window procedure; SendMessage then returns 0 as for an
    // ordinary message.
    ui::TakeMessageBoxLog();
    EXPECT_EQ(ui::SendMessage(w, ui::kMsgUser + 7, 0, 0), 0);
    EXPECT_EQ(ui::TakeMessageBoxLog().size(), 1u);
    // The next message is handled normally.
    EXPECT_EQ(ui::SendMessage(w, kGetCheck, 0, 0), 0);
    EXPECT_TRUE(ui::TakeMessageBoxLog().empty());

    // Release: the class procedure comes back before the window goes, so its last messages
    // reach the class alone.
    ui::test::LogWindowMessages(w, true);
    // Cleared right before the delete, so anything found afterwards would have reached the handler
    // table during destruction.
    g_probeSeen.clear();
    delete probe;
    EXPECT_TRUE(g_probeSeen.empty());
    // The log is looked up by handle and can still be read although the window is gone; the two
    // destruction messages in it show that the class received them.
    const std::vector<uint32_t> log = AllLog(w);
    EXPECT_NE(std::find(log.begin(), log.end(), ui::kMsgDestroy), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), ui::kMsgNcDestroy), log.end());
}

TEST_F(NativeControlTest, NegativeInteriorGivesAZeroSizedWindow)
{
    // Insets wider than the frame.
    class Inset : public CSystemControl {
    public:
        explicit Inset(CView* parent)
            : CSystemControl(parent, Rect{10, 10, 20, 20}, Rect{8, 8, 8, 8}, 0, 0, 0, Tarvik::CFont(), true)
        {
            // The base constructor makes no native window; it has to be asked for here.
            CreateNativeWindow(u"BUTTON", ui::kWsChild, 0, 2, window_handle(parent));
        }
        static ui::HWND window_handle(CView* parent) { return dynamic_cast<Tarvik::CWindow*>(parent)->GetHandle(); }
    };
    auto* inset = new Inset(window_.get());
    Rect r;
    EXPECT_TRUE(ui::GetWindowRect(inset->GetNativeWindow(), r));
    // On creation the window has the full width of the frame, 20 - 10 = 10; the insets are not
    // taken off until the frame is resized.
    EXPECT_EQ(r.right - r.left, 10);
    // The frame shrinks below the insets on both axes.
    inset->ResizeFrame(12, 15);
    // With insets of 8 on each side, 12 - 16 = -4 and 15 - 16 = -1; both are held at 0 instead of
    // giving an inverted rectangle. The window still exists, so its control can be found from the
    // handle.
    EXPECT_TRUE(ui::GetWindowRect(inset->GetNativeWindow(), r));
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.bottom - r.top, 0);
    EXPECT_EQ(CSystemControl::FromWindow(inset->GetNativeWindow()), inset);
    EXPECT_TRUE(CSystemControl::IsControlWindow(inset->GetNativeWindow()));
    EXPECT_FALSE(CSystemControl::IsControlWindow(window_->GetHandle()));
    delete inset;
}

// ---- the native pane host -------------------------------------------------------------------

struct HostCalls {
    std::vector<bool> takeFocus;  // the forward word of each call
    int resigns = 0;
    std::vector<bool> activations;
};
// Global because the callbacks that fill it capture nothing. The test assigns a fresh value before
// it sets them.
HostCalls g_host;

class MenuItemProbe : public Tarvik::CMenuItemTarget {
public:
    void SetEnabled(bool on, uint32_t, uint32_t) override { enabled = on ? 1 : 0; }
    void SetChecked(bool, uint32_t, uint32_t) override {}
    void SetItemText(const Tarvik::CString&, uint32_t, uint32_t) override {}
    // -1 means SetEnabled was not called, so a check for 0 tells an item that was disabled from
    // one that was left alone.
    int enabled = -1;
};

TEST_F(NativeControlTest, HostPaneTakesTabFocusAndClaimsEditCommands)
{
    Tarvik::CViewParams params;
    auto* host = new Tarvik::CSystemPane(window_.get(), params, true);
    host->CreateNativeWindow();
    ASSERT_NE(host->GetNativeWindow(), nullptr);
    // The window procedure is called directly, and the cursor message is answered with 1 as by the
    // other native controls.
    EXPECT_EQ(Tarvik::CSystemPane::SystemPaneWindowProc(host->GetNativeWindow(), ui::kMsgSetCursor, 0, 0), 1);
    g_host = HostCalls{};
    // Both answers of true matter: this one lets Tab stop at the host, the next one says that the
    // focus was taken.
    host->SetTabStopCallback([](uintptr_t) { return true; }, 0);
    host->SetTakeFocusCallback(
        [](bool forward, uintptr_t data) {
            EXPECT_EQ(data, 77u);
            g_host.takeFocus.push_back(forward);
            return true;
        },
        77);
    host->SetResignCallback([](uintptr_t) { ++g_host.resigns; }, 0);

    // Tab in from the last button before it.
    CPushButton& cancel = Control<CPushButton>(kCancelID);
    // The host was added to the window after the layout was built, so it follows Cancel, the
    // layout's last control, in the Tab order.
    ClickOn(cancel);
    Key(kVkTab);
    ASSERT_TRUE(host->IsTarget());
    EXPECT_EQ(g_host.takeFocus, std::vector<bool>{true});

    // While it is the target the eight editing commands are taken and shown disabled.
    recorder_.Clear();
    const uint32_t edits[] = {Tarvik::ids::commandUndo,      Tarvik::ids::commandRedo,      Tarvik::ids::commandCut,
                              Tarvik::ids::commandCopy,      Tarvik::ids::commandPaste,     Tarvik::ids::commandClear,
                              Tarvik::ids::commandSelectAll, Tarvik::ids::commandSelectNone};
    // A true result means that the host took the command itself; the empty command list after the
    // loop confirms that nothing was passed up.
    for (uint32_t id : edits) {
        Tarvik::CCommandMessage command(nullptr, id);
        EXPECT_TRUE(host->DispatchCommand(command)) << id;
        MenuItemProbe item;
        Tarvik::CMenuMessage menu(nullptr, id, &item, 0, 0);
        EXPECT_TRUE(host->DispatchMenu(menu)) << id;
        EXPECT_EQ(item.enabled, 0) << id;
    }
    EXPECT_TRUE(Commands().empty());
    // Another command goes on up.
    Tarvik::CCommandMessage other(nullptr, Tarvik::ids::commandSave);
    host->DispatchCommand(other);
    EXPECT_EQ(Commands(), std::vector<uint32_t>{Tarvik::ids::commandSave});

    // Its own Tab out stays silent; losing the target otherwise calls the resign callback once.
    Key(kVkTab);
    EXPECT_FALSE(host->IsTarget());
    EXPECT_EQ(g_host.resigns, 0);
    // Made the target again so that it can lose it without Tab. The count is still 0 here, so the
    // 1 below comes from this loss alone.
    ASSERT_TRUE(host->MakeTarget(false));
    ASSERT_TRUE(Control<CCheckButton>(kBoxID).MakeTarget(false));
    EXPECT_EQ(g_host.resigns, 1);
    // Not the target: the commands are not taken.
    Tarvik::CCommandMessage undo(nullptr, Tarvik::ids::commandUndo);
    recorder_.Clear();
    host->DispatchCommand(undo);
    EXPECT_EQ(Commands(), std::vector<uint32_t>{Tarvik::ids::commandUndo});
}

// With no parent there is no window to hold a native one, so creation leaves the handle null.
// Showing, hiding and moving the pane must then still work without it.
TEST_F(NativeControlTest, HostPaneWithoutWindowMakesNothing)
{
    Tarvik::CViewParams params;
    Tarvik::CSystemPane loose(nullptr, params, true);
    loose.CreateNativeWindow();
    EXPECT_EQ(loose.GetNativeWindow(), nullptr);
    loose.Show();
    loose.Hide();
    loose.MoveFrameBy({5, 5, 5, 5});
}

// ---- the MDI pane -----------------------------------------------------------------------------

class ProbeMDIPane : public Tarvik::CMDIPane {
public:
    using CMDIPane::CMDIPane;
    // The codes are kept so that the test can compare them; true claims the notification.
    bool HandleNotification(uint32_t code) override
    {
        codes.push_back(code);
        return true;
    }
    // Matches both the key code and the character, since a key press and its character arrive as
    // separate messages and both have to be kept from the client.
    bool HandleKey(Tarvik::CKeyboardMessage& msg) override
    {
        return msg.key.virtualKey == 'K' || msg.key.character == 'k' || msg.key.character == 'K';
    }
    std::vector<uint32_t> codes;
};

TEST_F(NativeControlTest, MDIPaneClientFollowsThePane)
{
    Tarvik::CViewParams params;
    params.width = 120;
    params.height = 80;
    // The client window exists as soon as the constructor returns; unlike the host pane above, no
    // separate creation call is needed.
    auto* pane = new ProbeMDIPane(window_.get(), params, true);
    const ui::HWND client = pane->GetClientWindow();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(pane->GetNativeHandle(), client);
    // A layout would ask for these with "view_target" and "view_bullseye".
    pane->SetTargetOptions(true, true, false);
    ui::test::LogWindowMessages(client, true);

    // Hidden with the pane, shown with it.
    pane->Hide();
    EXPECT_FALSE(ui::IsWindowVisible(client));
    pane->Show();
    EXPECT_TRUE(ui::IsWindowVisible(client));
    // An inactive window keeps its client enabled.
    pane->Deactivate();
    EXPECT_TRUE(ui::IsWindowEnabled(client));
    pane->Activate();
    // Disabling the pane does reach the client, whereas deactivating it did not. A push button
    // goes disabled in both cases.
    pane->Disable();
    EXPECT_FALSE(ui::IsWindowEnabled(client));
    pane->Enable();
    EXPECT_TRUE(ui::IsWindowEnabled(client));

    // The focus on the client makes the pane the target.
    ui::SetFocus(client);
    Pump();
    EXPECT_TRUE(pane->IsTarget());

    // A key the target handles never reaches the client, nor its character; others do.
    AllLog(client);
    // The pane must be the target by now, because keys are offered to the target before the client
    // sees them.
    Key('K');
    std::vector<uint32_t> log = InputLog(client);
    EXPECT_EQ(std::count(log.begin(), log.end(), ui::kMsgKeyDown), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), ui::kMsgChar), 0);
    Key('J');
    log = InputLog(client);
    EXPECT_EQ(std::count(log.begin(), log.end(), ui::kMsgKeyDown), 1);

    // An Alt key shows the window's keyboard cues, handled or not.
    window_->SetAcceleratorsShown(false);
    // Ensures the cues are off beforehand, so that finding them on can only come from the Alt key
    // sent next. In its last parameter bit 29 says that Alt is down and the low 1 is the repeat
    // count.
    ASSERT_FALSE(window_->AreAcceleratorsShown());
    ui::SendMessage(client, ui::kMsgSysKeyDown, 'J', 1 | (1 << 29));
    EXPECT_TRUE(window_->AreAcceleratorsShown());

    // A click goes straight to the client, even past a target that will not resign.
    auto* stubborn = new StubbornPane(window_.get());
    ASSERT_TRUE(stubborn->MakeTarget(false));
    AllLog(client);
    ui::SendMessage(client, ui::kMsgLButtonDown, 0, 0);
    // The opposite of the push button, whose class gets nothing while such a pane is the target.
    EXPECT_EQ(InputLog(client), std::vector<uint32_t>{ui::kMsgLButtonDown});

    // A notification of the client reaches the pane through the window's WM_COMMAND.
    ui::SendMessage(window_->GetHandle(), ui::kMsgCommand, (5u << 16) | 0x6469, reinterpret_cast<ui::LPARAM>(client));
    // The code is the high word of the first parameter, 5 here; the client's handle in the last
    // parameter leads to the pane. A single entry also shows that nothing earlier in the test sent
    // a notification.
    EXPECT_EQ(pane->codes, std::vector<uint32_t>{5});
    ui::test::LogWindowMessages(client, false);
}

}  // namespace nativecontroltest
