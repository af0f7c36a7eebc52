// Graphics: small drawable values a control fills with a rectangle and state words and hands
// to its port (DrawObject). The frame styles, their geometry and the popup arrow live here.
#pragma once

#include <cstdint>

#include "framework/graphics/CSystemPort.h"
#include "platform/ui/Geometry.h"

namespace Tarvik {

class CInk;
class CTheme;

enum frame_styles : int32_t {
    kFrameEmpty = 0,
    kFramePrimaryGroup = 1,
    kFrameSecondaryGroup = 2,
    kFrameSolidDark = 3,
    kFrameSolidGray = 4,
    kFrameSolidLight = 5,
    kFrameActiveBorder = 6,
    kFrameDimBorder = 7,
    kFrameOut3D = 8,
    kFrameIn3D = 9,
    kFrameScrollerWell = 10,
    kFrameEtched = 11,
    kFrameTargetRing = 12,
    kFramePlacard = 13,
    kDividerLeft = 50,
    kDividerTop = 51,
    kDividerRight = 52,
    kDividerBottom = 53,
    kDividerLeftRight = 54,
    kDividerTopBottom = 55,
    kDividerLeftUIB = 60,
    kDividerTopUIB = 61,
    kDividerRightUIB = 62,
    kDividerBottomUIB = 63,
};

class CGraphic : public CDrawable {
public:
    ~CGraphic() override = default;
};

// The widths a style draws on each side (a right-to-left interface swaps the one-sided
// dividers first); unknown styles have none.
platform::ui::Rect GetFrameInsets(int32_t style);
void OutsetRectByFrame(platform::ui::Rect& rect, int32_t style);
platform::ui::Rect GetFrameOuterRect(const platform::ui::Rect& rect, int32_t style);
platform::ui::Rect GetFrameInnerRect(const platform::ui::Rect& rect, int32_t style);
// Styles that may be drawn through the theme's group box, whose pixels are not all opaque.
bool IsTransparentFrameStyle(int32_t style);
// rect is the frame's outer edge.
void DrawFrame(CSystemPort* port, const platform::ui::Rect& rect, int32_t style);
// The theme of the class list on the window whose port this is; closed for any other port
// or when the class does not open. The caller releases it.
CTheme OpenPortTheme(CSystemPort* port, const char16_t* classList);
// For the interface-brightness dividers: replaces ink by their grey and answers true.
bool GetUIBDividerInk(int32_t style, CInk& ink);

class CFrameGraphic : public CGraphic {
public:
    explicit CFrameGraphic(int32_t style) : style_(style) {}
    CFrameGraphic(const platform::ui::Rect& rect, int32_t style) : rect_(rect), style_(style) {}
    void Draw(CSystemPort* port) override { DrawFrame(port, rect_, style_); }
    virtual bool IsTransparent() { return IsTransparentFrameStyle(style_); }
    platform::ui::Rect GetInnerRect() const { return GetFrameInnerRect(rect_, style_); }

    platform::ui::Rect rect_;
    int32_t style_;
};

// The arrow button of popup sliders and zoom panels. direction: 1 up, 2 right, 3 left,
// anything else down; state: the six-state draw index.
class CPopupGraphic : public CGraphic {
public:
    CPopupGraphic(const platform::ui::Rect& rect, int32_t direction, int32_t state)
        : rect_(rect), direction_(direction), state_(state)
    {
    }
    void Draw(CSystemPort* port) override;

    platform::ui::Rect rect_;
    int32_t direction_;
    int32_t state_;
};

// The six-state draw index of custom-drawn controls: 4 disabled (5 when also inactive),
// 3 inactive, 1 pressed, 2 rollover, 0 normal, in that order of precedence.
int32_t ComputeDrawState(bool enabled, bool active, bool pressed, bool rollover);

}  // namespace Tarvik
