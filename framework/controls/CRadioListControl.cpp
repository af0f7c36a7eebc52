/*
 * Keeps a list of owned items in step with the rows of a native combo box and draws those rows
 * itself. Items are matched to rows by position, so insertions and removals change both sides.
 * Indexes here are mostly one-based with 0 for no choice, while the native side counts from 0 and
 * uses -1. In a dropped list the highlight lives in the native control; the choice is taken over
 * when the selection ends, and the supervisor is told by message. Keys are split between the
 * framework and the native class, and window hooks lead owner-draw records back to the control.
 */
#include "framework/controls/CRadioListControl.h"

#include <algorithm>
#include <string>

#include "framework/controls/CComboBox.h"
#include "framework/controls/CRadioPopup.h"
#include "framework/core/CException.h"
#include "framework/process/CProcess.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"
#include "framework/views/WindowHooks.h"
#include "platform/gdi/Gdi.h"
#include "platform/controls/ComboBox.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace ui = platform::ui;
namespace gdi = platform::gdi;

namespace {

// Target, bullseye and tab stop: the lists take the keyboard.
constexpr uint32_t kListOptionsOn = kView_Target | kView_Bullseye | kView_TabStop;
// The closed field is the interior less this; each dropped row is as high.
constexpr int32_t kFieldInset = 6;
// One line, no mnemonic processing.
constexpr uint32_t kItemLabelMeasureFlags = 1;
// Text style of a usable row, and of a greyed one.
constexpr uint32_t kRowTextStyle = 1;
constexpr uint32_t kRowGrayedTextStyle = 1 | kTextDisabled;
// A list never mirrors more rows than this many into the native window.
constexpr size_t kMaxItems = 1u << 20;

// Callers allow for null: they then leave out the fills and the selected text colour but still
// draw the label.
CDrawTools* Tools()
{
    return CServiceT<CDrawTools>::Get(true);
}

}  // namespace

// ---- items ----

CRadioPopupItem::CRadioPopupItem(CRadioListControl* owner, const CString& text, uint32_t flags, int32_t indent,
                                 uint32_t userValue)
    : owner_(owner), flags_((flags & kSeparator) != 0 ? flags | kDisabled : flags), text_(text), indent_(indent),
      userValue_(userValue)
{
    // Localized once here, so drawing, measuring and the native row work from the same text. A
    // separator has already been marked disabled above.
    text_.Localize();
}

CRadioPopupItem::~CRadioPopupItem() = default;

// The owner repaints just for its selected item. An item not yet in its list has index 0 and
// causes no drawing.
void CRadioPopupItem::AskRedraw(bool now)
{
    if (owner_ != nullptr)
        owner_->RedrawItem(owner_->IndexOfItem(this), now);
}

void CRadioPopupItem::SetText(const CString& text, bool now)
{
    text_ = text;
    text_.Localize();
    // The new text must be in place by now, because the owner reads it back from the item to
    // replace the native row.
    if (owner_ != nullptr)
        owner_->ItemTextChanged(this);
    AskRedraw(now);
}

void CRadioPopupItem::SetEnabled(bool enabled, bool now)
{
    flags_ = enabled ? (flags_ & ~kDisabled) : (flags_ | kDisabled);
    // A separator never becomes choosable.
    if (IsSeparator())
        flags_ |= kDisabled;
    AskRedraw(now);
}

void CRadioPopupItem::SetIcon(const CPictureSet* icon, bool now)
{
    // The item keeps its own copy, so the caller's picture set may go away; null removes the icon.
    icon_ = icon != nullptr ? std::make_unique<CPictureSet>(*icon) : nullptr;
    AskRedraw(now);
}

// Kept apart from the picture's own size: DrawItem reserves this many pixels, and does so only
// while there is an icon.
void CRadioPopupItem::SetIconWidth(int32_t pixels, bool now)
{
    iconWidth_ = pixels;
    AskRedraw(now);
}

void CRadioPopupItem::SetIndent(int32_t pixels, bool now)
{
    indent_ = pixels;
    AskRedraw(now);
}

