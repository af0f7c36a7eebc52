/*
 * Lays a single text editor over an item of a scrolled pane. BeginEdit replaces any earlier editor
 * with a new one; EndEdit only hides and disables it, so the object lives on until the next
 * BeginEdit or Release. Resizing, scrolling, deactivation, loss of the target and the Return key
 * all end the edit.
 */
#include "framework/containers/CSheet.h"

#include <algorithm>

#include "framework/controls/CEditString.h"
#include "framework/process/Messages.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

constexpr uint32_t kSheetBinding = kBind_Sizeable | kBind_Scrollable | kBind_LimitLeft | kBind_LimitTop;

// A sheet is always invalidated on activation (its selection looks change) and never drawn in
// parts.
uint32_t SheetOptions(uint32_t options)
{
    return (options & ~static_cast<uint32_t>(kView_DrawParts)) | kView_InvalidOnActivate;
}

uint32_t ReadSheetOptions(const CViewParams& params)
{
    return SheetOptions(ReadViewOptions(params, OptionDefaults{kView_ContextClick, 0, 0}));
}

}  // namespace

CSheet::CSheet(CView* parent, const CViewParams& params)
    : CScrollPane(parent, params, ReadViewFrame(params, parent), ReadSheetOptions(params),
                  ReadViewBinding(params, kSheetBinding, 0, 0), ReadViewBoundsWidth(params, 0),
                  ReadViewBoundsHeight(params, 0), ReadViewID(params, 0))
{
}

CSheet::CSheet(CView* parent, const CViewParams& params, const Rect& frame, uint32_t options, uint32_t binding,
               int32_t boundsWidth, int32_t boundsHeight, uint32_t id)
    : CScrollPane(parent, params, frame, SheetOptions(options), binding, boundsWidth, boundsHeight, id)
{
}

CSheet::~CSheet()
{
    Release();
}

void CSheet::ParentInteriorChanged(const Rect& delta)
{
    // The editor has a fixed frame computed for one item rectangle, so it is closed rather than
    // moved when the layout changes. Scrolling does the same.
    CScrollPane::ParentInteriorChanged(delta);
    if (editor_ != nullptr)
        EndEdit();
}

void CSheet::AncestorScrolled(int32_t dx, int32_t dy)
{
    CScrollPane::AncestorScrolled(dx, dy);
    if (editor_ != nullptr)
        EndEdit();
}

void CSheet::OnDeactivated()
{
    CScrollPane::OnDeactivated();
    EndEdit();
}

void CSheet::Release()
{
    // The editor goes before the base class releases the pane it belongs to. A repeated call finds
    // editor_ null and skips this part.
    EndEdit();
    DeleteEditor();
    CScrollPane::Release();
}

void CSheet::OnExitTargetChain()
{
    CScrollPane::OnExitTargetChain();
    EndEdit();
}

CEditString* CSheet::GetActiveEditor() const
{
    // An editor closed by EndEdit still exists, so the pointer alone does not show that an edit is
    // open.
    if (editor_ != nullptr && editor_->IsShown() && editor_->IsEnabled())
        return editor_;
    return nullptr;
}

CEditString* CSheet::BeginEdit(const Rect& itemRect, const CFont& font, const CString& text, int32_t alignment,
                               bool takeFocus)
{
    EndEdit();
    DeleteEditor();
    editor_ = CreateEditor(itemRect, font, alignment);
    if (editor_ == nullptr)
        return nullptr;
    // The editor is created invisible and disabled. It gets its text before it is shown, and the
    // focus only once it is enabled and visible.
    editor_->Enable();
    editor_->SetText(text, true, false);
    editor_->Show();
    RedrawDraw();
    if (takeFocus) {
        editor_->BecomeTarget(false);
        editor_->SelectAll();
    }
    return editor_;
}

void CSheet::EndEdit()
{
    if (editor_ == nullptr)
        return;
    editor_->Hide();
    editor_->Disable();
}

bool CSheet::OnKeyMessage(CKeyboardMessage& msg)
{
    CEditString* editor = GetActiveEditor();
    // Return is taken only while the open editor is active and on the target chain; otherwise
    // false leaves the key unhandled.
    if (editor == nullptr || !editor->IsActive() || !msg.IsReturn() || !editor->IsOnTargetChain())
        return false;
    // The target moves on while the editor is still shown and enabled; only then is it closed.
    editor->PassTargetOn(false);
    EndEdit();
    return true;
}

CEditString* CSheet::CreateEditor(const Rect& itemRect, const CFont& font, int32_t alignment)
{
    Rect frame;
    GetFrameRect(frame);
    // The extra unit on three sides equals the white space below, so the text area matches the
    // item: {10, 20, 110, 36} gives a frame of {9, 20, 111, 37}.
    Rect rect{itemRect.left - 1, itemRect.top, itemRect.right + 1, itemRect.bottom + 1};
    // Clamped edge by edge, so that an item wholly outside leaves a zero-sized editor on the
    // frame's edge rather than one that sticks out.
    rect.left = std::max(std::min(rect.left, frame.right), frame.left);
    // With a frame from 0 to 100, an item from 120 to 136 gets top and bottom 100, so its height
    // is 0.
    rect.top = std::max(std::min(rect.top, frame.bottom), frame.top);
    rect.right = std::min(std::max(rect.right, frame.left), frame.right);
    rect.bottom = std::min(std::max(rect.bottom, frame.top), frame.bottom);
    const Rect whiteSpace{1, 0, 1, 1};
    return new CEditString(this, rect, whiteSpace, kView_Invisible | kView_Disabled, kBind_Fixed, 0,
                           CEditString::kEdit_NoFrame, font, alignment, 0);
}

void CSheet::DeleteEditor()
{
    if (CEditString* editor = editor_) {
        // Cleared before the delete, so a call to EndEdit during destruction finds no editor.
        editor_ = nullptr;
        delete editor;
    }
}

}  // namespace Tarvik
