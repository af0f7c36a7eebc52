/*
 * Keeps one zoom factor for both axes and turns clicks, drags, level steps and fit requests into
 * it. Steps, rectangle zooms and limit changes go through SetZoom, which clamps to the effective
 * limits, hands the scale to the inherited SetScaling and then calls OnZoomChanged. ZoomToFit and
 * SetPrintSize change the scale without SetZoom, so they read zoom_ back from GetScaleValues to
 * keep the two in step. Anchors travel in base units, so a point in local coordinates is converted
 * before the zoom moves.
 */
#include "framework/containers/CZoomPane.h"

#include <cmath>

#include "framework/controls/CSystemButton.h"
#include "framework/core/CService.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CCursor.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CPanner.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CZoomTracker.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// The longest side a document may reach, in pixels, with small and with big coordinates.
constexpr int32_t kSmallCoordinateLimit = 32000;
// This is 2^30 - 1, so even twice the limit still fits a signed 32-bit integer.
constexpr int32_t kBigCoordinateLimit = 0x3fffffff;

// Zoom clicks track with the keys, clicks and time steps of every tracker.
constexpr uint32_t kZoomTrackerOptions = 0x33;
// A drag no larger than this is a click.
constexpr int32_t kClickSlop = 4;

// Counted from the array, so a new level extends ZoomIn and ZoomOut by itself. Both need the
// levels in increasing order, and ZoomOut needs at least two of them.
constexpr size_t kLevelCount = sizeof(CZoomPane::kZoomLevels) / sizeof(CZoomPane::kZoomLevels[0]);

}  // namespace

CZoomPane::CZoomPane(CView* parent, const CViewParams& params)
    : CScalePane(parent, params), zoomMinimum_(ReadZoomMin(params, 0.0625)), zoomMaximum_(ReadZoomMax(params, 16.0))
{
    // The order matters: the effective limits start as the configured ones, UpdateZoomLimits
    // narrows them to what the document allows, and only then is the requested zoom clamped
    // against them. Virtual calls made here stop at this class, so an OnZoomChanged override in a
    // derived class does not see these first changes.
    zoom_ = GetScaleValues().x;
    effectiveMinimum_ = zoomMinimum_;
    effectiveMaximum_ = zoomMaximum_;
    UpdateZoomLimits();
    SetZoom(ReadZoom(params, 1.0), nullptr);
}

CZoomPane::~CZoomPane()
{
    Release();
}

void CZoomPane::DrawInterior(const CRegion& region)
{
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    if (GetPort() != nullptr && tools != nullptr)
        GetPort()->FillRegionWith(region, *tools->GetWhiteInk());
}

void CZoomPane::DrawExterior(const CRegion& region)
{
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    CSystemPort* port = GetPort();
    if (port == nullptr || tools == nullptr)
        return;
    port->FillRegionWith(region, *tools->GetWorkspaceBackgroundInk());
    Rect interior;
    GetInterior(interior);
    // An empty interior gets no outline. Otherwise the rectangle is one pixel larger on each side:
    // an interior of 10, 10, 110, 60 is framed as 9, 9, 111, 61.
    if (interior.left < interior.right && interior.top < interior.bottom)
        port->FrameRectWith(Rect{WrapSub(interior.left, 1), WrapSub(interior.top, 1), WrapAdd(interior.right, 1),
                                 WrapAdd(interior.bottom, 1)},
                            *tools->GetBlackPen());
}

bool CZoomPane::SpacePans(const CModifierKeys& modifiers)
{
    // With no target the cast yields null too, so the space bar pans.
    return (modifiers.bits & CModifierKeys::kSpace) != 0 &&
           dynamic_cast<CSystemButton*>(CMessenger::GetTarget()) == nullptr;
}

void CZoomPane::SetCursor(const CMouseLocation& location)
{
    // The tests follow the precedence of MouseDownPrimary: Option wins over Control, and either
    // wins over the space bar, so the cursor agrees with what a press would do.
    const uint32_t bits = location.modifiers.bits;
    if ((bits & CModifierKeys::kOption) != 0)
        GetCursor25009().SetCurrent();
    else if ((bits & CModifierKeys::kControl) != 0)
        GetCursor25008().SetCurrent();
    else if (SpacePans(location.modifiers))
        GetCursor25005().SetCurrent();
    else
        GetCrossCursor().SetCurrent();
}

