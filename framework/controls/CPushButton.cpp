/*
 * Sizes a native push button from its label and font, creates it and keeps its default look in
 * step with the window that lists it. The builder fills in a width or height left unset, by nearly
 * the same sums as the minimum size. The constructor joins the window's button list and Release
 * leaves it. Default and cancel roles are asked of the window, whose answer about the look comes
 * back through ShowAsDefault.
 */
#include "framework/controls/CPushButton.h"

#include <algorithm>

#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

// One line; mnemonic ampersands take no width.
constexpr uint32_t kLabelMeasureFlags = 33;
constexpr int32_t kPushPadWidth = 26;
constexpr int32_t kPushPadHeight = 8;
constexpr int32_t kPushMinimumPreferredWidth = 80;
constexpr uint32_t kPushStyle = ui::kWsChild | ui::kWsClipSiblings | native::kStyleNotifyMultiline;

// Ascent, descent and external leading of 12, 3 and 1 give a line of 16.
int32_t FontLineHeight(CSystemPort& port, const CFont& font)
{
    CFontMetrics metrics;
    port.GetFontMetricsOf(font, metrics);
    return metrics.ascent + metrics.descent + metrics.externalLeading;
}

}  // namespace

int32_t MeasureButtonLabel(CView* container, const CString& label, const CFont& font)
{
    // Without a container or port the label counts as 0 wide, which leaves Measure with the
    // padding alone.
    CSystemPort* port = container != nullptr ? container->GetPort() : nullptr;
    if (port == nullptr)
        return 0;
    CString text(label);
    text.Localize();
    return port->MeasureTextWith(text, font, kLabelMeasureFlags);
}

template <>
void CPaneBuilder<CPushButton>::Measure(CView* container, CViewParams& params)
{
    const CFont& font = *ReadPushButtonFont(params);
    if (params.width == CViewParams::kUnset)
        params.width = MeasureButtonLabel(container, ReadButtonLabel(params, CString()), font) +
                       ReadPadWidth(params, kPushPadWidth);
    if (params.height == CViewParams::kUnset) {
        CSystemPort* port = container != nullptr ? container->GetPort() : nullptr;
        params.height = (port != nullptr ? FontLineHeight(*port, font) : 0) + ReadPadHeight(params, kPushPadHeight);
    }
    // The base builder runs last, so it finds both sizes already filled in.
    CPaneBuilder<CSystemButton>::Measure(container, params);
}

CPushButton::CPushButton(CView* parent, const CViewParams& params)
    : CSystemButton(parent, params, Rect{}, *ReadPushButtonFont(params), kPushButton, false),
      isDefault_(ReadDefaultButton(params, false)), isCancel_(ReadCancelButton(params, false))
{
    CWindow* window = native::WindowOf(*this);
    if (window == nullptr)
        return;
    // Recorded before the native button is made: creation gives it this look, and ShowAsDefault
    // later sends a message just for a change from it.
    shownAsDefault_ = isDefault_;
    MakeButtonWindow(kPushStyle | (isDefault_ ? static_cast<uint32_t>(native::kStyleDefaultPush) : 0u),
                     window->GetHandle(), ReadButtonLabel(params, CString()));
    SyncNativeState();
    window->AddButton(this);
}

CPushButton::~CPushButton()
{
    Release();
}

void CPushButton::GetMinimumSize(Point& out) const
{
    out = {0, 0};
    CSystemPort* port = GetContext() != nullptr ? GetPort() : nullptr;
    if (port == nullptr)
        return;
    out.x = port->MeasureTextWith(GetControlText(), GetFont(), kLabelMeasureFlags) + kPushPadWidth;
    out.y = FontLineHeight(*port, GetFont()) + kPushPadHeight;
}

void CPushButton::GetPreferredSize(Point& out) const
{
    // A label 30 wide needs 56 and is raised to 80; one 70 wide needs 96 and keeps it.
    GetMinimumSize(out);
    out.x = std::max(out.x, kPushMinimumPreferredWidth);
}

void CPushButton::Release()
{
    // The button leaves the window's list before the base class lets go, so the list keeps no
    // pointer to a released button.
    if (CWindow* window = native::WindowOf(*this))
        window->RemoveButton(this);
    CSystemButton::Release();
}

void CPushButton::OnClicked()
{
    SendClickCommand();
}

void CPushButton::MakeDefault()
{
    if (CWindow* window = native::WindowOf(*this))
        window->SetDefaultButton(this);
}

void CPushButton::MakeCancel()
{
    if (CWindow* window = native::WindowOf(*this))
        window->SetCancelButton(this);
}

void CPushButton::ShowAsDefault(bool asDefault)
{
    // Without a native window nothing changes, not even the recorded look.
    if (asDefault == shownAsDefault_ || GetNativeWindow() == nullptr)
        return;
    shownAsDefault_ = asDefault;
    ui::SendMessage(GetNativeWindow(), native::kMsgButtonSetStyle,
                    native::kStyleNotifyMultiline | (asDefault ? static_cast<uint32_t>(native::kStyleDefaultPush) : 0u),
                    IsShown() ? 1 : 0);
}

}  // namespace Tarvik
