// Popups: the list of open popups, the process's press filter, Return and Escape, the
// closing notice to the owner, cancel mode and placement at an anchor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/process/ViewLayer.h"
#include "framework/process/Framework.h"
#include "framework/views/CPopup.h"
#include "framework/views/CWindow.h"
#include "framework/views/WindowLayer.h"
#include "platform/ui/Ui.h"
#include "tests/framework/views/ViewTestWindow.h"

namespace popuptest {

namespace ui = platform::ui;
using Tarvik::CPopup;
using Tarvik::CWindow;

// A view that popups open for: it records the keys and commands that reach it.
class OwnerPane : public kvtest::ChildPane {
public:
    explicit OwnerPane(const ui::Rect& frame) : ChildPane(frame, 0, 0, 0) {}
    // Returning true ends a key's journey here, so a character in keys shows that the popup handed
    // the key on to its owner instead of acting on it.
    bool HandleKey(Tarvik::CKeyboardMessage& msg) override
    {
        keys.push_back(msg.key.character);
        return true;
    }
    bool HandleCommand(Tarvik::CCommandMessage& msg) override
    {
        // Other commands are answered with true as well but leave no trace, so closedBy holds
        // closing notices alone, in the order they arrived.
        if (msg.id == Tarvik::ids::messagePopupClosed)
            closedBy.push_back(msg.sender);
        return true;
    }

