// The base of the buttons the framework paints itself: kind, value and the mouse followed
// through rollover, press and release. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/views/CButtonControl.h"
#include "framework/views/TrackedControls.h"

namespace Tarvik {

class CCustomButton : public CPane, public CButtonControl, public CTrackedButton {
public:
    // Kind from "button_kind", value from "button_value".
    CCustomButton(CView* parent, const CViewParams& params);
    CCustomButton(CView* parent, const CViewParams& params, const Rect& frame, uint32_t id, uint32_t options,
                  uint32_t binding, int32_t kind, EButtonValue value);
    CCustomButton(CView* parent, const Rect& frame, uint32_t id, uint32_t options, uint32_t binding, int32_t kind,
                  EButtonValue value);

    // The button value side; the id is the messenger's.
    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    // Shows the pressed look for 200 ms, then acts; false when hidden, inactive or disabled.
    bool Click() override;
    EButtonValue GetValue() override { return value_; }
    // Silent: no message.
    void SetValue(EButtonValue value) override;

    // What the button tracker drives.
    CView& GetControlView() override { return *this; }
    bool ContainsPoint(const Point& point) override;
    void GetValueAndFlags(EButtonValue& value, uint32_t& flags) override;
    void SetValueAndFlags(EButtonValue value, uint32_t flags, bool drawNow) override;
    // Push and radio: a command message; check: toggles and sends a value message.
    void PerformAction() override;
    virtual int32_t GetDrawState();
    virtual void GetButtonRegion(CRegion& out);

    void MouseOver(const CMouseLocation& location) override;
    void MouseWithin(const CMouseLocation& location) override;
    void MouseExited() override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    void MouseDownContext(const CMouseEvent& event) override { MouseDownPrimary(event); }

    uint32_t GetFlags() const { return flags_; }

private:
    void SetRollover(bool on);

    EButtonValue value_;
    uint32_t flags_ = 0;
};

// An unset width or height becomes 16, then the cushions.
template <>
void CPaneBuilder<CCustomButton>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
