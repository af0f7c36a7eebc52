// The pane: the base of every control and container. A pane is a child view that knows its
// parent, may wear a border (the focus ring is one), registers its mnemonic with its window,
// continues tab navigation through its parent and releases itself in a fixed order.
// Main thread only.
#pragma once

#include <cstdint>

#include "framework/views/CButtonControl.h"
#include "framework/views/CView.h"
#include "framework/views/CViewBuilder.h"

namespace Tarvik {

class CBorder;
class CMouseEvent;
class CViewParams;

class CPane : public CView, public CHotKeyPane {
public:
    // Reads "view_id", the bounds, "view_binding", "view_options" and the frame from the
    // layout parameters, then the tips.
    CPane(CView* parent, const CViewParams& params);
    // The bounds are the frame's size.
    CPane(CView* parent, const CViewParams& params, const Rect& frame, uint32_t id, uint32_t options, uint32_t binding);
    CPane(CView* parent, const CViewParams& params, const Rect& frame, int32_t boundsWidth, int32_t boundsHeight,
          uint32_t id, uint32_t options, uint32_t binding);
    // Without layout parameters and without tips.
    CPane(CView* parent, const Rect& frame, uint32_t id, uint32_t options, uint32_t binding);
    ~CPane() override;

    // The view's operations a pane changes.
    CView* GetParent() const override { return parent_; }
    void GetOffsetToContext(Point& out) const override;
    void GetFrameRegion(CRegion& out) const override;
    void GetDrawRegion(CRegion& out) const override;
    CView* FindTabTarget(CView* from, bool forward) override;
    void GetParentInterior(Rect& out) const override;
    void GetBackgroundInk(const CInk*& out, Point* patternOrigin) const override;
    const CFont* GetTextFont() const override;
    const CFont* GetBoldFont() const override;
    const CFont* GetControlFont() const override;
    const CFont* GetLabelFont() const override;
    void Invalidate() override { InvalidateOuter(); }
    void Redraw() override { RedrawOuter(); }
    void DrawNow(bool now) override { DrawOuterNow(now); }
    void Draw(const CRegion& region) override { DrawParentBehind(region); }
    CView* HitTest(const Point& point) override;
    CView* GetDropTarget(CDragEvent& event) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void OnEnterTargetChain() override;
    void OnExitTargetChain() override;

    // The view's hooks for panes: linking, the outer area and the mouse on the border.
    void SetParentView(CView* parent) override { SetParent(parent); }
    void LeaveParentView(CView* parent) override { RemoveFromParent(parent); }
    void RoutedMouseDown(const CMouseEvent& event) override { DispatchMouseDownWithBorder(event); }
    void RoutedMouseUp(const CMouseEvent& event) override { DispatchMouseUpWithBorder(event); }
    void RoutedMouseMoved(const CMouseLocation& location) override { MouseMovedWithBorder(location); }
    // The pointer entering a pane and hovering over it show the same state: one hook for both.
    void MouseEntered(const CMouseLocation& location) override { MouseOver(location); }
    void MouseHovered(const CMouseLocation& location) override { MouseOver(location); }