void CZoomPane::MouseDownPrimary(const CMouseEvent& event)
{
    const uint32_t bits = event.modifiers.bits;
    if ((bits & (CModifierKeys::kControl | CModifierKeys::kOption)) == 0) {
        if (SpacePans(event.modifiers))
            TrackPan(event);
        else
            ContentMouseDown(event);
        return;
    }
    ZoomClick(event, (bits & CModifierKeys::kOption) != 0);
}

void CZoomPane::ZoomToFit(bool noEnlarge)
{
    // The inherited call sets the scale itself, so the effective limits are not applied here and
    // OnZoomChanged runs even if the zoom comes out the same.
    CScalePane::ZoomToFit(noEnlarge);
    zoom_ = GetScaleValues().x;
    OnZoomChanged();
}

void CZoomPane::SetZoom(double zoom, const Point* anchor)
{
    if (zoom < effectiveMinimum_)
        zoom = effectiveMinimum_;
    else if (zoom > effectiveMaximum_)
        zoom = effectiveMaximum_;
    // A zoom that is not a number would never compare equal and never scale anything.
    if (zoom == zoom_ || std::isnan(zoom))
        return;
    // Stored before SetScaling, so code that runs during the rescale or in OnZoomChanged already
    // reads the new zoom.
    zoom_ = zoom;
    const CDoublePoint scale{zoom, zoom};
    SetScaling(nullptr, &scale, nullptr, nullptr, anchor, 0.5, 0.5, &PassThroughRound);
    OnZoomChanged();
}

void CZoomPane::ZoomIn(const Point* anchor)
{
    if (!(effectiveMaximum_ > zoom_))
        return;
    // Takes the first level above the current zoom, the top level being the fallback: 0.3 goes to
    // 1/3 and 1.0 to 2.0. SetZoom still clamps, so with a maximum of 5 a step from 4 asks for 6
    // and lands on 5.
    double next = kZoomLevels[kLevelCount - 1];
    for (size_t i = 0; i + 1 < kLevelCount; ++i)
        if (kZoomLevels[i] > zoom_) {
            next = kZoomLevels[i];
            break;
        }
    SetZoom(next, anchor);
}

void CZoomPane::ZoomOut(const Point* anchor)
{
    if (!(effectiveMinimum_ < zoom_))
        return;
    double next = kZoomLevels[0];
    // Searches downward for the first level below the zoom, so 0.3 goes to 0.25. The index is
    // unsigned and stops at 1, since a test for zero or more would never fail; level 0 is the
    // fallback set above.
    for (size_t i = kLevelCount - 2; i >= 1; --i)
        if (kZoomLevels[i] < zoom_) {
            next = kZoomLevels[i];
            break;
        }
    SetZoom(next, anchor);
}

void CZoomPane::ZoomToRect(const Rect& rect, bool notAbove100)
{
    // An empty rectangle is ignored, which also keeps the divisions below away from zero.
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return;
    const double width = static_cast<double>(rect.right) - rect.left;
    const double height = static_cast<double>(rect.bottom) - rect.top;
    const Point centre{TruncateRounded(rect.left + width * 0.5, &Floor),
                       TruncateRounded(rect.top + height * 0.5, &Floor)};
    // Converted while the old zoom is in force, since the same local point means another document
    // point after SetZoom.
    const Point anchor = LocalToBase(centre, &Floor);
    Rect frame;
    Rect interior;
    GetFrameRect(frame);
    GetInterior(interior);
    const int32_t cushion = GetFitCushion();
    // The fit scale for the whole document is multiplied by how many times the rectangle goes into
    // it: a rectangle 200 wide in an interior 800 wide gives four times the fit scale. The smaller
    // axis wins below, so the whole rectangle stays in view.
    const double sx = GetFitScaleX(WrapSub(frame.right - frame.left, 2 * cushion)) *
                      (static_cast<double>(interior.right) - interior.left) / width;
    const double sy = GetFitScaleY(WrapSub(frame.bottom - frame.top, 2 * cushion)) *
                      (static_cast<double>(interior.bottom) - interior.top) / height;
    const double scale = sy < sx ? sy : sx;
    if (notAbove100 && scale > 1.0)
        return;
    SetZoom(scale, &anchor);
}

