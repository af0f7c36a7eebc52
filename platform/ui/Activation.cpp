// Activation, focus, enabling and mouse capture.
#include <algorithm>

#include "platform/ui/TestHooks.h"
#include "platform/ui/WindowManager.h"

namespace platform::ui {

using namespace detail;

namespace {

// One application, so one active window, focus and capture (under StateLock()).
HWND g_active = nullptr;
HWND g_focus = nullptr;
HWND g_capture = nullptr;
// Kept apart from g_active because the application can be active without an active window:
// ActivateWindow(nullptr) leaves this set, and DeactivateApp clears it.
bool g_appActive = false;

LPARAM AsParam(HWND window)
{
    return reinterpret_cast<LPARAM>(window);
}

// The state sits in the low word and the minimized flag above it: kWaActive for a minimized window
// gives 0x10001.
WPARAM ActivateWord(uint32_t state, bool minimized)
{
    return state | (minimized ? 0x10000u : 0u);
}

// The caller holds StateLock(). The answer is a copy, so messages can be sent to these windows
// after the lock is released. Handles in TopLevelOrder() must resolve, as the result of WindowOf
// is used unchecked.
std::vector<HWND> ThreadTopLevelsLocked(uint64_t threadId)
{
    std::vector<HWND> out;
    for (HWND h : TopLevelOrder())
        if (WindowOf(h)->threadId == threadId)
            out.push_back(h);
    return out;
}

// Moves the focus without activating anything; messages as SetFocus.
HWND MoveFocus(HWND window)
{
    HWND old = nullptr;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        old = g_focus;
        if (old == window || (window != nullptr && WindowOf(window) == nullptr))
            return old;
        g_focus = window;
    }
    if (old != nullptr)
        SendMessage(old, kMsgKillFocus, reinterpret_cast<WPARAM>(window), 0);
    // The window that lost the focus may have moved it again while handling kMsgKillFocus. Without
    // this second look, a window could be told that it has the focus after another one took it.
    bool still = false;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        still = window != nullptr && g_focus == window;
    }
    if (still)
        SendMessage(window, kMsgSetFocus, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

}  // namespace

namespace detail {

// All state changes under the lock and the messages follow after it, because receivers call back
// into functions that take the same non-recursive mutex. A null window means that no window is to
// be active; child windows and unknown handles are ignored.
void ActivateWindow(HWND window, uint32_t how)
{
    HWND old = nullptr;
    bool oldIconic = false, newIconic = false, appWasActive = false;
    std::vector<HWND> gainers;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (window != nullptr && (w == nullptr || IsChildLocked(*w)))
            return;
        // Raised before the test for an unchanged active window, so activating the active window
        // again still brings it to the front.
        if (w != nullptr)
            RaiseLocked(window);
        if (g_active == window)
            return;
        old = g_active;
        g_active = window;
        Window* o = WindowOf(old);
        oldIconic = o != nullptr && o->iconic;
        newIconic = w != nullptr && w->iconic;
        appWasActive = g_appActive;
        g_appActive = window != nullptr || g_appActive;
        // Collected when the application was inactive; switching between two of its windows sends
        // no kMsgActivateApp.
        if (w != nullptr && !appWasActive)
            gainers = ThreadTopLevelsLocked(w->threadId);
    }
    if (IsWindow(old)) {
        SendMessage(old, kMsgNcActivate, 0, 0);
        SendMessage(old, kMsgActivate, ActivateWord(kWaInactive, oldIconic), AsParam(window));
    }
    if (window == nullptr) {
        // With no window to receive kMsgActivate, no default handling would move the focus, so it
        // is cleared here.
        MoveFocus(nullptr);
        return;
    }
    for (HWND h : gainers)
        SendMessage(h, kMsgActivateApp, 1, 0);
    SendMessage(window, kMsgNcActivate, 1, 0);
    // The old window is looked up again because a handler of the messages above may have destroyed
    // it.
    SendMessage(window, kMsgActivate, ActivateWord(how, newIconic), AsParam(IsWindow(old) ? old : nullptr));
}

// The owner when it can take it, else the frontmost shown, enabled, restored
// top-level window; none leaves the application without an active window.
void ActivateNextAfter(HWND window)
{
    HWND next = nullptr;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        if (g_active == nullptr || g_active != window)
            return;
        // Windows owned by the one being left are passed over as well, not just the window itself.
        auto usable = [window](HWND h) {
            Window* w = WindowOf(h);
            return h != window && w != nullptr && w->visible && w->enabled && !w->iconic && w->owner != window;
        };
        Window* w = WindowOf(window);
        if (w != nullptr && w->owner != nullptr && usable(w->owner))
            next = w->owner;
        for (auto it = TopLevelOrder().begin(); next == nullptr && it != TopLevelOrder().end(); ++it)
            if (usable(*it))
                next = *it;
    }
    // Called after the lock is released, as ActivateWindow takes it itself.
    ActivateWindow(next, kWaActive);
}

