// The edit control's measuring and look, registered with the window system when
// this library loads.
#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Objects.h"
#include "platform/ui/DrawingInterface.h"

namespace platform::gdi {

namespace {

// A memory DC with the font (or the default GUI font) selected; freed on scope exit.
struct EditFontDc {
    HDC dc = nullptr;
    explicit EditFontDc(Handle font)
    {
        dc = CreateCompatibleDC(nullptr);
        if (dc == nullptr)
            return;
        if (font == nullptr || SelectObject(dc, font) == nullptr)
            (void)SelectObject(dc, GetStockObject(kDefaultGuiFont));
    }
    ~EditFontDc()
    {
        if (dc != nullptr) {
            (void)SelectObject(dc, GetStockObject(kSystemFont));
            // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
            (void)DeleteDC(dc);
        }
    }
    EditFontDc(const EditFontDc&) = delete;
    EditFontDc& operator=(const EditFontDc&) = delete;
};

bool IsLeadSurrogate(char16_t c)
{
    return c >= 0xD800 && c < 0xDC00;
}

bool EditAdvances(Handle font, const char16_t* text, size_t count, int32_t* out)
{
    EditFontDc f(font);
    if (f.dc == nullptr)
        return false;
    for (size_t i = 0; i < count; ++i) {
        // A pair is measured whole and its second unit takes no width.
        int n = IsLeadSurrogate(text[i]) && i + 1 < count ? 2 : 1;
        Size size;
        if (!GetTextExtentPoint32W(f.dc, text + i, n, &size))
            return false;
        out[i] = size.cx;
        if (n == 2)
            out[++i] = 0;
    }
    return true;
}

int32_t EditLineHeight(Handle font)
{
    EditFontDc f(font);
    TextMetricW tm;
    if (f.dc == nullptr || !GetTextMetricsW(f.dc, &tm))
        return 0;
    return tm.ascent + tm.descent + tm.externalLeading;
}

void FillWith(HDC dc, const Rect& r, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    if (brush == nullptr)
        return;
    (void)FillRect(dc, r, brush);
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)DeleteObject(brush);
}

// x of a unit's left edge from the line's start; past the line, its end.
int32_t At(const ui::drawing::EditPaintView& v, const ui::drawing::EditLine& line, size_t index)
{
    size_t k = std::min(index - std::min(index, line.start), line.length);
    size_t i = line.firstOffset + k;
    return i < v.offsets.size() ? v.offsets[i] : 0;
}

void EditPaint(const ui::drawing::EditPaintView& v)
{
    PaintStruct ps;
    HDC dc = BeginPaint(v.window, &ps);
    if (dc == nullptr)
        return;
    Rect client;
    if (ui::GetClientRect(v.window, client))
        FillWith(dc, client, ui::GetSysColor(ui::kColorWindow));
    HGDIOBJ oldFont = SelectObject(dc, v.font != nullptr ? v.font : GetStockObject(kDefaultGuiFont));
    HRGN clip = CreateRectRgn(v.format.left, v.format.top, v.format.right, v.format.bottom);
    if (clip != nullptr) {
        (void)SelectClipRgn(dc, clip);
        // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
        (void)DeleteObject(clip);
    }
    (void)SetBkMode(dc, kTransparent);
    COLORREF textColor = ui::GetSysColor(v.grey ? ui::kColorGrayText : ui::kColorWindowText);
    for (const ui::drawing::EditLine& line : v.lines) {
        if (line.y + v.lineHeight <= v.format.top || line.y >= v.format.bottom)
            continue;
        size_t a = std::clamp(v.selStart, line.start, line.start + line.length);
        size_t b = std::clamp(v.selEnd, line.start, line.start + line.length);
        if (b > a) {
            Rect sel{line.x + At(v, line, a), line.y, line.x + At(v, line, b), line.y + v.lineHeight};
            FillWith(dc, sel, ui::GetSysColor(ui::kColorHighlight));
        }
        // The line in three runs, the selected one in the highlight text colour.
        const size_t cuts[4] = {line.start, a, b, line.start + line.length};
        for (int run = 0; run < 3; ++run) {
            size_t from = cuts[run], to = cuts[run + 1];
            if (to <= from)
                continue;
            (void)SetTextColor(dc, run == 1 ? ui::GetSysColor(ui::kColorHighlightText) : textColor);
            (void)ExtTextOutW(dc, line.x + At(v, line, from), line.y, 0, nullptr, v.shown.data() + from,
                              static_cast<int>(to - from), nullptr);
        }
    }
    if (v.caret && !v.lines.empty()) {
        size_t li = 0;
        for (size_t i = v.lines.size(); i-- > 0;)
            if (v.lines[i].start <= v.caretIndex) {
                li = i;
                break;
            }
        const ui::drawing::EditLine& line = v.lines[li];
        int32_t x = line.x + At(v, line, v.caretIndex);
        Rect caret{x, line.y, x + 1, line.y + v.lineHeight};
        FillWith(dc, caret, ui::GetSysColor(ui::kColorWindowText));
    }
    (void)SelectClipRgn(dc, nullptr);
    if (oldFont != nullptr)
        (void)SelectObject(dc, oldFont);
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)EndPaint(v.window, &ps);
}

void EditInvalidate(HWND window)
{
    (void)InvalidateRect(window, nullptr, true);
}

}  // namespace

void detail::InstallEditLook()
{
    ui::drawing::EditHooks hooks;
    hooks.advances = &EditAdvances;
    hooks.lineHeight = &EditLineHeight;
    hooks.paint = &EditPaint;
    hooks.invalidate = &EditInvalidate;
    ui::drawing::SetEditHooks(hooks);
}

}  // namespace platform::gdi