void CRadioPopupItem::DrawItem(CSystemPort& port, const Rect& r, const ui::DrawItemStruct& record)
{
    CDrawTools* tools = Tools();
    const bool ownerActive = owner_ != nullptr && owner_->IsActive();
    // An inactive or disabled owner makes its rows look greyed and without highlight, whatever
    // state the native record reports.
    const bool usable = owner_ != nullptr && owner_->IsEnabled() && !IsDisabled() && !IsSeparator() && ownerActive;
    const bool selectedLook = usable && (record.itemState & ui::kOdsSelected) != 0;
    const bool focus = usable && (record.itemState & ui::kOdsFocus) != 0;
    // The closed field is drawn by the same code as a dropped row, but without the indent.
    const bool inField = (record.itemState & ui::kOdsComboBoxEdit) != 0;
    const bool rtl = RTL_IsRTL() != 0;
    HDC dc = port.GetDC();
    const int saved = gdi::SaveDC(dc);

    // Left to right, x is a position; right to left, it is the distance from the right edge. With
    // r.left 0, indent 10 and an icon 16 wide, the icon starts at 12 and the text at 30. Mirrored
    // in a row ending at 200, the icon starts at 172 and the text ends at 170.
    int32_t x = rtl ? 0 : r.left;
    const int32_t cy = r.top + (r.bottom - r.top) / 2;
    if (tools != nullptr)
        port.FillRectWith(r, selectedLook ? *tools->GetSelectionInk() : *tools->GetWindowInk());
    // A separator is a line one pixel high at mid-height; its text and icon are not drawn.
    if (IsSeparator()) {
        if (tools != nullptr)
            port.FillRectWith(Rect{r.left, cy, r.right, cy + 1}, *tools->GetAltShadowInk());
    } else {
        if (!inField)
            x += indent_;
        if (icon_ != nullptr) {
            const CPicture picture = icon_->GetForState(usable, ownerActive, selectedLook, false);
            const int32_t at = rtl ? r.right - iconWidth_ - (x + 2) : x + 2;
            port.DrawPictureAligned(picture, Point{at, cy}, 0.0, 0.5, nullptr);
            x += 2 + iconWidth_;
        }
        if (!text_.IsEmpty() && owner_ != nullptr) {
            x += 2;
            // A copy of the owner's font, so the selected colour stays with this one row.
            CFont font(owner_->GetFont());
            if (selectedLook && tools != nullptr)
                font.SetColor(*tools->GetSelectedTextColor());
            const uint32_t style = usable ? kRowTextStyle : kRowGrayedTextStyle;
            if (rtl)
                port.DrawTextWith(text_, Point{r.right - x, cy}, font, 3, 2, style);
            else
                port.DrawTextWith(text_, Point{x, cy}, font, 1, 2, style);
        }
    }
    // Sets up a DC in hand; it fails only for a dead DC, whose drawing is lost anyway.
    (void)gdi::RestoreDC(dc, saved);
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    if (focus)
        (void)gdi::DrawFocusRect(dc, record.rcItem);
}

// ---- the owner-draw port ----

CRadioPort::~CRadioPort() = default;

// The size is the DC's viewport extent; a failed query gives an empty rectangle.
void CRadioPort::GetLocalBounds(Rect& out)
{
    gdi::Size extent;
    out = gdi::GetViewportExtEx(dc_, &extent) ? Rect{0, 0, extent.cx, extent.cy} : Rect{};
}

// Moves the local size to the window origin: origin (5, 7) and extent 100 by 20 give {5, 7, 105,
// 27}. A failed origin query counts as (0, 0).
void CRadioPort::GetBounds(Rect& out)
{
    Rect local;
    GetLocalBounds(local);
    Point origin;
    if (!gdi::GetWindowOrgEx(dc_, &origin))
        origin = Point{};
    out = {origin.x, origin.y, origin.x + local.right, origin.y + local.bottom};
}

// ---- the list control ----

CRadioListControl::CRadioListControl(CView* parent, const CViewParams& params, int32_t maxItems)
    : CSystemControl(parent, params, ReadViewFrame(params, parent), Rect{},
                     ReadViewOptions(params, OptionDefaults{0, kListOptionsOn, 0}), ReadViewBinding(params, 0, 0, 0),
                     ReadViewID(params, 0), *ReadControlFont(params), false),
      maxItems_(maxItems < 1 ? 32 : maxItems)
{
}

// In a destructor this call reaches this class's own Release, while the items still exist.
CRadioListControl::~CRadioListControl()
{
    Release();
}

