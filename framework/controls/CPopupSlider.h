// A small custom-drawn button that holds a number and, when pressed, opens a slider popup
// next to itself. Pressing, dragging the popup's slider and letting go is one gesture that
// closes the popup again; a quick click leaves it open until Return, Escape, another press
// or a dismissal. Every change made in the popup reaches the supervisor under the button's
// id. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/panes/CPane.h"
#include "framework/controls/CButtonGraphic.h"
#include "framework/controls/CControlValues.h"
#include "framework/controls/CMenu.h"
#include "framework/graphics/CPicture.h"

namespace Tarvik {

class CSliderPopup;

class CPopupSlider : public CPane, public CSliderControl {
public:
    enum : uint32_t { kPopupOpen = 0x2, kMouseOver = 0x4 };

    // The numbers from "slider_value" (else "number_value") and its kin; the popup's slider
    // from "control_size", "control_orient", "slider_ticks", "slider_tick_loc" and
    // "slider_positions"; the steps from "minor_increment" (else "increment") and
    // "major_increment"; the look from "button_style_class" or "button_style", "icon" and
    // "icon_offset"; the placement from "popup_pos_x", "popup_pos_y", "menu_pos_x" and
    // "menu_pos_y".
    CPopupSlider(CView* parent, const CViewParams& params);
    ~CPopupSlider() override;

    // The value side; the id is the messenger's.
    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    // Stores and constrains the three and hands them to the popup, open or not.
    void SetAll(double value, double minimum, double maximum) override;

    // The button's own virtual operations (overridden by name, so their order here means nothing).
    virtual void SetPopupPositions(double popupX, double popupY, double menuX, double menuY);
    virtual void GetButtonState(uint32_t& out) const { out = buttonState_; }
    // Only the open and mouse-over bits count.
    virtual void SetButtonState(uint32_t bits, bool now);
    virtual void DrawContentIcon(const Rect& content);
    virtual void GetPopupPlacement(const Rect& rect, Point& anchor, double& fx, double& fy) const;

    void GetMinimumSize(Point& out) const override;
    void Draw(const CRegion& region) override;
    void MouseOver(const CMouseLocation& location) override;
    void MouseWithin(const CMouseLocation& location) override;
    void MouseExited() override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    void Release() override;
    bool HandleValue(CValueMessage& msg) override;
    bool HandleCommand(CCommandMessage& msg) override;

    CSliderPopup* GetPopup() const { return popup_.get(); }
    CButtonGraphic* GetGraphic() const { return graphic_.get(); }

private:
    void MarkMouseOver() { SetButtonState(buttonState_ | kMouseOver, true); }
    // The popup, made on the first press; false when it cannot be made.
    bool EnsurePopup();
    void ClosePopup();

    std::unique_ptr<CButtonGraphic> graphic_;
    int32_t controlSize_;
    int32_t orientation_;
    int32_t ticks_;
    double tickLocation_;
    int32_t buttonStyle_;
    CPictureSet icon_;
    Point iconOffset_;
    uint32_t buttonState_ = 0;
    CMenuPlacement placement_;
    std::unique_ptr<CSliderPopup> popup_;
    int32_t positions_;
    double minorIncrement_;
    double majorIncrement_;
};

// Unset sizes come from "interior_width" and "interior_height" (the graphic's default
// content size, else 16) plus the graphic's content insets.
template <>
void CPaneBuilder<CPopupSlider>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
