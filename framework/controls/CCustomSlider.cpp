/*
 * Keeps a slider's value, state bits and thumb position in step, paints them and reports steps.
 * ValueToPosition and PositionToValue convert between the two scales, linearly unless a mapper
 * bends the result, over the range that the derived class answers. Hovering and the tracker's
 * SetTrackState both end in SetState, which stores the new state and decides how much to redraw.
 * While kStateTracking is set, the stored thumbPosition_ is what shows; at other times the
 * position is worked out afresh from value_.
 */
#include "framework/controls/CCustomSlider.h"

#include "framework/process/Messages.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ControlTrackers.h"
#include "framework/views/ViewReaders.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace {

// SetState takes just these bits from its caller and compares just these to choose between a full
// and a partial redraw.
constexpr uint32_t kShownStateBits = CCustomSlider::kStatePressed | CCustomSlider::kStateFollowing |
                                     CCustomSlider::kStateMouseOver | CCustomSlider::kStateTracking;
// How far the thumb keeps following beyond the slider, along and across its axis.
constexpr int32_t kZoneAlong = 100;
constexpr int32_t kZoneAcross = 50;

// A huge or NaN offset must not reach the integer conversion undefined.
int32_t OffsetToInt(double offset)
{
    // NaN is the one value that differs from itself; it becomes offset 0.
    if (!(offset == offset))
        return 0;
    if (offset > 2147483647.0)
        return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int before the minus sign is
    // applied.
    if (offset < -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(offset);
}

int32_t ClampInt(int32_t x, int32_t lower, int32_t upper)
{
    if (x < lower)
        return lower;
    if (x > upper)
        return upper;
    return x;
}

}  // namespace

CCustomSlider::CCustomSlider(CView* parent, const CViewParams& params)
    : CPane(parent, params),
      CSliderControl(ReadControlValue(params, 0.0), ReadControlMinimum(params, 0.0), ReadControlMaximum(params, 0.0)),
      controlSize_(ReadControlSize(params, kControlSize_Normal)),
      orientation_(ReadControlOrient(params, kControlOrient_Default))
{
    // The position cannot be worked out here: GetPositionRange is pure virtual and the derived
    // part does not exist yet. thumbPosition_ therefore starts at 0, and GetThumbPosition goes by
    // value_ until a drag begins.
    CSliderControl::Constrain();
}

CCustomSlider::CCustomSlider(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id,
                             int32_t controlSize, int32_t orientation, double value, double minimum, double maximum)
    : CPane(parent, frame, id, options, binding), CSliderControl(value, minimum, maximum), controlSize_(controlSize),
      orientation_(orientation)
{
    CSliderControl::Constrain();
}

CCustomSlider::~CCustomSlider()
{
    Release();
}

void CCustomSlider::ShowWholeSlider(bool now)
{
    if (IsShown())
        DrawOwnDrawNow(now);
}

void CCustomSlider::SetAll(double value, double minimum, double maximum)
{
    if (!StoreAll(value, minimum, maximum))
        return;
    thumbPosition_ = ValueToPosition(value_);
    if (IsShown())
        InvalidateOwnDraw();
}

void CCustomSlider::SetPositionMapper(CSliderPositionMapper mapper, uint32_t data)
{
    mapper_ = mapper;
    // Without a mapper the data has no reader, so it is dropped to 0.
    mapperData_ = mapper != nullptr ? data : 0;
    // The value stays as it is, but the same value may now belong at another place.
    thumbPosition_ = ValueToPosition(value_);
    if (IsShown())
        InvalidateOwnDraw();
}

bool CCustomSlider::IsHorizontal()
{
    return !IsVertical();
}

bool CCustomSlider::IsVertical()
{
    // Left and Right name the side the thumb points to, so such a slider runs vertically. Default,
    // Up and Down fall through to horizontal.
    return orientation_ == kControlOrient_Vertical || orientation_ == kControlOrient_Left ||
           orientation_ == kControlOrient_Right;
}

bool CCustomSlider::IsPointingDownOrRight()
{
    return orientation_ == kControlOrient_Right || orientation_ == kControlOrient_Down;
}

int32_t CCustomSlider::GetControlSize()
{
    return controlSize_;
}

bool CCustomSlider::IsPointInThumb(const Point& point)
{
    CRegion thumb;
    GetThumbRegion(thumb, GetThumbPosition());
    return thumb.Contains(point);
}

bool CCustomSlider::IsPointInTrack(const Point& point)
{
    CRegion track;
    GetTrackRegion(track);
    return track.Contains(point);
}

