// The record of one display. The window layer describes its displays through a
// source; without one the record keeps the fallbacks: primary, an empty screen
// rectangle, 1 bit per pixel and 72 dots per inch.
#pragma once

#include <cstdint>

namespace Tarvik {

struct CDisplayRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class CDisplayInfo {
public:
    enum : uint32_t { kPrimary = 0x1, kColor = 0x2 };

    // Fills monitor and work rectangles, bits per pixel, resolution and the primary
    // flag; answers false when it knows nothing of the monitor.
    // Answers the source it replaces.
    using Source = bool (*)(const void* monitor, CDisplayInfo& info);
    static Source SetSource(Source source);

    CDisplayInfo() { Refresh(); }
    explicit CDisplayInfo(const void* monitor) : monitor(monitor) { Refresh(); }
    void Refresh();

    const void* monitor = nullptr;
    CDisplayRect monitorRect;
    CDisplayRect workArea;
    CDisplayRect workArea2;
    int32_t bitsPerPixel = 1;
    double resolutionX = 72.0;
    double resolutionY = 72.0;
    uint32_t flags = 0;
};

}  // namespace Tarvik
