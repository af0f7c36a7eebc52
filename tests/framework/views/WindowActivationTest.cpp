// Windows sharing activation over real headless native windows: documents with their
// palettes, popups, modal dialogs over disabled owners, application deactivation, and
// the keys a window answers itself (Return, Escape, hot keys, the close keys).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/process/CProcess.h"
#include "framework/process/Framework.h"
#include "framework/process/Messages.h"
#include "framework/views/CButtonControl.h"
#include "framework/views/CWindow.h"
#include "framework/views/WindowHooks.h"
#include "platform/ui/Mdi.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/views/ViewTestWindow.h"

namespace WindowActivationTests {

namespace ui = platform::ui;
using Tarvik::CKeyboardMessage;
using Tarvik::CWindow;
using Tarvik::CWindowState;
using Tarvik::Rect;

constexpr uint32_t kTargetable = Tarvik::kWin_CanBullseye;

std::unique_ptr<CWindow> StartWindow(Tarvik::CExecutable* owner, int32_t style, uint32_t features)
{
    auto window = std::make_unique<CWindow>(owner, style, features, CWindowState(), 0, false);
    window->Start();
    return window;
}

std::vector<int32_t> FrameOf(const Rect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

std::vector<int32_t> FrameOf(const Tarvik::CView& view)
{
    Rect r;
    view.GetFrameInParent(r);
    return FrameOf(r);
}

void PumpMessages()
{
    ui::Msg msg;
    for (int i = 0; i < 1000 && ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove); ++i) {
        ui::TranslateMessage(msg);
        ui::DispatchMessage(msg);
    }
}

// A push button as the window's button list sees it.
class TestButton : public kvtest::ChildPane, public Tarvik::CWindowButton, public Tarvik::CButtonControl {
public:
    TestButton(const Rect& frame, bool isDefault, bool isCancel)
        : ChildPane(frame, 0, 0, 0), isDefault_(isDefault), isCancel_(isCancel)
    {
        SetTargetOptions(true, true, true);
    }
    bool IsDefault() override { return isDefault_; }
    bool IsCancel() override { return isCancel_; }
    void SetDefault(bool on) override { isDefault_ = on; }
    void SetCancel(bool on) override { isCancel_ = on; }
    void DrawAsDefault(bool on) override { drawnAsDefault = on; }
    Tarvik::CButtonControl& GetButtonControl() override { return *this; }
    bool IsPushButton() override { return true; }
    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    Tarvik::EButtonValue GetValue() override { return Tarvik::kButtonOff; }
    void SetValue(Tarvik::EButtonValue /*value*/) override {}
    bool Click() override
    {
        ++clicks;
        return true;
    }

    int clicks = 0;
    bool drawnAsDefault = false;

private:
    bool isDefault_;
    bool isCancel_;
};

// A pane with a mnemonic that counts the hot keys it gets.
class TestHotKeyPane : public kvtest::ChildPane, public Tarvik::CHotKeyPane {
public:
    explicit TestHotKeyPane(uint32_t key) : ChildPane(Rect{0, 0, 10, 10}, 0, 0, 0), key_(key) {}
    uint32_t GetHotKey() override { return key_; }
    bool HandleHotKey() override
    {
        ++hits;
        return true;
    }

    int hits = 0;

private:
    uint32_t key_;
};

class WindowActivationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The modifier keys come from the window system's key state.
        Tarvik::InitFramework();
        ui::test::ResetInput();
    }
    void TearDown() override
    {
        ui::test::ResetInput();
        PumpMessages();
    }

    // The suspend and resume passes run over the process's executables.
    Tarvik::CProcess process_;
};

