/*
 * Wraps the native combo box, either with an editable field or as a plain drop-down list, and
 * keeps selected_ in step with the text in the field. The constructor replaces the window
 * procedure of the native edit child, so its messages reach HandleEditMessage first; Release puts
 * the old procedure back. Keys pass through OnEditKey, which sends each one to the pane's window,
 * handles it, refuses it or leaves it to the edit. Text changes and commits meet in ReportText,
 * which matches the text to an item and then notifies the owner unless a quiet flag in options_ is
 * set.
 */
#include "framework/controls/CComboBox.h"

#include <algorithm>
#include <string>

#include "framework/controls/ClipboardKeys.h"
#include "framework/process/Registries.h"
#include "framework/views/CCursor.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWinClass.h"
#include "framework/views/ViewReaders.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

constexpr int32_t kComboPadWidth = 54;
constexpr int32_t kEditablePadHeight = 6;
constexpr int32_t kListPadHeight = 8;
constexpr int32_t kComboWidthExtra = 22;
constexpr int32_t kButtonWidth = 19;
constexpr uint32_t kComboKind = 4;
constexpr uint32_t kComboExtendedStyle = 0x204;
constexpr uint32_t kMirroredExtendedStyle = 0x3000;
constexpr uint32_t kComboBaseStyle = ui::kWsChild | ui::kWsClipSiblings | ui::kWsBorder | ui::kWsVScroll;
constexpr uint32_t kEditableStyle = kComboBaseStyle | ui::kCbsAutoHScroll | ui::kCbsDropDown;
constexpr uint32_t kListStyle = kComboBaseStyle | ui::kCbsDropDownList;
// An owner-drawn combo box stores no item text by itself; the has-strings style makes the window
// keep it.
constexpr uint32_t kOwnerDrawStyle = ui::kCbsOwnerDrawFixed | ui::kCbsHasStrings;
// Limits SetPassOptions to the key-passing options, so a caller cannot change the kind of box or
// its editing state through it.
constexpr uint32_t kPassBits = 0x3F0;
constexpr uint32_t kLabelMeasureFlags = 1;
// A window's text is the window system's own; still, never trust its length blindly.
constexpr ui::LRESULT kMaxTextUnits = 0x100000;

bool IsKeyDownMessage(const CKeyboardMessage& msg)
{
    return msg.id == ids::messageKeyDown;
}

bool IsKeyCharMessage(const CKeyboardMessage& msg)
{
    return msg.id == ids::messageKeyChar;
}

// Without a port the line height is 0, which leaves only the padding in a measured height.
int32_t LineOf(CSystemPort* port, const CFont& font)
{
    if (port == nullptr)
        return 0;
    CFontMetrics metrics;
    port->GetFontMetricsOf(font, metrics);
    return metrics.ascent + metrics.descent + metrics.externalLeading;
}

}  // namespace

CComboPort::~CComboPort() = default;

// Fills only the sizes the layout leaves unset, and does so before the base Measure runs. A line
// of 14 with no extra padding gives a height of 20 for an editable box and 22 for a list.
template <>
void CPaneBuilder<CComboBox>::Measure(CView* container, CViewParams& params)
{
    if (params.width == CViewParams::kUnset)
        params.width = ReadPadWidth(params, 0) + kComboPadWidth;
    if (params.height == CViewParams::kUnset) {
        const bool editable = (ReadComboOptions(params, OptionDefaults{}) & CComboBox::kEditable) != 0;
        CSystemPort* port = container != nullptr ? container->GetPort() : nullptr;
        params.height = LineOf(port, *ReadControlFont(params)) + (editable ? kEditablePadHeight : kListPadHeight) +
                        ReadPadHeight(params, 0);
    }
    CPaneBuilder<CSystemControl>::Measure(container, params);
}

