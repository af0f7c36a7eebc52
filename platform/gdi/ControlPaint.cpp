// The looks of the window system's native controls, drawn with plain fills and
// text so that tests can read a pixel where the look puts a colour (Controls.h).
#include <algorithm>
#include <string>

#include "platform/gdi/Objects.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/DrawingInterface.h"

namespace platform::gdi::detail {
namespace {

// The marks in DrawBox use fixed offsets that are centred only for this size: 4 + 5 + 4 for the
// radio dot and 3 + 7 + 3 for the check mark.
constexpr int32_t kBoxSize = 13;
constexpr int32_t kBoxTextGap = 4;
constexpr int32_t kFocusInset = 4;
constexpr int32_t kGroupTextLeft = 8;
constexpr int32_t kGroupTextPad = 2;

void FillSys(HDC dc, const Rect& r, int colorIndex)
{
    // Callers rely on empty rectangles drawing nothing, for instance when a frame is too small to
    // have sides.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    HBRUSH brush = CreateSolidBrush(ui::GetSysColor(colorIndex));
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    (void)FillRect(dc, r, brush);
    (void)DeleteObject(brush);
}

// A frame of the given width inside r.
void FrameSys(HDC dc, const Rect& r, int32_t width, int colorIndex)
{
    FillSys(dc, Rect{r.left, r.top, r.right, r.top + width}, colorIndex);
    FillSys(dc, Rect{r.left, r.bottom - width, r.right, r.bottom}, colorIndex);
    // The sides run only between the top and bottom strips, so no corner is painted twice.
    FillSys(dc, Rect{r.left, r.top + width, r.left + width, r.bottom - width}, colorIndex);
    FillSys(dc, Rect{r.right - width, r.top + width, r.right, r.bottom - width}, colorIndex);
}

// Takes the rectangle by value, as DrawTextW gets a pointer to it. The font must already be
// selected, which PaintControl does.
void DrawLabel(HDC dc, const ui::drawing::ControlLook& look, Rect r, uint32_t format)
{
    if (look.text.empty())
        return;
    SetBkMode(dc, kTransparent);
    SetTextColor(dc, ui::GetSysColor(look.enabled ? ui::kColorBtnText : ui::kColorGrayText));
    DrawTextW(dc, look.text.c_str(), static_cast<int>(look.text.size()), &r, format | kDtSingleLine);
}

// Paints from back to front: face, frame, pressed fill, focus frame, then label. Moving a fill
// later would cover what was drawn before it.
void DrawPushButton(HDC dc, const ui::drawing::ControlLook& look, const Rect& client)
{
    bool pushed = (look.state & ui::kBstPushed) != 0;
    int32_t frame = (look.style & ui::kBsTypeMask) == ui::kBsDefPushButton ? 2 : 1;
    FillSys(dc, client, ui::kColorBtnFace);
    FrameSys(dc, client, frame, ui::kColorWindowFrame);
    if (pushed)
        FillSys(dc, Rect{client.left + frame, client.top + frame, client.right - frame, client.bottom - frame},
                ui::kColorBtnShadow);
    // The inset of 4 keeps the focus frame clear of the outer frame, which is at most 2 wide.
    if ((look.state & ui::kBstFocus) != 0)
        FrameSys(dc,
                 Rect{client.left + kFocusInset, client.top + kFocusInset, client.right - kFocusInset,
                      client.bottom - kFocusInset},
                 1, ui::kColorBtnText);
    Rect text = client;
    // Moving all four edges shifts the centred label by one pixel right and down without changing
    // its room.
    if (pushed) {
        ++text.left;
        ++text.top;
        ++text.right;
        ++text.bottom;
    }
    DrawLabel(dc, look, text, kDtCenter | kDtVCenter);
}

void DrawBox(HDC dc, const ui::drawing::ControlLook& look, const Rect& client, bool radio)
{
    FillSys(dc, client, ui::kColorBtnFace);
    // Centres the box vertically: a client height of 20 leaves (20 - 13) / 2 = 3 pixels above it.
    int32_t top = client.top + (client.bottom - client.top - kBoxSize) / 2;
    Rect box{client.left, top, client.left + kBoxSize, top + kBoxSize};
    FillSys(dc, box, (look.state & ui::kBstPushed) != 0 ? ui::kColorBtnFace : ui::kColorWindow);
    FrameSys(dc, box, 1, ui::kColorWindowFrame);
    // The low two bits hold the check state; the pushed and focus flags must not take part in the
    // comparisons below.
    uint32_t check = look.state & 0x3;
    if (radio) {
        // Putting the face colour back on the four corner pixels is what sets a radio button's
        // outline apart from a check box.
        for (int32_t y : {box.top, box.bottom - 1})
            for (int32_t x : {box.left, box.right - 1})
                FillSys(dc, Rect{x, y, x + 1, y + 1}, ui::kColorBtnFace);
        if (check == ui::kBstChecked)
            FillSys(dc, Rect{box.left + 4, box.top + 4, box.left + 9, box.top + 9}, ui::kColorWindowText);
    } else if (check != ui::kBstUnchecked) {
        // A state that is neither checked nor unchecked gets the same mark in the shadow colour.
        FillSys(dc, Rect{box.left + 3, box.top + 3, box.left + 10, box.top + 10},
                check == ui::kBstChecked ? ui::kColorWindowText : ui::kColorBtnShadow);
    }
    DrawLabel(dc, look, Rect{box.right + kBoxTextGap, client.top, client.right, client.bottom}, kDtVCenter);
}

void DrawGroupBox(HDC dc, const ui::drawing::ControlLook& look, const Rect& client)
{
    FillSys(dc, client, ui::kColorBtnFace);
    // Stays zero without text, so the frame then starts at the very top of the client area.
    Rect measured{0, 0, 0, 0};
    if (!look.text.empty())
        DrawTextW(dc, look.text.c_str(), static_cast<int>(look.text.size()), &measured, kDtCalcRect | kDtSingleLine);
    int32_t textHeight = measured.bottom - measured.top;
    // The top edge runs through the middle of the caption: a text height of 16 puts it 8 pixels
    // down.
    FrameSys(dc, Rect{client.left, client.top + textHeight / 2, client.right, client.bottom}, 1, ui::kColorBtnShadow);
    if (look.text.empty())
        return;
    Rect text{client.left + kGroupTextLeft, client.top,
              client.left + kGroupTextLeft + measured.right + 2 * kGroupTextPad, client.top + textHeight};
    // Clears the stretch of frame behind the caption, so it has to come after the frame and before
    // the label.
    FillSys(dc, text, ui::kColorBtnFace);
    DrawLabel(dc, look, Rect{text.left + kGroupTextPad, text.top, text.right, text.bottom}, kDtLeft);
}

// A triangle pointing up (down, left, right) centred in r, one line per pixel row.
void DrawArrowGlyph(HDC dc, const Rect& r, bool vertical, bool towardsStart, int colorIndex)
{
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // Both the number of rows and the spread come from the shorter side: a 17 by 17 button gives 4
    // rows, 1, 3, 5 and 7 pixels wide.
    const int32_t half = std::max<int32_t>(std::min(w, h) / 4, 1);
    const int32_t cx = r.left + w / 2, cy = r.top + h / 2;
    for (int32_t i = 0; i < half; ++i) {
        // The tip is always drawn at i = 0; reversing the row puts it on the last line for a down
        // or right arrow.
        const int32_t row = towardsStart ? i : half - 1 - i;
        if (vertical) {
            const int32_t y = cy - half / 2 + row;
            FillSys(dc, Rect{cx - i, y, cx + i + 1, y + 1}, colorIndex);
        } else {
            const int32_t x = cx - half / 2 + row;
            FillSys(dc, Rect{x, cy - i, x + 1, cy + i + 1}, colorIndex);
        }
    }
}

void DrawScrollButton(HDC dc, const Rect& r, bool pressed)
{
    // FrameSys would still paint side lines for a rectangle with height but no width, so empty
    // parts are stopped here.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    FillSys(dc, r, pressed ? ui::kColorBtnShadow : ui::kColorBtnFace);
    FrameSys(dc, r, 1, ui::kColorWindowFrame);
}

void DrawScrollBar(HDC dc, const ui::drawing::ControlLook& look, const Rect& client)
{
    auto same = [](const Rect& a, const Rect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    FillSys(dc, client, ui::kColorScrollBar);
    // The pressed part is known only by its rectangle, so it is matched against the arrows by
    // comparing edges.
    const bool upPressed = same(look.scrollPressed, look.scrollArrowUp);
    const bool downPressed = same(look.scrollPressed, look.scrollArrowDown);
    // Any other pressed area is shaded before the buttons and thumb, which then cover whatever
    // they overlap.
    if (!upPressed && !downPressed)
        FillSys(dc, look.scrollPressed, ui::kColorBtnShadow);
    DrawScrollButton(dc, look.scrollArrowUp, upPressed);
    DrawScrollButton(dc, look.scrollArrowDown, downPressed);
    const int glyph = look.scrollActive ? ui::kColorBtnText : ui::kColorGrayText;
    DrawArrowGlyph(dc, look.scrollArrowUp, look.scrollVertical, true, glyph);
    DrawArrowGlyph(dc, look.scrollArrowDown, look.scrollVertical, false, glyph);
    DrawScrollButton(dc, look.scrollThumb, false);
}

}  // namespace

void PaintControl(HWND window, const ui::drawing::ControlLook& look)
{
    PaintStruct ps;
    HDC dc = BeginPaint(window, &ps);
    if (dc == nullptr)
        return;
    Rect client;
    // The window is painting, so it exists; otherwise the rectangle stays empty.
    (void)ui::GetClientRect(window, client);
    HGDIOBJ font = look.font != nullptr ? look.font : GetStockObject(kDefaultGuiFont);
    HGDIOBJ oldFont = SelectObject(dc, font);
    // A null result means the font couldn't be selected, so the default GUI font takes its place.
    if (oldFont == nullptr)
        oldFont = SelectObject(dc, GetStockObject(kDefaultGuiFont));
    // A class name matching neither branch draws nothing, yet the paint is still ended properly
    // below. Button types not named here are drawn as check boxes.
    if (look.className == ui::kButtonClassName) {
        uint32_t type = look.style & ui::kBsTypeMask;
        if (type == ui::kBsGroupBox)
            DrawGroupBox(dc, look, client);
        else if (type == ui::kBsRadioButton || type == ui::kBsAutoRadioButton)
            DrawBox(dc, look, client, true);
        else if (type == ui::kBsPushButton || type == ui::kBsDefPushButton)
            DrawPushButton(dc, look, client);
        else
            DrawBox(dc, look, client, false);
    } else if (look.className == ui::kScrollBarClassName) {
        DrawScrollBar(dc, look, client);
    }
    // The previous font goes back before EndPaint, while the DC may still be used.
    if (oldFont != nullptr)
        SelectObject(dc, oldFont);
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)EndPaint(window, &ps);
}

// The update flag makes the window paint before this returns, so the state to be shown must be set
// before the call.
void RedrawControlNow(HWND window)
{
    // A repaint request; a window already gone has nothing to repaint.
    (void)RedrawWindow(window, nullptr, nullptr, kRdwInvalidate | kRdwErase | kRdwUpdateNow);
}

// The result follows the erase message's convention: 1 says the background is done, 0 that it
// isn't, here because the window has no client rectangle to give.
ui::LRESULT EraseWithSysColor(HWND window, ui::WPARAM dc, int colorIndex)
{
    Rect client;
    if (!ui::GetClientRect(window, client))
        return 0;
    FillSys(reinterpret_cast<HDC>(dc), client, colorIndex);
    return 1;
}

}  // namespace platform::gdi::detail
