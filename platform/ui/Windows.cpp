// The window records: lookup, destruction, extra words, per-thread lists, procedure
// chaining, child lookup by point and the test message log.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <optional>

#include "platform/ui/WindowManager.h"

namespace platform::ui {

std::mutex& drawing::StateLock()
{
    static std::mutex lock;
    return lock;
}

namespace detail {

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

namespace {

// Tests turn logs on rarely; until one does, delivery takes no lock for them.
std::atomic<bool> g_anyLog{false};
constexpr size_t kMaxLoggedMessages = 65536;

// The logs of destroyed windows wait here until taken, so a test can read the
// messages that ended a window; a bounded number of them.
constexpr size_t kMaxKeptLogs = 1024;
std::map<HWND, std::deque<test::LoggedMessage>>& KeptLogs()
{
    static std::map<HWND, std::deque<test::LoggedMessage>> logs;
    return logs;
}

// Front first, as the z-order lists them.
std::vector<HWND> ChildrenFrontFirst(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr ? w->children : std::vector<HWND>{};
}

// Marks a live window as going and answers its procedure; none when it is gone.
std::optional<WindowProc> MarkDestroying(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return std::nullopt;
    w->destroying = true;
    return w->proc;
}

// kMsgDestroy to the window, then down its tree, each window before its children.
void SendDestroy(HWND window)
{
    const std::optional<WindowProc> proc = MarkDestroying(window);
    if (!proc)
        return;
    InvokeProc(*proc, window, kMsgDestroy, 0, 0);
    for (HWND child : ChildrenFrontFirst(window))
        SendDestroy(child);
}

// kMsgNcDestroy up the tree, each window after its children, and the records go.
void FreeTree(HWND window)
{
    for (HWND child : ChildrenFrontFirst(window))
        FreeTree(child);
    // ---- painting: surfaces and DCs go while the handle still names the window ----
    NoteWindowDestroyed(window);
    const std::optional<WindowProc> proc = MarkDestroying(window);
    if (!proc)
        return;
    InvokeProc(*proc, window, kMsgNcDestroy, 0, 0);
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return;
        UnlinkWindow(window);
        if (w->logging) {
            if (KeptLogs().size() >= kMaxKeptLogs)
                KeptLogs().clear();
            KeptLogs()[window] = std::move(w->log);
        }
        // ---- menus: a window's menu bar goes with it ----
        DestroyMenuLocked(w->menu);
        FreeHandle(window);
        delete w;
    }
    Queue& queue = CurrentQueue();
    std::lock_guard<std::mutex> hold(queue.lock);
    std::erase_if(queue.timers, [window](const Timer& t) { return t.window == window; });
}

}  // namespace

// A window already on its way out answers false, so a procedure that destroys its
// own window while hearing kMsgDestroy does not free it twice.
bool DestroyWindow(HWND window)
{
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr || w->destroying)
            return false;
        w->destroying = true;
    }
    PrepareDestroy(window);
    SendDestroy(window);
    FreeTree(window);
    return true;
}

LRESULT detail::InvokeProc(WindowProc proc, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (proc == nullptr)
        return 0;
    if (g_anyLog.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w != nullptr && w->logging && w->classProc == proc) {
            if (w->log.size() >= kMaxLoggedMessages)
                w->log.pop_front();
            w->log.push_back({message, wParam, lParam});
        }
    }
    return proc(window, message, wParam, lParam);
}

LRESULT CallWindowProc(WindowProc proc, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return InvokeProc(proc, window, message, wParam, lParam);
}

HWND ChildWindowFromPoint(HWND parent, Point point)
{
    return ChildWindowFromPointEx(parent, point, kCwpAll);
}

HWND ChildWindowFromPointEx(HWND parent, Point point, uint32_t flags)
{
    constexpr uint32_t kWsExTransparent = 0x20;
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(parent);
    if (w == nullptr)
        return nullptr;
    auto inside = [point](const Rect& r) {
        return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
    };
    Rect client = ClientInParentLocked(*w);
    if (!inside(Rect{0, 0, client.right - client.left, client.bottom - client.top}))
        return nullptr;
    for (HWND h : w->children) {
        const Window* c = WindowOf(h);
        if (c == nullptr || ((flags & kCwpSkipInvisible) != 0 && !c->visible) ||
            ((flags & kCwpSkipDisabled) != 0 && !c->enabled) ||
            ((flags & kCwpSkipTransparent) != 0 && (c->exStyle & kWsExTransparent) != 0))
            continue;
        if (inside(c->rect))
            return h;
    }
    return parent;
}

namespace test {

void LogWindowMessages(HWND window, bool on)
{
    if (on)
        g_anyLog.store(true);
    std::lock_guard<std::mutex> hold(StateLock());
    if (Window* w = WindowOf(window)) {
        w->logging = on;
        w->log.clear();
    }
}

std::vector<LoggedMessage> TakeWindowMessages(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr) {
        auto kept = KeptLogs().find(window);
        if (kept == KeptLogs().end())
            return {};
        std::vector<LoggedMessage> out(kept->second.begin(), kept->second.end());
        KeptLogs().erase(kept);
        return out;
    }
    std::vector<LoggedMessage> out(w->log.begin(), w->log.end());
    w->log.clear();
    return out;
}

}  // namespace test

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