void CRadioListControl::MakeListWindow(uint32_t style, uint32_t extendedStyle, uint32_t kind)
{
    keyToList_ = false;
    CWindow* window = native::WindowOf(*this);
    if (window == nullptr)
        return;
    CreateNativeWindow(ui::kComboBoxClassName, style, extendedStyle, kind, window->GetHandle());
    // Zero keeps the classic keys, where arrows change the choice of a closed list. The
    // kCbnSelEndOk case below steps over unusable rows for them.
    ui::SendMessage(GetNativeWindow(), ui::kCbSetExtendedUi, 0, 0);
    ApplyListHeight();
}

// Works out the native size from the interior. An interior 22 high with 32 rows gives rows of 16
// and a total of 32 * 16 + 22 = 534. The product is taken in 64 bits and capped at 32767, and a
// field too low for the inset still gets a row of 1.
void CRadioListControl::ApplyListHeight()
{
    ui::HWND native = GetNativeWindow();
    if (native == nullptr)
        return;
    Rect interior;
    GetInterior(interior);
    const int32_t h = std::max(interior.bottom - interior.top, 0);
    const int32_t w = std::max(interior.right - interior.left, 0);
    const int32_t row = std::max(h - kFieldInset, 1);
    // As tall as the dropped list: the class drops at most this many rows.
    const int64_t tall = std::min<int64_t>(int64_t{maxItems_} * row + h, 0x7FFF);
    // The native list is the control's own child; a failure leaves its old size.
    (void)ui::SetWindowPos(native, nullptr, 0, 0, w, static_cast<int32_t>(tall), ui::kSwpNoMove | ui::kSwpNoZOrder);
    // Index -1 addresses the closed field, not a row of the dropped list.
    ui::SendMessage(native, ui::kCbSetItemHeight, static_cast<ui::WPARAM>(-1), row);
}

void CRadioListControl::AdjustFrame(const Rect& delta)
{
    // The frame has to change first, since the list's height is read from the resulting interior.
    CSystemControl::AdjustFrame(delta);
    ApplyListHeight();
}

void CRadioListControl::Release()
{
    // The base class lets go while the items are still alive, because the native rows carry
    // pointers to them.
    CSystemControl::Release();
    // Last to first, as the list was built.
    while (!items_.empty())
        items_.pop_back();
    selected_ = 0;
}

bool CRadioListControl::IsDropped() const
{
    return GetNativeWindow() != nullptr && ui::SendMessage(GetNativeWindow(), ui::kCbGetDroppedState, 0, 0) != 0;
}

uint32_t CRadioListControl::NativeSelection() const
{
    if (GetNativeWindow() == nullptr)
        return 0;
    // Native row 0 becomes 1. The native -1 for no choice, and a row beyond our items, both become
    // 0.
    const ui::LRESULT current = ui::SendMessage(GetNativeWindow(), ui::kCbGetCurSel, 0, 0);
    return current < 0 || current >= static_cast<ui::LRESULT>(items_.size()) ? 0 : static_cast<uint32_t>(current + 1);
}

void CRadioListControl::SetNativeSelection(uint32_t index)
{
    // Widened before the subtraction so that index 0 gives -1, which clears the native choice, and
    // not a large unsigned number.
    if (GetNativeWindow() != nullptr)
        ui::SendMessage(GetNativeWindow(), ui::kCbSetCurSel, static_cast<ui::WPARAM>(int64_t{index} - 1), 0);
}

// An index past the end picks the last item, so 9 in a list of 5 becomes 5. No message is sent,
// and a disabled row is accepted: the caller answers for both.
void CRadioListControl::SetSelectedIndex(uint32_t index, bool now)
{
    index = std::min(index, GetItemCount());
    if (index == selected_)
        return;
    selected_ = index;
    SetNativeSelection(index);
    DrawOwnDrawNow(now);
}

CRadioPopupItem* CRadioListControl::GetItemAt(uint32_t zeroBased) const
{
    return zeroBased < items_.size() ? items_[zeroBased].get() : nullptr;
}

// One-based, with 0 for no item; GetItemAt is the zero-based form that matches native row numbers.
CRadioPopupItem* CRadioListControl::GetItem(uint32_t index) const
{
    return index == 0 ? nullptr : GetItemAt(index - 1);
}

