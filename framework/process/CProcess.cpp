/*
 * Drives the application from one process object. Each loop step looks at the posted events and
 * the waiting window message, runs whichever is due, and gives idle tasks and timers their turn.
 * Events are queued under queueLock_ but run outside it, while window messages pass the tip, popup
 * and key handling before they are dispatched. Mouse events reach windows through the installed
 * CViewLayer. The process also answers undo, redo, quit and the Return key when they climb up to
 * it, and reads and writes preferences.
 */
#include "framework/process/CProcess.h"

#include <memory>
#include <vector>

#include "framework/core/CReporter.h"
#include "framework/core/CStream.h"
#include "framework/core/CStringTable.h"
#include "framework/core/Files.h"
#include "framework/process/Framework.h"
#include "framework/core/PathUtil.h"
#include "framework/process/Registries.h"
#include "platform/ui/Ui.h"

namespace Tarvik {

namespace ui = platform::ui;

// Set in the constructor and cleared at the end of the destructor body; null at other times, which
// is why callers test for it.
CProcess* CProcess::s_process = nullptr;

CProcessEvent::~CProcessEvent() = default;
CUndoHolder::~CUndoHolder() = default;
CKeyHandler::~CKeyHandler() = default;

// ---- message events --------------------------------------------------------

CMessageEvent::CMessageEvent(const CMessage& msg, CMessenger* target, uint32_t kind, int8_t priority)
    : CProcessEvent(priority), message(msg.Clone()), target(target), kind(kind)
{
    // The event holds its own clone, so the caller's message may go away as soon as posting
    // returns. The mark is set on the clone only.
    message->SetPosted(true);
}

CMessageEvent::~CMessageEvent()
{
    delete message;
}

bool CMessageEvent::IsValid()
{
    // Only an event for a given messenger needs the target pointer. The other kinds look up their
    // receiver in Run and stay valid with a null target.
    return message != nullptr && (kind != kGivenMessenger || target != nullptr);
}

void CMessageEvent::ForgetMessenger(CMessenger* messenger)
{
    // A lost sender merely becomes null and the message is still delivered. A lost target makes a
    // kGivenMessenger event invalid, and CProcess::ForgetMessenger then removes it from the queue.
    if (message != nullptr && message->sender == messenger)
        message->sender = nullptr;
    if (target == messenger)
        target = nullptr;
}

void CMessageEvent::Run()
{
    // The receiver is settled now and not at posting time, so a kCurrentTarget event goes to
    // whoever is the target when it runs. With no receiver the event ends without effect.
    CMessenger* receiver = target;
    if (kind == kProcessMessenger)
        receiver = CProcess::Get() != nullptr ? CProcess::Get()->GetProcessMessenger() : nullptr;
    if (kind == kCurrentTarget)
        receiver = CMessenger::GetTarget();
    if (receiver != nullptr && message != nullptr)
        receiver->HandleMessage(*message);
}

CMessageEvent* PostMessage(const CMessage& message, CMessenger* target, uint32_t kind, int8_t priority)
{
    CProcess* process = CProcess::Get();
    // Null tells the caller that nothing was queued.
    if ((kind == CMessageEvent::kGivenMessenger && target == nullptr) || process == nullptr)
        return nullptr;
    auto* event = new CMessageEvent(message, target, kind, priority);
    // From here the queue owns the event and deletes it after running it, so the returned pointer
    // must not be used past that point.
    process->PostEvent(event);
    return event;
}

double GetMessageSeconds(const ui::Msg& msg)
{
    // Message times are in milliseconds: 2500 becomes 2.5. RunStepBody compares the result with
    // event times.
    return msg.time / 1000.0;
}

// ---- the process's own translation and language -----------------------------

namespace {

bool TranslateThroughProcess(CString& text)
{
    CProcess* process = CProcess::Get();
    // False leaves the text as it was.
    if (process == nullptr || process->IsTranslationSuppressed())
        return false;
    return process->TranslateString(text);
}

bool LanguageOfProcess(CString& out)
{
    CProcess* process = CProcess::Get();
    if (process == nullptr)
        return false;
    process->GetUILanguage(out);
    return true;
}

}  // namespace

// ---- construction ----------------------------------------------------------

CProcess::CProcess() : CExecutable(nullptr, 0, true, true, false, false)
{
    timer_.Start();
    // Set before SetIsTarget, whose hooks may look up the process. The process then starts as both
    // the root of the target chain and the target itself.
    s_process = this;
    SetIsTarget(true);
    SetStringTranslator(&TranslateThroughProcess);
    SetUILanguageSource(&LanguageOfProcess);
}

CProcess::~CProcess()
{
    {
        // Events that never ran are deleted here, since the queue owns them.
        CCriticalSectionLock hold(queueLock_);
        for (uint32_t i = 0; i < events_.GetPointerCount(); ++i)
            delete EventAt(i);
        events_.SetSize(0, false);
    }
    delete keyHandler_;
    delete undoHolder_;
    delete viewCache_;
    keyHandler_ = nullptr;
    undoHolder_ = nullptr;
    viewCache_ = nullptr;
    timer_.Stop();
    SetUILanguageSource(nullptr);
    SetStringTranslator(nullptr);
    SetIsTarget(false);
    // Cleared before the members and then the bases are destroyed: ~CMessenger asks for the
    // process in order to clean its queue, and by then that queue no longer exists.
    s_process = nullptr;
}

// ---- activation ------------------------------------------------------------

void CProcess::Deactivate()
{
    // The flag is cleared after the pass, so OnSuspend hooks still see an active application. The
    // mouse-over state is cleared even if the application was already inactive.
    if (IsAppActive()) {
        CExecutable::Deactivate();
        flags_ &= ~kAppActive;
    }
    ClearMouseOver();
}

void CProcess::Activate(uintptr_t arg)
{
    if (IsAppActive())
        return;
    // The flag is set before the pass, so OnResume hooks already see an active application. The
    // target gets the focus back only after the executables have resumed.
    flags_ |= kAppActive;
    CExecutable::Activate(arg);
    RefocusTarget();
    ResetKeyHandler(false, true);
}

void CProcess::BringToFront()
{
    ui::HWND window = GetWindowHandle();
    if (window == nullptr)
        return;
    if (ui::IsIconic(window))
        ui::ShowWindow(window, 9);
    // A request to the window system; a refusal leaves another window in front.
    if (ui::GetForegroundWindow() != window)
        (void)ui::SetForegroundWindow(window);
}

bool CProcess::HasPendingWork()
{
    // Idle tasks and timers do not count as pending work. The peek below leaves the message in the
    // queue for the loop to take.
    if (PeekEvent() != nullptr)
        return true;
    ui::Msg msg;
    return ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekNoRemove);
}