bool CCustomSlider::IsPointInTrackingZone(const Point& point)
{
    Rect zone;
    GetInterior(zone);
    const int32_t dx = IsHorizontal() ? kZoneAlong : kZoneAcross;
    const int32_t dy = IsHorizontal() ? kZoneAcross : kZoneAlong;
    // The sums are 64-bit so that an edge near the int32 limit cannot overflow. A horizontal
    // interior from 0,0 to 200,20 gives x from -100 to 299 and y from -50 to 69, as the right and
    // bottom edges lie outside the zone.
    const int64_t left = static_cast<int64_t>(zone.left) - dx;
    const int64_t right = static_cast<int64_t>(zone.right) + dx;
    const int64_t top = static_cast<int64_t>(zone.top) - dy;
    const int64_t bottom = static_cast<int64_t>(zone.bottom) + dy;
    return left <= point.x && point.x <= right - 1 && top <= point.y && point.y <= bottom - 1;
}

int32_t CCustomSlider::GetThumbPosition()
{
    // During a drag the thumb may stand between the places that values map to, so the stored
    // position counts.
    if ((stateBits_ & kStateTracking) != 0)
        return thumbPosition_;
    return ValueToPosition(value_);
}

int32_t CCustomSlider::ConstrainPosition(int32_t position)
{
    int32_t first = 0;
    int32_t last = 0;
    GetPositionRange(first, last);
    // A range given backwards shrinks to its first position, which keeps the bounds of ClampInt in
    // order.
    if (last < first)
        last = first;
    return ClampInt(position, first, last);
}

int32_t CCustomSlider::ValueToPosition(double value)
{
    int32_t first = 0;
    int32_t last = 0;
    GetPositionRange(first, last);
    const int32_t range = last - first;
    int32_t offset = 0;
    // Equal bounds would divide by zero, so the offset stays 0. With positions 10 to 110, bounds 0
    // to 50 and value 20, the offset is 100 * 20 / 50 = 40 and the position 50.
    if (minimum_ != maximum_)
        offset = OffsetToInt(Round(static_cast<double>(range) * (value - minimum_) / (maximum_ - minimum_)));
    int64_t position = 0;
    if (mapper_ != nullptr) {
        double mapped = value;
        mapper_(&offset, &mapped, false, *this, range, mapperData_);
        // The mapper may write any offset, so its answer is held within 0 and range before it is
        // used.
        position = static_cast<int64_t>(first) + ClampInt(offset, 0, range);
    } else {
        position = static_cast<int64_t>(first) + offset;
    }
    // Right to left, a horizontal axis is mirrored about its middle: position 50 in 10 to 110
    // becomes 10 + 110 - 50 = 70. Vertical sliders are left alone.
    if (RTL_IsRTL() != 0 && IsHorizontal())
        position = static_cast<int64_t>(first) + last - position;
    if (position > 2147483647)
        return 2147483647;
    if (position < -2147483647 - 1)
        return -2147483647 - 1;
    return static_cast<int32_t>(position);
}

void CCustomSlider::PositionToValue(double& value, int32_t position)
{
    int32_t first = 0;
    int32_t last = 0;
    GetPositionRange(first, last);
    // A range of one position would divide by zero below; the minimum stands in for it.
    if (first == last) {
        value = minimum_;
    } else {
        // One end is converted to double before subtracting, so the differences cannot overflow an
        // int32. Position 50 in 10 to 110 with bounds 0 to 50 gives 50 * 40 / 100 = 20.
        value = minimum_ +
                (maximum_ - minimum_) * (static_cast<double>(position) - first) / (static_cast<double>(last) - first);
        if (mapper_ != nullptr) {
            const double linear = value;
            int32_t offset = position - first;
            mapper_(&offset, &value, true, *this, last - first, mapperData_);
            // A mapper that answers no number leaves the linear value.
            if (!(value == value))
                value = linear;
            ClampToRange(value, minimum_, maximum_);
        }
    }
    // The mirroring is done on the value here. Without a mapper, position 70 in the example gives
    // 30, and 50 + 0 - 30 = 20 is the value that ValueToPosition placed at 70.
    if (RTL_IsRTL() != 0 && IsHorizontal())
        value = maximum_ + minimum_ - value;
}

double CCustomSlider::PositionToValue(int32_t position)
{
    double value = 0.0;
    PositionToValue(value, position);
    return value;
}

void CCustomSlider::GetState(uint32_t& bits, double& value, int32_t& position)
{
    bits = stateBits_;
    value = value_;
    position = GetThumbPosition();
}

void CCustomSlider::GetTrackState(uint32_t& flags, double& value, int32_t& thumbPosition)
{
    GetState(flags, value, thumbPosition);
}

void CCustomSlider::SetTrackState(uint32_t flags, double value, int32_t position, bool notify)
{
    SetState(flags, value, position, notify);
}

