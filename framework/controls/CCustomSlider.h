// The base of the sliders the framework paints itself: a value between a minimum and a
// maximum shown as a thumb along one axis, dragged with the mouse through the slider
// tracker and reported to the supervisors as number value messages. The concrete slider
// supplies the positions, the groove, the thumb and their painting. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/controls/CControlValues.h"
#include "framework/views/TrackedControls.h"

namespace Tarvik {

class CRegion;

// Direction false: the value is given and the offset (computed linearly) may be replaced;
// true: the offset is given and the value may be replaced. Offsets run 0 .. range.
using CSliderPositionMapper = void (*)(int32_t* offset, double* value, bool toValue, CSliderControl& slider,
                                       int32_t range, uint32_t data);

class CCustomSlider : public CPane, public CSliderControl, public CTrackedSlider {
public:
    enum : int32_t { kControlSize_Normal = 0, kControlSize_Small = 1, kControlSize_Large = 2 };
    enum : int32_t {
        kControlOrient_Default = 0,
        kControlOrient_Horizontal = 1,
        kControlOrient_Vertical = 2,
        kControlOrient_Left = 3,
        kControlOrient_Right = 4,
        kControlOrient_Up = 5,
        kControlOrient_Down = 6
    };
    // State bits: pressed in the track, thumb following, mouse over, drag running.
    enum : uint32_t { kStatePressed = 0x1, kStateFollowing = 0x2, kStateMouseOver = 0x4, kStateTracking = 0x8 };

    // Value, minimum and maximum from "slider_*" (else "number_*"), then "control_size" and
    // "control_orient".
    CCustomSlider(CView* parent, const CViewParams& params);
    CCustomSlider(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id,
                  int32_t controlSize, int32_t orientation, double value, double minimum, double maximum);
    ~CCustomSlider() override;

    // The value side; the id is the messenger's.
    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    // Silent: recomputes the thumb and invalidates only when a number changed.
    void SetAll(double value, double minimum, double maximum) override;

    virtual void SetPositionMapper(CSliderPositionMapper mapper, uint32_t data);
    bool IsHorizontal() override;
    virtual bool IsVertical();
    virtual bool IsPointingDownOrRight();
    virtual int32_t GetControlSize();
    virtual bool IsPointInThumb(const Point& point);
    virtual bool IsPointInTrack(const Point& point);
    // The interior grown by 100 along the axis and 50 across it.
    virtual bool IsPointInTrackingZone(const Point& point);
    int32_t GetThumbPosition() override;
    virtual int32_t ConstrainPosition(int32_t position);
    virtual int32_t ValueToPosition(double value);
    virtual void PositionToValue(double& value, int32_t position);
    virtual void GetState(uint32_t& bits, double& value, int32_t& position);
    // The one place where the shown state changes: a change of bits redraws the whole
    // slider, a move alone only the old and new thumb.
    virtual void SetState(uint32_t bits, double value, int32_t position, bool now);
    // Sends value word 3 when the value changed.
    virtual void StepBy(double delta);
    virtual void StepBackBy(double delta) { StepBy(-delta); }
    virtual void GetPositionRange(int32_t& first, int32_t& last) = 0;
    virtual void GetTrackRegion(CRegion& out) = 0;
    virtual void GetThumbRegion(CRegion& out, int32_t position) = 0;
    virtual void DrawThumb(const CRegion& clip, const CRegion& thumb, int32_t position) = 0;
    virtual void DrawTrack(const CRegion& clip, const CRegion& track) = 0;
    virtual void DrawRemainder(const CRegion& region);

    void Draw(const CRegion& region) override;
    void MouseOver(const CMouseLocation& location) override;
    void MouseWithin(const CMouseLocation& location) override;
    void MouseExited() override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    void MouseDownContext(const CMouseEvent& event) override { MouseDownPrimary(event); }

    // What the slider tracker drives, forwarded to the operations above.
    CView& GetControlView() override { return *this; }
    void GetTrackState(uint32_t& flags, double& value, int32_t& thumbPosition) override;
    bool HitThumb(const Point& point) override { return IsPointInThumb(point); }
    bool HitTrack(const Point& point) override { return IsPointInTrack(point); }
    bool IsNearTrack(const Point& point) override { return IsPointInTrackingZone(point); }
    int32_t ClampPosition(int32_t position) override { return ConstrainPosition(position); }
    double PositionToValue(int32_t position) override;
    void SetTrackState(uint32_t flags, double value, int32_t position, bool notify) override;
    uint32_t GetControlID() override { return GetID(); }
    CMessenger& GetSliderMessenger() override { return *this; }

    uint32_t GetStateBits() const { return stateBits_; }
    int32_t GetOrientation() const { return orientation_; }
    CSliderPositionMapper GetPositionMapper() const { return mapper_; }
    uint32_t GetMapperData() const { return mapperData_; }

protected:
    // Redraws the own area when shown, at once or invalidated.
    void ShowWholeSlider(bool now);

    int32_t controlSize_ = kControlSize_Normal;
    int32_t orientation_ = kControlOrient_Default;
    uint32_t stateBits_ = 0;
    int32_t thumbPosition_ = 0;
    CSliderPositionMapper mapper_ = nullptr;
    uint32_t mapperData_ = 0;
};

// Exists for the builders of the concrete sliders; a layout naming the base gets no view.
template <>
CView* CPaneBuilder<CCustomSlider>::Create(CView* parent, CViewParams& params);

}  // namespace Tarvik
