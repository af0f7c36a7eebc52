// The native radio button: a click sends a command with its id; the group pane that holds
// it turns it on and its siblings off.
#pragma once

#include <cstdint>

#include "framework/controls/CSystemButton.h"

namespace Tarvik {

class CRadioButton : public CSystemButton {
public:
    CRadioButton(CView* parent, const CViewParams& params);

    void GetMinimumSize(Point& out) const override { MeasureBox(out); }
    bool IsTriState() override { return triState_; }
    EButtonValue GetValue() override { return ReadCheck(); }
    void SetValue(EButtonValue value) override { WriteCheck(value); }
    void OnClicked() override;

private:
    bool triState_ = false;
};

template <>
struct PaneBuilderParent<CRadioButton> {
    using type = CSystemButton;
};
template <>
void CPaneBuilder<CRadioButton>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
