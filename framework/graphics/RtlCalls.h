// The text calls that honour right-to-left interfaces. The right-to-left wrapper library
// takes this file's place; until then text goes straight to the drawing layer and no
// interface reads right to left.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"

namespace Tarvik::rtl {

int DrawTextW(platform::gdi::HDC dc, const char16_t* text, int count, platform::ui::Rect* rect, uint32_t format);
bool ExtTextOutW(platform::gdi::HDC dc, int32_t x, int32_t y, uint32_t options, const platform::ui::Rect* rect,
                 const char16_t* text, int count, const int32_t* spacing);
bool IsRTL();

}  // namespace Tarvik::rtl