CComboBox::CComboBox(CView* parent, const CViewParams& params)
    : CRadioListControl(parent, params, ReadMaxItems(params, 32)), maxCharacters_(ReadMaxCharacters(params, 0))
{
    // Only the editable and custom-item options are taken from the layout here; passing Tab to the
    // window starts switched on for every box.
    options_ = (ReadComboOptions(params, OptionDefaults{}) & (kEditable | kCustomItems)) | kPassTab;
    CWindow* window = native::WindowOf(*this);
    if (window == nullptr)
        return;
    const uint32_t extended = kComboExtendedStyle | (RTL_IsRTL() != 0 ? kMirroredExtendedStyle : 0u);
    const uint32_t style =
        (IsEditable() ? kEditableStyle : kListStyle) | ((options_ & kCustomItems) != 0 ? kOwnerDrawStyle : 0u);
    MakeListWindow(style, extended, kComboKind);
    ui::HWND native = GetNativeWindow();
    if (IsEditable() && native != nullptr) {
        // The edit child is found by probing a point just inside the box. The call returns the box
        // itself when no child lies there, hence the comparison with native.
        ui::HWND edit = ui::ChildWindowFromPoint(native, ui::Point{4, 4});
        if (edit != nullptr && edit != native) {
            // edit_ is set before the procedure is exchanged, because EditWindowProc drops any
            // message whose window is not the recorded edit_.
            edit_ = edit;
            editPrevious_ = reinterpret_cast<ui::WindowProc>(
                ui::SetWindowLongPtr(edit, ui::kGwlpWndProc, reinterpret_cast<intptr_t>(&EditWindowProc)));
            // Both margin flags with a zero value remove the left and right margins of the edit.
            ui::SendMessage(edit, ui::kEmSetMargins, ui::kEcLeftMargin | ui::kEcRightMargin, 0);
        }
    }
    SyncNativeState();
}

// During destruction the call resolves to this class's Release, so the edit gets its procedure
// back while the members are still valid.
CComboBox::~CComboBox()
{
    Release();
}

// One drop state is shared by all combo boxes; it is created on the first call.
CRadioListControl::DropState& CComboBox::Drop()
{
    static DropState state;
    return state;
}

void CComboBox::SetPassOptions(uint32_t bits, bool on)
{
    bits &= kPassBits;
    options_ = on ? (options_ | bits) : (options_ & ~bits);
}

// ---- the pane's operations ----

void CComboBox::GetMinimumSize(Point& out) const
{
    // The context is tested first, so GetPort is not called on a pane without one; the size is
    // then zero.
    CSystemPort* port = GetContext() != nullptr ? GetPort() : nullptr;
    if (port == nullptr) {
        out = {0, 0};
        return;
    }
    // Leaves room for two digits beside the fixed extra: if "00" measures 14, the minimum width is
    // 36.
    out = {port->MeasureTextWith(CString("00"), GetFont(), kLabelMeasureFlags) + kComboWidthExtra,
           MeasureFontLine() + (IsEditable() ? kEditablePadHeight : kListPadHeight)};
}

void CComboBox::GetPreferredSize(Point& out) const
{
    if (GetContext() == nullptr || GetPort() == nullptr) {
        out = {0, 0};
        return;
    }
    out = {MeasureWidestLabel() + kComboWidthExtra,
           MeasureFontLine() + (IsEditable() ? kEditablePadHeight : kListPadHeight)};
}

void CComboBox::Draw(const CRegion& region)
{
    ui::HWND native = GetNativeWindow();
    if (native != nullptr) {
        Rect client, interior;
        // On failure the point or rectangle keeps its value: a window gone has no place to map.
        (void)ui::GetClientRect(native, client);
        GetInterior(interior);
        const int32_t clientHeight = client.bottom - client.top;
        // With an interior from 0 to 30 and a client height of 24, the strip from 24 to 30 is
        // painted, cut down to the region being drawn.
        if (interior.top + clientHeight < interior.bottom) {
            // The class's field is lower than the pane: what lies behind shows below it.
            const CRegion below(Rect{interior.left, interior.top + clientHeight, interior.right, interior.bottom});
            CRegion strip;
            if (CRegion::Intersect(below, region, strip))
                DrawParentBehind(strip);
        }
    }
    CRadioListControl::Draw(region);
}

// The I-beam appears only over the text of an active, enabled, editable box whose list is closed.
// The right and bottom edges do not count as inside.
void CComboBox::SetCursor(const CMouseLocation& location)
{
    const Rect edit = GetEditRect();
    const bool inEdit =
        location.x >= edit.left && location.x < edit.right && location.y >= edit.top && location.y < edit.bottom;
    if (IsEditable() && IsEnabled() && IsActive() && inEdit && !IsDropped())
        GetIBeamCursor().SetCurrent();
    else
        GetArrowCursor().SetCurrent();
}

// Editing needs the box to be both active and the target. Whichever of the two comes last starts
// it, so this method tests for the target and OnBecameTarget tests for activity; losing either one
// ends it.
void CComboBox::OnActivated()
{
    CRadioListControl::OnActivated();
    if (IsTarget())
        SetEditing(true);
}

