/*
 * Receives the system's drag callbacks for one framework window and passes them on to its views. A
 * callback stores the key state, point and effect, builds a CDrop from them, finds the view under
 * the point and reports the effect that results. The view that has the drag is kept in CView's
 * shared drop view, so enter and leave calls come from comparing it with the new one. DragEnter
 * takes a reference to the data object, and EndDrag gives it back after a leave or a drop.
 */
#include "framework/views/CWinDragTarget.h"

#include "framework/core/CService.h"
#include "framework/graphics/CDesktop.h"
#include "framework/views/CView.h"
#include "framework/views/CWindow.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

constexpr uint32_t kInProcessServer = 0x1;

void SetDragWindow(CWindow* window)
{
    // The desktop service is created only to record a window; clearing the record does not bring
    // one into being.
    if (CDesktop* desktop = CServiceT<CDesktop>::Get(window != nullptr))
        desktop->SetDragWindow(window);
}

}  // namespace

void CWinDragTarget::CHeldData::AddRef()
{
    if (object != nullptr)
        object->AddRef();
}

void CWinDragTarget::CHeldData::Release()
{
    if (object != nullptr)
        object->Release();
}

CWinDragTarget::CWinDragTarget(CWindow* window) : window_(window)
{
    // Without a native window there is nothing to register, and the callbacks answer no effect.
    if (!HasWindow())
        return;
    void* helper = nullptr;
    // The helper is optional: if it cannot be created, helper_ stays null and the places that use
    // it test for that.
    if (ui::CoCreateInstance(ui::kClsidDragDropHelper, nullptr, kInProcessServer, ui::kIidIDropTargetHelper, &helper) ==
        ui::kSOk)
        helper_ = static_cast<ui::IDropTargetHelper*>(helper);
    (void)ui::RegisterDragDrop(window_->GetHandle(), this);
}

CWinDragTarget::~CWinDragTarget()
{
    // A window that goes in the middle of a drag leaves no record pointing into it.
    if (DropViewIsOurs())
        CView::SetDropView(nullptr);
    if (CDesktop* desktop = CServiceT<CDesktop>::Get(false); desktop != nullptr && desktop->GetDragWindow() == window_)
        desktop->SetDragWindow(nullptr);
    // The registry's reference goes back here; the count no longer decides anything.
    references_ = 0x10000;
    // Revoking releases the registry's reference. From 0x10000 the count drops to 0xFFFF, so
    // Release does not reach 0 and delete an object that is already being destroyed.
    if (HasWindow())
        (void)ui::RevokeDragDrop(window_->GetHandle());
    if (helper_ != nullptr)
        helper_->Release();
    if (data_ != nullptr)
        data_->Release();
}

bool CWinDragTarget::HasWindow() const
{
    return window_ != nullptr && window_->GetHandle() != nullptr;
}

// The drop view is shared by all windows, so it counts as this window's only if its context is
// window_.
bool CWinDragTarget::DropViewIsOurs() const
{
    CView* view = CView::GetDropView();
    return window_ != nullptr && view != nullptr && view->GetContext() == window_;
}

ui::HRESULT CWinDragTarget::QueryInterface(const ui::Guid& iid, void** out)
{
    if (out == nullptr)
        return ui::kEPointer;
    if (iid == ui::kIidIUnknown || iid == ui::kIidIDropTarget) {
        *out = static_cast<ui::IDropTarget*>(this);
        AddRef();
        return ui::kSOk;
    }
    *out = nullptr;
    return ui::kENoInterface;
}

uint32_t CWinDragTarget::AddRef()
{
    return ++references_;
}

uint32_t CWinDragTarget::Release()
{
    // The count is copied first because the member must not be read after delete.
    const uint32_t left = --references_;
    if (left == 0)
        delete this;
    return left;
}

void CWinDragTarget::Store(uint32_t keyState, ui::PointL screen, const uint32_t* effect)
{
    keyState_ = keyState;
    point_ = screen;
    effect_ = effect != nullptr ? *effect : 0;
}

CDrop CWinDragTarget::MakeDrop(ui::IDataObject* data)
{
    // The event gets a pointer to the member eventData_, not an object of its own, so the next
    // MakeDrop changes the data behind an earlier event too.
    eventData_.object = data;
    return CDrop(data != nullptr ? &eventData_ : nullptr, keyState_, point_.x, point_.y, effect_);
}

CView* CWinDragTarget::FindDropView(CDrop& drop)
{
    drop.ChooseAction(CDrop::kNone);
    Point offset;
    window_->GetOffsetToScreen(offset);
    // Screen coordinates become window coordinates: point (500, 300) with offset (480, 250) tests
    // (20, 50).
    CView* under = window_->HitTest({point_.x - offset.x, point_.y - offset.y});
    return under != nullptr ? under->GetDropTarget(drop) : nullptr;
}

