// A window's menu bar: the menu row of its non-client area, and the test calls that
// open its menus and choose an item as a user would.
#include <algorithm>
#include <optional>

#include "platform/ui/MenuState.h"
#include "platform/ui/WindowManager.h"

namespace platform::ui {

using namespace detail;

// Decides whether a window has a menu row, attaches its bar, and plays a user's walk through the
// menus as a series of messages. The walk copies the bar's items under StateLock() into Step
// values, then sends its messages from those copies with the lock released, so the window's
// procedure can call the menu functions itself. OpenMenu makes a path of one step, while
// ChooseMenuItem has PathTo search for it. Both go through OpenPath and CloseMenus, which bracket
// the walk with the enter and exit loop messages. Owner-drawn items are measured before they are
// drawn.
int32_t detail::MenuRowLocked(const Window& w)
{
    return w.menu != nullptr && !IsChildLocked(w) ? kMenuBarHeight : 0;
}

bool SetMenu(HWND window, HMENU menu)
{
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr || (w->style & kWsChild) != 0 || (menu != nullptr && MenuOf(menu) == nullptr))
            return false;
        // Setting the bar that is already attached succeeds without reframing the window.
        if (w->menu == menu)
            return true;
    }
    // The lock ends with the block above, before Reframe runs. The lambda holds the handle by
    // value and is the only place here that changes w.menu.
    return Reframe(window, [menu](Window& w) { w.menu = menu; });
}

HMENU GetMenu(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr && !IsChildLocked(*w) ? w->menu : nullptr;
}

bool DrawMenuBar(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr || MenuRowLocked(*w) == 0)
        return false;
    // Nothing is painted here; the call only counts, and only for a window that has a menu row.
    ++w->menuBarDraws;
    return true;
}

