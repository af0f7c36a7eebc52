/*
 * Keeps a document's pixel interior in step with its extent, scale and resolutions, and translates
 * between document units and pixels. The layout values go into a setup struct first, because the
 * base class needs the pixel bounds before this class's own fields exist. Later changes of scaling
 * run through SetScaling, which chooses the new values, puts the fitted scale in place of the
 * given one while fit in view is on, and has the resized interior placed around an anchor point.
 * The conversions map between base_ and the current interior, so the two must describe the same
 * extent.
 */
#include "framework/containers/CScalePane.h"

#include <algorithm>
#include <cmath>

#include "framework/panes/PaneFields.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CRegion.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

double Extent(int32_t low, int32_t high)
{
    // Widened before subtracting, so edges far apart, such as -2000000000 and 2000000000, cannot
    // overflow 32 bits.
    return static_cast<double>(high) - low;
}

// A layout's value where it is a usable scale or resolution, else the default.
double Positive(double value, double fallback)
{
    // A NaN already fails the comparison; isfinite is there to reject infinity.
    return value > 0 && std::isfinite(value) ? value : fallback;
}

// One axis of the pane: its two edges in a rectangle and its part of a pair of doubles.
struct Axis {
    int32_t Rect::*low;
    int32_t Rect::*high;
    double CDoublePoint::*part;
};
// Pointers to members let one lambda serve both axes, so the rules for x and y cannot drift apart.
constexpr Axis kAxisX{&Rect::left, &Rect::right, &CDoublePoint::x};
constexpr Axis kAxisY{&Rect::top, &Rect::bottom, &CDoublePoint::y};

bool SameRect(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool SameValues(const CDoublePoint& a, const CDoublePoint& b)
{
    // Exact comparison on purpose of change detection: the smallest difference counts as a new
    // value.
    return a.x == b.x && a.y == b.y;
}

// Whether inner lies within outer, edges included, empty rectangles too.
bool ContainsRect(const Rect& outer, const Rect& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    // The lower bound is applied last, so it wins if the bounds are crossed.
    return std::max(std::min(value, high), low);
}

}  // namespace

// Tries the height first and falls back to the width when the document would then be too wide.
// With a 420 by 320 frame, a cushion of 10 and equal resolutions, 400 by 300 pixels remain: a 600
// by 300 document would need 600 across, so the width decides and the result is 400 / 600, about
// 0.67.
double ComputeFitScale(const Rect& frame, const Rect& base, const CDoublePoint& baseResolution,
                       const CDoublePoint& localResolution, int32_t cushion)
{
    const double bw = Extent(base.left, base.right);
    const double bh = Extent(base.top, base.bottom);
    const double aw = Extent(frame.left, frame.right) - 2.0 * cushion;
    const double ah = Extent(frame.top, frame.bottom) - 2.0 * cushion;
    // The document's width in pixels at the scale where its height just fills the available
    // height.
    const double w = bw * (baseResolution.y * localResolution.x) / (bh * (localResolution.y * baseResolution.x)) * ah;
    if (Round(w) > aw)
        return aw * baseResolution.x / (localResolution.x * bw);
    return baseResolution.y * ah / (localResolution.y * bh);
}

struct ScalePaneSetup {
    PaneFields fields;
    CDoublePoint scale;
    CDoublePoint baseResolution;
    CDoublePoint localResolution;
    int32_t documentWidth = 0;
    int32_t documentHeight = 0;
};

namespace {

// Pixel bounds are local resolution / base resolution * scale * document length: 600 units at 96
// over 72 and a scale of 1.5 give 1200 pixels.
ScalePaneSetup ReadSetup(const CView* parent, const CViewParams& params)
{
    ScalePaneSetup setup;
    setup.fields = ReadPaneFields(parent, params, 0);
    // Positive keeps zero, negative and non-finite values out, since the resolutions are divisors
    // below and in every later factor.
    setup.scale = {Positive(ReadScaleX(params, 1.0), 1.0), Positive(ReadScaleY(params, 1.0), 1.0)};
    setup.baseResolution = {Positive(ReadBaseResolutionX(params, 72.0), 72.0),
                            Positive(ReadBaseResolutionY(params, 72.0), 72.0)};
    setup.localResolution = {Positive(ReadLocalResolutionX(params, 72.0), 72.0),
                             Positive(ReadLocalResolutionY(params, 72.0), 72.0)};
    setup.documentWidth = ReadViewBoundsWidth(params, 0);
    setup.documentHeight = ReadViewBoundsHeight(params, 0);
    // The bounds in pixels; the document's extent itself is in base units.
    setup.fields.boundsWidth =
        TruncateRounded(setup.localResolution.x / setup.baseResolution.x * setup.scale.x * setup.documentWidth, &Round);
    setup.fields.boundsHeight = TruncateRounded(
        setup.localResolution.y / setup.baseResolution.y * setup.scale.y * setup.documentHeight, &Round);
    return setup;
}

}  // namespace

