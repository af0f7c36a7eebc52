// Screen DCs and the capabilities of the display they draw on.
#include <cmath>
#include <mutex>
#include <set>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Objects.h"

namespace platform::gdi {
namespace {

// Allocated once and not freed, so the lock still works for code that runs while statics are being
// destroyed at exit. The set of DCs is kept in the same way.
std::mutex& ScreenDcLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// The DCs GetDC(null) handed out and not yet released.
std::set<HDC>& ScreenDcs()
{
    static auto* dcs = new std::set<HDC>;
    return *dcs;
}

// Compares without regard to ASCII case and over the full length: "display" matches, "DISPLAY1"
// fails at the final check. A shorter name fails at its terminator, so nothing beyond it is read.
bool IsDisplayName(const char16_t* name)
{
    static const char kDisplay[] = "DISPLAY";
    if (name == nullptr)
        return false;
    size_t i = 0;
    for (; kDisplay[i] != 0; ++i) {
        char16_t c = name[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != static_cast<char16_t>(kDisplay[i]))
            return false;
    }
    return name[i] == 0;
}

// 1920 pixels at 96 dpi give 1920 * 25.4 / 96 = 508. An unusable dpi gives 0 and avoids the
// division.
int32_t Millimetres(int32_t pixels, int32_t dpi)
{
    return dpi > 0 ? static_cast<int32_t>(std::lround(pixels * 25.4 / dpi)) : 0;
}

// Answers what GetDeviceCaps does not handle itself. Displays of 8 bits or fewer count as palette
// displays; an unknown index gives 0.
int PaletteCaps(int index, int32_t bits)
{
    bool palette = bits <= 8;
    switch (index) {
        case kNumColors: return palette ? 20 : -1;  // a palette display's static colours
        case kSizePalette: return palette ? 256 : 0;
        case kNumReserved: return palette ? 20 : 0;
        case kColorRes: return palette ? 18 : 24;
        // Bit blits, 64K bitmaps, DIBs to device, stretching, flood fill, big fonts,
        // plus palettes on a palette display.
        case kRasterCaps: return 0x7E99 | (palette ? 0x100 : 0);
        default: return 0;
    }
}

}  // namespace

// The result is an ordinary memory DC, to be freed with DeleteDC.
HDC CreateDCW(const char16_t* driver, const char16_t* /*device*/, const char16_t* /*output*/, const void* /*initData*/)
{
    return IsDisplayName(driver) ? CreateCompatibleDC(nullptr) : nullptr;
}

HDC CreateDCA(const char* driver, const char* /*device*/, const char* /*output*/, const void* initData)
{
    if (driver == nullptr)
        return nullptr;
    std::u16string wide;
    // Widening byte by byte is enough because only an ASCII name can match, and the limit of 64
    // cannot cut a name that would.
    for (const char* p = driver; *p != 0 && wide.size() < 64; ++p)
        wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return CreateDCW(wide.c_str(), nullptr, nullptr, initData);
}

// The DC is only checked for validity; the figures describe the primary monitor, whatever bitmap
// is selected.
int GetDeviceCaps(HDC dc, int index)
{
    if (detail::DcOf(dc) == nullptr)
        return 0;
    ui::MonitorInfo m;
    if (!ui::GetMonitorInfo(ui::GetPrimaryMonitor(), m))
        return 0;
    int32_t width = m.monitor.right - m.monitor.left, height = m.monitor.bottom - m.monitor.top;
    switch (index) {
        case kTechnology: return kDtRasDisplay;
        case kHorzSize: return Millimetres(width, m.dpiX);
        case kVertSize: return Millimetres(height, m.dpiY);
        case kHorzRes:
        case kDesktopHorzRes: return width;
        case kVertRes:
        case kDesktopVertRes: return height;
        case kBitsPixel: return m.bitsPerPixel;
        case kPlanes: return 1;
        case kNumBrushes:
        case kNumPens: return -1;
        case kClipCaps: return 1;  // rectangles
        case kAspectX:
        case kAspectY: return 36;
        case kAspectXY: return 51;  // 36 * sqrt(2)
        case kLogPixelsX: return m.dpiX;
        case kLogPixelsY: return m.dpiY;
        case kVRefresh: return 60;
        case kShadeBlendCaps: return 0x3;  // constant and per-pixel alpha
        default: return PaletteCaps(index, m.bitsPerPixel);
    }
}

namespace detail {

HDC TakeScreenDc()
{
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr)
        return nullptr;
    // Recorded so that GiveBackScreenDc can tell these DCs from others.
    std::lock_guard<std::mutex> hold(ScreenDcLock());
    ScreenDcs().insert(dc);
    return dc;
}

bool GiveBackScreenDc(HDC dc)
{
    {
        std::lock_guard<std::mutex> hold(ScreenDcLock());
        // Erasing under the lock decides who deletes: if two callers release the same DC, one of
        // them gets false. A DC that was not handed out here is left alone.
        if (ScreenDcs().erase(dc) == 0)
            return false;
    }
    return DeleteDC(dc);
}

}  // namespace detail
}  // namespace platform::gdi
