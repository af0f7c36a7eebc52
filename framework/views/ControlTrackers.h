// The trackers of the framework's own controls: live window resizing from the size
// box, size bars between two panes, custom sliders and custom buttons. Each runs the
// base tracking loop unchanged and fills in its hooks.
#pragma once

#include <cstdint>

#include "framework/views/CTracker.h"
#include "framework/views/TrackedControls.h"

namespace Tarvik {

class CView;
class CWindow;

// Tracks without a view, so its locations are screen points.
class CLiveResizer : public CTracker {
public:
    explicit CLiveResizer(CWindow* window);

    bool TrackStart() override;
    bool TrackMove(bool moved, bool modifiersChanged) override;
    void TrackEnd(bool cancelled) override;

private:
    // Keeps a point on the primary monitor inside its usable area.
    Point ClampToUsableArea(Point point) const;

    CWindow* window_;
    Point currentSize_{0, 0};
    Point startSize_{0, 0};
    Point minimumSize_{0, 0};
    Point maximumSize_{0, 0};
    Rect monitorRect_{0, 0, 0, 0};
    Rect usableRect_{0, 0, 0, 0};
};

// Tracks without a view over the bar's context, so its locations are screen points.
class CSizeBarTracker : public CTracker {
public:
    // Sizes along the drag axis.
    struct PaneSizes {
        int32_t size = 0;
        int32_t current = 0;
        int32_t last = 0;
        int32_t minimum = 0;
        int32_t maximum = 0x7FFFFFFF;
    };

    CSizeBarTracker(CTrackedSizeBar* bar, CView* paneBefore, CView* paneAfter, bool horizontalDrag);

    virtual void ConstrainOffset(int32_t& offset);
    virtual void SetPaneBeforeFrame(const Rect& rect);
    virtual void SetPaneAfterFrame(const Rect& rect);
    bool TrackStart() override;
    bool TrackMove(bool moved, bool modifiersChanged) override;
    void TrackEnd(bool cancelled) override;

    int32_t GetLastOffset() const { return lastOffset_; }

private:
    int32_t Along(const Point& point) const { return horizontal_ ? point.x : point.y; }
    int32_t SizeOf(const Rect& rect) const { return horizontal_ ? rect.right - rect.left : rect.bottom - rect.top; }
    // The offset held so that neither pane gets a negative size.
    int32_t LimitOffset(int32_t offset) const;
    // Places the bar and both panes for the bar moved by the offset from the frames given.
    void PlaceAt(const Rect& bar, const Rect& before, const Rect& after, int32_t offset);
    // How far the bar moves at the end so that a pane under its minimum shuts or opens.
    int32_t SettleOffset() const;
    void SetResizing(bool on);
    void SetPaneFrame(CView* pane, const Rect& rect);

    CTrackedSizeBar* bar_;
    CView* paneBefore_;
    CView* paneAfter_;
    PaneSizes before_;
    PaneSizes after_;
    Rect barStart_{0, 0, 0, 0};
    Rect beforeStart_{0, 0, 0, 0};
    Rect afterStart_{0, 0, 0, 0};
    int32_t lastOffset_ = 0;
    bool horizontal_;
};

// Tracks over the slider as its view: locations are in the slider's coordinates.
class CSliderTracker : public CTracker {
public:
    struct TrackState {
        uint32_t flags = 0;
        double value = 0;
        int32_t position = 0;
    };

    explicit CSliderTracker(CTrackedSlider* slider);

    bool TrackStart() override;
    bool TrackMove(bool moved, bool modifiersChanged) override;
    void TrackEnd(bool cancelled) override;

private:
    int32_t Along(const CMouseLocation& location) const;
    TrackState ReadState() const;
    void Send(const CMouseLocation& when, uint32_t phase, double value, double from);
    // With near: the position that follows the mouse and its value; else the start ones.
    void Follow(int32_t along, bool nearSlider, int32_t& position, double& value) const;

    CTrackedSlider* slider_;
    TrackState start_;
    int32_t grabOffset_ = 0;
    bool onSlider_ = false;
    bool near_ = false;
};

// Tracks over the button as its view: locations are in the button's coordinates.
class CButtonTracker : public CTracker {
public:
    explicit CButtonTracker(CTrackedButton* button);

    bool TrackStart() override;
    bool TrackMove(bool moved, bool modifiersChanged) override;
    void TrackEnd(bool cancelled) override;

private:
    CTrackedButton* button_;
    bool inside_ = false;
};

}  // namespace Tarvik
