/*
 * Sizes, hit-tests and draws a slider from one table of pixel measures, chosen by control size.
 * The rectangle methods take the interior and that table, and AcrossFromBase turns the result for
 * orientation and direction, so the remaining code thinks only in "along the axis" and "from the
 * base edge". The regions wrap those rectangles, and Draw clips them to the requested region
 * before it calls the drawing methods. Layout goes the other way, from a count of positions to a
 * length, and relies on the same table so that each position gets its own pixel.
 */
#include "framework/controls/CKovraSlider.h"

#include <cmath>

#include "framework/core/CService.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// The measures of the normal and the large slider, in pixels.
struct Geometry {
    int32_t thickness;
    // Must stay 2 * endReach + 1, or a length made for n positions no longer yields n of them.
    // Normal: 2 * 6 + 1 = 13; large: 2 * 8 + 1 = 17.
    int32_t allowance;
    int32_t endReach;     // from the interior's ends to the first and last thumb position
    // Together with thumbAfter this gives the thumb's length along the axis: 3 + 4 = 7 pixels
    // normal, 4 + 5 = 9 large, with the position in the middle.
    int32_t thumbBefore;  // thumb pixels before the position
    int32_t thumbAfter;   // and after it (exclusive)
    int32_t thumbNear;    // thumb across the axis, from the base edge
    int32_t thumbFar;
    int32_t grooveInset;  // groove ends
    int32_t grooveNear;   // groove band across the axis, from the base edge
    int32_t grooveFar;
    // The length of each groove end picture; the middle picture fills what lies between the two.
    int32_t capLength;
    int32_t hitStrip;
    int32_t tickLength;
};

constexpr Geometry kNormal{12, 13, 6, 3, 4, 1, 12, 4, 3, 7, 2, 14, 12};
constexpr Geometry kLarge{16, 17, 8, 4, 5, 0, 16, 6, 5, 9, 2, 18, 16};

const Geometry& GeometryFor(int32_t controlSize)
{
    // Every size other than large uses the normal measures, so an unknown value is harmless here.
    return controlSize == CCustomSlider::kControlSize_Large ? kLarge : kNormal;
}

// A layout may ask for any count; beyond this the length would not fit a coordinate.
constexpr double kMostPositions = 1000000.0;

// |Round(maximum) - Round(minimum)| + 1, bounded so that it converts safely.
double WholeValueCount(double minimum, double maximum)
{
    // The absolute value makes a reversed range count the same: 0 to 100 and 100 to 0 both give
    // 101, and equal ends give 1.
    const double span = std::fabs(Round(maximum) - Round(minimum)) + 1.0;
    // The self-comparison is false only for NaN, which gets the upper bound just as an infinite or
    // huge span does.
    if (!(span == span) || span > kMostPositions)
        return kMostPositions;
    return std::trunc(span);
}

int32_t LengthForPositions(double n, int32_t controlSize)
{
    // Not-a-number and counts below one become a single position; the cast below needs a finite
    // value within int32_t.
    if (!(n == n) || n < 1.0)
        n = 1.0;
    if (n > kMostPositions)
        n = kMostPositions;
    // The first position is already inside the allowance, hence the minus one: 101 positions at
    // normal size give 101 - 1 + 13 = 113 pixels.
    return static_cast<int32_t>(n) - 1 + GeometryFor(controlSize).allowance;
}

bool IsVerticalOrientation(int32_t orientation)
{
    // Left and right name the way the thumb points, which only a vertical slider can do; any other
    // value counts as horizontal.
    return orientation == CCustomSlider::kControlOrient_Vertical || orientation == CCustomSlider::kControlOrient_Left ||
           orientation == CCustomSlider::kControlOrient_Right;
}

// A rectangle across the axis, measured from the base edge: near .. far.
Rect AcrossFromBase(const Rect& in, bool vertical, bool downOrRight, int32_t alongFrom, int32_t alongTo,
                    int32_t nearBase, int32_t farBase)
{
    // The base edge is top or left when pointing down or right, and bottom or right otherwise, so
    // the same measures are mirrored. In an interior from 0 to 12, the normal groove band 3..7
    // lies at 3..7 pointing down and at 5..9 pointing up.
    if (!vertical) {
        if (downOrRight)
            return {alongFrom, in.top + nearBase, alongTo, in.top + farBase};
        return {alongFrom, in.bottom - farBase, alongTo, in.bottom - nearBase};
    }
    if (downOrRight)
        return {in.left + nearBase, alongFrom, in.left + farBase, alongTo};
    return {in.right - farBase, alongFrom, in.right - nearBase, alongTo};
}

}  // namespace

