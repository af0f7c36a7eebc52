/*
 * Implements a dial that maps a value linearly onto an arc of angles and lets the mouse turn it.
 * Changes of state during a drag go through SetState, which constrains value and angle and redraws
 * only when something visible changed. TrackStart saves the state, TrackMove follows the pointer
 * and TrackEnd settles or restores it; each updates the control first and sends its messages
 * afterwards. Draw and PointerAngle use the same centre, offset and direction in opposite order,
 * so a change to one must be mirrored in the other.
 */
#include "framework/controls/CAngleSlider.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/controls/ControlSizes.h"
#include "framework/core/CService.h"
#include "framework/process/Messages.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CTracker.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// The bits SetState compares and replaces; other bits in bits_ are left as they are.
constexpr uint32_t kStateBits = CAngleSlider::kStatePressed | CAngleSlider::kStateFollowing |
                                CAngleSlider::kStateMouseOver | CAngleSlider::kStateTracking;

// Degrees reduced into [0, 360).
double NonNegativeDegrees(double angle)
{
    // fmod keeps the sign of its argument, hence the correction: 725 gives 5, and -30 gives 330.
    angle = std::fmod(angle, 360.0);
    return angle < 0 ? angle + 360.0 : angle;
}

double ReadOffset(const CViewParams& params)
{
    // The remainder keeps its sign, so 450 becomes 90 and -90 stays -90. An infinite offset turns
    // into not-a-number in fmod and ends as 0.
    const double offset = std::fmod(ReadAngleOffset(params, 0.0), 360.0);
    return std::isfinite(offset) ? offset : 0.0;
}

double ReadRange(const CViewParams& params)
{
    const double range = ReadAngleRange(params, 360.0);
    // Tested first because clamp would let a value that is not a number through. Infinity becomes
    // 360 and a negative range 0.
    if (std::isnan(range))
        return 360.0;
    return std::clamp(range, 0.0, 360.0);
}

// A pixel offset from the centre; a direction that is not a number draws no offset, and
// the cast never sees a value beyond the integers.
int32_t PixelOffset(double length)
{
    if (!std::isfinite(length))
        return 0;
    return static_cast<int32_t>(std::clamp(Round(length), -1.0e9, 1.0e9));
}

CPen LinePen(bool live)
{
    // The same grey goes into all three colour bytes: 85 gives 0xFF555555, and 187 gives the paler
    // 0xFFBBBBBB.
    const uint32_t grey = live ? 85u : 187u;
    return CPen::CPenFromColor(CColor{0xFF000000u | (grey << 16) | (grey << 8) | grey}, 1, 1, 0);
}

}  // namespace

CAngleSlider::CAngleSlider(CView* parent, const CViewParams& params)
    : CPane(parent, params),
      CSliderControl(ReadControlValue(params, 0.0), ReadControlMinimum(params, 0.0), ReadControlMaximum(params, 0.0)),
      options_(ReadAngleSliderOptions(params, OptionDefaults{})), offset_(ReadOffset(params)), range_(ReadRange(params))
{
    SetDrawBuffered(true);
    // ConstrainValue reads options_, so this has to wait until the members are initialised.
    ConstrainValue(value_, value_);
}

CAngleSlider::~CAngleSlider()
{
    Release();
}

// ---- values ----

void CAngleSlider::SetAll(double value, double minimum, double maximum)
{
    if (!StoreAll(value, minimum, maximum))
        return;
    // Derived from value_ and not from the argument, so the angle matches what was actually
    // stored.
    thumbAngle_ = ValueToAngle(value_);
    if (IsShown())
        DrawOwnDrawNow(false);
}

void CAngleSlider::Constrain()
{
    ConstrainValue(value_, value_);
}

void CAngleSlider::ConstrainValue(double& out, double value)
{
    // The limits may be given in reverse, so they are sorted first. A pinned value stops at the
    // nearer limit; otherwise it wraps by the span: with limits 0 and 360, 370 becomes 10 and -30
    // becomes 330. Both limits count as inside, so 360 stays 360.
    const double lo = std::min(minimum_, maximum_);
    const double hi = std::max(minimum_, maximum_);
    if ((options_ & kPinValue) != 0) {
        out = std::clamp(value, lo, hi);
        return;
    }
    if (lo == hi) {
        out = minimum_;
        return;
    }
    if (value >= lo && value <= hi) {
        out = value;
        return;
    }
    double rest = std::fmod(value - lo, hi - lo);
    if (rest < 0)
        rest += hi - lo;
    out = lo + rest;
}

