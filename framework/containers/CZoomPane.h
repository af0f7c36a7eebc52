// The zoom pane: a scale pane with one zoom for both axes and the zooming of an image view:
// a ladder of levels, limits that keep the document at least a pixel small and within the
// coordinate range, zoom to a rectangle, fit in window, print size, Ctrl and Alt clicks, a
// space-bar pan and a cursor that tells what a click would do. Drawn in parts it shows the
// document on white in a workspace-coloured surround with a black outline. Main thread only.
#pragma once

#include <cstdint>

#include "framework/containers/CScalePane.h"

namespace Tarvik {

class CZoomPane : public CScalePane {
public:
    // The zoom levels, in increasing order.
    static constexpr double kZoomLevels[] = {0.001, 0.005, 0.01, 0.025, 0.0625, 0.125, 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0,
                                             1.0,   2.0,   3.0,  4.0,   6.0,    8.0,   10.0, 12.0,      16.0};

    // "zoom" is applied once the limits are known, so a layout that asks for 200% shows it.
    CZoomPane(CView* parent, const CViewParams& params);
    ~CZoomPane() override;

    void DrawInterior(const CRegion& region) override;
    void DrawExterior(const CRegion& region) override;
    void SetCursor(const CMouseLocation& location) override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    void ZoomToFit(bool noEnlarge) override;

    // The anchor is a document point (base units) brought to the frame's centre.
    virtual void SetZoom(double zoom, const Point* anchor);
    virtual void ZoomIn(const Point* anchor);
    virtual void ZoomOut(const Point* anchor);
    virtual void ZoomToRect(const Rect& rect, bool notAbove100);
    virtual double GetFitZoom() const;
    virtual void FitInWindow();
    virtual void FitInWindowNoEnlarge();
    virtual void SetPrintSize(bool on);
    virtual void ShowActualPixels();
    virtual void UpdateZoomLimits();
    virtual void OnZoomChanged() {}
    virtual void ZoomClick(const CMouseEvent& event, bool zoomOut);
    virtual void TrackPan(const CMouseEvent& event);
    virtual void ContentMouseDown(const CMouseEvent& /*event*/) {}

    double GetZoom() const { return zoom_; }
    double GetEffectiveMinimum() const { return effectiveMinimum_; }
    double GetEffectiveMaximum() const { return effectiveMaximum_; }
    bool IsPrintSize() const { return printSize_; }

private:
    // Space pans unless the target is a native push button, which takes the space bar itself.
    static bool SpacePans(const CModifierKeys& modifiers);

    double zoom_ = 1.0;
    double zoomMinimum_ = 0.0625;
    double zoomMaximum_ = 16.0;
    double effectiveMinimum_ = 0.0625;
    double effectiveMaximum_ = 16.0;
    bool printSize_ = false;
};

template <>
struct PaneBuilderParent<CZoomPane> {
    using type = CScalePane;
};

}  // namespace Tarvik
