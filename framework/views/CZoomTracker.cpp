/*
 * Tracks a drag as a rectangle between the press point and the mouse and draws it as a striped
 * frame one pixel wide. band_ is what GetBand hands out, and drawn_ is what the screen should
 * show. A move sets both and redraws the view over the old and new places; that redraw reaches
 * DrawSubviews, which paints the frame above the subviews. TrackTime only advances the stripes,
 * and TrackEnd erases the frame but leaves band_ for the owner to read.
 */
#include "framework/views/CZoomTracker.h"

#include <algorithm>

#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/Placement.h"
#include "framework/views/CContext.h"
#include "framework/views/CView.h"

namespace Tarvik {

namespace {

// A diagonal stripe four pixels wide; each phase moves it by one pixel.
constexpr uint32_t kBandPatterns[CZoomTracker::kPhaseCount][2] = {
    {0xF0E1C387, 0x0F1E3C78}, {0x78F0E1C3, 0x870F1E3C}, {0x3C78F0E1, 0xC3870F1E}, {0x1E3C78F0, 0xE1C3870F},
    {0x0F1E3C78, 0xF0E1C387}, {0x870F1E3C, 0x78F0E1C3}, {0xC3870F1E, 0x3C78F0E1}, {0xE1C3870F, 0x1E3C78F0},
};

Rect BoundsOfBoth(const Rect& a, const Rect& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

bool SameRect(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

CZoomTracker::CZoomTracker(CView* view, uint32_t options) : CTracker(view, options), lastAnimation_(GetTickSeconds()) {}

void CZoomTracker::GetPhasePattern(uint32_t phase, uint32_t& first, uint32_t& second)
{
    first = kBandPatterns[phase % kPhaseCount][0];
    second = kBandPatterns[phase % kPhaseCount][1];
}

void CZoomTracker::DrawBand(const Rect& rect, const CRegion& region)
{
    if (context_ == nullptr)
        return;
    Rect bounds;
    region.GetBounds(bounds);
    const Rect limit{WrapSub(bounds.left, 2), WrapSub(bounds.top, 2), WrapAdd(bounds.right, 2),
                     WrapAdd(bounds.bottom, 2)};
    // Edges far outside the region are pulled in to two pixels beyond its bounds, so their lines
    // still fall outside it. With bounds ending at 100, a right edge of 500 becomes 102 and its
    // line at 101 stays unseen.
    const Rect held{std::clamp(rect.left, limit.left, limit.right), std::clamp(rect.top, limit.top, limit.bottom),
                    std::clamp(rect.right, limit.left, limit.right), std::clamp(rect.bottom, limit.top, limit.bottom)};
    // The empty rectangle set by TrackEnd stops here, as does a band wholly past one side, whose
    // two edges clamp to the same limit.
    if (held.left >= held.right || held.top >= held.bottom)
        return;
    uint32_t first = 0, second = 0;
    GetPhasePattern(phase_, first, second);
    static_cast<CSystemPort*>(context_)->FrameRectWidths(held, Rect{1, 1, 1, 1},
                                                         CInk::CInkFromPattern(first, second, 0));
}

void CZoomTracker::ShiftTrackPoints(int32_t dx, int32_t dy)
{
    band_ = {WrapAdd(band_.left, dx), WrapAdd(band_.top, dy), WrapAdd(band_.right, dx), WrapAdd(band_.bottom, dy)};
    drawn_ = {WrapAdd(drawn_.left, dx), WrapAdd(drawn_.top, dy), WrapAdd(drawn_.right, dx), WrapAdd(drawn_.bottom, dy)};
}

void CZoomTracker::DrawSubviews(const CRegion& region)
{
    if (view_ == nullptr || context_ == nullptr)
        return;
    CSystemPort& port = *context_;
    Point origin;
    CRegion clip;
    // Drawing the subviews may change the port's origin and clip, and the band must be drawn with
    // those of this view.
    port.SaveOriginAndClip(origin, clip);
    view_->DrawSubviews(region);
    port.RestoreOriginAndClip(origin, clip);
    DrawBand(drawn_, region);
}

void CZoomTracker::RedrawArea(const CRegion& area)
{
    if (view_ == nullptr || context_ == nullptr || area.IsEmpty())
        return;
    static_cast<CSystemPort*>(context_)->SetClip(area);
    view_->DrawArea(area);
}

bool CZoomTracker::TrackStart()
{
    band_ = drawn_ = {startEvent_.x, startEvent_.y, startEvent_.x, startEvent_.y};
    return true;
}

bool CZoomTracker::TrackMove(bool /*moved*/, bool /*modifiersChanged*/)
{
    const Rect old = drawn_;
    // Taking the smaller and larger coordinates allows a drag in any direction. The added 1 takes
    // in the pixel under the mouse: from 10 to 14 the band runs from 10 to 15.
    band_ = {std::min(startEvent_.x, current_.x), std::min(startEvent_.y, current_.y),
             WrapAdd(std::max(startEvent_.x, current_.x), 1), WrapAdd(std::max(startEvent_.y, current_.y), 1)};
    // Must be set before RedrawArea, because DrawSubviews paints drawn_ during that redraw.
    drawn_ = band_;
    if (SameRect(old, band_))
        return true;
    Rect regionBounds;
    viewRegion_.GetBounds(regionBounds);
    CRegion area(BoundsOfBoth(old, band_));
    CRegion::Intersect(area, CRegion(regionBounds), area);
    CRegion::Intersect(area, viewRegion_, area);
    RedrawArea(area);
    return true;
}

bool CZoomTracker::TrackTime(double time)
{
    if (time - lastAnimation_ < kAnimationSeconds)
        return true;
    // The mask wraps phase 7 to 0 and needs kPhaseCount to be a power of two.
    phase_ = (phase_ + 1) & (kPhaseCount - 1);
    lastAnimation_ = time;
    if (context_ != nullptr) {
        static_cast<CSystemPort*>(context_)->SetClip(viewRegion_);
        DrawBand(drawn_, viewRegion_);
    }
    return true;
}

void CZoomTracker::TrackEnd(bool /*cancelled*/)
{
    const Rect old = drawn_;
    // Emptied before the redraw, or DrawSubviews would paint the frame again.
    drawn_ = {0, 0, 0, 0};
    CRegion area(old);
    CRegion::Intersect(area, viewRegion_, area);
    RedrawArea(area);
}

}  // namespace Tarvik
