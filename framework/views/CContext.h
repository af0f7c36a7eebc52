// The root view of a framework window, which is also the window's drawing port. It
// keeps the window's invalid region in its own (context) coordinates.
#pragma once

#include "framework/graphics/CDevicePorts.h"
#include "framework/views/CView.h"

namespace Tarvik {

class CContext : public CView, public CWindowPort {
public:
    CContext(CMessenger* supervisor, const Rect& frame, uint32_t options, uint32_t id);
    ~CContext() override;

    void GetOffsetToContext(Point& out) const override { GetOffsetToParent(out); }
    void GetDrawRegion(CRegion& out) const override;
    void GetParentInterior(Rect& out) const override;
    void RedrawDraw() override;
    // Both bases name Reset: this one is the view's; port resets are called qualified.
    void Reset() override;

    virtual void PrepareToDraw();
    virtual void GetInvalidRegion(CRegion& out) const;
    virtual void ValidateContextRegion(const CRegion& region);
    virtual void InvalidateContextRegion(const CRegion& region);
    virtual void RedrawContextRegion(const CRegion& region);
    virtual void SetCapture();
    virtual void EndMouseCapture();

    using CView::GetBounds;

protected:
    CRegion invalid_;
};

}  // namespace Tarvik