// ---- event queue -----------------------------------------------------------

void CProcess::PostEvent(CProcessEvent* event)
{
    if (event == nullptr)
        return;
    CCriticalSectionLock hold(queueLock_);
    uint32_t count = events_.GetPointerCount();
    uint32_t index = 0;
    // The queue is sorted by rising priority and runs from its end. A new event goes in front of
    // those with equal priority, so they run in the order they were posted: adding a second 0 to
    // priorities -1, 0, 2 puts it at index 1, and the order of running is 2, old 0, new 0, -1.
    while (index < count && EventAt(index)->priority < event->priority)
        ++index;
    events_.InsertPointer(index, event);
    // A thread waiting in the message loop wakes up for the new event.
    ui::WakeAllQueues();
}

CProcessEvent* CProcess::PeekEvent()
{
    // The event stays in the queue, which still owns it; the caller only borrows the pointer.
    CCriticalSectionLock hold(queueLock_);
    uint32_t count = events_.GetPointerCount();
    return count != 0 ? EventAt(count - 1) : nullptr;
}

uint32_t CProcess::GetQueuedEventCount()
{
    CCriticalSectionLock hold(queueLock_);
    return events_.GetPointerCount();
}

void CProcess::RunNextEvent()
{
    // Taken out under the lock but run after its release, so the event's code can post further
    // events and other threads are not held up meanwhile. The unique_ptr deletes the event even if
    // Run throws.
    std::unique_ptr<CProcessEvent> event;
    {
        CCriticalSectionLock hold(queueLock_);
        uint32_t count = events_.GetPointerCount();
        if (count == 0)
            return;
        event.reset(EventAt(count - 1));
        // The block is measured in bytes, so one entry is the size of a pointer.
        events_.RemoveFromEnd(sizeof(void*));
    }
    event->Run();
}

