// The scale pane: a scrolled pane that shows a document measured in base units at a base
// resolution, drawn at the display's local resolution times a scale per axis. Its interior is
// the document in pixels. Changes of scale, extent or resolution keep a chosen document point
// at a chosen place of the frame; fit in view keeps the largest uniform scale at which the
// whole document fits the frame less a cushion. Only the scrollable axes are scaled.
// Main thread only.
#pragma once

#include <cstdint>

#include "framework/containers/CScrollPane.h"
#include "framework/graphics/Placement.h"

namespace Tarvik {

struct ScalePaneSetup;

struct CDoublePoint {
    double x = 0;
    double y = 0;
};

// The largest scale, equal on both axes, at which the base rectangle fits the frame less the
// cushion on every side. Not a number for an empty document: callers check.
double ComputeFitScale(const Rect& frame, const Rect& base, const CDoublePoint& baseResolution,
                       const CDoublePoint& localResolution, int32_t cushion);

class CScalePane : public CScrollPane {
public:
    CScalePane(CView* parent, const CViewParams& params);
    ~CScalePane() override;

    void ParentInteriorChanged(const Rect& delta) override;
    void RecalcCoordinates() override;

    // Every pointer may be null: that value stays. The anchor is a document point (base
    // units) placed at the fractions of the frame; without one the frame's centre stays.
    virtual void SetScaling(const Rect* base, const CDoublePoint* scale, const CDoublePoint* baseResolution,
                            const CDoublePoint* localResolution, const Point* anchor, double fx, double fy,
                            RoundingFunction rounding);
    virtual bool IsFitInView() const;
    virtual void FitInView();
    virtual void SetScale(const CDoublePoint* scale);
    virtual void ZoomToFit(bool noEnlarge);
    virtual void GetBaseAreaOfRect(const Rect* local, Rect* baseOut, Rect* localOut);
    virtual void DrawBaseRectNow(const Rect* base, bool now);
    virtual void OnScalingChanged() {}

    Point LocalToBase(const Point& point, RoundingFunction rounding) const;
    double GetFitScaleX(int32_t pixels) const;
    double GetFitScaleY(int32_t pixels) const;
    double GetMinFitScale(int32_t pixels) const;
    double GetMaxFitScale(int32_t pixels) const;

    const Rect& GetBaseRect() const { return base_; }
    CDoublePoint GetScaleValues() const { return scale_; }
    CDoublePoint GetBaseResolution() const { return baseResolution_; }
    CDoublePoint GetLocalResolution() const { return localResolution_; }
    CDoublePoint GetFactor() const { return factor_; }
    int32_t GetFitCushion() const { return fitCushion_; }

private:
    CScalePane(CView* parent, const CViewParams& params, const ScalePaneSetup& setup);

    // The fit scale of the current frame for these values; false when the document or the
    // frame is empty and no scale fits.
    bool FitScaleFor(const Rect& base, const CDoublePoint& baseResolution, const CDoublePoint& localResolution,
                     double& out) const;

    Rect base_{0, 0, 0, 0};
    CDoublePoint scale_{1.0, 1.0};
    CDoublePoint baseResolution_{72.0, 72.0};
    CDoublePoint localResolution_{72.0, 72.0};
    CDoublePoint factor_{1.0, 1.0};
    int32_t fitCushion_ = 0;
    bool fitInView_ = false;
};

template <>
struct PaneBuilderParent<CScalePane> {
    using type = CScrollPane;
};

}  // namespace Tarvik
