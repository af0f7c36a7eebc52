// The grip in a window's bottom corner (or a scroller's): pressing it resizes the window
// live, between the commands "tarvik/message/sizeBoxBegin" and "tarvik/message/sizeBoxEnd".
// As a filler it only paints the corner. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"

namespace Tarvik {

class CSizeBox : public CPane {
public:
    static constexpr int32_t kSide = 16;
    // The visual-styles part and state of the right-aligned grip.
    static constexpr int kThemePartSizeBox = 10;
    static constexpr int kThemeStateRightAlign = 1;

    CSizeBox(CView* parent, const CViewParams& params);
    CSizeBox(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id, bool sizeLive,
             bool filler);
    ~CSizeBox() override;

    void GetMinimumSize(Point& out) const override { out = {kSide, kSide}; }
    void Draw(const CRegion& region) override;
    void SetCursor(const CMouseLocation& location) override;
    void MouseDownPrimary(const CMouseEvent& event) override;

    virtual void SetSizeLive(bool sizeLive) { sizeLive_ = sizeLive; }
    virtual void SetSizeFiller(bool filler) { filler_ = filler; }

    bool IsSizeLive() const { return sizeLive_; }
    bool IsFiller() const { return filler_; }

private:
    // The grip is shown and takes presses.
    bool IsGripLive();

    bool sizeLive_ = false;
    bool filler_ = false;
};

template <>
void CPaneBuilder<CSizeBox>::Measure(CView* container, CViewParams& params);

// Fills the window's size-box maker; InstallFramework() calls it.
void InstallSizeBoxHooks();

}  // namespace Tarvik
