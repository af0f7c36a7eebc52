/*
 * Adds a menu and an arrow to the icon button. Mouse events change only the pressed and rollover
 * bits, all through SetButtonState, and a press hands control to PopUpControlMenu, which returns
 * after the menu has closed. Drawing then reads those bits through PictureForState, so icon and
 * arrow show the same state.
 */
#include "framework/controls/CIconButtonDropDown.h"

#include "framework/core/CService.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"

namespace Tarvik {

namespace {

// The arrow's column at the right of a wide drop-down button.
constexpr int32_t kArrowColumn = 12;
constexpr uint32_t kDropDownStateBits = CTrackedButton::kFlagPressed | CTrackedButton::kFlagRollover;

}  // namespace

CIconButtonDropDown::CIconButtonDropDown(CView* parent, const CViewParams& params)
    : CIconButton(parent, params), menu_(params)
{
    (void)params.FindIcon("arrow", arrow_);
    (void)params.FindIcon("arrow_dbg", darkArrow_);
}

CIconButtonDropDown::~CIconButtonDropDown()
{
    Release();
}

void CIconButtonDropDown::SetMenu(CMenu* menu)
{
    // Attaching the menu that is already there causes no redraw.
    if (menu_.SetMenu(menu))
        DrawOwnDrawNow(false);
}

void CIconButtonDropDown::SetPopupPositions(double popupX, double popupY, double menuX, double menuY)
{
    menu_.SetPopupPositions(popupX, popupY, menuX, menuY);
}

void CIconButtonDropDown::SetButtonState(uint32_t flags, bool drawNow)
{
    const uint32_t stored = GetFlags();
    // Mouse movement keeps asking for the same state; returning here avoids a redraw for each such
    // call.
    if ((flags & kDropDownStateBits) == (stored & kDropDownStateBits))
        return;
    // The other flag bits are taken from the stored flags, so a caller can neither set nor clear
    // them here.
    SetValueAndFlags(GetValue(), (stored & ~kDropDownStateBits) | (flags & kDropDownStateBits), drawNow);
}

void CIconButtonDropDown::GetPopupPlacement(const Rect& rect, Point& anchor, double& menuX, double& menuY) const
{
    menu_.GetPopupPlacement(rect, anchor, menuX, menuY);
}

void CIconButtonDropDown::MouseOver(const CMouseLocation& /*location*/)
{
    SetButtonState(GetFlags() | kFlagRollover, true);
}

void CIconButtonDropDown::MouseWithin(const CMouseLocation& /*location*/)
{
    SetButtonState(GetFlags() | kFlagRollover, true);
}

void CIconButtonDropDown::MouseExited()
{
    SetButtonState(GetFlags() & ~kFlagRollover, true);
}

void CIconButtonDropDown::MouseDownPrimary(const CMouseEvent& event)
{
    // A drop-down never tracks or clicks: a press only opens the menu.
    const uint32_t before = GetFlags();
    // The lambdas may refer to locals because the call lasts until the menu has closed. Both start
    // from the flags held before the press, so closing removes the pressed look. Rollover is
    // dropped too, since the pointer may have left meanwhile; the next MouseWithin restores it. If
    // the menu is not opened, neither lambda runs.
    PopUpControlMenu(
        *this, menu_.GetMenu(), event, [&] { SetButtonState(before | kFlagPressed, true); },
        [&] { SetButtonState(before & ~kFlagRollover, true); });
}

CPictureSet CIconButtonDropDown::ArrowSet(const CPictureSet& standard) const
{
    if (arrow_.GetWidth() == 0)
        return standard;
    // A dark interface without a dark arrow keeps the given arrow rather than draw nothing, as
    // the icon falls back to its normal set.
    if (IsDarkInterface() && darkArrow_.GetWidth() != 0)
        return darkArrow_;
    return arrow_;
}

void CIconButtonDropDown::DrawButtonContent(const CRegion& /*region*/, const Rect& content)
{
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    // Without the drawing tools neither the icon nor the arrow is drawn.
    if (tools == nullptr)
        return;
    const int32_t width = content.right - content.left;
    const int32_t height = content.bottom - content.top;
    // A square or narrow button has no room for two pictures, so the large arrow takes the centre
    // and the icon offset is not applied.
    if (width <= height) {
        DrawCentred(PictureForState(ArrowSet(*tools->GetPopupDnArrowLgPictures())), CentreOf(content));
        return;
    }
    const Rect iconArea{content.left, content.top, content.right - kArrowColumn, content.bottom};
    const Point iconCentre = CentreOf(iconArea);
    const Point offset = GetIconOffset();
    DrawCentred(PictureForState(GetCurrentIcon()), {iconCentre.x + offset.x, iconCentre.y + offset.y});
    // For a content 40 wide and 20 high at the origin, the icon is centred in 0..28, at x 14, and
    // the arrow in 28..40, at x 34; both have y 10.
    const Point arrowCentre{content.right - kArrowColumn + kArrowColumn / 2, CentreOf(content).y};
    DrawCentred(PictureForState(ArrowSet(*tools->GetPopupDnArrowMdPictures())), arrowCentre);
}

}  // namespace Tarvik