void CProcess::ForgetMessenger(CMessenger* messenger)
{
    CCriticalSectionLock hold(queueLock_);
    // Counts down, because removing entry i shifts only the entries already visited. ~CMessenger
    // calls this, so no queued event keeps a pointer to a destroyed messenger.
    for (uint32_t i = events_.GetPointerCount(); i-- > 0;) {
        CProcessEvent* event = EventAt(i);
        event->ForgetMessenger(messenger);
        if (event->IsValid())
            continue;
        events_.RemoveRange(i * sizeof(void*), sizeof(void*));
        delete event;
    }
}

// ---- the message loop ------------------------------------------------------

bool CProcess::RunMessageLoopStep(uint32_t flags)
{
    // Stays false if the body throws before it finishes.
    bool result = false;
    RunReportingExceptions([&] { result = RunStepBody(flags); });
    return result;
}

void CProcess::TrackFromWaitingMessage(bool waiting, const ui::Msg& msg)
{
    // With no message waiting there is no recorded position, so the present cursor position,
    // modifier keys and time are used.
    if (waiting) {
        TrackMouse(CMouseLocation(msg));
        return;
    }
    int32_t x = 0, y = 0;
    GetCursorPosition(x, y);
    TrackMouse(CMouseLocation(x, y, CModifierKeys::GetCurrent(false), GetTickSeconds()));
}

bool CProcess::TakeMessage(bool mayBlock, ui::Msg& msg)
{
    // False means that no message was there or that the quit message arrived; neither is to be
    // dispatched. GetMessage waits for a message, PeekMessage returns at once.
    bool got = mayBlock ? ui::GetMessage(msg, nullptr, 0, 0) : ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove);
    if (!got || msg.message == ui::kMsgQuit)
        return false;
    // Kept for GetLastMessageTime. TrackStep takes messages without coming through here, so it
    // does not update this copy.
    currentMessage_ = msg;
    return true;
}

// False when the message still has to be translated and dispatched.
bool CProcess::DispatchTaken(const ui::Msg& msg)
{
    RelayToTip(msg);
    // A press that the popups keep back counts as handled and never reaches its window.
    if (!ShouldDispatch(msg))
        return true;
    const void* table = nullptr;
    ui::HWND window = nullptr;
    GetAccelerators(table, window);
    return HandleKeyMessage(msg);
}

bool CProcess::RunStepBody(uint32_t flags)
{
    bool tracking = (flags & kNoTracking) == 0;
    bool timers = (flags & kNoTimers) == 0;
    CProcessEvent* next = PeekEvent();
    ui::Msg waiting;
    bool pending = ui::PeekMessage(waiting, nullptr, 0, 0, ui::kPeekNoRemove);
    if (tracking)
        TrackFromWaitingMessage(pending, waiting);
    else
        ClearMouseOver();
    // A positive priority beats any message, and a negative one waits until no message is pending.
    // Priority 0 goes by age: an event with time 10.0 runs before a message from 10.2 but after
    // one from 9.8.
    if (next != nullptr &&
        (next->priority > 0 || !pending || (next->priority == 0 && GetMessageSeconds(waiting) >= next->time))) {
        RunNextEvent();
        return true;
    }
    // Timers wake a waiting loop through their thread or window timers; queued idle
    // tasks must not wait for them.
    bool mayBlock = (flags & kNeverBlock) == 0 && !CIdleTask::HasIdleTasks();
    ui::Msg msg;
    bool handled = false;
    if (TakeMessage(mayBlock, msg)) {
        if (tracking)
            TrackMouse(CMouseLocation(msg));
        handled = DispatchTaken(msg);
        if (!handled) {
            ui::TranslateMessage(msg);
            ui::DispatchMessage(msg);
            // Timer and paint messages do not count as work, so a step that took only one of these
            // still runs the due timers below.
            handled = msg.message != ui::kMsgTimer && msg.message != ui::kMsgPaint;
        }
    }
    // One task per step. While tasks remain the loop does not block, so they progress between
    // messages.
    if (CIdleTask::HasIdleTasks())
        CIdleTask::RunNextIdleTask();
    if (handled)
        return true;
    // Reached only when no event ran and no other message was handled, so timers wait while input
    // keeps coming.
    if (timers)
        CTimer::RunDueTimers(GetTickSeconds());
    RecordIdleTime(GetTickSeconds());
    // Tells the caller that the step found neither an event nor a message other than timer or
    // paint.
    return false;
}