double CAngleSlider::ConstrainAngle(double angle)
{
    // With a range of 270 the gap is 90 degrees wide: 300 and 315 go to 270, while 316 goes to 0.
    const double a = NonNegativeDegrees(angle);
    if (a <= range_)
        return a;
    // In the gap of the arc: the nearer end, the middle going to the far end of the arc.
    return a - range_ <= (360.0 - range_) * 0.5 ? range_ : 0.0;
}

double CAngleSlider::ValueToAngle(double value)
{
    // Equal limits would divide by zero. Reversed limits work, as both differences change sign:
    // with limits 0 and 100 and a range of 270, 50 gives 135.
    if (minimum_ == maximum_)
        return 0.0;
    return (value - minimum_) * range_ / (maximum_ - minimum_);
}

void CAngleSlider::AngleToValue(double& out, double angle)
{
    // The inverse of ValueToAngle: 135 of 270 degrees between 0 and 100 gives 50. A zero range has
    // a single position, the minimum.
    out = range_ == 0.0 ? minimum_ : minimum_ + (maximum_ - minimum_) * angle / range_;
}

bool CAngleSlider::IsPointInDial(const Point& point)
{
    Rect r;
    GetInterior(r);
    // Tests the whole interior rectangle, corners included, and not the round dial. The right and
    // bottom edges are outside: with right at 40 the last column is 39.
    return point.x >= r.left && point.x <= r.right - 1 && point.y >= r.top && point.y <= r.bottom - 1;
}

double CAngleSlider::GetThumbAngle()
{
    // During a drag the pointer's own angle is shown. This differs from the value's angle when the
    // limits are equal, for example, where every value maps to 0.
    return (bits_ & kStateTracking) != 0 ? thumbAngle_ : ValueToAngle(value_);
}

void CAngleSlider::GetState(uint32_t& bits, double& value, double& angle)
{
    bits = bits_;
    value = value_;
    angle = GetThumbAngle();
}

void CAngleSlider::SetState(uint32_t bits, double value, double angle, bool now)
{
    ConstrainValue(value, value);
    angle = ConstrainAngle(angle);
    // A changed state bit always redraws. Otherwise the angle shown before is compared with the
    // one to be shown, so it has to be worked out before value_ is overwritten.
    if ((bits & kStateBits) != (bits_ & kStateBits)) {
        value_ = value;
        thumbAngle_ = angle;
        bits_ = (bits_ & ~kStateBits) | (bits & kStateBits);
        DrawOwnDrawNow(now);
        return;
    }
    const bool tracking = (bits_ & kStateTracking) != 0;
    const double shown = tracking ? thumbAngle_ : ValueToAngle(value_);
    const double next = tracking ? angle : ValueToAngle(value);
    value_ = value;
    thumbAngle_ = angle;
    if (shown != next)
        DrawOwnDrawNow(now);
}

void CAngleSlider::StepBy(double delta)
{
    const double old = value_;
    double next = 0.0;
    // A pinned value already at its limit does not change, so nothing is sent. Without pinning,
    // 355 plus 10 wraps to 5 with limits 0 and 360.
    ConstrainValue(next, old + delta);
    if (next == old)
        return;
    SetValue(next);
    if (IsShown())
        DrawOwnDrawNow(true);
    CValMsg<CNumber> message(this, GetID(), CValMsg<CNumber>::kStepped, CNumber{next}, CNumber{old}, CNumber{old});
    (void)PassValueUp(message);
}

void CAngleSlider::GetAngleRange(double& first, double& last)
{
    first = 0.0;
    last = range_;
}

// ---- drawing ----

