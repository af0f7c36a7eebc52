#include "framework/views/CTip.h"

#include "framework/views/CurrentTip.h"

namespace Tarvik {

CTip::CTip(CView* view, const CString& text, int32_t kind) : kind_(kind), view_(view), text_(text), area_{} {}

CTip::CTip(CView* view, const CString& text, const platform::ui::Rect& area, int32_t kind)
    : kind_(kind), view_(view), text_(text), area_(area)
{
}

CTip::~CTip()
{
    ForgetTip(this);
}

}  // namespace Tarvik