    std::vector<uint32_t> keys;
    // The senders are compared by address and are not dereferenced in these tests, so an entry may
    // outlive its popup.
    std::vector<Tarvik::CMessenger*> closedBy;
};

// A popup with no parent window, a fixed answer for outside clicks and a fixed size, so that a
// test can work out both the filter's result and the placement by hand.
class TestPopup : public CPopup {
public:
    TestPopup(Tarvik::CView* owner, bool passes, uint32_t features = Tarvik::kWin_NoFeatures)
        : CPopup(nullptr, owner, features), passes_(passes)
    {
    }
    // With true, an outside press closes the popups it leaves and still goes on to its window.
    // With false, an outside press closes the newest popup and is swallowed.
    bool PassesOutsideClicks() override { return passes_; }
    Tarvik::Point GetPopupSize() override { return {40, 30}; }

private:
    bool passes_;
};

// Builds a left-button press as the message loop would hand it over. The point is in screen
// coordinates, so callers convert from window coordinates first.
ui::Msg PressAt(ui::HWND window, const ui::Point& screen)
{
    ui::Msg msg;
    msg.window = window;
    msg.message = ui::kMsgLButtonDown;
    msg.pt = screen;
    return msg;
}

class PopupTest : public ::testing::Test {
protected:
    // The press filter finds the clicked framework window through what the framework's start
    // installs: without it here the suite passed only after another suite had started it.
    void SetUp() override
    {
        Tarvik::InitFramework();
        Tarvik::InstallWindowLayer();
    }
    // The list of open popups belongs to the process and outlives a test, so it is emptied here to
    // keep one test's popups out of the next one's list.
    void TearDown() override { CPopup::DismissAll(false); }
};

TEST_F(PopupTest, PressFilterClosesThePopupsTheClickLeaves)
{
    // kOnOwner and kElsewhere both press in the document's window. The point alone tells them
    // apart, so the filter has to look below the window at the view that was hit.
    enum Clicked { kNone, kFirst, kSecond, kOnOwner, kElsewhere };
    const struct {
        const char* name;
        bool newestPasses;
        Clicked clicked;
        // goesOn is the filter's expected answer, true when the press may still reach its window.
        // For a press in the first popup the row expects true, true, false: the second closes, the
        // first stays open and the press goes on.
        bool goesOn, firstOpen, secondOpen;
    } cases[] = {
        {"no window", true, kNone, true, false, false},
        {"in the first", true, kFirst, true, true, false},
        {"in the newest", true, kSecond, true, true, true},
        {"on the newest's owner", true, kOnOwner, true, true, true},
        {"elsewhere in a window", true, kElsewhere, true, false, false},
        // The newest popup alone closes and the press ends there.
        {"refused, in the first", false, kFirst, false, true, false},
        {"refused, no window", false, kNone, false, true, false},
        {"refused, in the newest", false, kSecond, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The document is declared before the popups, so it is destroyed after them and the owner
        // panes outlive the popups that point to them.
        std::unique_ptr<CWindow> document(
            new CWindow(nullptr, Tarvik::kWin_Document, Tarvik::kWin_NoFeatures, Tarvik::CWindowState(), 0, false));
        document->Start();
        auto* ownerOfFirst = new OwnerPane({0, 0, 20, 20});
        auto* ownerOfSecond = new OwnerPane({30, 0, 50, 20});
        document->AppendSubview(ownerOfFirst);
        document->AppendSubview(ownerOfSecond);
        TestPopup first(ownerOfFirst, true);
        TestPopup second(ownerOfSecond, c.newestPasses);
        // The list follows the order of starting, so the first popup must start before the second
        // to be the oldest.
        first.Start();
        second.Start();
        ASSERT_EQ(CPopup::GetOldestPopup(), &first);
        ASSERT_EQ(CPopup::GetNewestPopup(), &second);
        EXPECT_TRUE(CPopup::IsPopupOwner(ownerOfSecond));

        // A null window stands for a press that hit no framework window. The far-off point is
        // replaced in the two cases that press in the document.
        ui::HWND window = nullptr;
        Tarvik::Point screen{-5000, -5000};
        Tarvik::Point origin;
        if (c.clicked == kFirst) {
            window = first.GetHandle();
        } else if (c.clicked == kSecond) {
            window = second.GetHandle();
        } else if (c.clicked == kOnOwner || c.clicked == kElsewhere) {
            window = document->GetHandle();
            // Inside the second owner pane, or in the window's free strip right of both panes.
            const Tarvik::Point local = c.clicked == kOnOwner ? Tarvik::Point{35, 5} : Tarvik::Point{70, 5};
            // Comparing two truth values checks both cases at once: 35, 5 must hit the second
            // pane, and 70, 5 must miss it. Otherwise the two rows would test the same thing.
            ASSERT_EQ(document->HitTest(local) == ownerOfSecond, c.clicked == kOnOwner);
            document->GetOffsetToScreen(origin);
            screen = {origin.x + local.x, origin.y + local.y};
        }
        ASSERT_TRUE(Tarvik::IsPopupOpen());
        EXPECT_EQ(Tarvik::OfferPressToPopups(window, PressAt(window, screen)), c.goesOn);
        EXPECT_EQ(first.IsRunning(), c.firstOpen);
        EXPECT_EQ(second.IsRunning(), c.secondOpen);
        EXPECT_EQ(Tarvik::IsPopupOpen(), c.firstOpen || c.secondOpen);
        // The newest popup left is the second if it survived, else the first, else none.
        EXPECT_EQ(CPopup::GetNewestPopup(), c.secondOpen ? &second : c.firstOpen ? &first : nullptr);
        // Some rows leave one or both popups running. They are closed here because the next row
        // expects its own first popup to be the oldest.
        CPopup::DismissAll(false);
    }
}

// A control character alone does not close a popup; the virtual key must match it. Ctrl+[ also
// produces character 27, but with key 0xDB, so it goes to the owner, as do 13 from M and 3 from C.
// A hidden popup passes on even a real Escape.
TEST_F(PopupTest, ReturnAndEscapeCloseAShownPopupOnly)
{
    // Virtual keys: Escape 0x1B, Return 0x0D, Cancel 0x03, M, C, and '[' (0xDB).
    const struct {
        uint32_t character, virtualKey;
        bool hidden, closes;
    } cases[] = {
        {27, 0x1B, false, true}, {27, 0xDB, false, false}, {13, 0x0D, false, true},  {13, 'M', false, false},
        {3, 0x03, false, true},  {3, 'C', false, false},   {'a', 'A', false, false}, {27, 0x1B, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.character) + "/" + std::to_string(c.virtualKey));
        OwnerPane owner({0, 0, 10, 10});
        // A popup opened hidden is running and on the list but not shown, which is the state the
        // last row needs.
        TestPopup popup(&owner, true, c.hidden ? uint32_t{Tarvik::kWin_OpenHidden} : 0u);
        popup.Start();
        ASSERT_EQ(popup.IsShown(), !c.hidden);
        Tarvik::CKeyboardMessage key(ui::kMsgChar, c.character, 1, false);
        // The message is built from a character without its key, so the virtual key is filled in
        // by hand before the dispatch.
        key.key.virtualKey = c.virtualKey;
        // True in every row: either the popup takes the key for closing, or the owner's HandleKey
        // answers true.
        EXPECT_TRUE(popup.DispatchKey(key));
        EXPECT_EQ(popup.IsStopRequested(), c.closes);
        // The key has one receiver: a closing key must not reach the owner too, and another key
        // must reach it exactly once.
        EXPECT_EQ(owner.keys, c.closes ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.character});
        // The run loop's pass stops a popup that asked for it.
        popup.RunOnce(nullptr);
        EXPECT_EQ(popup.IsRunning(), !c.closes);
        EXPECT_EQ(CPopup::AnyPopupOpen(), !c.closes);
        popup.Stop();
    }
}

