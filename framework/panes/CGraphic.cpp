#include "framework/panes/CGraphic.h"

#include <cmath>

#include "framework/process/CProcess.h"
#include "framework/core/CService.h"
#include "framework/core/CTheme.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDevicePorts.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/Placement.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

using platform::ui::Rect;

namespace {

struct FrameInsetRow {
    int32_t style;
    Rect insets;
};

constexpr FrameInsetRow kFrameInsetRows[] = {
    {kFramePrimaryGroup, {2, 2, 2, 2}}, {kFrameSecondaryGroup, {2, 2, 2, 2}}, {kFrameSolidDark, {1, 1, 1, 1}},
    {kFrameSolidGray, {1, 1, 1, 1}},    {kFrameSolidLight, {1, 1, 1, 1}},     {kFrameActiveBorder, {2, 2, 2, 2}},
    {kFrameDimBorder, {2, 2, 2, 2}},    {kFrameOut3D, {1, 1, 1, 1}},          {kFrameIn3D, {1, 1, 1, 1}},
    {kFrameScrollerWell, {2, 2, 2, 2}}, {kFrameEtched, {2, 2, 2, 2}},         {kFrameTargetRing, {2, 2, 2, 2}},
    {kFramePlacard, {2, 2, 2, 2}},      {kDividerLeft, {2, 0, 0, 0}},         {kDividerTop, {0, 2, 0, 0}},
    {kDividerRight, {0, 0, 2, 0}},      {kDividerBottom, {0, 0, 0, 2}},       {kDividerLeftRight, {2, 0, 2, 0}},
    {kDividerTopBottom, {0, 2, 0, 2}},  {kDividerLeftUIB, {1, 0, 0, 0}},      {kDividerTopUIB, {0, 1, 0, 0}},
    {kDividerRightUIB, {0, 0, 1, 0}},   {kDividerBottomUIB, {0, 0, 0, 1}},
};

constexpr Rect kOneEachSide{1, 1, 1, 1};

// Only the one-sided dividers have a side to mirror.
int32_t MirrorFrameStyleForRTL(int32_t style)
{
    if (RTL_IsRTL() == 0)
        return style;
    switch (style) {
        case kDividerLeft: return kDividerRight;
        case kDividerRight: return kDividerLeft;
        case kDividerLeftUIB: return kDividerRightUIB;
        case kDividerRightUIB: return kDividerLeftUIB;
        default: return style;
    }
}

Rect InsetFrameRect(const Rect& rect, const Rect& by)
{
    return {WrapAdd(rect.left, by.left), WrapAdd(rect.top, by.top), WrapSub(rect.right, by.right),
            WrapSub(rect.bottom, by.bottom)};
}

// Eight inks: left edge, top-left, top edge, top-right, right edge, bottom-right, bottom edge,
// bottom-left.
using FrameRingInks = const CInk* [8];

void FillFrameRing(CSystemPort* port, const Rect& rect, const FrameRingInks& inks)
{
    port->FrameRectEdges(rect, kOneEachSide, inks[0], inks[1], inks[2], inks[3], inks[4], inks[5], inks[6], inks[7]);
}

// Top and left in the first ink, bottom and right in the second, the top-right and
// bottom-left corners in the second: the classic sunken and etched outer ring.
void FillSunkenFrameRing(CSystemPort* port, const Rect& rect, const CInk* topLeft, const CInk* bottomRight)
{
    const FrameRingInks inks = {topLeft,     topLeft,     topLeft,     bottomRight,
                                bottomRight, bottomRight, bottomRight, bottomRight};
    FillFrameRing(port, rect, inks);
}

void DrawEtchedFrame(CSystemPort* port, const Rect& rect, CDrawTools& tools)
{
    FillSunkenFrameRing(port, rect, tools.GetShadowInk(), tools.GetHiliteInk());
    FillSunkenFrameRing(port, InsetFrameRect(rect, kOneEachSide), tools.GetHiliteInk(), tools.GetShadowInk());
}

void DrawWellFrame(CSystemPort* port, const Rect& rect, CDrawTools& tools)
{
    FillSunkenFrameRing(port, rect, tools.GetShadowInk(), tools.GetHiliteInk());
    FillSunkenFrameRing(port, InsetFrameRect(rect, kOneEachSide), tools.GetDarkShadowInk(), tools.GetBackgroundInk());
}

void DrawRaisedFrame(CSystemPort* port, const Rect& rect, CDrawTools& tools)
{
    const CInk* h = tools.GetHiliteInk();
    const CInk* s = tools.GetShadowInk();
    const FrameRingInks inks = {h, h, h, h, s, s, s, h};
    FillFrameRing(port, rect, inks);
}

void DrawTargetRingFrame(CSystemPort* port, const Rect& rect, CDrawTools& tools)
{
    const CColor shadow = *tools.GetShadowColor();
    const uint32_t r = shadow.Red() * 3u / 4u, g = shadow.Green() * 3u / 4u, b = shadow.Blue() * 3u / 4u;
    const CInk ring = CInk::CInkFromColor(CColor{0xFF000000u | (r << 16) | (g << 8) | b}, 0);
    const CInk* s = tools.GetShadowInk();
    const CInk* f = tools.GetFaceInk();
    const FrameRingInks outer = {s, f, s, f, s, f, s, f};
    FillFrameRing(port, rect, outer);
    const FrameRingInks inner = {&ring, s, &ring, s, &ring, s, &ring, s};
    FillFrameRing(port, InsetFrameRect(rect, kOneEachSide), inner);
}

bool DrawThemedGroupFrame(CSystemPort* port, const Rect& rect)
{
    CTheme theme = OpenPortTheme(port, u"BUTTON");
    if (!theme.IsOpen())
        return false;
    theme.DrawBackground(port->PrepareDC(), 4, 1, &rect, nullptr);
    theme.Release();
    return true;
}

enum class DividerSide { kLeft, kTop, kRight, kBottom };

struct DividerSides {
    DividerSide sides[2];
    int32_t count;
};

DividerSides SidesOfDivider(int32_t style)
{
    switch (style) {
        case kDividerLeft: return {{DividerSide::kLeft}, 1};
        case kDividerTop: return {{DividerSide::kTop}, 1};
        case kDividerRight: return {{DividerSide::kRight}, 1};
        case kDividerBottom: return {{DividerSide::kBottom}, 1};
        case kDividerLeftRight: return {{DividerSide::kLeft, DividerSide::kRight}, 2};
        default: return {{DividerSide::kTop, DividerSide::kBottom}, 2};
    }
}

// The band of the given thickness on one side of rect, offset inward by skip pixels.
Rect DividerLine(const Rect& r, DividerSide side, int32_t skip, int32_t thickness)
{
    switch (side) {
        case DividerSide::kLeft: return {WrapAdd(r.left, skip), r.top, WrapAdd(r.left, skip + thickness), r.bottom};
        case DividerSide::kRight: return {WrapSub(r.right, skip + thickness), r.top, WrapSub(r.right, skip), r.bottom};
        case DividerSide::kTop: return {r.left, WrapAdd(r.top, skip), r.right, WrapAdd(r.top, skip + thickness)};
        case DividerSide::kBottom:
            return {r.left, WrapSub(r.bottom, skip + thickness), r.right, WrapSub(r.bottom, skip)};
    }
    return {};
}

bool IsVerticalDividerSide(DividerSide side)
{
    return side == DividerSide::kLeft || side == DividerSide::kRight;
}

bool DrawThemedDivider(CSystemPort* port, const Rect& rect, const DividerSides& sides, CDrawTools& tools)
{
    CTheme theme = OpenPortTheme(port, u"TOOLBAR");
    if (!theme.IsOpen())
        return false;
    for (int32_t i = 0; i < sides.count; ++i)
        port->FillRectWith(DividerLine(rect, sides.sides[i], 1, 1), *tools.GetBackgroundInk());
    for (int32_t i = 0; i < sides.count; ++i) {
        // Separator parts: 5 runs vertically, 6 horizontally; 3821 is the fill-colour hint.
        const int part = IsVerticalDividerSide(sides.sides[i]) ? 5 : 6;
        const CInk line = CInk::CInkFromColor(CColor{theme.GetColor(part, 1, 3821)}, 0);
        port->FillRectWith(DividerLine(rect, sides.sides[i], 0, 1), line);
    }
    theme.Release();
    return true;
}

void DrawDivider(CSystemPort* port, const Rect& rect, int32_t style, CDrawTools& tools)
{
    const DividerSides sides = SidesOfDivider(style);
    if (DrawThemedDivider(port, rect, sides, tools))
        return;
    const CInk* s = tools.GetShadowInk();
    const CInk* h = tools.GetHiliteInk();
    for (int32_t i = 0; i < sides.count; ++i)
        port->FrameRectBevel(DividerLine(rect, sides.sides[i], 0, 2), kOneEachSide, s, s, h, h, false);
}

void DrawUIBDivider(CSystemPort* port, const Rect& rect, int32_t style)
{
    CInk ink = CInk::CInkWithMode(0);
    static_cast<void>(GetUIBDividerInk(style, ink));
    const DividerSide side = style == kDividerLeftUIB    ? DividerSide::kLeft
                             : style == kDividerTopUIB   ? DividerSide::kTop
                             : style == kDividerRightUIB ? DividerSide::kRight
                                                         : DividerSide::kBottom;
    port->FillRectWith(DividerLine(rect, side, 0, 1), ink);
}

// The grey is worked in single precision on purpose: with a double threshold a brightness
// of exactly 0.47 would land on the other side.
uint8_t UIBDividerGrey(double brightness)
{
    const float b = static_cast<float>(brightness);
    const float shifted = (b >= 0.47f || std::isnan(b)) ? b - 0.24f : b + 0.24f;
    const float scaled = shifted * 255.0f;
    // Out of range or not a number: what the processor's truncation gives, whose low byte is 0.
    if (!(std::fabs(scaled) < 2147483648.0f))
        return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(scaled) & 0xFF);
}

}  // namespace

