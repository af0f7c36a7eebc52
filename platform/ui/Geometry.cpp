// Window geometry: non-client outsets, coordinate mapping, positioning, showing
// and placement.
#include <algorithm>
#include <functional>

#include "platform/ui/WindowManager.h"

namespace platform::ui {

using namespace detail;

// Works out where windows and their client areas lie, and changes their position, size, visibility
// and minimized or maximized state. A window's rect is relative to its parent's client area for a
// child and to the screen otherwise; the helpers ending in Locked derive the other rectangles from
// it and need StateLock held. Moves, frame changes and showing or hiding go through Position,
// which lets the window adjust the request, applies it under the lock in ApplyPosition and then
// announces the result. Messages are sent with the lock released, since window procedures may call
// back into these functions.
Rect NonClientOutsets(uint32_t style, uint32_t exStyle)
{
    int32_t frame = 0;
    // The first matching frame style decides the width, and the edge styles then add to it.
    if ((style & kWsThickFrame) != 0)
        frame = 4;
    else if ((style & kWsDlgFrame) != 0 || (exStyle & kWsExDlgModalFrame) != 0)
        frame = 3;
    else if ((style & kWsBorder) != 0)
        frame = 1;
    frame += (exStyle & kWsExClientEdge) != 0 ? 2 : 0;
    frame += (exStyle & kWsExStaticEdge) != 0 ? 1 : 0;
    int32_t caption = 0;
    // kWsCaption spans more than one bit, so the whole mask is compared; a border or dialog frame
    // alone gets no title bar.
    if ((style & kWsCaption) == kWsCaption)
        caption = (exStyle & kWsExToolWindow) != 0 ? 15 : 19;
    // Left and top are negative, pointing outwards. A thick frame with a client edge and a normal
    // caption has frame 4 + 2 = 6 and gives {-6, -25, 6, 6}.
    return Rect{-frame, -frame - caption, frame, frame};
}

namespace detail {

// A window with kWsChild but no parent counts as top-level, so its rect is read as screen
// coordinates.
bool IsChildLocked(const Window& w)
{
    return (w.style & kWsChild) != 0 && w.parent != nullptr;
}

Rect OutsetsLocked(const Window& w)
{
    if (w.iconic)
        return Rect{};
    Rect o = NonClientOutsets(w.style, w.exStyle);
    // ---- menus: the menu row lies between the caption and the client ----
    o.top -= MenuRowLocked(w);
    return o;
}

Rect ClientInParentLocked(const Window& w)
{
    if (w.iconic)
        return Rect{w.rect.left, w.rect.top, w.rect.left, w.rect.top};
    Rect o = OutsetsLocked(w);
    // Subtracting the outward offsets moves each side inwards: {10, 10, 110, 60} with outsets {-4,
    // -23, 4, 4} gives {14, 33, 106, 56}.
    Rect c{w.rect.left - o.left, w.rect.top - o.top, w.rect.right - o.right, w.rect.bottom - o.bottom};
    // A window smaller than its own frame gets an empty client area instead of an inverted one.
    c.right = std::max(c.right, c.left);
    c.bottom = std::max(c.bottom, c.top);
    return c;
}

Point SpaceOriginLocked(const Window& w)
{
    if (!IsChildLocked(w))
        return Point{};
    Window* parent = WindowOf(w.parent);
    if (parent == nullptr)
        return Point{};
    // This recurses up the parent chain, because ScreenClientLocked asks for the parent's own
    // origin in turn; it ends at the first window that is not a child.
    Rect c = ScreenClientLocked(*parent);
    return Point{c.left, c.top};
}

Rect ScreenRectLocked(const Window& w)
{
    Point o = SpaceOriginLocked(w);
    return Rect{w.rect.left + o.x, w.rect.top + o.y, w.rect.right + o.x, w.rect.bottom + o.y};
}

Rect ScreenClientLocked(const Window& w)
{
    Point o = SpaceOriginLocked(w);
    Rect c = ClientInParentLocked(w);
    return Rect{c.left + o.x, c.top + o.y, c.right + o.x, c.bottom + o.y};
}

// Takes StateLock itself, so it must be called without it. An unknown window gets a default
// MinMaxInfo.
MinMaxInfo DefaultMinMax(HWND window)
{
    MonitorInfo monitor;
    // The primary monitor always answers; otherwise the work area stays empty.
    (void)GetMonitorInfo(GetPrimaryMonitor(), monitor);
    std::lock_guard<std::mutex> hold(StateLock());
    MinMaxInfo info;
    Window* w = WindowOf(window);
    if (w == nullptr)
        return info;
    Rect o = NonClientOutsets(w->style, w->exStyle);
    int32_t dx = o.right - o.left, dy = o.bottom - o.top, frame = o.right;
    const Rect& work = monitor.work;
    // A maximized window overhangs the work area by its frame on each side. With a 1920 by 1040
    // work area at the origin and a frame of 4, the size is 1928 by 1048 at {-4, -4}.
    info.maxSize = Point{work.right - work.left + 2 * frame, work.bottom - work.top + 2 * frame};
    info.maxPosition = Point{work.left - frame, work.top - frame};
    // The smallest size leaves one client pixel each way beside the frame and caption, and the
    // largest lets the client area match the whole monitor.
    info.minTrackSize = Point{dx + 1, dy + 1};
    info.maxTrackSize =
        Point{monitor.monitor.right - monitor.monitor.left + dx, monitor.monitor.bottom - monitor.monitor.top + dy};
    return info;
}

}  // namespace detail

bool GetWindowRect(HWND window, Rect& out)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return false;
    out = ScreenRectLocked(*w);
    return true;
}

