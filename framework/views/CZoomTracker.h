// A rubber band from the press point to the mouse with a marching dashed outline; the
// owner zooms to the band once the tracking ends.
#pragma once

#include <cstdint>

#include "framework/views/CTracker.h"

namespace Tarvik {

class CZoomTracker : public CTracker {
public:
    // The outline's pattern moves one pixel per phase, at most this often.
    static constexpr double kAnimationSeconds = 0.05;
    static constexpr uint32_t kPhaseCount = 8;

    CZoomTracker(CView* view, uint32_t options);

    virtual void GetBand(Rect& out) const { out = band_; }
    virtual void DrawBand(const Rect& rect, const CRegion& region);
    void ShiftTrackPoints(int32_t dx, int32_t dy) override;
    void DrawSubviews(const CRegion& region) override;
    bool TrackStart() override;
    bool TrackMove(bool moved, bool modifiersChanged) override;
    bool TrackTime(double time) override;
    void TrackEnd(bool cancelled) override;

    uint32_t GetPhase() const { return phase_; }
    // The two 32-bit words of the 8 x 8 outline pattern of a phase.
    static void GetPhasePattern(uint32_t phase, uint32_t& first, uint32_t& second);

private:
    // Redraws the view over the area, which brings the band back through DrawSubviews.
    void RedrawArea(const CRegion& area);

    Rect band_{0, 0, 0, 0};
    Rect drawn_{0, 0, 0, 0};
    double lastAnimation_;
    uint32_t phase_ = 0;
};

}  // namespace Tarvik
