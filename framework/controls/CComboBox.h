// The framework's combo box on the system's "COMBOBOX" class: the radio popup's item list
// and selection machine, and, when "combo_editable", a text field. An editable box
// subclasses the class's edit child, keeps an editing state tied to the target (value
// words 1 editing began, 2 text changed, 4 committed), matches the typed text against the
// selectable items to keep the selected index in step, and answers the edit commands.
// Main thread only.
#pragma once

#include <cstdint>

#include "framework/controls/CRadioListControl.h"

namespace Tarvik {

// The port of an owner-draw request of a combo box.
class CComboPort : public CRadioPort {
public:
    explicit CComboPort(HDC dc) : CRadioPort(dc) {}
    ~CComboPort() override;
};

class CComboBox : public CRadioListControl {
public:
    enum : uint32_t {
        kEditable = 0x1,
        kCustomItems = 0x2,
        kEditing = 0x4,
        kPassTab = 0x8,
        kPassEnter = 0x10,
        kPassReturn = 0x20,
        kPassEscape = 0x40,
        kPassHorizontalArrows = 0x80,
        kPassVerticalArrows = 0x100,
        kPassRefused = 0x200,
        kQuietTextChange = 0x400,
        kQuietCommit = 0x800,
    };

    CComboBox(CView* parent, const CViewParams& params);
    ~CComboBox() override;

    void GetMinimumSize(Point& out) const override;
    void GetPreferredSize(Point& out) const override;
    void Draw(const CRegion& region) override;
    void SetCursor(const CMouseLocation& location) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void Release() override;
    bool HandleNotification(uint32_t code) override;
    bool DrawItem(const platform::ui::DrawItemStruct& record) override;

    // The messenger's side.
    void OnMadeTarget() override;
    void OnBecameTarget() override;
    void OnResignedTarget() override;
    bool HandleCommand(CCommandMessage& msg) override;
    bool HandleMenu(CMenuMessage& msg) override;

    virtual bool IsEditing() const { return (options_ & (kEditable | kEditing)) == (kEditable | kEditing); }
    virtual void SetEditing(bool editing);
    virtual CString GetText() const;
    virtual void SetText(const CString& text, bool localize, bool now);
    virtual uint32_t GetTextLength() const { return GetText().GetLength(); }
    virtual bool CanInsertCharacter() const;
    virtual platform::ui::LRESULT GetSelection(int32_t& start, int32_t& end) const;
    virtual void SetSelection(int32_t start, int32_t end);
    virtual void SelectAll() { SetSelection(0, -1); }
    virtual CString GetTextAt(uint32_t index) const;
    virtual uint32_t FindItemByText(const CString& text) const;
    virtual bool FindSelectableItem(uint32_t& index, bool backward) const;
    virtual Rect GetTextAreaRect() const;
    virtual Rect GetEditRect() const;
    virtual Rect GetButtonRect() const;
    virtual bool CanPaste() const;
    virtual void Cut();
    virtual void Copy();
    virtual void Paste();
    virtual void Clear();
    virtual void NotifyEditBegin();
    virtual void EndEditing() { Commit(); }
    virtual bool SyncSelectionFromText();
    virtual void NotifyTextChanged();
    virtual bool Commit();
    virtual bool SendCommand();
    virtual bool PassKeyToWindow(const CKeyboardMessage& msg) const;
    virtual bool IsAcceptedCharacter(const CKeyboardMessage& msg) const;
    virtual bool HandleEditKey(const CKeyboardMessage& msg, bool& pass);
    virtual platform::ui::LRESULT OnEditSetCursor(const CNativeMessage& r) { return CallEditDefaultProc(r); }
    virtual platform::ui::LRESULT OnEditKey(const CNativeMessage& r);
    virtual platform::ui::LRESULT OnEditSysKey(const CNativeMessage& r) { return CallEditDefaultProc(r); }
    virtual platform::ui::LRESULT OnEditSetFocus(const CNativeMessage& r) { return CallEditDefaultProc(r); }
    virtual platform::ui::LRESULT OnEditKillFocus(const CNativeMessage& r) { return CallEditDefaultProc(r); }
    virtual platform::ui::LRESULT OnEditMessage(const CNativeMessage& r) { return CallEditDefaultProc(r); }
    virtual platform::ui::LRESULT CallEditDefaultProc(const CNativeMessage& r);
    virtual platform::ui::LRESULT HandleEditMessage(uint32_t message, platform::ui::WPARAM wParam,
                                                    platform::ui::LPARAM lParam);

    bool IsEditable() const { return (options_ & kEditable) != 0; }
    uint32_t GetOptions() const { return options_; }
    // The pass bits 0x10 to 0x200 (the others are kept).
    void SetPassOptions(uint32_t bits, bool on);
    int32_t GetMaximumCharacters() const { return maxCharacters_; }
    void SetMaximumCharacters(int32_t count) { maxCharacters_ = count; }
    platform::ui::HWND GetEditWindow() const { return edit_; }

    static platform::ui::LRESULT EditWindowProc(platform::ui::HWND window, uint32_t message,
                                                platform::ui::WPARAM wParam, platform::ui::LPARAM lParam);

protected:
    DropState& Drop() override;

private:
    // The key record to the window's keyboard handling; answers 0.
    platform::ui::LRESULT KeyToWindow(const CNativeMessage& r);
    // Word 2 or 4 with its guard bit, then the selection message when the text chose anew.
    void ReportText(uint32_t guard, uint32_t word);

    uint32_t options_ = 0;
    int32_t maxCharacters_ = 0;
    platform::ui::HWND edit_ = nullptr;
    platform::ui::WindowProc editPrevious_ = nullptr;
};

template <>
struct PaneBuilderParent<CComboBox> {
    using type = CSystemControl;
};
template <>
void CPaneBuilder<CComboBox>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