// Zero-based, so 0 stands for the first item and also for an item not found; IndexOfItem tells the
// two apart.
uint32_t CRadioListControl::FindItem(const CRadioPopupItem* item) const
{
    const auto found =
        std::find_if(items_.begin(), items_.end(), [item](const auto& own) { return own.get() == item; });
    return found == items_.end() ? 0 : static_cast<uint32_t>(found - items_.begin());
}

uint32_t CRadioListControl::IndexOfItem(const CRadioPopupItem* item) const
{
    const auto found =
        std::find_if(items_.begin(), items_.end(), [item](const auto& own) { return own.get() == item; });
    return found == items_.end() || item == nullptr ? 0 : static_cast<uint32_t>(found - items_.begin()) + 1;
}

bool CRadioListControl::IsItemEnabled(uint32_t index) const
{
    const CRadioPopupItem* item = GetItem(index);
    return item != nullptr && !item->IsDisabled();
}

bool CRadioListControl::IsItemSeparator(uint32_t index) const
{
    const CRadioPopupItem* item = GetItem(index);
    return item != nullptr && item->IsSeparator();
}

// The test for rows the user may choose, used by the notification code and NextSelectable; a
// missing row fails it.
bool CRadioListControl::IsItemSelectable(uint32_t index) const
{
    const CRadioPopupItem* item = GetItem(index);
    return item != nullptr && !item->IsDisabled() && !item->IsSeparator();
}

// A missing index gives an empty text rather than an error.
CString& CRadioListControl::GetItemText(CString& out, uint32_t index) const
{
    const CRadioPopupItem* item = GetItem(index);
    out = item != nullptr ? item->GetText() : CString();
    return out;
}

uint32_t CRadioListControl::GetItemUserValue(uint32_t index) const
{
    const CRadioPopupItem* item = GetItem(index);
    return item != nullptr ? item->GetUserValue() : 0;
}

void CRadioListControl::SetItemText(uint32_t index, const CString& text, bool now)
{
    if (CRadioPopupItem* item = GetItem(index))
        item->SetText(text, now);
}

void CRadioListControl::SetItemEnabled(uint32_t index, bool enabled, bool now)
{
    if (CRadioPopupItem* item = GetItem(index))
        item->SetEnabled(enabled, now);
}

void CRadioListControl::SetItemUserValue(uint32_t index, uint32_t value)
{
    if (CRadioPopupItem* item = GetItem(index))
        item->SetUserValue(value);
}

void CRadioListControl::AppendItem(CRadioPopupItem* item, bool redraw, bool now)
{
    // One past the last item is the end position that InsertItem accepts.
    InsertItem(item, GetItemCount() + 1, redraw, now);
}

void CRadioListControl::PrependItem(CRadioPopupItem* item, bool redraw, bool now)
{
    InsertItem(item, 1, redraw, now);
}

// Takes ownership of an item new to the list. Both CSystemError throws below delete it, so the
// caller must not use the pointer after one. Null and an item already present are ignored.
void CRadioListControl::InsertItem(CRadioPopupItem* item, uint32_t position, bool redraw, bool now)
{
    if (item == nullptr)
        return;
    // An item already in the list would be deleted twice.
    if (IndexOfItem(item) != 0)
        return;
    std::unique_ptr<CRadioPopupItem> owned(item);
    if (items_.size() >= kMaxItems)
        throw CSystemError(14);
    const uint32_t count = GetItemCount();
    // With 3 items, position 0 becomes 1 and position 9 becomes 4, the end.
    position = std::clamp(position, 1u, count + 1);
    // A detached item asks this list for its redraws from now on.
    if (item->GetOwner() == nullptr)
        item->SetOwner(this);
    items_.insert(items_.begin() + (position - 1), std::move(owned));
    if (ui::HWND native = GetNativeWindow()) {
        std::u16string text;
        item->GetText().GetWString(text);
        // The native control takes -1 as its end; other positions become zero-based.
        const ui::WPARAM at = position == count + 1 ? static_cast<ui::WPARAM>(-1) : position - 1;
        const ui::LRESULT row =
            ui::SendMessage(native, ui::kCbInsertString, at, reinterpret_cast<ui::LPARAM>(text.c_str()));
        if (row == ui::kCbErr || row == ui::kCbErrSpace) {
            // The rows are drawn by their place: a row the list lacks must not stay in ours.
            items_.erase(items_.begin() + (position - 1));
            throw CSystemError(14);
        }
        ui::SendMessage(native, ui::kCbSetItemData, position - 1, reinterpret_cast<ui::LPARAM>(item));
    }
    // Keeps the same item chosen: with 3 selected, an insertion at 2 makes it 4 and one at 4
    // leaves it. No selection stays 0, since position is at least 1.
    if (selected_ >= position)
        ++selected_;
    if (redraw)
        ResyncSelection(now);
}

