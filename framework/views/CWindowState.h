// How a window was last shown and where it goes next: its state, monitor, last and
// user rectangles, and a size and position in pixels or in per cent of the monitor.
#pragma once

#include <cstdint>

#include "platform/ui/Geometry.h"

namespace Tarvik {

class CWindow;
class CViewParams;

class CWindowState {
public:
    using Rect = platform::ui::Rect;
    enum : uint32_t { kWinState_Default = 0, kWinState_Normal = 1, kWinState_Minimized = 2, kWinState_Maximized = 3 };

    CWindowState() = default;
    // Monitor 0, last and user rectangles the given one, the rest default.
    CWindowState(uint32_t state, const Rect& rect);
    // The defaults, then ReadFrom.
    explicit CWindowState(const CViewParams& params);

    // Reads the "window_..." layout keys of the view parameters.
    void ReadFrom(const CViewParams& params);
    // State and both rectangles; monitor, size, position and slop stay.
    void SetPlacement(uint32_t newState, const Rect& rect);
    const Rect& GetLastRect() const { return lastRect; }
    // A size that is 0 (not given) takes the given value.
    void SetSizeIfUnset(int32_t width, int32_t height);
    // The content rectangle on the window's monitor, inside the slop margins. Every
    // field may hold any 32-bit value; results beyond 32 bits are clamped.
    void ComputeContentRect(CWindow& window, Rect& out) const;

    uint32_t state = kWinState_Default;
    uint32_t monitor = 0;
    Rect lastRect;
    Rect userRect;
    // Pixels when positive, -p: p per cent of the monitor, 0: not given.
    int32_t sizeX = -100;
    int32_t sizeY = -100;
    // Pixels from the monitor's top left when 0 or positive, -p: at p per cent of the
    // free space.
    int32_t positionX = 0;
    int32_t positionY = 0;
    // Kept free at each edge of the monitor.
    int16_t slopX = 2;
    int16_t slopY = 2;
};

}  // namespace Tarvik