CKovraSlider::CKovraSlider(CView* parent, const CViewParams& params)
    : CCustomSlider(parent, params), ticks_(ReadSliderTicks(params, kTicks_None)),
      tickLocation_(ReadSliderTickLoc(params, 0.0))
{
    SetDrawBuffered(true);
    // Called in this body, when the object is already a CKovraSlider, so a virtual call made from
    // there reaches this class's overrides, such as GetPositionRange.
    Constrain();
}

CKovraSlider::CKovraSlider(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id,
                           int32_t controlSize, int32_t orientation, int32_t ticks, double tickLocation, double value,
                           double minimum, double maximum)
    : CCustomSlider(parent, frame, options, binding, id, controlSize, orientation, value, minimum, maximum),
      ticks_(ticks), tickLocation_(tickLocation)
{
    SetDrawBuffered(true);
    Constrain();
}

CKovraSlider::~CKovraSlider()
{
    Release();
}

int32_t CKovraSlider::GetThickness(int32_t controlSize)
{
    return GeometryFor(controlSize).thickness;
}

int32_t CKovraSlider::GetLengthAllowance(int32_t controlSize)
{
    return GeometryFor(controlSize).allowance;
}

int32_t CKovraSlider::GetDefaultLength(const CViewParams& params, int32_t controlSize)
{
    double n = WholeValueCount(ReadControlMinimum(params, 0.0), ReadControlMaximum(params, 0.0));
    // Keeps tiny ranges usable and wide ones on screen: a range of 0 to 0 counts one value, is
    // raised to 33 and gives 45 pixels at normal size.
    n = std::fmin(std::fmax(n, 33.0), 303.0);
    // The fitted count is only the fallback. A count from the layout is not held to 33..303, just
    // to the wider bounds in LengthForPositions.
    const int32_t positions = ReadSliderPositions(params, static_cast<int32_t>(n));
    return LengthForPositions(static_cast<double>(positions), controlSize);
}

void CKovraSlider::SizeForPositions(int32_t n, Point& out) const
{
    const int32_t length = LengthForPositions(static_cast<double>(n), controlSize_);
    const int32_t thickness = GetThickness(controlSize_);
    if (IsVerticalOrientation(orientation_))
        out = {thickness, length};
    else
        out = {length, thickness};
}

void CKovraSlider::GetMinimumSize(Point& out) const
{
    // There is only an upper limit here, so a short range may shrink to one pixel per value: 0 to
    // 10 needs 11 positions, or 23 pixels at normal size.
    const double n = std::fmin(WholeValueCount(minimum_, maximum_), 101.0);
    SizeForPositions(static_cast<int32_t>(n), out);
}

void CKovraSlider::GetPreferredSize(Point& out) const
{
    // Unlike the minimum, this also has a lower limit: 0 to 10 is raised to 51 positions, or 63
    // pixels at normal size.
    const double n = std::fmin(std::fmax(WholeValueCount(minimum_, maximum_), 51.0), 201.0);
    SizeForPositions(static_cast<int32_t>(n), out);
}

void CKovraSlider::GetPositionRange(int32_t& first, int32_t& last)
{
    Rect in;
    GetInterior(in);
    const int32_t reach = GeometryFor(controlSize_).endReach;
    if (IsHorizontal()) {
        first = in.left + reach;
        // The right edge is exclusive, hence the extra one. An interior 113 wide from 0 gives 6 to
        // 106, which is 101 positions.
        last = in.right - reach - 1;
    } else {
        first = in.top + reach;
        last = in.bottom - reach - 1;
    }
    // An interior too short for the reach collapses to one position instead of a reversed range:
    // 10 pixels at normal size give 6 and 3, so both become 6.
    if (last < first)
        last = first;
}