CTheme OpenPortTheme(CSystemPort* port, const char16_t* classList)
{
    // Offscreen and wrapped ports are never themed.
    auto* windowPort = dynamic_cast<CWindowPort*>(port);
    if (windowPort == nullptr || windowPort->GetWindowHandle() == nullptr)
        return CTheme();
    return CTheme::Open(windowPort->GetWindowHandle(), classList);
}

Rect GetFrameInsets(int32_t style)
{
    style = MirrorFrameStyleForRTL(style);
    for (const FrameInsetRow& row : kFrameInsetRows) {
        if (row.style == style)
            return row.insets;
    }
    return {};
}

void OutsetRectByFrame(Rect& rect, int32_t style)
{
    const Rect insets = GetFrameInsets(style);
    rect.left = WrapSub(rect.left, insets.left);
    rect.top = WrapSub(rect.top, insets.top);
    rect.right = WrapAdd(rect.right, insets.right);
    rect.bottom = WrapAdd(rect.bottom, insets.bottom);
}

Rect GetFrameOuterRect(const Rect& rect, int32_t style)
{
    Rect outer = rect;
    OutsetRectByFrame(outer, style);
    return outer;
}

Rect GetFrameInnerRect(const Rect& rect, int32_t style)
{
    return InsetFrameRect(rect, GetFrameInsets(style));
}