// A document and its palette look active together, moving between them keeps both,
// and an unrelated document takes the look from both.
TEST_F(WindowActivationTest, PalettesShareTheirDocumentsActivation)
{
    auto document = StartWindow(&process_, Tarvik::kWin_Document, 0);
    auto palette = StartWindow(document.get(), Tarvik::kWin_Palette, 0);
    auto other = StartWindow(&process_, Tarvik::kWin_Document, 0);
    enum Which { kDocument, kPalette, kOther };
    CWindow* windows[] = {document.get(), palette.get(), other.get()};
    const struct {
        Which activate;
        bool documentActive, paletteActive, otherActive;
    } steps[] = {
        {kDocument, true, true, false}, {kPalette, true, true, false}, {kOther, false, false, true},
        {kPalette, true, true, false},  {kOther, false, false, true},  {kDocument, true, true, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        ui::SetActiveWindow(windows[steps[i].activate]->GetHandle());
        PumpMessages();
        ASSERT_EQ(ui::GetActiveWindow(), windows[steps[i].activate]->GetHandle());
        EXPECT_EQ(document->IsActive(), steps[i].documentActive);
        EXPECT_EQ(palette->IsActive(), steps[i].paletteActive);
        EXPECT_EQ(other->IsActive(), steps[i].otherActive);
    }
}

// A popup taking the activation leaves the look where it was, on both sides.
TEST_F(WindowActivationTest, PopupNeverTakesTheActivationLook)
{
    auto document = StartWindow(&process_, Tarvik::kWin_Document, 0);
    auto palette = StartWindow(document.get(), Tarvik::kWin_Palette, 0);
    ui::SetActiveWindow(document->GetHandle());
    PumpMessages();
    auto popup = StartWindow(document.get(), Tarvik::kWin_Popup, 0);
    ui::SetActiveWindow(popup->GetHandle());
    PumpMessages();
    ASSERT_EQ(ui::GetActiveWindow(), popup->GetHandle());
    EXPECT_TRUE(document->IsActive());
    EXPECT_TRUE(palette->IsActive());
    ui::SetActiveWindow(document->GetHandle());
    PumpMessages();
    EXPECT_TRUE(document->IsActive());
    EXPECT_TRUE(popup->IsActive());
}

// A modal dialog that loses the activation to its disabled owner posts itself an
// activation and takes it back; its owner's palette is disabled with the owner.
TEST_F(WindowActivationTest, ModalDialogTakesTheActivationBackFromItsDisabledOwner)
{
    auto document = StartWindow(&process_, Tarvik::kWin_Document, 0);
    auto palette = StartWindow(document.get(), Tarvik::kWin_Palette, 0);
    auto dialog = StartWindow(document.get(), Tarvik::kWin_Dialog, Tarvik::kWin_CanMove);
    PumpMessages();
    ASSERT_FALSE(ui::IsWindowEnabled(document->GetHandle()));
    EXPECT_FALSE(ui::IsWindowEnabled(palette->GetHandle()));
    ui::SetActiveWindow(dialog->GetHandle());
    PumpMessages();

    ui::SetActiveWindow(document->GetHandle());
    EXPECT_FALSE(document->IsActive());
    ui::Msg posted;
    ASSERT_TRUE(ui::PeekMessage(posted, dialog->GetHandle(), ui::kMsgActivate, ui::kMsgActivate, 0));
    EXPECT_EQ(posted.wParam, ui::WPARAM{ui::kWaActive});
    EXPECT_EQ(posted.lParam, 0);
    PumpMessages();
    EXPECT_EQ(ui::GetActiveWindow(), dialog->GetHandle());
    EXPECT_TRUE(dialog->IsActive());
    EXPECT_FALSE(document->IsActive());

    // Hidden, the dialog gives its owner back the activation and lets it keep it.
    dialog->Hide();
    PumpMessages();
    EXPECT_TRUE(ui::IsWindowEnabled(document->GetHandle()));
    EXPECT_TRUE(ui::IsWindowEnabled(palette->GetHandle()));
    EXPECT_EQ(ui::GetActiveWindow(), document->GetHandle());
    EXPECT_TRUE(document->IsActive());
}

// Losing the application hides floating palettes but not topmost ones; the next
// activation shows them again, active with their document.
TEST_F(WindowActivationTest, ApplicationDeactivationHidesFloatingWindowsUntilTheNextActivation)
{
    auto document = StartWindow(&process_, Tarvik::kWin_Document, 0);
    auto palette = StartWindow(document.get(), Tarvik::kWin_Palette, 0);
    auto topmost = StartWindow(document.get(), 11, 0);
    ui::SetActiveWindow(document->GetHandle());
    PumpMessages();
    ASSERT_TRUE(palette->IsActive());
    const bool topmostWasActive = topmost->IsActive();

    Tarvik::SetThemeChangePending(true);
    ui::test::DeactivateApp();
    PumpMessages();
    EXPECT_FALSE(process_.IsAppActive());
    EXPECT_FALSE(ui::IsWindowVisible(palette->GetHandle()));
    EXPECT_FALSE(palette->IsActive());
    EXPECT_FALSE(document->IsActive());
    EXPECT_TRUE(ui::IsWindowVisible(topmost->GetHandle()));
    EXPECT_EQ(topmost->IsActive(), topmostWasActive);

    ui::SetActiveWindow(document->GetHandle());
    PumpMessages();
    EXPECT_TRUE(process_.IsAppActive());
    EXPECT_FALSE(Tarvik::IsThemeChangePending());
    EXPECT_TRUE(ui::IsWindowVisible(palette->GetHandle()));
    EXPECT_EQ(ui::GetActiveWindow(), document->GetHandle());
    EXPECT_TRUE(document->IsActive());
    EXPECT_TRUE(palette->IsActive());
    EXPECT_EQ(palette->GetStateBits() & (CWindow::kState_HiddenByDeactivation | CWindow::kState_ActiveAtDeactivation),
              0u);
}

ui::HWND g_activationMdiClient = nullptr;

// An MDI client's activation moves the look from one document to the other.
TEST_F(WindowActivationTest, MdiActivationMovesTheLookBetweenDocuments)
{
    Tarvik::CWindowHooks& hooks = Tarvik::GetWindowHooks();
    const Tarvik::CWindowHooks saved = hooks;
    hooks.mdiClientOf = [](CWindow&) { return g_activationMdiClient; };
    auto frame = StartWindow(&process_, Tarvik::kWin_Document, 0);
    g_activationMdiClient = ui::CreateWindowEx(0, ui::kMdiClientClassName, u"", ui::kWsChild | ui::kWsVisible, 0, 0,
                                               300, 300, frame->GetHandle(), 0, nullptr, nullptr);
    ASSERT_NE(g_activationMdiClient, nullptr);
    auto first = StartWindow(frame.get(), Tarvik::kWin_MDIDocument, Tarvik::kWin_OpenHidden);
    auto second = StartWindow(frame.get(), Tarvik::kWin_MDIDocument, Tarvik::kWin_OpenHidden);
    first->Show();
    second->Show();
    ui::SendMessage(g_activationMdiClient, ui::kMsgMdiActivate, reinterpret_cast<ui::WPARAM>(first->GetHandle()), 0);
    EXPECT_TRUE(first->IsActive());
    ui::SendMessage(g_activationMdiClient, ui::kMsgMdiActivate, reinterpret_cast<ui::WPARAM>(second->GetHandle()), 0);
    EXPECT_FALSE(first->IsActive());
    EXPECT_TRUE(second->IsActive());
    first.reset();
    second.reset();
    frame.reset();
    g_activationMdiClient = nullptr;
    hooks = saved;
}

ui::LRESULT SilentProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return ui::DefWindowProc(window, message, wParam, lParam);
}

