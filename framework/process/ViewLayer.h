// What the core needs of the window and view layer: framework timers, mouse
// records and trackers, the desktop's modal count, popups, alerts and the view
// cache. The framework's InstallFramework() installs the window layer's entry points
// through SetViewLayer, every one of them; a program that installs none (the service)
// has no framework windows, no popups and no view under the mouse.
#pragma once

#include <cstdint>

#include "framework/core/CMemoryPixmap.h"
#include "framework/process/CMouseLocation.h"
#include "framework/core/CString.h"
#include "framework/process/CTimer.h"
#include "framework/core/SystemHelpers.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"
#include "platform/ui/MessageQueue.h"

namespace Tarvik {

class CWindow;
class CView;
class CMessenger;
class CKeyboardMessage;
class CButtonControl;

// What the process's tracking pump needs of a running mouse tracker; the view layer's
// trackers implement it.
class CTrackingInterface {
public:
    enum : uint32_t { kRunning = 0x1, kWantsTimeSteps = 0x400 };
    virtual ~CTrackingInterface();
    // The start event's button, a registered name id.
    virtual uint32_t GetButton() const = 0;
    virtual uint32_t GetFlags() const = 0;
    virtual void Stop() = 0;
    // Answers whether the mouse moved or the modifier keys changed.
    virtual bool Step(const CMouseLocation& location) = 0;
    virtual void StepTime(double time) = 0;
};

// The desktop service's modal nesting count (up while a modal loop or alert runs) and
// the window under an OLE drag. The service keeps them here, in one place, so that
// the core reads them without the graphics layer.
struct CDesktopState {
    uint32_t modalCount = 0;
    CWindow* dragOverWindow = nullptr;
};
CDesktopState& GetDesktopState();

// The process's lists of cached pixmaps: 32 doubly linked lists of nodes that each
// own a memory pixmap and its layout. The two numbers are kept for the view layer,
// which gives them meaning (the process makes the set with 4 and 4096).
class CViewCache {
public:
    struct Node {
        Node* previous = nullptr;
        Node* next = nullptr;
        CMemoryPixmap* pixmap = nullptr;
        CPixelLayout layout;
        Node() = default;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        ~Node();
    };
    struct List {
        Node* first = nullptr;
        Node* last = nullptr;
    };
    static constexpr uint32_t kListCount = 32;

    CViewCache(uint32_t a, uint32_t b) : first(a), second(b) {}
    CViewCache(const CViewCache&) = delete;
    CViewCache& operator=(const CViewCache&) = delete;
    virtual ~CViewCache();

    // The set takes the node over.
    void Append(uint32_t list, Node* node);
    // Empties every list, destroying its nodes.
    void Clear();

    List lists[kListCount];
    uint32_t first;
    uint32_t second;
};
using CPixmapLists = CViewCache;

// The window layer's entry points. An installed layer sets every member.
struct CViewLayer {
    CWindow* (*windowFromScreenPoint)(int32_t x, int32_t y);
    bool (*isWindowLive)(CWindow* window);
    bool (*acceptsMouse)(CWindow* window);
    void (*contentRect)(CWindow* window, platform::ui::Rect& out);
    void (*routeMouseDown)(CWindow* window, const CMouseLocation& location);
    void (*routeMouseUp)(CWindow* window, const CMouseLocation& location);
    void (*routeMouseMoved)(CWindow* window, const CMouseLocation& location);
    // The window that holds a messenger (a view), or null.
    CWindow* (*windowOfMessenger)(CMessenger* messenger);
    CButtonControl* (*defaultButton)(CWindow* window);
    void (*pressButton)(CButtonControl* button);
    void (*notifyViewWindow)(CWindow* window, uintptr_t value, CView* view);
    void (*clearMouseOver)();
    void (*setArrowCursor)();
    bool (*isPopupOpen)();
    bool (*offerPressToPopups)(platform::ui::HWND window, const platform::ui::Msg& msg);
    bool (*closeAllPopups)(bool notify);
    void (*recordIdleTime)(double seconds);
    // The framework's tip timer fired.
    void (*showTip)();
    // Every message the process takes passes the current tool tip, which sees the mouse
    // through it and goes away on keys and clicks.
    void (*relayToTip)(const platform::ui::Msg& msg);

    // ---- timers ----
    // The native window of a framework window, or null while it has none; window
    // timers run on it.
    platform::ui::HWND (*nativeHandleOf)(CWindow* window);

    // ---- keys ----
    // The thread's shown, active and enabled floating windows try their hot keys.
    bool (*forwardHotKeyToFloating)(CKeyboardMessage& message);
};
// Null removes the layer; a layer with a null member ends the process, naming it.
void SetViewLayer(const CViewLayer* layer);
const CViewLayer* GetViewLayer();

void ClearMouseOver();
bool IsPopupOpen();
bool OfferPressToPopups(platform::ui::HWND window, const platform::ui::Msg& msg);
bool CloseAllPopups(bool notify);
void RelayToTip(const platform::ui::Msg& msg);
// Offers a key that reached the process to the hot keys of the thread's floating
// windows; true when one took it. Not the windows' own key routing, which handed the
// key up to the process in the first place.
bool OfferKeyToThreadWindows(CKeyboardMessage& msg);
void RecordIdleTime(double seconds);

// The system's exclamation sound.
void Beep();
// The window layer's native alert (result, kind, icon, modality, message,
// explanation, title, default button, owner), which the reporter's alert hook shows
// reports with; until the window layer sets it, reports only beep or show nothing.
using NativeAlertProc = void (*)(uint32_t& result, uint32_t kind, uint32_t icon, uint32_t modality,
                                 const CString& message, const CString& explanation, const CString& title,
                                 uint32_t defaultButton, platform::ui::HWND owner);
void SetNativeAlertProc(NativeAlertProc proc);
// Installs the beep and the window layer's native alert as the reporter's alert
// hooks.
void InstallAlertHooks();

}  // namespace Tarvik
