// What the drop-down list controls on the system's "COMBOBOX" class share (the radio popup
// and the combo box): the framework's own ordered item list mirrored row for row into the
// native list, the 1-based selected index (0 for none), the refusal of disabled rows and
// separators, the selection machine driven by the class's notifications (restoring the old
// choice on cancel, posting a value message for each real change), the keys that reach
// the native window and the owner-drawn rows. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/controls/CSystemControl.h"
#include "framework/graphics/CPicture.h"
#include "framework/graphics/CSystemPort.h"
#include "platform/ui/Menu.h"

namespace Tarvik {

class CRadioListControl;

// One row of a radio popup or a combo box: a label, flags (1 disabled, 2 separator, which is
// always also disabled), an optional icon, an indent and a free user value.
class CRadioPopupItem {
public:
    enum : uint32_t { kDisabled = 0x1, kSeparator = 0x2 };

    CRadioPopupItem(CRadioListControl* owner, const CString& text, uint32_t flags, int32_t indent, uint32_t userValue);
    CRadioPopupItem(const CRadioPopupItem&) = delete;
    CRadioPopupItem& operator=(const CRadioPopupItem&) = delete;
    virtual ~CRadioPopupItem();

    virtual void SetText(const CString& text, bool now);
    virtual void SetEnabled(bool enabled, bool now);
    virtual void SetIcon(const CPictureSet* icon, bool now);
    virtual void SetIconWidth(int32_t pixels, bool now);
    virtual void SetIndent(int32_t pixels, bool now);
    virtual void SetUserValue(uint32_t value) { userValue_ = value; }
    // Paints the row (or the closed field's copy of it) for an owner-draw request.
    virtual void DrawItem(CSystemPort& port, const Rect& r, const platform::ui::DrawItemStruct& record);

    CRadioListControl* GetOwner() const { return owner_; }
    void SetOwner(CRadioListControl* owner) { owner_ = owner; }
    uint32_t GetFlags() const { return flags_; }
    const CString& GetText() const { return text_; }
    const CPictureSet* GetIcon() const { return icon_.get(); }
    int32_t GetIndent() const { return indent_; }
    int32_t GetIconWidth() const { return iconWidth_; }
    uint32_t GetUserValue() const { return userValue_; }
    bool IsDisabled() const { return (flags_ & kDisabled) != 0; }
    bool IsSeparator() const { return (flags_ & kSeparator) != 0; }

private:
    void AskRedraw(bool now);

    CRadioListControl* owner_;
    uint32_t flags_;
    CString text_;
    std::unique_ptr<CPictureSet> icon_;
    int32_t indent_;
    int32_t iconWidth_ = 0;
    uint32_t userValue_;
};

// A port over the device context of an owner-draw request; the context stays the caller's.
class CRadioPort : public CSystemPort {
public:
    explicit CRadioPort(HDC dc) : dc_(dc) {}
    ~CRadioPort() override;
    HDC GetDC() override { return dc_; }
    // (0, 0) with the size of the viewport extent (empty when it cannot be read).
    void GetLocalBounds(Rect& out) override;
    // The same size at the window origin ((0, 0) when it cannot be read).
    void GetBounds(Rect& out) override;

private:
    HDC dc_;
};

class CRadioListControl : public CSystemControl {
public:
    // What the selection machine keeps while a list is dropped; the system drops one list at
    // a time, so each control class keeps one of these for all its controls.
    struct DropState {
        uint32_t atDrop = 0;
        uint32_t lastSeen = 0;
        bool cancelled = false;
        bool accepted = false;
    };

    ~CRadioListControl() override;

    void Release() override;
    // The native window follows the pane and stays as tall as its dropped list.
    void AdjustFrame(const Rect& delta) override;
    bool HandleNotification(uint32_t code) override;
    platform::ui::LRESULT HandleKey(const CNativeMessage& r) override;

