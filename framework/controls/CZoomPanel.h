// The zoom control of a document frame: zoom-out and zoom-in icon buttons followed by a field
// that shows the zoom as a percentage and opens the owner's menu when pressed, and the strip
// that holds one of them beside a progress bar. Neither changes a zoom: the buttons pass their
// ids up as commands, and the field shows what SetZoom was last given. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/core/CString.h"
#include "framework/graphics/CPicture.h"

namespace Tarvik {

class CIconButton;
class CMenu;
struct PaneFields;

class CZoomPanel : public CPane {
public:
    // Button-state bits.
    static constexpr uint32_t kStatePressed = 2;
    static constexpr uint32_t kStateOverArrow = 4;

    // In a gap from "in_scroll_gap" (default false).
    CZoomPanel(CView* parent, const CViewParams& params);
    CZoomPanel(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id, bool inScrollGap);
    ~CZoomPanel() override;

    virtual CIconButton* GetIncButton() const;
    virtual CIconButton* GetDecButton() const;
    virtual void GetPanelRect(Rect& out) const;
    virtual void GetComboRect(Rect& out) const;
    virtual void GetButtonRect(Rect& out) const;
    virtual void GetZoomButtonsRect(Rect& out) const;
    virtual double GetZoom() const { return zoom_; }
    // Any different value (a NaN always is) is stored and repaints the field.
    virtual void SetZoom(double zoom);
    virtual CMenu* GetMenu() const { return menu_; }
    // Not owned.
    virtual void SetMenu(CMenu* menu);
    virtual void GetButtonState(uint32_t& out) const { out = buttonState_; }
    // Only the pressed and over-arrow bits count; a change redraws the arrow.
    virtual void SetButtonState(uint32_t bits, bool now);
    virtual void UpdateRollover(const Point& point);

    // The percentage the field shows, "^0%" of the localized template filled in.
    CString GetLabel() const;
    bool IsInScrollGap() const { return inScrollGap_; }

    void GetMinimumSize(Point& out) const override;
    void GetBackgroundInk(const CInk*& out, Point* patternOrigin) const override;
    void Draw(const CRegion& region) override;
    void MouseOver(const CMouseLocation& location) override;
    void MouseWithin(const CMouseLocation& location) override;
    void MouseExited() override;
    void MouseDownPrimary(const CMouseEvent& event) override;

private:
    void BuildChildren();
    void InvalidateCombo();
    // Fills the area with the face colour in a gap, else lets the parent show through.
    void DrawEmptyArea(const CRegion& area);

    double zoom_ = 1.0;
    CString template_;
    CMenu* menu_ = nullptr;
    CPictureSet back_;
    uint32_t buttonState_ = 0;
    bool inScrollGap_ = false;
};

// A zoom panel and, beside it, a progress bar that hides itself when done.
class CZoomProgressCombo : public CPane {
public:
    // "view_target" is always set; in a gap from "in_scroll_gap" (default false).
    CZoomProgressCombo(CView* parent, const CViewParams& params);
    ~CZoomProgressCombo() override;

    // The interior, reaching one pixel further left in a gap.
    virtual void GetBoxRect(Rect& out) const;

    bool IsInScrollGap() const { return inScrollGap_; }

    void GetMinimumSize(Point& out) const override;
    void GetBackgroundInk(const CInk*& out, Point* patternOrigin) const override;
    void Draw(const CRegion& region) override;

private:
    CZoomProgressCombo(CView* parent, const CViewParams& params, const PaneFields& fields);
    void BuildChildren();

    bool inScrollGap_ = false;
};

template <>
void CPaneBuilder<CZoomPanel>::DefineConstants(CViewParams& params);
template <>
void CPaneBuilder<CZoomPanel>::Measure(CView* container, CViewParams& params);

template <>
void CPaneBuilder<CZoomProgressCombo>::DefineConstants(CViewParams& params);
template <>
void CPaneBuilder<CZoomProgressCombo>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
