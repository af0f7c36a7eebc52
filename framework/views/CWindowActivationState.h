// What a window's activation remembers between messages: its kind as activation sees
// it (popup, modal, floating, topmost palette), whether it disables its owner while
// shown and whether it did, its place in the desktop's modal count, and what the
// application's deactivation hid or deactivated. It holds only these bits; the window
// keeps the rest of its state word.
#pragma once

#include <cstdint>

namespace Tarvik {

class CWindowActivationState {
public:
    // The same values as the window's state bits, so the window's word is their union.
    enum : uint32_t {
        kPopup = 0x1,
        kModal = 0x2,
        kFloating = 0x4,
        kTopmostPalette = 0x8,
        kDisablesOwner = 0x4000,
        kModalRegistered = 0x8000,
        kOwnerDisabling = 0x10000,
        kHiddenBySuspend = 0x100000,
        kActiveAtSuspend = 0x200000,
        kDisabledOwner = 0x400000,
    };
    static constexpr uint32_t kBits = kPopup | kModal | kFloating | kTopmostPalette | kDisablesOwner |
                                      kModalRegistered | kOwnerDisabling | kHiddenBySuspend | kActiveAtSuspend |
                                      kDisabledOwner;

    uint32_t Bits() const { return bits_; }
    // Takes this part's share of a whole state word; the other bits are not its own.
    void Reset(uint32_t word) { bits_ = word & kBits; }
    bool Has(uint32_t bits) const { return (bits_ & bits) != 0; }
    // Only this part's bits; others are ignored.
    void Set(uint32_t bits, bool on);

    bool IsPopup() const { return Has(kPopup); }
    bool IsModal() const { return Has(kModal); }
    bool IsFloating() const { return Has(kFloating); }
    bool IsTopmostPalette() const { return Has(kTopmostPalette); }
    bool DisablesOwner() const { return Has(kDisablesOwner); }
    // Floating and topmost palettes do not take the target; nor does a popup.
    bool TakesNoTarget() const { return Has(kPopup | kFloating | kTopmostPalette); }

    // A modal window disables its owner while shown; a modeless one does not.
    void SetModal(bool modal) { Set(kModal | kDisablesOwner, modal); }

    // A modal window is counted in the desktop's modal count once while shown.
    bool NeedsModalCount() const { return IsModal() && !IsModalCounted(); }
    bool IsModalCounted() const { return Has(kModalRegistered); }
    void SetModalCounted(bool counted) { Set(kModalRegistered, counted); }

    bool IsDisablingOwner() const { return Has(kOwnerDisabling); }
    // The owner is held disabled from now on; disabledIt: this window turned it off.
    void BeginDisablingOwner(bool disabledIt);
    // Ends the hold; answers whether this window had turned the owner off, which is
    // then for the caller to turn back on.
    [[nodiscard]] bool EndDisablingOwner();

    // What the application's deactivation did: a topmost palette is left alone.
    bool SuspendsWithApplication() const { return !IsTopmostPalette(); }
    void RememberActiveAtSuspend(bool active) { Set(kActiveAtSuspend, active); }
    // Only a floating window hides with the application; answers whether this one does.
    [[nodiscard]] bool HideOnSuspend(bool shown);
    bool WasHiddenBySuspend() const { return Has(kHiddenBySuspend); }
    bool WasActiveAtSuspend() const { return Has(kActiveAtSuspend); }
    void ForgetSuspend() { Set(kHiddenBySuspend | kActiveAtSuspend, false); }

private:
    uint32_t bits_ = 0;
};

}  // namespace Tarvik