bool IsTransparentFrameStyle(int32_t style)
{
    return style == kFramePrimaryGroup || style == kFrameSecondaryGroup || style == kFrameActiveBorder ||
           style == kFrameDimBorder || style == kFramePlacard;
}

void DrawFrame(CSystemPort* port, const Rect& rect, int32_t style)
{
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    if (port == nullptr || tools == nullptr)
        return;
    style = MirrorFrameStyleForRTL(style);
    switch (style) {
        case kFramePrimaryGroup:
        case kFrameSecondaryGroup:
        case kFrameActiveBorder:
        case kFrameDimBorder:
        case kFramePlacard:
            if (!DrawThemedGroupFrame(port, rect))
                DrawEtchedFrame(port, rect, *tools);
            return;
        case kFrameSolidDark: port->FrameRectWidths(rect, kOneEachSide, *tools->GetBlackColorInk()); return;
        case kFrameSolidGray: port->FrameRectWidths(rect, kOneEachSide, *tools->GetShadowInk()); return;
        case kFrameSolidLight: port->FrameRectWidths(rect, kOneEachSide, *tools->GetHiliteInk()); return;
        case kFrameOut3D: DrawRaisedFrame(port, rect, *tools); return;
        case kFrameIn3D: FillSunkenFrameRing(port, rect, tools->GetShadowInk(), tools->GetHiliteInk()); return;
        case kFrameScrollerWell: DrawWellFrame(port, rect, *tools); return;
        case kFrameEtched: DrawEtchedFrame(port, rect, *tools); return;
        case kFrameTargetRing: DrawTargetRingFrame(port, rect, *tools); return;
        case kDividerLeft:
        case kDividerTop:
        case kDividerRight:
        case kDividerBottom:
        case kDividerLeftRight:
        case kDividerTopBottom: DrawDivider(port, rect, style, *tools); return;
        case kDividerLeftUIB:
        case kDividerTopUIB:
        case kDividerRightUIB:
        case kDividerBottomUIB: DrawUIBDivider(port, rect, style); return;
        default: return;
    }
}