void CCustomSlider::SetState(uint32_t bits, double value, int32_t position, bool now)
{
    // Not a number cannot be clamped: the value stays what it was.
    if (!(value == value))
        value = value_;
    ClampToRange(value, minimum_, maximum_);
    position = ConstrainPosition(position);
    if ((bits & kShownStateBits) == (stateBits_ & kShownStateBits)) {
        const bool tracking = (stateBits_ & kStateTracking) != 0;
        // Both positions must be taken before value_ and thumbPosition_ are overwritten. Outside a
        // drag they come from the values, so a changed value that rounds to the same position
        // draws nothing.
        const int32_t oldPosition = tracking ? thumbPosition_ : ValueToPosition(value_);
        const int32_t newPosition = tracking ? position : ValueToPosition(value);
        value_ = value;
        thumbPosition_ = position;
        if (oldPosition != newPosition && IsShown()) {
            CRegion before;
            CRegion after;
            GetThumbRegion(before, oldPosition);
            GetThumbRegion(after, newPosition);
            // Old and new thumb are drawn as one region, so the place left behind is repainted
            // together with the new one.
            CRegion both(before, after, &CRegion::Union);
            DrawInOwnDrawNow(both, now);
        }
        return;
    }
    value_ = value;
    thumbPosition_ = position;
    stateBits_ = (stateBits_ & ~kShownStateBits) | (bits & kShownStateBits);
    ShowWholeSlider(now);
}

void CCustomSlider::StepBy(double delta)
{
    double stepped = value_ + delta;
    ClampToRange(stepped, minimum_, maximum_);
    // A step at the end of the range is clamped back to the current value and ends here, without
    // redraw or message. A NaN result ends here too.
    if (stepped == value_ || !(stepped == stepped))
        return;
    const double old = value_;
    CSliderControl::SetValue(stepped);
    if (IsShown())
        DrawOwnDrawNow(true);
    // Sent after the value is stored and drawn, so a receiver that asks the slider finds the new
    // number. A step has no drag behind it, so the old value also serves as the start value.
    CValMsg<CNumber> message(this, GetID(), CValMsg<CNumber>::kStepped, CNumber{value_}, CNumber{old}, CNumber{old});
    (void)PassValueUp(message);
}

void CCustomSlider::DrawRemainder(const CRegion& region)
{
    // An unbuffered slider lets the parent paint what lies behind it; a buffered one fills the
    // area with its background ink, or leaves it if there is no ink or port.
    if (!IsDrawBuffered()) {
        DrawParentBehind(region);
        return;
    }
    const CInk* ink = nullptr;
    GetBackgroundInk(ink, nullptr);
    CSystemPort* port = GetPort();
    if (ink != nullptr && port != nullptr)
        port->EraseRegionWith(region, *ink);
}

void CCustomSlider::Draw(const CRegion& region)
{
    CRegion remaining(region);
    const int32_t p = GetThumbPosition();
    CRegion thumb;
    GetThumbRegion(thumb, p);
    // Painting goes from front to back: thumb, track, then the rest. Each part is cut out of the
    // remaining region once drawn, so the parts behind it do not paint over it and no pixel is
    // handed out twice.
    CRegion clip(thumb, remaining, &CRegion::Intersect);
    if (!clip.IsEmpty()) {
        DrawThumb(clip, thumb, p);
        remaining = CRegion(remaining, clip, &CRegion::Subtract);
    }
    CRegion track;
    GetTrackRegion(track);
    clip = CRegion(track, remaining, &CRegion::Intersect);
    if (!clip.IsEmpty()) {
        DrawTrack(clip, track);
        remaining = CRegion(remaining, clip, &CRegion::Subtract);
    }
    if (!remaining.IsEmpty())
        DrawRemainder(remaining);
}

void CCustomSlider::MouseOver(const CMouseLocation& /*location*/)
{
    SetState(stateBits_ | kStateMouseOver, value_, thumbPosition_, true);
}

void CCustomSlider::MouseWithin(const CMouseLocation& /*location*/)
{
    // Repeated calls cost little: with the bit already set, SetState finds neither changed bits
    // nor a moved thumb and draws nothing.
    SetState(stateBits_ | kStateMouseOver, value_, thumbPosition_, true);
}

void CCustomSlider::MouseExited()
{
    SetState(stateBits_ & ~kStateMouseOver, value_, thumbPosition_, true);
}

void CCustomSlider::MouseDownPrimary(const CMouseEvent& event)
{
    if (!IsActive() || !IsEnabled())
        return;
    // The tracker lives on the stack for this one call and reaches the slider through the pointer
    // it is given.
    CSliderTracker tracker(this);
    tracker.Track(event);
}

// ---- builder ----

template <>
CView* CPaneBuilder<CCustomSlider>::Create(CView* /*parent*/, CViewParams& /*params*/)
{
    return nullptr;
}

}  // namespace Tarvik
