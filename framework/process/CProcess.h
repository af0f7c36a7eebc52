// The executable at the root: one per program. It owns the framework's message
// loop, a queue of deferred events ordered by priority, the window-class names and
// kind codes, the user's preferences and the hooks through which an application
// answers for undo, keyboard shortcuts and translation.
//
// Threads: the event queue may be posted to from any thread (it has its own lock,
// and an event runs after the lock is released). Everything else belongs to the
// thread that constructed the process.
#pragma once

#include <cstdint>

#include "framework/core/CBlock.h"
#include "framework/core/CCriticalSection.h"
#include "framework/process/CExecutable.h"
#include "framework/process/ViewLayer.h"

namespace Tarvik {

class CDirectory;
class CFile;
class CMemoryContainer;
class CContainer;

class CProcessEvent {
public:
    explicit CProcessEvent(int8_t priority) : time(GetTickSeconds()), priority(priority) {}
    CProcessEvent(const CProcessEvent&) = delete;
    CProcessEvent& operator=(const CProcessEvent&) = delete;
    virtual ~CProcessEvent();
    virtual bool IsValid() { return true; }
    virtual void ForgetMessenger(CMessenger* /*messenger*/) {}
    virtual void Run() = 0;

    double time;
    int8_t priority;
};

class CMessageEvent : public CProcessEvent {
public:
    enum Kind : uint32_t { kGivenMessenger = 0, kProcessMessenger = 1, kCurrentTarget = 2 };

    // Keeps a clone of the message, marked posted.
    CMessageEvent(const CMessage& message, CMessenger* target, uint32_t kind, int8_t priority);
    ~CMessageEvent() override;
    bool IsValid() override;
    void ForgetMessenger(CMessenger* messenger) override;
    void Run() override;

    CMessage* message;
    CMessenger* target;
    uint32_t kind;
};

// What an application supplies for undo (none by default).
class CUndoHolder {
public:
    virtual ~CUndoHolder();
    virtual bool CanUndo() = 0;
    virtual bool CanRedo() = 0;
    virtual bool GetUndoText(CString& out) = 0;
    virtual bool GetRedoText(CString& out) = 0;
    virtual bool IsUndoNext() = 0;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    virtual void UndoOrRedo() = 0;
};

// What an application supplies for keyboard shortcuts (none by default).
class CKeyHandler {
public:
    virtual ~CKeyHandler();
    virtual void ResetKeyState(bool a, bool b) = 0;
    virtual bool OfferKey(CKeyboardMessage& message) = 0;
};

class CProcess : public CExecutable {
public:
    enum : uint32_t { kAppActive = 0x1 };
    enum : uint32_t { kNeverBlock = 0x1, kNoTimers = 0x2, kNoTracking = 0x4 };

    CProcess();
    ~CProcess() override;

    static CProcess* Get() { return s_process; }
    CMessenger* GetProcessMessenger() { return this; }

    void Deactivate() override;
    void Activate(uintptr_t arg) override;
    CMessenger* FindChildByID(uint32_t id) override { return CExecutable::FindChildByID(id); }
    bool HandleCommand(CCommandMessage& msg) override;
    bool HandleKey(CKeyboardMessage& msg) override;
    bool HandleMenu(CMenuMessage& msg) override;