    virtual uint32_t GetSelectedIndex() const { return selected_; }
    virtual CRadioPopupItem* GetSelectedItem() const { return GetItem(selected_); }
    virtual void SetSelectedIndex(uint32_t index, bool now);
    virtual uint32_t GetItemCount() const { return static_cast<uint32_t>(items_.size()); }
    virtual CRadioPopupItem* GetItemAt(uint32_t zeroBased) const;
    virtual CRadioPopupItem* GetItem(uint32_t index) const;
    virtual uint32_t FindItem(const CRadioPopupItem* item) const;
    virtual uint32_t IndexOfItem(const CRadioPopupItem* item) const;
    virtual bool IsItemEnabled(uint32_t index) const;
    virtual bool IsItemSeparator(uint32_t index) const;
    virtual bool IsItemSelectable(uint32_t index) const;
    virtual CString& GetItemText(CString& out, uint32_t index) const;
    virtual uint32_t GetItemUserValue(uint32_t index) const;
    virtual void SetItemText(uint32_t index, const CString& text, bool now);
    virtual void SetItemEnabled(uint32_t index, bool enabled, bool now);
    virtual void SetItemUserValue(uint32_t index, uint32_t value);
    virtual void AppendItem(CRadioPopupItem* item, bool redraw, bool now);
    virtual void PrependItem(CRadioPopupItem* item, bool redraw, bool now);
    // The list takes the item (and deletes it when the row cannot be made).
    virtual void InsertItem(CRadioPopupItem* item, uint32_t position, bool redraw, bool now);
    virtual void RemoveItem(uint32_t index, bool redraw, bool now);
    virtual void RemoveAllItems(bool redraw, bool now);
    virtual void ResyncSelection(bool now);
    virtual void RedrawItem(uint32_t index, bool now);
    // The item's label changed: its native row gets the new text (the row keeps its place
    // and the list its highlight), so that the class's keyboard search finds it.
    virtual void ItemTextChanged(const CRadioPopupItem* item);
    // Owner-drawn rows: answers whether the row was drawn.
    virtual bool DrawItem(const platform::ui::DrawItemStruct& record);
    // A choice the user made: a CValMsg<uint32_t> {new, old, start} to the supervisor, posted
    // (arriving after the notification returned) or passed up at once.
    virtual void SelectionChanged(uint32_t start, uint32_t oldIndex, uint32_t newIndex, bool tracking, bool post);

    int32_t GetMaximumVisibleItems() const { return maxItems_; }
    // The widest item label in the control font (flags 1), 0 with no items or no port.
    int32_t MeasureWidestLabel() const;
    // The control font's line: ascent + descent + external leading; 0 without a port.
    int32_t MeasureFontLine() const;

protected:
    CRadioListControl(CView* parent, const CViewParams& params, int32_t maxItems);

    // Makes the native window over the interior, as tall as the dropped list.
    void MakeListWindow(uint32_t style, uint32_t extendedStyle, uint32_t kind);
    virtual DropState& Drop() = 0;
    // The list part of the machine; the combo box adds its text notifications.
    bool HandleListNotification(uint32_t code);
    bool IsDropped() const;
    // Fills the row (without an item) with the selection or window ink, with the focus
    // rectangle when the record asks for one.
    void DrawEmptyRow(const platform::ui::DrawItemStruct& record);
    // The native window's height when its list is dropped, and the closed field's.
    void ApplyListHeight();

    std::vector<std::unique_ptr<CRadioPopupItem>> items_;
    uint32_t selected_ = 0;
    int32_t maxItems_ = 32;
    bool keyToList_ = false;

private:
    // The first selectable index after (forward) or before from, or fallback.
    uint32_t NextSelectable(uint32_t from, bool forward, uint32_t fallback) const;
    void SetNativeSelection(uint32_t index);
    uint32_t NativeSelection() const;
};

// Fills the window's owner-draw routing for radio popups and combo boxes; InstallFramework() calls it.
void InstallListControlHooks();

}  // namespace Tarvik
