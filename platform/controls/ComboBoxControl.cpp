// The "COMBOBOX" class and its dropped "ComboLBox" list: rows, the chosen row, the
// drop and its mouse and key handling, the edit child and the parent's
// notifications (ComboBox.h).
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/Procedures.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TakeEntry.h"

namespace platform::ui {

namespace {
// Named within, so that the helpers keep apart from the other classes' in one unity
// translation unit.
namespace cb {

// Key codes of Page Up, Page Down, End and Home, as RowForKey and ComboKeyDown compare them.
enum : uint32_t { kComboVkPrior = 0x21, kComboVkNext = 0x22, kComboVkEnd = 0x23, kComboVkHome = 0x24 };
// Where the font cannot be measured lines are this high.
constexpr int32_t kFallbackLineHeight = 16;
// Added once to the line height, not per side: a 16-pixel line gives an 18-pixel field.
constexpr int32_t kFieldPad = 2;
// Frame thickness on one side, so ClosedHeight counts it twice: an 18-pixel field makes a 24-pixel
// window.
constexpr int32_t kFrameOutset = 3;
// Upper bound both for heights given with kCbSetItemHeight and for the measured line height of a
// font. It also keeps VisibleRows times RowHeight small enough for int32_t.
constexpr int32_t kMaxItemHeight = 255;
// Dropped heights are kept within this so that no sum of them overflows.
constexpr int32_t kMaxDroppedHeight = 1 << 20;
// Lies below every real index, so a test such as chosen >= 0 is enough to tell whether a row is
// chosen.
constexpr int32_t kNoRow = -1;
constexpr char16_t kEscapeCharacter = 0x1B;
// State bits of a row drawn as highlighted: the lit row of the open list, or the closed field
// while it has the focus.
constexpr uint32_t kFocusedRow = uint32_t{kOdsSelected} | uint32_t{kOdsFocus};

// One row. InsertRow starts its data at 0; only kCbSetItemData changes it afterwards.
struct ComboRow {
    std::u16string text;
    uintptr_t data = 0;
};

// Everything the class remembers for one combo box window. It is made at kMsgNcCreate and taken
// out of the table at kMsgNcDestroy. Messages sent from here run the parent's code, which may
// destroy the box, so a pointer to this state must be fetched again with ComboOf after such a send
// before it is used.
struct ComboState {
    std::vector<ComboRow> rows;
    // The sum of the text sizes in rows. InsertRow, DeleteRow and OnResetContent keep the two in
    // step, and the kMaxComboTotalUnits check relies on it.
    size_t totalUnits = 0;
    int32_t chosen = kNoRow;  // the row chosen; while dropped, the highlighted one
    // The row Cancel goes back to and Accept compares with. InsertRow and DeleteRow shift it along
    // with chosen, so it keeps naming the same row when the parent edits the rows while the list
    // is open.
    int32_t chosenAtDrop = kNoRow;
    std::u16string textAtDrop;  // an editable box's text when its list dropped
    bool dropped = false;
    bool extendedUi = false;
    int32_t fieldHeight = 0;  // 0: from the font
    int32_t rowHeight = 0;    // 0: as the field
    // The full height asked for, closed field included. It is taken from the creation size and
    // from later resizes, and VisibleRows derives the row count from it.
    int32_t droppedHeight = 0;
    // Index of the first row shown in the open list; KeepHighlightShown keeps it within range.
    int32_t topRow = 0;
    // Null for a drop-down list. Many handlers test this rather than the style to decide where the
    // text lives.
    HWND edit = nullptr;
    WindowProc editProc = nullptr;  // the edit class's procedure under our own
    // The caller's font handle; it is only stored and selected here and never deleted. Null means
    // the default GUI font.
    Handle font = nullptr;
    // True while either the box or its edit child has the focus, so that moving between the two
    // sends no notification.
    bool focused = false;
    bool pressing = false;  // the button is down since a press that dropped the list
    // A counter rather than a flag, so that one silent write nested in another does not lift the
    // silence too early. OnCommand passes on edit changes only at 0.
    int32_t quietText = 0;  // the box writes the edit text itself: no notification
    // Set around our own ReleaseCapture, so that OnCaptureChanged does not take it for a capture
    // lost to someone else.
    bool releasingCapture = false;
};

// Measuring and painting through the drawing layer; the window system's own names win
// where both have one.
namespace combolook {
using namespace platform::gdi;

// Measures the font in a memory DC of its own, so it works without a window being painted. Answers
// 0 when no DC or metrics can be had, which LineHeight turns into the fallback.
int32_t ComboLineHeight(Handle font)
{
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr)
        return 0;
    // A null font or one that cannot be selected is replaced by the default GUI font, so that the
    // measure matches what ComboPaint would draw with.
    if (font == nullptr || SelectObject(dc, font) == nullptr)
        (void)SelectObject(dc, GetStockObject(kDefaultGuiFont));
    TextMetricW tm;
    bool ok = GetTextMetricsW(dc, &tm);
    (void)SelectObject(dc, GetStockObject(kSystemFont));
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)DeleteDC(dc);
    return ok ? tm.ascent + tm.descent + tm.externalLeading : 0;
}

// Brackets a drawing callback with BeginPaint and EndPaint and selects the font for it. The
// callbacks leave early with a plain return, which still comes back here, so the old font is
// restored and EndPaint runs in each of those cases.
void ComboPaint(HWND window, Handle font, const std::function<void(Handle dc)>& draw)
{
    PaintStruct ps;
    HDC dc = BeginPaint(window, &ps);
    if (dc == nullptr)
        return;
    // The first selection fails for a handle that is no longer valid; the second then takes the
    // default font. Whichever succeeds yields the font to put back at the end.
    HGDIOBJ oldFont = SelectObject(dc, font != nullptr ? font : GetStockObject(kDefaultGuiFont));
    if (oldFont == nullptr)
        oldFont = SelectObject(dc, GetStockObject(kDefaultGuiFont));
    draw(dc);
    if (oldFont != nullptr)
        (void)SelectObject(dc, oldFont);
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)EndPaint(window, &ps);
}

// Fills with a system colour. Empty or inverted rectangles are skipped, which lets callers pass
// rectangles computed from very small windows.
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

// One line of text, centred vertically and clipped to the rectangle, on a transparent background
// so that the fill beneath stays. With kDtNoPrefix an ampersand in a row is drawn as it stands.
void ComboText(Handle dc, const Rect& rect, const std::u16string& text, int colorIndex)
{
    if (text.empty() || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    (void)SetBkMode(dc, kTransparent);
    (void)SetTextColor(dc, ui::GetSysColor(colorIndex));
    // A copy, because DrawTextW takes a pointer to a rectangle it may change.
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

}  // namespace combolook

// Guards the table only, not the states in it. It is not recursive, so no message may be sent
// while it is held: a nested ComboOf on the same thread would deadlock.
std::mutex& ComboTableLock()
{
    static std::mutex lock;
    return lock;
}

// The states by window. Each one is a separate allocation, so a pointer from ComboOf stays good
// while other boxes are added or removed.
std::unordered_map<HWND, std::unique_ptr<ComboState>>& ComboTable()
{
    static std::unordered_map<HWND, std::unique_ptr<ComboState>> table;
    return table;
}

// The dropped list of the process (one at a time), on the thread that dropped it.
struct DroppedList {
    HWND combo = nullptr;
    HWND list = nullptr;
};
// Names the open list for PlaceList, RowAt and PaintList, which compare it with their own window
// first. DropList fills it; HideList, CloseAnyOtherList and the box's kMsgDestroy clear it.
DroppedList g_dropped;

// The state of a combo box, or null for a window without one, such as a box already destroyed. The
// pointer outlives the lock, so it holds only until the next call that may run foreign code.
ComboState* ComboOf(HWND window)
{
    std::lock_guard lock(ComboTableLock());
    auto it = ComboTable().find(window);
    return it != ComboTable().end() ? it->second.get() : nullptr;
}

uint32_t ComboStyle(HWND window)
{
    return static_cast<uint32_t>(GetWindowLongPtr(window, kGwlStyle));
}

// Compares the whole type field instead of testing a bit: kCbsDropDownList is 3 and shares its
// bits with kCbsSimple (1) and kCbsDropDown (2).
bool IsEditable(HWND window)
{
    return (ComboStyle(window) & kCbsTypeMask) != kCbsDropDownList;
}

bool IsOwnerDrawn(HWND window)
{
    return (ComboStyle(window) & kCbsOwnerDrawFixed) != 0;
}

// Measured anew on each call, so a new font needs no cached height to be reset. The result is
// between 1 and kMaxItemHeight.
int32_t LineHeight(const ComboState& s)
{
    int32_t h = combolook::ComboLineHeight(s.font);
    return h > 0 ? std::min(h, kMaxItemHeight) : kFallbackLineHeight;
}

// A height set by kCbSetItemHeight wins over the font's and is used as given, without the pad.
int32_t FieldHeight(const ComboState& s)
{
    return s.fieldHeight > 0 ? s.fieldHeight : LineHeight(s) + kFieldPad;
}

int32_t RowHeight(const ComboState& s)
{
    return s.rowHeight > 0 ? s.rowHeight : FieldHeight(s);
}

// The window height that leaves exactly the field as client area once the frame is taken off.
int32_t ClosedHeight(const ComboState& s)
{
    return FieldHeight(s) + 2 * kFrameOutset;
}

int32_t RowCount(const ComboState& s)
{
    return static_cast<int32_t>(s.rows.size());
}

// The rows the dropped list shows at once.
int32_t VisibleRows(const ComboState& s)
{
    // With a dropped height of 100, a closed height of 24 and rows of 18 pixels this is 76 / 18 =
    // 4 rows. A dropped height smaller than the closed one still gives 1.
    int32_t fit = std::max((s.droppedHeight - ClosedHeight(s)) / RowHeight(s), 1);
    // An empty list keeps the height of one row instead of shrinking to its border.
    return std::max(std::min(fit, RowCount(s)), 1);
}

void Invalidate(HWND window)
{
    if (window != nullptr)
        combolook::ComboInvalidate(window);
}

// Sends one notification to the parent and waits for it. The parent's code runs inside this call
// and may change the rows or destroy the box, so callers look the state up again afterwards.
void Notify(HWND combo, uint32_t code)
{
    HWND parent = GetParent(combo);
    if (parent == nullptr)
        return;
    // The id is cut to 16 bits because the code takes the upper half: id 5 with kCbnSelChange (1)
    // gives 0x10005.
    auto id = static_cast<uint32_t>(GetWindowLongPtr(combo, kGwlpId)) & 0xFFFF;
    (void)SendMessage(parent, kMsgCommand, static_cast<WPARAM>(id | (code << 16)), reinterpret_cast<LPARAM>(combo));
}

// Bounded read of a zero-terminated text; false when it runs past the most.
bool ReadBounded(const char16_t* text, size_t most, std::u16string& out)
{
    out.clear();
    // Null reads as an empty text, so adding a null string inserts an empty row.
    if (text == nullptr)
        return true;
    size_t n = 0;
    while (text[n] != 0) {
        // A text of exactly most units passes. One unit more fails here, and nothing past
        // text[most] is read.
        if (++n > most)
            return false;
    }
    out.assign(text, n);
    return true;
}

// The client area without the drop button: a client 100 pixels wide gives a field 83 wide. The
// width never goes below 0, and a window that cannot be measured gives an empty rectangle.
Rect FieldRect(HWND combo)
{
    Rect client;
    if (!GetClientRect(combo, client))
        return Rect{};
    return Rect{0, 0, std::max(client.right - kComboButtonWidth, 0), client.bottom};
}

Rect EditRect(HWND combo)
{
    Rect field = FieldRect(combo);
    // The lower bounds of 5 keep the child at least 3 by 4 pixels in a tiny box, so that the point
    // (4, 4) still falls inside it.
    return Rect{2, 1, std::max(field.right - 1, 5), std::max(field.bottom - 1, 5)};
}

// ---- the edit child's text ----

void PutEditText(HWND combo, const std::u16string& text)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr || s->edit == nullptr)
        return;
    HWND edit = s->edit;
    // The edit child reports a text set by message as a change as well; a count above 0 makes
    // OnCommand drop that report.
    ++s->quietText;
    (void)SendMessage(edit, kMsgSetText, 0, reinterpret_cast<LPARAM>(text.c_str()));
    (void)SendMessage(edit, kEmSetSel, 0, static_cast<LPARAM>(-1));
    // The sends may have destroyed the box, so the count is taken back only on a state found anew.
    if (ComboState* again = ComboOf(combo))
        --again->quietText;
}

