// Menu templates come from module files: the reader must survive any bytes, and a
// template it refuses must leave no menu behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ui/Menu.h"

namespace ui = platform::ui;

namespace {

void Walk(ui::HMENU menu, int depth)
{
    int32_t count = ui::GetMenuItemCount(menu);
    if (depth > ui::kMaxMenuDepth || count < 0 || static_cast<size_t>(count) > ui::kMaxMenuItems)
        abort();
    for (int32_t i = 0; i < count; ++i) {
        char16_t text[8];
        ui::MenuItemInfo info;
        info.mask = ui::kMiimFType | ui::kMiimId | ui::kMiimSubMenu | ui::kMiimString;
        info.typeData = text;
        info.cch = 8;
        if (!ui::GetMenuItemInfoW(menu, static_cast<uint32_t>(i), true, info) || info.cch >= 8)
            abort();
        if (info.subMenu != nullptr)
            Walk(info.subMenu, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t before = ui::test::LiveMenuCount();
    ui::HMENU menu = ui::LoadMenuTemplate(data, size);
    if (menu != nullptr) {
        Walk(menu, 0);
        ui::DestroyMenu(menu);
    }
    // Whether loaded and destroyed or refused, no menu may be left.
    if (ui::test::LiveMenuCount() != before)
        abort();
    return 0;
}
