/*
 * Keeps track of which messenger is the target and carries messages up the supervisor tree until
 * one is handled. A change of target starts in BecomeTarget: the messengers below resign, the
 * supervisors agree through ChildBecomesTarget, and SetIsTarget records the result. Losing the
 * enabled or active state hands the target on through PassTargetOn. HandleMessage sorts a message
 * by type, and the Dispatch functions then climb from supervisor to supervisor.
 */
#include "framework/process/CMessenger.h"

#include "framework/process/CProcess.h"
#include "platform/ui/Activation.h"

namespace Tarvik {

CMessenger* CMessenger::s_target = nullptr;

CMessenger::CMessenger() = default;

CMessenger::~CMessenger()
{
    // The pointers are cleared directly, with no resign or exit hooks, because the derived parts
    // of the object are already destroyed. Queued events that name this messenger are told as
    // well, or they would later run on a dead object.
    if (s_target == this)
        s_target = nullptr;
    if (supervisor_ != nullptr && supervisor_->targetChild_ == this)
        supervisor_->targetChild_ = nullptr;
    if (CProcess* process = CProcess::Get())
        process->ForgetMessenger(this);
}

CMessenger* CMessenger::FindByID(uint32_t id)
{
    return id_ == id ? this : FindChildByID(id);
}
CMessenger* CMessenger::FindChildByID(uint32_t /*id*/)
{
    return nullptr;
}

void CMessenger::SetEnabled(bool enabled)
{
    if (enabled == IsEnabled())
        return;
    if (enabled) {
        messengerState_ |= kEnabled;
        OnEnabled();
        if (messengerState_ & kActive)
            OnLive();
        return;
    }
    // The bit is cleared before the target moves, so a search that tests IsLive, such as
    // FindTargetCandidate, passes over this messenger. PassTargetOn checks the chain and not the
    // target bit, so it also acts when the target lies further down.
    messengerState_ &= ~kEnabled;
    PassTargetOn(true);
    if (messengerState_ & kActive)
        OnNotLive();
    OnDisabled();
}

void CMessenger::SetActive(bool active)
{
    if (active == ((messengerState_ & kActive) != 0))
        return;
    if (active) {
        messengerState_ |= kActive;
        if (IsEnabled())
            OnLive();
        return;
    }
    messengerState_ &= ~kActive;
    // Unlike disabling, this moves the target only if this messenger itself holds it.
    PassTargetOnIfTarget(true);
    if (IsEnabled())
        OnNotLive();
}

CMessenger* CMessenger::FindTargetCandidate()
{
    // Walks the whole remembered chain and does not stop at a link that is not live: with live A,
    // disabled B and live C below this one, C is chosen.
    CMessenger* deepest = nullptr;
    for (CMessenger* m = targetChild_; m != nullptr; m = m->targetChild_)
        if (m->IsLive())
            deepest = m;
    return deepest != nullptr ? deepest : GetEligibleSelf();
}

CMessenger* CMessenger::GetEligibleSelf()
{
    return IsLive() ? this : nullptr;
}

CMessenger* CMessenger::FindEligibleAncestor()
{
    if (IsLive())
        return this;
    return supervisor_ != nullptr ? supervisor_->FindEligibleAncestor() : nullptr;
}

CMessenger* CMessenger::FindPreferredTarget()
{
    if (IsLive())
        return this;
    return supervisor_ != nullptr ? supervisor_->FindPreferredTarget() : nullptr;
}

bool CMessenger::TakeTarget(bool arg)
{
    if (!IsEnabled())
        return false;
    if (IsOnTargetChain())
        return true;
    CMessenger* candidate = FindTargetCandidate();
    return candidate != nullptr && candidate->BecomeTarget(arg);
}

bool CMessenger::BecomeTarget(bool arg)
{
    // A messenger that is not live cannot hold the target itself; TakeTarget looks for a live one
    // along its chain, which then comes back through this function.
    if (!IsLive())
        return TakeTarget(arg);
    if (IsTarget())
        return true;
    // Take the chain P, W, A, B with B as the target, and C under W taking over: W asks P, then
    // makes A resign, which first makes B resign, and only then does C become the target.
    if (targetChild_ != nullptr && !targetChild_->ResignTarget(arg))
        return false;
    if (supervisor_ != nullptr && !supervisor_->ChildBecomesTarget(this, arg))
        return false;
    SetIsTarget(true);
    return true;
}

bool CMessenger::PassTargetOn(bool /*force*/)
{
    if (!IsOnTargetChain())
        return true;
    CMessenger* next = nullptr;
    if (supervisor_ != nullptr) {
        next = supervisor_->FindPreferredTarget();
        if (next == nullptr || next == this)
            next = supervisor_->FindEligibleAncestor();
    }
    if (next == nullptr || next == this) {
        CProcess* process = CProcess::Get();
        next = process != nullptr ? process->GetProcessMessenger() : nullptr;
    }
    // True is also the answer when there is no other messenger to take over, and then the target
    // stays where it is.
    return next == nullptr || next == this || next->BecomeTarget(true);
}

bool CMessenger::PassTargetOnIfTarget(bool force)
{
    return IsTarget() ? PassTargetOn(force) : true;
}

bool CMessenger::CanResignTarget(bool /*force*/)
{
    return true;
}

void CMessenger::OnBecomeTarget()
{
    platform::ui::HWND focus = GetFocusHandle();
    // RefocusTarget calls this again for a messenger that is already the target, so the focus is
    // set only when it is elsewhere.
    if (focus != nullptr && platform::ui::GetFocus() != focus)
        platform::ui::SetFocus(focus);
    OnBecameTarget();
    TargetChanged();
}

void CMessenger::OnResignTarget()
{
    OnResignedTarget();
}
void CMessenger::OnMadeTarget() {}

bool CMessenger::MakeTarget(bool arg)
{
    if (!BecomeTarget(arg))
        return false;
    OnMadeTarget();
    return true;
}

platform::ui::HWND CMessenger::GetNativeHandle()
{
    return supervisor_ != nullptr ? supervisor_->GetNativeHandle() : nullptr;
}
platform::ui::HWND CMessenger::GetFocusHandle()
{
    return GetNativeHandle();
}
platform::ui::HWND CMessenger::GetWindowHandle()
{
    return supervisor_ != nullptr ? supervisor_->GetWindowHandle() : nullptr;
}
platform::ui::HWND CMessenger::GetSupervisorNativeHandle()
{
    return supervisor_ != nullptr ? supervisor_->GetNativeHandle() : nullptr;
}
platform::ui::HWND CMessenger::GetSupervisorWindowHandle()
{
    return supervisor_ != nullptr ? supervisor_->GetWindowHandle() : nullptr;
}

CExecutable* CMessenger::GetExecutable()
{
    return supervisor_ != nullptr ? supervisor_->GetExecutable() : nullptr;
}

void CMessenger::NotifyUp(uintptr_t a, uintptr_t b)
{
    OnNotify(a, b);
    if (supervisor_ != nullptr)
        supervisor_->NotifyUp(a, b);
}

bool CMessenger::PassMessageUp(CMessage& msg)
{
    return supervisor_ != nullptr && supervisor_->HandleMessage(msg);
}

bool CMessenger::HandleMessage(CMessage& msg)
{
    // The four specific kinds are tested first, because each is also a CMessage and DispatchOther
    // takes whatever is left.
    if (auto* menu = dynamic_cast<CMenuMessage*>(&msg))
        return DispatchMenu(*menu);
    if (auto* key = dynamic_cast<CKeyboardMessage*>(&msg))
        return DispatchKey(*key);
    if (auto* command = dynamic_cast<CCommandMessage*>(&msg))
        return DispatchCommand(*command);
    if (auto* value = dynamic_cast<CValueMessage*>(&msg))
        return DispatchValue(*value);
    return DispatchOther(msg);
}

// Each kind: pass up asks the supervisor's dispatch; dispatch tries the own handler
// first and then climbs.
#define TARVIK_MESSENGER_ROUTE(Kind, Type)                                                                             \
    bool CMessenger::Pass##Kind##Up(Type& msg)                                                                         \
    {                                                                                                                  \
        return supervisor_ != nullptr && supervisor_->Dispatch##Kind(msg);                                             \
    }                                                                                                                  \
    bool CMessenger::Dispatch##Kind(Type& msg)                                                                         \
    {                                                                                                                  \
        return Handle##Kind(msg) || Pass##Kind##Up(msg);                                                               \
    }                                                                                                                  \
    bool CMessenger::Handle##Kind(Type& /*msg*/)                                                                       \
    {                                                                                                                  \
        return false;                                                                                                  \
    }

// A handler that returns false lets the message go on to the supervisor; true ends the climb. The
// handlers generated here return false, so a message nobody takes comes back from the root as
// false.
TARVIK_MESSENGER_ROUTE(Command, CCommandMessage)
TARVIK_MESSENGER_ROUTE(Value, CValueMessage)
TARVIK_MESSENGER_ROUTE(Key, CKeyboardMessage)
TARVIK_MESSENGER_ROUTE(Menu, CMenuMessage)
TARVIK_MESSENGER_ROUTE(Other, CMessage)
#undef TARVIK_MESSENGER_ROUTE

void CMessenger::SetOnTargetChain(bool on)
{
    if (on) {
        if (messengerState_ & kOnTargetChain)
            return;
        messengerState_ |= kOnTargetChain;
        OnEnterTargetChain();
        return;
    }
    // The target bit goes first, so OnResignTarget runs while the messenger still counts as on the
    // chain, and OnExitTargetChain follows.
    SetIsTarget(false);
    if (!(messengerState_ & kOnTargetChain))
        return;
    messengerState_ &= ~kOnTargetChain;
    OnExitTargetChain();
}

void CMessenger::SetIsTarget(bool is)
{
    if (is) {
        // The target is the end of the chain, so it has no child link. s_target is stored before
        // the early return, so a repeated call restores it without running OnBecomeTarget twice.
        targetChild_ = nullptr;
        SetOnTargetChain(true);
        s_target = this;
        if (messengerState_ & kIsTarget)
            return;
        messengerState_ |= kIsTarget;
        OnBecomeTarget();
        return;
    }
    // Cleared before OnResignTarget, so GetTarget called from that hook falls back to the
    // process's messenger.
    if (s_target == this)
        s_target = nullptr;
    if (!(messengerState_ & kIsTarget))
        return;
    messengerState_ &= ~kIsTarget;
    OnResignTarget();
}

bool CMessenger::ResignTarget(bool force)
{
    if (!IsOnTargetChain())
        return true;
    // CanResignTarget is asked even under force, but then its answer does not count.
    if (!CanResignTarget(force) && !force)
        return false;
    // Permission is asked from the top down, and leaving happens from the bottom up.
    if (targetChild_ != nullptr && !targetChild_->ResignTarget(force))
        return false;
    SetOnTargetChain(false);
    return true;
}

bool CMessenger::ChildBecomesTarget(CMessenger* child, bool arg)
{
    if (!IsEnabled())
        return false;
    // The supervisors must agree first, so a refusal up there leaves the chain below this
    // messenger untouched.
    if (supervisor_ != nullptr && !supervisor_->ChildBecomesTarget(this, arg))
        return false;
    if (targetChild_ != nullptr && targetChild_ != child && !targetChild_->ResignTarget(arg))
        return false;
    targetChild_ = child;
    // The target now lies further down, so this messenger gives up the bit but stays on the chain
    // as a link to it.
    SetIsTarget(false);
    SetOnTargetChain(true);
    return true;
}

void CMessenger::TargetChanged()
{
    OnTargetChangedSelf();
    OnTargetChainChanged();
    if (supervisor_ != nullptr)
        supervisor_->TargetChanged();
}

void CMessenger::ForgetTargetChild(CMessenger* child)
{
    if (child != nullptr && targetChild_ == child)
        targetChild_ = nullptr;
}

CMessenger* CMessenger::GetTarget()
{
    if (s_target != nullptr)
        return s_target;
    CProcess* process = CProcess::Get();
    return process != nullptr ? process->GetProcessMessenger() : nullptr;
}

bool CMessenger::TargetAllowsResign(bool force)
{
    // Only asks and changes nothing; without a target there is nobody to refuse.
    return s_target == nullptr || s_target->CanResignTarget(force);
}

}  // namespace Tarvik