// Three ways of closing must end alike: the popup stopped and off the list, its view no longer a
// popup owner, and exactly one notice sent to that view.
TEST_F(PopupTest, ClosingTellsTheOwnerAndLeavesTheList)
{
    OwnerPane owner({0, 0, 10, 10});
    auto closeOne = [](CPopup& popup) { popup.Stop(); };
    auto closeAll = [](CPopup&) { EXPECT_TRUE(CPopup::DismissAll(true)); };
    auto cancelMode = [](CPopup& popup) {
        // A window told to cancel its modes hides every popup and asks each to stop.
        ui::SendMessage(popup.GetHandle(), ui::kMsgCancelMode, 0, 0);
        EXPECT_FALSE(popup.IsShown());
        EXPECT_TRUE(popup.IsStopRequested());
        popup.RunOnce(nullptr);
    };
    // Each lambda has a type of its own, so they are wrapped in std::function to share one
    // initializer list.
    for (const auto& close : {std::function<void(CPopup&)>(closeOne), std::function<void(CPopup&)>(closeAll),
                              std::function<void(CPopup&)>(cancelMode)}) {
        // The owner is shared by all three rounds, so notices from the round before must go before
        // the exact comparison below.
        owner.closedBy.clear();
        TestPopup popup(&owner, true);
        popup.Start();
        EXPECT_TRUE(CPopup::IsPopupOwner(&owner));
        close(popup);
        EXPECT_FALSE(popup.IsRunning());
        EXPECT_FALSE(CPopup::AnyPopupOpen());
        EXPECT_FALSE(CPopup::IsPopupOwner(&owner));
        EXPECT_EQ(owner.closedBy, std::vector<Tarvik::CMessenger*>{&popup});
    }
    // With nothing open there is nothing to close, and the answer is false; closeAll above gets
    // true for one open popup.
    EXPECT_FALSE(CPopup::DismissAll(true));
}

TEST_F(PopupTest, DismissThroughAndOthersStopNewestFirst)
{
    OwnerPane owner({0, 0, 10, 10});
    std::vector<std::unique_ptr<TestPopup>> popups;
    // Destroying the old popups and starting new ones comes before the notices are cleared, so
    // that any notice from the previous round's leftovers is not counted in the new one.
    auto openThree = [&] {
        popups.clear();
        for (int i = 0; i < 3; ++i) {
            popups.emplace_back(new TestPopup(&owner, true));
            popups.back()->Start();
        }
        owner.closedBy.clear();
    };
    openThree();
    // Closes from the newest down to the given popup, that one included. With 0, 1 and 2 open,
    // naming 1 sends notices from 2 and then 1, and leaves 0 as the newest.
    EXPECT_TRUE(CPopup::DismissThrough(popups[1].get(), false));
    EXPECT_EQ(owner.closedBy, (std::vector<Tarvik::CMessenger*>{popups[2].get(), popups[1].get()}));
    EXPECT_EQ(CPopup::GetNewestPopup(), popups[0].get());
    openThree();
    CPopup::DismissAll(false);
    EXPECT_EQ(owner.closedBy, (std::vector<Tarvik::CMessenger*>{popups[2].get(), popups[1].get(), popups[0].get()}));
    openThree();
    // The named popup is skipped while the rest close newest first: 2, then 0. Popup 1 is then
    // both the oldest and the newest.
    EXPECT_TRUE(CPopup::DismissOthers(popups[1].get(), false));
    EXPECT_EQ(owner.closedBy, (std::vector<Tarvik::CMessenger*>{popups[2].get(), popups[0].get()}));
    EXPECT_EQ(CPopup::GetOldestPopup(), popups[1].get());
    EXPECT_EQ(CPopup::GetNewestPopup(), popups[1].get());
    EXPECT_FALSE(CPopup::DismissOthers(popups[1].get(), false));
}

