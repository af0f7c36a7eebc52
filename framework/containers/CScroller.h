// The scroller: a frame pane around one scrolled pane that makes its scroll bars and the size
// box in the corner between them, offers its children the area left for the pane and small
// gaps at the ends of the bars, and keeps bars and pane in step both ways: the pane's changes
// and notified scrolls move the bars, the bars, paging keys and the wheel scroll the pane.
// Bars with nothing to scroll can hide themselves. It finds pane, bars and size box by id
// among its direct subviews and keeps no pointers to them. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CFramePane.h"

namespace Tarvik {

class CScrollPane;
class CScrollbarControl;
class CSizeBox;
struct PaneFields;

class CScroller : public CFramePane {
public:
    enum : uint32_t {
        kScroller_NoControls = 0x0,
        kScroller_XBar = 0x1,
        kScroller_YBar = 0x2,
        kScroller_SizeBox = 0x4,
        kScroller_WellFrame = 0x8,
        kScroller_AutoHideScrollBars = 0x10,
        kScroller_AllControls = 0x7,
    };
    enum : int32_t {
        kScrollbarStyle_Default = 0,
        kScrollbarStyle_Outline = 1,
        kScrollbarStyle_Vantor = 2,
        kScrollbarStyle_VantorMini = 3,
    };
    enum : int32_t {
        kInterior_ScrollerPane = 0,
        kInterior_ScrollerGapLeft = 5,
        kInterior_ScrollerGapTop = 6,
        kInterior_ScrollerGapRight = 7,
        kInterior_ScrollerGapBottom = 8,
    };

    CScroller(CView* parent, const CViewParams& params);
    ~CScroller() override;

    void ParentInteriorChanged(const Rect& delta) override;
    void GetInteriorOfKind(Rect& out, int32_t kind) const override;
    bool OnMouseWheel(int32_t count, int32_t axes, const CModifierKeys& modifiers) override;
    bool HandleValue(CValueMessage& msg) override;
    bool HandleKey(CKeyboardMessage& msg) override;
    bool HandleOther(CMessage& msg) override;

    virtual void SetScrollPaneID(uint32_t id);
    virtual CScrollPane* GetScrollPane() const;
    virtual CScrollbarControl* GetHorizontalBar() const;
    virtual CScrollbarControl* GetVerticalBar() const;
    virtual CSizeBox* GetSizeBox() const;
    virtual void PageUp();
    virtual void PageDown();
    virtual void LineUp();
    virtual void LineDown();
    virtual void ScrollHome();
    virtual void ScrollEnd();
    virtual void UpdateScrollbars();

    uint32_t GetAttributes() const { return attributes_; }
    int32_t GetScrollbarStyle() const { return style_; }
    uint32_t GetScrollPaneID() const { return paneID_; }
    // Bar thickness of a scroll-bar style.
    static int32_t GetBarThickness(int32_t style);
    // The registered ids of the controls the scroller makes.
    static uint32_t GetHorizontalBarID();
    static uint32_t GetVerticalBarID();
    static uint32_t GetSizeBoxID();

private:
    CScroller(CView* parent, const PaneFields& fields, const CViewParams& params);

    enum : uint32_t { kXBarHidden = 0x1, kYBarHidden = 0x2, kHidingXBar = 0x4, kHidingYBar = 0x8 };

    bool IsMirrored() const;
    void BuildControls();
    // The bars over h and v and the size box over the corner, as the attributes ask.
    void MakeControls(const Rect& h, const Rect& v, const Rect& corner);
    CView* GetBarView(uint32_t id) const;
    CView* GetSizeBoxView() const;
    // The pane's line and page steps, (1, 1) and (10, 10) unless it says otherwise.
    static void GetSteps(const CScrollPane& pane, Point& line, Point& page);
    // Sets the bar of one axis from the pane and, where the bars hide themselves, hides or
    // shows it as the pane has anything to scroll that way.
    void UpdateBar(CScrollPane& pane, CScrollbarControl& bar, const Point& line, const Point& page, bool vertical);
    // Moves the vertical bar by the step: a paging operation.
    void StepVertically(bool page, int32_t sign);
    // Sets each existing bar to the position and scrolls the pane there.
    void ScrollBoth(CScrollPane& pane, const Point& position);

    uint32_t attributes_ = kScroller_AllControls;
    uint32_t state_ = 0;
    int32_t style_ = kScrollbarStyle_Default;
    Rect gap_{0, 0, 0, 0};
    Rect insets_{0, 0, 0, 0};
    uint32_t paneID_ = 0;
    bool alwaysLeftToRight_ = false;
};

template <>
struct PaneBuilderParent<CScroller> {
    using type = CFramePane;
};
template <>
void CPaneBuilder<CScroller>::Measure(CView* parent, CViewParams& params);

}  // namespace Tarvik