bool GetClientRect(HWND window, Rect& out)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return false;
    Rect c = ClientInParentLocked(*w);
    out = Rect{0, 0, c.right - c.left, c.bottom - c.top};
    return true;
}

namespace {

bool ClientOrigin(HWND window, Point& out)
{
    // Null stands for the screen, whose origin is zero. MapWindowPoints relies on this, while
    // ClientToScreen and ScreenToClient reject null before calling.
    if (window == nullptr) {
        out = Point{};
        return true;
    }
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return false;
    Rect c = ScreenClientLocked(*w);
    out = Point{c.left, c.top};
    return true;
}

}  // namespace

bool ClientToScreen(HWND window, Point& point)
{
    Point origin;
    if (window == nullptr || !ClientOrigin(window, origin))
        return false;
    point.x += origin.x;
    point.y += origin.y;
    return true;
}

bool ScreenToClient(HWND window, Point& point)
{
    Point origin;
    if (window == nullptr || !ClientOrigin(window, origin))
        return false;
    point.x -= origin.x;
    point.y -= origin.y;
    return true;
}

int32_t MapWindowPoints(HWND from, HWND to, Point* points, uint32_t count)
{
    Point a, b;
    if (!ClientOrigin(from, a) || !ClientOrigin(to, b))
        return 0;
    int32_t dx = a.x - b.x, dy = a.y - b.y;
    for (uint32_t i = 0; points != nullptr && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Packs the low 16 bits of dx and dy into one value: origins {100, 50} and {30, 70} give dx 70
    // and dy -20, so 0xFFEC0046. Zero is also the failure answer, so it can't be told apart from
    // two equal origins.
    return static_cast<int32_t>((static_cast<uint32_t>(dx) & 0xFFFF) | (static_cast<uint32_t>(dy) << 16));
}

namespace {

bool MinMaxApplies(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    // Limits apply to windows with a thick frame and to those that are neither popup nor child,
    // unless minimized.
    return w != nullptr && !w->iconic && ((w->style & kWsThickFrame) != 0 || (w->style & (kWsPopup | kWsChild)) == 0);
}

// What Position needs once the lock is released; ok stays false when the window no longer exists.
struct Placed {
    bool ok = false;
    bool visible = false;
    bool child = false;
    int32_t oldClientW = 0, oldClientH = 0;
    bool sized = false;
    bool shown = false;  // hidden before, visible now
};

// Applies a position record (and a state change) under the lock.
Placed ApplyPosition(WindowPos& pos, const std::function<void(Window&)>& change)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Placed placed;
    Window* w = WindowOf(pos.window);
    if (w == nullptr)
        return placed;
    // Measured before the change runs, because a change to the styles or the minimized state
    // alters the client area even when rect stays the same.
    Rect oldClient = ClientInParentLocked(*w);
    if (change)
        change(*w);
    if ((pos.flags & kSwpNoMove) == 0) {
        // Right and bottom move first, while left and top still hold the old position; in the
        // other order the shift would be zero and the size would change.
        w->rect.right += pos.x - w->rect.left;
        w->rect.bottom += pos.y - w->rect.top;
        w->rect.left = pos.x;
        w->rect.top = pos.y;
    }
    if ((pos.flags & kSwpNoSize) == 0) {
        // Sizing follows the move so that it measures from the new corner. Negative sizes become
        // zero.
        w->rect.right = w->rect.left + std::max(pos.cx, 0);
        w->rect.bottom = w->rect.top + std::max(pos.cy, 0);
    }
    if ((pos.flags & kSwpNoZOrder) == 0)
        ReorderLocked(pos.window, pos.insertAfter);
    if ((pos.flags & kSwpShowWindow) != 0) {
        placed.shown = !w->visible;
        w->visible = true;
    }
    if ((pos.flags & kSwpHideWindow) != 0)
        w->visible = false;
    // Only a normal window updates normalRect, so minimizing and maximizing keep the rectangle to
    // restore. This depends on the state change having run above; otherwise the maximized
    // rectangle would be recorded here.
    if (!w->iconic && !w->zoomed)
        w->normalRect = w->rect;
    Rect client = ClientInParentLocked(*w);
    placed.oldClientW = oldClient.right - oldClient.left;
    placed.oldClientH = oldClient.bottom - oldClient.top;
    placed.sized = client.right - client.left != placed.oldClientW || client.bottom - client.top != placed.oldClientH;
    if (!placed.sized)
        pos.flags |= kSwpNoClientSize;
    if (client.left == oldClient.left && client.top == oldClient.top)
        pos.flags |= kSwpNoClientMove;
    // The record is rewritten with the final rectangle, so kMsgWindowPosChanged carries real
    // values even where the no-move or no-size flags made the requested ones meaningless.
    pos.x = w->rect.left;
    pos.y = w->rect.top;
    pos.cx = w->rect.right - w->rect.left;
    pos.cy = w->rect.bottom - w->rect.top;
    placed.ok = true;
    placed.visible = w->visible;
    placed.child = IsChildLocked(*w);
    return placed;
}

bool Position(WindowPos pos, const std::function<void(Window&)>& change)
{
    if (!IsWindow(pos.window))
        return false;
    if ((pos.flags & kSwpNoSendChanging) == 0)
        SendMessage(pos.window, kMsgWindowPosChanging, 0, reinterpret_cast<LPARAM>(&pos));
    // State changes skip the limits: ShapeChange has already asked for them when maximizing, and a
    // minimized rectangle is not meant to obey the minimum size.
    if ((pos.flags & (kSwpNoSize | kSwpStateChanged)) == 0 && MinMaxApplies(pos.window)) {
        MinMaxInfo info = DefaultMinMax(pos.window);
        SendMessage(pos.window, kMsgGetMinMaxInfo, 0, reinterpret_cast<LPARAM>(&info));
        // std::clamp needs its upper bound to be no less than the lower, and the window may have
        // answered otherwise. The minimum then wins: minimum 200, maximum 150 and a request of 500
        // give 200.
        pos.cx = std::clamp(pos.cx, info.minTrackSize.x, std::max(info.minTrackSize.x, info.maxTrackSize.x));
        pos.cy = std::clamp(pos.cy, info.minTrackSize.y, std::max(info.minTrackSize.y, info.maxTrackSize.y));
    }
    // The messages above may have destroyed the window, so ApplyPosition looks it up again.
    Placed placed = ApplyPosition(pos, change);
    if (!placed.ok)
        return false;
    if (placed.sized)
        NoteWindowSized(pos.window, placed.oldClientW, placed.oldClientH);
    // A window that appears is painted whole.
    if (placed.shown)
        NoteWindowShown(pos.window);
    SendMessage(pos.window, kMsgWindowPosChanged, 0, reinterpret_cast<LPARAM>(&pos));
    if ((pos.flags & kSwpNoActivate) == 0 && placed.visible && !placed.child)
        ActivateWindow(pos.window, kWaActive);
    return true;
}

}  // namespace

