// Drawing ports: operations in the port's local coordinates over a device context that
// the concrete port supplies. The port never keeps the DC; every operation asks for it.
#pragma once

#include <cstdint>

#include "framework/core/CString.h"
#include "framework/graphics/CFont.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CRegion.h"

namespace Tarvik {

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

class CSystemPort : public CGraphicsPort {
public:
    CSystemPort();
    ~CSystemPort() override;

    virtual HDC GetDC() = 0;
    virtual void* GetNativeObject() { return nullptr; }
    virtual void GetBounds(Rect& out) = 0;
    virtual void GetLocalBounds(Rect& out) = 0;
    virtual Point Origin();
    virtual HDC GetDrawDC() { return GetDC(); }
    virtual void Reset();
    virtual void* GetExtension() { return nullptr; }
    virtual void SetExtension(void* /*extension*/) {}
    virtual bool SupportsFeature(uint32_t /*feature*/) { return false; }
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
    virtual HDC PrepareDC();
    virtual HDC SelectFillInk(const CInk& ink);
    virtual HDC SelectFramePen(const CPen& pen);
    virtual HDC SelectFillAndFrame(const CInk& ink, const CPen& pen);
    virtual HDC SelectBackInk(const CInk& ink);
    virtual HDC SelectFont(const CFont& font);
    virtual void SetPatternOrigin(int32_t x, int32_t y);
    virtual void ResetPatternOrigin();
    virtual void StrokeLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const CPen& pen);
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
    // Shapes, frames, regions and images are added in the following places.
    virtual CFontMetrics& GetFontMetricsOf(const CFont& font, CFontMetrics& out);
    virtual CFontMetrics& GetFontMetrics(CFontMetrics& out) { return GetFontMetricsOf(font_, out); }
    virtual int32_t MeasureTextWith(const CString& text, const CFont& font, uint32_t options);
    virtual int32_t MeasureText(const CString& text, uint32_t options) { return MeasureTextWith(text, font_, options); }
    virtual void MeasureTextBox(platform::gdi::Size& out, const CString& text, const CFont& font, int32_t width,
                                uint32_t options);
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
    virtual void Flush() {}

    void LocalRegionToDevice(CRegion& region);
    void DeviceRegionToLocal(CRegion& region);

    Point GetPenPosition() const { return penPosition_; }
    Point GetPatternOrigin() const { return patternOrigin_; }
    const CInk& GetFillInk() const { return fillInk_; }
    const CPen& GetFramePen() const { return framePen_; }
    const CInk& GetBackInk() const { return backInk_; }
    const CFont& GetFont() const { return font_; }

private:
    void SetTextColorByOptions(HDC dc, uint32_t options);

    Point penPosition_;
    Point patternOrigin_;
    CInk fillInk_;
    CPen framePen_;
    CInk backInk_;
    CFont font_;
};

// The candidate of a cut text keeping k of its characters, by truncation mode.
CString TruncationCandidate(const CString& text, uint32_t keep, int32_t mode, const CString& ellipsis);

}  // namespace Tarvik
