#include "pluginhost/display/DesktopDisplay.h"

#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/ui/Ui.h"
#include "pluginhost/host/DisplayDevice.h"
#include "thumbmeta/ColorTransform.h"

namespace Honeyvine {

namespace {

namespace gdi = platform::gdi;
namespace ui = platform::ui;

// The desktop's monitors, primary first, named "DISPLAY1", "DISPLAY2"... in that order.
std::vector<ThumbMetaLib::MonitorInfo> DesktopMonitors()
{
    std::vector<ThumbMetaLib::MonitorInfo> list;
    int index = 0;
    for (ui::HMONITOR monitor : ui::GetMonitors()) {
        ui::MonitorInfo info;
        ++index;
        if (!ui::GetMonitorInfo(monitor, info))
            continue;
        list.push_back({"DISPLAY" + std::to_string(index), info.monitor.left, info.monitor.top, info.monitor.right,
                        info.monitor.bottom});
    }
    return list;
}

// The 32-bit top-down bitmap's description: the header and the red, green and blue masks
// (the engine writes red, green and blue into bytes 1, 2 and 3 of each pixel).
struct DisplayBitmapInfo {
    gdi::BitmapInfoHeader header;
    uint32_t masks[3];
};
static_assert(sizeof(DisplayBitmapInfo) == 0x34);

class DrawingLayerDevice final : public DisplayDevice {
public:
    bool Origin(void* deviceContext, int32_t& x, int32_t& y) override
    {
        gdi::Point origin;
        if (!gdi::GetDCOrgEx(static_cast<gdi::HDC>(deviceContext), &origin))
            return false;
        x = origin.x;
        y = origin.y;
        return true;
    }

    void DrawPixels(void* deviceContext, int32_t column, int32_t row, uint32_t width, uint32_t height,
                    const uint8_t* pixels) override
    {
        DisplayBitmapInfo info{};
        info.header.width = int32_t(width);
        info.header.height = -int32_t(height);
        info.header.planes = 1;
        info.header.bitCount = 32;
        info.header.compression = gdi::kBiBitfields;
        info.masks[0] = 0x0000FF00;
        info.masks[1] = 0x00FF0000;
        info.masks[2] = 0xFF000000;
        // Whatever fails draws nothing; the suite answers 0 in every case.
        (void)gdi::SetDIBitsToDevice(static_cast<gdi::HDC>(deviceContext), column, row, width, height, 0, 0, 0, height,
                                     pixels, reinterpret_cast<const gdi::BitmapInfo*>(&info), gdi::kDibRgbColors);
    }
};

}  // namespace

void InstallDesktopDisplay()
{
    static DrawingLayerDevice device;
    ThumbMetaLib::DisplayTransforms::SetMonitorSource(&DesktopMonitors);
    SetDisplayDevice(&device);
}

}  // namespace Honeyvine