// Reads the child's text in two steps, length then content. Both answers are clamped, so an odd
// length can neither allocate beyond kMaxEditUnits + 1 units nor resize the string past its
// buffer.
std::u16string EditText(HWND edit)
{
    LRESULT length = SendMessage(edit, kMsgGetTextLength, 0, 0);
    std::u16string text(static_cast<size_t>(std::clamp<LRESULT>(length, 0, kMaxEditUnits)) + 1, u'\0');
    LRESULT got = SendMessage(edit, kMsgGetText, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, static_cast<LRESULT>(text.size()) - 1)));
    return text;
}

// Puts the chosen row's text into the edit child, or clears the child when no row is chosen. Does
// nothing for a drop-down list.
void ShowChosenInEdit(HWND combo)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr || s->edit == nullptr)
        return;
    // A copy, because the sends in PutEditText run other code while the text is in use, and the
    // rows may change meanwhile.
    std::u16string text = s->chosen >= 0 && s->chosen < RowCount(*s) ? s->rows[s->chosen].text : std::u16string();
    PutEditText(combo, text);
}

// ---- the dropped list ----

void KeepHighlightShown(ComboState& s)
{
    int32_t visible = VisibleRows(s);
    int32_t count = RowCount(s);
    if (s.chosen >= 0) {
        if (s.chosen < s.topRow)
            s.topRow = s.chosen;
        if (s.chosen >= s.topRow + visible)
            s.topRow = s.chosen - visible + 1;
    }
    // Also covers rows having been deleted: with 10 rows and 4 visible topRow is at most 6, and it
    // is 0 when all rows fit.
    s.topRow = std::clamp(s.topRow, 0, std::max(count - visible, 0));
}

// Brings the list window in line with the state: scroll position, place below the box, width and
// height. Whatever changes rows, highlight, row height or the box's place while dropped calls it;
// when this box has no list open it does nothing.
void PlaceList(HWND combo)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr || g_dropped.combo != combo || g_dropped.list == nullptr)
        return;
    Rect r;
    if (!GetWindowRect(combo, r))
        return;
    KeepHighlightShown(*s);
    // The 2 is the list's border, one pixel above and one below: 4 rows of 18 pixels make 74.
    int32_t height = VisibleRows(*s) * RowHeight(*s) + 2;
    (void)SetWindowPos(g_dropped.list, nullptr, r.left, r.bottom, r.right - r.left, height,
                       kSwpNoActivate | kSwpNoZOrder);
    Invalidate(g_dropped.list);
}

// The row under a point of the combo box's client, or kNoRow; inList tells whether
// the point lies over the list at all.
int32_t RowAt(HWND combo, const ComboState& s, LPARAM point, bool& inList)
{
    inList = false;
    if (g_dropped.combo != combo || g_dropped.list == nullptr)
        return kNoRow;
    // Both halves are read as signed 16-bit values: under capture the mouse may be left of or
    // above the box, and 0xFFFE must then mean -2.
    Point p{static_cast<int16_t>(point & 0xFFFF), static_cast<int16_t>((point >> 16) & 0xFFFF)};
    (void)ClientToScreen(combo, p);
    (void)ScreenToClient(g_dropped.list, p);
    Rect client;
    if (!GetClientRect(g_dropped.list, client))
        return kNoRow;
    // The one-pixel border counts as part of the list although no row lies there, so a press on it
    // does not cancel as a press outside would.
    if (p.x < client.left - 1 || p.x > client.right || p.y < client.top - 1 || p.y > client.bottom)
        return kNoRow;
    inList = true;
    if (p.x < client.left || p.x >= client.right || p.y < client.top || p.y >= client.bottom)
        return kNoRow;
    // With topRow 4 and rows of 18 pixels, y 40 is 4 + 2 = row 6. Space below the last row gives
    // kNoRow.
    int32_t row = s.topRow + p.y / RowHeight(s);
    return row < RowCount(s) ? row : kNoRow;
}