bool CKovraSlider::IsPointInTrack(const Point& point)
{
    Rect in;
    GetInterior(in);
    const int32_t strip = GeometryFor(controlSize_).hitStrip;
    Rect hit = in;
    if (IsHorizontal()) {
        // The strip starts at the base edge and is cut at the interior's far edge, so it narrows
        // the hit area only when the interior is thicker than the strip.
        if (IsPointingDownOrRight())
            hit.bottom = std::min(in.top + strip, in.bottom);
        else
            hit.top = std::max(in.bottom - strip, in.top);
    } else {
        if (IsPointingDownOrRight())
            hit.right = std::min(in.left + strip, in.right);
        else
            hit.left = std::max(in.right - strip, in.left);
    }
    // Right and bottom are exclusive, as in the other rectangles; an empty interior therefore
    // contains no point.
    return hit.left <= point.x && point.x <= hit.right - 1 && hit.top <= point.y && point.y <= hit.bottom - 1;
}

void CKovraSlider::GetGrooveRect(Rect& out)
{
    Rect in;
    GetInterior(in);
    const Geometry& g = GeometryFor(controlSize_);
    const bool vertical = IsVertical();
    const int32_t from = (vertical ? in.top : in.left) + g.grooveInset;
    const int32_t to = (vertical ? in.bottom : in.right) - g.grooveInset;
    // DrawTrack builds its bands from the same inset and groove measures; change both together or
    // the clip region and the pictures disagree.
    out = AcrossFromBase(in, vertical, IsPointingDownOrRight(), from, to, g.grooveNear, g.grooveFar);
}

void CKovraSlider::GetThumbRect(Rect& out, int32_t position)
{
    Rect in;
    GetInterior(in);
    const Geometry& g = GeometryFor(controlSize_);
    // At normal size, position 6 covers 3..10 along the axis, with the end exclusive.
    out = AcrossFromBase(in, IsVertical(), IsPointingDownOrRight(), position - g.thumbBefore, position + g.thumbAfter,
                         g.thumbNear, g.thumbFar);
}

void CKovraSlider::GetTickRect(Rect& out, int32_t position)
{
    Rect in;
    GetInterior(in);
    // One pixel wide on the position itself, so it lines up with the thumb's middle pixel when the
    // value equals the tick location.
    out = AcrossFromBase(in, IsVertical(), IsPointingDownOrRight(), position, position + 1, 0,
                         GeometryFor(controlSize_).tickLength);
}

void CKovraSlider::GetTrackRegion(CRegion& out)
{
    Rect groove;
    GetGrooveRect(groove);
    out.SetToRect(groove);
}

void CKovraSlider::GetThumbRegion(CRegion& out, int32_t position)
{
    Rect thumb;
    GetThumbRect(thumb, position);
    out.SetToRect(thumb);
}

void CKovraSlider::GetTickRegion(CRegion& out, int32_t position)
{
    Rect tick;
    GetTickRect(tick, position);
    out.SetToRect(tick);
}

void CKovraSlider::SetTickMark(int32_t ticks, double tickLocation, bool now)
{
    ticks_ = ticks;
    tickLocation_ = tickLocation;
    ShowWholeSlider(now);
}

void CKovraSlider::Draw(const CRegion& region)
{
    // The position is read once and used for both the thumb's region and its drawing, so the two
    // cannot differ within one draw.
    const int32_t p = GetThumbPosition();
    CRegion groove;
    GetTrackRegion(groove);
    CRegion thumb;
    GetThumbRegion(thumb, p);
    // The order matters: what lies around the parts comes first, then groove, tick and thumb, each
    // painting over the one before, so the thumb hides a tick beneath it.
    DrawRemainder(region);
    // A part that does not touch the requested region is skipped entirely.
    CRegion clip(groove, region, &CRegion::Intersect);
    if (!clip.IsEmpty())
        DrawTrack(clip, groove);
    if (ticks_ != kTicks_None) {
        CRegion tick;
        GetTickRegion(tick, ValueToPosition(tickLocation_));
        clip = CRegion(tick, region, &CRegion::Intersect);
        if (!clip.IsEmpty())
            DrawTickMark(clip, tick, p);
    }
    clip = CRegion(thumb, region, &CRegion::Intersect);
    if (!clip.IsEmpty())
        DrawThumb(clip, thumb, p);
}

