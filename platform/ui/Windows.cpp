// The window records: lookup, destruction, extra words and per-thread lists.
#include <sys/syscall.h>
#include <unistd.h>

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

uint64_t CurrentThreadId()
{
    static thread_local uint64_t id = static_cast<uint64_t>(syscall(SYS_gettid));
    return id;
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
    PrepareDestroy(window);
    proc(window, kMsgDestroy, 0, 0);
    DestroyChildren(window);
    // ---- painting: surfaces and DCs go while the handle still names the window ----
    NoteWindowDestroyed(window);
    proc(window, kMsgNcDestroy, 0, 0);
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return true;
        UnlinkWindow(window);
        // ---- menus: a window's menu bar goes with it ----
        DestroyMenuLocked(w->menu);
        FreeHandle(window);
        delete w;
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

uint64_t GetWindowThreadId(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr ? w->threadId : 0;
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

}  // namespace platform::ui