// The same fit as ZoomToRect finds for the whole interior, but only calculated: nothing changes,
// and the result is not clamped to the effective limits.
double CZoomPane::GetFitZoom() const
{
    Rect frame;
    GetFrameRect(frame);
    const int32_t cushion = GetFitCushion();
    const double x = GetFitScaleX(WrapSub(frame.right - frame.left, 2 * cushion));
    const double y = GetFitScaleY(WrapSub(frame.bottom - frame.top, 2 * cushion));
    return y < x ? y : x;
}

void CZoomPane::FitInWindow()
{
    Rect interior;
    GetInterior(interior);
    ZoomToRect(interior, false);
}

void CZoomPane::FitInWindowNoEnlarge()
{
    // When the fit scale is above 1, ZoomToRect returns without touching the zoom, so a current
    // 0.5 stays 0.5 rather than becoming 1.
    Rect interior;
    GetInterior(interior);
    ZoomToRect(interior, true);
}

void CZoomPane::SetPrintSize(bool on)
{
    if (on == printSize_)
        return;
    // Switching the local resolution also resets the scale to 1. The limits are worked out last,
    // because they must reflect the new resolution, and the SetZoom inside UpdateZoomLimits then
    // pulls the zoom into them.
    printSize_ = on;
    const CDoublePoint scale{1.0, 1.0};
    const CDoublePoint local = on ? CDoublePoint{72.0, 72.0} : GetBaseResolution();
    SetScaling(nullptr, &scale, nullptr, &local, nullptr, 0.5, 0.5, &PassThroughRound);
    zoom_ = GetScaleValues().x;
    OnZoomChanged();
    UpdateZoomLimits();
}

void CZoomPane::ShowActualPixels()
{
    // This returns at once if print size is already off, so the zoom still has to be set to 1
    // separately.
    SetPrintSize(false);
    SetZoom(1.0, nullptr);
}

void CZoomPane::UpdateZoomLimits()
{
    // The stricter bound wins on each side: a configured minimum of 0.0625 with a smallest fit of
    // 0.1 gives 0.1, and a maximum of 16 with a largest fit of 8 gives 8. The closing SetZoom does
    // nothing when the zoom is already within the limits.
    const double smallest = GetMaxFitScale(1);
    effectiveMinimum_ = zoomMinimum_ > smallest ? zoomMinimum_ : smallest;
    const double largest = GetMinFitScale(IsSmallCoordinates() ? kSmallCoordinateLimit : kBigCoordinateLimit);
    effectiveMaximum_ = zoomMaximum_ < largest ? zoomMaximum_ : largest;
    SetZoom(zoom_, nullptr);
}

void CZoomPane::ZoomClick(const CMouseEvent& event, bool zoomOut)
{
    // Taken before tracking, so the anchor belongs to the view as it was at the press. Zooming out
    // acts on the press itself, without a drag.
    const Point press = LocalToBase(Point{event.x, event.y}, &Floor);
    if (zoomOut) {
        ZoomOut(&press);
        return;
    }
    CZoomTracker tracker(this, kZoomTrackerOptions);
    tracker.Track(event);
    Rect band;
    tracker.GetBand(band);
    // Widened to 64 bits so that the subtraction cannot overflow. A band of 5 by 3 zooms to the
    // rectangle, while 4 by 4 or 40 by 0 counts as a click and steps in one level.
    const int64_t width = int64_t{band.right} - band.left;
    const int64_t height = int64_t{band.bottom} - band.top;
    if (width > 0 && height > 0 && (width > kClickSlop || height > kClickSlop))
        ZoomToRect(band, false);
    else
        ZoomIn(&press);
}

void CZoomPane::TrackPan(const CMouseEvent& event)
{
    CPanner panner(this, CPanner::kPanHorizontal | CPanner::kPanVertical);
    GetCursor25006().SetCurrent();
    panner.Track(event);
}

}  // namespace Tarvik