bool InField(HWND combo, LPARAM point)
{
    Rect client;
    if (!GetClientRect(combo, client))
        return false;
    int32_t x = static_cast<int16_t>(point & 0xFFFF), y = static_cast<int16_t>((point >> 16) & 0xFFFF);
    return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

// Declared ahead because DropList calls it, while its body needs Cancel, which is defined further
// down.
void CloseAnyOtherList(HWND combo);

// Opens the list in a fixed order: close any other list, tell the parent, remember the edit text,
// create the window, then mark the state and take the capture. The parent may fill the rows in
// kCbnDropDown, so nothing that depends on them is worked out before that notification.
void DropList(HWND combo)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr || s->dropped || !IsWindowEnabled(combo))
        return;
    CloseAnyOtherList(combo);
    Notify(combo, kCbnDropDown);
    s = ComboOf(combo);
    // The parent may have destroyed this box, dropped it already or dropped another one while
    // handling the notification. In each case this attempt ends here, which keeps at most one list
    // open.
    if (s == nullptr || s->dropped || g_dropped.combo != nullptr)
        return;
    // Read before any highlight can overwrite it; Cancel puts this text back.
    std::u16string textNow = s->edit != nullptr ? EditText(s->edit) : std::u16string();
    s = ComboOf(combo);
    Rect r;
    if (s == nullptr || !GetWindowRect(combo, r))
        return;
    s->textAtDrop = std::move(textNow);
    // Created hidden and one row high; PlaceList gives it its real size once g_dropped names it.
    // The box is its owner, and the styles keep it from taking the activation.
    HWND list = CreateWindowEx(kWsExToolWindow | kWsExNoActivate, kComboListClassName, u"", kWsPopup | kWsBorder,
                               r.left, r.bottom, r.right - r.left, RowHeight(*s) + 2, combo, 0, nullptr, nullptr);
    s = ComboOf(combo);
    if (s == nullptr) {
        // Destroys a window of ours; one already gone needs nothing more.
        if (list != nullptr)
            (void)DestroyWindow(list);
        return;
    }
    // From here on Accept, Cancel and the key and mouse handling treat the list as open. This
    // precedes PlaceList and SetCapture, as both lead to code that reads the state.
    s->dropped = true;
    s->chosenAtDrop = s->chosen;
    // Starts from the top on each drop; PlaceList then scrolls down if the chosen row would not
    // show.
    s->topRow = 0;
    g_dropped = {combo, list};
    PlaceList(combo);
    if (list != nullptr)
        (void)ShowWindow(list, kSwShowNoActivate);
    // The list never has the focus or the capture itself: mouse messages come to the box, and
    // RowAt translates their points into the list.
    if (GetCapture() != combo)
        (void)SetCapture(combo);
    Invalidate(combo);
}

// Hides the list; the state says closed from here on.
void HideList(HWND combo)
{
    ComboState* s = ComboOf(combo);
    if (s != nullptr) {
        // Cleared before anything is destroyed or released, so that messages arriving during those
        // calls already see a closed box and do not cancel it a second time.
        s->dropped = false;
        s->pressing = false;
    }
    HWND list = g_dropped.combo == combo ? g_dropped.list : nullptr;
    // Forgotten before the window is destroyed, so PaintList and RowAt no longer use a list that
    // is going away. The handle needed for that is kept in the local.
    if (g_dropped.combo == combo)
        g_dropped = {};
    // Destroys a window of ours; one already gone needs nothing more.
    if (list != nullptr)
        (void)DestroyWindow(list);
    if (GetCapture() == combo) {
        if (ComboState* again = ComboOf(combo))
            again->releasingCapture = true;
        (void)ReleaseCapture();
        if (ComboState* again = ComboOf(combo))
            again->releasingCapture = false;
    }
    Invalidate(combo);
}

// Closes the list and keeps the highlighted row. The edit child gets the row's text before
// kCbnCloseUp, so a parent that reads the text in that notification sees the new one.
void Accept(HWND combo)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr || !s->dropped)
        return;
    Notify(combo, kCbnSelEndOk);
    s = ComboOf(combo);
    if (s == nullptr)
        return;
    // Kept in a local because the parent may drop the list again while handling kCbnCloseUp, which
    // would overwrite chosenAtDrop.
    int32_t atDrop = s->chosenAtDrop;
    HideList(combo);
    ShowChosenInEdit(combo);
    Notify(combo, kCbnCloseUp);
    s = ComboOf(combo);
    if (s != nullptr && s->chosen != atDrop)
        Notify(combo, kCbnSelChange);
}

// Closes the list and restores what was there at the drop. Row and text go back first, so the
// parent already finds the old choice when it asks during kCbnSelEndCancel.
void Cancel(HWND combo)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr || !s->dropped)
        return;
    s->chosen = s->chosenAtDrop;
    // A copy of the text, as the state that holds textAtDrop could vanish while the edit child
    // handles the messages.
    if (s->edit != nullptr)
        PutEditText(combo, std::u16string(s->textAtDrop));
    Notify(combo, kCbnSelEndCancel);
    HideList(combo);
    Notify(combo, kCbnCloseUp);
}

void CloseAnyOtherList(HWND combo)
{
    HWND other = g_dropped.combo;
    if (other != nullptr && other != combo) {
        // A box that still has its state is cancelled properly, notifications included. One whose
        // state is gone can only be forgotten.
        if (ComboOf(other) != nullptr)
            Cancel(other);
        else
            g_dropped = {};
    }
}

// Moves the highlight of the open list; kCbnSelChange when it moved.
void Highlight(HWND combo, int32_t row)
{
    ComboState* s = ComboOf(combo);
    // Rows out of range, kNoRow among them, are ignored, so callers may pass the result of
    // RowForKey unchecked. Stopping on the same row keeps mouse moves within one row from sending
    // repeated notifications.
    if (s == nullptr || row < 0 || row >= RowCount(*s) || row == s->chosen)
        return;
    s->chosen = row;
    PlaceList(combo);
    if (IsEditable(combo))
        ShowChosenInEdit(combo);
    Invalidate(combo);
    Notify(combo, kCbnSelChange);
}

// The row a navigation key leads to from the current one, or kNoRow for none.
int32_t RowForKey(const ComboState& s, uint32_t key)
{
    int32_t count = RowCount(s);
    if (count == 0)
        return kNoRow;
    // One row less than shown, so that a row of the old page stays in view, but at least 1 so that
    // the key still moves in a one-row list.
    int32_t page = std::max(VisibleRows(s) - 1, 1);
    int32_t at = s.chosen;
    switch (key) {
        case kVkUp:
        case kVkLeft: return at < 0 ? 0 : std::max(at - 1, 0);
        case kVkDown:
        case kVkRight: return at < 0 ? 0 : std::min(at + 1, count - 1);
        case kComboVkHome: return 0;
        case kComboVkEnd: return count - 1;
        case kComboVkPrior: return at < 0 ? 0 : std::max(at - page, 0);
        case kComboVkNext: return at < 0 ? 0 : std::min(at + page, count - 1);
        default: return kNoRow;
    }
}

// A key on the closed box chooses another row at once.
void ChooseByKey(HWND combo, uint32_t key)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr)
        return;
    int32_t row = RowForKey(*s, key);
    if (row == kNoRow || row == s->chosen)
        return;
    // The choice and the edit text are in place before the two notifications, so the parent reads
    // the new row in both.
    s->chosen = row;
    ShowChosenInEdit(combo);
    Invalidate(combo);
    Notify(combo, kCbnSelEndOk);
    Notify(combo, kCbnSelChange);
}

bool AltHeld()
{
    return (GetKeyState(kVkMenu) & 0x8000) != 0;
}