// Runs while the window still exists, since its steps send messages. Owned windows go first, then
// capture, activation and focus are taken away from the window and what lies inside it.
void PrepareDestroy(HWND window)
{
    std::vector<HWND> owned;
    bool capture = false;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        // The owned windows are copied out first: destroying them inside this loop would change
        // the list being walked, and DestroyWindow cannot be called under the lock.
        for (HWND h : TopLevelOrder())
            if (WindowOf(h)->owner == window)
                owned.push_back(h);
        capture = g_capture != nullptr && IsInsideLocked(g_capture, window);
    }
    // Destroys a window of ours; one already gone needs nothing more.
    for (HWND h : owned)
        (void)DestroyWindow(h);
    // Gives up capture; with none held there is nothing to give up.
    if (capture)
        (void)ReleaseCapture();
    ActivateNextAfter(window);
    // Tested after the activation step, which may already have moved the focus to another window.
    bool focus = false;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        focus = g_focus != nullptr && IsInsideLocked(g_focus, window);
    }
    if (focus)
        MoveFocus(nullptr);
}

// Takes no lock, so the caller must hold StateLock(). It must run while WindowOf still finds the
// window, or the parent's child list would keep the handle.
void UnlinkWindow(HWND window)
{
    std::erase(TopLevelOrder(), window);
    Window* w = WindowOf(window);
    if (w != nullptr && IsChildLocked(*w))
        if (Window* parent = WindowOf(w->parent))
            std::erase(parent->children, window);
    // Cleared without messages; the announced handover is the work of PrepareDestroy.
    for (HWND* slot : {&g_active, &g_focus, &g_capture})
        if (*slot == window)
            *slot = nullptr;
}

}  // namespace detail

HWND GetActiveWindow()
{
    std::lock_guard<std::mutex> hold(StateLock());
    return g_active;
}

HWND SetActiveWindow(HWND window)
{
    HWND old = GetActiveWindow();
    // A child stands for its top-level window, which is what gets activated. A handle without a
    // root changes nothing and answers null.
    HWND root = GetAncestor(window, kGaRoot);
    if (root == nullptr)
        return nullptr;
    ActivateWindow(root, kWaActive);
    return old;
}

HWND GetForegroundWindow()
{
    return GetActiveWindow();
}

bool SetForegroundWindow(HWND window)
{
    if (!IsWindow(window))
        return false;
    SetActiveWindow(window);
    return true;
}

HWND GetFocus()
{
    std::lock_guard<std::mutex> hold(StateLock());
    return g_focus;
}

// Focusing a window of an inactive top-level window activates that first.
HWND SetFocus(HWND window)
{
    // Read before the activation, whose handlers may move the focus; the answer of MoveFocus could
    // then name a window in between.
    HWND before = GetFocus();
    if (window != nullptr) {
        HWND root = GetAncestor(window, kGaRoot);
        if (root == nullptr)
            return nullptr;
        if (root != GetActiveWindow())
            ActivateWindow(root, kWaActive);
    }
    MoveFocus(window);
    return before;
}

bool IsWindowEnabled(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr && w->enabled;
}

bool EnableWindow(HWND window, bool enable)
{
    bool focusInside = false;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return false;
        // Both returns answer whether the window was disabled before. Without a change the old
        // state equals `enable`, hence the negation; after a change it was the opposite. Disabling
        // an enabled window thus answers false, disabling it again true.
        if (w->enabled == enable)
            return !enable;
        w->enabled = enable;
        focusInside = !enable && g_focus != nullptr && IsInsideLocked(g_focus, window);
    }
    // The disabled state is already stored when the focus leaves, so handlers of kMsgKillFocus see
    // the window as disabled.
    if (focusInside)
        MoveFocus(nullptr);
    SendMessage(window, kMsgEnable, enable ? 1 : 0, 0);
    return enable;
}

HWND GetCapture()
{
    std::lock_guard<std::mutex> hold(StateLock());
    return g_capture;
}

HWND SetCapture(HWND window)
{
    HWND old = nullptr;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        // A handle that names no window leaves the present capture in place; giving it up is done
        // through ReleaseCapture.
        if (WindowOf(window) == nullptr)
            return nullptr;
        old = g_capture;
        g_capture = window;
    }
    if (old != nullptr && old != window)
        SendMessage(old, kMsgCaptureChanged, 0, AsParam(window));
    return old;
}

bool ReleaseCapture()
{
    HWND old = nullptr;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        old = g_capture;
        g_capture = nullptr;
    }
    // The capture is already cleared when the message arrives, so a handler that asks GetCapture
    // no longer finds itself there, unless it was set anew.
    if (old != nullptr)
        SendMessage(old, kMsgCaptureChanged, 0, 0);
    return true;
}

namespace test {

void DeactivateApp()
{
    HWND old = nullptr;
    std::vector<HWND> losers;
    bool oldIconic = false;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        if (!g_appActive)
            return;
        g_appActive = false;
        old = g_active;
        g_active = nullptr;
        // The windows to tell are found through the active window's thread; without an active
        // window there are none, and only the focus is cleared.
        if (Window* o = WindowOf(old)) {
            oldIconic = o->iconic;
            losers = ThreadTopLevelsLocked(o->threadId);
        }
    }
    if (old != nullptr) {
        SendMessage(old, kMsgNcActivate, 0, 0);
        SendMessage(old, kMsgActivate, ActivateWord(kWaInactive, oldIconic), 0);
    }
    for (HWND h : losers)
        SendMessage(h, kMsgActivateApp, 0, 0);
    MoveFocus(nullptr);
}

}  // namespace test

}  // namespace platform::ui
