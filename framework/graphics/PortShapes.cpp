// The shape, frame, region and image operations keep their places in the port's table;
// they draw nothing yet.
#include "framework/graphics/CSystemPort.h"

namespace Tarvik {

CInk CSystemPort::InvertInk()
{
    return CInk::CInkFromColor(CColor{0}, 6);
}

void CSystemPort::DrawRect(const Rect&, const CInk*, const CPen*, const CInk*) {}
void CSystemPort::DrawOval(const Rect&, const CInk*, const CPen*, const CInk*) {}
void CSystemPort::DrawRoundRect(const Rect&, const CInk*, const CPen*, const CInk*, int32_t, int32_t) {}
void CSystemPort::DrawRegion(const CRegion&, const CInk*, const CPen*, const CInk*) {}
void CSystemPort::FrameRectEdges(const Rect&, const Rect&, const CInk*, const CInk*, const CInk*, const CInk*,
                                 const CInk*, const CInk*, const CInk*, const CInk*)
{
}
void CSystemPort::FrameRectBevel(const Rect&, const Rect&, const CInk*, const CInk*, const CInk*, const CInk*, bool) {}
void CSystemPort::FrameRectWidths(const Rect&, const Rect&, const CInk&) {}
void CSystemPort::DrawIcon(platform::gdi::HICON, const Rect&) {}
void CSystemPort::DrawIconAligned(platform::gdi::HICON, const Point&, double, double, double (*)(double)) {}
void CSystemPort::DrawPicture(const CPicture&, const Rect&) {}
void CSystemPort::DrawPictureAligned(const CPicture&, const Point&, double, double, double (*)(double)) {}
void CSystemPort::DrawPictureScaled(const CPicture&, const Rect&, const CInk&, bool) {}
void CSystemPort::DrawPictureScaledAligned(const CPicture&, const Point&, const CInk&, bool, double, double,
                                           double (*)(double))
{
}
void CSystemPort::DrawBitmap(platform::gdi::HBITMAP, const Rect&) {}
void CSystemPort::DrawBitmapAligned(platform::gdi::HBITMAP, const Point&, double, double, double (*)(double)) {}
void CSystemPort::DrawPixmap(const CMemoryPixmap&, const Rect&, const Rect&) {}
void CSystemPort::DrawPixmapScaled(const CMemoryPixmap&, const Rect&, const Rect&, const CInk&, uint8_t) {}
void CSystemPort::DrawObject(CDrawable&) {}
void CSystemPort::ScrollRect(const Rect&, int32_t, int32_t, CRegion&) {}
void CSystemPort::CopyFromPort(CSystemPort&, const Rect&, const Rect&) {}

}  // namespace Tarvik