// Primary and context follow the system's button swap; any other button is never held.
bool CProcess::ButtonHeld(uint32_t button)
{
    // GetAsyncKeyState reports the physical buttons and ignores the swap, so it is applied by
    // hand: with swapped buttons, primary reads kVkRButton. Bit 0x8000 means that the button is
    // down now.
    bool swapped = ui::AreMouseButtonsSwapped();
    if (button == ids::mouseButtonPrimary)
        return (ui::GetAsyncKeyState(swapped ? ui::kVkRButton : ui::kVkLButton) & 0x8000) != 0;
    if (button == ids::mouseButtonContext)
        return (ui::GetAsyncKeyState(swapped ? ui::kVkLButton : ui::kVkRButton) & 0x8000) != 0;
    if (button == ids::mouseButtonTertiary)
        return (ui::GetAsyncKeyState(ui::kVkMButton) & 0x8000) != 0;
    return false;
}

namespace {

uint32_t ButtonUpMessage(uint32_t button)
{
    // The system has already applied the button swap to its messages, so no mapping is needed
    // here, unlike in ButtonHeld. 0 means there is no release message to look for.
    if (button == ids::mouseButtonPrimary)
        return ui::kMsgLButtonUp;
    if (button == ids::mouseButtonContext)
        return ui::kMsgRButtonUp;
    if (button == ids::mouseButtonTertiary)
        return ui::kMsgMButtonUp;
    return 0;
}

}  // namespace

bool CProcess::TrackStep(CTrackingInterface& tracker)
{
    const uint32_t button = tracker.GetButton();
    ui::Msg mouse, key, taken;
    bool hasMouse = ui::PeekMessage(mouse, nullptr, ui::kMsgMouseFirst, ui::kMsgMouseLast, ui::kPeekNoRemove);
    const uint32_t up = ButtonUpMessage(button);
    // Tracking ends when the button is up or its release is the next mouse message. The release
    // was only peeked at and stays queued for the normal loop.
    if (!ButtonHeld(button) || (hasMouse && up != 0 && mouse.message == up)) {
        tracker.Stop();
        return true;
    }
    bool hasKey = ui::PeekMessage(key, nullptr, ui::kMsgKeyFirst, ui::kMsgKeyLast, ui::kPeekNoRemove);
    uint32_t first = 0, last = 0;
    // Input is taken in the order it arrived: a key with sequence 7 goes before a mouse message
    // with sequence 9. Paint comes next, and timers only when nothing else waits.
    if (hasKey && (!hasMouse || key.sequence < mouse.sequence))
        first = ui::kMsgKeyFirst, last = ui::kMsgKeyLast;
    else if (hasMouse)
        first = ui::kMsgMouseFirst, last = ui::kMsgMouseLast;
    else if (ui::PeekMessage(taken, nullptr, ui::kMsgPaint, ui::kMsgPaint, ui::kPeekNoRemove))
        first = last = ui::kMsgPaint;
    else
        first = last = ui::kMsgTimer;
    bool gotOne = ui::PeekMessage(taken, nullptr, first, last, ui::kPeekRemove);
    int32_t x = 0, y = 0;
    GetCursorPosition(x, y);
    CMouseLocation location(x, y, CModifierKeys::GetCurrent(false), GetTickSeconds());
    // The tracker gets the present cursor position, not the one in the taken message, and it steps
    // before that message is dispatched.
    bool moved = tracker.Step(location);
    if (gotOne) {
        ui::TranslateMessage(taken);
        ui::DispatchMessage(taken);
        // Input ends the step at once; time steps, events and timers wait for a step without it.
        if (taken.message != ui::kMsgPaint && taken.message != ui::kMsgTimer)
            return true;
    }
    // Read after Step and the dispatch, since either may have stopped the tracker, which then must
    // get no time step.
    uint32_t flags = tracker.GetFlags();
    if (!moved && (flags & CTrackingInterface::kWantsTimeSteps) && (flags & CTrackingInterface::kRunning))
        tracker.StepTime(location.time);
    // Runs one event whatever its priority, and does nothing on an empty queue.
    RunNextEvent();
    CTimer::RunDueTimers(GetTickSeconds());
    return false;
}