Point CAngleSlider::Centre() const
{
    Rect r;
    GetInterior(r);
    // Halves are cut off: edges at 10 and 41 give 25.
    return {r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
}

void CAngleSlider::Draw(const CRegion& region)
{
    CSystemPort* port = GetPort();
    if (port == nullptr)
        return;
    Rect interior;
    GetInterior(interior);
    const Point c = Centre();

    // Angles run anticlockwise from the right, because the sine is subtracted from y below. An
    // angle of 90 with no offset points up; the clockwise option negates the sum, offset included,
    // and it points down.
    double phi = GetThumbAngle() + std::fmod(offset_, 360.0);
    if ((options_ & kClockwise) != 0)
        phi = -phi;
    phi = std::fmod(phi, 360.0) * std::numbers::pi / 180.0;
    // Taken from the width alone, in whole pixels: a width of 40 gives 19.
    const double radius = (interior.right - interior.left) / 2 - 1;
    const Point tip{c.x + PixelOffset(std::cos(phi) * radius), c.y - PixelOffset(std::sin(phi) * radius)};
    Point from = c;
    // Mirrors the tip through the centre, so with the centre at 20 and the tip at 35 the line
    // starts at 5.
    if ((options_ & kBiDirectional) != 0)
        from = {c.x - (tip.x - c.x), c.y - (tip.y - c.y)};

    if (IsDrawBuffered()) {
        const CInk* ink = nullptr;
        Point patternOrigin;
        GetBackgroundInk(ink, &patternOrigin);
        if (ink != nullptr)
            port->EraseRegionWith(region, *ink);
    } else {
        DrawParentBehind(region);
    }

    const bool enabled = IsEnabled();
    const bool active = IsActive();
    if (CDrawTools* tools = CServiceT<CDrawTools>::Get(true)) {
        // The pressed look follows kStateFollowing and not kStatePressed, so it goes away while a
        // drag is outside the tracking zone.
        const bool pressed = (bits_ & kStateFollowing) != 0;
        const bool rollover = (bits_ & kStateMouseOver) != 0;
        port->DrawPicture(tools->GetDialPictures()->GetForState(enabled, active, pressed, rollover), interior);
        port->DrawPicture(tools->GetDialHubPictures()->GetForState(enabled, active, pressed, rollover),
                          Rect{c.x - 1, c.y - 1, c.x + 2, c.y + 2});
    }
    // Drawn last so that it lies on top of the dial and hub pictures.
    port->DrawLineWith(from.x, from.y, tip.x, tip.y, LinePen(enabled && active));
}

// ---- the mouse ----

void CAngleSlider::MarkMouseOver(bool on)
{
    const uint32_t bits = on ? (bits_ | kStateMouseOver) : (bits_ & ~kStateMouseOver);
    // Passing the current value and angle leaves the decision to SetState, so a repeat that
    // changes neither the bit nor the angle draws nothing.
    SetState(bits, value_, thumbAngle_, true);
}

void CAngleSlider::MouseOver(const CMouseLocation& /*location*/)
{
    MarkMouseOver(true);
}

void CAngleSlider::MouseWithin(const CMouseLocation& /*location*/)
{
    MarkMouseOver(true);
}

void CAngleSlider::MouseExited()
{
    MarkMouseOver(false);
}

void CAngleSlider::MouseDownPrimary(const CMouseEvent& event)
{
    if (!IsActive() || !IsEnabled())
        return;
    CViewTracker tracker(this, 0, 0);
    tracker.TrackPart(event, 0);
}

void CAngleSlider::PointerAngle(const Point& point, double& angle, double& value)
{
    const Point c = Centre();
    double theta = 0.0;
    // Screen y grows downward, so it is flipped to make angles anticlockwise. The centre itself
    // has no direction and counts as 0.
    if (point.x != c.x || point.y != c.y)
        theta = std::atan2(double(c.y) - point.y, double(point.x) - c.x) * 180.0 / std::numbers::pi;
    theta = NonNegativeDegrees(theta);
    if ((options_ & kClockwise) != 0)
        theta = 360.0 - theta;
    // Direction is undone before the offset, the reverse of Draw. A point straight above the
    // centre is 90, or 270 when clockwise; an offset of 30 then leaves 60 or 240.
    angle = ConstrainAngle(theta - NonNegativeDegrees(offset_));
    AngleToValue(value, angle);
}

uint32_t CAngleSlider::TrackBits() const
{
    // Built from the bits saved at the start, so the mouse-over bit keeps its state from then
    // throughout the drag.
    uint32_t bits = savedBits_ & ~(kStatePressed | kStateFollowing);
    if (pressed_)
        bits |= kStatePressed;
    if (following_)
        bits |= kStateFollowing;
    return bits | kStateTracking;
}

void CAngleSlider::Send(const CMouseLocation& when, uint32_t word, double value, double previous)
{
    // Carries the new value, the one before it and the value at the start of the drag, in that
    // order.
    CValMsg<CNumber> message(this, when.modifiers, when.time, GetID(), word, CNumber{value}, CNumber{previous},
                             CNumber{savedValue_});
    (void)PassValueUp(message);
}

void CAngleSlider::FollowPointer(const Point& point)
{
    following_ = pressed_ && IsPointInTrackingZone(point);
    // These stand when the pointer is not being followed, so dragging out of the tracking zone
    // shows the starting value again and coming back resumes.
    double angle = savedAngle_;
    double value = savedValue_;
    if (following_)
        PointerAngle(point, angle, value);
    SetState(TrackBits(), value, angle, true);
}

bool CAngleSlider::TrackStart(CTracker* tracker)
{
    const CMouseEvent& press = tracker->GetStartEvent();
    const Point point{press.x, press.y};
    // Must come before FollowPointer, which overwrites the state that a cancel restores.
    GetState(savedBits_, savedValue_, savedAngle_);
    pressed_ = IsPointInDial(point);
    FollowPointer(point);
    // A press outside the dial sends nothing yet but keeps tracking, so TrackMove can begin the
    // drag once the pointer enters.
    if (!pressed_)
        return true;
    Send(press, CValMsg<CNumber>::kTrackBegin, savedValue_, savedValue_);
    // The press alone can move the value, as the thumb jumps to the pointer.
    if (value_ != savedValue_)
        Send(press, CValMsg<CNumber>::kTracking, value_, savedValue_);
    return true;
}

bool CAngleSlider::TrackMove(CTracker* tracker, bool /*moved*/, bool modifiersChanged)
{
    const CMouseLocation& now = tracker->GetCurrentLocation();
    const Point point{now.x, now.y};
    // Read before FollowPointer changes value_, since it is the previous value of the tracking
    // message.
    const double before = value_;
    bool started = false;
    if (!pressed_ && IsPointInDial(point)) {
        pressed_ = true;
        started = true;
    }
    FollowPointer(point);
    if (!pressed_)
        return true;
    if (started)
        Send(now, CValMsg<CNumber>::kTrackBegin, savedValue_, savedValue_);
    // A change of modifier keys is reported even when the value stays the same.
    if (value_ != before || modifiersChanged)
        Send(now, CValMsg<CNumber>::kTracking, value_, before);
    return true;
}

void CAngleSlider::TrackEnd(CTracker* tracker, bool cancelled)
{
    if (!pressed_) {
        // The drag never began, so the state is put back without any message.
        SetState(savedBits_, savedValue_, savedAngle_, false);
        return;
    }
    const double last = value_;
    const double reached = cancelled ? savedValue_ : value_;
    const double angle = cancelled ? savedAngle_ : thumbAngle_;
    SetState(savedBits_, reached, angle, true);
    const CMouseLocation& now = tracker->GetCurrentLocation();
    // Only a cancel can make these differ. A drag from 10 to 40 that is cancelled sends tracking
    // back to 10 and then the end, with no change message; released at 40, it sends the change
    // from 10 and then the end.
    if (reached != last)
        Send(now, CValMsg<CNumber>::kTracking, reached, last);
    if (reached != savedValue_)
        Send(now, CValMsg<CNumber>::kChanged, reached, savedValue_);
    Send(now, CValMsg<CNumber>::kTrackEnd, reached, savedValue_);
    pressed_ = following_ = false;
}

// ---- builder ----

template <>
void CPaneBuilder<CAngleSlider>::Measure(CView* container, CViewParams& params)
{
    // The dial's own size is supplied before the CPane measuring runs, so that it works with the
    // completed parameters.
    FillUnsetSize(params, CAngleSlider::kDialSize, CAngleSlider::kDialSize);
    CPaneBuilder<CPane>::Measure(container, params);
}

}  // namespace Tarvik