// The point at the fractions fx, fy of the popup's size lands on the anchor. In the first row 40 *
// 0.5 = 20 and 30 * 1.0 = 30, so an anchor of 200, 100 puts the top left at 180, 70.
TEST_F(PopupTest, OpenAtPlacesTheFractionPointOnTheAnchor)
{
    const struct {
        Tarvik::Point anchor;
        double fx, fy;
        Tarvik::RoundingFunction rounding;
    } cases[] = {
        {{200, 100}, 0.5, 1.0, nullptr},
        {{10, 20}, 0.25, 0.5, [](double v) { return std::round(v); }},
        {{-7, 3}, 0.3, 0.1, [](double v) { return std::ceil(v); }},
    };
    for (const auto& c : cases) {
        OwnerPane owner({0, 0, 10, 10});
        TestPopup popup(&owner, true);
        // A null rounding in the table means the plain value. OpenAt is still handed a function
        // then, one that returns its argument.
        auto shape = [&c](double v) { return c.rounding != nullptr ? c.rounding(v) : v; };
        // The popup is 40 by 30.
        const int32_t left = c.anchor.x - static_cast<int32_t>(std::trunc(shape(40 * c.fx)));
        const int32_t top = c.anchor.y - static_cast<int32_t>(std::trunc(shape(30 * c.fy)));
        popup.OpenAt(
            c.anchor, c.fx, c.fy, c.rounding != nullptr ? c.rounding : [](double v) { return v; });
        EXPECT_TRUE(popup.IsRunning());
        EXPECT_EQ(CPopup::GetNewestPopup(), &popup);
        // The placement is read back through the saved state, whose lastRect gives all four edges,
        // so the size is checked along with the position.
        Tarvik::CWindowState state;
        popup.GetSavedState(state);
        EXPECT_EQ(state.state, Tarvik::CWindowState::kWinState_Normal);
        EXPECT_EQ(state.lastRect.left, left);
        EXPECT_EQ(state.lastRect.top, top);
        EXPECT_EQ(state.lastRect.right, left + 40);
        EXPECT_EQ(state.lastRect.bottom, top + 30);
        // A running popup stays where it is.
        popup.OpenAt({0, 0}, 0, 0, [](double v) { return v; });
        popup.GetSavedState(state);
        EXPECT_EQ(state.lastRect.left, left);
        popup.Stop();
    }
}

// A pane inside a popup that records the presses handed to it.
class PressPane : public kvtest::ChildPane {
public:
    explicit PressPane(const ui::Rect& frame) : ChildPane(frame, 0, 0, 0) {}
    void MouseDownPrimary(const Tarvik::CMouseEvent& event) override { presses.push_back({event.x, event.y}); }
    // Stands in for taking the keyboard: it returns the flag and changes nothing, so a row can
    // make the pane refuse.
    bool BecomeTarget(bool /*arg*/) override { return accepts; }

    std::vector<std::pair<int32_t, int32_t>> presses;
    bool accepts = true;
};

// The mouse target is whatever the test sets, so the hand-over can be checked without any hit
// testing. It is null until then.
class HandingPopup : public CPopup {
public:
    explicit HandingPopup(Tarvik::CView* owner) : CPopup(nullptr, owner) {}
    Tarvik::CView* GetMouseTarget() override { return target; }

    Tarvik::CView* target = nullptr;
};

