// The base of everything that receives messages. Messengers form a supervisor tree;
// the target chain runs from the process down to the target, which gets keyboard
// input and commands first. Main thread only: the current target is an
// unsynchronised process-wide variable.
#pragma once

#include <cstdint>

#include "framework/process/Messages.h"
#include "platform/ui/Handles.h"

namespace Tarvik {

class CExecutable;
class CValueMessage;

// Functions that change state report it through empty On hooks that subclasses override. Messages
// arrive at HandleMessage and reach a subclass through its Handle overrides.
class CMessenger {
public:
    // kIsTarget implies kOnTargetChain: SetIsTarget joins the chain before it sets the bit, and
    // SetOnTargetChain drops the target before it leaves.
    enum : uint32_t { kEnabled = 0x1, kActive = 0x2, kOnTargetChain = 0x4, kIsTarget = 0x8 };

    CMessenger();
    // The supervisor's child link, s_target and queued events refer to a messenger by address, so
    // a copy could not stand in for it.
    CMessenger(const CMessenger&) = delete;
    CMessenger& operator=(const CMessenger&) = delete;
    virtual ~CMessenger();

    virtual void SetID(uint32_t id) { id_ = id; }
    virtual uint32_t GetID() const { return id_; }
    virtual CMessenger* FindByID(uint32_t id);
    virtual CMessenger* FindChildByID(uint32_t id);
    virtual bool IsEnabled() const { return (messengerState_ & kEnabled) != 0; }
    virtual bool IsEnabledAndActive() const { return (messengerState_ & (kEnabled | kActive)) == (kEnabled | kActive); }
    virtual bool IsOnTargetChain() const { return (messengerState_ & kOnTargetChain) != 0; }
    virtual bool IsTarget() const { return (messengerState_ & kIsTarget) != 0; }
    virtual void SetEnabled(bool enabled);
    virtual void SetActive(bool active);
    virtual CMessenger* FindTargetCandidate();
    virtual CMessenger* GetEligibleSelf();
    virtual CMessenger* FindEligibleAncestor();
    virtual CMessenger* FindPreferredTarget();
    // TakeTarget is content if this messenger is already on the chain, and otherwise picks the
    // deepest live messenger it remembers. BecomeTarget makes this very messenger the target,
    // provided it is live.
    virtual bool TakeTarget(bool arg);
    virtual bool BecomeTarget(bool arg);
    virtual bool PassTargetOn(bool force);
    virtual bool PassTargetOnIfTarget(bool force);
    virtual bool CanResignTarget(bool force);
    virtual void OnBecomeTarget();
    virtual void OnResignTarget();
    virtual void OnMadeTarget();
    virtual bool MakeTarget(bool arg);
    virtual platform::ui::HWND GetNativeHandle();
    virtual platform::ui::HWND GetFocusHandle();
    virtual platform::ui::HWND GetWindowHandle();
    virtual platform::ui::HWND GetSupervisorNativeHandle();
    virtual platform::ui::HWND GetSupervisorWindowHandle();
    virtual CExecutable* GetExecutable();
    virtual void NotifyUp(uintptr_t a, uintptr_t b);
    virtual bool PassMessageUp(CMessage& msg);
    virtual bool HandleMessage(CMessage& msg);
    // For each kind, Dispatch is the entry, Handle is the one to override, and Pass goes to the
    // supervisor.
    virtual bool PassCommandUp(CCommandMessage& msg);
    virtual bool DispatchCommand(CCommandMessage& msg);
    virtual bool HandleCommand(CCommandMessage& msg);
    virtual bool PassValueUp(CValueMessage& msg);
    virtual bool DispatchValue(CValueMessage& msg);
    virtual bool HandleValue(CValueMessage& msg);
    virtual bool PassKeyUp(CKeyboardMessage& msg);
    virtual bool DispatchKey(CKeyboardMessage& msg);
    virtual bool HandleKey(CKeyboardMessage& msg);
    virtual bool PassMenuUp(CMenuMessage& msg);
    virtual bool DispatchMenu(CMenuMessage& msg);
    virtual bool HandleMenu(CMenuMessage& msg);
    virtual bool PassOtherUp(CMessage& msg);
    virtual bool DispatchOther(CMessage& msg);
    virtual bool HandleOther(CMessage& msg);
    virtual void SetOnTargetChain(bool on);
    virtual void SetIsTarget(bool is);
    // False means that this messenger or one below it refused, which the base does not allow when
    // force is true.
    virtual bool ResignTarget(bool force);
    virtual bool ChildBecomesTarget(CMessenger* child, bool arg);
    virtual void TargetChanged();
    virtual void OnEnabled() {}
    virtual void OnDisabled() {}
    // Live means enabled and active together: OnLive runs when the second of the two is set,
    // OnNotLive when the first of them is cleared.
    virtual void OnLive() {}
    virtual void OnNotLive() {}
    virtual void OnEnterTargetChain() {}
    virtual void OnExitTargetChain() {}
    virtual void OnBecameTarget() {}
    virtual void OnResignedTarget() {}
    virtual void OnTargetChainChanged() {}
    virtual void OnTargetChangedSelf() {}
    virtual void OnNotify(uintptr_t /*a*/, uintptr_t /*b*/) {}

    bool IsLive() const { return IsEnabledAndActive(); }
    void ForgetTargetChild(CMessenger* child);
    CMessenger* GetSupervisor() const { return supervisor_; }
    // Stores the link only. A former supervisor's targetChild_ is not touched; ForgetTargetChild
    // clears that.
    void SetSupervisor(CMessenger* supervisor) { supervisor_ = supervisor; }
    CMessenger* GetTargetChild() const { return targetChild_; }
    uint32_t GetState() const { return messengerState_; }

    // The current target, else the process's own messenger, else null.
    static CMessenger* GetTarget();
    // Lacks GetTarget's fallback, so it is null when no messenger holds the target.
    static CMessenger* GetCurrentTargetVariable() { return s_target; }
    static bool TargetAllowsResign(bool force);

protected:
    // Not owned. Null at the root, where messages and notifications stop climbing.
    CMessenger* supervisor_ = nullptr;
    // The next link of the chain towards the target, null in the target itself. Not owned; the
    // child's destructor clears it.
    CMessenger* targetChild_ = nullptr;
    uint32_t id_ = 0;
    uint32_t messengerState_ = 0;

private:
    static CMessenger* s_target;
};

}  // namespace Tarvik
