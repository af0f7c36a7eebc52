// What a window's geometry remembers between messages: the outsets of its frame
// around its content, where it was last placed and whether it was zoomed or
// minimised there, and whether a resize, a move or the system's size/move loop is
// under way. Its arithmetic wraps to 32 bits, so hostile rectangles stay defined.
#pragma once

#include <cstdint>

#include "framework/views/CWindowState.h"
#include "platform/ui/Ui.h"

namespace Tarvik {

class CWindowGeometryState {
public:
    using Rect = platform::ui::Rect;
    using Point = platform::ui::Point;
    // The same values as the window's state bits, so the window's word is their union.
    enum : uint32_t { kResizing = 0x20000, kMoving = 0x40000, kInSizeMove = 0x80000 };
    static constexpr uint32_t kBits = kResizing | kMoving | kInSizeMove;
    // A content rectangle this far left or up belongs to a window parked off screen.
    static constexpr int32_t kParkedEdge = -16384;
    // The root view's "no maximum", which the system's cap alone limits.
    static constexpr int32_t kNoMaximum = 0x7FFFFFFF;
    // The largest frame side the window system accepts.
    static constexpr int64_t kLargestFrameSide = 32767;

    explicit CWindowGeometryState(const CWindowState& saved = {}) : saved_(saved) {}

    uint32_t Bits() const { return bits_; }
    // Takes this part's share of a whole state word; the other bits are not its own.
    void Reset(uint32_t word) { bits_ = word & kBits; }
    bool Has(uint32_t bits) const { return (bits_ & bits) != 0; }
    // Only this part's bits; others are ignored.
    void Set(uint32_t bits, bool on);

    // ---- frame and content ----
    const Rect& Outsets() const { return outsets_; }
    void ClearOutsets() { outsets_ = {}; }
    // Both in screen coordinates. A minimised window's empty content parked far off
    // screen says nothing of its frame, and the outsets stay.
    void MeasureOutsets(const Rect& frame, const Rect& content);
    Rect FrameFor(const Rect& content) const;
    Rect ContentFor(const Rect& frame) const;
    Point ContentOriginFor(const Point& frameOrigin) const;
    // The content size of a frame of this size.
    Point ContentSizeFor(int32_t frameWidth, int32_t frameHeight) const;
    // Where the content may lie so that the frame stays inside the work area less its margins.
    Rect AllowedContentArea(const Rect& work, const Rect& margins) const;
    // The frame's extent beyond the content, across and down.
    int64_t ExtraWidth() const { return int64_t{outsets_.right} - outsets_.left; }
    int64_t ExtraHeight() const { return int64_t{outsets_.bottom} - outsets_.top; }

    // ---- sizing limits ----
    // Narrows what the system proposes to the frame sizes the content limits allow: the
    // maximum no larger than the system accepts, the minimum never below one pixel.
    void LimitTracking(const Point& minimumContent, const Point& maximumContent, platform::ui::MinMaxInfo& info) const;

    // ---- placement and zoom ----
    const CWindowState& Saved() const { return saved_; }
    void SetSaved(const CWindowState& state) { saved_ = state; }
    // A zoomed or minimised window keeps its normal frame, less the outsets, for later.
    void RecordZoomed(const Rect& normalFrame);
    void RecordMinimized(const Rect& normalFrame);
    void RecordNormal(const Rect& content);
    // The show command its saved state asks for, or 0 for a plain show.
    int32_t ShowCommandForSavedState() const;

    // ---- resizes and moves ----
    bool IsResizing() const { return Has(kResizing); }
    bool IsMoving() const { return Has(kMoving); }
    bool IsInSizeMove() const { return Has(kInSizeMove); }
    void SetResizing(bool on) { Set(kResizing, on); }
    void SetMoving(bool on) { Set(kMoving, on); }
    void SetInSizeMove(bool on) { Set(kInSizeMove, on); }

private:
    uint32_t bits_ = 0;
    Rect outsets_;
    CWindowState saved_;
};

}  // namespace Tarvik