namespace {

constexpr int32_t kMaxMenuDcSide = 8192;

LPARAM MakeLong(uint32_t low, uint32_t high)
{
    // Both halves are cut to 16 bits. Position 2 with the flags 0x8090 (pop-up, highlighted,
    // mouse) gives 0x80900002.
    return static_cast<LPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}

// kMsgMenuSelect's flags of an item.
uint32_t SelectFlags(const MenuItem& item)
{
    // The state and type bits pass through unshifted because the item constants share their values
    // with the kMf flags. An enabled text item ends up with 0x8080, a grayed one (state 0x0003)
    // with 0x8083.
    uint32_t flags = (item.state & (kMfGrayed | kMfDisabled | kMfChecked)) | (item.type & (kMfBitmap | kMfOwnerDraw));
    return flags | (MenuOf(item.subMenu) != nullptr ? uint32_t{kMfPopup} : 0u) | kMfHilite | kMfMouseSelect;
}

uint32_t OwnerDrawState(const MenuItem& item, bool selected)
{
    // A state of kMfsGrayed (0x0003) holds both the grayed and the disabled bit, so it answers
    // 0x6, or 0x7 when selected.
    return (selected ? kOdsSelected : 0u) | ((item.state & kMfGrayed) != 0 ? uint32_t{kOdsGrayed} : 0u) |
           ((item.state & kMfDisabled) != 0 ? uint32_t{kOdsDisabled} : 0u) |
           ((item.state & kMfChecked) != 0 ? uint32_t{kOdsChecked} : 0u);
}

// A copy of an owner-drawn item with its index in the pop-up, so that Measure can find the stored
// item again after the lock was released.
struct OwnerItem {
    size_t index = 0;
    MenuItem item;
};

std::vector<OwnerItem> OwnerDrawnItems(HMENU popup)
{
    std::lock_guard<std::mutex> hold(StateLock());
    std::vector<OwnerItem> out;
    if (const MenuRecord* record = MenuOf(popup))
        for (size_t i = 0; i < record->items.size(); ++i)
            if ((record->items[i].type & kMftOwnerDraw) != 0)
                out.push_back(OwnerItem{i, record->items[i]});
    return out;
}

void Measure(HWND window, HMENU popup, OwnerItem& owner)
{
    if (owner.item.measured)
        return;
    MeasureItemStruct measure{kOdtMenu, 0, owner.item.id, 0, 0, owner.item.itemData};
    // Sent without the lock: the handler may call menu functions, which take the same
    // non-recursive mutex.
    SendMessage(window, kMsgMeasureItem, 0, reinterpret_cast<LPARAM>(&measure));
    owner.item.width = std::min<uint32_t>(measure.itemWidth, kMaxMenuDcSide);
    owner.item.height = std::min<uint32_t>(measure.itemHeight, kMaxMenuDcSide);
    // An answer of zero size counts as measured too, so the owner is not asked again.
    owner.item.measured = true;
    std::lock_guard<std::mutex> hold(StateLock());
    MenuRecord* record = MenuOf(popup);
    // The handler may have destroyed the pop-up or moved its items. The size is stored only if the
    // same index still holds the same id; the local copy keeps it either way for this drawing.
    if (record == nullptr || owner.index >= record->items.size() || record->items[owner.index].id != owner.item.id)
        return;
    MenuItem& stored = record->items[owner.index];
    stored.measured = true;
    stored.width = owner.item.width;
    stored.height = owner.item.height;
}

// Measures the pop-up's owner-drawn items that were not yet measured and draws them
// (or only the one at `only`, selected) into one DC of the pop-up's size.
void DrawOwnerItems(HWND window, HMENU popup, std::optional<size_t> only)
{
    std::vector<OwnerItem> items = OwnerDrawnItems(popup);
    int64_t width = 0, height = 0;
    // All items are measured, even when only one is drawn, because the DC takes the widest width
    // and the sum of the heights. Heights 20, 30 and 20 give a DC 70 high with items at 0, 20 and
    // 50.
    for (OwnerItem& owner : items) {
        Measure(window, popup, owner);
        width = std::max<int64_t>(width, owner.item.width);
        height += owner.item.height;
    }
    const PaintHooks& hooks = RegisteredPaintHooks();
    // The measure messages have gone out by now, even when no DC can be made.
    if (items.empty() || width == 0 || height == 0 || hooks.makeMenuDc == nullptr || hooks.releaseMenuDc == nullptr)
        return;
    Handle dc =
        hooks.makeMenuDc(static_cast<int32_t>(width), static_cast<int32_t>(std::min<int64_t>(height, kMaxMenuDcSide)));
    if (dc == nullptr)
        return;
    int64_t top = 0;
    for (const OwnerItem& owner : items) {
        int32_t y = static_cast<int32_t>(std::min<int64_t>(top, kMaxMenuDcSide));
        // The offset advances before the skip below, so a single selected item is drawn at its
        // place in the whole pop-up.
        top += owner.item.height;
        if (only && *only != owner.index)
            continue;
        DrawItemStruct draw{
            kOdtMenu,
            0,
            owner.item.id,
            only ? uint32_t{kOdaSelect} : uint32_t{kOdaDrawEntire},
            OwnerDrawState(owner.item, only.has_value()),
            popup,
            dc,
            Rect{0, y, static_cast<int32_t>(owner.item.width), y + static_cast<int32_t>(owner.item.height)},
            owner.item.itemData};
        SendMessage(window, kMsgDrawItem, 0, reinterpret_cast<LPARAM>(&draw));
    }
    hooks.releaseMenuDc(dc);
}

// One step of a path through the menus: the menu, the item's index and a copy of it.
struct Step {
    HMENU menu = nullptr;
    size_t index = 0;
    MenuItem item;
};

// The steps from the menu down to the first command item with the id, depth first.
bool PathTo(HMENU menu, uint32_t id, std::vector<Step>& path)
{
    const MenuRecord* record = MenuOf(menu);
    if (record == nullptr)
        return false;
    for (size_t i = 0; i < record->items.size(); ++i) {
        const MenuItem& item = record->items[i];
        // The step is pushed before the descent, so on success the path runs from the top menu to
        // the item. A branch without the id is popped again.
        path.push_back(Step{menu, i, item});
        const MenuRecord* sub = MenuOf(item.subMenu);
        if (sub != nullptr && sub->parent == menu && PathTo(item.subMenu, id, path))
            return true;
        // Pop-up items and separators are never chosen, even when their id matches.
        if (sub == nullptr && item.id == id && (item.type & kMftSeparator) == 0)
            return true;
        path.pop_back();
    }
    return false;
}

// Opens one pop-up. The step must be that of a pop-up item, whose low word is its position and not
// its id.
void OpenLevel(HWND window, const Step& step)
{
    SendMessage(window, kMsgMenuSelect,
                static_cast<WPARAM>(MakeLong(static_cast<uint32_t>(step.index), SelectFlags(step.item))),
                reinterpret_cast<LPARAM>(step.menu));
    SendMessage(window, kMsgInitMenuPopup, reinterpret_cast<WPARAM>(step.item.subMenu),
                MakeLong(static_cast<uint32_t>(step.index), 0));
    DrawOwnerItems(window, step.item.subMenu, std::nullopt);
}

void CloseMenus(HWND window, const std::vector<HMENU>& opened)
{
    // The pop-ups close in reverse order, innermost first.
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
        SendMessage(window, kMsgUninitMenuPopup, reinterpret_cast<WPARAM>(*it), 0);
    SendMessage(window, kMsgMenuSelect, static_cast<WPARAM>(0xFFFF0000u), 0);
    SendMessage(window, kMsgExitMenuLoop, 0, 0);
}

// Walks the opened path: the loop starts, the bar is initialised and every pop-up on
// the way opens. Answers the pop-ups opened.
std::vector<HMENU> OpenPath(HWND window, HMENU bar, const std::vector<Step>& path)
{
    SendMessage(window, kMsgEnterMenuLoop, 0, 0);
    SendMessage(window, kMsgInitMenu, reinterpret_cast<WPARAM>(bar), 0);
    std::vector<HMENU> opened;
    // Each step must open a pop-up. For an item directly on the bar the path is empty and only the
    // two messages above are sent.
    for (const Step& step : path) {
        OpenLevel(window, step);
        opened.push_back(step.item.subMenu);
    }
    return opened;
}

HMENU BarOf(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    // MenuRowLocked looks only at whether a handle is set, so the lookup here also rejects a bar
    // that was destroyed while attached.
    return w != nullptr && MenuRowLocked(*w) != 0 && MenuOf(w->menu) != nullptr ? w->menu : nullptr;
}

}  // namespace