TEST_F(PopupTest, HandOverGivesThePressToTheMouseTargetInItsCoordinates)
{
    kvtest::StepClock clock;
    OwnerPane owner({0, 0, 10, 10});
    HandingPopup popup(&owner);
    popup.Start();
    auto* pane = new PressPane({10, 10, 50, 40});
    popup.AppendSubview(pane);
    popup.target = pane;
    // The popup's client origin in screen coordinates, on which the presses below are built.
    ui::Point client{0, 0};
    ASSERT_TRUE(ui::ClientToScreen(popup.GetHandle(), client));
    const double now = static_cast<double>(clock.now) / 1000.0;
    // Both the clock and the system's double-click time count milliseconds, while the event's time
    // is in seconds.
    const double interval = ui::GetDoubleClickTime() / 1000.0;
    // The press lands 25, 15 into the popup; the pane sits at 10, 10 and counts from its
    // own top left. The answer: whether the press is older than a double-click interval; a target
    // that will not take the keyboard gets nothing.
    const struct {
        double age;
        bool accepts, older;
    } cases[] = {
        {0, true, false},
        {interval - 0.01, true, false},
        {interval + 0.01, true, true},
        {interval + 0.01, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.age) + (c.accepts ? "" : " refused"));
        pane->presses.clear();
        pane->accepts = c.accepts;
        ASSERT_TRUE(pane->IsEnabled() && pane->IsActive());
        // The pane must not hold the keyboard already, or its answer in BecomeTarget would not
        // decide the row.
        ASSERT_FALSE(pane->IsTarget());
        const Tarvik::CMouseEvent press(Tarvik::Point{client.x + 25, client.y + 15}, Tarvik::CModifierKeys(),
                                        now - c.age, Tarvik::ids::mouseButtonPrimary, Tarvik::ids::messageMouseDown);
        // A refusal gives false even for an old press, as the last row shows, so false does not
        // prove that the press was delivered.
        EXPECT_EQ(popup.HandOverMouseDown(press), c.older);
        using Presses = std::vector<std::pair<int32_t, int32_t>>;
        // The recorded point is 25 - 10 = 15 across and 15 - 10 = 5 down.
        EXPECT_EQ(pane->presses, (c.accepts ? Presses{{25 - 10, 15 - 10}} : Presses{}));
    }
    popup.Stop();
}

// The owner view goes first, its popups later: the open one closes at once, and neither passes
// anything up to the freed owner, then or when it is opened and closed again (under the
// sanitizer build a pass would be a use after free).
TEST_F(PopupTest, AnOwnerDeletedWhileItsPopupIsOpenClosesAndForgetsIt)
{
    std::unique_ptr<CWindow> document(
        new CWindow(nullptr, Tarvik::kWin_Document, Tarvik::kWin_NoFeatures, Tarvik::CWindowState(), 0, false));
    document->Start();
    auto* owner = new OwnerPane({0, 0, 20, 20});
    document->AppendSubview(owner);
    // A second owner that survives, to show that deleting one owner leaves popups of other views
    // alone.
    OwnerPane bystander({0, 0, 10, 10});
    TestPopup open(owner, true);
    // Not started before the owner goes, so it is on no list of open popups, yet it must lose its
    // pointer to the owner too.
    TestPopup closed(owner, true);
    TestPopup other(&bystander, true);
    open.Start();
    other.Start();
    ASSERT_TRUE(CPopup::IsPopupOwner(owner));

    // The pane is taken out of the window first, so that the document does not keep a deleted
    // view.
    document->RemoveSubview(owner);
    delete owner;
    // The deletion itself stops the popup; no run pass comes in between.
    EXPECT_FALSE(open.IsRunning());
    EXPECT_EQ(open.GetOwnerView(), nullptr);
    EXPECT_EQ(open.GetSupervisor(), nullptr);
    EXPECT_EQ(closed.GetOwnerView(), nullptr);
    EXPECT_EQ(closed.GetSupervisor(), nullptr);
    EXPECT_EQ(CPopup::GetOldestPopup(), &other) << "another owner's popup stays open";
    EXPECT_EQ(CPopup::GetNewestPopup(), &other);

    // Both popups run again without an owner, which must be harmless in starting and in closing.
    closed.Start();
    closed.Stop();
    open.Start();
    EXPECT_TRUE(CPopup::DismissAll(false));
    // DismissAll closed two popups here, but the bystander hears of its own alone.
    EXPECT_EQ(bystander.closedBy, std::vector<Tarvik::CMessenger*>{&other});
}

}  // namespace popuptest
