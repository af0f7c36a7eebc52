// The native check box: a click toggles its value (off, on; a mixed box becomes on) and
// sends a value message with word 2 and {new, old, old}.
#pragma once

#include <cstdint>

#include "framework/controls/CSystemButton.h"

namespace Tarvik {

class CCheckButton : public CSystemButton {
public:
    CCheckButton(CView* parent, const CViewParams& params);

    void GetMinimumSize(Point& out) const override { MeasureBox(out); }
    bool IsTriState() override { return triState_; }
    EButtonValue GetValue() override { return ReadCheck(); }
    void SetValue(EButtonValue value) override { WriteCheck(value); }
    void OnClicked() override;
    platform::ui::LRESULT HandleKey(const CNativeMessage& r) override;

private:
    bool triState_ = false;
};

template <>
struct PaneBuilderParent<CCheckButton> {
    using type = CSystemButton;
};
template <>
void CPaneBuilder<CCheckButton>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
