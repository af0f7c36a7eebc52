// Where the raw converter's preview pixels go: the device contexts of a drawing layer.
// A program with a drawing layer installs one (pluginhost/display); the service has none,
// so there the preview suite converts nothing and draws nothing.
#pragma once

#include <cstdint>

namespace Honeyvine {

class DisplayDevice {
public:
    virtual ~DisplayDevice() = default;
    // The device context's origin on the screen; false when it is not a device context.
    virtual bool Origin(void* deviceContext, int32_t& x, int32_t& y) = 0;
    // Draws top-down 32-bit pixels, red, green and blue in bytes 1, 2 and 3 of each, with
    // their top left corner at (column, row) of the device context.
    virtual void DrawPixels(void* deviceContext, int32_t column, int32_t row, uint32_t width, uint32_t height,
                            const uint8_t* pixels) = 0;
};

// Null takes the device away. The device must outlive its use.
void SetDisplayDevice(DisplayDevice* device);
DisplayDevice* GetDisplayDevice();

}  // namespace Honeyvine
