// A window's activation state on its own, with no window made: the bits it owns, the
// modal count, holding the owner disabled, and what the application's deactivation
// hides and reactivates.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/views/CWindow.h"
#include "framework/views/CWindowActivationState.h"

namespace Tarvik {
namespace {

using ActState = CWindowActivationState;

// The window's word is the union of its parts, so each bit must mean the same in both.
TEST(WindowActivationStateTest, BitsAreTheWindowsOwn)
{
    const struct {
        uint32_t part, window;
    } rows[] = {{ActState::kPopup, CWindow::kState_Popup},
                {ActState::kModal, CWindow::kState_Modal},
                {ActState::kFloating, CWindow::kState_Floating},
                {ActState::kTopmostPalette, CWindow::kState_TopmostPalette},
                {ActState::kDisablesOwner, CWindow::kState_DisablesOwner},
                {ActState::kModalRegistered, CWindow::kState_ModalRegistered},
                {ActState::kOwnerDisabling, CWindow::kState_OwnerDisabling},
                {ActState::kHiddenBySuspend, CWindow::kState_HiddenByDeactivation},
                {ActState::kActiveAtSuspend, CWindow::kState_ActiveAtDeactivation},
                {ActState::kDisabledOwner, CWindow::kState_DisabledOwner}};
    // Gathers the window's bits row by row, so that their union can be held against the state's
    // own mask after the loop.
    uint32_t all = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(r.part, r.window);
        all |= r.window;
    }
    // The rows catch a bit whose value differs between the two classes; this catches a bit that is
    // in kBits but has no row above, or a row whose bit kBits leaves out.
    EXPECT_EQ(ActState::kBits, all);
}

TEST(WindowActivationStateTest, KeepsOnlyItsOwnBits)
{
    ActState state;
    // Reset replaces the whole word but lets through only what is in kBits, so a caller may hand
    // it a window's full state word.
    state.Reset(0xFFFFFFFFu);
    EXPECT_EQ(state.Bits(), ActState::kBits);
    state.Set(0xFFFFFFFFu, false);
    EXPECT_EQ(state.Bits(), 0u);
    // Sizable and Resizing belong to the window's word but not to this state, so they are dropped
    // and the modal bit alone remains.
    state.Set(CWindow::kState_Sizable | CWindow::kState_Resizing | CWindow::kState_Modal, true);
    EXPECT_EQ(state.Bits(), uint32_t{ActState::kModal});
}

// NeedsModalCount holds while the state is modal and not yet counted, which keeps one window from
// being counted twice. SetModal moves the owner-disabling bit along with the modal bit, but the
// counted bit changes only through SetModalCounted.
TEST(WindowActivationStateTest, ModalityDisablesTheOwnerAndCountsOnce)
{
    ActState state;
    EXPECT_FALSE(state.NeedsModalCount());
    state.SetModal(true);
    EXPECT_TRUE(state.IsModal());
    EXPECT_TRUE(state.DisablesOwner());
    EXPECT_TRUE(state.NeedsModalCount());
    state.SetModalCounted(true);
    EXPECT_FALSE(state.NeedsModalCount());
    // Made modeless while counted: it still has to be taken out of the count.
    state.SetModal(false);
    EXPECT_FALSE(state.DisablesOwner());
    EXPECT_TRUE(state.IsModalCounted());
    state.SetModalCounted(false);
    EXPECT_EQ(state.Bits(), 0u);
}

// The flag handed to BeginDisablingOwner comes back from EndDisablingOwner: true means this window
// turned the owner off and has to turn it on again, false that it was off already. Without a
// Begin, End answers false.
TEST(WindowActivationStateTest, OwnerIsTurnedBackOnOnlyByWhoTurnedItOff)
{
    for (const bool disabledIt : {false, true}) {
        ActState state;
        EXPECT_FALSE(state.EndDisablingOwner());
        state.BeginDisablingOwner(disabledIt);
        EXPECT_TRUE(state.IsDisablingOwner());
        EXPECT_EQ(state.EndDisablingOwner(), disabledIt);
        EXPECT_FALSE(state.IsDisablingOwner());
        EXPECT_EQ(state.Bits(), 0u) << disabledIt;
    }
}

TEST(WindowActivationStateTest, OnlyShownFloatingWindowsHideWithTheApplication)
{
    // Hiding takes both the floating kind and a window that is shown. A topmost palette is the one
    // kind here that does not suspend at all.
    const struct {
        uint32_t kind;
        bool shown, hides, suspends;
    } rows[] = {
        {0, true, false, true},
        {ActState::kFloating, true, true, true},
        {ActState::kFloating, false, false, true},
        {ActState::kPopup, true, false, true},
        {ActState::kModal, true, false, true},
        {ActState::kTopmostPalette, true, false, false},
    };
    for (const auto& r : rows) {
        ActState state;
        state.Reset(r.kind);
        EXPECT_EQ(state.SuspendsWithApplication(), r.suspends) << r.kind;
        // Set before the hide, so that the check below also shows HideOnSuspend leaving this bit
        // alone.
        state.RememberActiveAtSuspend(true);
        EXPECT_EQ(state.HideOnSuspend(r.shown), r.hides) << r.kind << " " << r.shown;
        EXPECT_EQ(state.WasHiddenBySuspend(), r.hides);
        EXPECT_TRUE(state.WasActiveAtSuspend());
        state.ForgetSuspend();
        // ForgetSuspend drops both suspend bits and must keep the kind, which the next suspend is
        // decided by.
        EXPECT_EQ(state.Bits(), r.kind);
    }
}

// Being modal does not stop a window from taking the target; the popup, floating and topmost bits
// each do so alone.
TEST(WindowActivationStateTest, PopupsAndFloatingKindsTakeNoTarget)
{
    const struct {
        uint32_t kind;
        bool none;
    } rows[] = {{0, false},
                {ActState::kModal, false},
                {ActState::kPopup, true},
                {ActState::kFloating, true},
                {ActState::kTopmostPalette, true}};
    for (const auto& r : rows) {
        ActState state;
        state.Reset(r.kind);
        EXPECT_EQ(state.TakesNoTarget(), r.none) << r.kind;
    }
}

}  // namespace
}  // namespace Tarvik
