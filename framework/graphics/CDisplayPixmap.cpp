#include "framework/graphics/CDisplayPixmap.h"

#include <cstring>
#include <vector>

#include "framework/core/CException.h"
#include "framework/graphics/CDevicePorts.h"

namespace Tarvik {

namespace gdi = platform::gdi;

CDisplayPixmap::CDisplayPixmap(uint32_t depth, int32_t width, int32_t height) : CBasicPixmap(depth, width, height, 1, 4)
{
}

CDisplayPixmap::~CDisplayPixmap()
{
    DeleteDIBSection();
}

void CDisplayPixmap::MakeDIBSection()
{
    const int32_t w = width < 1 ? 1 : width, h = height < 1 ? 1 : height;
    // The header, then 256 16-bit palette indices when the port draws through a palette.
    std::vector<uint8_t> storage(sizeof(gdi::BitmapInfoHeader) + 256 * sizeof(uint16_t), 0);
    gdi::BitmapInfoHeader header;
    header.width = w;
    header.height = -h;
    header.planes = 1;
    header.bitCount = static_cast<uint16_t>(bitsPerPixel);
    header.xPelsPerMeter = 2835;
    header.yPelsPerMeter = 2835;
    std::memcpy(storage.data(), &header, sizeof header);
    const bool indexed = port_ != nullptr && port_->GetIndexDepth() <= 8;
    if (indexed) {
        auto* indices = reinterpret_cast<uint16_t*>(storage.data() + sizeof header);
        for (uint16_t i = 0; i < 256; ++i)
            indices[i] = i;
    }
    void* bits = nullptr;
    gdi::HBITMAP dib = gdi::CreateDIBSection(port_ != nullptr ? port_->GetDC() : nullptr,
                                             reinterpret_cast<const gdi::BitmapInfo*>(storage.data()),
                                             indexed ? gdi::kDibPalColors : gdi::kDibRgbColors, &bits, nullptr, 0);
    if (dib == nullptr || bits == nullptr) {
        // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
        if (dib != nullptr)
            (void)gdi::DeleteObject(dib);
        throw CSystemError(kErrorOutOfMemory);
    }
    // A 0 x 0 pixmap keeps its size; its DIB is the 1 x 1 the system can make.
    dib_ = dib;
    bits_ = bits;
    bitsSize_ = uint64_t(ComputeRowBytes(bitsPerPixel, w, 4)) * h;
}

void CDisplayPixmap::DeleteDIBSection()
{
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    if (dib_ != nullptr)
        (void)gdi::DeleteObject(dib_);
    dib_ = nullptr;
    bits_ = nullptr;
    bitsSize_ = 0;
}

void CDisplayPixmap::SetSize(int32_t newWidth, int32_t newHeight)
{
    if (newWidth == width && newHeight == height)
        return;
    CBasicPixmap::SetSize(newWidth, newHeight);
    if (port_ == nullptr) {
        DeleteDIBSection();
        return;
    }
    // A bitmap selected into a DC cannot be deleted: the port lets go of it first.
    port_->AttachPixmap(nullptr);
    DeleteDIBSection();
    MakeDIBSection();
    port_->AttachPixmap(this);
}

void CDisplayPixmap::AttachPort(CImagePort* port)
{
    if (port == port_)
        return;
    if (port_ != nullptr) {
        CImagePort* old = port_;
        old->AttachPixmap(nullptr);
        DeleteDIBSection();
        port_ = nullptr;
    }
    if (port == nullptr)
        return;
    port_ = port;
    try {
        MakeDIBSection();
    } catch (...) {
        port_ = nullptr;
        throw;
    }
    port->AttachPixmap(this);
}

}  // namespace Tarvik
