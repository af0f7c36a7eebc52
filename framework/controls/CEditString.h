// The text field: a pane whose typing and drawing are done by the system's "EDIT" window,
// single-line or multi-line, framed or not, read-only or password, with an optional vertical
// scroll bar and a size that can follow its text. It reports the editing state to its
// supervisor with value words (1 began, 2 changed, 4 committed), filters the keys it hands the
// native control, and answers the edit menu while it is being edited. Main thread only.
#pragma once

#include <cstdint>

#include "framework/controls/CSystemControl.h"
#include "framework/core/CString.h"
#include "framework/graphics/CFont.h"

namespace Tarvik {

class CKeyboardMessage;
class CEditString;

// Asked at every commit; false keeps the entry from being committed.
using EditChangeCallback = bool (*)(CEditString* field, uint32_t data, bool live);

class CEditString : public CSystemControl {
public:
    // Text options of the layout vocabulary.
    enum : uint32_t {
        kEdit_NoOptions = 0,
        kEdit_MultiLine = 0x1,
        kEdit_AutoGrow = 0x2,
        kEdit_NoFrame = 0x4,
        kEdit_ReadOnly = 0x8,
        kEdit_Password = 0x10,
        kEdit_CanScroll = 0x20,
        kEdit_ReturnIsEnter = 0x40,
        kEdit_IgnoreFKeys = 0x80,
    };
    enum : int32_t { kAlign_Default = 0, kAlign_Left = 1, kAlign_Center = 2, kAlign_Right = 3 };
    enum : int32_t {
        kPos_TopLeft = 0,
        kPos_TopMiddle = 1,
        kPos_TopRight = 2,
        kPos_MiddleLeft = 3,
        kPos_Center = 4,
        kPos_MiddleRight = 5,
        kPos_BottomLeft = 6,
        kPos_BottomMiddle = 7,
        kPos_BottomRight = 8,
    };
    // The text state: option bits fixed at construction, then the running state.
    enum : uint32_t {
        kTextEditing = 0x1,
        kTextMultiLine = 0x2,
        kTextAutoGrow = 0x4,
        kTextFramed = 0x8,
        kTextReadOnly = 0x10,
        kTextPassword = 0x20,
        kTextCanScroll = 0x40,
        kTextReturnIsEnter = 0x80,
        kTextIgnoreFKeys = 0x100,
        kTextPassTab = 0x200,
        kTextPassEnter = 0x400,
        kTextPassReturn = 0x800,
        kTextPassEscape = 0x1000,
        kTextPassHorizontalArrows = 0x2000,
        kTextPassVerticalArrows = 0x4000,
        kTextPassRefusedCharacters = 0x8000,
        kTextNotificationsSuppressed = 0x10000,
        kTextCommitting = 0x20000,
        kTextGrowing = 0x40000,
    };

    CEditString(CView* parent, const CViewParams& params, bool mostDerived = true);
    CEditString(CView* parent, const CViewParams& params, const Rect& frame, const Rect& whiteSpace, uint32_t options,
                uint32_t binding, uint32_t id, uint32_t textOptions, const CFont& font, int32_t alignment,
                int32_t maxCharacters, bool mostDerived = true);
    CEditString(CView* parent, const Rect& frame, const Rect& whiteSpace, uint32_t options, uint32_t binding,
                uint32_t id, uint32_t textOptions, const CFont& font, int32_t alignment, int32_t maxCharacters,
                bool mostDerived = true);
    ~CEditString() override;

