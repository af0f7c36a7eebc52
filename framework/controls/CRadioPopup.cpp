/*
 * Builds the popup's native drop-down list and supplies its sizes, items and drop state. The
 * constructor reads the options, mirrors the window when the interface is right-to-left, then
 * creates the list window, with owner-draw styles when custom items are asked for. Items made from
 * text go through the base class's InsertItem(), which takes them over. The selection machine in
 * the base class reaches its per-class state through Drop().
 */
#include "framework/controls/CRadioPopup.h"

#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

constexpr int32_t kPopupPadWidth = 54;
constexpr int32_t kPopupPadHeight = 8;
constexpr int32_t kPopupWidthExtra = 22;
constexpr uint32_t kPopupKind = 3;
constexpr uint32_t kPopupExtendedStyle = 0x204;
constexpr uint32_t kMirroredExtendedStyle = 0x3000;
constexpr uint32_t kPopupStyle =
    ui::kWsChild | ui::kWsClipSiblings | ui::kWsBorder | ui::kWsVScroll | ui::kCbsDropDownList;
constexpr uint32_t kOwnerDrawStyle = ui::kCbsOwnerDrawFixed | ui::kCbsHasStrings;

}  // namespace

void MeasureRadioPopupParams(CView* container, CViewParams& params)
{
    if (params.width == CViewParams::kUnset)
        params.width = ReadPadWidth(params, 0) + kPopupPadWidth;
    // A line of 12 ascent, 3 descent and 1 leading with no padding gives 16 + 8 = 24; without a
    // port the line counts as 0.
    if (params.height == CViewParams::kUnset) {
        CSystemPort* port = container != nullptr ? container->GetPort() : nullptr;
        int32_t line = 0;
        if (port != nullptr) {
            CFontMetrics metrics;
            port->GetFontMetricsOf(*ReadControlFont(params), metrics);
            line = metrics.ascent + metrics.descent + metrics.externalLeading;
        }
        params.height = line + kPopupPadHeight + ReadPadHeight(params, 0);
    }
}

template <>
void CPaneBuilder<CRadioPopup>::Measure(CView* container, CViewParams& params)
{
    // Unset sizes are filled first, so the base builder finds them already set.
    MeasureRadioPopupParams(container, params);
    CPaneBuilder<CSystemControl>::Measure(container, params);
}

CRadioPopup::CRadioPopup(CView* parent, const CViewParams& params)
    : CRadioListControl(parent, params, ReadMaxItems(params, 32)),
      options_(ReadRadioOptions(params, OptionDefaults{}) & kCustomItems)
{
    CWindow* window = native::WindowOf(*this);
    if (window == nullptr)
        return;
    if (RTL_IsRTL() != 0) {
        ui::HWND top = window->GetHandle();
        const intptr_t ex = ui::GetWindowLongPtr(top, ui::kGwlExStyle);
        ui::SetWindowLongPtr(top, ui::kGwlExStyle, ex | kMirroredExtendedStyle);
    }
    MakeListWindow(kPopupStyle | ((options_ & kCustomItems) != 0 ? kOwnerDrawStyle : 0u), kPopupExtendedStyle,
                   kPopupKind);
    SyncNativeState();
}

CRadioPopup::~CRadioPopup()
{
    // Released here, while Drop() still has its override; it is pure virtual in the base class.
    Release();
}

CRadioListControl::DropState& CRadioPopup::Drop()
{
    // One state serves all radio popups, since only one list is dropped at a time.
    static DropState state;
    return state;
}

void CRadioPopup::GetMinimumSize(Point& out) const
{
    if (GetContext() == nullptr || GetPort() == nullptr) {
        out = {kPopupWidthExtra, 0};
        return;
    }
    out = {kPopupWidthExtra + MeasureWidestLabel(), MeasureFontLine() + kPopupPadHeight};
}

void CRadioPopup::InsertTextItem(const CString& text, uint32_t position, bool redraw, bool now)
{
    InsertItem(new CRadioPopupItem(this, text, 0, 0, 0), position, redraw, now);
}

void CRadioPopup::AddItem(const CString& text, bool redraw, bool now)
{
    // Appends by position: with three items the new one is inserted at 4.
    InsertTextItem(text, GetItemCount() + 1, redraw, now);
}

}  // namespace Tarvik
