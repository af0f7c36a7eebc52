#include "framework/graphics/RtlCalls.h"

namespace Tarvik::rtl {

int DrawTextW(platform::gdi::HDC dc, const char16_t* text, int count, platform::ui::Rect* rect, uint32_t format)
{
    return platform::gdi::DrawTextW(dc, text, count, rect, format);
}

bool ExtTextOutW(platform::gdi::HDC dc, int32_t x, int32_t y, uint32_t options, const platform::ui::Rect* rect,
                 const char16_t* text, int count, const int32_t* spacing)
{
    return platform::gdi::ExtTextOutW(dc, x, y, options, rect, text, count, spacing);
}

bool IsRTL()
{
    return false;
}

}  // namespace Tarvik::rtl
