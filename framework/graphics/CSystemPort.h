// Drawing ports: operations in the port's local coordinates over a device context that
// the concrete port supplies. The port never keeps the DC; every operation asks for it.
#pragma once

#include <cstdint>

#include "framework/core/CString.h"
#include "framework/graphics/CFont.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CRegion.h"

namespace Tarvik {

class CMemoryPixmap;
class CPicture;
class CSystemPort;

// Anything that draws itself on a port when handed to DrawObject.
class CDrawable {
public:
    virtual ~CDrawable() = default;
    // DrawObject passes itself here and neither saves nor restores the port's state around the
    // call, so whatever inks, pens, fonts or origins the object changes stay changed unless it
    // puts them back.
    virtual void Draw(CSystemPort* port) = 0;
};

// Width and height stay negative until the first aligned drawing reads them.
struct CIconRecord {
    // A bare handle: the struct has no destructor, so a copy shares the icon and dropping the
    // record does not destroy it.
    platform::gdi::HICON icon = nullptr;
    // DrawIconAligned measures the icon only while both extents are negative and stores the result
    // here. An icon that cannot be read is stored as 0 by 0 and so is not measured again. After
    // putting another handle in the record, set both back to -1, or the old size places the new
    // icon.
    int32_t width = -1;
    int32_t height = -1;
};

// Nothing fills the extents from the handle: DrawBitmapAligned places by them as they stand, so at
// the default 0 by 0 it gets an empty rectangle. DrawBitmap ignores them and asks the handle
// itself for the source size.
struct CBitmapRecord {
    platform::gdi::HBITMAP bitmap = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

class CGraphicsPort {
public:
    virtual ~CGraphicsPort() = default;
};

struct CFontMetrics {
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t externalLeading = 0;
    int32_t maxCharWidth = 0;
};

// The caller's first two words stay untouched.
struct CPortState {
    uint32_t callerWords[2] = {};
    platform::gdi::HBRUSH brush = nullptr;
    platform::gdi::HPEN pen = nullptr;
    platform::gdi::HFONT font = nullptr;
    uint32_t textColor = 0;
    uint32_t backColor = 0;
    int32_t brushOriginX = 0;
    int32_t brushOriginY = 0;
    int32_t rop2 = 0;
    int32_t bkMode = 0;
};

// Separate bits, joined with |: kTextDisabled and kTextWrap together are 0x06. A new option needs
// an unused bit.
enum : uint32_t {
    kTextDisabled = 0x02,
    kTextWrap = 0x04,
    kTextFillColor = 0x08,
    kTextPenColor = 0x10,
    kTextMnemonic = 0x20,
    kTextHideMnemonic = 0x40,
};

// The system's grey-text colour, used for disabled text until the drawing tools supply it.
constexpr platform::gdi::COLORREF kGrayTextColor = platform::gdi::Rgb(0x6D, 0x6D, 0x6D);

// A concrete port must supply GetDC, GetBounds and GetLocalBounds. The Fill, Frame, Paint, Erase
// and Invert shorthands end in DrawRect, DrawOval, DrawRoundRect or DrawRegion, so overriding one
// of those four changes its whole family. Names with With take their tools from the caller; the
// plain ones use the tools stored in the port.
class CSystemPort : public CGraphicsPort {
public:
    CSystemPort();
    ~CSystemPort() override;

