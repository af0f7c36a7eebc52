// The label: one text drawn with a font, alignment and optional trimming or wrapping,
// measured from its text and cached. Its '&' letter can be a hot key handed to another
// pane, and dragging it sideways scrubs another pane. As a group title it takes the
// group box's theme colour. Main thread only.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/core/CString.h"
#include "framework/graphics/CFont.h"

namespace Tarvik {

class CTracker;
struct PaneFields;

class CStaticText : public CPane {
public:
    // Alignment and trim codes of the layout vocabulary.
    enum : int32_t { kAlign_Default = 0, kAlign_Left = 1, kAlign_Center = 2, kAlign_Right = 3, kAlign_Full = 4 };
    enum : int32_t { kTrim_None = 0, kTrim_Start = 1, kTrim_Middle = 2, kTrim_End = 3 };
    enum : uint32_t { kStatic_NoOptions = 0, kStatic_Wrap = 1, kStatic_GroupTitle = 2 };

    CStaticText(CView* parent, const CViewParams& params);
    ~CStaticText() override;

    // Each setter repaints the label now, or invalidates it.
    virtual void SetText(const CString& text, bool drawNow);
    virtual void SetFont(const CFont& font, bool drawNow);
    virtual void SetAlignX(int32_t value, bool drawNow);
    virtual void SetAlignY(int32_t value, bool drawNow);
    virtual void SetTrim(int32_t value, bool drawNow);
    virtual void SetHotKeyID(uint32_t id, bool drawNow);
    virtual void SetScrubID(uint32_t id, bool drawNow);
    virtual void SetWrap(bool wrap, bool drawNow);
    virtual void SetGroupTitle(bool groupTitle, bool drawNow);
    // The nearest ancestor with the id, else the first view with it below the parent; null
    // for id 0, no parent, or a view that is not a pane.
    virtual CPane* GetHotKeyTarget() const;
    virtual CPane* GetScrubTarget() const;
    virtual bool CanScrubTarget() const;

    void GetMinimumSize(Point& out) const override;
    void Draw(const CRegion& region) override;
    void SetCursor(const CMouseLocation& location) override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    bool TrackStart(CTracker* tracker) override;
    bool TrackMove(CTracker* tracker, bool moved, bool modifiersChanged) override;
    void TrackEnd(CTracker* tracker, bool cancelled) override;
    bool HandleHotKey() override;

    const CString& GetText() const { return text_; }
    const CFont& GetFont() const { return font_; }
    int32_t GetAlignX() const { return alignX_; }
    int32_t GetAlignY() const { return alignY_; }
    int32_t GetTrim() const { return trim_; }
    uint32_t GetHotKeyID() const { return hotKeyID_; }
    uint32_t GetScrubID() const { return scrubID_; }
    bool IsWrap() const { return wrap_; }
    bool IsGroupTitle() const { return groupTitle_; }

private:
    CStaticText(CView* parent, const PaneFields& fields, const CViewParams& params);
    CPane* FindTargetPane(uint32_t id) const;
    // Stores a setting of the look and redraws; the measured text goes stale when the
    // setting shapes it.
    template <typename T>
    void Restyle(T& field, const T& value, bool reshapes, bool drawNow)
    {
        field = value;
        if (reshapes)
            cacheValid_ = false;
        DrawOwnDrawNow(drawNow);
    }

    CString text_;
    CFont font_;
    int32_t alignX_ = 0;
    int32_t alignY_ = 0;
    int32_t trim_ = 0;
    uint32_t hotKeyID_ = 0;
    uint32_t scrubID_ = 0;
    bool wrap_ = false;
    bool groupTitle_ = false;
    mutable int32_t cachedWidth_ = 0;
    mutable int32_t cachedHeight_ = 0;
    mutable bool cacheValid_ = false;
};

template <>
void CPaneBuilder<CStaticText>::Measure(CView* parent, CViewParams& params);

}  // namespace Tarvik
