/*
 * Builds a native radio button sized as a box with a label, and turns a click into a command,
 * leaving the check mark for the receiver to set.
 */
#include "framework/controls/CRadioButton.h"

#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

constexpr uint32_t kRadioStyle =
    ui::kWsChild | ui::kWsClipSiblings | native::kStyleNotifyMultiline | native::kStyleRadio;

}  // namespace

template <>
void CPaneBuilder<CRadioButton>::Measure(CView* container, CViewParams& params)
{
    // The box sizes go in first; the base builder then works on the params they leave.
    MeasureBoxParams(container, params);
    CPaneBuilder<CSystemButton>::Measure(container, params);
}

CRadioButton::CRadioButton(CView* parent, const CViewParams& params)
    : CSystemButton(parent, params, Rect{}, *ReadControlFont(params), kRadioButton, false),
      triState_(ReadTriState(params, false))
{
    MakeBoxWindow(kRadioStyle, params);
}

void CRadioButton::OnClicked()
{
    SendClickCommand();
}

}  // namespace Tarvik
