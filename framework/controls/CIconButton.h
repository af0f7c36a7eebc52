// A custom-drawn button whose content is a six-state picture set, centred and chosen by the
// button's state; a second set replaces it while the interface is dark.
#pragma once

#include <cstdint>

#include "framework/controls/CButton.h"
#include "framework/graphics/CPicture.h"

namespace Tarvik {

class CIconButton : public CButton {
public:
    // The icon from "icon", the dark icon from "icon_dbg", the offset from "icon_offset_x",
    // "icon_offset_y" (else "icon_offset").
    CIconButton(CView* parent, const CViewParams& params);
    CIconButton(CView* parent, const Rect& frame, uint32_t id, uint32_t options, uint32_t binding,
                const CPictureSet& icon, const Point& offset, int32_t style, int32_t kind, EButtonValue value);
    ~CIconButton() override;

    virtual void SetIcon(const CPictureSet& icon, bool drawNow);
    virtual void SetDarkIcon(const CPictureSet& icon, bool drawNow);
    virtual void SetIconOffset(const Point& offset, bool drawNow);
    // The dark icon while the interface is dark and the dark icon has pictures, else the icon.
    virtual CPictureSet GetCurrentIcon();

    // The icon's size plus, with a graphic, its content insets and margins.
    void GetMinimumSize(Point& out) const override;
    void DrawButtonContent(const CRegion& region, const Rect& content) override;

protected:
    // The picture of a set for the button's state; a button that is on looks rolled over.
    CPicture PictureForState(const CPictureSet& set);
    // Draws a picture with its centre (half its size, truncated) on the point.
    void DrawCentred(const CPicture& picture, const Point& point);
    Point GetIconOffset() const { return offset_; }

private:
    CPictureSet icon_;
    CPictureSet darkIcon_;
    Point offset_;
};

// Whether the process's interface brightness asks for the dark pictures (below 0.47; a
// brightness that is not a number does not).
bool IsDarkInterface();
// The centre of a rectangle, each coordinate truncated.
Point CentreOf(const Rect& rect);

template <>
struct PaneBuilderParent<CIconButton> {
    using type = CButton;
};

}  // namespace Tarvik
