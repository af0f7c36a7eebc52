// Progress bars: a pane that shows a fraction between 0 and 1 as a bar filling from the left,
// or animated diagonal stripes while the amount of work is unknown (a negative value).
// CSystemProgress gives it the classic sunken look. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"

namespace Tarvik {

class CProgressBar : public CPane {
public:
    // Auto-hide from "progress_auto_hide".
    CProgressBar(CView* parent, const CViewParams& params, bool mostDerived = true);
    // The option word gets "view_invalid_on_activate".
    CProgressBar(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id, bool autoHide,
                 bool mostDerived = true);
    ~CProgressBar() override;

    void Draw(const CRegion& region) override;

    // Values above 1 (or not a number) become 1; negative values animate the stripes, at most
    // one step per 50 ms however often they are set.
    virtual void SetProgress(double value, bool now);
    virtual void ProgressChanged(double oldValue, double newValue, bool now);
    virtual void GetBarRegion(CRegion& out);
    virtual void DrawBar(const CRegion& region);
    virtual void DrawFrame(const CRegion& region);

    double GetProgress() const { return progress_; }
    bool IsAutoHide() const { return autoHide_; }
    uint32_t GetAnimationStep() const { return animationStep_; }

protected:
    // The rectangle the bar fills; the interior here.
    virtual Rect GetBarRect() const;
    // The ink of the part not yet filled.
    virtual const CInk* GetUnfilledInk() const;

private:
    double progress_ = 0.0;
    bool autoHide_ = false;
    uint32_t animationStep_ = 0;
    double lastStepTime_ = 0.0;
};

class CSystemProgress : public CProgressBar {
public:
    CSystemProgress(CView* parent, const CViewParams& params, bool mostDerived = true);
    CSystemProgress(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id, bool autoHide,
                    bool mostDerived = true);
    ~CSystemProgress() override;

    void GetMinimumSize(Point& out) const override { out = {16, 14}; }
    void GetPreferredSize(Point& out) const override { out = {100, 14}; }
    void GetBarRegion(CRegion& out) override;
    void DrawFrame(const CRegion& region) override;

    // The height code gives a system progress bar it makes itself.
    static int32_t GetStandardHeight() { return 14; }

protected:
    Rect GetBarRect() const override;
    const CInk* GetUnfilledInk() const override;
};

template <>
struct PaneBuilderParent<CSystemProgress> {
    using type = CProgressBar;
};
// An unset width becomes 100, an unset height 14, then the cushions.
template <>
void CPaneBuilder<CSystemProgress>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