// ---- menus: a frame change that keeps the window's rectangle ----
bool detail::Reframe(HWND window, const std::function<void(Window&)>& change)
{
    // The rectangle stays put while change alters the frame, so the client area absorbs the
    // difference. change runs under StateLock and must neither send messages nor take that lock.
    constexpr uint32_t kKeep = kSwpNoMove | kSwpNoSize | kSwpNoZOrder | kSwpNoActivate | kSwpFrameChanged;
    return Position(WindowPos{window, nullptr, 0, 0, 0, 0, kKeep}, change);
}

bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags)
{
    // Only the low eleven bits of a caller's flags reach Position.
    constexpr uint32_t kCallerFlags = 0x07FF;
    return Position(WindowPos{window, insertAfter, x, y, cx, cy, flags & kCallerFlags}, nullptr);
}

bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint)
{
    return SetWindowPos(window, nullptr, x, y, width, height,
                        kSwpNoZOrder | kSwpNoActivate | (repaint ? 0u : uint32_t{kSwpNoRedraw}));
}

namespace {

enum class Shape { kKeep, kNormal, kMinimized, kMaximized };

// What a show command asks for: the shape to take, whether to activate this window, and whether to
// pass activation to another one.
struct ShowPlan {
    Shape shape = Shape::kKeep;
    bool activate = false;
    bool activateOther = false;
};

ShowPlan PlanOf(int command)
{
    switch (command) {
        case kSwShowNormal:
        case kSwRestore: return {Shape::kNormal, true, false};
        case kSwShowMinimized: return {Shape::kMinimized, true, false};
        case kSwShowMaximized: return {Shape::kMaximized, true, false};
        case kSwShowNoActivate: return {Shape::kNormal, false, false};
        case kSwMinimize: return {Shape::kMinimized, false, true};
        case kSwShowMinNoActive: return {Shape::kMinimized, false, false};
        case kSwShowNa: return {Shape::kKeep, false, false};
        // Any command without a case of its own shows the window in its present shape and
        // activates it.
        default: return {Shape::kKeep, true, false};
    }
}

}  // namespace

