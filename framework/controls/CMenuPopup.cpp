/*
 * Opens an attached menu on a press and tracks two state bits, menu open and mouse over. Every
 * change of the bits goes through SetButtonState, which invalidates the button region when the
 * pane is shown; nothing is painted here, so a derived class supplies any look.
 */
#include "framework/controls/CMenuPopup.h"

#include "framework/views/CMouseEvent.h"

namespace Tarvik {

CMenuPopup::CMenuPopup(CView* parent, const CViewParams& params) : CPane(parent, params), menu_(params) {}

CMenuPopup::~CMenuPopup()
{
    Release();
}

void CMenuPopup::SetMenu(CMenu* menu)
{
    if (menu_.SetMenu(menu))
        DrawOwnDrawNow(false);
}

void CMenuPopup::SetPopupPositions(double popupX, double popupY, double menuX, double menuY)
{
    menu_.SetPopupPositions(popupX, popupY, menuX, menuY);
}

void CMenuPopup::SetButtonState(uint32_t bits, bool now)
{
    constexpr uint32_t kBits = kMenuOpen | kMouseOver;
    // An unchanged pair returns before any invalidation, so repeated MouseWithin calls cost no
    // repaint.
    if ((bits & kBits) == (buttonState_ & kBits))
        return;
    buttonState_ = bits & kBits;
    if (!IsShown())
        return;
    CRegion region;
    GetButtonRegion(region);
    DrawInOwnDrawNow(region, now);
}

bool CMenuPopup::ContainsPoint(const Point& point) const
{
    CRegion frame;
    GetFrameRegion(frame);
    return frame.Contains(point);
}

void CMenuPopup::GetButtonRegion(CRegion& out) const
{
    Rect interior;
    GetInterior(interior);
    out.SetToRect(interior);
}

void CMenuPopup::GetPopupPlacement(const Rect& rect, Point& anchor, double& menuX, double& menuY) const
{
    menu_.GetPopupPlacement(rect, anchor, menuX, menuY);
}

void CMenuPopup::MouseOver(const CMouseLocation& /*location*/)
{
    MarkMouseOver();
}

void CMenuPopup::MouseWithin(const CMouseLocation& /*location*/)
{
    MarkMouseOver();
}

void CMenuPopup::MouseExited()
{
    SetButtonState(buttonState_ & ~kMouseOver, true);
}

void CMenuPopup::MouseDownPrimary(const CMouseEvent& event)
{
    // Both callbacks start from the bits at the press: 0x4 becomes 0x6 while the menu is open and
    // 0 afterwards, since closing also drops the mouse-over bit.
    const uint32_t before = buttonState_;
    PopUpControlMenu(
        *this, menu_.GetMenu(), event, [&] { SetButtonState(before | kMenuOpen, true); },
        [&] { SetButtonState(before & ~kMouseOver, true); });
}

}  // namespace Tarvik