void CProcess::TrackMouse(const CMouseLocation& location)
{
    // An installed window layer has every member (SetViewLayer refuses one without); without a
    // layer there is no window to track.
    const CViewLayer* layer = GetViewLayer();
    CWindow* window = layer != nullptr ? layer->windowFromScreenPoint(location.x, location.y) : nullptr;
    bool live = window != nullptr && layer->isWindowLive(window);
    // An inactive application shows no mouse-over state, nor does a point outside a live window.
    if (!IsAppActive() || !live) {
        ClearMouseOver();
        return;
    }
    ui::Rect r;
    layer->contentRect(window, r);
    // The right and bottom edges lie outside: with left 0 and right 100, x may be 0 to 99.
    bool inside =
        location.x >= r.left && location.x <= r.right - 1 && location.y >= r.top && location.y <= r.bottom - 1;
    if (!inside) {
        ClearMouseOver();
        return;
    }
    if (!layer->acceptsMouse(window)) {
        layer->setArrowCursor();
        return;
    }
    // While something is dragged over this window, ordinary mouse moves are not sent to it.
    if (window == GetDesktopState().dragOverWindow)
        return;
    CMouseLocation relative(location);
    // Windows get positions relative to their content: screen x 130 with the content's left edge
    // at 100 becomes 30.
    relative.x -= r.left;
    relative.y -= r.top;
    layer->routeMouseMoved(window, relative);
}

namespace {

void Route(void (*CViewLayer::*entry)(CWindow*, const CMouseLocation&), const CMouseLocation& event)
{
    // The public Route functions differ only in the layer entry they name; the checks for a layer,
    // a live window and one that accepts the mouse are shared here.
    const CViewLayer* layer = GetViewLayer();
    if (layer == nullptr)
        return;
    CWindow* window = layer->windowFromScreenPoint(event.x, event.y);
    if (window == nullptr || !layer->isWindowLive(window) || !layer->acceptsMouse(window))
        return;
    (layer->*entry)(window, event);
}

bool IsButtonPress(uint32_t m)
{
    // The second press of a double click arrives as a message of its own, and presses on a
    // window's frame use the Nc messages, so both are listed. Releases are not presses.
    switch (m) {
        case ui::kMsgLButtonDown:
        case ui::kMsgLButtonDblClk:
        case ui::kMsgRButtonDown:
        case ui::kMsgRButtonDblClk:
        case ui::kMsgMButtonDown:
        case ui::kMsgMButtonDblClk:
        case ui::kMsgXButtonDown:
        case ui::kMsgXButtonDblClk:
        case ui::kMsgNcLButtonDown:
        case ui::kMsgNcLButtonDblClk:
        case ui::kMsgNcRButtonDown:
        case ui::kMsgNcRButtonDblClk:
        case ui::kMsgNcMButtonDown:
        case ui::kMsgNcMButtonDblClk:
        case ui::kMsgNcXButtonDown:
        case ui::kMsgNcXButtonDblClk: return true;
        default: return false;
    }
}

}  // namespace

void CProcess::RouteMouseDown(const CMouseLocation& event)
{
    Route(&CViewLayer::routeMouseDown, event);
}
void CProcess::RouteMouseUp(const CMouseLocation& event)
{
    Route(&CViewLayer::routeMouseUp, event);
}
void CProcess::RouteMouseMoved(const CMouseLocation& event)
{
    Route(&CViewLayer::routeMouseMoved, event);
}

