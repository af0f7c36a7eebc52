// The "EDIT" class: text, selection, caret, one level of undo, clipboard commands and
// the parent's notifications (Edit.h).
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/controls/Edit.h"
#include "platform/controls/Procedures.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/TakeEntry.h"

namespace platform::ui {

namespace {

// Keys the control handles that the window system does not name.
enum : uint32_t { kEditVkEnd = 0x23, kEditVkHome = 0x24, kEditVkDelete = 0x2E };
enum : uint32_t {
    kEmSetReadOnly = 0x00CF,
    kEditMsgGetDlgCode = 0x0087,
    kEditMsgSetFont = 0x0030,
    kEditMsgGetFont = 0x0031,
};
// Where the font cannot be measured every unit is this wide and lines this high.
constexpr int32_t kFallbackAdvance = 8;
constexpr int32_t kFallbackLineHeight = 16;
constexpr char16_t kPasswordMask = u'*';
// Rectangles and line widths are kept within these so that no sum of them overflows.
constexpr int32_t kMaxEditCoordinate = 1 << 24;
// At most 2^28 for a line plus a few terms of 2^24 stays well under the 2^31 limit of int32_t, so
// x and width sums can be done in 32 bits.
constexpr int32_t kMaxEditLineWidth = 1 << 28;

// The whole state of one control, owned by EditTable from kMsgNcCreate to kMsgNcDestroy.
// Read-only, password, alignment and multi-line are not kept here: they are read from the window
// style when needed.
struct EditState {
    std::u16string text;
    // Both are UTF-16 unit indices in 0..text.size(). The anchor is the fixed end of the selection
    // and the caret the moving one, so either may be the smaller; equal values mean no selection.
    // Code that needs them in order goes through EditSelStart and EditSelEnd.
    size_t anchor = 0, caret = 0;
    size_t limit = kDefaultEditLimit;
    // One level of undo: the text and selection before the last change. Typing in a
    // row extends the same change.
    bool hasUndo = false;
    // Meaningful only while hasUndo is set. The indices belong to undoText, not to text, so the
    // three have to be saved and swapped together.
    std::u16string undoText;
    size_t undoAnchor = 0, undoCaret = 0;
    // True while the last change was typing that the next typed unit may join. Caret moves,
    // deletions, undo and loss of focus clear it, so that later typing starts a new undo step.
    bool typing = false;
    int32_t marginLeft = 0, marginRight = 0;
    // The rectangle that text is laid out in and clipped to, in client coordinates.
    // EditResetFormat derives it from the client area and margins; kEmSetRect can replace it.
    Rect format;
    // Borrowed from whoever sent the set-font message; nothing here deletes it.
    Handle font = nullptr;
    bool focused = false;
    bool dragging = false;
    // How far a single-line control is scrolled, in the same units as the line offsets; a
    // multi-line control scrolls by whole lines through firstLine. EditPlace adjusts both to keep
    // the caret in view.
    int32_t scrollX = 0;
    size_t firstLine = 0;
};

// ---- the look ----

// One laid-out line: units [start, start + length) of the shown text, and where it
// starts in client coordinates.
struct EditLine {
    size_t start = 0, length = 0;
    int32_t x = 0, y = 0;
    // Where the line's unit edges start in the view's offsets (length + 1 of them).
    size_t firstOffset = 0;
};

// Everything a paint of the control needs, in client coordinates.
struct EditPaintView {
    HWND window = nullptr;
    Handle font = nullptr;  // null: the default GUI font
    std::u16string shown;   // the text, or its masks
    std::vector<EditLine> lines;
    std::vector<int32_t> offsets;  // per line: x of each unit's left edge from the line's start, and its end
    size_t selStart = 0, selEnd = 0;
    bool caret = false;  // focused: draw the caret at caretIndex
    size_t caretIndex = 0;
    int32_t lineHeight = 16;
    Rect format;
    bool grey = false;
};

// Measuring and painting through the drawing layer; the window system's own names win
// where both have one.
namespace editlook {
using namespace platform::gdi;

// A memory DC with the font (or the default GUI font) selected; freed on scope exit.
struct EditFontDc {
    HDC dc = nullptr;
    explicit EditFontDc(Handle font)
    {
        dc = CreateCompatibleDC(nullptr);
        if (dc == nullptr)
            return;
        // Null and a handle that cannot be selected both end with the default GUI font, so
        // measuring still works with a stale font.
        if (font == nullptr || SelectObject(dc, font) == nullptr)
            (void)SelectObject(dc, GetStockObject(kDefaultGuiFont));
    }
    ~EditFontDc()
    {
        // A stock font goes in first so that the caller's font is no longer selected when the DC
        // is deleted.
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
    // Fills out[0..count) with one width per unit, so out needs room for count entries. On failure
    // some entries may already be written, which is why EditMeasure refills the whole array with
    // the fallback.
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
int32_t At(const EditPaintView& v, const EditLine& line, size_t index)
{
    // The inner min makes the subtraction stop at zero, as size_t would wrap for an index before
    // the line. With start 10 and length 4, index 8 gives 0, 12 gives 2 and 20 gives 4, so a caret
    // on the line break is drawn at the line's end.
    size_t k = std::min(index - std::min(index, line.start), line.length);
    size_t i = line.firstOffset + k;
    return i < v.offsets.size() ? v.offsets[i] : 0;
}

// Draws from the finished view alone and does not touch EditState. The order matters: background,
// then per line the highlight and the text over it, and the caret last.
void EditPaint(const EditPaintView& v)
{
    PaintStruct ps;
    HDC dc = BeginPaint(v.window, &ps);
    if (dc == nullptr)
        return;
    Rect client;
    // Filled before the clip region is set, so that the margins outside the format rectangle get
    // the background too.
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
    for (const EditLine& line : v.lines) {
        // Skips lines wholly outside the format rectangle; one that is partly visible is still
        // drawn and the clip region trims it.
        if (line.y + v.lineHeight <= v.format.top || line.y >= v.format.bottom)
            continue;
        // Clamping both ends to the line gives the part of the selection that lies on it. If none
        // does, a and b meet at one end of the line and no highlight is drawn.
        size_t a = std::clamp(v.selStart, line.start, line.start + line.length);
        size_t b = std::clamp(v.selEnd, line.start, line.start + line.length);
        if (b > a) {
            Rect sel{line.x + At(v, line, a), line.y, line.x + At(v, line, b), line.y + v.lineHeight};
            FillWith(dc, sel, ui::GetSysColor(ui::kColorHighlight));
        }
        // The line in three runs, the selected one in the highlight text colour.
        const size_t cuts[4] = {line.start, a, b, line.start + line.length};
        // For a line over 0..10 with 3..6 selected the runs are 0..3, 3..6 and 6..10. Empty runs
        // are skipped, so an unselected line is drawn in one call.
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
        // Takes the last line that starts at or before the caret, the same rule as
        // EditLineOfIndex, so the caret is drawn on the line that EditPlace scrolled to.
        for (size_t i = v.lines.size(); i-- > 0;)
            if (v.lines[i].start <= v.caretIndex) {
                li = i;
                break;
            }
        const EditLine& line = v.lines[li];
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

void EditInvalidateWhole(HWND window)
{
    (void)InvalidateRect(window, nullptr, true);
}

}  // namespace editlook

// Guards the table itself, not the states in it: EditStateOf releases it before a handler runs.
// Handlers can therefore send messages that come back into this window procedure without locking
// twice.
std::mutex& EditTableLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<HWND, std::unique_ptr<EditState>>& EditTable()
{
    static std::unordered_map<HWND, std::unique_ptr<EditState>> table;
    return table;
}

// Answers null for a window with no entry. The states are held by unique_ptr, so the pointer
// survives a rehash when other windows are added, but not the removal of this window's own entry.
EditState* EditStateOf(HWND window)
{
    std::lock_guard lock(EditTableLock());
    auto it = EditTable().find(window);
    return it != EditTable().end() ? it->second.get() : nullptr;
}

uint32_t EditStyleOf(HWND window)
{
    return static_cast<uint32_t>(GetWindowLongPtr(window, kGwlStyle));
}

bool EditIsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c < 0xDC00;
}
bool EditIsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c < 0xE000;
}

// The unit boundary before or after index, stepping over "\r\n" and surrogate pairs.
size_t EditStepBack(const std::u16string& text, size_t index)
{
    // From index 3 in "a\r\nb" this gives 1, because the break counts as one step; from 1 it gives
    // 0. Backspace and the Left key rely on this to keep pairs whole.
    if (index == 0)
        return 0;
    size_t i = index - 1;
    if (i > 0 && ((text[i] == u'\n' && text[i - 1] == u'\r') ||
                  (EditIsLowSurrogate(text[i]) && EditIsHighSurrogate(text[i - 1]))))
        --i;
    return i;
}
size_t EditStepForward(const std::u16string& text, size_t index)
{
    if (index >= text.size())
        return text.size();
    size_t i = index + 1;
    if (i < text.size() && ((text[index] == u'\r' && text[i] == u'\n') ||
                            (EditIsHighSurrogate(text[index]) && EditIsLowSurrogate(text[i]))))
        ++i;
    return i;
}

// Hands the text straight to DefWindowProc to update the window system's copy. Sending kMsgSetText
// to the window would arrive in EditOnSetText instead, which resets the caret and drops the undo
// state.
void EditSyncWindowText(HWND window, const EditState& s)
{
    (void)DefWindowProc(window, kMsgSetText, 0, reinterpret_cast<LPARAM>(s.text.c_str()));
}

void EditInvalidate(HWND window)
{
    editlook::EditInvalidateWhole(window);
}

// Packs the control's id into the low word and the code into the high word: id 0x64 with code 2 is
// sent as 0x00020064. SendMessage returns only after the parent has handled it, and the parent may
// send messages to this control or destroy it meanwhile, so callers notify last or check the
// window before going on.
void EditNotifyParent(HWND window, uint32_t code)
{
    HWND parent = GetParent(window);
    if (parent == nullptr)
        return;
    auto id = static_cast<uint32_t>(GetWindowLongPtr(window, kGwlpId)) & 0xFFFF;
    (void)SendMessage(parent, kMsgCommand, static_cast<WPARAM>(id | (code << 16)), reinterpret_cast<LPARAM>(window));
}

// A client width of 200 with margins 5 and 10 gives left 5 and right 190. If the margins exceed
// the width, right is raised to left, so the rectangle becomes empty but not inverted. Any
// rectangle set through kEmSetRect is lost here.
void EditResetFormat(HWND window, EditState& s)
{
    Rect client;
    if (!GetClientRect(window, client))
        client = Rect{};
    s.format = Rect{client.left + s.marginLeft, client.top,
                    std::max(client.left + s.marginLeft, client.right - s.marginRight), client.bottom};
}

// ---- layout ----

struct EditLayout {
    // As long as the text, unit for unit, even when masked, so indices into one are valid in the
    // other.
    std::u16string shown;
    std::vector<EditLine> lines;
    std::vector<int32_t> offsets;  // per line: x of each unit from the line start, one more at the end
    // For each line, its first entry in offsets, the same value as the line's firstOffset. A line
    // owns length + 1 entries, so its end has an entry too, even when the line is empty.
    std::vector<size_t> offsetStart;
    std::vector<int32_t> advances;
    int32_t lineHeight = kFallbackLineHeight;
};

// The result is above zero, which EditPlace needs because it divides by it.
int32_t EditLineHeightOf(const EditState& s)
{
    int32_t h = editlook::EditLineHeight(s.font);
    return h > 0 ? h : kFallbackLineHeight;
}

void EditMeasure(const EditState& s, EditLayout& out)
{
    out.advances.assign(out.shown.size(), kFallbackAdvance);
    if (!out.shown.empty() && !editlook::EditAdvances(s.font, out.shown.data(), out.shown.size(), out.advances.data()))
        std::fill(out.advances.begin(), out.advances.end(), kFallbackAdvance);
}

// Splits the units [begin, end), which hold no line break, into lines no wider than width, and
// appends them with their positions still zero for EditPlace to fill. An empty paragraph still
// gives one empty line. Each line starts where the one before it ended, so no unit of the
// paragraph is left out.
void EditBreakParagraph(const EditLayout& l, size_t begin, size_t end, int64_t width, bool wrap,
                        std::vector<EditLine>& lines)
{
    const std::u16string& t = l.shown;
    size_t pos = begin;
    while (true) {
        if (!wrap || pos == end) {
            lines.push_back({pos, end - pos, 0, 0, 0});
            return;
        }
        // Takes units while they fit and remembers the place after the last space. With units 8
        // wide and a width of 32, "ab cd" stops at the "d"; the last break is 3, so the lines are
        // "ab " and "cd".
        int64_t w = 0;
        size_t i = pos;
        size_t lastBreak = 0;
        while (i < end && w + l.advances[i] <= width) {
            w += l.advances[i];
            if (t[i] == u' ')
                lastBreak = i + 1;
            ++i;
        }
        if (i == end) {
            lines.push_back({pos, end - pos, 0, 0, 0});
            return;
        }
        size_t next;
        // At width 16 the same "ab cd" stops on the space itself, and the space stays with "ab "
        // instead of opening the next line.
        if (t[i] == u' ') {
            // Spaces where the line is full hang past its end.
            next = i;
            while (next < end && t[next] == u' ')
                ++next;
        } else if (lastBreak > pos) {
            next = lastBreak;
        } else {
            // A word wider than the line breaks where it stops fitting (at least one unit).
            next = std::max(i, EditStepForward(t, pos));
            // Steps back when the cut would fall inside a surrogate pair. The check on pos keeps
            // at least one unit on the line, so the loop moves on even when the width is zero.
            if (next < end && EditIsLowSurrogate(t[next]) && next > pos + 1)
                --next;
        }
        lines.push_back({pos, next - pos, 0, 0, 0});
        if (next >= end)
            return;
        pos = next;
    }
}

// Builds the layout afresh from text, style, font and format width; nothing is cached, so callers
// need not invalidate anything after a change. The result has at least one line, and its x and y
// are unset until EditPlace runs.
EditLayout EditLayOut(HWND window, const EditState& s)
{
    uint32_t style = EditStyleOf(window);
    bool multi = (style & kEsMultiline) != 0;
    EditLayout l;
    l.shown = s.text;
    // One mask replaces each unit, so a surrogate pair shows as two masks and the indices still
    // agree with the text.
    if (!multi && (style & kEsPassword) != 0)
        std::fill(l.shown.begin(), l.shown.end(), kPasswordMask);
    EditMeasure(s, l);
    l.lineHeight = EditLineHeightOf(s);
    int64_t width = std::max<int64_t>(int64_t{s.format.right} - s.format.left, 0);
    if (!multi) {
        l.lines.push_back({0, l.shown.size(), 0, 0, 0});
    } else {
        // A multi-line control wraps unless it has the automatic horizontal scroll style.
        bool wrap = (style & kEsAutoHScroll) == 0;
        size_t begin = 0;
        while (true) {
            size_t nl = l.shown.find(u'\n', begin);
            size_t end = nl == std::u16string::npos ? l.shown.size() : nl;
            // Leaves the "\r" of a "\r\n" out of the line: "ab\r\ncd" gives lines starting at 0
            // and 4, both of length 2. A lone "\r" at the very end of the text has no "\n" after
            // it and stays part of its line.
            size_t paraEnd = end > begin && l.shown[end - 1] == u'\r' && nl != std::u16string::npos ? end - 1 : end;
            EditBreakParagraph(l, begin, paraEnd, width, wrap, l.lines);
            if (nl == std::u16string::npos)
                break;
            // Text that ends in a line break goes round once more with begin at the end, which
            // yields the empty last line where the caret can stand.
            begin = nl + 1;
        }
    }
    for (EditLine& line : l.lines) {
        line.firstOffset = l.offsets.size();
        l.offsetStart.push_back(l.offsets.size());
        // Turns unit widths into running positions: widths 8, 8, 8 become offsets 0, 8, 16, 24.
        // The sum is made in 64 bits and clamped before it is narrowed.
        int32_t x = 0;
        for (size_t i = 0; i < line.length; ++i) {
            l.offsets.push_back(x);
            x = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t{x} + l.advances[line.start + i], 0, kMaxEditLineWidth));
        }
        l.offsets.push_back(x);
    }
    return l;
}

int32_t EditLineWidth(const EditLayout& l, size_t line)
{
    return l.offsets[l.offsetStart[line] + l.lines[line].length];
}

// The line holding index; at a wrap point the later line.
size_t EditLineOfIndex(const EditLayout& l, size_t index)
{
    for (size_t i = l.lines.size(); i-- > 0;)
        if (l.lines[i].start <= index)
            return i;
    return 0;
}

int32_t EditXInLine(const EditLayout& l, size_t line, size_t index)
{
    size_t k = std::min(index - std::min(index, l.lines[line].start), l.lines[line].length);
    return l.offsets[l.offsetStart[line] + k];
}

// Places the lines in client coordinates, scrolling so that the caret shows.
void EditPlace(HWND window, EditState& s, EditLayout& l)
{
    uint32_t style = EditStyleOf(window);
    bool multi = (style & kEsMultiline) != 0;
    int32_t fw = std::max(s.format.right - s.format.left, 0);
    int32_t fh = std::max(s.format.bottom - s.format.top, 0);
    // Besides filling in the lines' x and y this updates scrollX or firstLine in the state, so hit
    // testing and painting can move the view as well.
    size_t caretLine = EditLineOfIndex(l, s.caret);
    if (!multi) {
        int32_t lineW = EditLineWidth(l, 0);
        int32_t caretX = EditXInLine(l, 0, s.caret);
        if (lineW <= fw) {
            s.scrollX = 0;
        } else {
            // Scrolls only as far as needed. With a width of 100 and the caret at 130, a scroll of
            // 0 becomes 30, which puts the caret on the right edge. The clamp then keeps the
            // line's end from moving left of that edge while text is hidden on the left.
            if (caretX - s.scrollX > fw)
                s.scrollX = caretX - fw;
            if (caretX < s.scrollX)
                s.scrollX = caretX;
            s.scrollX = std::clamp(s.scrollX, 0, lineW - fw);
        }
    } else {
        size_t visible = static_cast<size_t>(std::max(fh / l.lineHeight, 1));
        if (caretLine < s.firstLine)
            s.firstLine = caretLine;
        if (caretLine >= s.firstLine + visible)
            s.firstLine = caretLine - visible + 1;
        s.firstLine = std::min(s.firstLine, l.lines.size() - 1);
    }
    for (size_t i = 0; i < l.lines.size(); ++i) {
        EditLine& line = l.lines[i];
        int32_t w = EditLineWidth(l, i);
        int32_t x = s.format.left - s.scrollX;
        // Alignment applies to a single line only while it fits; a longer one is positioned by
        // scrollX instead, or scrolling to the caret would have no effect.
        if (w <= fw || multi) {
            if ((style & kEsRight) != 0)
                x = s.format.right - w;
            else if ((style & kEsCenter) != 0)
                x = s.format.left + (fw - w) / 2;
        }
        line.x = x;
        line.y = s.format.top +
                 static_cast<int32_t>(static_cast<int64_t>(i) - static_cast<int64_t>(s.firstLine)) * l.lineHeight;
    }
}

// Maps a client point to a text index by the same layout and placement that painting uses, so a
// click lands on what is shown.
size_t EditHitIndex(HWND window, EditState& s, Point p)
{
    EditLayout l = EditLayOut(window, s);
    EditPlace(window, s, l);
    size_t line = l.lines.size() - 1;
    // Picks the first line whose bottom is below the point. A point above the visible area can hit
    // lines scrolled off the top, and one below the last line hits the last, so dragging past an
    // edge scrolls as the caret follows.
    for (size_t i = 0; i < l.lines.size(); ++i)
        if (p.y < l.lines[i].y + l.lineHeight) {
            line = i;
            break;
        }
    const EditLine& ln = l.lines[line];
    int32_t x = p.x - ln.x;
    size_t best = ln.start;
    // The caret goes to the nearer edge of a unit. With units 8 wide, x = 3 is under the first
    // middle of 4 and gives the line's start, while x = 5 gives the next index. The last edge has
    // no middle and takes whatever lies further right.
    for (size_t k = 0; k <= ln.length; ++k) {
        int32_t ox = l.offsets[l.offsetStart[line] + k];
        int32_t mid = k < ln.length ? ox + l.advances[ln.start + k] / 2 : INT32_MAX;
        best = ln.start + k;
        if (x < mid)
            break;
    }
    // A wrapped line's hanging end belongs to it; a hard break's "\r" does not.
    if (best > 0 && best < s.text.size() && s.text[best] == u'\n' && s.text[best - 1] == u'\r')
        --best;
    return std::min(best, s.text.size());
}

// ---- changes ----

void EditSaveUndo(EditState& s)
{
    // Has to run before the text or selection changes. It overwrites the previous saved state,
    // which is what limits undo to one level.
    s.hasUndo = true;
    s.undoText = s.text;
    s.undoAnchor = s.anchor;
    s.undoCaret = s.caret;
}

size_t EditSelStart(const EditState& s)
{
    return std::min(s.anchor, s.caret);
}
size_t EditSelEnd(const EditState& s)
{
    return std::max(s.anchor, s.caret);
}

// Replaces the selection with insert, cut to the room the limit leaves (whole
// units). Answers whether the text changed; full reports that not all fitted.
bool EditReplaceSelection(EditState& s, std::u16string insert, bool typing, bool& full)
{
    size_t a = EditSelStart(s), b = EditSelEnd(s);
    // With 8 units of text, 3 of them selected, and a limit of 10, 5 units are kept and 5 more
    // fit. The text can already be over the limit, since setting it ignores the limit; room is
    // then 0 rather than a wrapped subtraction.
    size_t kept = s.text.size() - (b - a);
    size_t room = s.limit > kept ? s.limit - kept : 0;
    full = false;
    if (insert.size() > room) {
        full = true;
        // Typing that does not fit is refused outright and leaves the selection as it was; a paste
        // is shortened to the room instead.
        if (typing)
            return false;
        size_t n = room;
        if (n > 0 && n < insert.size() && EditIsLowSurrogate(insert[n]) && EditIsHighSurrogate(insert[n - 1]))
            --n;
        insert.resize(n);
    }
    if (insert.empty() && a == b)
        return false;
    // Typing that continues a run with nothing selected keeps the state saved at the run's start,
    // so one undo takes back the whole run. Replacing a selection saves anew even in the middle of
    // a run.
    if (!(typing && s.typing && a == b))
        EditSaveUndo(s);
    s.typing = typing;
    s.text.replace(a, b - a, insert);
    s.anchor = s.caret = a + insert.size();
    return true;
}

// Common tail of every edit. The parent is told last, when the text, the window system's copy and
// the scroll position already agree, because its handler may query or change the control. It may
// also destroy it, so the state must not be used after this returns unless the window is known to
// exist.
void EditChanged(HWND window, EditState& s)
{
    EditSyncWindowText(window, s);
    EditLayout l = EditLayOut(window, s);
    EditPlace(window, s, l);
    EditInvalidate(window);
    EditNotifyParent(window, kEnChange);
}

// Refuses when the password style is set, so masked text does not reach the clipboard. Callers
// that cut delete the selection only when this answers true, so a refused or failed copy loses no
// text.
bool EditCopySelection(HWND window, const EditState& s)
{
    if ((EditStyleOf(window) & kEsPassword) != 0 || EditSelStart(s) == EditSelEnd(s))
        return false;
    if (!OpenClipboard(window))
        return false;
    bool ok = EmptyClipboard() && SetClipboardText(s.text.substr(EditSelStart(s), EditSelEnd(s) - EditSelStart(s)));
    (void)CloseClipboard();
    return ok;
}

// The style bit is the one record of this state. The paths for user editing and undo check it,
// while kMsgSetText does not.
bool EditIsReadOnly(HWND window)
{
    return (EditStyleOf(window) & kEsReadOnly) != 0;
}

void EditDeleteSelection(HWND window, EditState& s)
{
    bool full = false;
    if (EditReplaceSelection(s, std::u16string(), false, full))
        EditChanged(window, s);
}

void EditPaste(HWND window, EditState& s)
{
    std::u16string text;
    if (EditIsReadOnly(window) || !GetClipboardText(text))
        return;
    // A single-line control takes the text up to its first line break: "ab\r\ncd" pastes "ab".
    if ((EditStyleOf(window) & kEsMultiline) == 0) {
        size_t cut = text.find_first_of(u"\r\n");
        if (cut != std::u16string::npos)
            text.resize(cut);
    }
    bool full = false;
    bool changed = EditReplaceSelection(s, std::move(text), false, full);
    if (changed)
        EditChanged(window, s);
    // The change notification may have destroyed the window, so its existence is checked first and
    // the state is not touched again.
    if (full && IsWindow(window))
        EditNotifyParent(window, kEnMaxText);
}

bool EditUndo(HWND window, EditState& s)
{
    if (!s.hasUndo || EditIsReadOnly(window))
        return false;
    // Undoing again redoes: the two states swap.
    std::swap(s.text, s.undoText);
    std::swap(s.anchor, s.undoAnchor);
    std::swap(s.caret, s.undoCaret);
    // hasUndo stays set, since undoText now holds the text just left. The run ends here so that
    // typing after an undo saves a fresh state.
    s.typing = false;
    EditChanged(window, s);
    return true;
}

void EditType(HWND window, EditState& s, std::u16string insert)
{
    if (EditIsReadOnly(window)) {
        MessageBeep(0);
        return;
    }
    bool full = false;
    // For typing, a change and a full control exclude each other, so at most one of the two
    // notifications is sent.
    if (EditReplaceSelection(s, std::move(insert), true, full)) {
        EditChanged(window, s);
        return;
    }
    if (full) {
        MessageBeep(0);
        EditNotifyParent(window, kEnMaxText);
    }
}

void EditBackspace(HWND window, EditState& s)
{
    if (EditIsReadOnly(window)) {
        MessageBeep(0);
        return;
    }
    // With no selection the unit before the caret is selected first and then deleted like any
    // selection. At the start of the text the selection stays empty and nothing changes.
    if (s.anchor == s.caret)
        s.anchor = EditStepBack(s.text, s.caret);
    s.typing = false;
    EditDeleteSelection(window, s);
}

void EditOnChar(HWND window, EditState& s, char16_t c)
{
    bool multi = (EditStyleOf(window) & kEsMultiline) != 0;
    switch (c) {
        // Control with a letter arrives as that letter's place in the alphabet: 0x01 is Ctrl+A,
        // 0x03 Ctrl+C, 0x16 Ctrl+V, 0x18 Ctrl+X and 0x1A Ctrl+Z; 0x08 is Backspace.
        case 0x01:
            s.anchor = 0;
            s.caret = s.text.size();
            s.typing = false;
            EditInvalidate(window);
            return;
        case 0x03: (void)EditCopySelection(window, s); return;
        case 0x16: EditPaste(window, s); return;
        case 0x18:
            if (!EditIsReadOnly(window) && EditCopySelection(window, s))
                EditDeleteSelection(window, s);
            return;
        case 0x1A: (void)EditUndo(window, s); return;
        case 0x08: EditBackspace(window, s); return;
        // Enter stores the pair "\r\n", which the step functions and the layout treat as one
        // break.
        case u'\r':
            if (multi)
                EditType(window, s, u"\r\n");
            return;
        case u'\t':
            if (multi)
                EditType(window, s, u"\t");
            return;
        default: break;
    }
    // Drops the remaining control codes, so an unhandled Ctrl combination does not insert an
    // invisible unit.
    if (c < 0x20 || c == 0x7F)
        return;
    EditType(window, s, std::u16string(1, c));
}

// Sets the caret and, without extend, pulls the anchor along, which drops the selection. The
// layout is made for its effect on the scroll position, which EditPlace updates so that the new
// caret shows.
void EditMoveCaret(HWND window, EditState& s, size_t to, bool extend)
{
    s.caret = std::min(to, s.text.size());
    if (!extend)
        s.anchor = s.caret;
    s.typing = false;
    EditLayout l = EditLayOut(window, s);
    EditPlace(window, s, l);
    EditInvalidate(window);
}

void EditOnKeyDown(HWND window, EditState& s, uint32_t key)
{
    bool shift = (GetKeyState(kVkShift) & 0x8000) != 0;
    bool control = (GetKeyState(kVkControl) & 0x8000) != 0;
    bool hasSel = s.anchor != s.caret;
    switch (key) {
        case kVkLeft:
            // A plain arrow with a selection goes to its edge without a further step: with 2..5
            // selected, Left gives 2 and Right gives 5. With Shift the caret steps and the anchor
            // stays.
            EditMoveCaret(window, s, hasSel && !shift ? EditSelStart(s) : EditStepBack(s.text, s.caret), shift);
            return;
        case kVkRight:
            EditMoveCaret(window, s, hasSel && !shift ? EditSelEnd(s) : EditStepForward(s.text, s.caret), shift);
            return;
        case kVkUp:
        case kVkDown: {
            if ((EditStyleOf(window) & kEsMultiline) == 0)
                return;
            // By unwrapped lines, keeping the column.
            size_t lineStart = s.text.rfind(u'\n', s.caret == 0 ? std::u16string::npos : s.caret - 1);
            // The search for the line's start begins at caret - 1, so a "\n" right at the caret
            // counts as the end of this line, not as the break before it. Caret 0 is handled
            // apart, as there is nothing before it to search.
            lineStart = lineStart == std::u16string::npos || s.caret == 0 ? 0 : lineStart + 1;
            size_t column = s.caret - lineStart;
            size_t target;
            if (key == kVkUp) {
                if (lineStart == 0) {
                    target = 0;
                } else {
                    size_t prevEnd = lineStart - 1;  // the '\n'
                    size_t prevStart = prevEnd == 0 ? 0 : s.text.rfind(u'\n', prevEnd - 1);
                    prevStart = prevStart == std::u16string::npos || prevEnd == 0 ? 0 : prevStart + 1;
                    // Leaves the "\r" out, so a column past the shorter line stops before its
                    // break. In "abcd\r\nef\r\nghij" the caret at 13 has column 3; the line above
                    // spans 6..8, and the target is 6 + min(3, 2) = 8.
                    if (prevEnd > prevStart && s.text[prevEnd - 1] == u'\r')
                        --prevEnd;
                    target = prevStart + std::min(column, prevEnd - prevStart);
                }
            } else {
                size_t nl = s.text.find(u'\n', s.caret);
                if (nl == std::u16string::npos) {
                    target = s.text.size();
                } else {
                    size_t nextStart = nl + 1;
                    size_t nextEnd = s.text.find(u'\n', nextStart);
                    nextEnd = nextEnd == std::u16string::npos ? s.text.size() : nextEnd;
                    // A "\r" at the very end of the text counts as content, as it does in
                    // EditLayOut, so the size check leaves it in the line.
                    if (nextEnd > nextStart && s.text[nextEnd - 1] == u'\r' && nextEnd < s.text.size())
                        --nextEnd;
                    target = nextStart + std::min(column, nextEnd - nextStart);
                }
            }
            EditMoveCaret(window, s, target, shift);
            return;
        }
        case kEditVkHome:
        case kEditVkEnd: {
            size_t target = key == kEditVkHome ? 0 : s.text.size();
            // Without Control these keys use the laid-out line, wrap included, whereas Up and Down
            // go by hard line breaks.
            if (!control) {
                EditLayout l = EditLayOut(window, s);
                const EditLine& line = l.lines[EditLineOfIndex(l, s.caret)];
                target = key == kEditVkHome ? line.start : line.start + line.length;
            }
            EditMoveCaret(window, s, target, shift);
            return;
        }
        case kEditVkDelete:
            if (EditIsReadOnly(window)) {
                MessageBeep(0);
                return;
            }
            if (shift) {
                if (EditCopySelection(window, s))
                    EditDeleteSelection(window, s);
                return;
            }
            // Selects the unit after the caret so that the common deletion can remove it. The undo
            // state is saved with that selection, so undoing brings the unit back selected.
            if (s.anchor == s.caret)
                s.caret = EditStepForward(s.text, s.caret);
            s.typing = false;
            EditDeleteSelection(window, s);
            return;
        default: return;
    }
}

// Bounded read of a zero-terminated text; false when it runs past the most.
bool EditReadBounded(const char16_t* text, std::u16string& out)
{
    out.clear();
    if (text == nullptr)
        return true;
    // Exactly kMaxEditUnits units are accepted and one more is refused, so a missing terminator
    // does not let the scan run on without end. A null pointer reads as empty text.
    size_t n = 0;
    while (text[n] != 0) {
        if (++n > kMaxEditUnits)
            return false;
    }
    out.assign(text, n);
    return true;
}

// Replaces everything without regard to the limit, which binds typing and pasting only. The saved
// undo state is dropped, so a set text cannot be undone.
void EditSetText(EditState& s, std::u16string text)
{
    s.text = std::move(text);
    s.anchor = s.caret = 0;
    s.scrollX = 0;
    s.firstLine = 0;
    s.hasUndo = false;
    s.typing = false;
}

// Copies what a paint needs into a view. The shown text and offsets may be moved out of the layout
// because EditPlace, their last user here, has already run.
void PaintEdit(HWND window, EditState& s)
{
    EditLayout l = EditLayOut(window, s);
    EditPlace(window, s, l);
    EditPaintView v;
    v.window = window;
    v.font = s.font;
    v.shown = std::move(l.shown);
    v.lines = l.lines;
    v.offsets = std::move(l.offsets);
    v.selStart = EditSelStart(s);
    v.selEnd = EditSelEnd(s);
    v.caret = s.focused;
    v.caretIndex = s.caret;
    v.lineHeight = l.lineHeight;
    v.format = s.format;
    v.grey = EditIsReadOnly(window) || !IsWindowEnabled(window);
    editlook::EditPaint(v);
}

// ---- message handlers: one per message or group, each answering as the class does ----

using EditHandler = LRESULT (*)(HWND window, EditState& s, uint32_t message, WPARAM wParam, LPARAM lParam);

// The initial text was stored at kMsgNcCreate; this computes the first format rectangle.
LRESULT EditOnCreate(HWND window, EditState& s, uint32_t, WPARAM, LPARAM)
{
    EditResetFormat(window, s);
    EditSyncWindowText(window, s);
    return 0;
}

LRESULT EditOnSize(HWND window, EditState& s, uint32_t, WPARAM, LPARAM)
{
    EditResetFormat(window, s);
    EditInvalidate(window);
    return 0;
}

LRESULT EditOnSetText(HWND window, EditState& s, uint32_t, WPARAM, LPARAM lParam)
{
    std::u16string text;
    if (!EditReadBounded(reinterpret_cast<const char16_t*>(lParam), text))
        return 0;
    EditSetText(s, std::move(text));
    EditChanged(window, s);
    return 1;
}

LRESULT EditOnGetText(HWND, EditState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    auto* buffer = reinterpret_cast<char16_t*>(lParam);
    if (buffer == nullptr || wParam == 0)
        return 0;
    // wParam counts the terminator: for "hello" and a buffer of 4 it copies "hel" and a zero and
    // answers 3.
    size_t n = std::min<size_t>(s.text.size(), wParam - 1);
    std::copy_n(s.text.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<LRESULT>(n);
}

LRESULT EditOnGetTextLength(HWND, EditState& s, uint32_t, WPARAM, LPARAM)
{
    return static_cast<LRESULT>(s.text.size());
}

LRESULT EditOnSetFont(HWND window, EditState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    s.font = reinterpret_cast<Handle>(wParam);
    if (lParam != 0)
        EditInvalidate(window);
    return 0;
}

LRESULT EditOnGetFont(HWND, EditState& s, uint32_t, WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>(s.font);
}

LRESULT EditOnSetFocus(HWND window, EditState& s, uint32_t, WPARAM, LPARAM)
{
    s.focused = true;
    EditInvalidate(window);
    EditNotifyParent(window, kEnSetFocus);
    return 0;
}

LRESULT EditOnKillFocus(HWND window, EditState& s, uint32_t, WPARAM, LPARAM)
{
    s.focused = false;
    s.typing = false;
    EditInvalidate(window);
    EditNotifyParent(window, kEnKillFocus);
    return 0;
}

LRESULT EditOnEnable(HWND window, EditState&, uint32_t, WPARAM, LPARAM)
{
    EditInvalidate(window);
    return 0;
}

LRESULT EditOnCharMessage(HWND window, EditState& s, uint32_t, WPARAM wParam, LPARAM)
{
    EditOnChar(window, s, static_cast<char16_t>(wParam));
    return 0;
}

LRESULT EditOnKeyDownMessage(HWND window, EditState& s, uint32_t, WPARAM wParam, LPARAM)
{
    EditOnKeyDown(window, s, static_cast<uint32_t>(wParam));
    return 0;
}

Point EditPointOf(LPARAM lParam)
{
    // The casts to int16_t keep the sign, since a captured mouse can be left of or above the
    // client area: 0xFFFB is read as -5, not 65531.
    return Point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
}

LRESULT EditOnButtonDown(HWND window, EditState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    // Focus is taken before the hit test, so the focus notifications to the parent are over when
    // the click position is worked out.
    if (GetFocus() != window)
        (void)SetFocus(window);
    EditMoveCaret(window, s, EditHitIndex(window, s, EditPointOf(lParam)), (wParam & kMkShift) != 0);
    s.dragging = true;
    (void)SetCapture(window);
    return 0;
}

LRESULT EditOnMouseMove(HWND window, EditState& s, uint32_t, WPARAM, LPARAM lParam)
{
    // Extends from the anchor the button press set. The capture check ignores moves that arrive
    // after another window took the mouse.
    if (s.dragging && GetCapture() == window)
        EditMoveCaret(window, s, EditHitIndex(window, s, EditPointOf(lParam)), true);
    return 0;
}

LRESULT EditOnButtonUp(HWND window, EditState& s, uint32_t, WPARAM, LPARAM)
{
    if (s.dragging) {
        s.dragging = false;
        if (GetCapture() == window)
            (void)ReleaseCapture();
    }
    return 0;
}

// Ends the drag when the capture goes elsewhere and the button release may not arrive here.
LRESULT EditOnCaptureChanged(HWND, EditState& s, uint32_t, WPARAM, LPARAM)
{
    s.dragging = false;
    return 0;
}

LRESULT EditOnEraseBackground(HWND, EditState&, uint32_t, WPARAM, LPARAM)
{
    // Reports the background as done, because EditPaint fills the whole client area itself and
    // erasing first would only flicker.
    return 1;
}

LRESULT EditOnPaint(HWND window, EditState& s, uint32_t, WPARAM, LPARAM)
{
    PaintEdit(window, s);
    return 0;
}

LRESULT EditOnGetDlgCode(HWND window, EditState&, uint32_t, WPARAM, LPARAM)
{
    // Arrows, selection, characters; a multi-line control also wants every key.
    return 0x1 | 0x8 | 0x80 | ((EditStyleOf(window) & kEsMultiline) != 0 ? 0x4 : 0);
}

LRESULT EditOnGetSel(HWND, EditState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    auto a = static_cast<uint32_t>(EditSelStart(s)), b = static_cast<uint32_t>(EditSelEnd(s));
    if (auto* out = reinterpret_cast<uint32_t*>(wParam))
        *out = a;
    if (auto* out = reinterpret_cast<uint32_t*>(lParam))
        *out = b;
    // A selection of 3..7 is answered as 0x00070003. The packed form has 16 bits for each end,
    // while the optional out pointers receive 32.
    return static_cast<LRESULT>((a & 0xFFFF) | ((b & 0xFFFF) << 16));
}

LRESULT EditOnSetSel(HWND window, EditState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    // Only the low 32 bits count, so -1 is recognised whether the sender widened it with its sign
    // or as 0xFFFFFFFF. A negative start drops the selection at the caret; a negative end means
    // the end of the text, so 0 and -1 select everything. A start above the end is allowed and
    // leaves the caret at the front.
    auto start = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    auto end = static_cast<int32_t>(static_cast<uint32_t>(lParam));
    size_t len = s.text.size();
    if (start < 0) {
        s.anchor = s.caret;
    } else {
        s.anchor = std::min<size_t>(static_cast<size_t>(start), len);
        s.caret = end < 0 ? len : std::min<size_t>(static_cast<size_t>(end), len);
    }
    s.typing = false;
    if (start == 0 && end == 0) {
        s.scrollX = 0;
        s.firstLine = 0;
    }
    EditLayout l = EditLayOut(window, s);
    EditPlace(window, s, l);
    EditInvalidate(window);
    return 0;
}

LRESULT EditOnGetRect(HWND, EditState& s, uint32_t, WPARAM, LPARAM lParam)
{
    if (auto* out = reinterpret_cast<Rect*>(lParam))
        *out = s.format;
    return 0;
}

// kEmSetRect, and the message after it, which sets the rectangle without redrawing.
LRESULT EditOnSetRect(HWND window, EditState& s, uint32_t message, WPARAM, LPARAM lParam)
{
    const auto* r = reinterpret_cast<const Rect*>(lParam);
    if (r == nullptr) {
        EditResetFormat(window, s);
    } else {
        // The rectangle comes from the sender, so its edges are bounded before the layout
        // subtracts and adds them. An inverted one is then made empty by the two lines that
        // follow.
        auto clampCoordinate = [](int32_t v) { return std::clamp(v, -kMaxEditCoordinate, kMaxEditCoordinate); };
        s.format = {clampCoordinate(r->left), clampCoordinate(r->top), clampCoordinate(r->right),
                    clampCoordinate(r->bottom)};
        s.format.right = std::max(s.format.right, s.format.left);
        s.format.bottom = std::max(s.format.bottom, s.format.top);
    }
    if (message == kEmSetRect)
        EditInvalidate(window);
    return 0;
}

LRESULT EditOnGetLineCount(HWND window, EditState& s, uint32_t, WPARAM, LPARAM)
{
    if ((EditStyleOf(window) & kEsMultiline) == 0)
        return 1;
    // Counts wrapped lines too, so the answer depends on the width and font. Empty text counts as
    // one line.
    return static_cast<LRESULT>(EditLayOut(window, s).lines.size());
}

LRESULT EditOnLimitText(HWND, EditState& s, uint32_t, WPARAM wParam, LPARAM)
{
    // Zero asks for the largest limit. Text already longer than a new limit is not cut; it only
    // leaves no room for more.
    s.limit = wParam == 0 ? kMaxEditUnits : std::min<size_t>(wParam, kMaxEditUnits);
    return 0;
}

LRESULT EditOnGetLimitText(HWND, EditState& s, uint32_t, WPARAM, LPARAM)
{
    return static_cast<LRESULT>(s.limit);
}

LRESULT EditOnCanUndo(HWND, EditState& s, uint32_t, WPARAM, LPARAM)
{
    return s.hasUndo ? 1 : 0;
}

LRESULT EditOnUndo(HWND window, EditState& s, uint32_t, WPARAM, LPARAM)
{
    return EditUndo(window, s) ? 1 : 0;
}

LRESULT EditOnEmptyUndoBuffer(HWND, EditState& s, uint32_t, WPARAM, LPARAM)
{
    s.hasUndo = false;
    // Without this, the next typed unit would count as part of the old run, save no state, and
    // leave that typing without an undo.
    s.typing = false;
    return 0;
}

LRESULT EditOnSetReadOnly(HWND window, EditState&, uint32_t, WPARAM wParam, LPARAM)
{
    uint32_t style = EditStyleOf(window);
    style = wParam != 0 ? style | kEsReadOnly : style & ~uint32_t{kEsReadOnly};
    (void)SetWindowLongPtr(window, kGwlStyle, static_cast<intptr_t>(style));
    EditInvalidate(window);
    return 1;
}

LRESULT EditOnSetMargins(HWND window, EditState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    // The low word is the left margin and the high word the right; only the sides flagged in
    // wParam are changed.
    auto left = static_cast<int32_t>(lParam & 0xFFFF), right = static_cast<int32_t>((lParam >> 16) & 0xFFFF);
    // The font's own margin: none, for this look.
    if ((wParam & 0xFFFF) == 0xFFFF)
        left = right = 0;
    if ((wParam & kEcLeftMargin) != 0)
        s.marginLeft = left;
    if ((wParam & kEcRightMargin) != 0)
        s.marginRight = right;
    EditResetFormat(window, s);
    EditInvalidate(window);
    return 0;
}

LRESULT EditOnGetMargins(HWND, EditState& s, uint32_t, WPARAM, LPARAM)
{
    return static_cast<LRESULT>((static_cast<uint32_t>(s.marginLeft) & 0xFFFF) |
                                ((static_cast<uint32_t>(s.marginRight) & 0xFFFF) << 16));
}

LRESULT EditOnCut(HWND window, EditState& s, uint32_t, WPARAM, LPARAM)
{
    if (!EditIsReadOnly(window) && EditCopySelection(window, s))
        EditDeleteSelection(window, s);
    return 0;
}

LRESULT EditOnCopy(HWND window, EditState& s, uint32_t, WPARAM, LPARAM)
{
    (void)EditCopySelection(window, s);
    return 0;
}

LRESULT EditOnPaste(HWND window, EditState& s, uint32_t, WPARAM, LPARAM)
{
    EditPaste(window, s);
    return 0;
}

LRESULT EditOnClear(HWND window, EditState& s, uint32_t, WPARAM, LPARAM)
{
    if (!EditIsReadOnly(window))
        EditDeleteSelection(window, s);
    return 0;
}

// One row of the dispatch table: a message number and the function that answers it. To handle a
// new message, write a function of the EditHandler shape and add a row.
struct EditRoute {
    uint32_t message;
    EditHandler handler;
};

// The messages the class answers itself; every other goes to DefWindowProc.
constexpr EditRoute kEditRoutes[] = {
    {kMsgCreate, &EditOnCreate},
    {kMsgSize, &EditOnSize},
    {kMsgSetText, &EditOnSetText},
    {kMsgGetText, &EditOnGetText},
    {kMsgGetTextLength, &EditOnGetTextLength},
    {kEditMsgSetFont, &EditOnSetFont},
    {kEditMsgGetFont, &EditOnGetFont},
    {kMsgSetFocus, &EditOnSetFocus},
    {kMsgKillFocus, &EditOnKillFocus},
    {kMsgEnable, &EditOnEnable},
    {kMsgChar, &EditOnCharMessage},
    {kMsgKeyDown, &EditOnKeyDownMessage},
    {kMsgLButtonDown, &EditOnButtonDown},
    {kMsgLButtonDblClk, &EditOnButtonDown},
    {kMsgMouseMove, &EditOnMouseMove},
    {kMsgLButtonUp, &EditOnButtonUp},
    {kMsgCaptureChanged, &EditOnCaptureChanged},
    {kMsgEraseBkgnd, &EditOnEraseBackground},
    {kMsgPaint, &EditOnPaint},
    {kEditMsgGetDlgCode, &EditOnGetDlgCode},
    {kEmGetSel, &EditOnGetSel},
    {kEmSetSel, &EditOnSetSel},
    {kEmGetRect, &EditOnGetRect},
    {kEmSetRect, &EditOnSetRect},
    {kEmSetRect + 1, &EditOnSetRect},
    {kEmGetLineCount, &EditOnGetLineCount},
    {kEmLimitText, &EditOnLimitText},
    {kEmGetLimitText, &EditOnGetLimitText},
    {kEmCanUndo, &EditOnCanUndo},
    {kEmUndo, &EditOnUndo},
    {kMsgUndo, &EditOnUndo},
    {kEmEmptyUndoBuffer, &EditOnEmptyUndoBuffer},
    {kEmSetReadOnly, &EditOnSetReadOnly},
    {kEmSetMargins, &EditOnSetMargins},
    {kEmGetMargins, &EditOnGetMargins},
    {kMsgCut, &EditOnCut},
    {kMsgCopy, &EditOnCopy},
    {kMsgPaste, &EditOnPaste},
    {kMsgClear, &EditOnClear},
};

// One handler per message: a message listed twice would never reach its second.
constexpr bool kEditRoutesUnique()
{
    for (size_t i = 0; i < std::size(kEditRoutes); ++i)
        for (size_t j = i + 1; j < std::size(kEditRoutes); ++j)
            if (kEditRoutes[i].message == kEditRoutes[j].message)
                return false;
    return true;
}
// Checked while compiling, so a duplicate row, including one that collides with kEmSetRect + 1,
// stops the build.
static_assert(kEditRoutesUnique());

// Null means that the class has no answer of its own and DefWindowProc takes the message.
EditHandler EditHandlerFor(uint32_t message)
{
    for (const EditRoute& route : kEditRoutes)
        if (route.message == message)
            return route.handler;
    return nullptr;
}

LRESULT EditOnNcCreate(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    auto state = std::make_unique<EditState>();
    const auto* cs = reinterpret_cast<const CreateStruct*>(lParam);
    // Over-long text answers 0 before anything is entered in the table, so no state is left
    // behind. A missing name gives empty text.
    if (cs != nullptr && !EditReadBounded(cs->name, state->text))
        return 0;
    {
        std::lock_guard lock(EditTableLock());
        // Entered before DefWindowProc runs, so that messages sent to the window from inside it
        // already find a state.
        EditTable()[window] = std::move(state);
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT EditOnNcDestroy(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    (void)TakeEntry(EditTableLock(), EditTable(), window);
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

// Creation and destruction of the state are handled apart, as they add and remove the entry that
// the other handlers depend on. Anything else needs both a state and a route; a message that
// arrives before the state exists or after it is gone falls through to DefWindowProc.
LRESULT native::EditWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == kMsgNcCreate)
        return EditOnNcCreate(window, message, wParam, lParam);
    if (message == kMsgNcDestroy)
        return EditOnNcDestroy(window, message, wParam, lParam);
    EditState* s = EditStateOf(window);
    EditHandler handler = EditHandlerFor(message);
    if (s == nullptr || handler == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    return handler(window, *s, message, wParam, lParam);
}

}  // namespace platform::ui
