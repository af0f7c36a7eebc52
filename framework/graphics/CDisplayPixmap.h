// A one-plane pixmap whose pixels live in a DIB section while an image port is
// attached, so that the port can draw into them.
#pragma once

#include <cstdint>

#include "framework/core/CMemoryPixmap.h"
#include "platform/gdi/Gdi.h"

namespace Tarvik {

class CImagePort;

class CDisplayPixmap : public CBasicPixmap {
public:
    CDisplayPixmap(uint32_t depth, int32_t width, int32_t height);
    CDisplayPixmap(const CDisplayPixmap&) = delete;
    CDisplayPixmap& operator=(const CDisplayPixmap&) = delete;
    ~CDisplayPixmap() override;

    // Remakes the DIB section when the size changes while a port is attached.
    void SetSize(int32_t width, int32_t height) override;
    uint8_t* GetBaseAddress() const override { return static_cast<uint8_t*>(bits_); }
    // Links the pixmap with an image port (null: none), making or deleting the DIB.
    virtual void AttachPort(CImagePort* port);

    platform::gdi::HBITMAP GetDIBSection() const { return dib_; }
    CImagePort* GetPort() const { return port_; }
    uint64_t GetBitsSize() const { return bitsSize_; }

private:
    void MakeDIBSection();
    void DeleteDIBSection();

    CImagePort* port_ = nullptr;
    platform::gdi::HBITMAP dib_ = nullptr;
    void* bits_ = nullptr;
    uint64_t bitsSize_ = 0;
};

}  // namespace Tarvik
