/*
 * Runs a tree of executables in which each owner lists its children by pointer. Starting goes from
 * owner to children, stopping from the last child back to the owner. RunLoop alternates a message
 * step with RunOnce, which polls the children and then either stops this executable or cancels the
 * request. Execute joins start, the optional modal loop and stop.
 */
#include "framework/process/CExecutable.h"

#include "framework/process/CProcess.h"

namespace Tarvik {

CExecutable* CExecutable::s_current = nullptr;

CExecutable::CExecutable(CExecutable* owner, uint32_t id, bool enabled, bool active, bool startsWithOwner,
                         bool deletesWhenStopped)
    : ownerExecutable_(owner)
{
    SetSupervisor(owner != nullptr ? static_cast<CMessenger*>(owner) : nullptr);
    SetID(id);
    if (enabled)
        messengerState_ |= kEnabled;
    if (active)
        messengerState_ |= kActive;
    if (startsWithOwner)
        execState_ |= kStartsWithOwner;
    if (deletesWhenStopped)
        execState_ |= kDeletesWhenStopped;
    // Appended, so index order is the order of construction.
    if (owner != nullptr)
        owner->children_.InsertPointer(owner->GetChildCount(), this);
}

CExecutable::~CExecutable()
{
    // Virtual calls no longer reach subclasses here, so one that needs its own OnStop must be
    // stopped before destruction.
    Stop();
    // Remaining children lose their owner, and with it their supervisor.
    for (uint32_t i = 0; i < GetChildCount(); ++i) {
        CExecutable* child = GetChild(i);
        child->ownerExecutable_ = nullptr;
        // A supervisor set separately to some other messenger is kept.
        if (child->GetSupervisor() == static_cast<CMessenger*>(this))
            child->SetSupervisor(nullptr);
    }
    if (ownerExecutable_ != nullptr)
        ownerExecutable_->RemoveChild(this);
}

void CExecutable::RemoveChild(CExecutable* child)
{
    uint32_t index = 0;
    // The array is cut in bytes: with 8-byte pointers, index 2 removes bytes 16 to 23.
    if (children_.FindPointer(child, 0, index) && index < GetChildCount())
        children_.RemoveRange(index * sizeof(void*), sizeof(void*));
}

CMessenger* CExecutable::FindChildByID(uint32_t id)
{
    for (uint32_t i = 0; i < GetChildCount(); ++i)
        if (CMessenger* found = GetChild(i)->FindByID(id))
            return found;
    return nullptr;
}

void CExecutable::SetStopRequestedSelf(bool requested)
{
    execState_ = requested ? (execState_ | kStopRequested) : (execState_ & ~kStopRequested);
}

void CExecutable::SetStopRequested(bool requested)
{
    SetStopRequestedSelf(requested);
    // Climbs to the root, for clearing as well as for setting.
    if (ownerExecutable_ != nullptr)
        ownerExecutable_->SetStopRequested(requested);
}

void CExecutable::SetStartsWithOwner(bool starts)
{
    execState_ = starts ? (execState_ | kStartsWithOwner) : (execState_ & ~kStartsWithOwner);
}

void CExecutable::SetDeletesWhenStopped(bool deletes)
{
    execState_ = deletes ? (execState_ | kDeletesWhenStopped) : (execState_ & ~kDeletesWhenStopped);
}

void CExecutable::Start()
{
    bool wasStopped = IsStopped();
    execState_ = (execState_ | kRunning) & ~kStopRequested;
    // Starting a running executable only withdraws its stop request; OnStart is not repeated.
    if (!wasStopped)
        return;
    try {
        OnStart();
        // Checked again on each pass, because OnStart or a child may stop this executable or
        // change the list.
        for (uint32_t i = 0; i < GetChildCount() && IsRunning() && !(execState_ & kStopRequested); ++i)
            if (GetChild(i)->StartsWithOwner())
                GetChild(i)->Start();
    } catch (...) {
        // With the flag clear, a later Stop skips OnStop, so an OnStart that throws must undo its
        // own work, as CApplication's does.
        execState_ &= ~(kRunning | kStopRequested);
        throw;
    }
}

void CExecutable::Stop()
{
    if (IsRunning()) {
        for (uint32_t i = GetChildCount(); i-- > 0;) {
            // Stopping one child may remove others: if three shrink to one while i is 2, i = 1 is
            // skipped and i = 0 still handled.
            if (i >= GetChildCount())
                continue;
            CExecutable* child = GetChild(i);
            if (child->IsRunning()) {
                child->Stop();
                OnChildStopped(child);
            }
            // Also reaches children that were not running. The delete unlinks the child through
            // RemoveChild.
            if (child->DeletesWhenStopped())
                delete child;
        }
        // Cleared before OnStop, so a nested Stop from there does not run the teardown twice.
        execState_ &= ~(kRunning | kStopRequested);
        OnStop();
    }
    execState_ &= ~(kRunning | kStopRequested);
}

void CExecutable::SetRunning(bool running)
{
    if (running)
        Start();
    else
        Stop();
}

void CExecutable::CheckChildren(bool* stop)
{
    for (uint32_t i = GetChildCount(); i-- > 0;) {
        if (i >= GetChildCount())
            continue;
        CExecutable* child = GetChild(i);
        bool wasRunning = child->IsRunning();
        // Each child gets its own copy, because RunOnce writes false into it when the child stays;
        // one refusal must not alter what its siblings or the owner see.
        bool childStop = stop != nullptr && *stop;
        // Only a child that was running and ended during this pass is reported as stopped.
        if (child->RunOnce(&childStop) || !wasRunning)
            continue;
        OnChildStopped(child);
        if (child->DeletesWhenStopped())
            delete child;
    }
}

bool CExecutable::RunOnce(bool* stop)
{
    if (!IsRunning())
        return false;
    // Decided before the children run, since a child that keeps running clears the request in all
    // its owners. CanStop can veto it.
    bool wantStop = ((stop != nullptr && *stop) || IsStopRequested()) && CanStop();
    CheckChildren(&wantStop);
    // Code run by the children may already have stopped this executable.
    if (!IsRunning())
        return false;
    if (wantStop) {
        Stop();
        return false;
    }
    // No stop was wanted or CanStop refused, so the request is dropped up the tree and the
    // caller's flag reset, which keeps RunLoop going.
    SetStopRequested(false);
    if (stop != nullptr)
        *stop = false;
    return true;
}

void CExecutable::Deactivate()
{
    DeactivateTree();
}

void CExecutable::DeactivateTree()
{
    // Children are deactivated before their owner; Activate goes the other way round.
    for (uint32_t i = 0; i < GetChildCount(); ++i)
        GetChild(i)->DeactivateTree();
    OnDeactivate();
}

void CExecutable::Activate(uintptr_t arg)
{
    OnActivate(arg);
    for (uint32_t i = 0; i < GetChildCount(); ++i)
        GetChild(i)->Activate(arg);
}

void CExecutable::RunLoop()
{
    // Restores the previous current executable even when an exception leaves the loop, so loops
    // can nest.
    struct CurrentScope {
        CExecutable* previous;
        explicit CurrentScope(CExecutable* now) : previous(s_current) { s_current = now; }
        ~CurrentScope() { s_current = previous; }
    } scope(this);
    bool stop = false;
    do {
        if (CProcess* process = CProcess::Get())
            process->RunMessageLoopStep(0);
        // Read after the message step, so a request raised while handling messages takes effect in
        // the same round.
        stop = IsStopRequested();
    } while (RunOnce(&stop));
}

void CExecutable::Execute()
{
    try {
        Start();
        if (IsModal()) {
            RunLoop();
            AfterLoop();
        }
        Stop();
    } catch (...) {
        // After a failed Start the running flag is already clear, so this does no second teardown.
        Stop();
        throw;
    }
}

}  // namespace Tarvik
