// A messenger with a running state, an owner and child executables that start,
// stop, activate and deactivate with it, and a modal run loop. Main thread only.
#pragma once

#include <cstdint>

#include "framework/core/CBlock.h"
#include "framework/process/CMessenger.h"

namespace Tarvik {

class CExecutable : public virtual CMessenger {
public:
    enum : uint32_t { kRunning = 0x1, kStopRequested = 0x2, kStartsWithOwner = 0x4, kDeletesWhenStopped = 0x8 };

    CExecutable(CExecutable* owner, uint32_t id, bool enabled, bool active, bool startsWithOwner,
                bool deletesWhenStopped);
    ~CExecutable() override;

    CExecutable* GetExecutable() override { return this; }
    CMessenger* FindChildByID(uint32_t id) override;

    virtual bool IsRunning() const { return (execState_ & kRunning) != 0; }
    virtual bool IsStopped() const { return !IsRunning(); }
    virtual bool IsStopRequested() const { return IsRunning() && (execState_ & kStopRequested) != 0; }
    virtual bool StartsWithOwner() const { return (execState_ & kStartsWithOwner) != 0; }
    virtual bool DeletesWhenStopped() const { return (execState_ & kDeletesWhenStopped) != 0; }
    virtual void SetStopRequestedSelf(bool requested);
    virtual void SetStopRequested(bool requested);
    virtual void SetStartsWithOwner(bool starts);
    virtual void SetDeletesWhenStopped(bool deletes);
    virtual void Start();
    virtual void Stop();
    virtual void SetRunning(bool running);
    virtual void ToggleRunning() { SetRunning(!IsRunning()); }
    virtual bool CanStop() { return true; }
    virtual void CheckChildren(bool* stop);
    virtual void OnChildStopped(CExecutable* /*child*/) {}
    virtual bool RunOnce(bool* stop);
    virtual void Deactivate();
    virtual void Activate(uintptr_t arg);
    // The deactivation pass itself. Windows are views too and their view side owns the
    // name Deactivate, so the pass goes down the tree under this name.
    void DeactivateTree();
    virtual bool IsModal() { return true; }
    virtual void RunLoop();
    virtual void AfterLoop() {}
    virtual void Execute();
    virtual void OnStart() {}
    virtual void OnStop() {}
    // The window layer's names for the two hooks: the deactivation pass suspends every
    // executable below the process, the activation pass resumes them.
    virtual void OnDeactivate() { OnSuspend(); }
    virtual void OnActivate(uintptr_t arg) { OnResume(arg); }
    virtual void OnSuspend() {}
    virtual void OnResume(uintptr_t /*arg*/) {}

    CExecutable* GetOwner() const { return ownerExecutable_; }
    uint32_t GetChildCount() const { return children_.GetPointerCount(); }
    CExecutable* GetChild(uint32_t index) const { return static_cast<CExecutable*>(children_.GetPointer(index)); }

    // The executable whose run loop is innermost, or null.
    static CExecutable* GetCurrentExecutable() { return s_current; }

private:
    void RemoveChild(CExecutable* child);

    CExecutable* ownerExecutable_;
    CMemoryBlock children_{0, 16 * sizeof(void*)};
    uint32_t execState_ = 0;

    static CExecutable* s_current;
};

inline CExecutable* GetCurrentExecutable()
{
    return CExecutable::GetCurrentExecutable();
}

}  // namespace Tarvik