// A document's MDI activation brings its views to the native window's size, even one the
// framework did not see change.
TEST_F(WindowActivationTest, MdiActivationBringsTheViewsToTheNativeSize)
{
    auto document = StartWindow(&process_, Tarvik::kWin_Document, 0);
    const int32_t width = document->FrameWidth(), height = document->FrameHeight();
    ASSERT_GT(width, 30);
    ASSERT_GT(height, 20);
    // Shrunk while the framework's procedure is away: the views keep the old size.
    const ui::HWND handle = document->GetHandle();
    const intptr_t framework = ui::SetWindowLongPtr(handle, ui::kGwlpWndProc, reinterpret_cast<intptr_t>(&SilentProc));
    ui::Rect outer;
    ASSERT_TRUE(ui::GetWindowRect(handle, outer));
    ASSERT_TRUE(ui::MoveWindow(handle, outer.left, outer.top, outer.right - outer.left - 30,
                               outer.bottom - outer.top - 20, false));
    (void)ui::SetWindowLongPtr(handle, ui::kGwlpWndProc, framework);
    ASSERT_EQ(document->FrameWidth(), width);
    ui::SendMessage(handle, ui::kMsgMdiActivate, 0, 0);
    EXPECT_EQ(document->FrameWidth(), width - 30);
    EXPECT_EQ(document->FrameHeight(), height - 20);
}