bool CProcess::ShouldDispatch(const ui::Msg& msg)
{
    // Only a button press while a popup is open needs the popups' consent. False keeps the message
    // from being dispatched.
    if (!IsButtonPress(msg.message) || !IsPopupOpen())
        return true;
    return OfferPressToPopups(msg.window, msg);
}

bool CProcess::HandleKeyMessage(const ui::Msg& msg)
{
    if (msg.message != ui::kMsgKeyDown && msg.message != ui::kMsgSysKeyDown)
        return false;
    // Asking for the handler creates it on first use; a null result leaves the key to normal
    // dispatch.
    CKeyHandler* handler = GetKeyHandler();
    if (handler == nullptr)
        return false;
    handler->ResetKeyState(true, false);
    CKeyboardMessage key(msg, false);
    // True stops the message before TranslateMessage, so no character message follows for a key
    // the handler took.
    return handler->OfferKey(key);
}

void CProcess::GetAccelerators(const void*& /*table*/, ui::HWND& /*window*/) {}

double CProcess::GetLastMessageTime()
{
    return GetMessageSeconds(currentMessage_);
}

double CProcess::GetTipDelay(bool quick)
{
    // An inactive application waits longer: 2.0 instead of 1.0, or 0.5 instead of 0.0 when quick.
    if (!IsAppActive())
        return quick ? 0.5 : 2.0;
    return quick ? 0.0 : 1.0;
}

// ---- names, hooks and files -------------------------------------------------

void CProcess::GetApplicationName(CString& out)
{
    out = CString();
}

const char* GetBuiltInWindowClassName(uint32_t kind)
{
    switch (kind) {
        case 2: return "Tarvik_ModalClass";
        case 3: return "Tarvik_FloatingClass";
        case 4: return "Tarvik_PopupClass";
        case 5: return "Tarvik_LayeredClass";
        case 6: return "Tarvik_MDIFrameClass";
        case 7: return "Tarvik_MDIChildClass";
        // Child windows need a class of their own: sharing kind 1's name would make
        // the second registration fail.
        case 8: return "Tarvik_ChildClass";
        // Kind 1 and any number outside 2 to 8 share this name.
        default: return "Tarvik_WindowClass";
    }
}

uint32_t GetBuiltInWindowKindCode(uint32_t kind)
{
    switch (kind) {
        case 1: return FourCharCode("Jmvw");
        case 2: return FourCharCode("Jctl");
        case 3: return FourCharCode("Jpop");
        case 4: return FourCharCode("Jcbx");
        default: return FourCharCode("Jwin");
    }
}

const char* CProcess::GetWindowClassName(uint32_t kind)
{
    return GetBuiltInWindowClassName(kind);
}

uint32_t CProcess::GetWindowKindCode(uint32_t kind)
{
    return GetBuiltInWindowKindCode(kind);
}

bool CProcess::IsTranslationSuppressed()
{
    // Asked once and then remembered, because every string to be translated comes through this
    // test.
    if (!translationCached_) {
        translationSuppressed_ = QueryTranslationSuppressed();
        translationCached_ = true;
    }
    return translationSuppressed_;
}

bool CProcess::TranslateString(CString& /*text*/)
{
    return false;
}

void CProcess::NotifyViewWindow(uintptr_t value, CView* view)
{
    const CViewLayer* layer = GetViewLayer();
    if (layer == nullptr)
        return;
    CWindow* window = layer->windowOfMessenger(reinterpret_cast<CMessenger*>(view));
    if (window != nullptr)
        layer->notifyViewWindow(window, value, view);
}

void CProcess::GetPreferencesFolder(CDirectory& out)
{
    // Both preference functions take the folder from here, so an override moves reading and
    // writing together.
    out = CDirectory(CDirectory::kApplicationData);
}

CKeyHandler* CProcess::GetKeyHandler()
{
    // Created on first use through CreateKeyHandler, which a subclass can override if it is
    // virtual, and deleted by the destructor. Callers borrow the pointer.
    if (keyHandler_ == nullptr)
        keyHandler_ = CreateKeyHandler();
    return keyHandler_;
}