    // The shape and picture drawing reaches this through PrepareDC or a Select method.
    // CopyFromPort is different: it calls GetDC directly on the port it reads from, so that port
    // gets no preparation first.
    virtual HDC GetDC() = 0;
    virtual void* GetNativeObject() { return nullptr; }
    virtual void GetBounds(Rect& out) = 0;
    virtual void GetLocalBounds(Rect& out) = 0;
    virtual Point Origin();
    virtual HDC GetDrawDC() { return GetDC(); }
    virtual void Reset();
    virtual void* GetExtension() { return nullptr; }
    // By default the pointer is dropped and GetExtension goes on returning null; a port that
    // carries an extension has to override both.
    virtual void SetExtension(void* /*extension*/) {}
    virtual bool SupportsFeature(uint32_t /*feature*/) { return false; }
    // Colour and indexed are not opposites: at depth 8 both hold, at depth 1 only IsIndexed, at 32
    // only IsColor. Both go through the virtual GetDepth, so overriding that one is enough to keep
    // them in step.
    virtual bool IsColor() { return GetDepth() > 1; }
    virtual bool IsIndexed() { return GetDepth() < 9; }
    virtual int32_t GetDepth() { return 32; }
    virtual void GetOrigin(Point& out);
    virtual void SetOrigin(const Point& point);
    virtual void OffsetOrigin(const Point& delta);
    virtual void UnoffsetOrigin(const Point& delta);
    virtual void ResetOrigin();
    virtual void GetClip(CRegion& out);
    virtual void SetClip(const CRegion& region);
    virtual void ResetClip();
    virtual void SaveOriginAndClip(Point& point, CRegion& region);
    virtual void RestoreOriginAndClip(const Point& point, const CRegion& region);
    virtual void ResetOriginAndClip();
    virtual void SaveState(CPortState& state);
    virtual void RestoreState(const CPortState& state);
    // Used where no ink or pen is needed: icons, bitmaps, pixmaps, scrolling and copies between
    // ports. Those callers set the stretch mode and draw on the returned DC without testing it for
    // null.
    virtual HDC PrepareDC();
    // Each Select method returns the DC that the shape is then drawn on. DrawOval and
    // DrawRoundRect make one and the same GDI call for fill, frame, both or back, so what shows
    // depends wholly on the pen and brush these methods leave selected.
    virtual HDC SelectFillInk(const CInk& ink);
    virtual HDC SelectFramePen(const CPen& pen);
    virtual HDC SelectFillAndFrame(const CInk& ink, const CPen& pen);
    virtual HDC SelectBackInk(const CInk& ink);
    virtual HDC SelectFont(const CFont& font);
    virtual void SetPatternOrigin(int32_t x, int32_t y);
    virtual void ResetPatternOrigin();
    virtual void StrokeLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const CPen& pen);
    // The point forms only unpack their argument, so a port that changes pen movement or lines
    // needs to override the coordinate forms alone.
    virtual void MoveToPoint(const Point& point) { MoveTo(point.x, point.y); }
    virtual void MoveTo(int32_t x, int32_t y);
    virtual void LineToPoint(const Point& point) { LineTo(point.x, point.y); }
    virtual void LineTo(int32_t x, int32_t y);
    virtual void LineByPoint(const Point& delta) { LineBy(delta.x, delta.y); }
    virtual void LineBy(int32_t dx, int32_t dy);
    virtual void DrawLineBetweenWith(const Point& p1, const Point& p2, const CPen& pen)
    {
        DrawLineWith(p1.x, p1.y, p2.x, p2.y, pen);
    }
    virtual void DrawLineWith(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const CPen& pen);
    virtual void DrawLineBetween(const Point& p1, const Point& p2) { DrawLine(p1.x, p1.y, p2.x, p2.y); }
    virtual void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Null tools choose the work: fill and frame together, else fill, else frame, and back only
    // when both others are null. A fill or back ink with transferMode 0 is laid down with its
    // brush; another mode goes through a region, since a plain brush fill would ignore the DC's
    // mix mode. With all three null nothing is drawn.
    virtual void DrawRect(const Rect& shape, const CInk* fill, const CPen* frame, const CInk* back);
    virtual void FillRectWith(const Rect& shape, const CInk& ink) { DrawRect(shape, &ink, nullptr, nullptr); }
    // The address is that of the port's own member, so SelectFillInk can be handed fillInk_ itself
    // and has to cope with storing an ink onto itself. The same holds for framePen_ and backInk_
    // in the other plain forms.
    virtual void FillRect(const Rect& shape) { DrawRect(shape, &fillInk_, nullptr, nullptr); }
    virtual void FrameRectWith(const Rect& shape, const CPen& pen) { DrawRect(shape, nullptr, &pen, nullptr); }
    virtual void FrameRect(const Rect& shape) { DrawRect(shape, nullptr, &framePen_, nullptr); }
    virtual void PaintRectWith(const Rect& shape, const CInk& ink, const CPen& pen)
    {
        DrawRect(shape, &ink, &pen, nullptr);
    }
    virtual void PaintRect(const Rect& shape) { DrawRect(shape, &fillInk_, &framePen_, nullptr); }
    virtual void EraseRectWith(const Rect& shape, const CInk& ink) { DrawRect(shape, nullptr, nullptr, &ink); }
    virtual void EraseRect(const Rect& shape) { DrawRect(shape, nullptr, nullptr, &backInk_); }
    // The ink is a local copy because DrawRect takes a pointer, which has to stay valid for the
    // whole call.
    virtual void InvertRect(const Rect& shape)
    {
        const CInk invert = InvertInk();
        DrawRect(shape, &invert, nullptr, nullptr);
    }
    // Under a cosmetic frame pen the rectangle goes to Ellipse as given. In the other cases, with
    // no frame too, left and top move out by one: (0, 0, 10, 10) is drawn as (-1, -1, 10, 10).
    virtual void DrawOval(const Rect& shape, const CInk* fill, const CPen* frame, const CInk* back);
    virtual void FillOvalWith(const Rect& shape, const CInk& ink) { DrawOval(shape, &ink, nullptr, nullptr); }
    virtual void FillOval(const Rect& shape) { DrawOval(shape, &fillInk_, nullptr, nullptr); }
    virtual void FrameOvalWith(const Rect& shape, const CPen& pen) { DrawOval(shape, nullptr, &pen, nullptr); }
    virtual void FrameOval(const Rect& shape) { DrawOval(shape, nullptr, &framePen_, nullptr); }
    virtual void PaintOvalWith(const Rect& shape, const CInk& ink, const CPen& pen)
    {
        DrawOval(shape, &ink, &pen, nullptr);
    }
    virtual void PaintOval(const Rect& shape) { DrawOval(shape, &fillInk_, &framePen_, nullptr); }
    virtual void EraseOvalWith(const Rect& shape, const CInk& ink) { DrawOval(shape, nullptr, nullptr, &ink); }
    virtual void EraseOval(const Rect& shape) { DrawOval(shape, nullptr, nullptr, &backInk_); }
    virtual void InvertOval(const Rect& shape)
    {
        const CInk invert = InvertInk();
        DrawOval(shape, &invert, nullptr, nullptr);
    }
    // A negative corner width counts as 0 and a negative corner height takes the width. Each is
    // then reduced by one, but not below 0: corners of 8 and -1 become 8 and 8, and RoundRect gets
    // 7 and 7.
    virtual void DrawRoundRect(const Rect& shape, const CInk* fill, const CPen* frame, const CInk* back,
                               int32_t cornerWidth, int32_t cornerHeight);
    virtual void FillRoundRectWith(const Rect& shape, const CInk& ink, int32_t cornerWidth, int32_t cornerHeight)
    {
        DrawRoundRect(shape, &ink, nullptr, nullptr, cornerWidth, cornerHeight);
    }
    virtual void FillRoundRect(const Rect& shape, int32_t cornerWidth, int32_t cornerHeight)
    {
        DrawRoundRect(shape, &fillInk_, nullptr, nullptr, cornerWidth, cornerHeight);
    }
    virtual void FrameRoundRectWith(const Rect& shape, const CPen& pen, int32_t cornerWidth, int32_t cornerHeight)
    {
        DrawRoundRect(shape, nullptr, &pen, nullptr, cornerWidth, cornerHeight);
    }
    virtual void FrameRoundRect(const Rect& shape, int32_t cornerWidth, int32_t cornerHeight)
    {
        DrawRoundRect(shape, nullptr, &framePen_, nullptr, cornerWidth, cornerHeight);
    }
    virtual void PaintRoundRectWith(const Rect& shape, const CInk& ink, const CPen& pen, int32_t cornerWidth,
                                    int32_t cornerHeight)
    {
        DrawRoundRect(shape, &ink, &pen, nullptr, cornerWidth, cornerHeight);
    }
    virtual void PaintRoundRect(const Rect& shape, int32_t cornerWidth, int32_t cornerHeight)
    {
        DrawRoundRect(shape, &fillInk_, &framePen_, nullptr, cornerWidth, cornerHeight);
    }
    virtual void EraseRoundRectWith(const Rect& shape, const CInk& ink, int32_t cornerWidth, int32_t cornerHeight)
    {
        DrawRoundRect(shape, nullptr, nullptr, &ink, cornerWidth, cornerHeight);
    }
    virtual void EraseRoundRect(const Rect& shape, int32_t cornerWidth, int32_t cornerHeight)
    {
        DrawRoundRect(shape, nullptr, nullptr, &backInk_, cornerWidth, cornerHeight);
    }
    virtual void InvertRoundRect(const Rect& shape, int32_t cornerWidth, int32_t cornerHeight)
    {
        const CInk invert = InvertInk();
        DrawRoundRect(shape, &invert, nullptr, nullptr, cornerWidth, cornerHeight);
    }
    // Unlike the other shapes this does not use SelectForShape. The fill is painted first and the
    // frame pen selected afterwards, so the frame lies on top. FrameRgn takes its brush and its
    // thickness on each axis from the pen's record.
    virtual void DrawRegion(const CRegion& shape, const CInk* fill, const CPen* frame, const CInk* back);
    virtual void FillRegionWith(const CRegion& shape, const CInk& ink) { DrawRegion(shape, &ink, nullptr, nullptr); }
    virtual void FillRegion(const CRegion& shape) { DrawRegion(shape, &fillInk_, nullptr, nullptr); }
    virtual void FrameRegionWith(const CRegion& shape, const CPen& pen) { DrawRegion(shape, nullptr, &pen, nullptr); }
    virtual void FrameRegion(const CRegion& shape) { DrawRegion(shape, nullptr, &framePen_, nullptr); }
    virtual void PaintRegionWith(const CRegion& shape, const CInk& ink, const CPen& pen)
    {
        DrawRegion(shape, &ink, &pen, nullptr);
    }
    virtual void PaintRegion(const CRegion& shape) { DrawRegion(shape, &fillInk_, &framePen_, nullptr); }
    virtual void EraseRegionWith(const CRegion& shape, const CInk& ink) { DrawRegion(shape, nullptr, nullptr, &ink); }
    virtual void EraseRegion(const CRegion& shape) { DrawRegion(shape, nullptr, nullptr, &backInk_); }
    virtual void InvertRegion(const CRegion& shape)
    {
        const CInk invert = InvertInk();
        DrawRegion(shape, &invert, nullptr, nullptr);
    }
    // Inks for the left edge, top-left corner, top edge, top-right corner, right edge,
    // bottom-right corner, bottom edge and bottom-left corner; null ones are skipped.
    virtual void FrameRectEdges(const Rect& rect, const Rect& widths, const CInk* left, const CInk* topLeft,
                                const CInk* top, const CInk* topRight, const CInk* right, const CInk* bottomRight,
                                const CInk* bottom, const CInk* bottomLeft);
    // The four bands run the full length of their sides and overlap at the corners, so the paint
    // order decides who owns them. With cornersToTopLeft the order is bottom, right, top, left:
    // left takes both its corners and top keeps the top-right one. Otherwise it is top, left,
    // bottom, right. A null ink skips its band and leaves the corner to its neighbour.
    virtual void FrameRectBevel(const Rect& rect, const Rect& widths, const CInk* left, const CInk* top,
                                const CInk* right, const CInk* bottom, bool cornersToTopLeft);
    // The widths are four thicknesses, not a rectangle. The inner area is subtracted from the
    // outer and the ring filled in one go, so no corner is painted twice, which would show with a
    // mixing ink. A rectangle (0, 0, 100, 50) with widths 2, 3, 4, 5 leaves (2, 3, 96, 45) free.
    virtual void FrameRectWidths(const Rect& rect, const Rect& widths, const CInk& ink);
    virtual CFontMetrics& GetFontMetricsOf(const CFont& font, CFontMetrics& out);
    virtual CFontMetrics& GetFontMetrics(CFontMetrics& out) { return GetFontMetricsOf(font_, out); }
    virtual int32_t MeasureTextWith(const CString& text, const CFont& font, uint32_t options);
    virtual int32_t MeasureText(const CString& text, uint32_t options) { return MeasureTextWith(text, font_, options); }
    virtual void MeasureTextBox(platform::gdi::Size& out, const CString& text, const CFont& font, int32_t width,
                                uint32_t options);
    // The string is taken by non-const reference, so a caller who still needs the full text has to
    // keep a copy.
    virtual void TruncateTextWith(CString& text, const CFont& font, int32_t width, int32_t mode, uint32_t options);
    virtual void TruncateText(CString& text, int32_t width, int32_t mode, uint32_t options)
    {
        TruncateTextWith(text, font_, width, mode, options);
    }
    virtual void DrawTextClippedWith(const CString& text, const Rect& rect, const CFont& font, int32_t hAlign,
                                     int32_t vAlign, uint32_t options);
    virtual void DrawTextClipped(const CString& text, const Rect& rect, int32_t hAlign, int32_t vAlign,
                                 uint32_t options)
    {
        DrawTextClippedWith(text, rect, font_, hAlign, vAlign, options);
    }
    virtual void DrawTextWith(const CString& text, const Point& point, const CFont& font, int32_t hAlign,
                              int32_t vAlign, uint32_t options);
    virtual void DrawText(const CString& text, const Point& point, int32_t hAlign, int32_t vAlign, uint32_t options)
    {
        DrawTextWith(text, point, font_, hAlign, vAlign, options);
    }
    virtual void DrawTextInBoxWith(const CString& text, const Rect& rect, const CFont& font, const CInk& backInk,
                                   int32_t hAlign, uint32_t options);
    virtual void DrawTextInBoxWithFont(const CString& text, const Rect& rect, const CFont& font, int32_t hAlign,
                                       uint32_t options)
    {
        DrawTextInBoxWith(text, rect, font, backInk_, hAlign, options);
    }
    virtual void DrawTextInBox(const CString& text, const Rect& rect, int32_t hAlign, uint32_t options)
    {
        DrawTextInBoxWith(text, rect, font_, backInk_, hAlign, options);
    }
    virtual void DrawIcon(const CIconRecord& icon, const Rect& rect);
    // The record is not const because the measured size is stored in it. The fractions say which
    // point of the icon lands on the anchor: 32 by 32 at (100, 100) with 0.5 and 0.5 fills (84,
    // 84, 116, 116).
    virtual void DrawIconAligned(CIconRecord& icon, const Point& anchor, double fx, double fy,
                                 double (*rounding)(double));
    // A picture without a pixmap draws nothing. The source is the pixmap's own Bounds, which need
    // not start at (0, 0).
    virtual void DrawPicture(const CPicture& picture, const Rect& rect);
    virtual void DrawPictureAligned(const CPicture& picture, const Point& anchor, double fx, double fy,
                                    double (*rounding)(double));
    virtual void DrawPictureScaled(const CPicture& picture, const Rect& rect, const CInk& ink, bool invert);
    virtual void DrawPictureScaledAligned(const CPicture& picture, const Point& anchor, const CInk& ink, bool invert,
                                          double fx, double fy, double (*rounding)(double));
    // The bitmap is selected into a temporary memory DC for the copy; the DC's first object is
    // selected back before the DC is deleted, so that the bitmap is not left selected in it.
    virtual void DrawBitmap(const CBitmapRecord& bitmap, const Rect& rect);
    virtual void DrawBitmapAligned(const CBitmapRecord& bitmap, const Point& anchor, double fx, double fy,
                                   double (*rounding)(double));
    // Only 8-bit pixmaps of one to four planes are drawn: grey, grey with alpha, RGB, or RGB with
    // alpha. They are converted at source size into a scratch image of the drawing tools, which
    // the blend then stretches. Per-pixel alpha is switched on for two and four planes alone,
    // whose colours AlphaBlend needs premultiplied.
    virtual void DrawPixmap(const CMemoryPixmap& pixmap, const Rect& sourceRect, const Rect& destRect);
    // Paints the ink through the pixmap's last plane. That plane is scaled to the destination size
    // as a mask, inverted if asked, and multiplied into a scratch image already filled with the
    // ink; the final blend then runs at equal size, with no second scaling.
    virtual void DrawPixmapScaled(const CMemoryPixmap& pixmap, const Rect& sourceRect, const Rect& destRect,
                                  const CInk& ink, uint8_t invert);
    virtual void DrawObject(CDrawable& object);
    // The rectangle is both the area that moves and its clip. ScrollDC writes the uncovered area
    // into updateRegion, replacing what it held, and the region is then shifted by Origin().
    virtual void ScrollRect(const Rect& rect, int32_t dx, int32_t dy, CRegion& updateRegion);
    virtual void CopyFromPort(CSystemPort& port, const Rect& sourceRect, const Rect& destRect);
    virtual void Flush() {}

