// Menus of the headless window system: menu bars and pop-up menus as handles of the
// one table, extended menu templates (resource type "MENU") read from a module's
// file, the menu row of a window's non-client area, and test calls that walk a menu
// as a user would.
//
// A menu owns its sub-menus: DestroyMenu destroys them with it, RemoveMenu only takes
// an item out (its sub-menu stays alive and becomes the caller's), and destroying a
// window destroys the menu attached to it. A sub-menu sits in one item at a time and
// menus nest at most kMaxMenuDepth deep. Calls answer false, null or -1 for a handle
// that names no menu. Menus are guarded by the window system's state lock, so any
// thread may call these; the messages of the test calls go to the window's procedure
// as sent messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ui/Ui.h"

namespace platform::ui {

using HMENU = Handle;

// Menu messages. A chosen item sends the command message (0x0111) with its id in
// wParam's low word and lParam 0; its name is declared with the MDI client's messages.
enum : uint32_t {
    kMsgDrawItem = 0x002B,       // wParam: 0 for menus; lParam: DrawItemStruct*
    kMsgMeasureItem = 0x002C,    // wParam: 0 for menus; lParam: MeasureItemStruct*
    kMsgInitMenu = 0x0116,       // wParam: the menu bar
    kMsgInitMenuPopup = 0x0117,  // wParam: the pop-up; lParam: its position, 0 (not the window menu)
    kMsgMenuSelect = 0x011F,     // wParam: id (position for pop-up items), kMf* flags; lParam: menu
    kMsgUninitMenuPopup = 0x0125,
    kMsgEnterMenuLoop = 0x0211,
    kMsgExitMenuLoop = 0x0212,
};

// Hit-test code of the menu row.
enum : int32_t { kHtMenu = 5 };

// The height of the one menu row a window with a menu bar gets above its client
// area; the same as the system metric of menu height.
constexpr int32_t kMenuBarHeight = 19;

// Flags of AppendMenu and RemoveMenu (and of kMsgMenuSelect's high word).
enum : uint32_t {
    kMfString = 0x0000,
    kMfByCommand = 0x0000,
    kMfGrayed = 0x0001,
    kMfDisabled = 0x0002,
    kMfBitmap = 0x0004,
    kMfChecked = 0x0008,
    kMfPopup = 0x0010,
    kMfMenuBarBreak = 0x0020,
    kMfMenuBreak = 0x0040,
    kMfHilite = 0x0080,
    kMfOwnerDraw = 0x0100,
    kMfByPosition = 0x0400,
    kMfSeparator = 0x0800,
    kMfDefault = 0x1000,
    kMfRightOrder = 0x2000,
    kMfRightJustify = 0x4000,
    kMfMouseSelect = 0x8000,
};

// Item types and states of MenuItemInfo and of templates.
enum : uint32_t {
    kMftString = 0x0000,
    kMftBitmap = 0x0004,
    kMftMenuBarBreak = 0x0020,
    kMftMenuBreak = 0x0040,
    kMftOwnerDraw = 0x0100,
    kMftRadioCheck = 0x0200,
    kMftSeparator = 0x0800,
    kMftRightOrder = 0x2000,
    kMftRightJustify = 0x4000,
};
enum : uint32_t {
    kMfsEnabled = 0x0000,
    kMfsGrayed = 0x0003,
    kMfsChecked = 0x0008,
    kMfsHilite = 0x0080,
    kMfsDefault = 0x1000,
};

// MenuItemInfo mask bits.
enum : uint32_t {
    kMiimState = 0x0001,
    kMiimId = 0x0002,
    kMiimSubMenu = 0x0004,
    kMiimCheckMarks = 0x0008,
    kMiimType = 0x0010,  // type and text together (older form)
    kMiimData = 0x0020,
    kMiimString = 0x0040,
    kMiimBitmap = 0x0080,
    kMiimFType = 0x0100,
};

// The item record of InsertMenuItem and GetMenuItemInfo, in the system's field order
// with pointer-size handles (80 bytes). size must be 80, or 72 for the older form
// without itemBitmap. Texts: on insertion typeData is a zero-terminated text (null:
// empty); on reading, with typeData null cch receives the text's length, else at most
// cch - 1 units and a terminator are copied and cch receives the units copied.
struct MenuItemInfo {
    uint32_t size = 80;
    uint32_t mask = 0;
    uint32_t type = 0;
    uint32_t state = 0;
    uint32_t id = 0;
    HMENU subMenu = nullptr;
    Handle checkedBitmap = nullptr;
    Handle uncheckedBitmap = nullptr;
    uintptr_t itemData = 0;
    char16_t* typeData = nullptr;
    uint32_t cch = 0;
    Handle itemBitmap = nullptr;
};
static_assert(sizeof(MenuItemInfo) == 80);

// Owner-drawn items: the control type of menus, draw actions and item states.
enum : uint32_t { kOdtMenu = 1 };
enum : uint32_t { kOdaDrawEntire = 0x1, kOdaSelect = 0x2 };
enum : uint32_t { kOdsSelected = 0x1, kOdsGrayed = 0x2, kOdsDisabled = 0x4, kOdsChecked = 0x8 };

struct MeasureItemStruct {
    uint32_t ctlType = 0;
    uint32_t ctlId = 0;
    uint32_t itemId = 0;
    uint32_t itemWidth = 0;
    uint32_t itemHeight = 0;
    uintptr_t itemData = 0;
};
static_assert(sizeof(MeasureItemStruct) == 32);

// For menus, item is the menu's handle.
struct DrawItemStruct {
    uint32_t ctlType = 0;
    uint32_t ctlId = 0;
    uint32_t itemId = 0;
    uint32_t itemAction = 0;
    uint32_t itemState = 0;
    Handle item = nullptr;
    Handle dc = nullptr;
    Rect rcItem;
    uintptr_t itemData = 0;
};
static_assert(sizeof(DrawItemStruct) == 64);

// Limits of every menu: items in one menu (and in all menus of one template), and
// levels of pop-ups below the top menu.
constexpr size_t kMaxMenuItems = 4096;
constexpr int kMaxMenuDepth = 16;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its sub-menus.
bool DestroyMenu(HMENU menu);
bool IsMenu(HMENU menu);
// Appends an item. kMfPopup: idOrSubMenu is the sub-menu's handle. kMfOwnerDraw: the
// item pointer is kept as the item data, not read. Otherwise item is the text (UTF-16,
// zero-terminated; null: empty). Fails past kMaxMenuItems, for a sub-menu that sits in
// another item or holds the menu, and past kMaxMenuDepth.
bool AppendMenuW(HMENU menu, uint32_t flags, uintptr_t idOrSubMenu, const char16_t* item);
// The same with a UTF-8 text.
bool AppendMenuA(HMENU menu, uint32_t flags, uintptr_t idOrSubMenu, const char* item);
// Inserts before the item at a position (past the end: appends) or before the item
// with a command id (searched through sub-menus too).
bool InsertMenuItemW(HMENU menu, uint32_t item, bool byPosition, const MenuItemInfo& info);
// Takes an item out by position (kMfByPosition) or by command id (searched through
// sub-menus too); its sub-menu is not destroyed.
bool RemoveMenu(HMENU menu, uint32_t position, uint32_t flags);
// The sub-menu of the item at a position, or null.
HMENU GetSubMenu(HMENU menu, int32_t position);
// -1 for a handle that names no menu.
int32_t GetMenuItemCount(HMENU menu);
bool GetMenuItemInfoW(HMENU menu, uint32_t item, bool byPosition, MenuItemInfo& info);

// A menu built from an extended menu template (version 1) in memory; null when the
// template is damaged. Checked: every field lies inside the bytes, every text ends
// inside them, pop-ups nest at most kMaxMenuDepth deep, at most kMaxMenuItems items
// in all; a damaged template leaves no handle behind. Items that carry
// kMftRightOrder make their menu, and a pop-up item's sub-menu, right-to-left.
HMENU LoadMenuTemplate(const uint8_t* bytes, size_t size);
// The template of resource type "MENU" in the module's file (module: a handle that
// platform::os::ModuleOpen gave, or null or platform::os::ProgramModule() for the
// program). name is an id when its pointer value is below 0x10000 (MakeIntResourceA)
// or a text of the form "#12"; else the resource's name. Null when there is none or
// it is damaged.
HMENU LoadMenuA(void* module, const char* name);
HMENU LoadMenuW(void* module, const char16_t* name);
inline const char* MakeIntResourceA(uint16_t id)
{
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(id));
}
inline const char16_t* MakeIntResourceW(uint16_t id)
{
    return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(id));
}