void CProcess::ResetKeyHandler(bool a, bool b)
{
    // Does not create a handler merely to reset it.
    if (keyHandler_ != nullptr)
        keyHandler_->ResetKeyState(a, b);
}

void CProcess::GetUILanguage(CString& out)
{
    out = GetUILocale();
}

CUndoHolder* CProcess::GetUndoHolder()
{
    // Asked again on the next call if creation gave null, so callers must test the result.
    if (undoHolder_ == nullptr)
        undoHolder_ = CreateUndoHolder();
    return undoHolder_;
}

CViewCache* CProcess::GetViewCache()
{
    if (viewCache_ == nullptr)
        viewCache_ = MakePixmapLists();
    return viewCache_;
}

void CProcess::GetApplicationFile(CFile& out)
{
    out = CFile(CString(GetModuleFileName(GetResourceModule()).c_str()));
}

void CProcess::GetApplicationFolder(CDirectory& out)
{
    CFile file;
    GetApplicationFile(file);
    file.GetParentDirectory(out);
}

void CProcess::RefocusTarget()
{
    // Calls the hook directly, because SetIsTarget returns early for a messenger that already has
    // the target bit and would not set the focus again.
    if (CMessenger* target = CMessenger::GetTarget())
        target->OnBecomeTarget();
}

// ---- commands, menus and keys ------------------------------------------------

namespace {

uint32_t CommandID(const char* name)
{
    uint32_t id = 0;
    RegisterCommandID(id, name);
    return id;
}

}  // namespace

bool CProcess::HandleCommand(CCommandMessage& msg)
{
    uint32_t id = msg.GetID();
    CUndoHolder* undo = GetUndoHolder();
    if (id == CommandID("tarvik/command/undo") || id == CommandID("tarvik/command/stepBackward")) {
        // False reports the command as not handled when there is nothing to undo.
        if (undo == nullptr || !undo->CanUndo())
            return false;
        undo->Undo();
        return true;
    }
    if (id == CommandID("tarvik/command/redo") || id == CommandID("tarvik/command/stepForward")) {
        if (undo == nullptr || !undo->CanRedo())
            return false;
        undo->Redo();
        return true;
    }
    if (id == CommandID("tarvik/command/undoRedo")) {
        if (undo == nullptr || !(undo->CanUndo() || undo->CanRedo()))
            return false;
        undo->UndoOrRedo();
        return true;
    }
    if (id == CommandID("tarvik/command/quit")) {
        // Quit ends the innermost run loop, so inside a nested loop it stops that executable and
        // not the process. It only sets the request; the stopping happens elsewhere.
        CExecutable* current = GetCurrentExecutable();
        (current != nullptr ? current : this)->SetStopRequested(true);
        return true;
    }
    return false;
}

bool CProcess::HandleMenu(CMenuMessage& msg)
{
    // The qualified name is needed: a plain IsModal() would find the member from CExecutable,
    // which returns true by default.
    if (!IsAppActive() || ::Tarvik::IsModal())
        return false;
    CUndoHolder* undo = GetUndoHolder();
    if (undo == nullptr)
        return false;
    uint32_t id = msg.GetID();
    CString text;
    // The item is enabled only if the holder has a text for it, and that text replaces the item's
    // own.
    if (id == CommandID("tarvik/command/undo") && undo->GetUndoText(text)) {
        msg.SetEnabled(true);
        msg.SetItemText(text);
        return true;
    }
    if (id == CommandID("tarvik/command/redo") && undo->GetRedoText(text)) {
        msg.SetEnabled(true);
        msg.SetItemText(text);
        return true;
    }
    if (id == CommandID("tarvik/command/undoRedo")) {
        // One item serves both directions, so its text follows whichever UndoOrRedo is about to
        // do.
        bool got = undo->IsUndoNext() ? undo->GetUndoText(text) : undo->GetRedoText(text);
        if (!got)
            return false;
        msg.SetEnabled(true);
        msg.SetItemText(text);
        return true;
    }
    // The step commands are only enabled and keep the text they have.
    if (id == CommandID("tarvik/command/stepBackward") && undo->CanUndo()) {
        msg.SetEnabled(true);
        return true;
    }
    if (id == CommandID("tarvik/command/stepForward") && undo->CanRedo()) {
        msg.SetEnabled(true);
        return true;
    }
    return false;
}

