// The framework's styled slider: a picture-drawn groove, a pointed picture thumb in two
// sizes and four directions, and an optional tick mark at one value. Its static sizes are
// what layouts, the slider popup and the number fields with a slider measure with.
// Main thread only.
#pragma once

#include <cstdint>

#include "framework/controls/CCustomSlider.h"

namespace Tarvik {

class CKovraSlider : public CCustomSlider {
public:
    enum : int32_t { kTicks_None = 0, kTicks_OneLoc = 1 };

    // The base's properties, then "slider_ticks" and "slider_tick_loc".
    CKovraSlider(CView* parent, const CViewParams& params);
    CKovraSlider(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id, int32_t controlSize,
                 int32_t orientation, int32_t ticks, double tickLocation, double value, double minimum, double maximum);
    ~CKovraSlider() override;

    // Across the axis: 16 large, else 12.
    static int32_t GetThickness(int32_t controlSize);
    // The length beyond one pixel per step: 17 large, else 13.
    static int32_t GetLengthAllowance(int32_t controlSize);
    // From "slider_positions", else one position per whole value, 33 to 303 of them.
    static int32_t GetDefaultLength(const CViewParams& params, int32_t controlSize);

    void GetMinimumSize(Point& out) const override;
    void GetPreferredSize(Point& out) const override;
    void Draw(const CRegion& region) override;
    // The strip of 14 (large 18) pixels next to the edge the thumb stands on.
    bool IsPointInTrack(const Point& point) override;
    void GetPositionRange(int32_t& first, int32_t& last) override;
    void GetTrackRegion(CRegion& out) override;
    void GetThumbRegion(CRegion& out, int32_t position) override;
    void DrawThumb(const CRegion& clip, const CRegion& thumb, int32_t position) override;
    void DrawTrack(const CRegion& clip, const CRegion& track) override;

    virtual void SetTickMark(int32_t ticks, double tickLocation, bool now);
    virtual void GetTickRegion(CRegion& out, int32_t position);
    virtual void DrawTickMark(const CRegion& clip, const CRegion& tick, int32_t thumbPosition);

    int32_t GetTicks() const { return ticks_; }
    double GetTickLocation() const { return tickLocation_; }

    // The rectangles behind the regions, in the slider's local coordinates.
    void GetGrooveRect(Rect& out);
    void GetThumbRect(Rect& out, int32_t position);
    void GetTickRect(Rect& out, int32_t position);

private:
    bool IsLarge() const { return controlSize_ == kControlSize_Large; }
    // The length along the axis for n positions, and the size for the orientation.
    void SizeForPositions(int32_t n, Point& out) const;

    int32_t ticks_ = kTicks_None;
    double tickLocation_ = 0.0;
};

template <>
struct PaneBuilderParent<CKovraSlider> {
    using type = CCustomSlider;
};
// An unset length becomes the default length, an unset thickness the thickness.
template <>
void CPaneBuilder<CKovraSlider>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