// Return clicks the focused push button before the designated default; Escape the
// cancel button; the button drawn as default follows the target.
TEST_F(WindowActivationTest, ReturnAndEscapeClickTheWindowsButtons)
{
    auto window = StartWindow(&process_, Tarvik::kWin_Dialog, Tarvik::kWin_CanMove | kTargetable);
    auto* okButton = new TestButton(Rect{10, 10, 60, 30}, true, false);
    auto* cancelButton = new TestButton(Rect{70, 10, 120, 30}, false, true);
    auto* otherButton = new TestButton(Rect{130, 10, 180, 30}, false, false);
    for (TestButton* b : {okButton, cancelButton, otherButton}) {
        window->AppendSubview(b);
        window->AddButton(b);
    }
    ui::SetActiveWindow(window->GetHandle());
    PumpMessages();
    enum Target { kWindowItself, kOther };
    const struct {
        Target target;
        uint32_t character;
        TestButton* clicked;
        TestButton* drawnAsDefault;
    } cases[] = {
        {kWindowItself, 13, okButton, okButton},
        {kOther, 13, otherButton, otherButton},
        {kWindowItself, 27, cancelButton, okButton},
        {kOther, 27, cancelButton, otherButton},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " " << c.character);
        ASSERT_TRUE(c.target == kOther ? otherButton->MakeTarget(false) : window->MakeTarget(true));
        for (TestButton* b : {okButton, cancelButton, otherButton})
            b->clicks = 0;
        ui::SendMessage(window->GetHandle(), ui::kMsgChar, c.character, 1);
        for (TestButton* b : {okButton, cancelButton, otherButton}) {
            EXPECT_EQ(b->clicks, b == c.clicked ? 1 : 0);
            EXPECT_EQ(b->drawnAsDefault, b == c.drawnAsDefault);
        }
    }
}

// Designating a default or cancel button takes the role from every other listed
// button; swapping exchanges the two buttons' frames.
TEST_F(WindowActivationTest, DefaultAndCancelRolesMoveBetweenListedButtons)
{
    auto window = StartWindow(&process_, Tarvik::kWin_Dialog, Tarvik::kWin_CanMove | kTargetable);
    const Rect firstFrame{10, 10, 60, 30}, secondFrame{70, 40, 140, 70};
    auto* first = new TestButton(firstFrame, true, false);
    auto* second = new TestButton(secondFrame, false, true);
    for (TestButton* b : {first, second}) {
        window->AppendSubview(b);
        window->AddButton(b);
    }
    EXPECT_TRUE(first->drawnAsDefault);
    window->SetDefaultButton(second);
    EXPECT_FALSE(first->IsDefault());
    EXPECT_TRUE(second->IsDefault());
    EXPECT_FALSE(first->drawnAsDefault);
    EXPECT_TRUE(second->drawnAsDefault);
    window->SetCancelButton(first);
    EXPECT_TRUE(first->IsCancel());
    EXPECT_FALSE(second->IsCancel());
    EXPECT_EQ(window->GetCancelButton(), &first->GetButtonControl());

    window->SwapDefaultAndCancel();
    EXPECT_EQ(FrameOf(*first), FrameOf(secondFrame));
    EXPECT_EQ(FrameOf(*second), FrameOf(firstFrame));

    // A hidden button is no usable default; removing the default leaves none drawn.
    second->Hide();
    EXPECT_EQ(window->GetDefaultButton(), nullptr);
    window->RemoveButton(second);
    EXPECT_FALSE(first->drawnAsDefault);
}

