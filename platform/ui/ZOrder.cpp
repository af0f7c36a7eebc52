// Z-order, window relations, hit testing and enumeration.
#include <algorithm>

#include "platform/ui/WindowManager.h"

namespace platform::ui {

using namespace detail;

namespace detail {

// Keeps the stacking order of windows as handle lists, front window first, and answers relation,
// hit-test and enumeration queries from them. One shared list holds the top-level windows; child
// windows stand in the children list of their parent. The functions ending in Locked take no lock
// themselves and expect StateLock to be held, as the public queries do before they call them.
// RaiseLocked and ReorderLocked edit a list and, for top-level windows, let NormalizeLocked
// restore the owner and topmost rules.
std::vector<HWND>& TopLevelOrder()
{
    static std::vector<HWND> order;
    return order;
}

HWND RootLocked(HWND window)
{
    Window* w = WindowOf(window);
    while (w != nullptr && IsChildLocked(*w)) {
        window = w->parent;
        w = WindowOf(window);
    }
    return w != nullptr ? window : nullptr;
}

bool IsInsideLocked(HWND window, HWND ancestor)
{
    // The walk starts at window itself, so a known window counts as inside itself. It ends at the
    // first non-child, whose owner is not followed.
    for (Window* w = WindowOf(window); w != nullptr; w = IsChildLocked(*w) ? WindowOf(w->parent) : nullptr) {
        if (window == ancestor)
            return true;
        window = w->parent;
    }
    return false;
}

namespace {

bool IsTopmostLocked(HWND window)
{
    Window* w = WindowOf(window);
    return w != nullptr && (w->exStyle & kWsExTopmost) != 0;
}

// Hands out the live list, so callers edit the order in place and detect the top-level case by
// comparing its address with TopLevelOrder.
std::vector<HWND>& SiblingsLocked(HWND window)
{
    Window* w = WindowOf(window);
    if (w != nullptr && IsChildLocked(*w))
        return WindowOf(w->parent)->children;
    return TopLevelOrder();
}

// Owned windows take their owner's topmost bit and stand in front of it; topmost
// windows stand in front of the others. Relative order is kept otherwise.
void NormalizeLocked()
{
    auto& order = TopLevelOrder();
    // A move shifts the indexes, so the scan starts again after each one until a full pass moves
    // nothing. With P owned by O, {O, A, P} becomes {P, O, A}.
    for (bool moved = true; moved;) {
        moved = false;
        for (size_t i = 0; i < order.size() && !moved; ++i) {
            Window* w = WindowOf(order[i]);
            if (w->owner == nullptr)
                continue;
            if (IsTopmostLocked(w->owner))
                w->exStyle |= kWsExTopmost;
            auto owner = std::find(order.begin(), order.end(), w->owner);
            if (owner != order.end() && owner < order.begin() + static_cast<ptrdiff_t>(i)) {
                HWND h = order[i];
                order.erase(order.begin() + static_cast<ptrdiff_t>(i));
                order.insert(std::find(order.begin(), order.end(), w->owner), h);
                moved = true;
            }
        }
    }
    // Runs last because the loop above may have set topmost bits.
    std::stable_partition(order.begin(), order.end(), [](HWND h) { return IsTopmostLocked(h); });
}

}  // namespace

void RaiseLocked(HWND window)
{
    auto& siblings = SiblingsLocked(window);
    std::erase(siblings, window);
    if (&siblings != &TopLevelOrder()) {
        siblings.insert(siblings.begin(), window);
        return;
    }
    bool topmost = IsTopmostLocked(window);
    // A topmost window goes to the very front, another one right behind the leading topmost group:
    // raising B in {T, A, B}, with T topmost, gives {T, B, A}.
    auto at = topmost ? siblings.begin()
                      : std::find_if(siblings.begin(), siblings.end(), [](HWND h) { return !IsTopmostLocked(h); });
    siblings.insert(at, window);
    // Its owned windows come along, in front of it.
    std::vector<HWND> owned;
    // Collected before raising, because the recursive calls below rearrange this same list.
    for (HWND h : siblings)
        if (h != window && WindowOf(h)->owner == window)
            owned.push_back(h);
    // Raised from back to front, so the one that stood foremost ends up foremost again.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        RaiseLocked(*it);
    NormalizeLocked();
}

void ReorderLocked(HWND window, HWND insertAfter)
{
    Window* w = WindowOf(window);
    if (w == nullptr)
        return;
    auto& siblings = SiblingsLocked(window);
    bool topLevel = &siblings == &TopLevelOrder();
    if (insertAfter == kHwndTopmost || insertAfter == kHwndNoTopmost) {
        if (!topLevel)
            return;
        // The bit must change before the raise, since RaiseLocked chooses the window's group by
        // it.
        w->exStyle = insertAfter == kHwndTopmost ? (w->exStyle | kWsExTopmost) : (w->exStyle & ~kWsExTopmost);
        RaiseLocked(window);
        return;
    }
    if (insertAfter == kHwndTop) {
        RaiseLocked(window);
        return;
    }
    // Taken out first, so the position is found in the list without it: moving A behind B in {A,
    // B, C} searches {B, C} and gives {B, A, C}. An insertAfter that is not in the list puts the
    // window at the back.
    std::erase(siblings, window);
    auto at = siblings.end();
    if (insertAfter != kHwndBottom) {
        at = std::find(siblings.begin(), siblings.end(), insertAfter);
        at = at == siblings.end() ? siblings.end() : at + 1;
    }
    siblings.insert(at, window);
    // The requested place may break the rules: a topmost window sent to the bottom comes back in
    // front of the ordinary ones.
    if (topLevel)
        NormalizeLocked();
}

}  // namespace detail

HWND GetParent(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return nullptr;
    if (IsChildLocked(*w))
        return w->parent;
    // A window that is no child reports its owner here, but only with the popup style.
    return (w->style & kWsPopup) != 0 ? w->owner : nullptr;
}

HWND GetAncestor(HWND window, uint32_t flags)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return nullptr;
    if (flags == kGaParent)
        return IsChildLocked(*w) ? w->parent : nullptr;
    HWND root = RootLocked(window);
    if (flags == kGaRoot)
        return root;
    if (flags != kGaRootOwner)
        return nullptr;
    // Owner chains cannot loop: an owner exists before the windows it owns.
    for (Window* r = WindowOf(root); r != nullptr && r->owner != nullptr; r = WindowOf(root))
        root = r->owner;
    return root;
}

