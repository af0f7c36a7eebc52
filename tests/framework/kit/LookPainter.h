// Expected pixels of the button looks, painted step by step as the looks are described: one-pixel
// rings, bevels and fills in the headless desktop's colours; and a button graphic drawn offscreen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/controls/CButtonGraphic.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"

namespace kvtest {

struct ButtonColours {
    uint32_t back = SystemColour(15);  // background: the face colour
    uint32_t face = SystemColour(15);
    uint32_t window = SystemColour(5);
    uint32_t hilite = SystemColour(20);
    uint32_t shadow = SystemColour(16);
    uint32_t darkShadow = SystemColour(21);
    uint32_t dark = 0x000000;
};

// A pixel map painted by the steps of the looks: one-pixel rings, bevels, fills.
class LookPainter {
public:
    LookPainter(int32_t width, int32_t height, uint32_t ground) : map_{width, height, {}}
    {
        map_.rgb.assign(static_cast<size_t>(width) * height, ground);
    }
    void Fill(const platform::ui::Rect& r, uint32_t c)
    {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                map_.rgb[static_cast<size_t>(y) * map_.width + x] = c;
    }
    // The one-pixel band just inside r, then r inset by one.
    platform::ui::Rect Ring(const platform::ui::Rect& r, uint32_t c)
    {
        Fill({r.left, r.top, r.right, r.top + 1}, c);
        Fill({r.left, r.bottom - 1, r.right, r.bottom}, c);
        Fill({r.left, r.top, r.left + 1, r.bottom}, c);
        Fill({r.right - 1, r.top, r.right, r.bottom}, c);
        return Inset(r);
    }
    // Left and top in one colour, right and bottom in another; the side painted last owns
    // the corners it shares: top, left, bottom, right in that order, or bottom, right, top,
    // left when the top-left sides go last. Then r inset by one.
    platform::ui::Rect Bevel(const platform::ui::Rect& r, uint32_t lightSides, uint32_t darkSides, bool topLeftLast)
    {
        const platform::ui::Rect top{r.left, r.top, r.right, r.top + 1}, left{r.left, r.top, r.left + 1, r.bottom};
        const platform::ui::Rect bottom{r.left, r.bottom - 1, r.right, r.bottom},
            right{r.right - 1, r.top, r.right, r.bottom};
        if (topLeftLast) {
            Fill(bottom, darkSides);
            Fill(right, darkSides);
            Fill(top, lightSides);
            Fill(left, lightSides);
        } else {
            Fill(top, lightSides);
            Fill(left, lightSides);
            Fill(bottom, darkSides);
            Fill(right, darkSides);
        }
        return Inset(r);
    }
    const PixelMap& Map() const { return map_; }

private:
    static platform::ui::Rect Inset(const platform::ui::Rect& r)
    {
        return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    PixelMap map_;
};

// The graphic in that state and value drawn over rect of a width x height image of ground.
inline PixelMap DrawButtonGraphic(Tarvik::CButtonGraphic& g, int32_t width, int32_t height, uint32_t ground,
                                  const platform::ui::Rect& rect, int32_t state, int32_t value)
{
    OffscreenImage image(width, height);
    image.Fill(ground);
    g.rect_ = rect;
    g.drawState_ = state;
    g.value_ = value;
    image.Port().DrawObject(g);
    return image.Pixels();
}

}  // namespace kvtest
