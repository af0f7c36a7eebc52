// Reading back what a window painted: one pixel of its surface.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/ui/Ui.h"

namespace platform::gdi::testing_pixels {

// 0xAARRGGBB of a pixel of the window's surface; 0xDEADBEEF outside it.
inline uint32_t WindowSurfacePixel(ui::HWND window, int32_t x, int32_t y)
{
    HDC dc = GetDC(window);
    SurfaceView view;
    uint32_t value = 0xDEADBEEF;
    if (GetSurfaceView(GetCurrentObject(dc, kObjBitmap), view) && x >= 0 && y >= 0 && x < view.width && y < view.height)
        std::memcpy(&value, view.Row(y) + 4 * x, 4);
    // Cleanup: a status here changes nothing the test checks.
    (void)ReleaseDC(window, dc);
    return value;
}

}  // namespace platform::gdi::testing_pixels
