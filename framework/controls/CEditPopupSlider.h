// A compact number control drawn like a drop-down box: a frameless number field on the left
// and a 17-pixel arrow button on the right, inside one sunken frame the pane draws itself.
// The button opens a slider popup under the control, either for one press-drag-release
// gesture or, after a quick click, until it is closed. The field and the popup stay in step
// and every change of either reaches the supervisor under the pane's own id.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/panes/CPane.h"
#include "framework/controls/CControlValues.h"
#include "framework/graphics/CFont.h"

namespace Tarvik {

class CEditNumber;
class CSliderPopup;

class CEditPopupSlider : public CPane, public CSliderControl {
public:
    // The arrow button's width; the frame is drawn round field and button together.
    static constexpr int32_t kButtonWidth = 17;

    // The numbers from "slider_value" (else "number_value") and its kin; the field from
    // "control_font", "decimal_digits", "number_format", "max_characters" and
    // "text_align_x"; the popup's slider from "slider_positions", "slider_ticks" and
    // "slider_tick_loc"; the steps from "minor_increment" (else "increment") and
    // "major_increment".
    CEditPopupSlider(CView* parent, const CViewParams& params, bool mostDerived = true);
    ~CEditPopupSlider() override;

    // The value side; the id is the messenger's.
    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    // Stores and constrains the three and hands them to the field and to the popup.
    void SetAll(double value, double minimum, double maximum) override;

    // The pane's own virtual operations (overridden by name, so their order here means nothing).
    virtual void IncrementField(bool major);
    virtual void DecrementField(bool major);
    virtual void GetFieldFrameRect(Rect& out) const;
    virtual void GetFieldRect(Rect& out) const;
    virtual void GetButtonRect(Rect& out) const;
    // Rollover is on while a live pane has the point inside the button area.
    virtual void UpdateRollover(const Point& point);

    void GetMinimumSize(Point& out) const override;
    void GetPreferredSize(Point& out) const override;
    void Draw(const CRegion& region) override;
    void MouseOver(const CMouseLocation& location) override;
    void MouseWithin(const CMouseLocation& location) override;
    void MouseExited() override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    bool HandleHotKey() override;
    bool CanScrub() override;
    void Scrub(const CMouseLocation& location, int32_t deltaX, uint32_t phase) override;
    void Release() override;

    // The target always lands in the field.
    CMessenger* GetEligibleSelf() override;
    CMessenger* FindPreferredTarget() override;
    bool HandleCommand(CCommandMessage& msg) override;
    bool HandleValue(CValueMessage& msg) override;
    bool HandleKey(CKeyboardMessage& msg) override;

    CEditNumber* GetField() const { return field_; }
    CSliderPopup* GetPopup() const { return popup_.get(); }
    bool IsOpen() const { return open_; }
    bool IsRollover() const { return rollover_; }

private:
    void DrawButtonNow();
    void DrawThemed(const Rect& interior, bool live);
    void DrawClassic(const Rect& interior, bool live);
    bool EnsurePopup();
    void ClosePopup();
    // The target the field would take, or null when it cannot.
    CMessenger* FieldTarget();

    CEditNumber* field_ = nullptr;
    std::unique_ptr<CSliderPopup> popup_;
    CFont font_;
    int32_t positions_;
    double minorIncrement_;
    double majorIncrement_;
    int32_t ticks_;
    double tickLocation_;
    bool rollover_ = false;
    bool open_ = false;
};

// Unset height: the font's line + 6 + "pad_height"; unset width: the digits of the
// larger bound (one more for a negative minimum), at least "text_digits" digits and
// "text_characters" widest characters, + 25 + "pad_width".
template <>
void CPaneBuilder<CEditPopupSlider>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