// Whether the menu lays its items out right to left. The mark stays when the items
// that gave it are removed.
bool IsMenuRightToLeft(HMENU menu);

// Attaches a menu bar to a top-level window (null: detaches it); the window's frame
// keeps its rectangle and the client area loses or gains the menu row
// (kMsgWindowPosChanged, kMsgSize). The old menu is not destroyed. Fails for child
// windows.
bool SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
// Redraws the menu row: counted for tests (test::MenuBarDrawCount).
bool DrawMenuBar(HWND window);

namespace test {
// The menu bar item at barPosition is opened as a click would: kMsgEnterMenuLoop(0),
// kMsgInitMenu(bar), kMsgMenuSelect(barPosition with kMfPopup | kMfHilite |
// kMfMouseSelect, bar), kMsgInitMenuPopup(pop-up, barPosition); owner-drawn items of
// the pop-up that were not measured yet get kMsgMeasureItem, then every owner-drawn
// item gets kMsgDrawItem (kOdaDrawEntire) into one DC of the pop-up's size, items
// stacked from its top (the DC comes from the drawing layer: without it nothing is
// drawn). Then the menu closes: kMsgUninitMenuPopup(pop-up), kMsgMenuSelect(0xFFFF0000,
// 0), kMsgExitMenuLoop(0). False, with nothing sent, when the window has no menu or the
// item no sub-menu.
bool OpenMenu(HWND window, uint32_t barPosition);
// Opens the pop-ups on the way to the item with the command id (as OpenMenu does for
// each level), selects it (kMsgMenuSelect(id with the item's flags | kMfHilite |
// kMfMouseSelect, its menu), and for an owner-drawn item kMsgDrawItem with kOdaSelect
// and kOdsSelected), closes the menu and posts the command message (0x0111) with
// (id, 0) to the window. False for a grayed or disabled item (the menu opens and
// closes, nothing is posted) and, with nothing sent, for no such item.
bool ChooseMenuItem(HWND window, uint32_t commandId);
// DrawMenuBar calls on the window so far.
uint32_t MenuBarDrawCount(HWND window);
// Live menu handles, to tell that a failed load left none.
size_t LiveMenuCount();
}  // namespace test

}  // namespace platform::ui
