// Window classes, windows, focus and the foreground window.
#include <sys/syscall.h>
#include <unistd.h>

#include <map>

#include "platform/ui/State.h"

namespace platform::ui {
namespace detail {

std::mutex& StateLock()
{
    static std::mutex lock;
    return lock;
}

Window* WindowOf(HWND window)
{
    return static_cast<Window*>(LookupHandle(window, HandleKind::kWindow));
}

}  // namespace detail

using namespace detail;

namespace {

std::map<std::string, WindowProc>& Classes()
{
    static std::map<std::string, WindowProc> classes;
    return classes;
}

HWND g_focus = nullptr;
HWND g_foreground = nullptr;

}  // namespace

uint64_t CurrentThreadId()
{
    static thread_local uint64_t id = static_cast<uint64_t>(syscall(SYS_gettid));
    return id;
}

bool RegisterWindowClass(const std::string& name, WindowProc proc)
{
    if (name.empty() || proc == nullptr)
        return false;
    std::lock_guard<std::mutex> hold(StateLock());
    return Classes().emplace(name, proc).second;
}

HWND CreateWindow(const std::string& className, HWND parent, const Rect& rect)
{
    HWND handle = nullptr;
    WindowProc proc = nullptr;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        auto it = Classes().find(className);
        if (it == Classes().end())
            return nullptr;
        auto* window = new Window;
        window->className = className;
        window->proc = proc = it->second;
        window->parent = WindowOf(parent) != nullptr ? parent : nullptr;
        window->threadId = CurrentThreadId();
        window->rect = rect;
        handle = AllocateHandle(HandleKind::kWindow, window);
    }
    CurrentQueue();
    proc(handle, kMsgCreate, 0, 0);
    return handle;
}

bool DestroyWindow(HWND window)
{
    WindowProc proc = nullptr;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return false;
        proc = w->proc;
    }
    proc(window, kMsgDestroy, 0, 0);
    // ---- painting: surfaces and DCs go while the handle still names the window ----
    NoteWindowDestroyed(window);
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return true;
        FreeHandle(window);
        delete w;
        if (g_focus == window)
            g_focus = nullptr;
        if (g_foreground == window)
            g_foreground = nullptr;
    }
    Queue& queue = CurrentQueue();
    std::lock_guard<std::mutex> hold(queue.lock);
    std::erase_if(queue.timers, [window](const Timer& t) { return t.window == window; });
    return true;
}

bool IsWindow(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    return WindowOf(window) != nullptr;
}

HWND GetParent(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr ? w->parent : nullptr;
}

uint64_t GetWindowThreadId(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr ? w->threadId : 0;
}

bool GetWindowRect(HWND window, Rect& out)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return false;
    out = w->rect;
    return true;
}

uintptr_t GetWindowWord(HWND window, int index)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr || index < 0 || static_cast<size_t>(index) >= w->words.size())
        return 0;
    return w->words[index];
}

uintptr_t SetWindowWord(HWND window, int index, uintptr_t value)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr || index < 0 || static_cast<size_t>(index) >= w->words.size())
        return 0;
    uintptr_t old = w->words[index];
    w->words[index] = value;
    return old;
}

std::vector<HWND> GetThreadWindows(uint64_t threadId)
{
    std::lock_guard<std::mutex> hold(StateLock());
    std::vector<HWND> out;
    for (Handle h : HandlesOfKind(HandleKind::kWindow))
        if (WindowOf(h)->threadId == threadId)
            out.push_back(h);
    return out;
}

HWND GetFocus()
{
    std::lock_guard<std::mutex> hold(StateLock());
    return g_focus;
}

HWND SetFocus(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    HWND old = g_focus;
    if (window == nullptr || WindowOf(window) != nullptr)
        g_focus = window;
    return old;
}

HWND GetForegroundWindow()
{
    std::lock_guard<std::mutex> hold(StateLock());
    return g_foreground;
}

bool SetForegroundWindow(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    if (WindowOf(window) == nullptr)
        return false;
    g_foreground = window;
    return true;
}

bool IsIconic(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr && w->iconic;
}

// Commands: 0 hide, 6 minimise, 9 restore, anything else show.
bool ShowWindow(HWND window, int command)
{
    bool wasVisible = false;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return false;
        wasVisible = w->visible;
        w->visible = command != 0;
        w->iconic = command == 6 || command == 2 || command == 7;
    }
    // ---- painting: a window that appears is painted whole ----
    if (!wasVisible && command != 0)
        NoteWindowShown(window);
    return wasVisible;
}

}  // namespace platform::ui
