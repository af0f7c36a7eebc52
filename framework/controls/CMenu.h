// The menu object that menu popups, drop-down icon buttons, the menu bar and the sheets open.
// The framework implements no menu itself: an application hands its own to the controls, which
// rely only on the operations below. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "framework/core/CString.h"
#include "framework/views/CMouseEvent.h"
#include "platform/ui/Geometry.h"

namespace Tarvik {

class CMessenger;
class CView;
class CViewParams;

class CMenu {
public:
    CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    virtual ~CMenu() = default;

    // A menu bar dims the title of a menu that answers false.
    virtual bool IsMenuEnabled() = 0;
    virtual void GetMenuTitle(CString& out) = 0;
    // Shows the menu with the event's point (screen coordinates) as the anchor and the menu's
    // point (fx, fy), as fractions of its size, on it; returns once the menu has closed. What
    // the menu reports goes to the owner, which may be null. May throw.
    virtual void PopUpAt(CMessenger* owner, const CMouseEvent& event, double fx, double fy,
                         double (*rounding)(double)) = 0;
    // True keeps the press of that time from opening the menu again (the press that closed it).
    virtual bool WasJustClosed(double time) = 0;
    // The item menus a menu bar shows, one title each; an index without an item gives null.
    virtual int32_t CountItemMenus() { return 0; }
    virtual CMenu* GetItemMenu(int32_t /*index*/) { return nullptr; }
};

// The point at fractions (fx, fy) of a rectangle, each coordinate truncated toward zero.
platform::ui::Point GetAnchorInRect(const platform::ui::Rect& rect, double fx, double fy);

// Where a control opens its menu: an anchor on the control as fractions of its interior, and
// the menu's point placed on it as fractions of the menu's size. The defaults put the menu's
// top-left corner on the interior's bottom-left corner.
struct CMenuPlacement {
    double popupX = 0.0;
    double popupY = 1.0;
    double menuX = 0.0;
    double menuY = 0.0;

    // From "popup_pos_x", "popup_pos_y", "menu_pos_x" and "menu_pos_y".
    static CMenuPlacement Read(const CViewParams& params);
    void Get(const platform::ui::Rect& rect, platform::ui::Point& anchor, double& fx, double& fy) const
    {
        anchor = GetAnchorInRect(rect, popupX, popupY);
        fx = menuX;
        fy = menuY;
    }
};

// The menu a control opens when pressed (not owned) and where it opens it; the controls that
// open menus keep one each.
class CMenuAttachment {
public:
    // The placement from the layout parameters.
    explicit CMenuAttachment(const CViewParams& params) : placement_(CMenuPlacement::Read(params)) {}

    CMenu* GetMenu() const { return menu_; }
    // False when menu is the one already attached: nothing changed, nothing to redraw.
    bool SetMenu(CMenu* menu)
    {
        if (menu == menu_)
            return false;
        menu_ = menu;
        return true;
    }
    void SetPopupPositions(double popupX, double popupY, double menuX, double menuY)
    {
        placement_ = {popupX, popupY, menuX, menuY};
    }
    void GetPopupPlacement(const platform::ui::Rect& rect, platform::ui::Point& anchor, double& menuX,
                           double& menuY) const
    {
        placement_.Get(rect, anchor, menuX, menuY);
    }

private:
    CMenu* menu_ = nullptr;
    CMenuPlacement placement_;
};

// Opens a menu for a press on a view: the press's copy carries the anchor (the view's local
// coordinates) converted to the screen. opened runs before the menu shows, closed after it has
// closed, also when the menu throws (the exception then continues).
void PopUpMenuForPress(CMenu& menu, CMessenger* owner, const CView& view, const CMouseEvent& press,
                       const platform::ui::Point& anchor, double fx, double fy, const std::function<void()>& opened,
                       const std::function<void()>& closed);

// The press of a control that opens a menu: nothing without a menu, while the control is
// inactive or disabled, or for the press that has just closed the menu; otherwise the menu
// opens at the placement the control answers for its interior.
template <class Control>
void PopUpControlMenu(Control& control, CMenu* menu, const CMouseEvent& press, const std::function<void()>& opened,
                      const std::function<void()>& closed)
{
    if (menu == nullptr || !control.IsActive() || !control.IsEnabled() || menu->WasJustClosed(press.time))
        return;
    platform::ui::Rect interior;
    control.GetInterior(interior);
    platform::ui::Point anchor;
    double fx = 0;
    double fy = 0;
    control.GetPopupPlacement(interior, anchor, fx, fy);
    PopUpMenuForPress(*menu, &control, control, press, anchor, fx, fy, opened, closed);
}

}  // namespace Tarvik
