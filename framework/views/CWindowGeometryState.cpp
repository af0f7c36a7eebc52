/*
 * Converts between a window's content and its frame by four signed outsets, each the frame's edge
 * minus the content's. MeasureOutsets has to run first, since the conversions, the tracking limits
 * and the recorded placements all use what it stored. Zoomed and minimised placements arrive as
 * frames and are saved as content, while normal ones arrive as content already.
 */
#include "framework/views/CWindowGeometryState.h"

#include <algorithm>
#include <limits>

#include "framework/graphics/Placement.h"

namespace Tarvik {

namespace {

int32_t SideOf(int32_t low, int32_t high)
{
    return WrapSub(high, low);
}

// The sum is made in 64 bits and capped before it is narrowed, so a content side of kNoMaximum
// gives 32767.
int32_t MaximumFrameSide(int64_t content, int64_t outsets)
{
    return static_cast<int32_t>(std::min(content + outsets, CWindowGeometryState::kLargestFrameSide));
}

int32_t MinimumFrameSide(int64_t content, int64_t outsets)
{
    return static_cast<int32_t>(std::clamp<int64_t>(content + outsets, 1, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void CWindowGeometryState::Set(uint32_t bits, bool on)
{
    // Masked first, so that a bit of another part can be neither set nor cleared here.
    bits &= kBits;
    bits_ = on ? (bits_ | bits) : (bits_ & ~bits);
}

void CWindowGeometryState::MeasureOutsets(const Rect& frame, const Rect& content)
{
    const bool notParked = content.left > kParkedEdge && content.top > kParkedEdge;
    const bool notEmpty = SideOf(content.left, content.right) >= 1 && SideOf(content.top, content.bottom) >= 1;
    // Skipped only when the content is both parked and empty, such as a 0 by 0 client at
    // -32000,-32000. Empty content on screen is still measured.
    if (notParked || notEmpty)
        outsets_ = {WrapSub(frame.left, content.left), WrapSub(frame.top, content.top),
                    WrapSub(frame.right, content.right), WrapSub(frame.bottom, content.bottom)};
}

// With outsets -8,-31,8,8, content 108,131,908,731 gives the frame 100,100,916,739; ContentFor
// turns it back exactly, even where the sums wrap.
CWindowGeometryState::Rect CWindowGeometryState::FrameFor(const Rect& content) const
{
    return {WrapAdd(content.left, outsets_.left), WrapAdd(content.top, outsets_.top),
            WrapAdd(content.right, outsets_.right), WrapAdd(content.bottom, outsets_.bottom)};
}

CWindowGeometryState::Rect CWindowGeometryState::ContentFor(const Rect& frame) const
{
    return {WrapSub(frame.left, outsets_.left), WrapSub(frame.top, outsets_.top), WrapSub(frame.right, outsets_.right),
            WrapSub(frame.bottom, outsets_.bottom)};
}

CWindowGeometryState::Point CWindowGeometryState::ContentOriginFor(const Point& frameOrigin) const
{
    return {WrapSub(frameOrigin.x, outsets_.left), WrapSub(frameOrigin.y, outsets_.top)};
}

// With the same outsets a frame of 816 by 639 loses 16 and 39, which leaves 800 by 600.
CWindowGeometryState::Point CWindowGeometryState::ContentSizeFor(int32_t frameWidth, int32_t frameHeight) const
{
    return {WrapSub(frameWidth, WrapSub(outsets_.right, outsets_.left)),
            WrapSub(frameHeight, WrapSub(outsets_.bottom, outsets_.top))};
}

// A work area from 0 to 1920 with margins of 2 and side outsets of -8 and 8 lets the content lie
// from 10 to 1910.
CWindowGeometryState::Rect CWindowGeometryState::AllowedContentArea(const Rect& work, const Rect& margins) const
{
    return {WrapSub(WrapAdd(work.left, margins.left), outsets_.left),
            WrapSub(WrapAdd(work.top, margins.top), outsets_.top),
            WrapSub(WrapSub(work.right, margins.right), outsets_.right),
            WrapSub(WrapSub(work.bottom, margins.bottom), outsets_.bottom)};
}

void CWindowGeometryState::LimitTracking(const Point& minimum, const Point& maximum,
                                         platform::ui::MinMaxInfo& info) const
{
    const int64_t dx = ExtraWidth(), dy = ExtraHeight();
    const Point minFrame{MinimumFrameSide(minimum.x, dx), MinimumFrameSide(minimum.y, dy)};
    // No maximum means no limit on the frame either, so the outsets are not added to it.
    const Point maxFrame{MaximumFrameSide(maximum.x, maximum.x == kNoMaximum ? 0 : dx),
                         MaximumFrameSide(maximum.y, maximum.y == kNoMaximum ? 0 : dy)};
    // Each value can only get tighter: a minimum content of 200 with 16 of frame raises a proposed
    // 136 to 216, but leaves a proposed 300 alone.
    info.maxSize = {std::min(info.maxSize.x, maxFrame.x), std::min(info.maxSize.y, maxFrame.y)};
    info.minTrackSize = {std::max(info.minTrackSize.x, minFrame.x), std::max(info.minTrackSize.y, minFrame.y)};
    info.maxTrackSize = {std::min(info.maxTrackSize.x, maxFrame.x), std::min(info.maxTrackSize.y, maxFrame.y)};
}

void CWindowGeometryState::RecordZoomed(const Rect& normalFrame)
{
    saved_.SetPlacement(CWindowState::kWinState_Maximized, ContentFor(normalFrame));
}

void CWindowGeometryState::RecordMinimized(const Rect& normalFrame)
{
    saved_.SetPlacement(CWindowState::kWinState_Minimized, ContentFor(normalFrame));
}

void CWindowGeometryState::RecordNormal(const Rect& content)
{
    saved_.SetPlacement(CWindowState::kWinState_Normal, content);
}

int32_t CWindowGeometryState::ShowCommandForSavedState() const
{
    if (saved_.state == CWindowState::kWinState_Minimized)
        return platform::ui::kSwShowMinimized;
    if (saved_.state == CWindowState::kWinState_Maximized)
        return platform::ui::kSwShowMaximized;
    return 0;
}

}  // namespace Tarvik