void CRadioListControl::RemoveItem(uint32_t index, bool redraw, bool now)
{
    if (items_.empty())
        return;
    // Out-of-range indexes are pulled in, not refused: 0 removes the first item and a large index
    // the last.
    index = std::clamp(index, 1u, GetItemCount());
    items_.erase(items_.begin() + (index - 1));
    // With 3 selected, removing 2 leaves the same item chosen as 2. Removing 3 itself moves the
    // choice to the item before it, and removing a chosen first item leaves none.
    if (selected_ >= index && selected_ > 0)
        --selected_;
    if (GetNativeWindow() != nullptr)
        ui::SendMessage(GetNativeWindow(), ui::kCbDeleteString, index - 1, 0);
    if (redraw)
        ResyncSelection(now);
}

// The choice drops to none without a message to the supervisor.
void CRadioListControl::RemoveAllItems(bool redraw, bool now)
{
    while (!items_.empty())
        items_.pop_back();
    selected_ = 0;
    if (GetNativeWindow() != nullptr)
        ui::SendMessage(GetNativeWindow(), ui::kCbResetContent, 0, 0);
    if (redraw)
        ResyncSelection(now);
}

// Our index overrides the native one here, so a highlight the user has moved in a dropped list is
// lost.
void CRadioListControl::ResyncSelection(bool now)
{
    SetNativeSelection(selected_);
    DrawOwnDrawNow(now);
}

void CRadioListControl::RedrawItem(uint32_t index, bool now)
{
    // The selected item is the one the closed field shows. Testing for 0 keeps an unknown item
    // from matching an empty selection.
    if (index != 0 && index == selected_)
        ResyncSelection(now);
}

void CRadioListControl::ItemTextChanged(const CRadioPopupItem* item)
{
    ui::HWND native = GetNativeWindow();
    const uint32_t index = IndexOfItem(item);
    if (native == nullptr || index == 0)
        return;
    // Saved from the native side, not from selected_, because the two can differ while the list is
    // dropped. The insertion and deletion below may disturb it.
    const ui::LRESULT highlight = ui::SendMessage(native, ui::kCbGetCurSel, 0, 0);
    std::u16string text;
    item->GetText().GetWString(text);
    // The new row goes in before the old one leaves: a refused row leaves the list as it was.
    const ui::LRESULT row =
        ui::SendMessage(native, ui::kCbInsertString, index - 1, reinterpret_cast<ui::LPARAM>(text.c_str()));
    if (row == ui::kCbErr || row == ui::kCbErrSpace)
        return;
    // The insertion pushed the old row down by one. For item 2 the new row sits at native 1 and
    // the old one at native 2, which equals the one-based index.
    ui::SendMessage(native, ui::kCbDeleteString, index, 0);
    // The item pointer belonged to the deleted row and has to be set again on the new one.
    ui::SendMessage(native, ui::kCbSetItemData, index - 1,
                    reinterpret_cast<ui::LPARAM>(const_cast<CRadioPopupItem*>(item)));
    ui::SendMessage(native, ui::kCbSetCurSel, static_cast<ui::WPARAM>(highlight), 0);
}

// Measures label text alone, without icons or indents; an empty list, or one with no port, gives
// 0.
int32_t CRadioListControl::MeasureWidestLabel() const
{
    CSystemPort* port = GetContext() != nullptr ? GetPort() : nullptr;
    if (port == nullptr)
        return 0;
    int32_t widest = 0;
    for (const auto& item : items_)
        widest = std::max(widest, port->MeasureTextWith(item->GetText(), GetFont(), kItemLabelMeasureFlags));
    return widest;
}

int32_t CRadioListControl::MeasureFontLine() const
{
    CSystemPort* port = GetContext() != nullptr ? GetPort() : nullptr;
    if (port == nullptr)
        return 0;
    CFontMetrics metrics;
    port->GetFontMetricsOf(GetFont(), metrics);
    return metrics.ascent + metrics.descent + metrics.externalLeading;
}