// Keys of the box (its own, or those its edit child passes): answers whether used.
bool ComboKeyDown(HWND combo, uint32_t key, bool system, bool fromEdit)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr)
        return false;
    // A system key-down counts as Alt held, whatever GetKeyState says.
    bool alt = system || AltHeld();
    if (s->dropped) {
        if (key == kVkF4 || (alt && (key == kVkUp || key == kVkDown))) {
            Accept(combo);
            return true;
        }
        // From the edit child Return and Escape are not taken here but at their characters, in
        // ComboEditWindowProc. Closing on the key-down would let the character that follows reach
        // the edit text, as the list would be closed by then.
        if (!fromEdit && key == kVkReturn) {
            Accept(combo);
            return true;
        }
        if (!fromEdit && key == kVkEscape) {
            Cancel(combo);
            return true;
        }
        // In an editable box these keys belong to the caret, with the list open as well as closed.
        if (fromEdit && (key == kVkLeft || key == kVkRight || key == kComboVkHome || key == kComboVkEnd))
            return false;
        int32_t row = RowForKey(*s, key);
        // With rows present, kNoRow means the key does not navigate. In an empty list it comes for
        // every key, so the vertical keys are named to be used up even there; Highlight then
        // ignores the missing row.
        if (row == kNoRow && key != kVkUp && key != kVkDown && key != kComboVkPrior && key != kComboVkNext)
            return false;
        Highlight(combo, row);
        return true;
    }
    // Normal: F4 or Alt+Down opens. Extended: Down opens with or without Alt, and F4 falls through
    // unused.
    if ((key == kVkF4 && !s->extendedUi) || (key == kVkDown && (alt || s->extendedUi))) {
        DropList(combo);
        return true;
    }
    // Other Alt combinations are left to the default handling, so Alt+Up on a closed box does not
    // change the row.
    if (alt)
        return false;
    if (fromEdit && (key == kVkLeft || key == kVkRight || key == kComboVkHome || key == kComboVkEnd))
        return false;
    // The same rule as for the open list: a navigation key is used up even when there is no row to
    // go to.
    if (RowForKey(*s, key) == kNoRow && key != kVkUp && key != kVkDown && key != kVkLeft && key != kVkRight &&
        key != kComboVkPrior && key != kComboVkNext && key != kComboVkHome && key != kComboVkEnd)
        return false;
    ChooseByKey(combo, key);
    return true;
}

// ---- painting ----

void DrawItemRecord(HWND combo, Handle dc, int32_t row, uint32_t state, const Rect& rect)
{
    ComboState* s = ComboOf(combo);
    HWND parent = GetParent(combo);
    if (s == nullptr || parent == nullptr)
        return;
    auto id = static_cast<uint32_t>(GetWindowLongPtr(combo, kGwlpId));
    DrawItemStruct draw{kOdtComboBox,
                        id,
                        static_cast<uint32_t>(row),
                        kOdaDrawEntire,
                        state,
                        combo,
                        dc,
                        rect,
                        row >= 0 && row < RowCount(*s) ? s->rows[row].data : 0};
    (void)SendMessage(parent, kMsgDrawItem, id, reinterpret_cast<LPARAM>(&draw));
}

// Draws the raised drop button at the right end of the client area, two rings deep, with the arrow
// on top.
void DrawButton(Handle dc, const Rect& client, bool enabled)
{
    Rect button{std::max(client.right - kComboButtonWidth, 0), 0, client.right, client.bottom};
    combolook::ComboFill(dc, button, kColorBtnFace);
    // The classic raised button: an outer ring light above and left, dark shadow below and
    // right, an inner ring highlight and shadow; the far lines own the corners.
    const auto ring = [&](const Rect& r, int topLeft, int bottomRight) {
        // A ring needs at least 2 pixels each way; in a smaller button it is left out.
        if (r.right - r.left < 2 || r.bottom - r.top < 2)
            return;
        // Both light lines stop one pixel short of the far corner; the dark lines are drawn over
        // their full length and so own those corners.
        combolook::ComboFill(dc, Rect{r.left, r.top, r.right - 1, r.top + 1}, topLeft);
        combolook::ComboFill(dc, Rect{r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
        combolook::ComboFill(dc, Rect{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
        combolook::ComboFill(dc, Rect{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
    };
    ring(button, kColor3dLight, kColor3dDkShadow);
    ring(Rect{button.left + 1, button.top + 1, button.right - 1, button.bottom - 1}, kColorBtnHighlight,
         kColorBtnShadow);
    // For a client 100 pixels wide the button starts at 83 and cx is 83 + 8 - 1 = 90, so the top
    // arrow line covers 87 to 93.
    int32_t cx = button.left + kComboButtonWidth / 2 - 1;
    int32_t top = (client.bottom - 4) / 2;
    for (int32_t i = 0; i < 4; ++i) {
        // Half widths 3, 2, 1 and 0 give lines of 7, 5, 3 and 1 pixels.
        int32_t half = 3 - i;
        combolook::ComboFill(dc, Rect{cx - half, top + i, cx + half + 1, top + i + 1},
                             enabled ? kColorBtnText : kColorGrayText);
    }
}

// Paints the button and the closed field. The callback uses a state looked up anew instead of the
// outer one, since BeginPaint lies between the two.
void PaintCombo(HWND combo)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr) {
        (void)DefWindowProc(combo, kMsgPaint, 0, 0);
        return;
    }
    combolook::ComboPaint(combo, s->font, [combo](Handle dc) {
        ComboState* st = ComboOf(combo);
        if (st == nullptr)
            return;
        Rect client;
        if (!GetClientRect(combo, client))
            return;
        bool enabled = IsWindowEnabled(combo);
        DrawButton(dc, client, enabled);
        Rect field = FieldRect(combo);
        combolook::ComboFill(dc, field, enabled ? kColorWindow : kColorBtnFace);
        // The edit child draws the text, so an editable box is finished after the fill.
        if (IsEditable(combo))
            return;
        // While the list is open its lit row shows the focus, so the field is drawn plain.
        bool focusLook = st->focused && !st->dropped && enabled;
        // One pixel inside the field on each side; the lower bounds make it empty, not inverted,
        // in a very small box.
        Rect inner{1, 1, std::max(field.right - 1, 1), std::max(field.bottom - 1, 1)};
        if (IsOwnerDrawn(combo)) {
            uint32_t state =
                uint32_t{kOdsComboBoxEdit} | (focusLook ? kFocusedRow : 0u) | (enabled ? 0u : uint32_t{kOdsDisabled});
            DrawItemRecord(combo, dc, st->chosen, state, inner);
            return;
        }
        if (focusLook)
            combolook::ComboFill(dc, inner, kColorHighlight);
        if (st->chosen >= 0 && st->chosen < RowCount(*st))
            combolook::ComboText(dc, Rect{inner.left + 2, inner.top, inner.right, inner.bottom},
                                 st->rows[st->chosen].text,
                                 !enabled ? kColorGrayText : (focusLook ? kColorHighlightText : kColorWindowText));
        if (focusLook)
            combolook::ComboFocusRect(dc, inner);
    });
}

// Paints the open list from the state of the box it belongs to; the list window itself has none. A
// list g_dropped no longer names goes to DefWindowProc.
void PaintList(HWND list)
{
    HWND combo = g_dropped.list == list ? g_dropped.combo : nullptr;
    ComboState* s = combo != nullptr ? ComboOf(combo) : nullptr;
    if (s == nullptr) {
        (void)DefWindowProc(list, kMsgPaint, 0, 0);
        return;
    }
    combolook::ComboPaint(list, s->font, [combo, list](Handle dc) {
        ComboState* st = ComboOf(combo);
        Rect client;
        if (st == nullptr || !GetClientRect(list, client))
            return;
        combolook::ComboFill(dc, client, kColorWindow);
        bool owner = IsOwnerDrawn(combo);
        int32_t rowHeight = RowHeight(*st);
        // Fixed before the loop, as is rowHeight. The loop checks the row count again because an
        // owner-drawing parent may delete rows on the way.
        int32_t last = std::min(st->topRow + VisibleRows(*st), RowCount(*st));
        for (int32_t row = st->topRow; row < last; ++row) {
            st = ComboOf(combo);
            if (st == nullptr || row >= RowCount(*st))
                return;
            int32_t top = (row - st->topRow) * rowHeight;
            Rect r{0, top, client.right, top + rowHeight};
            bool lit = row == st->chosen;
            if (owner) {
                DrawItemRecord(combo, dc, row, lit ? kFocusedRow : 0u, r);
                continue;
            }
            combolook::ComboFill(dc, r, lit ? kColorHighlight : kColorWindow);
            combolook::ComboText(dc, Rect{r.left + 2, r.top, r.right, r.bottom}, st->rows[row].text,
                                 lit ? kColorHighlightText : kColorWindowText);
        }
    });
}

// ---- the edit child ----

bool IsOwnFamily(HWND combo, HWND other)
{
    if (other == combo)
        return true;
    ComboState* s = ComboOf(combo);
    return s != nullptr && other != nullptr && other == s->edit;
}

void FocusCame(HWND combo)
{
    ComboState* s = ComboOf(combo);
    // The box and its child can both report the focus; only the first report passes, so the parent
    // gets one kCbnSetFocus.
    if (s == nullptr || s->focused)
        return;
    s->focused = true;
    Invalidate(combo);
    Notify(combo, kCbnSetFocus);
}

void FocusLeft(HWND combo)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr || !s->focused)
        return;
    // Cancelled while focused is still set, so that the parent hears of the closing before
    // kCbnKillFocus.
    if (s->dropped)
        Cancel(combo);
    s = ComboOf(combo);
    if (s == nullptr)
        return;
    s->focused = false;
    Invalidate(combo);
    Notify(combo, kCbnKillFocus);
}

// The combo box's own procedure under the edit child's: navigation keys, Return and
// Escape while dropped, and the focus of the pair.
LRESULT ComboEditWindowProc(HWND edit, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    HWND combo = GetParent(edit);
    ComboState* s = ComboOf(combo);
    // Covers a combo box without state and an edit child the box has not recorded; both get plain
    // edit behaviour.
    if (s == nullptr || s->edit != edit)
        return native::EditWindowProc(edit, message, wParam, lParam);
    switch (message) {
        case kMsgKeyDown:
        case kMsgSysKeyDown:
            if (ComboKeyDown(combo, static_cast<uint32_t>(wParam), message == kMsgSysKeyDown, true))
                return 0;
            break;
        case kMsgChar:
            // With the list closed these characters go on to the edit class like others.
            if (s->dropped && (wParam == u'\r' || wParam == kEscapeCharacter)) {
                if (wParam == u'\r')
                    Accept(combo);
                else
                    Cancel(combo);
                return 0;
            }
            break;
        case kMsgSetFocus: {
            // The edit class handles the focus change first, so the caret is already in place when
            // the parent is told.
            LRESULT r = native::EditWindowProc(edit, message, wParam, lParam);
            FocusCame(combo);
            return r;
        }
        case kMsgKillFocus: {
            LRESULT r = native::EditWindowProc(edit, message, wParam, lParam);
            if (!IsOwnFamily(combo, reinterpret_cast<HWND>(wParam)))
                FocusLeft(combo);
            return r;
        }
        // Asks a dialog to leave the arrow keys to this control, which needs Up and Down to move
        // through the rows.
        case kMsgGetDlgCode: return native::EditWindowProc(edit, message, wParam, lParam) | kDlgcWantArrows;
        default: break;
    }
    return native::EditWindowProc(edit, message, wParam, lParam);
}

// Creates the edit child and puts ComboEditWindowProc in front of the edit class's procedure. When
// creation fails s->edit stays null, and the text messages then answer as for a drop-down list.
void MakeEdit(HWND combo)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr)
        return;
    Rect r = EditRect(combo);
    uint32_t style =
        kWsChild | kWsVisible | ((ComboStyle(combo) & kCbsAutoHScroll) != 0 ? uint32_t{kEsAutoHScroll} : 0u);
    HWND edit = CreateWindowEx(0, kEditClassName, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, combo,
                               kComboEditId, nullptr, nullptr);
    s = ComboOf(combo);
    if (s == nullptr || edit == nullptr)
        return;
    // Recorded before the procedure is exchanged, because ComboEditWindowProc acts only for the
    // window it finds here.
    s->edit = edit;
    (void)SetWindowLongPtr(edit, kGwlpWndProc, reinterpret_cast<intptr_t>(&ComboEditWindowProc));
}

