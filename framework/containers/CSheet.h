// The sheet: the base of the item sheets (outline list, cell grid, list box). A scrolled pane
// that keeps an optional context menu for its subclasses to pop up, opens an in-place text
// editor over one of its items and closes it again on Return, on a change of the parent's
// bounds, on a scroll of the view tree, on deactivation and when the sheet leaves the target
// chain. The subclasses' message handlers call its four message hooks. Main thread only.
#pragma once

#include <cstdint>

#include "framework/containers/CScrollPane.h"
#include "framework/core/CString.h"
#include "framework/graphics/CFont.h"

namespace Tarvik {

class CCommandMessage;
class CEditString;
class CKeyboardMessage;
class CMenu;
class CMenuMessage;
class CValueMessage;

class CSheet : public CScrollPane {
public:
    // Reads "view_id", the bounds, "view_binding", "view_options" and the frame; the options
    // always invalidate on activation and never draw in parts.
    CSheet(CView* parent, const CViewParams& params);
    // The same rule for the options applies here.
    CSheet(CView* parent, const CViewParams& params, const Rect& frame, uint32_t options, uint32_t binding,
           int32_t boundsWidth, int32_t boundsHeight, uint32_t id);
    ~CSheet() override;

    // The view and pane operations whose events close the editor.
    void ParentInteriorChanged(const Rect& delta) override;
    // Scrolling the view tree is the broadcast that reaches every view below the scrolled one.
    void AncestorScrolled(int32_t dx, int32_t dy) override;
    void OnDeactivated() override;
    void Release() override;
    void OnExitTargetChain() override;

    // The sheet's own virtual operations (overridden by name, so their order here means nothing).
    virtual CMenu* GetContextMenu() const { return contextMenu_; }
    // Neither redraws nor takes ownership: the menu must outlive the sheet or be reset first.
    virtual void SetContextMenu(CMenu* menu) { contextMenu_ = menu; }
    // The editor while it is shown and enabled; else null.
    virtual CEditString* GetActiveEditor() const;
    virtual bool IsEditing() const { return GetActiveEditor() != nullptr; }
    // itemRect is sheet-local. Replaces any earlier editor; null when none could be made.
    virtual CEditString* BeginEdit(const Rect& itemRect, const CFont& font, const CString& text, int32_t alignment,
                                   bool takeFocus);
    // Hides and disables the editor; it is kept for reuse until the next edit or the release.
    virtual void EndEdit();
    virtual bool OnMenuMessage(CMenuMessage& /*msg*/) { return false; }
    virtual bool OnCommandMessage(CCommandMessage& /*msg*/) { return false; }
    virtual bool OnValueMessage(CValueMessage& /*msg*/) { return false; }
    // Return or Enter typed in the active editor closes it; true when it did.
    virtual bool OnKeyMessage(CKeyboardMessage& msg);
    // The editor over itemRect grown by 1 left, right and below, clamped into the frame.
    virtual CEditString* CreateEditor(const Rect& itemRect, const CFont& font, int32_t alignment);

    // The editor whether shown or not (null before the first edit and after the release).
    CEditString* GetEditor() const { return editor_; }

private:
    void DeleteEditor();

    CMenu* contextMenu_ = nullptr;
    CEditString* editor_ = nullptr;
};

template <>
struct PaneBuilderParent<CSheet> {
    using type = CScrollPane;
};

}  // namespace Tarvik