    // The pane's own virtual operations (overridden by name, so their order here means nothing).
    // The pointer entered the pane or hovers over it; nothing by default.
    virtual void MouseOver(const CMouseLocation& /*location*/) {}
    virtual void SetParent(CView* parent);
    virtual void RemoveFromParent(CView* view);
    virtual int32_t GetIndexInParent() const;
    void GetOuterRegion(CRegion& out) const override;
    virtual void GetBorderRegion(CRegion& out) const;
    virtual void GetVisibleRegion(CRegion& out) const;
    virtual void GetVisibleOuterRegion(CRegion& out) const;
    virtual void GetVisibleBorderRegion(CRegion& out) const;
    virtual bool HasHotKey() const { return hotKey_ != 0; }
    uint32_t GetHotKey() override { return hotKey_; }
    virtual void SetHotKey(uint32_t key);
    bool HandleHotKey() override;
    virtual bool CanScrub() { return false; }
    // phase: 5 begins, 6 moves, 7 ends.
    virtual void Scrub(const CMouseLocation& /*location*/, int32_t /*deltaX*/, uint32_t /*phase*/) {}
    virtual void SetBorder(CBorder* border, bool redraw);
    virtual void MovePortOriginToParent();
    virtual void ClipPortToVisibleOuter();
    virtual void ClipPortToVisibleBorder();
    virtual void InvalidateVisible(const CRegion& region);
    virtual void InvalidateVisible();
    virtual void InvalidateOuter(const CRegion& region);
    virtual void InvalidateOuter();
    virtual void InvalidateBorder(const CRegion& region);
    virtual void InvalidateBorder();
    virtual void RedrawVisible();
    virtual void RedrawOuter();
    virtual void RedrawBorder();
    virtual void DrawOuterNow(const CRegion& region, bool now);
    virtual void DrawOuterNow(bool now);
    virtual void DrawBorderNow(const CRegion& region, bool now);
    virtual void DrawBorderNow(bool now);
    void DrawOuterArea(const CRegion& region) override;
    virtual void DrawBorderArea(const CRegion& region);
    virtual void DrawParentBehind(const CRegion& region);
    virtual void DrawContextBehind(const CRegion& region);
    void DrawOuterDefault(const CRegion& region) override;
    void DrawBorderDefault(const CRegion& region) override;
    virtual void DrawWithoutBorder(const CRegion& region) { DrawParentBehind(region); }
    virtual void MouseMovedWithBorder(const CMouseLocation& location);
    virtual void SetDefaultCursor(const CMouseLocation& location);
    virtual void DispatchMouseDownWithBorder(const CMouseEvent& event);
    virtual void BorderMouseDown(const CMouseEvent& /*event*/) {}
    virtual void DispatchMouseUpWithBorder(const CMouseEvent& event);
    virtual void BorderMouseUp(const CMouseEvent& /*event*/) {}
    // Tells the supervisors ("Tarvik/Message/DisposePane"), deletes the subviews last first
    // and the border, clears the hot key and unlinks. Every subclass's destructor calls it
    // first, so that its own overrides still run with its fields intact; it runs once per
    // pane, later calls do nothing.
    virtual void Release();
    virtual void GetOuterRegionDefault(CRegion& out) const;
    virtual void GetFrameRegionDefault(CRegion& out) const;
    virtual void GetBorderRegionDefault(CRegion& out) const;

    CBorder* GetBorder() const { return border_; }

private:
    void ApplyTips(const CViewParams& params);
    void InstallTargetRing();
    void RemoveTargetRing();

    CView* parent_ = nullptr;
    CBorder* border_ = nullptr;
    uint32_t hotKey_ = 0;
    bool released_ = false;
};

// The pane class whose builder a class's builder derives from, so that the builders mirror the
// class tree and a class inherits the steps it does not change. CPane unless the class's header
// names another.
template <typename T>
struct PaneBuilderParent {
    using type = CPane;
};

template <typename T>
class CPaneBuilder;

// Plain panes from layouts: the root of the pane builders.
template <>
class CPaneBuilder<CPane> : public CPaneBuilderBase {
public:
    explicit CPaneBuilder(const char* className = "CPane") : CPaneBuilderBase(className) {}
    CView* Create(CView* parent, CViewParams& params) override;
};

// The builder of every other pane class: a new T made with (parent, params), the other steps
// those of its parent's builder. A class whose step differs specialises that member in its
// own header and defines it in its own source.
template <typename T>
class CPaneBuilder : public CPaneBuilder<typename PaneBuilderParent<T>::type> {
    using Parent = CPaneBuilder<typename PaneBuilderParent<T>::type>;

public:
    explicit CPaneBuilder(const char* className) : Parent(className) {}
    void DefineConstants(CViewParams& params) override { Parent::DefineConstants(params); }
    void Measure(CView* container, CViewParams& params) override { Parent::Measure(container, params); }
    CView* Create(CView* parent, CViewParams& params) override { return new T(parent, params); }
};

}  // namespace Tarvik
