// Points and rectangles of the window system, in pixels: plain values that the
// layers below the window system (pixmaps) share without seeing any window.
#pragma once

#include <cstdint>

namespace platform::ui {

struct Point {
    int32_t x = 0, y = 0;
};
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace platform::ui