void CKovraSlider::DrawTrack(const CRegion& /*clip*/, const CRegion& /*track*/)
{
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    CSystemPort* port = GetPort();
    if (tools == nullptr || port == nullptr)
        return;
    Rect in;
    GetInterior(in);
    const Geometry& g = GeometryFor(controlSize_);
    const bool vertical = IsVertical();
    const bool downOrRight = IsPointingDownOrRight();
    const int32_t start = vertical ? in.top : in.left;
    const int32_t end = vertical ? in.bottom : in.right;
    // In a slider 113 long from 0 at normal size, the end pictures take 4..6 and 107..109 and the
    // middle one 6..107, so the three meet without overlapping.
    const int32_t capInner = g.grooveInset + g.capLength;
    auto band = [&](int32_t from, int32_t to) {
        return AcrossFromBase(in, vertical, downOrRight, from, to, g.grooveNear, g.grooveFar);
    };
    if (!vertical) {
        port->DrawPicture(*tools->GetSliderGrooveHMidPicture(), band(start + capInner, end - capInner));
        port->DrawPicture(*tools->GetSliderGrooveLeftPicture(), band(start + g.grooveInset, start + capInner));
        port->DrawPicture(*tools->GetSliderGrooveRightPicture(), band(end - capInner, end - g.grooveInset));
    } else {
        port->DrawPicture(*tools->GetSliderGrooveVMidPicture(), band(start + capInner, end - capInner));
        port->DrawPicture(*tools->GetSliderGrooveTopPicture(), band(start + g.grooveInset, start + capInner));
        port->DrawPicture(*tools->GetSliderGrooveBottomPicture(), band(end - capInner, end - g.grooveInset));
    }
}

void CKovraSlider::DrawThumb(const CRegion& /*clip*/, const CRegion& /*thumb*/, int32_t position)
{
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    CSystemPort* port = GetPort();
    if (tools == nullptr || port == nullptr)
        return;
    const bool large = IsLarge();
    const bool downOrRight = IsPointingDownOrRight();
    // Chosen by direction and then by size; it stays null if the tools have no such set, and the
    // thumb is then not drawn.
    CPictureSet* set = nullptr;
    if (IsHorizontal()) {
        if (downOrRight)
            set = large ? tools->GetSliderDnButtonLgPictures() : tools->GetSliderDnButtonSmPictures();
        else
            set = large ? tools->GetSliderUpButtonLgPictures() : tools->GetSliderUpButtonSmPictures();
    } else {
        if (downOrRight)
            set = large ? tools->GetSliderRtButtonLgPictures() : tools->GetSliderRtButtonSmPictures();
        else
            set = large ? tools->GetSliderLfButtonLgPictures() : tools->GetSliderLfButtonSmPictures();
    }
    if (set == nullptr)
        return;
    Rect rect;
    GetThumbRect(rect, position);
    const uint32_t bits = GetStateBits();
    // While the thumb follows the mouse it takes the pressed picture, and with the mouse merely
    // over it the rollover one.
    port->DrawPicture(
        set->GetForState(IsEnabled(), IsActive(), (bits & kStateFollowing) != 0, (bits & kStateMouseOver) != 0), rect);
}

void CKovraSlider::DrawTickMark(const CRegion& clip, const CRegion& /*tick*/, int32_t /*thumbPosition*/)
{
    // The tick disappears while the slider is disabled or inactive; groove and thumb are still
    // drawn.
    if (!IsEnabled() || !IsActive())
        return;
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    CSystemPort* port = GetPort();
    if (tools == nullptr || port == nullptr)
        return;
    // Filling the clip rather than the whole tick keeps the ink inside the region being redrawn.
    port->FillRegionWith(clip, *tools->GetShadowInk());
}

// ---- builder ----

template <>
void CPaneBuilder<CKovraSlider>::Measure(CView* container, CViewParams& params)
{
    const int32_t size = ReadControlSize(params, CCustomSlider::kControlSize_Normal);
    const bool vertical = IsVerticalOrientation(ReadControlOrient(params, CCustomSlider::kControlOrient_Default));
    // References into the parameters let the code below fill in length and thickness without
    // caring which one is the width.
    int32_t& length = vertical ? params.height : params.width;
    int32_t& thickness = vertical ? params.width : params.height;
    if (length == CViewParams::kUnset)
        length = CKovraSlider::GetDefaultLength(params, size);
    if (thickness == CViewParams::kUnset)
        thickness = CKovraSlider::GetThickness(size);
    // The base measures last, so it already finds both sizes filled in; sizes given by the layout
    // are left alone.
    CPaneBuilder<CCustomSlider>::Measure(container, params);
}

}  // namespace Tarvik