namespace detail {

void ShowWithOwner(HWND window, bool show)
{
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        // hiddenWithOwner marks windows that were hidden here, so a reopening owner brings back
        // those and not ones that were already hidden for another reason.
        if (w == nullptr || w->owner == nullptr || w->visible == show || (show && !w->hiddenWithOwner))
            return;
        w->hiddenWithOwner = !show;
    }
    constexpr uint32_t kKeep = kSwpNoMove | kSwpNoSize | kSwpNoZOrder | kSwpNoActivate;
    Position(WindowPos{window, nullptr, 0, 0, 0, 0, kKeep | (show ? kSwpShowWindow : kSwpHideWindow)}, nullptr);
}

void TellOwnedWindows(HWND owner, bool show)
{
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        // Handles are collected first and messaged after the lock is released, since a window
        // procedure must not run under it and could alter the order being walked.
        for (HWND h : TopLevelOrder()) {
            Window* w = WindowOf(h);
            if (w->owner == owner && (show ? w->hiddenWithOwner : w->visible))
                owned.push_back(h);
        }
    }
    for (HWND h : owned)
        SendMessage(h, kMsgShowWindow, show ? 1 : 0, show ? kSwParentOpening : kSwParentClosing);
}

}  // namespace detail

namespace {

bool Hide(HWND window)
{
    // The window is told while it is still visible. ShowWindow calls this only for a visible
    // window, so the constant true is the earlier visibility it has to return.
    SendMessage(window, kMsgShowWindow, 0, 0);
    Position(WindowPos{window, nullptr, 0, 0, 0, 0,
                       kSwpHideWindow | kSwpNoMove | kSwpNoSize | kSwpNoZOrder | kSwpNoActivate},
             nullptr);
    ActivateNextAfter(window);
    return true;
}

// The rectangle and state change that take a window to a shape; none when it
// already has it.
bool ShapeChange(HWND window, Shape shape, Rect& rect, std::function<void(Window&)>& change)
{
    bool iconic = IsIconic(window), zoomed = IsZoomed(window);
    // A window already in the wanted shape leaves rect and change untouched, and ShowWindow then
    // asks for no move or resize.
    if (shape == Shape::kKeep || (shape == Shape::kMinimized && iconic) || (shape == Shape::kMaximized && zoomed) ||
        (shape == Shape::kNormal && !iconic && !zoomed))
        return false;
    if (shape == Shape::kMaximized) {
        MinMaxInfo info = DefaultMinMax(window);
        // The window may replace the default maximized size and position before they are used.
        SendMessage(window, kMsgGetMinMaxInfo, 0, reinterpret_cast<LPARAM>(&info));
        rect = Rect{info.maxPosition.x, info.maxPosition.y, info.maxPosition.x + info.maxSize.x,
                    info.maxPosition.y + info.maxSize.y};
        change = [](Window& w) { w.iconic = false, w.zoomed = true; };
        return true;
    }
    if (shape == Shape::kMinimized) {
        rect = Rect{kMinimizedPosition, kMinimizedPosition, kMinimizedPosition + kMinimizedWidth,
                    kMinimizedPosition + kMinimizedHeight};
        change = [](Window& w) { w.iconic = true; };
        return true;
    }
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return false;
    // This is the rectangle ApplyPosition last saved while the window was neither minimized nor
    // maximized.
    rect = w->normalRect;
    change = [](Window& w) { w.iconic = false, w.zoomed = false; };
    return true;
}

}  // namespace