namespace test {

bool OpenMenu(HWND window, uint32_t barPosition)
{
    HMENU bar = BarOf(window);
    Step step;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        const MenuRecord* record = MenuOf(bar);
        // The menu is looked up again because the lock was released after BarOf. Every failure
        // returns before the first message.
        if (record == nullptr || barPosition >= record->items.size() ||
            MenuOf(record->items[barPosition].subMenu) == nullptr)
            return false;
        step = Step{bar, barPosition, record->items[barPosition]};
    }
    CloseMenus(window, OpenPath(window, bar, {step}));
    return true;
}

bool ChooseMenuItem(HWND window, uint32_t commandId)
{
    HMENU bar = BarOf(window);
    std::vector<Step> path;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        if (!PathTo(bar, commandId, path))
            return false;
    }
    Step chosen = path.back();
    // The last step is the command item, which opens nothing, so it leaves the path before
    // OpenPath. For item 40 in the second of two nested pop-ups, two levels open, then the select
    // message carries 40.
    path.pop_back();
    std::vector<HMENU> opened = OpenPath(window, bar, path);
    SendMessage(window, kMsgMenuSelect, static_cast<WPARAM>(MakeLong(commandId, SelectFlags(chosen.item))),
                reinterpret_cast<LPARAM>(chosen.menu));
    // Items directly on the bar get no draw message, since the DC is made for a pop-up.
    if ((chosen.item.type & kMftOwnerDraw) != 0 && chosen.menu != bar)
        DrawOwnerItems(window, chosen.menu, chosen.index);
    CloseMenus(window, opened);
    if ((chosen.item.state & (kMfGrayed | kMfDisabled)) != 0)
        return false;
    // The command is posted after the menus have closed, and the result is that of the posting.
    return PostMessage(window, kMsgCommand, commandId & 0xFFFF, 0);
}

uint32_t MenuBarDrawCount(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr ? w->menuBarDraws : 0;
}

}  // namespace test

}  // namespace platform::ui
