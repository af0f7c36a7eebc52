// DrawFrameControl: the pieces of controls the system draws for others (Gdi.h); only the
// scroll bar's size grip is known.
#include "platform/gdi/Gdi.h"
#include "platform/ui/SystemSettings.h"

namespace platform::gdi {

namespace {

constexpr int32_t kGripReach = 11;

void FillWithSysColor(HDC dc, const Rect& r, int colorIndex)
{
    HBRUSH brush = CreateSolidBrush(ui::GetSysColor(colorIndex));
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    (void)FillRect(dc, r, brush);
    (void)DeleteObject(brush);
}

}  // namespace

bool DrawFrameControl(HDC dc, const Rect& rect, uint32_t type, uint32_t state)
{
    if (type != kDfcScroll || (state & (kDfcsScrollSizeGrip | kDfcsScrollSizeGripRight)) == 0)
        return false;
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return true;
    const bool mirrored = (state & kDfcsScrollSizeGripRight) != 0;
    FillWithSysColor(dc, rect, ui::kColorBtnFace);
    // Only the corner's few diagonals are visited, however large the rectangle.
    for (int32_t v = 0; v <= kGripReach && rect.bottom - 1 - v >= rect.top; ++v) {
        for (int32_t u = 0; u + v <= kGripReach && u < rect.right - rect.left; ++u) {
            const int32_t d = u + v;
            if (d < 1 || d % 4 == 0)
                continue;
            const int32_t x = mirrored ? rect.left + u : rect.right - 1 - u;
            const int32_t y = rect.bottom - 1 - v;
            FillWithSysColor(dc, Rect{x, y, x + 1, y + 1}, d % 4 == 3 ? ui::kColorBtnHighlight : ui::kColorBtnShadow);
        }
    }
    return true;
}

}  // namespace platform::gdi
