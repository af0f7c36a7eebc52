// How a window sees the buttons and hot-key panes it lists. The lists hold views; the
// window finds these sides with dynamic_cast, so a view that implements none is
// simply passed over. The push button and the custom button classes of the controls
// layer will implement CButtonControl and CWindowButton, and panes with a hot key
// CHotKeyPane; tests implement them with small doubles.
#pragma once

#include <cstdint>

namespace Tarvik {

class CKeyboardMessage;

// The button's action side: what Return, Escape and the process's default-button
// press end in.
class CButtonControl {
public:
    virtual ~CButtonControl() = default;
    // Performs the button's action; false when the button declined.
    virtual bool Click() = 0;
};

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
    virtual bool HandleHotKey(CKeyboardMessage& message) = 0;
};

}  // namespace Tarvik
