// What the control trackers need of the controls they drive. The controls themselves
// live in the layers above the views: CCustomButton, CCustomSlider and CSizeBar will
// implement these interfaces, each being a view that hands itself out as the tracked
// view.
#pragma once

#include <cstdint>

#include "framework/process/Messages.h"
#include "framework/views/CButtonControl.h"
#include "platform/ui/Geometry.h"

namespace Tarvik {

class CMessenger;
class CView;

class CTrackedControl {
public:
    virtual ~CTrackedControl() = default;
    virtual CView& GetControlView() = 0;
};

// Points are in the button's own coordinates. Flags: bit 0 a tracker runs, bit 1 the
// mouse button is down with the pointer inside, bit 2 the pointer is over the button.
class CTrackedButton : public virtual CTrackedControl {
public:
    enum : uint32_t { kFlagTracking = 0x1, kFlagPressed = 0x2, kFlagRollover = 0x4 };

    virtual bool ContainsPoint(const platform::ui::Point& point) = 0;
    virtual void GetValueAndFlags(EButtonValue& value, uint32_t& flags) = 0;
    virtual void SetValueAndFlags(EButtonValue value, uint32_t flags, bool drawNow) = 0;
    // The completed click: the command message, or the value message of a check button.
    virtual void PerformAction() = 0;
};

// Points are in the slider's own coordinates; positions are pixels along its axis.
class CTrackedSlider : public virtual CTrackedControl {
public:
    enum : uint32_t { kTrackOnSlider = 0x1, kTrackNear = 0x2, kTrackTracking = 0x8 };

    virtual bool IsHorizontal() = 0;
    virtual void GetTrackState(uint32_t& flags, double& value, int32_t& thumbPosition) = 0;
    virtual bool HitThumb(const platform::ui::Point& point) = 0;
    virtual bool HitTrack(const platform::ui::Point& point) = 0;
    // Inside the frame grown by 100 pixels along the axis and 50 across it.
    virtual bool IsNearTrack(const platform::ui::Point& point) = 0;
    virtual int32_t GetThumbPosition() = 0;
    virtual int32_t ClampPosition(int32_t position) = 0;
    virtual double PositionToValue(int32_t position) = 0;
    virtual void SetTrackState(uint32_t flags, double value, int32_t position, bool notify) = 0;
    virtual uint32_t GetControlID() = 0;
    // The messenger whose value hand-up carries the tracking messages.
    virtual CMessenger& GetSliderMessenger() = 0;
};

// The bar's context is its window.
class CTrackedSizeBar : public virtual CTrackedControl {
public:
    enum : int32_t { kSnapHardMinimums = 1 };

    virtual int32_t GetSnappingMode() = 0;
    // 0 or less: that pane has no minimum.
    virtual int32_t GetMinimumBefore() = 0;
    virtual int32_t GetMinimumAfter() = 0;
};

}  // namespace Tarvik