// ---- rows ----

LRESULT InsertRow(HWND combo, ComboState& s, WPARAM wParam, LPARAM lParam)
{
    // Cutting to 32 bits first makes both 0xFFFFFFFF and a 64-bit -1 come out as -1, the end of
    // the list.
    auto index = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    int32_t count = RowCount(s);
    if (index < -1 || index > count)
        return kCbErr;
    std::u16string text;
    if (!ReadBounded(reinterpret_cast<const char16_t*>(lParam), kMaxComboRowUnits, text))
        return kCbErrSpace;
    if (s.rows.size() >= kMaxComboRows || s.totalUnits + text.size() > kMaxComboTotalUnits)
        return kCbErrSpace;
    if (index == -1)
        index = count;
    s.totalUnits += text.size();
    s.rows.insert(s.rows.begin() + index, ComboRow{std::move(text), 0});
    // A row inserted at or above the chosen one pushes it down: with row 2 chosen, inserting at 1
    // or 2 makes it 3. kNoRow stays, as index is at least 0 here.
    if (s.chosen >= index)
        ++s.chosen;
    if (s.dropped && s.chosenAtDrop >= index)
        ++s.chosenAtDrop;
    if (s.dropped)
        PlaceList(combo);
    return index;
}

LRESULT DeleteRow(HWND combo, ComboState& s, WPARAM wParam)
{
    auto index = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    if (index < 0 || index >= RowCount(s))
        return kCbErr;
    s.totalUnits -= s.rows[index].text.size();
    s.rows.erase(s.rows.begin() + index);
    // With index 2, a stored row 5 becomes 4, row 2 becomes kNoRow, and row 1 or kNoRow stays.
    auto shift = [index](int32_t& row) {
        if (row == index)
            row = kNoRow;
        else if (row > index)
            --row;
    };
    shift(s.chosen);
    shift(s.chosenAtDrop);
    if (s.dropped)
        PlaceList(combo);
    Invalidate(combo);
    return RowCount(s);
}

// Answers kCbErr for any index out of range, including -1, yet still clears the choice then. While
// dropped only the highlight changes; chosenAtDrop stays, so a cancel undoes it.
LRESULT SetChosen(HWND combo, ComboState& s, WPARAM wParam)
{
    auto index = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    bool valid = index >= 0 && index < RowCount(s);
    s.chosen = valid ? index : kNoRow;
    if (s.dropped)
        PlaceList(combo);
    Invalidate(combo);
    ShowChosenInEdit(combo);
    return valid ? index : kCbErr;
}

// Folds only the letters A to Z; other letters must match exactly, including accented ones that
// differ only in case.
bool SameIgnoringCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Visits each row once, starting after the given one and wrapping round: with 5 rows and a start
// of 2 the order is 3, 4, 0, 1, 2. The start row comes last, so a lone match is found again.
LRESULT FindExact(const ComboState& s, WPARAM wParam, LPARAM lParam)
{
    std::u16string text;
    if (!ReadBounded(reinterpret_cast<const char16_t*>(lParam), kMaxComboRowUnits, text))
        return kCbErr;
    int32_t count = RowCount(s);
    auto after = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    // May equal count when the last row is given; the remainder in the loop brings it back to 0.
    // With no rows the loop does not run, so there is no division by 0.
    int32_t start = after < 0 || after >= count ? 0 : after + 1;
    for (int32_t i = 0; i < count; ++i) {
        int32_t row = (start + i) % count;
        if (SameIgnoringCase(s.rows[row].text, text))
            return row;
    }
    return kCbErr;
}

