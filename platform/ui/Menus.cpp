// Menu handles: creation, items, lookup and destruction.
#include <algorithm>

#include "platform/ui/MenuState.h"
#include "platform/ui/WindowManager.h"

namespace platform::ui {

using namespace detail;

namespace detail {

// Keeps each menu as a heap record behind a handle and links the records into trees. An item names
// its sub-menu by handle, and the sub-menu's parent points back to the menu that holds it; the
// tree walks follow a sub-menu only when both agree. AppendMenu and InsertMenuItemW build a
// MenuItem first and pass it to InsertLocked, which checks the limits and sets the parent link.
// Public functions take StateLock() for their work on the records, while the Locked helpers expect
// it to be held. The mutex is not recursive, so a helper must not call a public function.
MenuRecord* MenuOf(HMENU menu)
{
    return static_cast<MenuRecord*>(LookupHandle(menu, HandleKind::kMenu));
}

HMENU AllocateMenuLocked(bool popup)
{
    // The handle owns the record from here on; DestroyMenuLocked deletes it. A new menu has no
    // parent, which is what lets it be inserted as a sub-menu.
    auto* record = new MenuRecord;
    record->popup = popup;
    return AllocateHandle(HandleKind::kMenu, record);
}

void DestroyMenuLocked(Handle menu)
{
    MenuRecord* record = MenuOf(menu);
    if (record == nullptr)
        return;
    // The handle goes first, so it stops naming a menu, while the record stays usable until the
    // delete below. An item that held this menu keeps the old handle, which is why readers look a
    // subMenu up before using it.
    FreeHandle(menu);
    // Sub-menus sit in one item each and nest a bounded number of levels, so this
    // recursion ends and frees each record once.
    for (const MenuItem& item : record->items)
        if (MenuRecord* sub = MenuOf(item.subMenu); sub != nullptr && sub->parent == menu)
            DestroyMenuLocked(item.subMenu);
    delete record;
}

// Takes the deepest branch: a bar with a File pop-up that holds a Recent pop-up gives 2, and
// Recent itself gives 0.
int DepthBelowLocked(HMENU menu)
{
    const MenuRecord* record = MenuOf(menu);
    if (record == nullptr)
        return 0;
    int depth = 0;
    for (const MenuItem& item : record->items)
        if (const MenuRecord* sub = MenuOf(item.subMenu); sub != nullptr && sub->parent == menu)
            depth = std::max(depth, 1 + DepthBelowLocked(item.subMenu));
    return depth;
}

// Counts the parent links that still lead to a live menu: for a bar holding File holding Recent,
// Recent gives 2 and the bar 0.
int DepthAboveLocked(HMENU menu)
{
    int depth = 0;
    for (const MenuRecord* record = MenuOf(menu); record != nullptr && MenuOf(record->parent) != nullptr;
         record = MenuOf(record->parent))
        ++depth;
    return depth;
}

// Reaches one level down only: deeper sub-menus are not marked. The item must already carry its
// subMenu handle.
void NoteItemOrderLocked(HMENU menu, const MenuItem& item)
{
    if ((item.type & kMftRightOrder) == 0)
        return;
    if (MenuRecord* record = MenuOf(menu))
        record->rightToLeft = true;
    if (MenuRecord* sub = MenuOf(item.subMenu))
        sub->rightToLeft = true;
}

bool FindItemLocked(HMENU menu, uint32_t item, bool byPosition, ItemPlace& out)
{
    const MenuRecord* record = MenuOf(menu);
    if (record == nullptr)
        return false;
    // A position counts within this menu only; sub-menus are searched just for ids.
    if (byPosition) {
        if (item >= record->items.size())
            return false;
        out = ItemPlace{menu, item};
        return true;
    }
    for (size_t i = 0; i < record->items.size(); ++i) {
        const MenuItem& entry = record->items[i];
        const MenuRecord* sub = MenuOf(entry.subMenu);
        // The sub-menu is searched before the pop-up item's own id is compared, so an inner item
        // wins. With File holding 10 and 11, followed by another 11 on the bar, a search for 11
        // answers File, index 1. Separators and pop-up items can match by id here.
        if (sub != nullptr && sub->parent == menu && FindItemLocked(entry.subMenu, item, false, out))
            return true;
        if (entry.id == item) {
            out = ItemPlace{menu, i};
            return true;
        }
    }
    return false;
}

}  // namespace detail

namespace {

// Whether a sub-menu may go into an item of the menu: it sits in no other item, does
// not hold the menu, and the nesting stays within the limit.
bool SubMenuFitsLocked(HMENU menu, HMENU subMenu)
{
    const MenuRecord* sub = MenuOf(subMenu);
    // A parent that is set means the sub-menu already sits in some item; RemoveMenu clears it
    // again.
    if (sub == nullptr || subMenu == menu || sub->parent != nullptr)
        return false;
    // Refuses a sub-menu that is an ancestor of the menu. Such a ring would keep the recursive
    // walks from ending.
    for (const MenuRecord* up = MenuOf(menu); up != nullptr; up = MenuOf(up->parent))
        if (up->parent == subMenu)
            return false;
    // The 1 is the level the new item adds. A menu 14 levels down can take a sub-menu with one
    // level below it (14 + 1 + 1 = 16), but not one with two.
    return DepthAboveLocked(menu) + 1 + DepthBelowLocked(subMenu) <= kMaxMenuDepth;
}

bool InsertLocked(HMENU menu, size_t index, MenuItem item)
{
    MenuRecord* record = MenuOf(menu);
    // All checks come before the first change, so a refused item leaves both menus as they were.
    if (record == nullptr || record->items.size() >= kMaxMenuItems)
        return false;
    if (item.subMenu != nullptr && !SubMenuFitsLocked(menu, item.subMenu))
        return false;
    if (MenuRecord* sub = MenuOf(item.subMenu))
        sub->parent = menu;
    // Must run before the item is moved into the list, since it reads the item's type and subMenu.
    NoteItemOrderLocked(menu, item);
    // An index past the end becomes an append; AppendItem passes SIZE_MAX for this.
    index = std::min(index, record->items.size());
    record->items.insert(record->items.begin() + static_cast<ptrdiff_t>(index), std::move(item));
    return true;
}

// AppendMenu's flags split into an item's type and state.
MenuItem ItemOfFlags(uint32_t flags, uintptr_t idOrSubMenu)
{
    // Bits in neither mask, such as kMfPopup and kMfByPosition, are dropped. The flags 0x0011
    // (pop-up, grayed) give type 0 and state 1, and the pop-up shows only in subMenu.
    constexpr uint32_t kTypeBits =
        kMfBitmap | kMfMenuBarBreak | kMfMenuBreak | kMfOwnerDraw | kMfSeparator | kMftRightOrder | kMfRightJustify;
    constexpr uint32_t kStateBits = kMfGrayed | kMfDisabled | kMfChecked | kMfHilite | kMfDefault;
    MenuItem item;
    item.type = flags & kTypeBits;
    item.state = flags & kStateBits;
    if ((flags & kMfPopup) != 0)
        item.subMenu = reinterpret_cast<HMENU>(idOrSubMenu);
    // A pop-up item's id is its sub-menu's handle cut to 32 bits, as the system does.
    item.id = static_cast<uint32_t>(idOrSubMenu);
    return item;
}

size_t CountOf(const char16_t* text)
{
    size_t n = 0;
    // Null counts as an empty text.
    while (text != nullptr && text[n] != 0)
        ++n;
    return n;
}

bool AppendItem(HMENU menu, MenuItem item)
{
    std::lock_guard<std::mutex> hold(StateLock());
    return InsertLocked(menu, SIZE_MAX, std::move(item));
}

}  // namespace

HMENU CreateMenu()
{
    std::lock_guard<std::mutex> hold(StateLock());
    return AllocateMenuLocked(false);
}

HMENU CreatePopupMenu()
{
    std::lock_guard<std::mutex> hold(StateLock());
    return AllocateMenuLocked(true);
}

bool DestroyMenu(HMENU menu)
{
    std::lock_guard<std::mutex> hold(StateLock());
    if (MenuOf(menu) == nullptr)
        return false;
    DestroyMenuLocked(menu);
    return true;
}

bool IsMenu(HMENU menu)
{
    std::lock_guard<std::mutex> hold(StateLock());
    return MenuOf(menu) != nullptr;
}

bool AppendMenuW(HMENU menu, uint32_t flags, uintptr_t idOrSubMenu, const char16_t* item)
{
    MenuItem entry = ItemOfFlags(flags, idOrSubMenu);
    // Owner-draw is tested first because the pointer is then the owner's data and must not be read
    // as text. Bitmaps and separators get no text.
    if ((flags & kMfOwnerDraw) != 0)
        entry.itemData = reinterpret_cast<uintptr_t>(item);
    else if ((flags & (kMfBitmap | kMfSeparator)) == 0)
        entry.text.assign(item != nullptr ? item : u"", CountOf(item));
    return AppendItem(menu, std::move(entry));
}

bool AppendMenuA(HMENU menu, uint32_t flags, uintptr_t idOrSubMenu, const char* item)
{
    MenuItem entry = ItemOfFlags(flags, idOrSubMenu);
    // The text is converted before AppendItem takes the lock, and a null text stays empty.
    if ((flags & kMfOwnerDraw) != 0)
        entry.itemData = reinterpret_cast<uintptr_t>(item);
    else if ((flags & (kMfBitmap | kMfSeparator)) == 0 && item != nullptr)
        entry.text = Utf16OfText(item);
    return AppendItem(menu, std::move(entry));
}

bool InsertMenuItemW(HMENU menu, uint32_t item, bool byPosition, const MenuItemInfo& info)
{
    // Only the two record sizes are accepted: 80, or 72, the offset of itemBitmap. With 72 that
    // last field is never touched.
    if (info.size != sizeof(MenuItemInfo) && info.size != offsetof(MenuItemInfo, itemBitmap))
        return false;
    // Fields whose mask bit is not set keep their zero defaults.
    MenuItem entry;
    if ((info.mask & (kMiimFType | kMiimType)) != 0)
        entry.type = info.type;
    if ((info.mask & kMiimState) != 0)
        entry.state = info.state;
    if ((info.mask & kMiimId) != 0)
        entry.id = info.id;
    if ((info.mask & kMiimSubMenu) != 0)
        entry.subMenu = info.subMenu;
    if ((info.mask & kMiimCheckMarks) != 0) {
        entry.checkedBitmap = info.checkedBitmap;
        entry.uncheckedBitmap = info.uncheckedBitmap;
    }
    if ((info.mask & kMiimData) != 0)
        entry.itemData = info.itemData;
    if ((info.mask & kMiimBitmap) != 0 && info.size == sizeof(MenuItemInfo))
        entry.itemBitmap = info.itemBitmap;
    // The older kMiimType bit brings a text only for a plain text item, since typeData has another
    // meaning for the other types. kMiimString brings one whatever the type. cch is not used; the
    // terminator ends the text.
    bool textual = (info.mask & kMiimString) != 0 ||
                   ((info.mask & kMiimType) != 0 && (info.type & (kMftBitmap | kMftSeparator | kMftOwnerDraw)) == 0);
    if (textual && info.typeData != nullptr)
        entry.text.assign(info.typeData, CountOf(info.typeData));
    std::lock_guard<std::mutex> hold(StateLock());
    if (MenuOf(menu) == nullptr)
        return false;
    ItemPlace place{menu, SIZE_MAX};
    // By id, place becomes the menu that really holds the item, possibly a sub-menu, and the new
    // item goes in before it there. An unknown id fails instead of appending.
    if (!byPosition && !FindItemLocked(menu, item, false, place))
        return false;
    if (byPosition)
        place.index = item;
    return InsertLocked(place.menu, place.index, std::move(entry));
}

bool RemoveMenu(HMENU menu, uint32_t position, uint32_t flags)
{
    std::lock_guard<std::mutex> hold(StateLock());
    ItemPlace place;
    if (!FindItemLocked(menu, position, (flags & kMfByPosition) != 0, place))
        return false;
    MenuRecord* record = MenuOf(place.menu);
    HMENU sub = record->items[place.index].subMenu;
    // Clearing the parent frees the sub-menu to be inserted elsewhere, and keeps it alive when
    // this menu is destroyed.
    if (MenuRecord* subRecord = MenuOf(sub); subRecord != nullptr && subRecord->parent == place.menu)
        subRecord->parent = nullptr;
    record->items.erase(record->items.begin() + static_cast<ptrdiff_t>(place.index));
    return true;
}

HMENU GetSubMenu(HMENU menu, int32_t position)
{
    std::lock_guard<std::mutex> hold(StateLock());
    const MenuRecord* record = MenuOf(menu);
    if (record == nullptr || position < 0 || static_cast<size_t>(position) >= record->items.size())
        return nullptr;
    HMENU sub = record->items[static_cast<size_t>(position)].subMenu;
    // A sub-menu destroyed on its own leaves its handle in the item; null is answered for it.
    return MenuOf(sub) != nullptr ? sub : nullptr;
}

int32_t GetMenuItemCount(HMENU menu)
{
    std::lock_guard<std::mutex> hold(StateLock());
    const MenuRecord* record = MenuOf(menu);
    return record != nullptr ? static_cast<int32_t>(record->items.size()) : -1;
}

namespace {

void CopyText(const std::u16string& text, MenuItemInfo& info)
{
    // A buffer with cch 0 is treated as a question for the length, which also keeps cch - 1 below
    // from wrapping round.
    if (info.typeData == nullptr || info.cch == 0) {
        info.cch = static_cast<uint32_t>(text.size());
        return;
    }
    // One unit is kept for the terminator: "Open" with cch 3 copies "Op" and sets cch to 2.
    size_t n = std::min<size_t>(text.size(), info.cch - 1);
    std::copy_n(text.data(), n, info.typeData);
    info.typeData[n] = 0;
    info.cch = static_cast<uint32_t>(n);
}

}  // namespace

bool GetMenuItemInfoW(HMENU menu, uint32_t item, bool byPosition, MenuItemInfo& info)
{
    if (info.size != sizeof(MenuItemInfo) && info.size != offsetof(MenuItemInfo, itemBitmap))
        return false;
    std::lock_guard<std::mutex> hold(StateLock());
    ItemPlace place;
    if (!FindItemLocked(menu, item, byPosition, place))
        return false;
    // The lookup cannot fail here, because FindItemLocked found this menu under the same hold of
    // the lock. The reference is valid only while that lock is held.
    const MenuItem& entry = MenuOf(place.menu)->items[place.index];
    if ((info.mask & (kMiimFType | kMiimType)) != 0)
        info.type = entry.type;
    if ((info.mask & kMiimState) != 0)
        info.state = entry.state;
    if ((info.mask & kMiimId) != 0)
        info.id = entry.id;
    if ((info.mask & kMiimSubMenu) != 0)
        info.subMenu = MenuOf(entry.subMenu) != nullptr ? entry.subMenu : nullptr;
    if ((info.mask & kMiimCheckMarks) != 0) {
        info.checkedBitmap = entry.checkedBitmap;
        info.uncheckedBitmap = entry.uncheckedBitmap;
    }
    if ((info.mask & kMiimData) != 0)
        info.itemData = entry.itemData;
    if ((info.mask & kMiimBitmap) != 0 && info.size == sizeof(MenuItemInfo))
        info.itemBitmap = entry.itemBitmap;
    if ((info.mask & (kMiimString | kMiimType)) != 0)
        CopyText(entry.text, info);
    return true;
}

bool IsMenuRightToLeft(HMENU menu)
{
    std::lock_guard<std::mutex> hold(StateLock());
    const MenuRecord* record = MenuOf(menu);
    return record != nullptr && record->rightToLeft;
}

size_t test::LiveMenuCount()
{
    std::lock_guard<std::mutex> hold(StateLock());
    // Sub-menus have handles of their own and count too, so a bar with two pop-ups adds 3.
    return HandlesOfKind(HandleKind::kMenu).size();
}

}  // namespace platform::ui
