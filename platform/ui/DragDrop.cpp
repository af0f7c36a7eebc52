// Drop-target registrations and the test drag loop.
#include "platform/ui/DragDrop.h"

#include <map>
#include <mutex>

#include "platform/ui/TakeEntry.h"

namespace platform::ui {

namespace {

// Keeps a process-wide map from windows to drop targets and replays a drag against it.
// RegisterDragDrop stores a target and takes one reference, and RevokeDragDrop removes the entry
// and gives that reference back. test::Drag feeds its points to a DragLoop, which looks up the
// target for each point and turns changes between points into enter, over, leave and drop calls.
// TargetsLock guards the map but is not held during those calls, so a target may register or
// revoke windows from inside them.
std::mutex& TargetsLock()
{
    static std::mutex lock;
    return lock;
}

// Handles carry a generation, so a registration left behind by a destroyed
// window never matches a new one.
std::map<HWND, IDropTarget*>& Targets()
{
    static std::map<HWND, IDropTarget*> targets;
    return targets;
}

IDropTarget* RegisteredTarget(HWND window)
{
    std::lock_guard<std::mutex> hold(TargetsLock());
    auto it = Targets().find(window);
    return it != Targets().end() ? it->second : nullptr;
}

// The target and the window it was registered for under a screen point.
IDropTarget* TargetAt(Point screen, HWND& window)
{
    for (HWND w = WindowFromPoint(screen); w != nullptr; w = GetAncestor(w, kGaParent)) {
        if (IDropTarget* target = RegisteredTarget(w)) {
            // The window handed back is the registered one, not the one under the point, so moving
            // between two unregistered children of it still counts as the same target in
            // DragLoop::Step.
            window = w;
            return target;
        }
    }
    window = nullptr;
    return nullptr;
}

constexpr uint32_t kMouseButtons = kMkLButton | kMkRButton | kMkMButton | kMkXButton1 | kMkXButton2;

}  // namespace

HRESULT RegisterDragDrop(HWND window, IDropTarget* target)
{
    if (!IsWindow(window))
        return kDragDropInvalidHwnd;
    if (target == nullptr)
        return kEInvalidArg;
    {
        std::lock_guard<std::mutex> hold(TargetsLock());
        // emplace leaves an existing entry alone, so a second registration fails without replacing
        // the first target or taking a reference.
        if (!Targets().emplace(window, target).second)
            return kDragDropAlreadyRegistered;
    }
    target->AddRef();
    return kSOk;
}

HRESULT RevokeDragDrop(HWND window)
{
    IDropTarget* target = TakeEntry(TargetsLock(), Targets(), window).value_or(nullptr);
    // The window is checked only when no entry was found, so a registration can still be revoked
    // after its window is gone.
    if (target == nullptr)
        return IsWindow(window) ? kDragDropNotRegistered : kDragDropInvalidHwnd;
    target->Release();
    return kSOk;
}

HRESULT CoCreateInstance(const Guid& /*classId*/, IUnknown* /*outer*/, uint32_t /*context*/, const Guid& /*iid*/,
                         void** out)
{
    if (out == nullptr)
        return kEPointer;
    *out = nullptr;
    return kClassNotRegistered;
}

void DragAcceptFiles(HWND window, bool accept)
{
    auto exStyle = static_cast<uint32_t>(GetWindowLongPtr(window, kGwlExStyle));
    SetWindowLongPtr(window, kGwlExStyle, accept ? (exStyle | kWsExAcceptFiles) : (exStyle & ~kWsExAcceptFiles));
}

IDropTarget* test::DropTargetOf(HWND window)
{
    return RegisteredTarget(window);
}

namespace {

// The target under the drag, held while it is being called.
class DragLoop {
public:
    DragLoop(IDataObject* data, uint32_t allowed) : data_(data), allowed_(allowed) {}
    ~DragLoop() { Leave(); }
    uint32_t Step(const test::DragStep& step)
    {
        HWND window = nullptr;
        IDropTarget* target = TargetAt(step.screen, window);
        PointL at{step.screen.x, step.screen.y};
        // Windows are compared, not target pointers: one object registered for two windows gets a
        // leave and a new enter when the drag crosses between them.
        if (target != nullptr && window == window_) {
            lastEffect_ = allowed_;
            target_->DragOver(step.keyState, at, &lastEffect_);
            return lastEffect_;
        }
        Leave();
        lastEffect_ = kDropEffectNone;
        if (target == nullptr)
            return lastEffect_;
        // This reference keeps the target alive if it revokes its own registration during a
        // callback; Forget gives it back.
        target->AddRef();
        target_ = target;
        window_ = window;
        lastEffect_ = allowed_;
        target_->DragEnter(data_, step.keyState, at, &lastEffect_);
        return lastEffect_;
    }
    uint32_t Drop(const test::DragStep& last)
    {
        // The target is kept here, so the destructor still sends it DragLeave.
        if (target_ == nullptr || lastEffect_ == kDropEffectNone)
            return kDropEffectNone;
        uint32_t effect = allowed_;
        target_->Drop(data_, last.keyState & ~kMouseButtons, PointL{last.screen.x, last.screen.y}, &effect);
        // Forget rather than Leave, because a target that received Drop must not get DragLeave as
        // well.
        Forget();
        return effect;
    }
    void Leave()
    {
        if (target_ != nullptr)
            target_->DragLeave();
        Forget();
    }

private:
    void Forget()
    {
        if (target_ != nullptr)
            target_->Release();
        target_ = nullptr;
        window_ = nullptr;
    }

    IDataObject* data_;
    uint32_t allowed_;
    IDropTarget* target_ = nullptr;
    HWND window_ = nullptr;
    uint32_t lastEffect_ = kDropEffectNone;
};

}  // namespace

test::DragResult test::Drag(IDataObject* data, uint32_t allowedEffects, const std::vector<DragStep>& steps, DragEnd end)
{
    DragResult out;
    out.result = kDragDropCancel;
    if (data == nullptr || steps.empty())
        return out;
    data->AddRef();
    {
        // The inner scope destroys the loop, with any last DragLeave, before the data object's
        // reference is released.
        DragLoop loop(data, allowedEffects);
        for (const DragStep& step : steps)
            out.stepEffects.push_back(loop.Step(step));
        if (end == DragEnd::kDrop) {
            out.effect = loop.Drop(steps.back());
            // This reports how the drag ended, not whether anything accepted it: ending over no
            // target gives kDragDropDrop with effect kDropEffectNone.
            out.result = kDragDropDrop;
        }
    }
    data->Release();
    return out;
}

}  // namespace platform::ui
