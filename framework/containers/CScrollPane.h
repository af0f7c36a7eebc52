// The scrolled pane: a pane whose content is larger than its frame and moves under it. It
// finds the scroller around it by search and tells it its id, reports notified scrolls to it
// as scroll messages and answers its questions (line and page steps, Home and End, wheel
// changes). Unlike a plain pane it is opaque: white unless a subclass draws otherwise.
// Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"

namespace Tarvik {

struct CModifierKeys;
class CScroller;

class CScrollPane : public CPane {
public:
    // Both register the pane with its scroller, when there is one.
    CScrollPane(CView* parent, const CViewParams& params);
    CScrollPane(CView* parent, const CViewParams& params, const Rect& frame, uint32_t options, uint32_t binding,
                int32_t boundsWidth, int32_t boundsHeight, uint32_t id);
    ~CScrollPane() override;

    // A new interior also updates the scroller's bars.
    void SetInteriorAnchored(const Rect& rect, const Point& anchor, double fx, double fy, double (*rounding)(double),
                             bool invalidate) override;
    void OnScrolled(const Point& delta, const Point& position, const Point& range, const Point& frameSize) override;
    void GetBackgroundInk(const CInk*& out, Point* patternOrigin) const override;
    void Draw(const CRegion& region) override;

    // The parent when it is a scroller; with searchAncestors, else the nearest ancestor that is.
    virtual CScroller* GetScroller(bool searchAncestors) const;
    virtual void UpdateScroller();
    virtual void GetScrollSteps(Point& line, Point& page) const;
    virtual void AdjustWheelScroll(Point& /*delta*/, int32_t& /*axes*/, int32_t /*count*/,
                                   const CModifierKeys& /*modifiers*/)
    {
    }
    virtual void GetHomePosition(Point& out) const { out = {0, 0}; }
    // The scroll position of End.
    virtual void GetScrollLimits(Point& out) const { GetScrollRange(out); }
};

}  // namespace Tarvik