void CComboBox::OnDeactivated()
{
    SetEditing(false);
    CRadioListControl::OnDeactivated();
}

void CComboBox::Release()
{
    if (edit_ != nullptr) {
        // The edit's own procedure comes back before the class destroys it.
        ui::SetWindowLongPtr(edit_, ui::kGwlpWndProc, reinterpret_cast<intptr_t>(editPrevious_));
        // A cleared edit_ lets Release run again without restoring twice, and makes EditWindowProc
        // ignore the old window.
        edit_ = nullptr;
    }
    CRadioListControl::Release();
}

bool CComboBox::HandleNotification(uint32_t code)
{
    if (code == ui::kCbnEditChange) {
        // Changes of the text are reported from here only while the list is closed.
        if (!IsDropped())
            NotifyTextChanged();
        return false;
    }
    HandleListNotification(code);
    return false;
}

bool CComboBox::DrawItem(const ui::DrawItemStruct& record)
{
    // The window system sends an item number of -1 when it means no particular row; as a signed
    // value it is negative, and the selected item is drawn instead.
    CRadioPopupItem* item = static_cast<int32_t>(record.itemId) < 0 ? GetSelectedItem() : GetItemAt(record.itemId);
    if (item != nullptr) {
        CComboPort port(record.dc);
        item->DrawItem(port, record.rcItem, record);
        return true;
    }
    // The edit child shows an editable box's field.
    if (IsEditable())
        return false;
    DrawEmptyRow(record);
    return true;
}

// ---- the messenger's side ----

void CComboBox::OnMadeTarget()
{
    CRadioListControl::OnMadeTarget();
    SelectAll();
}

void CComboBox::OnBecameTarget()
{
    CRadioListControl::OnBecameTarget();
    if (IsActive())
        SetEditing(true);
}

void CComboBox::OnResignedTarget()
{
    SetEditing(false);
    CRadioListControl::OnResignedTarget();
}

bool CComboBox::HandleCommand(CCommandMessage& msg)
{
    // The edit commands are claimed only during editing. They then count as handled even if
    // nothing is selected and Cut, Copy or Clear therefore does nothing.
    if (IsEditing()) {
        const uint32_t id = msg.id;
        if (id == ids::commandCut)
            Cut();
        else if (id == ids::commandCopy)
            Copy();
        else if (id == ids::commandClear)
            Clear();
        else if (id == ids::commandPaste)
            Paste();
        else if (id == ids::commandSelectAll)
            SelectAll();
        else
            return CRadioListControl::HandleCommand(msg);
        return true;
    }
    return CRadioListControl::HandleCommand(msg);
}

bool CComboBox::HandleMenu(CMenuMessage& msg)
{
    if (IsEditing()) {
        const uint32_t id = msg.id;
        int32_t start = 0, end = 0;
        GetSelection(start, end);
        if (id == ids::menuEdit || id == ids::commandSelectAll)
            msg.SetEnabled(true);
        else if (id == ids::commandCut || id == ids::commandCopy || id == ids::commandClear)
            msg.SetEnabled(end > start);
        else if (id == ids::commandPaste)
            msg.SetEnabled(CanPaste());
        else
            return CRadioListControl::HandleMenu(msg);
        return true;
    }
    return CRadioListControl::HandleMenu(msg);
}

// ---- editing ----

void CComboBox::SetEditing(bool editing)
{
    if (!IsEditable())
        return;
    // Only a real change of state acts, so repeated calls send no second notice. The flag changes
    // before the notice goes out, so code called from it already sees the new state.
    const bool on = (options_ & kEditing) != 0;
    if (editing && !on) {
        options_ |= kEditing;
        NotifyEditBegin();
    } else if (!editing && on) {
        options_ &= ~kEditing;
        EndEditing();
    }
}

CString CComboBox::GetText() const
{
    ui::HWND native = GetNativeWindow();
    if (!IsEditable() || native == nullptr)
        return CString();
    const ui::LRESULT length = ui::SendMessage(native, ui::kMsgGetTextLength, 0, 0);
    // An empty text, a failed call and an implausible length all yield an empty string before any
    // buffer is allocated.
    if (length <= 0 || length > kMaxTextUnits)
        return CString();
    std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
    const ui::LRESULT copied = ui::SendMessage(native, ui::kMsgGetText, static_cast<ui::WPARAM>(length + 1),
                                               reinterpret_cast<ui::LPARAM>(buffer.data()));
    if (copied <= 0)
        return CString();
    // The reported length can exceed the units actually copied, so the smaller count decides where
    // the string ends.
    return CString(buffer.data(), static_cast<uint32_t>(std::min(copied, length)));
}