CScalePane::CScalePane(CView* parent, const CViewParams& params) : CScalePane(parent, params, ReadSetup(parent, params))
{
}

CScalePane::CScalePane(CView* parent, const CViewParams& params, const ScalePaneSetup& setup)
    : CScrollPane(parent, params, setup.fields.frame, setup.fields.options, setup.fields.binding,
                  setup.fields.boundsWidth, setup.fields.boundsHeight, setup.fields.id),
      fitCushion_(ReadFitInViewCushion(params, 0))
{
    // Starting from the interior leaves an axis that does not scroll mapped one to one; the
    // scrollable axes are overwritten below.
    GetInterior(base_);
    const auto setUpAxis = [&](const Axis& axis, int32_t documentLength) {
        const auto part = axis.part;
        base_.*axis.low = 0;
        base_.*axis.high = documentLength;
        scale_.*part = setup.scale.*part;
        baseResolution_.*part = setup.baseResolution.*part;
        localResolution_.*part = setup.localResolution.*part;
        factor_.*part = localResolution_.*part / baseResolution_.*part * scale_.*part;
    };
    if (IsXScrollable())
        setUpAxis(kAxisX, setup.documentWidth);
    if (IsYScrollable())
        setUpAxis(kAxisY, setup.documentHeight);
    // Must come last, as the fit reads the extent and resolutions set above. During construction
    // the virtual calls it makes, OnScalingChanged included, stop at this class and do not reach
    // an override in a derived one.
    if (ReadFitInView(params, false))
        FitInView();
}

CScalePane::~CScalePane()
{
    Release();
}

void CScalePane::ParentInteriorChanged(const Rect& delta)
{
    // The base class goes first, because the refit measures the frame as it stands afterwards.
    CScrollPane::ParentInteriorChanged(delta);
    if (IsFitInView())
        SetScaling(nullptr, nullptr, nullptr, nullptr, nullptr, 0.5, 0.5, &PassThroughRound);
}

void CScalePane::RecalcCoordinates()
{
    CScrollPane::RecalcCoordinates();
    Rect interior;
    GetInterior(interior);
    // An axis that does not scroll has no document extent of its own, so its base edges follow the
    // interior and the mapping stays one to one.
    if (!IsXScrollable()) {
        base_.left = interior.left;
        base_.right = interior.right;
    }
    if (!IsYScrollable()) {
        base_.top = interior.top;
        base_.bottom = interior.bottom;
    }
}

bool CScalePane::FitScaleFor(const Rect& base, const CDoublePoint& baseResolution, const CDoublePoint& localResolution,
                             double& out) const
{
    Rect frame;
    GetFrameRect(frame);
    const double fit = ComputeFitScale(frame, base, baseResolution, localResolution, fitCushion_);
    // An empty document (or frame) has no scale that fits it: the scale stays.
    if (!std::isfinite(fit) || fit <= 0)
        return false;
    // Written only on success, so a caller's value survives a failed fit.
    out = fit;
    return true;
}

