// DCs for owner-drawn menu items: the window system asks for one while a test opens a
// menu, and the item's owner draws into it.
#include <map>
#include <mutex>

#include "platform/gdi/Objects.h"
#include "platform/ui/TakeEntry.h"

namespace platform::gdi::detail {
namespace {

std::mutex& MenuDcLock()
{
    static std::mutex lock;
    return lock;
}

// The surface of each menu DC handed out, freed with it.
std::map<HDC, HBITMAP>& MenuDcs()
{
    static std::map<HDC, HBITMAP> dcs;
    return dcs;
}

}  // namespace

Handle MakeMenuDc(int32_t width, int32_t height)
{
    HBITMAP surface = CreateBitmap(width, height, 1, 32, nullptr);
    if (surface == nullptr)
        return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
        (void)DeleteObject(surface);
        return nullptr;
    }
    (void)SelectObject(dc, surface);
    // A menu's background is white until the owner draws.
    // Cannot fail: the DC and its surface were made just above.
    (void)FillRect(dc, Rect{0, 0, width, height}, GetStockObject(kWhiteBrush));
    std::lock_guard<std::mutex> hold(MenuDcLock());
    MenuDcs()[dc] = surface;
    return dc;
}

void ReleaseMenuDc(Handle dc)
{
    const std::optional<HBITMAP> surface = ui::TakeEntry(MenuDcLock(), MenuDcs(), dc);
    if (!surface)
        return;
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)DeleteDC(dc);
    (void)DeleteObject(*surface);
}

}  // namespace platform::gdi::detail
