// The number field with a slider: a pane holding one number between a minimum and a maximum,
// shown in a small number field near its top edge and in a small horizontal slider along its
// bottom edge. The two stay in step, and every change of either reaches the supervisor as the
// pane's own number value message. A label placed inside the pane becomes the field's label:
// its mnemonic focuses the field and dragging it scrubs the value. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/controls/CControlValues.h"
#include "framework/controls/CCustomSlider.h"

namespace Tarvik {

class CEditNumber;
class CKovraSlider;

class CEditSlider : public CPane, public CSliderControl {
public:
    // The numbers from "slider_value" (else "number_value") and its kin, the steps from
    // "minor_increment" (else "increment") and "major_increment"; the field's look from
    // "white_space", "control_font", "edit_indent", "decimal_digits", "number_format",
    // "max_characters" and "text_align_x"; the slider's tick from "slider_ticks" and
    // "slider_tick_loc". Makes both children.
    CEditSlider(CView* parent, const CViewParams& params);
    ~CEditSlider() override;

    // The value side; the id is the messenger's.
    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    // Stores and constrains the three, then hands them to both children.
    void SetAll(double value, double minimum, double maximum) override;

    // The pane's own virtual operations (overridden by name, so their order here means nothing).
    virtual void SetPositionMapper(CSliderPositionMapper mapper, uint32_t data);
    virtual bool IsIndeterminate() const;
    virtual void SetIndeterminate(bool indeterminate);

    void OnDispose() override;
    void GetMinimumSize(Point& out) const override;
    void GetPreferredSize(Point& out) const override;
    // Places for labels inside the pane, beside or beyond the field and above the slider.
    void GetInteriorOfKind(Rect& out, int32_t kind) const override;
    bool HandleHotKey() override;
    bool CanScrub() override;
    void Scrub(const CMouseLocation& location, int32_t deltaX, uint32_t phase) override;
    void Release() override;
    bool HandleValue(CValueMessage& msg) override;
    bool HandleKey(CKeyboardMessage& msg) override;

    CEditNumber* GetField() const { return field_; }
    CKovraSlider* GetSlider() const { return slider_; }
    double GetMinorIncrement() const { return minorIncrement_; }
    double GetMajorIncrement() const { return majorIncrement_; }

private:
    CEditNumber* field_ = nullptr;
    CKovraSlider* slider_ = nullptr;
    double minorIncrement_;
    double majorIncrement_;
    // Measured from the interior's edges as the reading direction has them (see the
    // constructor): the field's near and far distances, its bottom and the slider's top.
    int32_t fieldLeftDistance_ = 0;
    int32_t fieldRightDistance_ = 0;
    int32_t fieldHeight_ = 0;
    int32_t sliderTop_ = 0;
};

// An unset width holds the slider's default length and the field with its indent; an
// unset height the field above the slider.
template <>
void CPaneBuilder<CEditSlider>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
