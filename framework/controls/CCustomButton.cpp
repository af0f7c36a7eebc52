/*
 * Runs a self-painted button from mouse to message. Rollover calls and the button tracker change
 * the look through SetValueAndFlags, which redraws only on a real difference, and PerformAction
 * then turns a completed press into a command or value message. Click plays the same sequence
 * without a mouse. The value and the flag word are the shared state, and painting is left to
 * derived classes, which can ask GetDrawState for the look.
 */
#include "framework/controls/CCustomButton.h"

#include "framework/panes/CGraphic.h"
#include "framework/controls/ControlSizes.h"
#include "framework/process/CTimer.h"
#include "framework/process/Messages.h"
#include "framework/views/CContext.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ControlTrackers.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

constexpr uint32_t kButtonFlagBits =
    CTrackedButton::kFlagTracking | CTrackedButton::kFlagPressed | CTrackedButton::kFlagRollover;
constexpr double kClickPressedSeconds = 0.2;

EButtonValue ButtonValueFromLayout(int32_t value)
{
    return static_cast<EButtonValue>(static_cast<uint32_t>(value));
}

}  // namespace

CCustomButton::CCustomButton(CView* parent, const CViewParams& params)
    : CPane(parent, params), CButtonControl(ReadButtonKind(params, kPushButton)),
      value_(ButtonValueFromLayout(ReadButtonValue(params, kButtonOff)))
{
}

CCustomButton::CCustomButton(CView* parent, const CViewParams& params, const Rect& frame, uint32_t id, uint32_t options,
                             uint32_t binding, int32_t kind, EButtonValue value)
    : CPane(parent, params, frame, id, options, binding), CButtonControl(kind), value_(value)
{
}

CCustomButton::CCustomButton(CView* parent, const Rect& frame, uint32_t id, uint32_t options, uint32_t binding,
                             int32_t kind, EButtonValue value)
    : CPane(parent, frame, id, options, binding), CButtonControl(kind), value_(value)
{
}

bool CCustomButton::Click()
{
    // A refused click changes nothing and sends nothing.
    if (!IsShown() || !IsActive() || !IsEnabled())
        return false;
    // The flags are saved so that a rollover or tracking bit set before the click is back
    // afterwards. Both changes ask for drawing at once, since the pressed look has to be on screen
    // before the sleep starts.
    const uint32_t flags = flags_;
    SetValueAndFlags(value_, flags | kFlagPressed, true);
    SleepSeconds(kClickPressedSeconds);
    SetValueAndFlags(value_, flags, true);
    PerformAction();
    return true;
}

void CCustomButton::SetValue(EButtonValue value)
{
    if (value == value_)
        return;
    value_ = value;
    // A hidden button just stores the value; there is nothing on screen to renew.
    if (IsShown()) {
        CRegion region;
        GetButtonRegion(region);
        InvalidateInOwnDraw(region);
    }
}

bool CCustomButton::ContainsPoint(const Point& point)
{
    // The hit area is the pane's frame, while GetButtonRegion, used for redrawing, covers the
    // interior.
    CRegion frame;
    GetFrameRegion(frame);
    return frame.Contains(point);
}

void CCustomButton::GetValueAndFlags(EButtonValue& value, uint32_t& flags)
{
    value = value_;
    flags = flags_;
}

void CCustomButton::SetValueAndFlags(EButtonValue value, uint32_t flags, bool drawNow)
{
    if (value == value_ && (flags & kButtonFlagBits) == (flags_ & kButtonFlagBits))
        return;
    value_ = value;
    // Only the tracking, pressed and rollover bits are taken from the caller; other bits in flags_
    // stay as they are and never cause a redraw.
    flags_ = (flags_ & ~kButtonFlagBits) | (flags & kButtonFlagBits);
    if (IsShown()) {
        CRegion region;
        GetButtonRegion(region);
        DrawInOwnDrawNow(region, drawNow);
    }
}

void CCustomButton::PerformAction()
{
    switch (GetKind()) {
        case kPushButton:
        case kRadioButton: {
            // The redraw is asked for before the message goes up, so the handlers run after it.
            // The value is not touched here, for a radio button either.
            RedrawOwnDraw();
            CCommandMessage message(this, GetID());
            (void)PassCommandUp(message);
            break;
        }
        case kCheckBox: {
            // The old value must be read before Toggle, because the message reports both sides of
            // the change.
            const EButtonValue old = GetValue();
            Toggle();
            RedrawOwnDraw();
            CValMsg<EButtonValue> message(this, GetID(), CValMsg<EButtonValue>::kChanged, GetValue(), old, old);
            (void)PassValueUp(message);
            break;
        }
        default: break;
    }
}

int32_t CCustomButton::GetDrawState()
{
    return ComputeDrawState(IsEnabled(), IsActive(), (flags_ & kFlagPressed) != 0, (flags_ & kFlagRollover) != 0);
}

void CCustomButton::GetButtonRegion(CRegion& out)
{
    Rect interior;
    GetInterior(interior);
    out.SetToRect(interior);
}

void CCustomButton::SetRollover(bool on)
{
    // MouseWithin may call this over and over; once the bit is set, SetValueAndFlags returns early
    // and nothing is drawn again.
    SetValueAndFlags(value_, on ? (flags_ | kFlagRollover) : (flags_ & ~kFlagRollover), true);
}

void CCustomButton::MouseOver(const CMouseLocation& /*location*/)
{
    SetRollover(true);
}

void CCustomButton::MouseWithin(const CMouseLocation& /*location*/)
{
    SetRollover(true);
}

void CCustomButton::MouseExited()
{
    SetRollover(false);
}

void CCustomButton::MouseDownPrimary(const CMouseEvent& event)
{
    if (!IsActive() || !IsEnabled())
        return;
    // The tracker lives on the stack, so it exists only for the length of this call.
    CButtonTracker tracker(this);
    tracker.Track(event);
}

// ---- builder ----

template <>
void CPaneBuilder<CCustomButton>::Measure(CView* container, CViewParams& params)
{
    FillUnsetSize(params, 16, 16);
    CPaneBuilder<CPane>::Measure(container, params);
}

}  // namespace Tarvik
