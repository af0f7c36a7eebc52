// A drop-down list of mutually exclusive choices: a group of radio buttons folded into the
// system's "COMBOBOX" class in its drop-down-list form. The popup keeps its own items and
// the 1-based choice; with "radio_custom_items" the framework paints every row (icons,
// indents, separators, greyed rows). A changed choice reaches the supervisor as a
// CValMsg<uint32_t> {new, old, start}, posted after the class's notification returned.
#pragma once

#include <cstdint>

#include "framework/controls/CRadioListControl.h"

namespace Tarvik {

class CRadioPopup : public CRadioListControl {
public:
    enum : uint32_t { kCustomItems = 0x1 };

    CRadioPopup(CView* parent, const CViewParams& params);
    ~CRadioPopup() override;

    // 22 plus the widest label wide, the font's line plus 8 high.
    void GetMinimumSize(Point& out) const override;

    // Rows made from a text: flags 0, no indent, user value 0.
    virtual void InsertTextItem(const CString& text, uint32_t position, bool redraw, bool now);
    virtual void AddItem(const CString& text, bool redraw, bool now);
    // Kept for the subclasses' own use; the popup does nothing with it.
    virtual void ItemHook(uint32_t /*a*/, uint32_t /*b*/) {}

    uint32_t GetOptions() const { return options_; }

protected:
    DropState& Drop() override;

private:
    uint32_t options_ = 0;
};

template <>
struct PaneBuilderParent<CRadioPopup> {
    using type = CSystemControl;
};
template <>
void CPaneBuilder<CRadioPopup>::Measure(CView* container, CViewParams& params);

// Measuring shared with the switch popup: unset width "pad_width" + 54, unset height the
// control font's line + 8 + "pad_height".
void MeasureRadioPopupParams(CView* container, CViewParams& params);

}  // namespace Tarvik