HWND GetWindow(HWND window, uint32_t command)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return nullptr;
    if (command == kGwOwner)
        return IsChildLocked(*w) ? nullptr : w->owner;
    if (command == kGwChild)
        return w->children.empty() ? nullptr : w->children.front();
    const auto& siblings = SiblingsLocked(window);
    auto it = std::find(siblings.begin(), siblings.end(), window);
    switch (command) {
        case kGwHwndFirst: return siblings.front();
        case kGwHwndLast: return siblings.back();
        // The list runs front to back, so next is the window behind and previous the one in front.
        case kGwHwndNext: return it + 1 < siblings.end() ? *(it + 1) : nullptr;
        case kGwHwndPrev: return it != siblings.begin() ? *(it - 1) : nullptr;
        default: return nullptr;
    }
}

bool BringWindowToTop(HWND window)
{
    // The four zeros are placeholders; the two flags keep position and size as they are.
    return SetWindowPos(window, kHwndTop, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize);
}

namespace {

bool Contains(const Rect& r, Point p)
{
    // Right and bottom edges are outside, so adjoining rectangles never share a point: with left 0
    // and right 100, x = 99 is in and x = 100 is out.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The deepest visible child under the point; a disabled child ends the search at
// its parent.
HWND ChildFromPointLocked(HWND window, Point p)
{
    Window* w = WindowOf(window);
    // A point on the frame, outside the client area, belongs to the window itself.
    if (!Contains(ScreenClientLocked(*w), p))
        return window;
    // The foremost visible child that holds the point decides; siblings behind it are not asked.
    for (HWND child : w->children) {
        Window* c = WindowOf(child);
        if (!c->visible || !Contains(ScreenRectLocked(*c), p))
            continue;
        return c->enabled ? ChildFromPointLocked(child, p) : window;
    }
    return window;
}

}  // namespace

HWND WindowFromPoint(Point point)
{
    std::lock_guard<std::mutex> hold(StateLock());
    for (HWND h : TopLevelOrder()) {
        Window* w = WindowOf(h);
        // A disabled window is passed over here, and the search goes on behind it.
        if (w->visible && w->enabled && Contains(ScreenRectLocked(*w), point))
            return ChildFromPointLocked(h, point);
    }
    return nullptr;
}

// Unlike WindowFromPoint, a disabled top-level window does not let the mouse
// through to the windows behind it.
HWND detail::MouseTargetAt(Point point, bool& disabled)
{
    std::lock_guard<std::mutex> hold(StateLock());
    disabled = false;
    for (HWND h : TopLevelOrder()) {
        Window* w = WindowOf(h);
        if (!w->visible || !Contains(ScreenRectLocked(*w), point))
            continue;
        disabled = !w->enabled;
        return disabled ? h : ChildFromPointLocked(h, point);
    }
    return nullptr;
}

bool EnumThreadWindows(uint64_t threadId, EnumWindowsProc proc, LPARAM lParam)
{
    // The handles are copied under the lock and the callback runs after its release, so proc may
    // call functions that take StateLock, which is not recursive.
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        for (HWND h : TopLevelOrder())
            if (WindowOf(h)->threadId == threadId)
                windows.push_back(h);
    }
    // An earlier callback may have destroyed a window of the copy, so each handle is checked again
    // just before its turn.
    for (HWND h : windows)
        if (IsWindow(h) && !proc(h, lParam))
            return false;
    return true;
}

}  // namespace platform::ui
