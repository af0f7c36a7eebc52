// Device-independent pixels straight onto a device context, and where a DC lies on the screen.
#include <bit>
#include <cstring>
#include <vector>

#include "platform/gdi/Objects.h"
#include "platform/ui/Ui.h"

namespace platform::gdi {

namespace {

// Most pixels one call draws (a 16384 x 16384 bitmap).
constexpr int64_t kMaxDibPixels = int64_t(1) << 28;

// The 8-bit value of a masked field of a pixel.
uint8_t FieldOf(uint32_t pixel, uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask >> shift);
    const uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8)
        return uint8_t(v >> (bits - 8));
    const uint32_t max = (1u << bits) - 1;
    return uint8_t((v * 255 + max / 2) / max);
}

}  // namespace

bool GetDCOrgEx(HDC dc, Point* out)
{
    detail::DcObject* d = detail::DcOf(dc);
    if (d == nullptr || out == nullptr)
        return false;
    Point origin{0, 0};
    if (d->window != nullptr && !ui::ClientToScreen(d->window, origin))
        return false;
    *out = origin;
    return true;
}

int32_t SetDIBitsToDevice(HDC dc, int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t sourceX,
                          int32_t sourceY, uint32_t startScan, uint32_t lines, const void* bits, const BitmapInfo* info,
                          uint32_t usage)
{
    if (detail::DcOf(dc) == nullptr || bits == nullptr || info == nullptr || usage != kDibRgbColors)
        return 0;
    const BitmapInfoHeader& h = info->header;
    if (h.size < sizeof(BitmapInfoHeader) || h.planes != 1 || h.bitCount != 32 ||
        (h.compression != kBiRgb && h.compression != kBiBitfields) || h.width <= 0 || h.height == 0 ||
        h.height == INT32_MIN)
        return 0;
    const int64_t dibWidth = h.width;
    const int64_t dibHeight = h.height < 0 ? -int64_t(h.height) : int64_t(h.height);
    const bool topDown = h.height < 0;
    if (dibWidth * dibHeight > kMaxDibPixels || width == 0 || height == 0 || sourceX < 0 || sourceY < 0)
        return 0;
    // Only whole bitmaps: the bits hold every scan line from the first.
    if (startScan != 0 || lines < dibHeight)
        return 0;
    if (int64_t(sourceX) + width > dibWidth || int64_t(sourceY) + height > dibHeight)
        return 0;
    uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    if (h.compression == kBiBitfields)
        std::memcpy(masks, info->colors, sizeof masks);

    // The source rectangle as a top-down 32-bit bitmap of our own, then copied as a blit is.
    BitmapInfo copyInfo{};
    copyInfo.header.width = int32_t(width);
    copyInfo.header.height = -int32_t(height);
    copyInfo.header.planes = 1;
    copyInfo.header.bitCount = 32;
    void* copyBits = nullptr;
    HBITMAP copy = CreateDIBSection(nullptr, &copyInfo, kDibRgbColors, &copyBits, nullptr, 0);
    if (copy == nullptr || copyBits == nullptr)
        return 0;
    const auto* source = static_cast<const uint8_t*>(bits);
    auto* target = static_cast<uint32_t*>(copyBits);
    const uint64_t rowBytes = uint64_t(dibWidth) * 4;
    for (uint32_t row = 0; row < height; ++row) {
        // The source y of a bottom-up bitmap counts from its lowest line.
        const int64_t fromTop = topDown ? int64_t(sourceY) + row : dibHeight - int64_t(sourceY) - height + row;
        const int64_t stored = topDown ? fromTop : dibHeight - 1 - fromTop;
        const uint8_t* line = source + uint64_t(stored) * rowBytes + uint64_t(sourceX) * 4;
        for (uint32_t col = 0; col < width; ++col) {
            uint32_t pixel;
            std::memcpy(&pixel, line + uint64_t(col) * 4, 4);
            target[uint64_t(row) * width + col] = 0xFF000000u | (uint32_t(FieldOf(pixel, masks[0])) << 16) |
                                                  (uint32_t(FieldOf(pixel, masks[1])) << 8) | FieldOf(pixel, masks[2]);
        }
    }
    HDC memory = CreateCompatibleDC(nullptr);
    int32_t drawn = 0;
    if (memory != nullptr) {
        HGDIOBJ old = SelectObject(memory, copy);
        if (BitBlt(dc, x, y, int32_t(width), int32_t(height), memory, 0, 0, kSrcCopy))
            drawn = int32_t(height);
        SelectObject(memory, old);
        // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
        (void)DeleteDC(memory);
    }
    (void)DeleteObject(copy);
    return drawn;
}

}  // namespace platform::gdi
