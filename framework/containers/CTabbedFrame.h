// The framework's tab control: a switch pane that draws a row of tabs along its top edge,
// one per page (CTabbedPane), and shows the chosen tab's page below it. Tabs take their
// widths from their labels, overlap, and are squeezed when they do not fit the row.
#pragma once

#include <cstdint>

#include "framework/panes/CCasePane.h"
#include "framework/panes/CSwitchPane.h"
#include "framework/graphics/CFont.h"
#include "framework/graphics/CRegion.h"

namespace Tarvik {

class CMessenger;
class CMouseEvent;

// A menu a tab offers through the frame's tab menu button. Nothing in the framework makes
// one; a program that wants a tab menu supplies its own.
class CTabMenu {
public:
    CTabMenu() = default;
    CTabMenu(const CTabMenu&) = delete;
    CTabMenu& operator=(const CTabMenu&) = delete;
    virtual ~CTabMenu() = default;

    // True declines the pop-up for a press of that mouse button.
    virtual bool DeclinesPopUp(uint32_t button) = 0;
    // The event's point is on the screen; fx, fy align the menu on it.
    virtual void PopUp(CMessenger* messenger, const CMouseEvent& event, double fx, double fy,
                       double (*round)(double)) = 0;
};

class CTabbedPane : public CCasePane {
public:
    CTabbedPane(CView* parent, const CViewParams& params);
    ~CTabbedPane() override;

    virtual CTabMenu* GetTabMenu() const { return nullptr; }
    // A page whose tab leaves the row is hidden as well.
    void SetTabFlag(bool visible);
    bool IsTabVisible() const { return tabVisible_; }

    // In the frame's coordinates, as the frame's layout placed the tab.
    const Rect& GetTabRect() const { return tabRect_; }
    void SetTabRect(const Rect& rect) { tabRect_ = rect; }
    const CRegion& GetTabRegion() const { return tabRegion_; }
    void SetTabRegion(const CRegion& region) { tabRegion_ = region; }

private:
    Rect tabRect_{0, 0, 0, 0};
    CRegion tabRegion_;
    bool tabVisible_ = true;
};

class CTabbedFrame : public CSwitchPane {
public:
    enum : uint32_t { kButton_Pressed = 0x2, kButton_Rollover = 0x4 };

    CTabbedFrame(CView* parent, const CViewParams& params);
    ~CTabbedFrame() override;

    // Children are placed in the content interior, whatever the kind asked.
    void GetInteriorOfKind(Rect& out, int32_t kind) const override;
    void GetBackgroundInk(const CInk*& out, Point* patternOrigin) const override;
    void Draw(const CRegion& region) override;
    void MouseOver(const CMouseLocation& location) override;
    void MouseWithin(const CMouseLocation& location) override;
    void MouseExited() override;
    void MouseDownPrimary(const CMouseEvent& event) override;

    virtual int32_t CountTabs() const { return CountCases(); }
    virtual int32_t CountVisibleTabs() const;
    virtual CTabbedPane* GetTab(int32_t number) const;
    virtual CTabbedPane* GetCurrentTab() const;
    virtual int32_t GetCurrentTabNumber() const { return GetCurrentCaseNumber(); }
    virtual void GetStripRect(Rect& out) const;
    virtual void GetButtonRect(Rect& out) const;
    virtual void SelectTabID(uint32_t id);
    virtual void SelectTabNumber(int32_t number);
    virtual void SelectTab(CTabbedPane* tab);
    virtual void SetTabShownByID(uint32_t id, bool shown);
    virtual void SetTabShownByNumber(int32_t number, bool shown);
    virtual void SetTabShown(CTabbedPane* tab, bool shown);
    virtual void InvalidateLayout() { layoutCache_ = Rect{0, 0, 0, 0}; }
    virtual void LayoutTabs();
    virtual void DrawTab(CTabbedPane* tab, const CRegion& region, bool selected, bool hasMenu);
    virtual void DrawTabRow(const CRegion& region);
    virtual void DrawBody(const CRegion& region);
    virtual uint32_t GetButtonState(uint32_t& out) const
    {
        out = buttonState_;
        return out;
    }
    virtual void SetButtonState(uint32_t state, bool drawNow);
    virtual void UpdateButtonHover(const CMouseLocation& location);
    virtual void TrackTab(const CMouseEvent& event, CTabbedPane* tab);
    virtual void PopUpTabMenu(const CMouseEvent& event, CTabMenu* menu);
    virtual void HandleTabRowClick(const CMouseEvent& event);

    CTabbedPane* GetPressedTab() const { return pressedTab_; }

    static constexpr int32_t kTabHeight = 18;
    static constexpr int32_t kStripLeftOffset = 0;
    static constexpr int32_t kRightReserve = 22;
    static constexpr int32_t kTabTopOffset = 0;
    static constexpr int32_t kTabStep = 4;
    static constexpr int32_t kLabelAllowance = 30;
    static constexpr int32_t kMinimumTabWidth = 36;
    static constexpr int32_t kTabOverlap = 10;
    static constexpr int32_t kButtonSize = 18;

private:
    // The visible tabs in number order.
    template <class Visit>
    void ForEachVisibleTab(Visit visit) const;
    CTabbedPane* FindTabAt(const Point& point);
    bool CurrentTabHasMenu() const;
    // Whether the pane is still one of this frame's pages.
    bool IsOwnTab(const CTabbedPane* tab) const;
    void DrawTabLabel(CTabbedPane* tab, bool selected, bool front);

    CFont labelFont_;
    CFont boldLabelFont_;
    Rect layoutCache_{0, 0, 0, 0};
    CTabbedPane* pressedTab_ = nullptr;
    uint32_t buttonState_ = 0;
};

// Where the tabs of a row go, apart from any drawing, so that the rules are checked alone.
// widths: the measured label widths plus allowance; out: each tab's left and width.
struct TabSpan {
    int32_t left = 0;
    int32_t width = 0;
};
void LayOutTabRow(const int32_t* labelWidths, int32_t count, int32_t x0, int32_t right, TabSpan* out);

template <>
struct PaneBuilderParent<CTabbedFrame> {
    using type = CSwitchPane;
};
template <>
void CPaneBuilder<CTabbedFrame>::Measure(CView* parent, CViewParams& params);

template <>
struct PaneBuilderParent<CTabbedPane> {
    using type = CCasePane;
};

}  // namespace Tarvik
