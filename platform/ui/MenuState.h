// Menu records behind the menu handles. Everything here runs under StateLock().
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Menu.h"
#include "platform/ui/State.h"

namespace platform::ui::detail {

struct MenuItem {
    uint32_t type = 0;
    uint32_t state = 0;
    uint32_t id = 0;
    HMENU subMenu = nullptr;
    Handle checkedBitmap = nullptr;
    Handle uncheckedBitmap = nullptr;
    Handle itemBitmap = nullptr;
    uintptr_t itemData = 0;
    std::u16string text;
    // Owner-drawn items: the size the owner answered to kMsgMeasureItem.
    bool measured = false;
    uint32_t width = 0, height = 0;
};

struct MenuRecord {
    bool popup = false;
    bool rightToLeft = false;
    uint32_t helpId = 0;
    HMENU parent = nullptr;  // the menu whose item holds this one
    std::vector<MenuItem> items;
};

MenuRecord* MenuOf(HMENU menu);
HMENU AllocateMenuLocked(bool popup);
// Levels of sub-menus below the menu (0 for none), and above it up to its top menu.
int DepthBelowLocked(HMENU menu);
int DepthAboveLocked(HMENU menu);
// An item that carries kMftRightOrder makes its menu, and the sub-menu it opens,
// right to left for good.
void NoteItemOrderLocked(HMENU menu, const MenuItem& item);

// The item by position or by command id (depth first through sub-menus); the menu
// that holds it and its index there.
struct ItemPlace {
    HMENU menu = nullptr;
    size_t index = 0;
};
bool FindItemLocked(HMENU menu, uint32_t item, bool byPosition, ItemPlace& out);

}  // namespace platform::ui::detail
