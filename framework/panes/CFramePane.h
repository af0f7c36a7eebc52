// Frame panes: a container that draws one frame style in a band along each side of its
// interior and offers its children the inside of the frame and the four bands; the group
// pane, a frame pane that is also a radio group; and the frame insert, a small pane set
// into one band (a title in the frame line) that cuts the line around its children.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "framework/panes/CPane.h"
#include "framework/graphics/CInk.h"

namespace Tarvik {

struct PaneFields;

// Areas of a frame pane a child names with "frame_interior".
enum frame_interior_kinds : int32_t {
    kInterior_FrameInterior = 0,
    kInterior_FrameInsertTop = 1,
    kInterior_FrameInsertLeft = 2,
    kInterior_FrameInsertBottom = 3,
    kInterior_FrameInsertRight = 4,
};

// Where a frame's lines sit in a band: the band is at least the style's edge width, the
// lines in its middle with the odd pixel on the outer side.
struct FrameBand {
    int32_t outer = 0;
    int32_t edge = 0;
    int32_t inner = 0;
};
FrameBand ComputeFrameBand(int32_t bandWidth, int32_t edgeWidth);

// A framed pane's default margins keep its content off the frame: each margin the layout
// leaves unset (no "margin", no width or height pair, not the side itself) gets the frame's.
void SetUnsetMargins(CViewParams& params, const platform::ui::Rect& margins);

class CFramePane : public CPane {
public:
    CFramePane(CView* parent, const CViewParams& params);
    CFramePane(CView* parent, const Rect& frame, uint32_t id, uint32_t options, uint32_t binding, int32_t frameStyle,
               const Rect& frameSize);
    ~CFramePane() override;

    void GetInteriorOfKind(Rect& out, int32_t kind) const override;
    void GetBackgroundInk(const CInk*& out, Point* patternOrigin) const override;
    void Draw(const CRegion& region) override;

    // The four band widths, left, top, right, bottom.
    virtual void GetFrameSize(Rect& out) const { out = frameSize_; }
    // The children are not laid out again.
    virtual void SetFrameSize(const Rect& size);
    // From each side of the interior to the content rectangle.
    virtual void GetFrameMargins(Rect& out) const;
    // What shows outside the frame lines: what lies behind the pane.
    virtual void DrawFrameBackground(const CRegion& region) { DrawParentBehind(region); }

    int32_t GetFrameStyle() const { return frameStyle_; }
    // Where the frame graphic is drawn, the inside of its lines and the content, in local
    // coordinates.
    Rect GetLineRect() const;
    Rect GetInnerLineRect() const;
    Rect GetContentRect() const;

private:
    CFramePane(CView* parent, const PaneFields& fields, const CViewParams& params);

    int32_t frameStyle_ = 0;
    Rect frameSize_{};
    // The divider grey handed out as background ink lives as long as the pane.
    mutable std::optional<CInk> dividerInk_;
};

template <>
void CPaneBuilder<CFramePane>::Measure(CView* parent, CViewParams& params);

}  // namespace Tarvik
