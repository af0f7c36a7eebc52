// How a window sees the buttons and hot-key panes it lists. The lists hold views; the
// window finds these sides with dynamic_cast, so a view that implements none is
// simply passed over. The push button and the custom button classes of the controls
// layer implement CButtonControl and CWindowButton, and panes CHotKeyPane.
#pragma once

#include <cstdint>

namespace Tarvik {

// A button's three-state value.
enum EButtonValue : uint32_t {
    kButtonOff = 0,
    kButtonOn = 1,
    kButtonMixed = 2,
};

// The value side of a button control (push button, check box or radio button), which the
// control mixes into its pane class. Return, Escape and the process's default-button
// press end in Click.
class CButtonControl {
public:
    enum Kind : int32_t { kPushButton = 0, kCheckBox = 1, kRadioButton = 2 };

    explicit CButtonControl(int32_t kind = kPushButton) : kind_(kind) {}
    virtual ~CButtonControl() = default;
    // The id word of the control's messenger.
    virtual void SetID(uint32_t id) = 0;
    virtual uint32_t GetID() const = 0;
    // One click as the user would make it; false when it did not happen.
    virtual bool Click() = 0;
    virtual bool IsTriState() { return false; }
    virtual EButtonValue GetValue() = 0;
    virtual void SetValue(EButtonValue value) = 0;

    int32_t GetKind() const { return kind_; }
    bool IsRadio() const { return kind_ == kRadioButton; }
    // Mixed counts as not on.
    bool IsOn() { return GetValue() == kButtonOn; }
    void SetOn(bool on) { SetValue(on ? kButtonOn : kButtonOff); }
    void TurnOn() { SetValue(kButtonOn); }
    void TurnOff() { SetValue(kButtonOff); }
    void Toggle();

private:
    int32_t kind_;
};

inline void CButtonControl::Toggle()
{
    const EButtonValue value = GetValue();
    SetValue(value == kButtonOff || value == kButtonMixed ? kButtonOn : kButtonOff);
}

// A button in a window's button list: its default and cancel roles and its look.
class CWindowButton {
public:
    virtual ~CWindowButton() = default;
    virtual bool IsDefault() = 0;
    virtual bool IsCancel() = 0;
    virtual void SetDefault(bool isDefault) = 0;
    virtual void SetCancel(bool isCancel) = 0;
    virtual void DrawAsDefault(bool asDefault) = 0;
    virtual CButtonControl& GetButtonControl() = 0;
    // Only a push button can be the window's designated default for Return.
    virtual bool IsPushButton() = 0;
};

// A pane registered in its window's hot-key list.
class CHotKeyPane {
public:
    virtual ~CHotKeyPane() = default;
    // The character of the pane's mnemonic; 0 when it has none.
    virtual uint32_t GetHotKey() = 0;
    // Acts on the pane's mnemonic (a control takes the focus or clicks); false when the
    // pane cannot take it now.
    virtual bool HandleHotKey() = 0;
};

}  // namespace Tarvik
