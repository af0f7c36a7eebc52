// The self-drawn scroll bar: two arrows, a track and a thumb, drawn in one of four
// styles. The user's clicks and drags go up as number value messages; changes made by
// the program are shown without one. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/controls/CControlValues.h"
#include "framework/views/CTracker.h"

namespace Tarvik {

class CViewParams;

enum EScrollbarPart : int32_t {
    kScrollbarPart_None = 0,
    kScrollbarPart_Track = 1,
    kScrollbarPart_Thumb = 2,
    kScrollbarPart_FirstArrow = 3,
    kScrollbarPart_SecondArrow = 4,
    kScrollbarPart_PageBefore = 5,
    kScrollbarPart_PageAfter = 6,
};

class CCustomScrollbar : public CPane, public CScrollbarControl {
public:
    enum : int32_t {
        kScrollbarStyle_Default = 0,
        kScrollbarStyle_Outline = 1,
        kScrollbarStyle_Vantor = 2,
        kScrollbarStyle_VantorMini = 3,
    };
    enum : int32_t { kSlider_AutoOrient = 0, kSlider_Horizontal = 1, kSlider_Vertical = 2 };
    // No style draws a bar shorter than this.
    static constexpr int32_t kShortestBar = 64;

    // Breadth across the bar, arrow length and shortest thumb of a style.
    struct Metrics {
        int32_t breadth;
        int32_t arrow;
        int32_t shortestThumb;
    };
    static Metrics MetricsOf(int32_t style);

    CCustomScrollbar(CView* parent, const CViewParams& params);
    CCustomScrollbar(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id, int32_t style,
                     int32_t orientation, double value, double minimum, double maximum, double pageSize,
                     bool wholeValues);
    ~CCustomScrollbar() override;

    void SetID(uint32_t id) final { CMessenger::SetID(id); }
    uint32_t GetID() const final { return CMessenger::GetID(); }
    void SetAllWithPage(double value, double minimum, double maximum, double pageSize) override;

    void GetMinimumSize(Point& out) const override;
    void Draw(const CRegion& region) override;
    void MouseOver(const CMouseLocation& location) override;
    void MouseWithin(const CMouseLocation& location) override;
    void MouseExited() override;
    void SetAltCursor() override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    void MouseDownContext(const CMouseEvent& event) override { MouseDownPrimary(event); }

    virtual bool IsHorizontal() const { return !vertical_; }
    virtual bool IsVertical() const { return vertical_; }
    virtual bool CanScroll();
    virtual int32_t GetThumbOffset(double value);
    virtual double GetValueForThumbOffset(int32_t offset);
    // Null out rectangles are left alone.
    virtual void CalcPartRects(double value, double minimum, double maximum, double pageSize, Rect* track, Rect* thumb,
                               Rect* firstArrow, Rect* secondArrow) const;
    virtual void GetPartRects(Rect* track, Rect* thumb, Rect* firstArrow, Rect* secondArrow) const;
    virtual void GetPartRect(int32_t part, Rect& out, bool toThumbCentre) const;
    virtual void SetRolloverPart(int32_t part, bool redraw);
    virtual void SetPressedPart(int32_t part, bool redraw);
    virtual void SetRolloverAndPressedParts(int32_t rollover, int32_t pressed, bool redraw);
    virtual void SetTrackingState(double value, int32_t rollover, int32_t pressed, bool redraw);
    virtual void InvalidatePart(int32_t part, bool now);
    virtual int32_t HitTestPart(const Point& point) const;

    int32_t GetStyle() const { return style_; }
    int32_t GetRolloverPart() const { return rolloverPart_; }
    int32_t GetPressedPart() const { return pressedPart_; }
    bool IsWholeValues() const { return wholeValues_; }

private:
    void Finish(int32_t orientation);
    // Changes one part field; answers whether it changed.
    bool ChangePart(int32_t& field, int32_t part);
    void RolloverAt(const CMouseLocation& location);
    void DrawSolid(CSystemPort& port, const Rect& track, const Rect& thumb, const Rect& first, const Rect& second);
    void DrawPictures(CSystemPort& port, const CRegion& region, const Rect& track, const Rect& thumb, const Rect& first,
                      const Rect& second);

    int32_t style_ = 0;
    int32_t rolloverPart_ = 0;
    int32_t pressedPart_ = 0;
    bool wholeValues_ = true;
    bool vertical_ = false;
};

// Runs one press on a bar: arrows and page areas step at the press and repeat while held
// (first after 0.333 s, then twice as fast each time down to 0.001 s); the thumb follows
// the pointer.
class CScrollbarTracker : public CTracker {
public:
    explicit CScrollbarTracker(CCustomScrollbar* bar);
    ~CScrollbarTracker() override;

    bool TrackStart() override;
    bool TrackMove(bool moved, bool modifiersChanged) override;
    // The idle hook: the tracking loop calls it with the time while nothing changes.
    bool TrackTime(double time) override
    {
        TrackIdle(time);
        return true;
    }
    virtual void TrackIdle(double time);
    void TrackEnd(bool cancelled) override;

private:
    void Send(const CMouseLocation& when, uint32_t word, double a, double b, double c);
    bool IsRepeatingPart(int32_t part) const { return part >= kScrollbarPart_FirstArrow; }

    CCustomScrollbar* bar_;
    int32_t startPart_ = 0;
    int32_t currentPart_ = 0;
    double startValue_ = 0;
    int32_t grabOffset_ = 0;
    double step_ = 0;
    double lastStepTime_ = 0;
    double repeatDelay_ = 0;
    double shortestDelay_ = 0.001;
    double firstDelay_ = 0.333;
};

template <>
void CPaneBuilder<CCustomScrollbar>::Measure(CView* parent, CViewParams& params);

}  // namespace Tarvik