void CScalePane::SetScaling(const Rect* base, const CDoublePoint* scale, const CDoublePoint* baseResolution,
                            const CDoublePoint* localResolution, const Point* anchor, double fx, double fy,
                            RoundingFunction rounding)
{
    // Negative values stand for an absent argument, so the test for positive values below covers
    // both cases.
    const CDoublePoint missing{-1.0, -1.0};
    const CDoublePoint givenScale = scale != nullptr ? *scale : missing;
    const CDoublePoint givenBase = baseResolution != nullptr ? *baseResolution : missing;
    const CDoublePoint givenLocal = localResolution != nullptr ? *localResolution : missing;
    Rect nextBase = base_;
    CDoublePoint nextScale = scale_;
    CDoublePoint nextBaseResolution = baseResolution_;
    CDoublePoint nextLocalResolution = localResolution_;
    // A scrollable axis takes what is given; a missing or non-positive value keeps the current one.
    const auto takeAxis = [&](const Axis& axis) {
        const auto part = axis.part;
        if (base != nullptr) {
            nextBase.*axis.low = base->*axis.low;
            nextBase.*axis.high = base->*axis.high;
        }
        if (givenScale.*part > 0)
            nextScale.*part = givenScale.*part;
        if (givenBase.*part > 0)
            nextBaseResolution.*part = givenBase.*part;
        if (givenLocal.*part > 0)
            nextLocalResolution.*part = givenLocal.*part;
    };
    if (IsXScrollable())
        takeAxis(kAxisX);
    if (IsYScrollable())
        takeAxis(kAxisY);
    double fit = 0;
    // Overrides a scale given by the caller. If nothing fits, the scale chosen above stands.
    if (IsFitInView() && FitScaleFor(nextBase, nextBaseResolution, nextLocalResolution, fit))
        nextScale = {fit, fit};
    const bool same = SameRect(nextBase, base_) && SameValues(nextScale, scale_) &&
                      SameValues(nextBaseResolution, baseResolution_) &&
                      SameValues(nextLocalResolution, localResolution_);
    if (!same) {
        Rect interior;
        GetInterior(interior);
        Point target;
        if (anchor != nullptr) {
            target = *anchor;
        } else {
            Rect frame;
            GetFrameRect(frame);
            const Point centre{TruncateRounded(frame.left + Extent(frame.left, frame.right) * 0.5, nullptr),
                               TruncateRounded(frame.top + Extent(frame.top, frame.bottom) * 0.5, nullptr)};
            // Has to run before base_ is replaced: it finds the document point now at the frame's
            // centre using the old mapping. The caller's fractions are then dropped for 0.5, so
            // that same point returns to the centre.
            target = MapPointBetween(centre, interior, base_, &Floor);
            fx = 0.5;
            fy = 0.5;
        }
        base_ = nextBase;
        scale_ = nextScale;
        baseResolution_ = nextBaseResolution;
        localResolution_ = nextLocalResolution;
        factor_ = {localResolution_.x / baseResolution_.x * scale_.x,
                   localResolution_.y / baseResolution_.y * scale_.y};
        // A copy of the interior, so an axis that does not scroll keeps its edges.
        Rect next = interior;
        if (IsXScrollable()) {
            next.left = 0;
            next.right = TruncateRounded(Extent(base_.left, base_.right) * factor_.x, &Round);
        }
        if (IsYScrollable()) {
            next.top = 0;
            next.bottom = TruncateRounded(Extent(base_.top, base_.bottom) * factor_.y, &Round);
        }
        // The anchor may lie outside the document, or the extent may have shrunk: with a new
        // extent of 0 to 400, a target of 500 becomes 399. For an empty extent the outer max wins
        // and yields the left edge.
        target.x = std::max(std::min(target.x, WrapSub(base_.right, 1)), base_.left);
        target.y = std::max(std::min(target.y, WrapSub(base_.bottom, 1)), base_.top);
        SetInteriorAnchored(next, MapPointBetween(target, base_, next, &Floor), fx, fy, rounding, true);
    }
    // Called even when nothing changed, so an override cannot take the call as proof of a new
    // scale.
    OnScalingChanged();
}

bool CScalePane::IsFitInView() const
{
    // The fit sets one scale for both axes, so the flag counts only while both can scroll.
    return fitInView_ && IsXScrollable() && IsYScrollable();
}

void CScalePane::FitInView()
{
    if (fitInView_ || !IsXScrollable() || !IsYScrollable())
        return;
    // Set before the call, since SetScaling asks IsFitInView; with only null arguments, the fit is
    // the only thing that can alter the scale.
    fitInView_ = true;
    SetScaling(nullptr, nullptr, nullptr, nullptr, nullptr, 0.5, 0.5, &PassThroughRound);
}

void CScalePane::SetScale(const CDoublePoint* scale)
{
    // Cleared first, or SetScaling would replace the given scale with the fit. A null scale thus
    // just ends the mode and keeps the current scale.
    fitInView_ = false;
    SetScaling(nullptr, scale, nullptr, nullptr, nullptr, 0.5, 0.5, &PassThroughRound);
}

