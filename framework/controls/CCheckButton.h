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
class CPaneBuilder<CCheckButton> : public CPaneBuilder<CSystemButton> {
public:
    explicit CPaneBuilder(const char* className = "CCheckButton") : CPaneBuilder<CSystemButton>(className) {}
    void Measure(CView* container, CViewParams& params) override;
    CView* Create(CView* parent, CViewParams& params) override { return new CCheckButton(parent, params); }
};

}  // namespace Tarvik