// Looks past from, never at it, for a row the user may choose. With row 3 disabled among 4, going
// forward from 3 gives 4 and going back gives 2. When that direction has none, fallback is
// returned untested.
uint32_t CRadioListControl::NextSelectable(uint32_t from, bool forward, uint32_t fallback) const
{
    const uint32_t count = GetItemCount();
    if (forward) {
        for (uint32_t i = from + 1; i <= count; ++i)
            if (IsItemSelectable(i))
                return i;
    } else {
        // The decrement happens in the test, so the body sees from - 1 down to 1. A from of 0 ends
        // the loop at once, and one past the end starts at the last item.
        for (uint32_t i = std::min(from, count + 1); i-- > 1;)
            if (IsItemSelectable(i))
                return i;
    }
    return fallback;
}

void CRadioListControl::SelectionChanged(uint32_t start, uint32_t oldIndex, uint32_t newIndex, bool tracking, bool post)
{
    CMessenger* supervisor = GetSupervisor();
    // A control with ID 0 sends nothing, nor does a change back to the same index.
    if (supervisor == nullptr || oldIndex == newIndex || GetID() == 0)
        return;
    CValMsg<uint32_t> message(this, GetID(), tracking ? CValMsg<uint32_t>::kTracking : CValMsg<uint32_t>::kChanged,
                              newIndex, oldIndex, start);
    // A posted message is queued for the supervisor; otherwise it is passed up before this call
    // returns. The notification code below posts.
    if (post)
        PostMessage(message, supervisor, CMessageEvent::kGivenMessenger, 0);
    else
        PassValueUp(message);
}

bool CRadioListControl::HandleNotification(uint32_t code)
{
    // The result is dropped: the caller gets false even for a code handled here.
    HandleListNotification(code);
    return false;
}

// Follows one drop of the list: opening clears the state, moves adjust the highlight, an accepted
// or cancelled end sets its flag, and closing acts on a cancel. The choice itself stays put while
// the highlight moves.
bool CRadioListControl::HandleListNotification(uint32_t code)
{
    DropState& drop = Drop();
    switch (code) {
        case ui::kCbnSelChange: {
            // Moves in a closed list are settled by kCbnSelEndOk instead.
            if (!IsDropped())
                return true;
            uint32_t current = NativeSelection();
            // 0 means no move since the drop, so the first direction is judged from the current
            // choice.
            if (drop.lastSeen == 0)
                drop.lastSeen = selected_;
            if (GetItem(current) != nullptr && !IsItemSelectable(current)) {
                // Skips on in the direction of travel: with row 3 unusable, coming from 2 leads to
                // 4 and coming from 4 leads to 2. With nothing further that way, the highlight
                // returns to where it was.
                current = NextSelectable(current, current > drop.lastSeen, drop.lastSeen);
                SetNativeSelection(current);
            }
            drop.lastSeen = current;
            return true;
        }
        case ui::kCbnSetFocus: BecomeTarget(true); return true;
        case ui::kCbnDropDown:
            drop.atDrop = selected_;
            drop.cancelled = false;
            drop.accepted = false;
            drop.lastSeen = 0;
            return true;
        case ui::kCbnCloseUp:
            if (drop.cancelled) {
                // Clamped because items may have been removed while the list was down.
                const uint32_t restored = std::min(drop.atDrop, GetItemCount());
                SetNativeSelection(restored);
                // Differs if the choice was changed by code during the drop; the supervisor then
                // hears of the return to the old one.
                if (restored != selected_) {
                    const uint32_t old = selected_;
                    selected_ = restored;
                    SelectionChanged(old, old, restored, false, true);
                }
            }
            drop.atDrop = 0;
            drop.lastSeen = 0;
            return true;
        case ui::kCbnSelEndOk: {
            const uint32_t old = selected_;
            uint32_t index = NativeSelection();
            if (GetItem(index) != nullptr && !IsItemSelectable(index)) {
                if (IsDropped()) {
                    // A refused row: the list keeps the old choice.
                    SetNativeSelection(old);
                    drop.accepted = true;
                    drop.cancelled = false;
                    return true;
                }
                // An arrow key on a closed list lands here: from 2 onto a separator at 3, the
                // choice goes on to 4. With no usable row beyond, it stays at 2 and no message
                // goes out.
                index = NextSelectable(index, index > old, old);
                SetNativeSelection(index);
            }
            if (index != old) {
                selected_ = index;
                SelectionChanged(old, old, index, false, true);
            }
            drop.accepted = true;
            drop.cancelled = false;
            drop.lastSeen = 0;
            return true;
        }
        case ui::kCbnSelEndCancel:
            // Puts the native highlight back at once; the flag set below lets kCbnCloseUp restore
            // the choice held at the drop.
            if (NativeSelection() != selected_)
                SetNativeSelection(selected_);
            drop.cancelled = true;
            drop.accepted = false;
            drop.lastSeen = 0;
            return true;
        default: return false;
    }
}