    // The field's own virtual operations (overridden by name, so their order here means nothing).
    virtual bool IsEditing() const;
    virtual void SetEditing(bool editing);
    virtual void GetText(CString& out) const;
    virtual void SetText(const CString& text, bool localize, bool now);
    virtual uint32_t GetTextLength() const;
    virtual bool CanInsertCharacter() const;
    virtual bool HasSelection() const;
    virtual void GetSelection(int32_t& start, int32_t& end) const;
    virtual void SetSelection(int32_t start, int32_t end);
    virtual void SelectAll();
    virtual int32_t GetLineCount() const;
    virtual bool IsAutoGrow() const;
    virtual void SetAutoGrow(bool autoGrow);
    virtual void SetGrowLimits(int32_t anchor, int32_t minWidth, int32_t maxWidth, int32_t minLines, int32_t maxLines);
    virtual void SetChangeCallback(EditChangeCallback callback, uint32_t data);
    virtual void ClearChangeCallback();
    virtual void SetReturnIsEnter(bool on);
    virtual void SetIgnoreFKeys(bool on);
    virtual void SetPassTab(bool on);
    virtual void SetPassEnter(bool on);
    virtual void SetPassReturn(bool on);
    virtual void SetPassEscape(bool on);
    virtual void SetPassHorizontalArrows(bool on);
    virtual void SetPassVerticalArrows(bool on);
    virtual void SetPassRefusedCharacters(bool on);
    virtual void SetCanUndo(bool canUndo);
    virtual bool CanUndo() const;
    virtual bool CanPaste() const;
    virtual void Undo();
    virtual void Cut();
    virtual void Copy();
    virtual void Paste();
    virtual void Clear();
    virtual void NotifyEditBegin();
    virtual void EndEditing();
    virtual void NotifyTextChanged();
    virtual bool Commit();
    virtual bool SendCommand();
    virtual bool PassKeyToWindow(const CKeyboardMessage& message);
    virtual bool IsAcceptedCharacter(const CKeyboardMessage& message);
    virtual bool HandleEditKey(const CKeyboardMessage& message, bool& passToWindow);

    // The pane's operations.
    void GetMinimumSize(Point& out) const override;
    void GetPreferredSize(Point& out) const override;
    void GetBackgroundInk(const CInk*& out, Point* patternOrigin) const override;
    void SetCursor(const CMouseLocation& location) override;
    void OnEnabled() override;
    void OnDisabled() override;
    void OnActivated() override;
    void OnDeactivated() override;
    bool HandleNotification(uint32_t code) override;
    platform::ui::LRESULT HandleKey(const CNativeMessage& r) override;

    // The messenger's operations.
    void OnMadeTarget() override;
    void OnBecameTarget() override;
    void OnResignedTarget() override;
    bool HandleCommand(CCommandMessage& msg) override;
    bool HandleMenu(CMenuMessage& msg) override;

    // The frame follows the text when auto-grow is on (after creation, every text change and
    // the two setters).
    void AutoGrow();

    uint32_t GetTextState() const { return textState_; }
    const Rect& GetWhiteSpace() const { return whiteSpace_; }
    int32_t GetAlignment() const { return alignment_; }
    int32_t GetMaxCharacters() const { return maxCharacters_; }
    int32_t GetGrowAnchor() const { return growAnchor_; }
    int32_t GetMinGrowWidth() const { return minGrowWidth_; }
    int32_t GetMaxGrowWidth() const { return maxGrowWidth_; }
    int32_t GetMinGrowLines() const { return minGrowLines_; }
    int32_t GetMaxGrowLines() const { return maxGrowLines_; }
    CString GetText() const
    {
        CString text;
        GetText(text);
        return text;
    }

protected:
    // Sets or clears state bits; the callers restore what they save.
    void SetTextStateBits(uint32_t bits, bool on);
    // The field is shown, enabled and active, and the process interactive.
    bool IsLiveForUser();
    // A value message with the field's id passed up; nothing without id.
    void SendValueWord(uint32_t word);

private:
    void CreateEditWindow();
    void SetBit(uint32_t bit, bool on) { SetTextStateBits(bit, on); }
    platform::ui::LRESULT KeyToWindow(const CNativeMessage& r);

    uint32_t textState_ = 0;
    Rect whiteSpace_;
    int32_t alignment_ = 0;
    int32_t maxCharacters_ = 0;
    int32_t growAnchor_ = 0;
    int32_t minGrowWidth_ = 3;
    int32_t maxGrowWidth_ = 128;
    int32_t minGrowLines_ = 1;
    int32_t maxGrowLines_ = 3;
    EditChangeCallback changeCallback_ = nullptr;
    uint32_t callbackData_ = 0;
};

template <>
struct PaneBuilderParent<CEditString> {
    using type = CSystemControl;
};
template <>
void CPaneBuilder<CEditString>::Measure(CView* container, CViewParams& params);

// The text field builders' measuring of unset width and height, shared with the number field.
void MeasureEditField(CView* container, CViewParams& params);

}  // namespace Tarvik
