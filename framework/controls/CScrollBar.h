// A scroll bar pane over the system's "SCROLLBAR" control. Its value model (a double value
// in a double range, a page and the two increments) is shown on the control's 16-bit
// positions; every scrolling gesture of the user goes up as value messages: tracking began
// (5), tracking (6), changed (2) and tracking ended (7). Changes made by code are silent.
// Main thread only; one gesture runs at a time in the whole process.
#pragma once

#include <cstdint>

#include "framework/controls/CControlValues.h"
#include "framework/controls/CSystemControl.h"

namespace Tarvik {

class CScrollBar : public CSystemControl, public CScrollbarControl {
public:
    // Orientation codes: 1 horizontal, 2 vertical, any other: vertical when the frame is
    // strictly taller than wide.
    enum : int32_t { kOrientByShape = 0, kOrientHorizontal = 1, kOrientVertical = 2 };
    // The shortest length of a scroll bar.
    static constexpr int32_t kShortestLength = 64;
    static constexpr int32_t kThickness = 16;

    CScrollBar(CView* parent, const CViewParams& params, bool mostDerived);
    CScrollBar(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id, int32_t orientation,
               double value, double minimum, double maximum, double pageSize, bool mostDerived);
    ~CScrollBar() override;

    void GetMinimumSize(Point& out) const override;
    void Release() override;
    void OnEnabled() override;
    void OnActivated() override;

    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    void SetAllWithPage(double value, double minimum, double maximum, double pageSize) override;

    // A native scroll code (SB_LINEUP ... SB_ENDSCROLL) with the 16-bit thumb position.
    virtual void HandleScroll(int16_t code, int16_t position);

    // The scroll bar attached to the window handles the code; false when none is.
    static bool HandleScrollMessage(platform::ui::HWND scrollBar, uint32_t code, uint32_t position);

    bool IsVertical() const { return vertical_; }

    // The scroll-unit mapping: the units of a range, the position of a value, the page in
    // units and the value of a position.
    static int32_t UnitsOf(double minimum, double maximum);
    static int32_t PositionOf(double value, double minimum, double maximum);
    static int32_t PageUnitsOf(double pageSize, double minimum, double maximum);
    static double ValueOf(int32_t position, double minimum, double maximum);

private:
    void MakeNativeWindow(int32_t orientation);
    // The native control's range, page and position from the model.
    void ShowScrollInfo();
    bool HasRange() const { return minimum_ < maximum_; }

    bool vertical_ = false;
};

template <>
struct PaneBuilderParent<CScrollBar> {
    using type = CSystemControl;
};
template <>
void CPaneBuilder<CScrollBar>::Measure(CView* container, CViewParams& params);
template <>
inline CView* CPaneBuilder<CScrollBar>::Create(CView* parent, CViewParams& params)
{
    return new CScrollBar(parent, params, true);
}

// Fills the window's scroll-message routing; InstallFramework() calls it.
void InstallScrollBarHooks();

}  // namespace Tarvik