void CComboBox::SetText(const CString& text, bool localize, bool now)
{
    ui::HWND native = GetNativeWindow();
    if (!IsEditable() || native == nullptr)
        return;
    CString copy(text);
    if (localize)
        copy.Localize();
    std::u16string units;
    copy.GetWString(units);
    // The class reports its own change: neither it nor a commit is the user's.
    options_ |= kQuietTextChange | kQuietCommit;
    ui::SendMessage(native, ui::kMsgSetText, 0, reinterpret_cast<ui::LPARAM>(units.c_str()));
    options_ &= ~(kQuietTextChange | kQuietCommit);
    SelectAll();
    if (IsShown())
        DrawOwnDrawNow(now);
}

// A limit below 1 means no limit. Selected text does not count, since typing replaces it: with a
// limit of 5 and 5 characters, a selection of 2 leaves 3 and allows another, while no selection
// refuses it.
bool CComboBox::CanInsertCharacter() const
{
    if (!IsEditable())
        return false;
    if (maxCharacters_ < 1)
        return true;
    int32_t start = 0, end = 0;
    GetSelection(start, end);
    int64_t length = GetTextLength();
    if (end > start)
        length -= end - start;
    return std::max<int64_t>(length, 0) < maxCharacters_;
}

ui::LRESULT CComboBox::GetSelection(int32_t& start, int32_t& end) const
{
    // Both ends are zeroed first, so callers testing end > start see no selection on a list box or
    // without a window.
    start = end = 0;
    if (!IsEditable() || GetNativeWindow() == nullptr)
        return 0;
    uint32_t s = 0, e = 0;
    const ui::LRESULT result = ui::SendMessage(GetNativeWindow(), ui::kCbGetEditSel, reinterpret_cast<ui::WPARAM>(&s),
                                               reinterpret_cast<ui::LPARAM>(&e));
    start = static_cast<int32_t>(s);
    end = static_cast<int32_t>(e);
    return result;
}

void CComboBox::SetSelection(int32_t start, int32_t end)
{
    if (!IsEditable() || GetNativeWindow() == nullptr)
        return;
    // The message takes both positions in one value, the start in the low 16 bits and the end in
    // the high 16. Start 2 and end 5 become 0x00050002; an end of -1 becomes 0xFFFF, which selects
    // to the end of the text.
    const uint32_t packed = (static_cast<uint32_t>(start) & 0xFFFF) | ((static_cast<uint32_t>(end) & 0xFFFF) << 16);
    ui::SendMessage(GetNativeWindow(), ui::kCbSetEditSel, 0, static_cast<ui::LPARAM>(packed));
}

CString CComboBox::GetTextAt(uint32_t index) const
{
    // Items count from 1; any index outside the list, 0 included, means the text in the field.
    if (index >= 1 && index <= GetItemCount()) {
        CString text;
        return GetItemText(text, index);
    }
    return GetText();
}

// An exact match anywhere beats one that differs in case: among "ABC" and "abc", the text "abc"
// finds item 2. Items that cannot be selected are skipped, and 0 means no match.
uint32_t CComboBox::FindItemByText(const CString& text) const
{
    const uint32_t count = GetItemCount();
    for (int pass = 0; pass < 2; ++pass) {
        const bool caseSensitive = pass == 0;
        for (uint32_t i = 1; i <= count; ++i)
            if (IsItemSelectable(i) && GetItem(i)->GetText().CompareLocale(text, caseSensitive, true) == 0)
                return i;
    }
    return 0;
}

// The search includes the starting item and does not wrap. An index of 9 in a list of 3 starts at
// 3. On failure in a non-empty list, index is left at the end where the search stopped.
bool CComboBox::FindSelectableItem(uint32_t& index, bool backward) const
{
    const uint32_t count = GetItemCount();
    if (count == 0) {
        index = 0;
        return false;
    }
    index = std::clamp(index, 1u, count);
    while (true) {
        if (IsItemSelectable(index))
            return true;
        if (backward ? index == 1 : index == count)
            return false;
        index = backward ? index - 1 : index + 1;
    }
}

// For an interior from 0 to 100 the text area ends at 81, the button covers 81 to 100, and the
// edit, inset by 2, spans 2 to 79.
Rect CComboBox::GetTextAreaRect() const
{
    Rect r;
    GetInterior(r);
    r.right -= kButtonWidth;
    return r;
}