// Sets only the height. The call passes through OnWindowPosChanging, but the closed height has no
// room for a row, so droppedHeight is untouched.
void ResizeToClosed(HWND combo)
{
    ComboState* s = ComboOf(combo);
    Rect r;
    if (s == nullptr || !GetWindowRect(combo, r))
        return;
    (void)SetWindowPos(combo, nullptr, 0, 0, r.right - r.left, ClosedHeight(*s),
                       kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
}

void PlaceEdit(HWND combo)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr || s->edit == nullptr)
        return;
    Rect r = EditRect(combo);
    (void)SetWindowPos(s->edit, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       kSwpNoZOrder | kSwpNoActivate);
}

// Passes a message to the edit child and answers its result, or without when the box has no child.
LRESULT ToEdit(HWND combo, uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT without)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr || s->edit == nullptr)
        return without;
    return SendMessage(s->edit, message, wParam, lParam);
}

// Handles presses, moves and releases for the field and the open list alike, as the capture brings
// the list's mouse input here. The pressing flag links a press to its release, so one movement can
// open the list, drag to a row and accept it.
LRESULT OnMouse(HWND combo, uint32_t message, LPARAM lParam)
{
    ComboState* s = ComboOf(combo);
    if (s == nullptr)
        return 0;
    bool inList = false;
    int32_t row = RowAt(combo, *s, lParam, inList);
    bool onField = InField(combo, lParam);
    int32_t x = static_cast<int16_t>(lParam & 0xFFFF);
    switch (message) {
        case kMsgLButtonDown:
        case kMsgLButtonDblClk:
            if (!s->dropped) {
                // Presses in an editable box's field are for the edit child; here only the button
                // part opens the list.
                bool onButton = x >= FieldRect(combo).right;
                if (!onField || (IsEditable(combo) && !onButton))
                    return 0;
                if (IsEditable(combo)) {
                    if (GetFocus() != s->edit)
                        (void)SetFocus(s->edit);
                } else if (GetFocus() != combo) {
                    (void)SetFocus(combo);
                }
                DropList(combo);
                // Set after DropList, on a fresh state, and only when the list really opened; a
                // disabled box stays closed.
                if (ComboState* again = ComboOf(combo); again != nullptr && again->dropped)
                    again->pressing = true;
                return 0;
            }
            if (inList) {
                // A press on the border also counts, but with no row under the mouse at release
                // nothing is accepted and the list stays open.
                s->pressing = true;
                if (row != kNoRow)
                    Highlight(combo, row);
                return 0;
            }
            // Neither on the list nor its border. A press on the field ends here too, so a second
            // press on the button closes the list instead of opening it again.
            Cancel(combo);
            return 0;
        case kMsgMouseMove:
            if (s->dropped && row != kNoRow)
                Highlight(combo, row);
            return 0;
        case kMsgLButtonUp:
            if (!s->dropped || !s->pressing)
                return 0;
            // Cleared even without a row: after the press that opened the list is released over
            // the field, only a new press can lead to an accept.
            s->pressing = false;
            if (row != kNoRow) {
                // The row under the mouse is the one accepted, even when the parent moved
                // the highlight off it meanwhile; taking it back says nothing.
                if (row != s->chosen) {
                    s->chosen = row;
                    PlaceList(combo);
                    if (IsEditable(combo))
                        ShowChosenInEdit(combo);
                }
                Accept(combo);
            }
            return 0;
        default: return 0;
    }
}

// ---- message handlers: one per message or group, each answering as the class does ----

using ComboHandler = LRESULT (*)(HWND combo, ComboState& s, uint32_t message, WPARAM wParam, LPARAM lParam);

LRESULT OnCreate(HWND combo, ComboState& s, uint32_t, WPARAM, LPARAM lParam)
{
    const auto* cs = reinterpret_cast<const CreateStruct*>(lParam);
    // The creation height is the dropped height. It is stored first because ResizeToClosed is
    // about to replace the window's own height.
    s.droppedHeight = std::clamp(cs != nullptr ? cs->cy : 0, 0, kMaxDroppedHeight);
    if (IsEditable(combo))
        MakeEdit(combo);
    ResizeToClosed(combo);
    // Places the child explicitly, since its first rectangle was computed before the window took
    // its closed height, and a resize that changes nothing may bring no kMsgSize.
    PlaceEdit(combo);
    return 0;
}

// Corrects a requested size before it takes effect, so the window keeps its closed height. With a
// closed height of 24 and rows of 18, a height of 120 becomes the dropped height while 30 is
// ignored; the window is 24 high either way.
LRESULT OnWindowPosChanging(HWND, ComboState& s, uint32_t, WPARAM, LPARAM lParam)
{
    auto* pos = reinterpret_cast<WindowPos*>(lParam);
    if (pos != nullptr && (pos->flags & kSwpNoSize) == 0) {
        int32_t closed = ClosedHeight(s);
        // A height with room for a row below the field is a new dropped height;
        // a pane's own height (the closed one, or a little more) is not.
        if (pos->cy >= closed + RowHeight(s))
            s.droppedHeight = std::min(pos->cy, kMaxDroppedHeight);
        pos->cy = closed;
    }
    return 0;
}

LRESULT OnSize(HWND combo, ComboState& s, uint32_t, WPARAM, LPARAM)
{
    PlaceEdit(combo);
    if (s.dropped)
        PlaceList(combo);
    Invalidate(combo);
    return 0;
}

LRESULT OnMove(HWND combo, ComboState& s, uint32_t, WPARAM, LPARAM)
{
    if (s.dropped)
        PlaceList(combo);
    return 0;
}

// Hiding the box cancels an open list, which as a pop-up window of its own would otherwise stay on
// the screen.
LRESULT OnShowWindow(HWND combo, ComboState& s, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (wParam == 0 && s.dropped)
        Cancel(combo);
    return DefWindowProc(combo, message, wParam, lParam);
}

LRESULT OnPaint(HWND combo, ComboState&, uint32_t, WPARAM, LPARAM)
{
    PaintCombo(combo);
    return 0;
}

LRESULT OnEraseBackground(HWND, ComboState&, uint32_t, WPARAM, LPARAM)
{
    // Claims the background as erased: PaintCombo fills both field and button, and an erase before
    // it would only flicker.
    return 1;
}

LRESULT OnGetDlgCode(HWND, ComboState&, uint32_t, WPARAM, LPARAM)
{
    return kDlgcWantArrows | kDlgcWantChars;
}

LRESULT OnSetFont(HWND combo, ComboState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    s.font = reinterpret_cast<Handle>(wParam);
    // The child gets the font before the resize, which may move it to a new rectangle.
    if (s.edit != nullptr)
        (void)SendMessage(s.edit, kMsgSetFont, wParam, lParam);
    ResizeToClosed(combo);
    if (lParam != 0)
        Invalidate(combo);
    return 0;
}

LRESULT OnGetFont(HWND, ComboState& s, uint32_t, WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>(s.font);
}

LRESULT OnEnable(HWND combo, ComboState& s, uint32_t, WPARAM wParam, LPARAM)
{
    // An open list is cancelled first, while the edit child can still take its old text back.
    if (wParam == 0 && s.dropped)
        Cancel(combo);
    if (ComboState* again = ComboOf(combo); again != nullptr && again->edit != nullptr)
        (void)EnableWindow(again->edit, wParam != 0);
    Invalidate(combo);
    return 0;
}

LRESULT OnSetFocus(HWND combo, ComboState& s, uint32_t, WPARAM, LPARAM)
{
    // The focus moves straight on to the edit child. FocusCame then runs from ComboEditWindowProc,
    // not from here.
    if (s.edit != nullptr) {
        (void)SetFocus(s.edit);
        return 0;
    }
    FocusCame(combo);
    return 0;
}

LRESULT OnKillFocus(HWND combo, ComboState&, uint32_t, WPARAM wParam, LPARAM)
{
    if (!IsOwnFamily(combo, reinterpret_cast<HWND>(wParam)))
        FocusLeft(combo);
    return 0;
}

LRESULT OnCaptureChanged(HWND combo, ComboState& s, uint32_t, WPARAM, LPARAM lParam)
{
    // Another window taking the capture closes the list. A change that names the box itself, or
    // our own release, does not.
    if (s.dropped && !s.releasingCapture && reinterpret_cast<HWND>(lParam) != combo)
        Cancel(combo);
    return 0;
}

