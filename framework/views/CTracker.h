// Mouse tracking: while a button is held a tracker runs its own loop over the process's
// tracking pump, holds the mouse capture, scrolls the tracked view when the mouse leaves
// it and calls its hooks. Main thread only; the active-tracker record is unguarded.
#pragma once

#include <cstdint>

#include "framework/process/CMouseLocation.h"
#include "framework/process/ViewLayer.h"
#include "framework/graphics/CRegion.h"
#include "framework/views/CMouseEvent.h"
#include "platform/ui/Geometry.h"

namespace Tarvik {

class CContext;
class CKeyboardMessage;
class CView;

class CTracker : public CTrackingInterface {
public:
    enum : uint32_t {
        kTrackRunning = 0x1,
        kTrackBegun = 0x2,
        kTrackStarted = 0x4,
        kTrackCaptured = 0x8,
        kTrackKeepInside = 0x10,
        kTrackAutoscrollX = 0x20,
        kTrackAutoscrollY = 0x40,
        kTrackAutoscroll = 0x80,
        kTrackAcceptsKeys = 0x100,
        kTrackAcceptsClicks = 0x200,
        kTrackWantsTime = 0x400,
        kTrackLive = 0x800,
        kTrackFinished = 0x1000,
    };
    // Bits of the options word that the constructors and SetOptions take.
    enum : uint32_t {
        kOptionAutoscrollX = 0x1,
        kOptionAutoscrollY = 0x2,
        kOptionAcceptsKeys = 0x4,
        kOptionAcceptsClicks = 0x8,
        kOptionWantsTime = 0x10,
        kOptionKeepInside = 0x20,
    };

    CTracker(CView* view, uint32_t options);
    CTracker(uint32_t options, CContext* context);
    CTracker(const CTracker&) = delete;
    CTracker& operator=(const CTracker&) = delete;
    ~CTracker() override;

    virtual bool IsOutsideView(const Point& point);
    virtual bool WouldAutoscroll(const Point& point);
    virtual void WillScroll(int32_t /*dx*/, int32_t /*dy*/) {}
    virtual void DidScroll(int32_t /*dx*/, int32_t /*dy*/) {}
    virtual void ShiftTrackPoints(int32_t /*dx*/, int32_t /*dy*/) {}
    virtual void FreeCapture();
    bool Step(const CMouseLocation& location) override;
    virtual void StepKey(const CKeyboardMessage& message);
    // The event's point is in screen coordinates.
    virtual void StepMouseDown(const CMouseEvent& event);
    void StepTime(double time) override;
    void Stop() override;
    virtual void Finish();
    virtual void DrawPaneOuter(const CRegion& region);
    virtual void DrawPaneBorder(const CRegion& region);
    virtual void DrawSubviews(const CRegion& region);
    virtual void DrawSelf(const CRegion& region);
    virtual void Draw(const CRegion& region);
    virtual void DrawInterior(const CRegion& region);
    virtual void DrawExterior(const CRegion& region);
    virtual void TrackBegin() {}
    virtual bool TrackStart() { return true; }
    virtual bool TrackMove(bool /*moved*/, bool /*modifiersChanged*/) { return true; }
    virtual bool TrackKey(const CKeyboardMessage& /*message*/) { return true; }
    virtual bool TrackMouseDown(const CMouseEvent& /*event*/) { return true; }
    virtual bool TrackTime(double /*time*/) { return true; }
    virtual void TrackEnd(bool /*cancelled*/) {}
    virtual void TrackFinish() {}
    virtual void Track(const CMouseEvent& event);

    void SetOptions(uint32_t options);
    void SetAutoscroll(bool horizontal, bool vertical);
    void SetAcceptsKeys(bool on) { SetFlag(kTrackAcceptsKeys, on); }
    void SetAcceptsClicks(bool on) { SetFlag(kTrackAcceptsClicks, on); }
    void SetWantsTime(bool on) { SetFlag(kTrackWantsTime, on); }
    void SetAutoscrollStep(int32_t x, int32_t y) { autoscrollStep_ = {x, y}; }
    bool AcceptsKeys() const;

    uint32_t GetFlags() const override { return flags_; }
    uint32_t GetButton() const override { return startEvent_.button; }
    CView* GetTrackedView() const { return view_; }
    // A view that goes away while tracked leaves the tracker without a view.
    void ForgetTrackedView() { view_ = nullptr; }
    CContext* GetContext() const { return context_; }
    const CMouseEvent& GetStartEvent() const { return startEvent_; }
    const CMouseLocation& GetCurrentLocation() const { return current_; }
    const CMouseLocation& GetPreviousLocation() const { return previous_; }

protected:
    void SetFlag(uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
    // A hook's false answer stops the tracking.
    void StopUnless(bool goOn);
    // Puts the port back in the view's coordinates and clip before a hook runs.
    void RestorePort();
    void ClampIntoInterior(int32_t& x, int32_t& y) const;
    void CallEndHooks(bool cancelled);
    // The autoscroll change for a point in view coordinates, after the view's constraint.
    Point AutoscrollDelta(const Point& point) const;
    // Scrolls the view by the delta and follows it with the port and the track points.
    void ScrollView(const Point& delta);

    CView* view_;
    CContext* context_;
    uint32_t flags_ = 0;
    Point autoscrollStep_{0, 0};
    Point portOrigin_{0, 0};
    CRegion clipRegion_;
    CRegion viewRegion_;
    CMouseEvent startEvent_;
    CMouseLocation current_;
    CMouseLocation previous_;
};

// A tracker whose hooks are the tracked view's own tracking operations.
class CViewTracker : public CTracker {
public:
    CViewTracker(CView* view, uint32_t options, uint32_t part) : CTracker(view, options), part_(part) {}

    virtual void TrackPart(const CMouseEvent& event, uint32_t part);
    void TrackBegin() override;
    bool TrackStart() override;
    bool TrackMove(bool moved, bool modifiersChanged) override;
    bool TrackKey(const CKeyboardMessage& message) override;
    bool TrackMouseDown(const CMouseEvent& event) override;
    bool TrackTime(double time) override;
    void TrackEnd(bool cancelled) override;
    void TrackFinish() override;

    uint32_t GetPart() const { return part_; }

private:
    uint32_t part_;
};

// Waits while the button is held until the mouse moved far enough or a time passed.
// It tracks without a view over the view's context, so locations stay on the screen.
class CMouseWait : public CTracker {
public:
    explicit CMouseWait(CView* view);

    virtual bool WaitDistanceOrTime(const CMouseEvent& event, const Point& distance, double time);
    virtual bool WaitTime(const CMouseEvent& event, double time);
    virtual bool WaitDistance(const CMouseEvent& event, const Point& distance);
    virtual bool WaitRelease(const CMouseEvent& event);

    bool TrackStart() override;
    bool TrackMove(bool moved, bool modifiersChanged) override;
    bool TrackTime(double time) override;
    void TrackEnd(bool cancelled) override;

private:
    bool Wait(const CMouseEvent& event);

    CView* waitView_;
    Point distance_{0, 0};
    double waitTime_ = 0;
    bool useDistance_ = false;
    bool useTime_ = false;
    bool triggered_ = false;
};

}  // namespace Tarvik