Rect CComboBox::GetEditRect() const
{
    Rect r = GetTextAreaRect();
    return {r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
}

Rect CComboBox::GetButtonRect() const
{
    Rect r;
    GetInterior(r);
    return {r.right - kButtonWidth, r.top, r.right, r.bottom};
}

bool CComboBox::CanPaste() const
{
    return IsEditable() && ui::IsClipboardFormatAvailable(ui::kCfText);
}

void CComboBox::Cut()
{
    int32_t start = 0, end = 0;
    GetSelection(start, end);
    // The message goes to the combo box window, which applies it to its own edit child.
    if (IsEditable() && end > start)
        ui::SendMessage(GetNativeWindow(), ui::kMsgCut, 0, 0);
}

void CComboBox::Copy()
{
    int32_t start = 0, end = 0;
    GetSelection(start, end);
    if (IsEditable() && end > start)
        ui::SendMessage(GetNativeWindow(), ui::kMsgCopy, 0, 0);
}

void CComboBox::Paste()
{
    if (IsEditable() && GetNativeWindow() != nullptr)
        ui::SendMessage(GetNativeWindow(), ui::kMsgPaste, 0, 0);
}

void CComboBox::Clear()
{
    int32_t start = 0, end = 0;
    GetSelection(start, end);
    if (IsEditable() && end > start)
        ui::SendMessage(GetNativeWindow(), ui::kMsgClear, 0, 0);
}

void CComboBox::NotifyEditBegin()
{
    // A box without an ID sends no value messages, as the owner could not tell which control they
    // come from.
    if (GetID() == 0)
        return;
    CValueMessage message(this, GetID(), CValMsg<uint32_t>::kEditBegin);
    PassValueUp(message);
}

// Typing "Blu" in a box with the items "Red" and "Blue" sets selected_ to 0, and completing it to
// "Blue" sets it to 2. The result tells whether selected_ moved, not whether an item matched.
bool CComboBox::SyncSelectionFromText()
{
    uint32_t index = FindItemByText(GetText());
    if (!IsItemSelectable(index))
        index = 0;
    if (index == selected_)
        return false;
    selected_ = index;
    return true;
}

void CComboBox::ReportText(uint32_t guard, uint32_t word)
{
    const uint32_t old = selected_;
    // The selection is synchronized before the guard is tested, so it stays right even when
    // nothing is reported. The text message goes out first, and the selection change follows only
    // if there was one.
    const bool changed = SyncSelectionFromText();
    if ((options_ & guard) != 0 || GetID() == 0)
        return;
    CValueMessage message(this, GetID(), word);
    PassValueUp(message);
    if (changed)
        SelectionChanged(old, old, selected_, false, false);
}

void CComboBox::NotifyTextChanged()
{
    ReportText(kQuietTextChange, CValMsg<uint32_t>::kChanged);
}

// Returns true even when a quiet flag or a missing ID kept the message from being sent.
bool CComboBox::Commit()
{
    ReportText(kQuietCommit, CValMsg<uint32_t>::kCommitted);
    return true;
}

// False means that the box has no ID or that the command was not accepted; HandleEditKey then
// passes the Return key to the window.
bool CComboBox::SendCommand()
{
    if (GetID() == 0)
        return false;
    CCommandMessage message(this, GetID());
    return PassCommandUp(message);
}

bool CComboBox::PassKeyToWindow(const CKeyboardMessage& msg) const
{
    if (IsKeyDownMessage(msg)) {
        // Tab navigation runs on the key-down: with its character alone the box could never
        // be left by Tab.
        if (msg.key.virtualKey == 9 && (options_ & kPassTab) != 0 &&
            (msg.modifiers.bits & CModifierKeys::kControl) == 0)
            return true;
        if (msg.key.IsHorizontalArrow())
            return (options_ & kPassHorizontalArrows) != 0;
        if (msg.key.IsVerticalArrow())
            return (options_ & kPassVerticalArrows) != 0;
        return false;
    }
    if (!IsKeyCharMessage(msg))
        return false;
    const uint32_t c = msg.key.character;
    if (c == 9)
        return (options_ & kPassTab) != 0;
    // Control+C also produces character 3, so the virtual code of the C key is excluded to keep
    // copying apart from Enter.
    if (c == 3 && msg.key.virtualKey != 0x43)
        return (options_ & kPassEnter) != 0;
    if (c == 13)
        return (options_ & kPassReturn) != 0;
    if (msg.key.IsEscape())
        return (options_ & kPassEscape) != 0;
    if (!IsAcceptedCharacter(msg))
        return (options_ & kPassRefused) != 0;
    return false;
}

// The box accepts every key character; limits on length are applied separately in OnEditKey.
bool CComboBox::IsAcceptedCharacter(const CKeyboardMessage& msg) const
{
    return IsKeyCharMessage(msg);
}

bool CComboBox::HandleEditKey(const CKeyboardMessage& msg, bool& pass)
{
    pass = false;
    if (IsKeyDownMessage(msg)) {
        return HandleClipboardKey(*this, msg, false);
    }
    if (msg.IsReturn()) {
        if (IsDropped())
            return false;
        // The commit comes before the command, so whoever receives the command finds selected_
        // already matching the typed text.
        Commit();
        pass = !SendCommand();
        return pass;
    }
    if (msg.IsCharacter() && msg.key.IsEscape()) {
        // Escape goes to the window only while the list is closed; with an open list it is left to
        // the edit.
        pass = !IsDropped();
        return pass;
    }
    return false;
}

ui::LRESULT CComboBox::KeyToWindow(const CNativeMessage& r)
{
    native::DispatchKeyRecord(*this, r, false);
    return 0;
}

ui::LRESULT CComboBox::OnEditKey(const CNativeMessage& r)
{
    const CKeyboardMessage key(r.message, r.wParam, r.lParam, false);
    // Outside editing, every key belongs to the window, and so do the keys chosen by the pass
    // options; the edit does not receive them.
    if (!IsEditing() || PassKeyToWindow(key))
        return KeyToWindow(r);
    bool pass = false;
    bool handled = HandleEditKey(key, pass);
    if (!handled) {
        const uint32_t bits = key.modifiers.bits;
        // Clipboard keys were tried above, so a remaining Control combination belongs to the
        // window. Control with Option stays here, because AltGr arrives as such a pair when typing
        // ordinary characters.
        if ((bits & CModifierKeys::kControl) != 0 && (bits & CModifierKeys::kOption) == 0)
            return KeyToWindow(r);
        if (IsKeyCharMessage(key)) {
            if (!IsAcceptedCharacter(key))
                return KeyToWindow(r);
            // Control characters such as Backspace skip the limit, so a full field can still be
            // shortened. With a limit of 3, "abc" and no selection, a typed "d" only beeps.
            if (!key.key.IsControlCharacter() && !CanInsertCharacter()) {
                Beep();
                handled = true;
            }
        }
    }
    if (pass)
        return KeyToWindow(r);
    if (handled)
        return 0;
    return CallEditDefaultProc(r);
}

ui::LRESULT CComboBox::CallEditDefaultProc(const CNativeMessage& r)
{
    if (edit_ == nullptr)
        return 0;
    return native::CallPrevious(editPrevious_, edit_, r);
}

ui::LRESULT CComboBox::HandleEditMessage(uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    const CNativeMessage r{message, wParam, lParam};
    // System keys take their own path, so the pass options and the length limit in OnEditKey do
    // not apply to them.
    switch (message) {
        case ui::kMsgSetCursor: return OnEditSetCursor(r);
        case ui::kMsgKeyDown:
        case ui::kMsgKeyUp:
        case ui::kMsgChar:
        case ui::kMsgDeadChar: return OnEditKey(r);
        case ui::kMsgSysKeyDown:
        case ui::kMsgSysKeyUp:
        case ui::kMsgSysChar:
        case ui::kMsgSysDeadChar: return OnEditSysKey(r);
        case ui::kMsgSetFocus: return OnEditSetFocus(r);
        case ui::kMsgKillFocus: return OnEditKillFocus(r);
        default: return OnEditMessage(r);
    }
}

ui::LRESULT CComboBox::EditWindowProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (window == nullptr)
        return 0;
    // The edit belongs to the window system, so its object is found through the parent window. A
    // parent that is no combo box, or one whose edit_ is another window, gets 0.
    auto* combo = dynamic_cast<CComboBox*>(CSystemControl::FromWindow(ui::GetParent(window)));
    if (combo == nullptr || combo->edit_ != window)
        return 0;
    const CNativeMessage record{message, wParam, lParam};
    return native::CallReporting(
        [](void* object, const CNativeMessage& r) {
            // The object travels as an untyped pointer made from a CComboBox pointer, so it must
            // be cast back to exactly that type.
            return static_cast<CComboBox*>(object)->HandleEditMessage(r.message, r.wParam, r.lParam);
        },
        combo, record);
}

}  // namespace Tarvik
