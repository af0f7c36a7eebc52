// What the native push buttons, check boxes and radio buttons share: the button value
// interface, the label's mnemonic as the hot key, the click that arrives from the native
// BN_CLICKED or from the framework's Click, and the space bar going to the native button.
// The native buttons are never automatic: the framework alone decides their values.
#pragma once

#include <cstdint>

#include "framework/controls/CSystemControl.h"
#include "framework/views/CButtonControl.h"

namespace Tarvik {

class CSystemButton : public CSystemControl, public CButtonControl {
public:
    CSystemButton(CView* parent, const CViewParams& params, const Rect& insets, const CFont& font, int32_t kind,
                  bool mostDerived);

    // Tabbing lands only on the selected radio button of a group.
    bool CanTakeTabFocus() const override;
    bool HandleHotKey() override;
    void SetControlText(const CString& text) override;
    bool HandleNotification(uint32_t code) override;
    platform::ui::LRESULT HandleLButtonDblClk(const CNativeMessage& r) override;
    platform::ui::LRESULT HandleKey(const CNativeMessage& r) override;
    // The click's action; every click road ends here.
    virtual void OnClicked() {}

    // The button interface.
    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    bool Click() override;

protected:
    // Makes the "BUTTON" window, labels it and brings it in step with the pane.
    void MakeButtonWindow(uint32_t style, platform::ui::HWND parent, const CString& label);
    // A command with the button's id up the supervisor chain.
    void SendClickCommand();
    // Check boxes and radio buttons: the native check state is the value.
    EButtonValue ReadCheck();
    void WriteCheck(EButtonValue value);
    // Check boxes and radio buttons: the label's width plus the box, 15 high.
    void MeasureBox(Point& out) const;
    // Check boxes and radio buttons: the native window in the context window, with its value.
    void MakeBoxWindow(uint32_t style, const CViewParams& params);
};

// The builders of check boxes and radio buttons measure the same way.
void MeasureBoxParams(CView* container, CViewParams& params);

template <>
struct PaneBuilderParent<CSystemButton> {
    using type = CSystemControl;
};
// The shared button part alone is nothing to build.
template <>
inline CView* CPaneBuilder<CSystemButton>::Create(CView* /*parent*/, CViewParams& /*params*/)
{
    return nullptr;
}

}  // namespace Tarvik
