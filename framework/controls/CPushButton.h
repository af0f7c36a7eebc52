// The native push button: a click sends a command with the button's id up the supervisor
// chain. It may be its window's default button (Return) or cancel button (Escape); the
// window keeps the default look on exactly one of its push buttons.
#pragma once

#include <cstdint>

#include "framework/controls/CSystemButton.h"

namespace Tarvik {

class CPushButton : public CSystemButton, public CWindowButton {
public:
    CPushButton(CView* parent, const CViewParams& params);
    ~CPushButton() override;

    void GetMinimumSize(Point& out) const override;
    void GetPreferredSize(Point& out) const override;
    void Release() override;
    void OnClicked() override;
    EButtonValue GetValue() override { return kButtonOff; }
    void SetValue(EButtonValue /*value*/) override {}

    // The window's button list.
    bool IsDefault() override { return isDefault_; }
    bool IsCancel() override { return isCancel_; }
    void SetDefault(bool isDefault) override { isDefault_ = isDefault; }
    void SetCancel(bool isCancel) override { isCancel_ = isCancel; }
    void DrawAsDefault(bool asDefault) override { ShowAsDefault(asDefault); }
    CButtonControl& GetButtonControl() override { return *this; }
    bool IsPushButton() override { return true; }

    void MakeDefault();
    void MakeCancel();
    void ShowAsDefault(bool asDefault);
    bool IsShownAsDefault() const { return shownAsDefault_; }

private:
    bool isDefault_ = false;
    bool isCancel_ = false;
    bool shownAsDefault_ = false;
};

template <>
struct PaneBuilderParent<CPushButton> {
    using type = CSystemButton;
};
template <>
void CPaneBuilder<CPushButton>::Measure(CView* container, CViewParams& params);

// The label's width in the container's port with mnemonic ampersands taking none; 0 when
// there is nothing to measure with.
int32_t MeasureButtonLabel(CView* container, const CString& label, const CFont& font);

}  // namespace Tarvik