// Fits once and leaves the fit-in-view flag as it is.
void CScalePane::ZoomToFit(bool noEnlarge)
{
    double fit = 0;
    if (!FitScaleFor(base_, baseResolution_, localResolution_, fit))
        return;
    CDoublePoint scale{fit, fit};
    if (noEnlarge && fit > 1.0) {
        Rect frame;
        Rect interior;
        GetFrameRect(frame);
        GetInterior(interior);
        // With a fit of 1.6, a document at 1.2 that already lies inside the frame is left alone,
        // while one at 0.5 goes to 1.0.
        if (ContainsRect(frame, interior) && (scale_.x >= 1.0 || scale_.y >= 1.0))
            return;
        scale = {1.0, 1.0};
    }
    SetScaling(nullptr, &scale, nullptr, nullptr, nullptr, 0.5, 0.5, &PassThroughRound);
}

void CScalePane::GetBaseAreaOfRect(const Rect* local, Rect* baseOut, Rect* localOut)
{
    if (local == nullptr)
        return;
    Rect interior;
    GetInterior(interior);
    // Working on a copy lets either output be the same rectangle as the input.
    Rect area = *local;
    MapRectBetween(area, interior, base_, &Floor);
    // Flooring can drop a partly covered unit at the far edge; the extra unit restores it, and
    // clamping keeps the area within the document.
    area = {Clamp(WrapSub(area.left, 1), base_.left, base_.right), Clamp(WrapSub(area.top, 1), base_.top, base_.bottom),
            Clamp(WrapAdd(area.right, 1), base_.left, base_.right),
            Clamp(WrapAdd(area.bottom, 1), base_.top, base_.bottom)};
    if (baseOut != nullptr)
        *baseOut = area;
    MapRectBetween(area, base_, interior, &Floor);
    if (localOut != nullptr)
        *localOut = area;
}

void CScalePane::DrawBaseRectNow(const Rect* base, bool now)
{
    if (base == nullptr)
        return;
    Rect interior;
    GetInterior(interior);
    Rect area = *base;
    MapRectBetween(area, base_, interior, &Floor);
    // One pixel more on each side makes up for flooring: at 2.5 pixels per unit, units 3 to 5 end
    // at 12.5, which floors to 12 and would miss the last half pixel.
    area = {WrapSub(area.left, 1), WrapSub(area.top, 1), WrapAdd(area.right, 1), WrapAdd(area.bottom, 1)};
    CRegion region;
    region.SetToRect(area);
    DrawInInteriorNow(region, now);
}

Point CScalePane::LocalToBase(const Point& point, RoundingFunction rounding) const
{
    Rect interior;
    GetInterior(interior);
    return MapPointBetween(point, interior, base_, rounding);
}

// The scale at which the document's width takes the given pixels, ignoring frame and cushion: 600
// units at 96 over 72 are 800 pixels at scale 1, so 400 pixels give 0.5. Unusable input gives 1.0.
double CScalePane::GetFitScaleX(int32_t pixels) const
{
    const double width = Extent(base_.left, base_.right);
    if (pixels <= 0 || width <= 0 || baseResolution_.x <= 0 || localResolution_.x <= 0)
        return 1.0;
    return pixels / (width * localResolution_.x / baseResolution_.x);
}

double CScalePane::GetFitScaleY(int32_t pixels) const
{
    const double height = Extent(base_.top, base_.bottom);
    if (pixels <= 0 || height <= 0 || baseResolution_.y <= 0 || localResolution_.y <= 0)
        return 1.0;
    return pixels / (height * localResolution_.y / baseResolution_.y);
}

// Fits the whole document into a square of the given side: 600 by 300 units at equal resolutions
// and 300 pixels give 0.5 and 1.0, so 0.5. An empty axis still takes part with its 1.0.
double CScalePane::GetMinFitScale(int32_t pixels) const
{
    const double x = GetFitScaleX(pixels);
    const double y = GetFitScaleY(pixels);
    return y < x ? y : x;
}

// Here the shorter side fills the square and the longer may run past it; the same example gives
// 1.0.
double CScalePane::GetMaxFitScale(int32_t pixels) const
{
    const double x = GetFitScaleX(pixels);
    const double y = GetFitScaleY(pixels);
    return y > x ? y : x;
}

}  // namespace Tarvik