LRESULT OnMouseMessage(HWND combo, ComboState&, uint32_t message, WPARAM, LPARAM lParam)
{
    return OnMouse(combo, message, lParam);
}

LRESULT OnKeyDown(HWND combo, ComboState&, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (ComboKeyDown(combo, static_cast<uint32_t>(wParam), message == kMsgSysKeyDown, false))
        return 0;
    return DefWindowProc(combo, message, wParam, lParam);
}

LRESULT OnChar(HWND, ComboState&, uint32_t, WPARAM, LPARAM)
{
    // Characters are swallowed: a drop-down list acts on the key-downs and does not search its
    // rows.
    return 0;
}

LRESULT OnCommand(HWND combo, ComboState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    // Only changes of our own edit child that the box did not cause itself are passed on. Both
    // notifications come from the one kEnChange, so the text has already changed at
    // kCbnEditUpdate.
    if (s.edit != nullptr && reinterpret_cast<HWND>(lParam) == s.edit && (wParam >> 16) == kEnChange &&
        s.quietText == 0) {
        Notify(combo, kCbnEditUpdate);
        Notify(combo, kCbnEditChange);
    }
    return 0;
}

LRESULT OnSetText(HWND combo, ComboState& s, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (s.edit == nullptr)
        return kCbErr;
    // The same silent write as in PutEditText, but with the caller's message and without selecting
    // the text.
    ++s.quietText;
    HWND edit = s.edit;
    LRESULT r = SendMessage(edit, message, wParam, lParam);
    if (ComboState* again = ComboOf(combo))
        --again->quietText;
    return r;
}

// kMsgGetText and kMsgGetTextLength: the edit child's text, or the chosen row's.
LRESULT OnGetText(HWND, ComboState& s, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (s.edit != nullptr)
        return SendMessage(s.edit, message, wParam, lParam);
    std::u16string text = s.chosen >= 0 ? s.rows[s.chosen].text : std::u16string();
    if (message == kMsgGetTextLength)
        return static_cast<LRESULT>(text.size());
    auto* buffer = reinterpret_cast<char16_t*>(lParam);
    if (buffer == nullptr || wParam == 0)
        return 0;
    // One unit is kept for the ending zero: "Green" with room for 4 gives "Gre" and the answer 3.
    size_t n = std::min<size_t>(text.size(), wParam - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<LRESULT>(n);
}

// Cut, copy, paste, clear and undo go to the edit child.
LRESULT OnClipboard(HWND combo, ComboState&, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return ToEdit(combo, message, wParam, lParam, 0);
}

LRESULT OnGetEditSel(HWND combo, ComboState&, uint32_t, WPARAM wParam, LPARAM lParam)
{
    return ToEdit(combo, kEmGetSel, wParam, lParam, kCbErr);
}

LRESULT OnSetEditSel(HWND, ComboState& s, uint32_t, WPARAM, LPARAM lParam)
{
    auto start = static_cast<int32_t>(static_cast<int16_t>(lParam & 0xFFFF));
    // Sign extension turns 0xFFFF into -1, so an lParam of 0xFFFF0000 means from 0 to the end of
    // the text.
    auto end = static_cast<int32_t>(static_cast<int16_t>((lParam >> 16) & 0xFFFF));
    if (s.edit == nullptr)
        return kCbErr;
    (void)SendMessage(s.edit, kEmSetSel, static_cast<WPARAM>(static_cast<uint32_t>(start)), static_cast<LPARAM>(end));
    return 1;
}

LRESULT OnLimitText(HWND, ComboState& s, uint32_t, WPARAM wParam, LPARAM)
{
    if (s.edit == nullptr)
        return kCbErr;
    (void)SendMessage(s.edit, kEmLimitText, wParam, 0);
    return 1;
}

LRESULT OnAddString(HWND combo, ComboState& s, uint32_t, WPARAM, LPARAM lParam)
{
    return InsertRow(combo, s, static_cast<WPARAM>(-1), lParam);
}

LRESULT OnInsertString(HWND combo, ComboState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    return InsertRow(combo, s, wParam, lParam);
}

LRESULT OnDeleteString(HWND combo, ComboState& s, uint32_t, WPARAM wParam, LPARAM)
{
    return DeleteRow(combo, s, wParam);
}

LRESULT OnGetCount(HWND, ComboState& s, uint32_t, WPARAM, LPARAM)
{
    return RowCount(s);
}

LRESULT OnGetCurSel(HWND, ComboState& s, uint32_t, WPARAM, LPARAM)
{
    return s.chosen >= 0 ? s.chosen : kCbErr;
}

LRESULT OnSetCurSel(HWND combo, ComboState& s, uint32_t, WPARAM wParam, LPARAM)
{
    return SetChosen(combo, s, wParam);
}

// The row wParam names, or kNoRow when there is none such.
int32_t RowOfParam(const ComboState& s, WPARAM wParam)
{
    auto index = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    return index >= 0 && index < RowCount(s) ? index : kNoRow;
}

LRESULT OnGetRowTextLength(HWND, ComboState& s, uint32_t, WPARAM wParam, LPARAM)
{
    int32_t row = RowOfParam(s, wParam);
    return row != kNoRow ? static_cast<LRESULT>(s.rows[row].text.size()) : kCbErr;
}

LRESULT OnGetRowText(HWND, ComboState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    int32_t row = RowOfParam(s, wParam);
    auto* buffer = reinterpret_cast<char16_t*>(lParam);
    if (row == kNoRow || buffer == nullptr)
        return kCbErr;
    const std::u16string& text = s.rows[row].text;
    // Copies the whole text, as the message carries no buffer size. The caller asks
    // kCbGetLbTextLen first; room for kMaxComboRowUnits + 1 units is enough for any row.
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<LRESULT>(text.size());
}

LRESULT OnResetContent(HWND combo, ComboState& s, uint32_t, WPARAM, LPARAM)
{
    s.rows.clear();
    s.totalUnits = 0;
    s.chosen = kNoRow;
    // Cleared as well, so that cancelling a list still open cannot bring back the index of a
    // removed row.
    s.chosenAtDrop = kNoRow;
    s.topRow = 0;
    if (s.dropped)
        PlaceList(combo);
    Invalidate(combo);
    PutEditText(combo, std::u16string());
    return 0;
}

LRESULT OnShowDropDown(HWND combo, ComboState& s, uint32_t, WPARAM wParam, LPARAM)
{
    if (wParam != 0) {
        DropList(combo);
    } else if (s.dropped) {
        // Hidden directly, by neither Accept nor Cancel, so the highlight stays the chosen row and
        // kCbnSelEndOk and kCbnSelEndCancel are not sent.
        HideList(combo);
        Notify(combo, kCbnCloseUp);
    }
    return 1;
}

LRESULT OnGetItemData(HWND, ComboState& s, uint32_t, WPARAM wParam, LPARAM)
{
    int32_t row = RowOfParam(s, wParam);
    return row != kNoRow ? static_cast<LRESULT>(s.rows[row].data) : kCbErr;
}

LRESULT OnSetItemData(HWND, ComboState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    int32_t row = RowOfParam(s, wParam);
    if (row == kNoRow)
        return kCbErr;
    s.rows[row].data = static_cast<uintptr_t>(lParam);
    return 0;
}

LRESULT OnGetDroppedControlRect(HWND combo, ComboState& s, uint32_t, WPARAM, LPARAM lParam)
{
    auto* out = reinterpret_cast<Rect*>(lParam);
    Rect r;
    if (out == nullptr || !GetWindowRect(combo, r))
        return kCbErr;
    *out = Rect{r.left, r.top, r.right, r.bottom + VisibleRows(s) * RowHeight(s) + 2};
    return 1;
}

// One height serves all rows, so any index from 0 up sets the same value and need not name an
// existing row. Only -1 means the field and resizes the window.
LRESULT OnSetItemHeight(HWND combo, ComboState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    auto index = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    if (lParam < 1 || lParam > kMaxItemHeight || index < -1)
        return kCbErr;
    if (index == -1) {
        s.fieldHeight = static_cast<int32_t>(lParam);
        ResizeToClosed(combo);
    } else {
        s.rowHeight = static_cast<int32_t>(lParam);
    }
    // Looked up again, as the resize sends messages. An open list must follow both a new row
    // height and a moved lower edge of the box.
    if (ComboState* again = ComboOf(combo); again != nullptr && again->dropped)
        PlaceList(combo);
    Invalidate(combo);
    return 0;
}

LRESULT OnGetItemHeight(HWND, ComboState& s, uint32_t, WPARAM wParam, LPARAM)
{
    auto index = static_cast<int32_t>(static_cast<uint32_t>(wParam));
    if (index < -1)
        return kCbErr;
    return index == -1 ? FieldHeight(s) : RowHeight(s);
}

LRESULT OnSetExtendedUi(HWND, ComboState& s, uint32_t, WPARAM wParam, LPARAM)
{
    s.extendedUi = wParam != 0;
    return 0;
}

LRESULT OnGetExtendedUi(HWND, ComboState& s, uint32_t, WPARAM, LPARAM)
{
    return s.extendedUi ? 1 : 0;
}

LRESULT OnGetDroppedState(HWND, ComboState& s, uint32_t, WPARAM, LPARAM)
{
    return s.dropped ? 1 : 0;
}

LRESULT OnFindStringExact(HWND, ComboState& s, uint32_t, WPARAM wParam, LPARAM lParam)
{
    return FindExact(s, wParam, lParam);
}

// Pairs a message with its handler; ComboMessage walks the table from the top and stops at the
// first match.
struct ComboRoute {
    uint32_t message;
    ComboHandler handler;
};

// The messages the class answers itself; every other goes to DefWindowProc.
constexpr ComboRoute kComboRoutes[] = {
    {kMsgCreate, &OnCreate},
    {kMsgWindowPosChanging, &OnWindowPosChanging},
    {kMsgSize, &OnSize},
    {kMsgMove, &OnMove},
    {kMsgShowWindow, &OnShowWindow},
    {kMsgPaint, &OnPaint},
    {kMsgEraseBkgnd, &OnEraseBackground},
    {kMsgGetDlgCode, &OnGetDlgCode},
    {kMsgSetFont, &OnSetFont},
    {kMsgGetFont, &OnGetFont},
    {kMsgEnable, &OnEnable},
    {kMsgSetFocus, &OnSetFocus},
    {kMsgKillFocus, &OnKillFocus},
    {kMsgCaptureChanged, &OnCaptureChanged},
    {kMsgLButtonDown, &OnMouseMessage},
    {kMsgLButtonDblClk, &OnMouseMessage},
    {kMsgLButtonUp, &OnMouseMessage},
    {kMsgMouseMove, &OnMouseMessage},
    {kMsgKeyDown, &OnKeyDown},
    {kMsgSysKeyDown, &OnKeyDown},
    {kMsgChar, &OnChar},
    {kMsgCommand, &OnCommand},
    {kMsgSetText, &OnSetText},
    {kMsgGetText, &OnGetText},
    {kMsgGetTextLength, &OnGetText},
    {kMsgCut, &OnClipboard},
    {kMsgCopy, &OnClipboard},
    {kMsgPaste, &OnClipboard},
    {kMsgClear, &OnClipboard},
    {kMsgUndo, &OnClipboard},
    {kCbGetEditSel, &OnGetEditSel},
    {kCbSetEditSel, &OnSetEditSel},
    {kCbLimitText, &OnLimitText},
    {kCbAddString, &OnAddString},
    {kCbInsertString, &OnInsertString},
    {kCbDeleteString, &OnDeleteString},
    {kCbGetCount, &OnGetCount},
    {kCbGetCurSel, &OnGetCurSel},
    {kCbSetCurSel, &OnSetCurSel},
    {kCbGetLbTextLen, &OnGetRowTextLength},
    {kCbGetLbText, &OnGetRowText},
    {kCbResetContent, &OnResetContent},
    {kCbShowDropDown, &OnShowDropDown},
    {kCbGetItemData, &OnGetItemData},
    {kCbSetItemData, &OnSetItemData},
    {kCbGetDroppedControlRect, &OnGetDroppedControlRect},
    {kCbSetItemHeight, &OnSetItemHeight},
    {kCbGetItemHeight, &OnGetItemHeight},
    {kCbSetExtendedUi, &OnSetExtendedUi},
    {kCbGetExtendedUi, &OnGetExtendedUi},
    {kCbGetDroppedState, &OnGetDroppedState},
    {kCbFindStringExact, &OnFindStringExact},
};

// One handler per message: a message listed twice would never reach its second.
constexpr bool kComboRoutesUnique()
{
    for (size_t i = 0; i < std::size(kComboRoutes); ++i)
        for (size_t j = i + 1; j < std::size(kComboRoutes); ++j)
            if (kComboRoutes[i].message == kComboRoutes[j].message)
                return false;
    return true;
}
// Makes a duplicate entry fail the build.
static_assert(kComboRoutesUnique());

LRESULT ComboMessage(HWND combo, ComboState& s, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    for (const ComboRoute& route : kComboRoutes)
        if (route.message == message)
            return route.handler(combo, s, message, wParam, lParam);
    return DefWindowProc(combo, message, wParam, lParam);
}

}  // namespace cb
}  // namespace

