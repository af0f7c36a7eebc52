// The framework's colour, 0xAARRGGBB, and its exchange with COLORREF values.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"

namespace Tarvik {

using platform::gdi::COLORREF;

struct CColor {
    uint32_t argb = 0;

    static CColor FromCOLORREF(COLORREF color)
    {
        CColor c;
        c.Assign(color);
        return c;
    }
    void Assign(COLORREF color)
    {
        const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
        argb = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    uint8_t Alpha() const { return static_cast<uint8_t>(argb >> 24); }
    uint8_t Red() const { return static_cast<uint8_t>(argb >> 16); }
    uint8_t Green() const { return static_cast<uint8_t>(argb >> 8); }
    uint8_t Blue() const { return static_cast<uint8_t>(argb); }
    // Palette-relative, so that a palette device picks the nearest entry.
    COLORREF ToCOLORREF() const
    {
        return 0x02000000u | Red() | (static_cast<uint32_t>(Green()) << 8) | (static_cast<uint32_t>(Blue()) << 16);
    }
    void GetCOLORREF(COLORREF* out) const { *out = ToCOLORREF(); }
    bool operator==(const CColor&) const = default;
};

}  // namespace Tarvik
