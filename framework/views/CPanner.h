// The hand tool: while the button is held the view's content follows the mouse.
#pragma once

#include <cstdint>

#include "framework/views/CTracker.h"

namespace Tarvik {

class CPanner : public CTracker {
public:
    enum : uint32_t { kPanHorizontal = 0x1, kPanVertical = 0x2 };

    // Options: bit 0 pans horizontally, bit 1 vertically (neither: both axes move);
    // bits 2 to 4 as for any tracker (keys, clicks, time steps).
    CPanner(CView* view, uint32_t options);

    // A false answer stops the panning.
    virtual bool DidPan() { return true; }
    bool Step(const CMouseLocation& location) override;
    void Track(const CMouseEvent& event) override;

private:
    // The mouse's travel since the start, limited to the axes that may move.
    Point PanDelta() const;

    uint32_t panFlags_ = 0;
    Point startOrigin_{0, 0};
    Point startPosition_{0, 0};
    Point lastPosition_{0, 0};
    Point target_{0, 0};
};

}  // namespace Tarvik