ui::LRESULT CRadioListControl::HandleKey(const CNativeMessage& r)
{
    const CKeyboardMessage key(r.message, r.wParam, r.lParam, false);
    const bool dropped = IsDropped();
    // Characters and keys pressed with Control go to the framework even while the list is dropped.
    bool toFramework = (key.modifiers.bits & CModifierKeys::kControl) != 0;
    if (key.id == ids::messageKeyDown) {
        // Remembers where the key went down. Return may close the list before its character
        // arrives, and without this the character would reach the framework as a second use of the
        // same key.
        keyToList_ = dropped;
        // Tab moves the focus on key-down only: the native class would keep it, and the
        // character that follows finds no one to move it.
        if (!dropped && key.key.virtualKey == 9)
            toFramework = true;
    } else {
        // Characters of a closed list are the framework's: the class's own type-ahead
        // would choose rows past the refusal of disabled ones.
        const bool wanted = key.key.IsPrintable() || key.key.character == 9 || key.key.IsReturn() || key.key.IsEscape();
        if (!toFramework && !dropped && !keyToList_ && key.id == ids::messageKeyChar && wanted)
            toFramework = true;
        keyToList_ = false;
    }
    if (toFramework)
        return CSystemControl::HandleKey(r);
    const ui::LRESULT result = CallDefaultProc(r);
    ResetKeyRepeat();
    return result;
}

// Stands in for an item where there is none, such as the closed field with no choice: background
// and focus rectangle, no text.
void CRadioListControl::DrawEmptyRow(const ui::DrawItemStruct& record)
{
    CRadioPort port(record.dc);
    CDrawTools* tools = Tools();
    const int saved = gdi::SaveDC(record.dc);
    const bool selected = IsEnabled() && IsActive() && (record.itemState & ui::kOdsSelected) != 0;
    if (tools != nullptr)
        port.FillRectWith(record.rcItem, selected ? *tools->GetSelectionInk() : *tools->GetWindowInk());
    // Sets up a DC in hand; it fails only for a dead DC, whose drawing is lost anyway.
    (void)gdi::RestoreDC(record.dc, saved);
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    if ((record.itemState & ui::kOdsFocus) != 0)
        (void)gdi::DrawFocusRect(record.dc, record.rcItem);
}

bool CRadioListControl::DrawItem(const ui::DrawItemStruct& record)
{
    // A negative row number comes with the closed field when the native control has no choice, and
    // our selected item is drawn then. Other rows are found by position.
    CRadioPopupItem* item = static_cast<int32_t>(record.itemId) < 0 ? GetSelectedItem() : GetItemAt(record.itemId);
    if (item == nullptr) {
        DrawEmptyRow(record);
        return true;
    }
    CRadioPort port(record.dc);
    item->DrawItem(port, record.rcItem, record);
    return true;
}

// ---- the window's routing ----

namespace {

bool DrawPopupRow(ui::HWND control, const ui::DrawItemStruct& record)
{
    // The cast yields null for a window with no control or one of another class, and the row is
    // then reported as not drawn.
    auto* popup = dynamic_cast<CRadioPopup*>(CSystemControl::FromWindow(control));
    return popup != nullptr && popup->DrawItem(record);
}

bool DrawComboRow(ui::HWND control, const ui::DrawItemStruct& record)
{
    auto* combo = dynamic_cast<CComboBox*>(CSystemControl::FromWindow(control));
    return combo != nullptr && combo->DrawItem(record);
}

}  // namespace

// Must run before windows route owner-drawn rows of these lists, since they reach the two
// functions above through these hooks.
void InstallListControlHooks()
{
    GetWindowHooks().drawRadioPopupItem = &DrawPopupRow;
    GetWindowHooks().drawComboBoxItem = &DrawComboRow;
}

}  // namespace Tarvik