bool ShowWindow(HWND window, int command)
{
    if (!IsWindow(window))
        return false;
    bool wasVisible = false;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        wasVisible = WindowOf(window)->visible;
    }
    if (command == kSwHide)
        return wasVisible && Hide(window);
    ShowPlan plan = PlanOf(command);
    if (!wasVisible)
        SendMessage(window, kMsgShowWindow, 1, 0);
    Rect rect;
    std::function<void(Window&)> change;
    bool wasIconic = IsIconic(window);
    bool reshape = ShapeChange(window, plan.shape, rect, change);
    // A visible window that keeps its shape skips repositioning and goes straight to the
    // activation steps.
    if (!wasVisible || reshape) {
        uint32_t flags = kSwpShowWindow | kSwpNoZOrder | kSwpNoActivate;
        // Without a reshape, rect holds nothing useful, so the no-move and no-size flags keep it
        // from being applied.
        flags |= reshape ? kSwpStateChanged | kSwpFrameChanged : kSwpNoMove | kSwpNoSize;
        Position(WindowPos{window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, flags},
                 change);
    }
    // Owned windows hear only about entering or leaving the minimized state. wasIconic doubles as
    // the show argument: restoring passes true and minimizing passes false, while going from
    // normal to maximized sends nothing.
    if (reshape && wasIconic != IsIconic(window))
        TellOwnedWindows(window, wasIconic);
    HWND root = GetAncestor(window, kGaRoot);
    // Only a window that is its own root is activated, so showing a child leaves activation alone.
    if (plan.activate && root == window)
        ActivateWindow(window, kWaActive);
    if (plan.activateOther)
        ActivateNextAfter(window);
    // The answer is the visibility before the call, not whether the call succeeded.
    return wasVisible;
}

bool IsIconic(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr && w->iconic;
}

bool IsZoomed(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr && w->zoomed;
}

bool IsWindowVisible(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    // The climb follows parents of child windows only, so a hidden owner does not make its owned
    // window count as hidden.
    for (Window* w = WindowOf(window); w != nullptr; w = IsChildLocked(*w) ? WindowOf(w->parent) : nullptr)
        if (!w->visible)
            return false;
    // An unknown handle never enters the loop, so it is looked up again here to answer false.
    return WindowOf(window) != nullptr;
}

bool GetWindowPlacement(HWND window, WindowPlacement& out)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return false;
    out = WindowPlacement{};
    // Minimized is tested first, so a window that is also marked zoomed reports kSwShowMinimized.
    out.showCmd = w->iconic ? kSwShowMinimized : w->zoomed ? kSwShowMaximized : kSwShowNormal;
    out.minPosition = w->iconic ? Point{kMinimizedPosition, kMinimizedPosition} : Point{-1, -1};
    out.maxPosition = Point{-1, -1};
    out.normalPosition = w->normalRect;
    return true;
}

}  // namespace platform::ui