bool GetUIBDividerInk(int32_t style, CInk& ink)
{
    if (style < kDividerLeftUIB || style > kDividerBottomUIB)
        return false;
    CProcess* process = CProcess::Get();
    const double brightness = process != nullptr ? process->GetInterfaceBrightness() : 1.0;
    const uint32_t g = UIBDividerGrey(brightness);
    ink = CInk::CInkFromColor(CColor{0xFF000000u | (g << 16) | (g << 8) | g}, 0);
    return true;
}

void CPopupGraphic::Draw(CSystemPort* port)
{
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    if (port == nullptr || tools == nullptr)
        return;
    int32_t cx = static_cast<int32_t>((int64_t{rect_.right} - rect_.left - 1) / 2 + rect_.left);
    int32_t cy = static_cast<int32_t>((int64_t{rect_.bottom} - rect_.top - 1) / 2 + rect_.top);
    const CInk* f = tools->GetFaceInk();
    const CInk* h = tools->GetHiliteInk();
    const CInk* s = tools->GetShadowInk();
    const CInk* d = tools->GetBlackColorInk();
    CRegion arrow;
    if (direction_ == 1)
        arrow = *tools->GetSmallUpArrowRegion();
    else if (direction_ == 2) {
        arrow = *tools->GetSmallRightArrowRegion();
        cx = WrapAdd(cx, 1);
    } else if (direction_ == 3)
        arrow = *tools->GetSmallLeftArrowRegion();
    else
        arrow = *tools->GetSmallDownArrowRegion();
    if (state_ == 1) {
        cx = WrapAdd(cx, 1);
        cy = WrapAdd(cy, 1);
        h = s;
    } else if (state_ >= 3 && state_ <= 5) {
        h = f;
        s = f;
        d = tools->GetShadowInk();
    }
    arrow.MoveAnchorTo({cx, cy}, 0.5, 0.5, PassThroughRound);
    port->FrameRectWidths(rect_, kOneEachSide, *d);
    const Rect bevel = InsetFrameRect(rect_, kOneEachSide);
    port->FrameRectBevel(bevel, kOneEachSide, h, h, s, s, true);
    port->FillRectWith(InsetFrameRect(bevel, kOneEachSide), *f);
    port->FillRegionWith(arrow, *d);
}

int32_t ComputeDrawState(bool enabled, bool active, bool pressed, bool rollover)
{
    if (!enabled)
        return active ? 4 : 5;
    if (!active)
        return 3;
    if (pressed)
        return 1;
    return rollover ? 2 : 0;
}

}  // namespace Tarvik
