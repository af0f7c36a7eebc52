// The splitter bar between two sibling panes, named by their view ids: dragging it moves
// the boundary, a double-click collapses the pane on its snap side and a second one
// brings it back. Drawn from the system colours or from an icon. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/graphics/CPicture.h"
#include "framework/views/ControlTrackers.h"
#include "framework/views/TrackedControls.h"

namespace Tarvik {

class CViewParams;

class CSizeBar : public CPane, public CTrackedSizeBar {
public:
    enum : int32_t { kSizeBar_Vertical = 0, kSizeBar_Horizontal = 1 };
    enum : int32_t { kSizeBar_SnapNone = 0, kSizeBar_SnapLeft = 1, kSizeBar_SnapRight = 2 };
    enum : int32_t { kSizeBar_LimitNone = 0, kSizeBar_LimitHard = 1, kSizeBar_LimitSoft = 2 };
    // State bit: the pointer is over the bar.
    enum : uint32_t { kSizeBarPointed = 4 };
    // How long a double-click's collapse or restore is animated, seconds.
    static constexpr double kAnimationSeconds = 0.1;

    // What a bar is built with besides the icon and the mirroring flag.
    struct Settings {
        uint32_t firstID = 0;
        uint32_t secondID = 0;
        int32_t orientation = 0;
        int32_t snapDirection = 0;
        int32_t limitKind = 0;
        int32_t firstMinimum = 0;
        int32_t secondMinimum = 0;
        bool animated = false;
    };

    CSizeBar(CView* parent, const CViewParams& params);
    CSizeBar(CView* parent, const CViewParams& params, const Rect& frame, uint32_t options, uint32_t binding,
             uint32_t id, const Settings& settings);
    ~CSizeBar() override;

    // sin(x * pi/2) * n rounded half away from zero, kept within [0, n]; pi/2 in single
    // precision.
    static int32_t Ease(int32_t n, double x);

    void GetMinimumSize(Point& out) const override;
    void Draw(const CRegion& region) override;
    void MouseEntered(const CMouseLocation& location) override;
    void MouseExited() override;
    void SetCursor(const CMouseLocation& location) override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    bool MultiClickPrimary(const CMouseEvent& event, int32_t count) override;

    virtual bool IsSnapped() const { return snapDirection_ != 0 && snapped_; }
    virtual void ToggleSnap();
    virtual bool IsAnimated() const { return animated_; }
    virtual void SetAnimated(bool animated) { animated_ = animated; }
    virtual int32_t GetPosition();
    virtual void MoveTo(int32_t position);
    // An empty rectangle hides the pane; one with area shows it.
    virtual void SetPaneFrame(CView* pane, const Rect& rect);
    // The caller deletes it.
    virtual CSizeBarTracker* CreateTracker();

    // What the drag tracker reads.
    CView& GetControlView() override { return *this; }
    int32_t GetSnappingMode() override { return limitKind_; }
    int32_t GetMinimumBefore() override;
    int32_t GetMinimumAfter() override;

    int32_t GetOrientation() const { return orientation_; }
    int32_t GetSnapDirection() const { return snapDirection_; }
    int32_t GetLimitKind() const { return limitKind_; }
    int32_t GetSizeBeforeSnapping() const { return sizeBeforeSnapping_; }
    uint32_t GetStateBits() const { return stateBits_; }

private:
    void ReadLook(const CViewParams& params);
    bool IsUpright() const { return orientation_ == kSizeBar_Vertical; }
    bool RolesExchanged() const;
    // The panes named by the ids, exchanged in a right-to-left interface; null when absent.
    void FindPanes(CView*& first, CView*& second) const;
    CView* FindPane(uint32_t id) const;
    void GetRect(const CView* view, Rect& out) const;
    int32_t Start(const Rect& r) const { return IsUpright() ? r.left : r.top; }
    int32_t End(const Rect& r) const { return IsUpright() ? r.right : r.bottom; }
    Rect Shifted(const Rect& r, int32_t by) const;
    // Places the bar shifted from b and the panes' facing edges against it.
    void PlaceAt(const Rect& b, int32_t offset, CView* first, CView* second);
    // The distance from the bar to its snap side; 0 without both panes or a direction.
    int32_t SnapDistance(CView* first, CView* second) const;

    int32_t orientation_ = 0;
    int32_t snapDirection_ = 0;
    int32_t limitKind_ = 0;
    uint32_t firstID_ = 0;
    uint32_t secondID_ = 0;
    int32_t firstMinimum_ = 0;
    int32_t secondMinimum_ = 0;
    bool snapped_ = false;
    int32_t sizeBeforeSnapping_ = 0;
    bool animated_ = false;
    bool alwaysL2R_ = false;
    uint32_t stateBits_ = 0;
    Point iconOffset_{0, 0};
    CPictureSet icon_;
    CPictureSet darkIcon_;
};

class CVerticalSizeBar : public CSizeBar {
public:
    CVerticalSizeBar(CView* parent, const CViewParams& params);

private:
    struct Built;
    CVerticalSizeBar(CView* parent, const CViewParams& params, const Built& built);
};

class CHorizontalSizeBar : public CSizeBar {
public:
    CHorizontalSizeBar(CView* parent, const CViewParams& params);

private:
    struct Built;
    CHorizontalSizeBar(CView* parent, const CViewParams& params, const Built& built);
};

template <>
void CPaneBuilder<CSizeBar>::DefineConstants(CViewParams& params);
template <>
void CPaneBuilder<CSizeBar>::Measure(CView* parent, CViewParams& params);

template <>
struct PaneBuilderParent<CVerticalSizeBar> {
    using type = CSizeBar;
};
template <>
void CPaneBuilder<CVerticalSizeBar>::DefineConstants(CViewParams& params);
template <>
void CPaneBuilder<CVerticalSizeBar>::Measure(CView* parent, CViewParams& params);

template <>
struct PaneBuilderParent<CHorizontalSizeBar> {
    using type = CSizeBar;
};
template <>
void CPaneBuilder<CHorizontalSizeBar>::DefineConstants(CViewParams& params);
template <>
void CPaneBuilder<CHorizontalSizeBar>::Measure(CView* parent, CViewParams& params);

}  // namespace Tarvik
