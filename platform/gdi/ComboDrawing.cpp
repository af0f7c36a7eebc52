// The combo box's measuring and drawing primitives, registered with the window
// system when this library loads (the look itself lives with the class).
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Objects.h"
#include "platform/ui/DrawingInterface.h"

namespace platform::gdi {

namespace {

int32_t ComboLineHeight(Handle font)
{
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr)
        return 0;
    if (font == nullptr || SelectObject(dc, font) == nullptr)
        (void)SelectObject(dc, GetStockObject(kDefaultGuiFont));
    TextMetricW tm;
    bool ok = GetTextMetricsW(dc, &tm);
    (void)SelectObject(dc, GetStockObject(kSystemFont));
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)DeleteDC(dc);
    return ok ? tm.ascent + tm.descent + tm.externalLeading : 0;
}

void ComboPaint(HWND window, Handle font, const std::function<void(Handle dc)>& draw)
{
    PaintStruct ps;
    HDC dc = BeginPaint(window, &ps);
    if (dc == nullptr)
        return;
    HGDIOBJ oldFont = SelectObject(dc, font != nullptr ? font : GetStockObject(kDefaultGuiFont));
    if (oldFont == nullptr)
        oldFont = SelectObject(dc, GetStockObject(kDefaultGuiFont));
    draw(dc);
    if (oldFont != nullptr)
        (void)SelectObject(dc, oldFont);
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)EndPaint(window, &ps);
}

void ComboFill(Handle dc, const Rect& rect, int colorIndex)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    HBRUSH brush = CreateSolidBrush(ui::GetSysColor(colorIndex));
    if (brush == nullptr)
        return;
    (void)FillRect(dc, rect, brush);
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)DeleteObject(brush);
}

void ComboText(Handle dc, const Rect& rect, const std::u16string& text, int colorIndex)
{
    if (text.empty() || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    (void)SetBkMode(dc, kTransparent);
    (void)SetTextColor(dc, ui::GetSysColor(colorIndex));
    Rect r = rect;
    (void)DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                    kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix);
}

void ComboFocusRect(Handle dc, const Rect& rect)
{
    (void)DrawFocusRect(dc, rect);
}

void ComboInvalidate(HWND window)
{
    (void)InvalidateRect(window, nullptr, true);
}

}  // namespace

void detail::InstallComboLook()
{
    ui::drawing::ComboHooks hooks;
    hooks.lineHeight = &ComboLineHeight;
    hooks.paint = &ComboPaint;
    hooks.fill = &ComboFill;
    hooks.text = &ComboText;
    hooks.focusRect = &ComboFocusRect;
    hooks.invalidate = &ComboInvalidate;
    ui::drawing::SetComboHooks(hooks);
}

}  // namespace platform::gdi
