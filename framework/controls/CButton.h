// A custom-drawn button that paints a button graphic chosen from its layout and leaves its
// content (label, icon) to subclasses. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/controls/CButtonGraphic.h"
#include "framework/controls/CCustomButton.h"

namespace Tarvik {

// Paints a button graphic and leaves the content to its subclasses.
class CButton : public CCustomButton {
public:
    // The layout frame grown by the graphic's margins; the graphic from "button_style_class"
    // or "button_style".
    CButton(CView* parent, const CViewParams& params);
    // The frame grown by the style's margins; the graphic of the style.
    CButton(CView* parent, const Rect& frame, uint32_t id, uint32_t options, uint32_t binding, int32_t style,
            int32_t kind, EButtonValue value);
    ~CButton() override;

    void Draw(const CRegion& region) override;
    void GetMinimumSize(Point& out) const override;
    void Release() override;
    // Paints the label or icon inside the graphic's content rectangle; nothing here.
    virtual void DrawButtonContent(const CRegion& region, const Rect& content);

    CButtonGraphic* GetGraphic() const { return graphic_.get(); }
    int32_t GetButtonStyle() const { return style_; }

private:
    // Null when its allocation failed: the button then paints only its parent's background.
    std::unique_ptr<CButtonGraphic> graphic_;
    int32_t style_;
};

template <>
struct PaneBuilderParent<CButton> {
    using type = CCustomButton;
};
// Unset sizes come from "interior_width" and "interior_height" (the graphic's default
// content size) plus the graphic's content insets.
template <>
void CPaneBuilder<CButton>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
