// What the window system keeps for painting: the paint hooks, class paint attributes,
// which windows wait for WM_PAINT, and the geometry the drawing layer paints by.
#include <algorithm>
#include <map>

#include "platform/ui/State.h"
#include "platform/ui/WindowManager.h"

namespace platform::ui {
namespace detail {

namespace {

// Replaced as a whole by drawing::SetPaintHooks and read through RegisteredPaintHooks, which calls
// RequireDrawingLayer before handing it out.
PaintHooks g_paintHooks;

struct ClassPaint {
    uint32_t style = 0;
    Handle background = nullptr;
};

// Filled by SetClassPaintStyle and looked up by class name in drawing::PaintGeometryOf, both under
// StateLock().
std::map<std::string, ClassPaint>& ClassPaints()
{
    static std::map<std::string, ClassPaint> classes;
    return classes;
}

// A window and all its ancestors are visible. Under StateLock().
bool ShownWithAncestors(const Window* window)
{
    // Parents are fixed at creation, so the chain ends; the bound guards a damaged table.
    for (int depth = 0; window != nullptr && depth < 256; ++depth) {
        if (!window->visible)
            return false;
        // The walk goes up through parents only as long as the window is a child. A window that is
        // not a child needs just its own visible flag.
        if (!IsChildLocked(*window))
            return true;
        window = WindowOf(window->parent);
    }
    return false;
}

}  // namespace

void NoteWindowDestroyed(HWND hwnd)
{
    if (RegisteredPaintHooks().destroyed != nullptr)
        RegisteredPaintHooks().destroyed(hwnd);
}

void NoteWindowShown(HWND hwnd)
{
    if (RegisteredPaintHooks().shown != nullptr)
        RegisteredPaintHooks().shown(hwnd);
}

// The answer is 0 whether or not a hook is set; only the erase below passes its hook's result on.
LRESULT DefaultPaint(HWND hwnd)
{
    if (RegisteredPaintHooks().defaultPaint != nullptr)
        RegisteredPaintHooks().defaultPaint(hwnd);
    return 0;
}

LRESULT DefaultEraseBackground(HWND hwnd, WPARAM dc)
{
    return RegisteredPaintHooks().eraseBackground != nullptr ? RegisteredPaintHooks().eraseBackground(hwnd, dc) : 0;
}

// Hands out a reference, so a later SetPaintHooks shows through it. The drawing layer check runs
// on every call, before any hook is looked at.
const PaintHooks& RegisteredPaintHooks()
{
    RequireDrawingLayer("the window system's painting");
    return g_paintHooks;
}

// Takes StateLock() itself, so the caller must not hold it. PeekMessage and WaitMessage call this
// with their queue's lock held, which fixes the order: queue lock first, StateLock() second.
HWND PaintCandidate(uint64_t threadId, HWND filter, uint32_t first, uint32_t last)
{
    // A range of 0 to 0 lets every message through; otherwise kMsgPaint must lie inside. With
    // 0x0100 to 0x0109 (the keys) 0x000F is below first, so no window is looked at.
    if (!(first == 0 && last == 0) && (kMsgPaint < first || kMsgPaint > last))
        return nullptr;
    std::lock_guard<std::mutex> hold(StateLock());
    for (Handle h : HandlesOfKind(HandleKind::kWindow)) {
        const Window* w = WindowOf(h);
        // The filter must be this very window; a child of the filter window does not count.
        if (w->needsPaint && w->threadId == threadId && (filter == nullptr || filter == h) && ShownWithAncestors(w))
            return h;
    }
    return nullptr;
}

}  // namespace detail

using namespace detail;

void drawing::SetPaintHooks(const PaintHooks& hooks)
{
    // A hook added to PaintHooks needs a row here, or a null one goes unreported. The rows are
    // checked before the new set is stored.
    const std::pair<bool, const char*> members[] = {
        {hooks.sized != nullptr, "PaintHooks::sized"},
        {hooks.destroyed != nullptr, "PaintHooks::destroyed"},
        {hooks.eraseBackground != nullptr, "PaintHooks::eraseBackground"},
        {hooks.shown != nullptr, "PaintHooks::shown"},
        {hooks.defaultPaint != nullptr, "PaintHooks::defaultPaint"},
        {hooks.makeMenuDc != nullptr, "PaintHooks::makeMenuDc"},
        {hooks.releaseMenuDc != nullptr, "PaintHooks::releaseMenuDc"},
        {hooks.paintControl != nullptr, "PaintHooks::paintControl"},
        {hooks.redrawNow != nullptr, "PaintHooks::redrawNow"},
        {hooks.eraseWithColor != nullptr, "PaintHooks::eraseWithColor"},
        {hooks.painted != nullptr, "PaintHooks::painted"},
    };
    for (const auto& [set, name] : members)
        if (!set)
            MissingDrawingMember(name);
    g_paintHooks = hooks;
}

void drawing::SetNeedsPaint(HWND window, bool needsPaint)
{
    uint64_t wake = 0;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return;
        // Only the change from false to true wakes the thread; marking a waiting window again
        // stays quiet.
        if (needsPaint && !w->needsPaint)
            wake = w->threadId;
        w->needsPaint = needsPaint;
    }
    // The wake comes after the block above has released StateLock(), because QueueOfThread locks
    // it again and the mutex is not recursive.
    if (wake != 0)
        if (std::shared_ptr<Queue> queue = QueueOfThread(wake))
            queue->Wake();
}

bool drawing::PaintGeometryOf(HWND window, PaintGeometry& out)
{
    std::lock_guard<std::mutex> hold(StateLock());
    const Window* w = WindowOf(window);
    if (w == nullptr)
        return false;
    out = PaintGeometry{};
    bool child = IsChildLocked(*w);
    out.parent = child ? w->parent : nullptr;
    out.threadId = w->threadId;
    Rect client = ClientInParentLocked(*w);
    Rect outsets = OutsetsLocked(*w);
    out.clientWidth = client.right - client.left;
    out.clientHeight = client.bottom - client.top;
    // The outsets count from the client area outwards, so left and top are negated: outsets
    // starting at (-8, -31) put the client area at (8, 31) within the window.
    out.clientInWindow = Point{-outsets.left, -outsets.top};
    out.clientInParent = child ? Point{client.left, client.top} : Point{0, 0};
    out.shown = ShownWithAncestors(w);
    out.classStyle = w->classStyle;
    out.style = w->style;
    out.exStyle = w->exStyle;
    auto it = ClassPaints().find(w->className);
    if (it != ClassPaints().end()) {
        // The style bits given to SetClassPaintStyle are added to the window's own class style and
        // cannot clear any of its bits.
        out.classStyle |= it->second.style;
        out.background = it->second.background;
    }
    return true;
}

std::vector<HWND> drawing::ChildWindowsOf(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    std::vector<HWND> out;
    const Window* parent = WindowOf(window);
    // An unknown window gives an empty list, the same as a window without children.
    if (parent == nullptr)
        return out;
    // The window manager keeps children front first.
    for (auto it = parent->children.rbegin(); it != parent->children.rend(); ++it)
        out.push_back(*it);
    return out;
}

bool SetClassPaintStyle(const std::string& className, uint32_t style, Handle background)
{
    if (className.empty())
        return false;
    std::lock_guard<std::mutex> hold(detail::StateLock());
    // A second call for the same class replaces both style and background. Existing windows pick
    // the change up at their next PaintGeometryOf, since nothing is copied into them here.
    detail::ClassPaints()[className] = detail::ClassPaint{style, background};
    return true;
}

}  // namespace platform::ui