    void LocalRegionToDevice(CRegion& region);
    void DeviceRegionToLocal(CRegion& region);

    Point GetPenPosition() const { return penPosition_; }
    Point GetPatternOrigin() const { return patternOrigin_; }
    // These getters return references to the live members: copy the value before selecting another
    // tool if the old one is to be put back.
    const CInk& GetFillInk() const { return fillInk_; }
    const CPen& GetFramePen() const { return framePen_; }
    const CInk& GetBackInk() const { return backInk_; }
    const CFont& GetFont() const { return font_; }

protected:
    // The drawing tools' invert ink: black under exclusive or.
    static CInk InvertInk();
    // Returns which tools were chosen. When all three are null, dc is left as it was, so callers
    // test the result before they draw.
    int32_t SelectForShape(const CInk* fill, const CPen* frame, const CInk* back, HDC& dc);

private:
    void SetTextColorByOptions(HDC dc, uint32_t options);

    Point penPosition_;
    Point patternOrigin_;
    // These four serve the calls that name no tool of their own, such as FillRect, FrameRect,
    // EraseRect and MeasureText.
    CInk fillInk_;
    CPen framePen_;
    CInk backInk_;
    CFont font_;
};

// The candidate of a cut text keeping k of its characters, by truncation mode.
CString TruncationCandidate(const CString& text, uint32_t keep, int32_t mode, const CString& ellipsis);

}  // namespace Tarvik