    virtual bool IsAppActive() const { return (flags_ & kAppActive) != 0; }
    virtual void BringToFront();
    virtual bool HasPendingWork();
    virtual bool RunMessageLoopStep(uint32_t flags);
    virtual bool TrackStep(CTrackingInterface& tracker);
    virtual void PostEvent(CProcessEvent* event);
    virtual CProcessEvent* PeekEvent();
    virtual void RunNextEvent();
    virtual void ForgetMessenger(CMessenger* messenger);
    virtual void GetApplicationName(CString& out);
    virtual const char* GetWindowClassName(uint32_t kind);
    virtual uint32_t GetWindowKindCode(uint32_t kind);
    virtual bool IsTranslationSuppressed();
    virtual bool TranslateString(CString& text);
    virtual double GetUIScale() { return 1.0; }
    virtual void NotifyViewWindow(uintptr_t value, CView* view);
    virtual void GetPreferencesFolder(CDirectory& out);
    virtual bool ReadPreference(const CString& key, const CString& name, const CString& fileName,
                                CMemoryContainer& container, bool useRegistry);
    virtual bool WritePreference(const CString& key, const CString& name, const CString& fileName,
                                 CMemoryContainer& container, bool useRegistry);
    virtual CKeyHandler* GetKeyHandler();
    virtual void ResetKeyHandler(bool a, bool b);
    virtual void GetUILanguage(CString& out);
    virtual bool IsApplication() { return false; }
    virtual void OnAppNotify(uintptr_t /*a*/, uintptr_t /*b*/) {}
    virtual CUndoHolder* GetUndoHolder();
    virtual CViewCache* GetViewCache();
    virtual void GetApplicationFile(CFile& out);
    virtual void GetApplicationFolder(CDirectory& out);
    virtual void GetSupportFile(CFile& out) { GetApplicationFile(out); }
    virtual void GetSupportFolder(CDirectory& out) { GetApplicationFolder(out); }
    virtual CMessenger* GetDefaultFront() { return this; }
    virtual CMessenger* GetFrontMessenger() { return GetDefaultFront(); }
    virtual void RefocusTarget();
    virtual void RouteMouseDown(const CMouseLocation& event);
    virtual void RouteMouseUp(const CMouseLocation& event);
    virtual void RouteMouseMoved(const CMouseLocation& event);
    virtual void OnMouseRouted(const CMouseLocation& /*event*/) {}
    virtual void GetLastMessage(platform::ui::Msg& out) { out = currentMessage_; }
    virtual double GetLastMessageTime();
    virtual bool GetStartupShowCommand(uint32_t& /*command*/) { return false; }
    virtual void TrackMouse(const CMouseLocation& location);
    virtual double GetTipDelay(bool quick);
    virtual CKeyHandler* CreateKeyHandler() { return nullptr; }
    virtual CUndoHolder* CreateUndoHolder() { return nullptr; }
    virtual CViewCache* CreateViewCache() { return new CViewCache(4, 4096); }
    virtual bool QueryTranslationSuppressed() { return false; }
    virtual bool ShouldDispatch(const platform::ui::Msg& msg);
    virtual bool HandleKeyMessage(const platform::ui::Msg& msg);
    virtual platform::ui::HWND GetMDIClientHandle() { return nullptr; }
    virtual void GetAccelerators(const void*& table, platform::ui::HWND& window);

    // The window layer's hooks on the process.
    using ModalStateListener = void (*)(bool modal);
    void SetModalStateListener(ModalStateListener listener) { modalListener_ = listener; }
    // Forwards a change of the modal state to the installed listener.
    virtual void NotifyModalChange(bool modal)
    {
        if (modalListener_ != nullptr)
            modalListener_(modal);
    }
    // The process's menu object (attached to MDI frames); none by default.
    virtual void* GetMenu() { return nullptr; }
    virtual void ShowHelpText(const CString& /*text*/, CView* /*view*/) {}
    // Called after each standard font is made.
    virtual void AdjustFont(uint32_t /*kind*/, void* /*font*/) {}

    // Names other layers use.
    CPixmapLists* GetPixmapLists() { return GetViewCache(); }
    virtual CPixmapLists* MakePixmapLists() { return CreateViewCache(); }
    // One pass of a tracking loop that never waits.
    bool PumpMessages(CTrackingInterface& tracker) { return TrackStep(tracker); }
    bool IsInteractive() const { return interactive_; }
    virtual void GetAlertTitle(CString& out) { out = CString(); }
    virtual double GetInterfaceBrightness() { return 1.0; }
    virtual bool UsesFrameworkUIFonts() { return false; }
    const CTimer& GetTimer() const { return timer_; }
    uint32_t GetQueuedEventCount();

private:
    bool RunStepBody(uint32_t flags);
    void TrackFromWaitingMessage(bool waiting, const platform::ui::Msg& msg);
    bool TakeMessage(bool mayBlock, platform::ui::Msg& msg);
    bool DispatchTaken(const platform::ui::Msg& msg);
    bool ButtonHeld(uint32_t button);
    CProcessEvent* EventAt(uint32_t index) { return static_cast<CProcessEvent*>(events_.GetPointer(index)); }

    uint32_t flags_ = kAppActive;
    CMemoryBlock events_{0, 32 * sizeof(void*)};
    CCriticalSection queueLock_;
    CKeyHandler* keyHandler_ = nullptr;
    CUndoHolder* undoHolder_ = nullptr;
    CViewCache* viewCache_ = nullptr;
    platform::ui::Msg currentMessage_;
    bool translationSuppressed_ = false;
    bool translationCached_ = false;
    bool interactive_ = true;
    ModalStateListener modalListener_ = nullptr;
    CTimer timer_{0.1, nullptr};

    static CProcess* s_process;
};

// Posts a message as an event; null (and nothing posted) for kind 0 without target.
CMessageEvent* PostMessage(const CMessage& message, CMessenger* target, uint32_t kind, int8_t priority);

double GetMessageSeconds(const platform::ui::Msg& msg);

// The framework's own window-class names and window kind codes by kind, which a
// plain process answers.
const char* GetBuiltInWindowClassName(uint32_t kind);
uint32_t GetBuiltInWindowKindCode(uint32_t kind);

}  // namespace Tarvik
