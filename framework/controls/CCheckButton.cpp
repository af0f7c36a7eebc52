/*
 * Creates the native check box window in two-state or three-state style, sends a value message for
 * each click, and hands the +, - and = keys to the default procedure instead of the base key
 * handling.
 */
#include "framework/controls/CCheckButton.h"

#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

constexpr uint32_t kCheckBoxStyle = ui::kWsChild | ui::kWsClipSiblings | native::kStyleNotifyMultiline;

}  // namespace

template <>
void CPaneBuilder<CCheckButton>::Measure(CView* container, CViewParams& params)
{
    MeasureBoxParams(container, params);
    CPaneBuilder<CSystemButton>::Measure(container, params);
}

CCheckButton::CCheckButton(CView* parent, const CViewParams& params)
    : CSystemButton(parent, params, Rect{}, *ReadControlFont(params), kCheckBox, false),
      triState_(ReadTriState(params, false))
{
    // The window is made in the body because its style depends on triState_, which must be read
    // first.
    MakeBoxWindow(kCheckBoxStyle | (triState_ ? native::kStyleThreeState : native::kStyleCheckBox), params);
}

void CCheckButton::OnClicked()
{
    // Toggle overwrites the value, so the old one is read beforehand for the message.
    const EButtonValue old = GetValue();
    Toggle();
    RedrawOwnDraw();
    CValMsg<EButtonValue> changed(this, GetID(), CValMsg<EButtonValue>::kChanged, GetValue(), old, old);
    PassValueUp(changed);
}

ui::LRESULT CCheckButton::HandleKey(const CNativeMessage& r)
{
    const CKeyCode key(r.message, r.wParam, r.lParam);
    if (key.character != '+' && key.character != '-' && key.character != '=')
        return CSystemButton::HandleKey(r);
    const ui::LRESULT result = CallDefaultProc(r);
    ResetKeyRepeat();
    return result;
}

}  // namespace Tarvik
