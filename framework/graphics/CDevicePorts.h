// The concrete drawing ports: screen and window ports, the whole desktop, a port over
// somebody else's DC, and offscreen image ports over display pixmaps.
#pragma once

#include <cstdint>

#include "framework/graphics/CDisplayPixmap.h"
#include "framework/graphics/CSystemPort.h"

namespace Tarvik {

class CScreenPort : public CSystemPort {
public:
    ~CScreenPort() override;

    // The screen position of the port's device (0, 0).
    virtual void GetScreenOrigin(Point& out) = 0;
    virtual void GetScreenBounds(Rect& out);
    virtual Point ScreenOrigin();
    // Screen origin minus the port's origin.
    virtual void GetLocalToScreenOffset(Point& out);

    Point PortPointToScreen(const Point& point);
    Point ScreenPointToPort(const Point& point);
    Rect ScreenRectToPort(const Rect& rect);
    Point ScreenPointToLocal(const Point& point);
};

// The client area of a window; the window class supplies GetDC and the handle.
class CWindowPort : public CScreenPort {
public:
    // The client rectangle, empty when the system cannot report it.
    void GetBounds(Rect& out) override;
    void GetLocalBounds(Rect& out) override;
    void GetScreenOrigin(Point& out) override;
    virtual platform::ui::HWND GetWindowHandle() = 0;
    // The window's shape in port coordinates within the client rectangle; the client
    // rectangle when the window has no shape.
    virtual void GetWindowRegion(CRegion& out);
};

// The whole virtual desktop through a display DC of its own: local (0, 0) is the
// desktop's top-left pixel while the origin is (0, 0).
class CDesktopPort : public CScreenPort {
public:
    CDesktopPort();
    CDesktopPort(const CDesktopPort&) = delete;
    CDesktopPort& operator=(const CDesktopPort&) = delete;
    ~CDesktopPort() override;

    HDC GetDC() override { return dc_; }
    void GetBounds(Rect& out) override;
    void GetLocalBounds(Rect& out) override;
    void GetOrigin(Point& out) override;
    void SetOrigin(const Point& point) override;
    void GetClip(CRegion& out) override;
    void SetClip(const CRegion& region) override;
    void RestoreOriginAndClip(const Point& point, const CRegion& region) override;
    void GetScreenOrigin(Point& out) override { out = {desktop_.left, desktop_.top}; }

private:
    HDC dc_ = nullptr;
    Rect desktop_;
};

// A port over a DC that somebody else owns.
class CWrapperPort : public CSystemPort {
public:
    CWrapperPort(HDC dc, uint32_t value) : dc_(dc), value_(value) {}
    HDC GetDC() override { return dc_; }
    // (0, 0) to the DC's viewport extent; empty when the extent cannot be read.
    void GetBounds(Rect& out) override;
    void GetLocalBounds(Rect& out) override;
    // Kept for the creator; the port never reads it.
    uint32_t GetValue() const { return value_; }

private:
    HDC dc_;
    uint32_t value_;
};

// A memory DC, with a palette for palette kinds 1 (all black) and 2 (a grey ramp from
// white to black), over an attached display pixmap.
class CImagePort : public CSystemPort {
public:
    // A palette of more than 256 entries (depth above 8) or a grey ramp of one entry
    // (depth 0) cannot be made: both throw CSystemError.
    CImagePort(int32_t paletteKind, int32_t depth);
    CImagePort(const CImagePort&) = delete;
    CImagePort& operator=(const CImagePort&) = delete;
    ~CImagePort() override;

    HDC GetDC() override { return dc_; }
    void GetBounds(Rect& out) override;
    void GetLocalBounds(Rect& out) override;
    void SetOrigin(const Point& point) override;
    void RestoreOriginAndClip(const Point& point, const CRegion& region) override;
    // Called by the pixmap's AttachPort only.
    virtual void AttachPixmap(CDisplayPixmap* pixmap);
    virtual void GetPixmapBounds(Rect& out);
    virtual void SetPixmapBounds(const Rect& rect);
    virtual void SyncToPixmap();
    virtual void DetachDC();

    int32_t GetIndexDepth() const { return depth_; }
    int32_t GetPaletteKind() const { return paletteKind_; }
    platform::gdi::HPALETTE GetPalette() const { return palette_; }
    CDisplayPixmap* GetPixmap() const { return pixmap_; }

private:
    void Release();

    CDisplayPixmap* pixmap_ = nullptr;
    int32_t paletteKind_;
    int32_t depth_;
    HDC dc_ = nullptr;
    platform::gdi::HPALETTE palette_ = nullptr;
    platform::gdi::HGDIOBJ firstPalette_ = nullptr;
    platform::gdi::HGDIOBJ firstBitmap_ = nullptr;
};

// An offscreen image: an image port that owns its pixmap.
class CImage : public CImagePort {
public:
    CImage(int32_t paletteKind, int32_t depth, int32_t width, int32_t height);
    ~CImage() override;

    CDisplayPixmap& GetImagePixmap() { return pixmap_; }

private:
    CDisplayPixmap pixmap_;
};

}  // namespace Tarvik
