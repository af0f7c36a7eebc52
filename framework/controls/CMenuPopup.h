// A pane that opens a menu when it is pressed. It draws nothing of its own, so it can lie as
// an invisible hot area over other views; the fly-out popup is its visible kind.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/controls/CMenu.h"

namespace Tarvik {

class CMenuPopup : public CPane {
public:
    enum : uint32_t { kMenuOpen = 0x2, kMouseOver = 0x4 };

    // Anchor fractions from "popup_pos_x" and "popup_pos_y" (0, 1: the interior's bottom-left
    // corner), the menu's point from "menu_pos_x" and "menu_pos_y" (0, 0: its top-left corner).
    CMenuPopup(CView* parent, const CViewParams& params);
    ~CMenuPopup() override;

    // Not owned; without a menu presses are ignored.
    virtual void SetMenu(CMenu* menu);
    virtual void SetPopupPositions(double popupX, double popupY, double menuX, double menuY);
    virtual void GetButtonState(uint32_t& out) const { out = buttonState_; }
    // Only the open and mouse-over bits count.
    virtual void SetButtonState(uint32_t bits, bool now);
    virtual bool ContainsPoint(const Point& point) const;
    virtual void GetButtonRegion(CRegion& out) const;
    virtual void GetPopupPlacement(const Rect& rect, Point& anchor, double& menuX, double& menuY) const;

    void MouseOver(const CMouseLocation& location) override;
    void MouseWithin(const CMouseLocation& location) override;
    void MouseExited() override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    void MouseDownContext(const CMouseEvent& event) override { MouseDownPrimary(event); }

    CMenu* GetMenu() const { return menu_.GetMenu(); }

private:
    void MarkMouseOver() { SetButtonState(buttonState_ | kMouseOver, true); }

    CMenuAttachment menu_;
    uint32_t buttonState_ = 0;
};

}  // namespace Tarvik
