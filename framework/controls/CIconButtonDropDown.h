// An icon button that opens a menu when pressed and shows a small down arrow beside its icon,
// or only the arrow when the button is no wider than high.
#pragma once

#include <cstdint>

#include "framework/controls/CIconButton.h"
#include "framework/controls/CMenu.h"

namespace Tarvik {

class CIconButtonDropDown : public CIconButton {
public:
    // Anchor fractions from "popup_pos_x" and "popup_pos_y" (0, 1), the menu's point from
    // "menu_pos_x" and "menu_pos_y" (0, 0); the arrows from "arrow" and "arrow_dbg".
    CIconButtonDropDown(CView* parent, const CViewParams& params);
    ~CIconButtonDropDown() override;

    // Not owned; without a menu presses are ignored.
    virtual void SetMenu(CMenu* menu);
    virtual void SetPopupPositions(double popupX, double popupY, double menuX, double menuY);
    virtual void GetButtonState(uint32_t& out) const { out = GetFlags(); }
    // Only the pressed and rollover bits count.
    virtual void SetButtonState(uint32_t flags, bool drawNow);
    virtual void GetPopupPlacement(const Rect& rect, Point& anchor, double& menuX, double& menuY) const;

    void MouseOver(const CMouseLocation& location) override;
    void MouseWithin(const CMouseLocation& location) override;
    void MouseExited() override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    void DrawButtonContent(const CRegion& region, const Rect& content) override;

    CMenu* GetMenu() const { return menu_.GetMenu(); }

private:
    // The given arrow (its dark form in a dark interface, when there is one), else the standard set.
    CPictureSet ArrowSet(const CPictureSet& standard) const;

    CMenuAttachment menu_;
    CPictureSet arrow_;
    CPictureSet darkArrow_;
};

template <>
struct PaneBuilderParent<CIconButtonDropDown> {
    using type = CIconButton;
};

}  // namespace Tarvik