void CWinDragTarget::MoveToDropView(CDrop& drop, CView* view, uint32_t* effect)
{
    CView* previous = CView::GetDropView();
    // The new view is recorded before the callbacks run, so they already see it as the drop view.
    // A view just entered gets OnDragOver as well, so it need not wait for the next mouse move.
    CView::SetDropView(view);
    if (view != previous) {
        if (previous != nullptr)
            previous->OnDragLeave(drop);
        if (view != nullptr) {
            (void)view->OnDragEnter(drop);
            (void)view->OnDragOver(drop);
        }
    } else if (view != nullptr) {
        (void)view->OnDragOver(drop);
    }
    if (view == nullptr)
        drop.SetAction(CDrop::kNone);
    effect_ = drop.GetDropEffect();
    if (effect != nullptr)
        *effect = effect_;
}

namespace {

ui::HRESULT AnswerNoEffect(uint32_t* effect)
{
    if (effect != nullptr)
        *effect = ui::kDropEffectNone;
    return ui::kSOk;
}

}  // namespace

ui::HRESULT CWinDragTarget::DragEnter(ui::IDataObject* data, uint32_t keyState, ui::PointL screen, uint32_t* effect)
{
    // The new reference is taken before the old one is released, so the object survives if both
    // are the same.
    if (data != nullptr)
        data->AddRef();
    if (data_ != nullptr)
        data_->Release();
    data_ = data;
    Store(keyState, screen, effect);
    if (!HasWindow())
        return AnswerNoEffect(effect);
    CDrop drop = MakeDrop(data_);
    if (helper_ != nullptr) {
        Point point{point_.x, point_.y};
        (void)helper_->DragEnter(window_->GetHandle(), data_, &point, effect_);
    }
    SetDragWindow(window_);
    MoveToDropView(drop, FindDropView(drop), effect);
    return ui::kSOk;
}

ui::HRESULT CWinDragTarget::DragOver(uint32_t keyState, ui::PointL screen, uint32_t* effect)
{
    Store(keyState, screen, effect);
    if (!HasWindow())
        return AnswerNoEffect(effect);
    CDrop drop = MakeDrop(data_);
    if (helper_ != nullptr) {
        Point point{point_.x, point_.y};
        (void)helper_->DragOver(&point, effect_);
    }
    CView* view = FindDropView(drop);
    // A view can keep a drag that has left it, for example to scroll.
    if (view == nullptr && DropViewIsOurs()) {
        CView* current = CView::GetDropView();
        if (!current->ReleasesDrag(drop)) {
            // The view under the point may already have changed the event's action, so the choice
            // starts afresh for the view that keeps the drag.
            drop.ChooseAction(CDrop::kNone);
            view = current->GetDropTarget(drop);
        }
    }
    MoveToDropView(drop, view, effect);
    return ui::kSOk;
}

ui::HRESULT CWinDragTarget::DragLeave()
{
    if (helper_ != nullptr)
        (void)helper_->DragLeave();
    if (window_ != nullptr && DropViewIsOurs()) {
        CDrop drop = MakeDrop(data_);
        CView* view = CView::GetDropView();
        // The shared pointer is cleared before the callback, which therefore no longer finds the
        // view recorded as the drop view.
        CView::SetDropView(nullptr);
        view->OnDragLeave(drop);
    }
    EndDrag();
    keyState_ = 0;
    point_ = {};
    effect_ = 0;
    return ui::kSOk;
}

ui::HRESULT CWinDragTarget::Drop(ui::IDataObject* data, uint32_t keyState, ui::PointL screen, uint32_t* effect)
{
    Store(keyState, screen, effect);
    if (!HasWindow()) {
        EndDrag();
        return AnswerNoEffect(effect);
    }
    {
        // The inner block ends the event's life before EndDrag clears eventData_.object, so a
        // release made through eventData_ still reaches the data object.
        CDrop drop = MakeDrop(data);
        if (helper_ != nullptr) {
            Point point{point_.x, point_.y};
            (void)helper_->Drop(data, &point, effect_);
        }
        // The view is looked up again at the drop point; it can differ from the last view that
        // OnDragOver was sent to.
        if (CView* view = FindDropView(drop))
            (void)view->OnDrop(drop);
        else
            drop.SetAction(CDrop::kNone);
        effect_ = drop.GetDropEffect();
        if (effect != nullptr)
            *effect = effect_;
    }
    CView::SetDropView(nullptr);
    EndDrag();
    return ui::kSOk;
}

void CWinDragTarget::EndDrag()
{
    SetDragWindow(nullptr);
    // Cleared before the release below, so eventData_ does not point to an object that may just
    // have gone.
    eventData_.object = nullptr;
    if (data_ != nullptr)
        data_->Release();
    data_ = nullptr;
}

}  // namespace Tarvik
