// Fill and frame paints: a colour, an 8 x 8 one-bit pattern or a pattern bitmap drawn
// with one of eight transfer modes. Like fonts, each is a handle to a shared record that
// owns its drawing-system objects; a change gives the changing handle its own record.
#pragma once

#include <cstdint>

#include "framework/core/SharedRecord.h"
#include "framework/graphics/CColor.h"
#include "platform/gdi/Gdi.h"

namespace Tarvik {

using platform::gdi::HBITMAP;
using platform::gdi::HBRUSH;
using platform::gdi::HDC;
using platform::gdi::HPEN;

// Square caps, mitred joins, drawn inside the frame.
constexpr uint32_t kGeometricPenStyle = 0x12106;
constexpr uint32_t kSolidPatternWord = 0xFFFFFFFF;
constexpr uint32_t kCheckerPatternWord = 0xAA55AA55;

int32_t TransferModeToROP2(int32_t transferMode);
// A copy of bitmap (null stays null); throws when it cannot be made.
HBITMAP DuplicateBitmap(HBITMAP bitmap);

class CBitmapPattern {
public:
    CBitmapPattern() = default;
    // Takes bitmap over.
    CBitmapPattern(HBITMAP bitmap, int32_t width, int32_t height) : bitmap_(bitmap), width_(width), height_(height) {}
    CBitmapPattern(const CBitmapPattern& other);
    CBitmapPattern& operator=(const CBitmapPattern& other);
    ~CBitmapPattern();

    HBITMAP GetBitmap() const { return bitmap_; }
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }

private:
    HBITMAP bitmap_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// What inks and pens share: the paint and the objects and settings made from it.
struct CPaintRecord : SharedCount {
    // Deletes the brush and pen.
    ~CPaintRecord();

    CColor foreColor{0};
    CColor backColor{0xFFFFFF};
    uint32_t pattern0 = kSolidPatternWord;
    uint32_t pattern1 = kSolidPatternWord;
    CBitmapPattern patternBitmap;
    int32_t width = 1;
    int32_t height = 1;
    int32_t transferMode = 0;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    uint32_t foreColorRef = 0;
    uint32_t backColorRef = 0;
    int32_t rop2 = 0;
    int32_t bkMode = 0;
    bool onePattern = false;
    bool cosmetic = false;
    uint16_t patternWidth = 8;
    uint16_t patternHeight = 8;
};

class CPen;

class CInk {
public:
    static CInk CInkWithMode(int32_t transferMode);
    static CInk CInkFromColor(const CColor& color, int32_t transferMode);
    static CInk CInkFromPattern(uint32_t pattern0, uint32_t pattern1, int32_t transferMode);
    static CInk CInkFromBitmapPattern(const CBitmapPattern& pattern, int32_t transferMode);

    CInk(const CInk& other);
    CInk& operator=(const CInk& other);
    ~CInk();

    void SetColor(const CColor& color);
    // Selects the brush and pen and the ink's colours and modes; answers dc.
    HDC ApplyTo(HDC dc) const;
    // The ink's brush with pen's outline; the pen's colours win only for a one-bit
    // pattern pen over an ink without one.
    static HDC ApplyWithPen(const CInk& ink, HDC dc, const CPen& pen);

    const CPaintRecord& Record() const { return *record_; }
    bool SharesRecordWith(const CInk& other) const { return record_.SharesWith(other.record_); }

private:
    explicit CInk(CPaintRecord* record);
    void MakeUnique();

    SharedRecord<CPaintRecord> record_;
};

class CPen {
public:
    static CPen CPenWithMode(int32_t width, int32_t height, int32_t transferMode);
    static CPen CPenFromColor(const CColor& color, int32_t width, int32_t height, int32_t transferMode);
    static CPen CPenFromPattern(uint32_t pattern0, uint32_t pattern1, int32_t width, int32_t height,
                                int32_t transferMode);
    static CPen CPenFromBitmapPattern(const CBitmapPattern& pattern, int32_t width, int32_t height,
                                      int32_t transferMode);

    CPen(const CPen& other);
    CPen& operator=(const CPen& other);
    ~CPen();

    // Selects the null brush, the pen and the pen's colours and modes; answers dc.
    HDC ApplyTo(HDC dc) const;

    const CPaintRecord& Record() const { return *record_; }
    bool SharesRecordWith(const CPen& other) const { return record_.SharesWith(other.record_); }

private:
    explicit CPen(CPaintRecord* record);

    SharedRecord<CPaintRecord> record_;
};

}  // namespace Tarvik