bool CProcess::HandleKey(CKeyboardMessage& msg)
{
    const CViewLayer* layer = GetViewLayer();
    CMessenger* target = CMessenger::GetTarget();
    // A key's release is no second press.
    const bool released =
        msg.windowMessage == platform::ui::kMsgKeyUp || msg.windowMessage == platform::ui::kMsgSysKeyUp;
    if (msg.key.IsReturn() && !released && layer != nullptr && target != nullptr) {
        CWindow* window = layer->windowOfMessenger(target);
        CButtonControl* button = window != nullptr ? layer->defaultButton(window) : nullptr;
        if (button != nullptr) {
            // The target is passed on before the button acts, so the old target's resign hooks run
            // first where another messenger can take over. The button is pressed whatever the
            // result.
            target->PassTargetOn(false);
            layer->pressButton(button);
            return true;
        }
    }
    return OfferKeyToThreadWindows(msg);
}

// ---- preferences -------------------------------------------------------------

bool CProcess::ReadPreference(const CString& key, const CString& name, const CString& fileName,
                              CMemoryContainer& container, bool useRegistry)
{
    bool ok = false;
    try {
        // Emptied first, so old contents never pass for a preference that was read.
        container.SetLength(0);
        if (useRegistry) {
            std::vector<uint8_t> bytes;
            // An empty value counts as missing, in the registry as in a file.
            ok =
                ui::ReadPreferenceValue(pathutil::Localized(key).ToUTF8(), pathutil::Localized(name).ToUTF8(), bytes) &&
                !bytes.empty();
            if (ok)
                container.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        } else {
            CDirectory folder;
            GetPreferencesFolder(folder);
            CFile file(folder, pathutil::Localized(fileName), false);
            CFileContainer in(file, 0);
            uint64_t length = in.GetLength();
            // Read takes a 32-bit length, so a larger file is refused instead of being cut short.
            // The exception ends in the handler below and comes out as false.
            if (length > UINT32_MAX)
                throw CSystemError(kErrorOutOfMemory);
            container.SetLength(length);
            container.SetPosition(0);
            in.Read(container.GetData(), static_cast<uint32_t>(length));
            ok = length != 0;
        }
    } catch (...) {
        // A missing or unreadable preference is reported as false; callers keep their defaults.
        ok = false;
    }
    // Drops whatever a failed read left behind. On success the position goes back to the start,
    // ready for the caller to read.
    if (!ok)
        container.SetLength(0);
    container.SetPosition(0);
    return ok;
}

bool CProcess::WritePreference(const CString& key, const CString& name, const CString& fileName,
                               CMemoryContainer& container, bool useRegistry)
{
    bool ok = false;
    try {
        const uint8_t* data = container.GetData();
        uint32_t length = static_cast<uint32_t>(container.GetLength());
        if (useRegistry) {
            std::string k = pathutil::Localized(key).ToUTF8();
            // The steps stop at the first failure. With no data the key is created but no value is
            // written, and the answer is false.
            ok = ui::CreatePreferenceKey(k) && length != 0 &&
                 ui::WritePreferenceValue(k, pathutil::Localized(name).ToUTF8(),
                                          std::vector<uint8_t>(data, data + length));
        } else {
            CDirectory folder;
            GetPreferencesFolder(folder);
            CFile file(folder, pathutil::Localized(fileName), true);
            CFilePort port(file, 1);
            // The size is set before writing so that a longer old file leaves no tail: 40 bytes
            // over a file of 100 leave 40. With no data the file ends up empty and the answer is
            // true.
            port.SetSize(length);
            if (length != 0)
                port.WriteAt(data, length, 0);
            ok = true;
        }
    } catch (...) {
        // Callers learn of a failed write from the answer only.
        ok = false;
    }
    // The caller's container is rewound even after a failure.
    container.SetPosition(0);
    return ok;
}

}  // namespace Tarvik
