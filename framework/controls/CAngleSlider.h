// A round dial: the value between a minimum and a maximum is the direction of a line drawn
// from the centre of the dial picture. The value maps linearly onto an arc of up to 360
// degrees that starts at an offset and runs counter-clockwise (or clockwise); values beyond
// the ends wrap around or stop there. The dial follows the pointer around its centre with
// its own tracking hooks and reports the drag with the sliders' value words. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/controls/CControlValues.h"

namespace Tarvik {

class CAngleSlider : public CPane, public CSliderControl {
public:
    // Option bits; 0 is counter-clockwise, wrapping and one-sided.
    enum : uint32_t { kClockwise = 0x1, kBiDirectional = 0x2, kPinValue = 0x4 };
    // State bits, as the custom sliders keep them.
    enum : uint32_t { kStatePressed = 0x1, kStateFollowing = 0x2, kStateMouseOver = 0x4, kStateTracking = 0x8 };

    // Value, minimum and maximum from "slider_value" (else "number_value") and its kin, the
    // options from "angle_slider_options" and its flag keys, "angle_offset" and "angle_range".
    CAngleSlider(CView* parent, const CViewParams& params);
    ~CAngleSlider() override;

    // The value side; the id is the messenger's.
    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    // Stores, constrains and shows the three; sends nothing.
    void SetAll(double value, double minimum, double maximum) override;
    // Only the value is constrained: a maximum below the minimum stays as it is.
    void Constrain() override;

    // The dial's own virtual operations (overridden by name, so their order here means nothing).
    virtual bool IsPointInDial(const Point& point);
    // Once pressed, the dial follows the pointer anywhere.
    virtual bool IsPointInTrackingZone(const Point& /*point*/) { return true; }
    virtual double GetThumbAngle();
    virtual void ConstrainValue(double& out, double value);
    virtual double ConstrainAngle(double angle);
    virtual double ValueToAngle(double value);
    virtual void AngleToValue(double& out, double angle);
    virtual void GetState(uint32_t& bits, double& value, double& angle);
    virtual void SetState(uint32_t bits, double value, double angle, bool now);
    // Steps the value (wrapping or pinned) and reports value word 3.
    virtual void StepBy(double delta);
    virtual void StepBackBy(double delta) { StepBy(-delta); }
    virtual void GetAngleRange(double& first, double& last);

    void GetMinimumSize(Point& out) const override { out = {kDialSize, kDialSize}; }
    void Draw(const CRegion& region) override;
    void MouseOver(const CMouseLocation& location) override;
    void MouseWithin(const CMouseLocation& location) override;
    void MouseExited() override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    void MouseDownContext(const CMouseEvent& event) override { MouseDownPrimary(event); }
    bool TrackStart(CTracker* tracker) override;
    bool TrackMove(CTracker* tracker, bool moved, bool modifiersChanged) override;
    void TrackEnd(CTracker* tracker, bool cancelled) override;

    uint32_t GetOptions() const { return options_; }
    double GetAngleOffset() const { return offset_; }
    uint32_t GetStateBits() const { return bits_; }

    static constexpr int32_t kDialSize = 36;

private:
    // The dial angle and value under a point, measured around the interior's centre.
    void PointerAngle(const Point& point, double& angle, double& value);
    // While pressed inside the tracking zone the dial follows the point; elsewhere it shows
    // the state from before the press.
    void FollowPointer(const Point& point);
    Point Centre() const;
    void MarkMouseOver(bool on);
    void Send(const CMouseLocation& when, uint32_t word, double value, double previous);
    uint32_t TrackBits() const;

    uint32_t options_ = 0;
    double offset_ = 0.0;
    double range_ = 360.0;
    uint32_t bits_ = 0;
    double thumbAngle_ = 0.0;
    uint32_t savedBits_ = 0;
    double savedValue_ = 0.0;
    double savedAngle_ = 0.0;
    bool pressed_ = false;
    bool following_ = false;
};

// Unset sizes become the dial's 36 pixels.
template <>
void CPaneBuilder<CAngleSlider>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
