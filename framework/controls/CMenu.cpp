/*
 * Works out where a control's menu opens and runs the menu for one press. A placement turns
 * fractions of a rectangle into an anchor point, which PopUpMenuForPress converts to the screen
 * and passes to the menu inside a copy of the press.
 */
#include "framework/controls/CMenu.h"

#include <cmath>

#include "framework/core/SystemHelpers.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CView.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// Fractions far outside 0..1 of a huge rectangle would overflow the integer; they stop at its range.
int32_t TruncatedCoordinate(double value)
{
    // Tested first because NaN fails both range checks, and casting it to an integer is undefined.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

platform::ui::Point GetAnchorInRect(const platform::ui::Rect& rect, double fx, double fy)
{
    const double width = double(rect.right) - double(rect.left);
    const double height = double(rect.bottom) - double(rect.top);
    // The default fractions (0, 1) on a rectangle with left 10, top 20, right 110 and bottom 40
    // give (10, 40).
    return {TruncatedCoordinate(rect.left + width * fx), TruncatedCoordinate(rect.top + height * fy)};
}

CMenuPlacement CMenuPlacement::Read(const CViewParams& params)
{
    const CMenuPlacement defaults;
    return {ReadPopupPosX(params, defaults.popupX), ReadPopupPosY(params, defaults.popupY),
            ReadMenuPosX(params, defaults.menuX), ReadMenuPosY(params, defaults.menuY)};
}

void PopUpMenuForPress(CMenu& menu, CMessenger* owner, const CView& view, const CMouseEvent& press,
                       const platform::ui::Point& anchor, double fx, double fy, const std::function<void()>& opened,
                       const std::function<void()>& closed)
{
    CMouseEvent copy(press);
    platform::ui::Point offset;
    view.GetOffsetToScreen(offset);
    // Added in 64 bits so that a saturated anchor plus the screen offset cannot overflow the sum.
    copy.x = static_cast<int32_t>(int64_t{anchor.x} + offset.x);
    copy.y = static_cast<int32_t>(int64_t{anchor.y} + offset.y);
    // Stands outside the try block: if opened itself throws, closed is not called.
    opened();
    try {
        menu.PopUpAt(owner, copy, fx, fy, &PassThroughRound);
    } catch (...) {
        // Only the look is put back here; the menu's exception belongs to the caller.
        closed();
        throw;
    }
    closed();
}

}  // namespace Tarvik
