// A memory DC over a white top-down 32-bit surface, for the graphics tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "framework/graphics/CSystemPort.h"
#include "platform/gdi/Gdi.h"

namespace GraphicsTestSupport {

class GraphicsTestSurface {
public:
    GraphicsTestSurface(int32_t width, int32_t height) : width_(width), height_(height)
    {
        namespace gdi = platform::gdi;
        gdi::BitmapInfo info{};
        info.header.width = width;
        info.header.height = -height;
        info.header.bitCount = 32;
        void* bits = nullptr;
        dc_ = gdi::CreateCompatibleDC(nullptr);
        bitmap_ = gdi::CreateDIBSection(dc_, &info, gdi::kDibRgbColors, &bits, nullptr, 0);
        gdi::SelectObject(dc_, bitmap_);
        EXPECT_TRUE(gdi::GetSurfaceView(bitmap_, view_));
        Clear();
    }
    ~GraphicsTestSurface()
    {
        Deselect();
        // Setup and cleanup; the checks below see their outcome.
        (void)platform::gdi::SelectClipRgn(dc_, nullptr);
        (void)platform::gdi::DeleteDC(dc_);
        (void)platform::gdi::DeleteObject(bitmap_);
    }
    // Objects selected into a DC cannot be deleted: call before the inks and pens go.
    void Deselect()
    {
        namespace gdi = platform::gdi;
        gdi::SelectObject(dc_, gdi::GetStockObject(gdi::kNullBrush));
        gdi::SelectObject(dc_, gdi::GetStockObject(gdi::kBlackPen));
        gdi::SelectObject(dc_, gdi::GetStockObject(gdi::kSystemFont));
    }
    GraphicsTestSurface(const GraphicsTestSurface&) = delete;
    GraphicsTestSurface& operator=(const GraphicsTestSurface&) = delete;

    platform::gdi::HDC Dc() const { return dc_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void Clear()
    {
        for (int32_t y = 0; y < height_; ++y)
            std::memset(view_.Row(y), 0xFF, view_.rowBytes);
    }
    // 0xRRGGBB of a pixel.
    uint32_t Rgb(int32_t x, int32_t y) const
    {
        const uint8_t* p = view_.Row(y) + 4 * x;
        return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    bool Dark(int32_t x, int32_t y) const { return (Rgb(x, y) & 0xFF) < 0x80; }

private:
    int32_t width_, height_;
    platform::gdi::HDC dc_ = nullptr;
    platform::gdi::HBITMAP bitmap_ = nullptr;
    platform::gdi::SurfaceView view_;
};

// A port over a memory DC holding a white top-down 32-bit surface.
class GraphicsTestPort : public Tarvik::CSystemPort, public GraphicsTestSurface {
public:
    GraphicsTestPort(int32_t width, int32_t height) : GraphicsTestSurface(width, height) {}
    ~GraphicsTestPort() override { PrepareDC(); }
    platform::gdi::HDC GetDC() override { return Dc(); }
    void GetBounds(platform::ui::Rect& out) override { out = {0, 0, Width(), Height()}; }
    void GetLocalBounds(platform::ui::Rect& out) override
    {
        const platform::ui::Point o = Origin();
        out = {o.x, o.y, o.x + Width(), o.y + Height()};
    }
    using CSystemPort::InvertRect;
};

}  // namespace GraphicsTestSupport