// A hot key is ignored while the underlines are hidden and works once Alt shows them;
// letters match in either case.
TEST_F(WindowActivationTest, HotKeysWorkOnlyAfterAltShowsTheUnderlines)
{
    auto window = StartWindow(&process_, Tarvik::kWin_Document, kTargetable);
    auto* pane = new TestHotKeyPane('O');
    window->AppendSubview(pane);
    window->AddHotKeyPane(pane);
    ui::SetActiveWindow(window->GetHandle());
    PumpMessages();
    ASSERT_TRUE(window->MakeTarget(true));
    window->SetAcceleratorsShown(false);
    ASSERT_FALSE(window->AreAcceleratorsShown());

    ui::SendMessage(window->GetHandle(), ui::kMsgChar, 'o', 1);
    EXPECT_EQ(pane->hits, 0);
    ui::SendMessage(window->GetHandle(), ui::kMsgSysKeyDown, ui::kVkMenu, 1 | (1 << 29));
    EXPECT_TRUE(window->AreAcceleratorsShown());
    ui::SendMessage(window->GetHandle(), ui::kMsgChar, 'o', 1);
    EXPECT_EQ(pane->hits, 1);
    ui::SendMessage(window->GetHandle(), ui::kMsgChar, 'p', 1);
    EXPECT_EQ(pane->hits, 1);
}

// The process offers keys no window took to the floating windows' hot keys, and a
// palette follows its document's underlines.
TEST_F(WindowActivationTest, ProcessOffersUnhandledKeysToFloatingHotKeys)
{
    auto document = StartWindow(&process_, Tarvik::kWin_Document, 0);
    auto palette = StartWindow(document.get(), Tarvik::kWin_Palette, 0);
    auto* pane = new TestHotKeyPane('k');
    palette->AppendSubview(pane);
    palette->AddHotKeyPane(pane);
    ui::SetActiveWindow(document->GetHandle());
    PumpMessages();
    document->SetAcceleratorsShown(false);
    EXPECT_FALSE(palette->AreAcceleratorsShown());
    ASSERT_TRUE(process_.BecomeTarget(true));

    CKeyboardMessage key(ui::kMsgSysChar, 'K', 1, false);
    EXPECT_FALSE(process_.DispatchKey(key));
    EXPECT_EQ(pane->hits, 0);
    // A palette started now takes its document's hidden underlines.
    auto late = StartWindow(document.get(), Tarvik::kWin_Palette, 0);
    EXPECT_FALSE(late->AreAcceleratorsShown());
    document->SetAcceleratorsShown(true);
    EXPECT_TRUE(palette->AreAcceleratorsShown());
    EXPECT_TRUE(process_.DispatchKey(key));
    EXPECT_EQ(pane->hits, 1);
}

// Ctrl+F4 closes an owned window and Alt+F4 an unowned one; the other modifier and a
// repeated key-down do nothing.
TEST_F(WindowActivationTest, CloseKeysFollowTheWindowsOwner)
{
    // An owner that takes no target would refuse its owned window the target.
    auto owner = StartWindow(&process_, Tarvik::kWin_Document, kTargetable);
    const struct {
        bool owned;
        uint32_t modifier;
        bool closes;
    } cases[] = {
        {true, ui::kVkControl, true},
        {true, ui::kVkMenu, false},
        {false, ui::kVkMenu, true},
        {false, ui::kVkControl, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.owned << " " << c.modifier);
        auto window = StartWindow(c.owned ? static_cast<Tarvik::CExecutable*>(owner.get()) : &process_,
                                  Tarvik::kWin_Document, kTargetable);
        ASSERT_EQ(window->GetOwnerHandle() != nullptr, c.owned);
        ui::SetActiveWindow(window->GetHandle());
        PumpMessages();
        ASSERT_TRUE(window->IsTarget());
        window->ResetKeyRepeat();
        ui::test::KeyDown(c.modifier);
        ui::test::KeyDown(ui::kVkF4);
        PumpMessages();
        EXPECT_EQ(window->IsStopRequested(), c.closes);
        window->SetStopRequestedSelf(false);
        // Held down, F4 repeats; a repeat closes nothing.
        ui::test::KeyDown(ui::kVkF4);
        PumpMessages();
        EXPECT_FALSE(window->IsStopRequested());
        ui::test::KeyUp(ui::kVkF4);
        ui::test::KeyUp(c.modifier);
        PumpMessages();
    }
}

}  // namespace WindowActivationTests