// Ties the state's life to the window's: made at kMsgNcCreate, removed at kMsgNcDestroy. Messages
// outside that span find no state and go to DefWindowProc; the rest pass through the route table.
LRESULT native::ComboBoxWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    using namespace cb;
    if (message == kMsgNcCreate) {
        {
            // Held only in the inner block, since DefWindowProc may send messages back to this
            // procedure, and ComboOf would then wait for the same lock.
            std::lock_guard lock(ComboTableLock());
            ComboTable()[window] = std::make_unique<ComboState>();
        }
        return DefWindowProc(window, message, wParam, lParam);
    }
    if (message == kMsgDestroy) {
        // A box destroyed with its list open takes the list along without notifications. g_dropped
        // is cleared first, as in HideList.
        if (g_dropped.combo == window) {
            HWND list = g_dropped.list;
            g_dropped = {};
            // Destroys a window of ours; one already gone needs nothing more.
            if (list != nullptr)
                (void)DestroyWindow(list);
        }
        return DefWindowProc(window, message, wParam, lParam);
    }
    if (message == kMsgNcDestroy) {
        (void)TakeEntry(ComboTableLock(), ComboTable(), window);
        return DefWindowProc(window, message, wParam, lParam);
    }
    ComboState* s = ComboOf(window);
    if (s == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    return ComboMessage(window, *s, message, wParam, lParam);
}

// The list window only paints. It keeps no state and leaves rows, highlight and input to the box.
LRESULT native::ComboListWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    using namespace cb;
    switch (message) {
        case kMsgPaint: PaintList(window); return 0;
        case kMsgEraseBkgnd: return 1;
        // A click on the list must not activate it: the box would lose the focus, and that cancels
        // the list.
        case kMsgMouseActivate: return kMaNoActivate;
        default: return DefWindowProc(window, message, wParam, lParam);
    }
}

HWND test::DroppedComboList()
{
    using namespace cb;
    return g_dropped.list;
}

HWND test::DroppedComboBox()
{
    using namespace cb;
    return g_dropped.combo;
}

// Out is written only on success. Rows above topRow or below the last visible one are refused.
bool test::DroppedRowPoint(HWND combo, int32_t row, Point& out)
{
    using namespace cb;
    ComboState* s = ComboOf(combo);
    Rect client;
    if (s == nullptr || g_dropped.combo != combo || g_dropped.list == nullptr || row < s->topRow ||
        row >= s->topRow + VisibleRows(*s) || row >= RowCount(*s) || !GetClientRect(g_dropped.list, client))
        return false;
    // In list client coordinates: with topRow 2 and rows of 18 pixels, row 3 has its centre at 18
    // + 9 = 27.
    Point p{client.right / 2, (row - s->topRow) * RowHeight(*s) + RowHeight(*s) / 2};
    if (!ClientToScreen(g_dropped.list, p))
        return false;
    out = p;
    return true;
}

}  // namespace platform::ui
