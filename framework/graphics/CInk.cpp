/*
 * Turns descriptions of inks and pens into GDI brushes and pens and selects them into device
 * contexts. Each factory fills a new record, RealizePaint makes the GDI objects and derived
 * colours and modes from it, and the handle then shares that record with its copies. The apply
 * methods read only those derived values, so a change to a paint field takes effect only once
 * RealizePaint has run again. SetColor shows the needed order: get a record of one's own, change
 * it, realize it.
 */
#include "framework/graphics/CInk.h"

#include <memory>

#include "framework/core/CException.h"

namespace Tarvik {

namespace gdi = platform::gdi;

namespace {

// Takes the handle by reference and leaves it null, so deleting twice does nothing and
// RealizePaint can tell by null that an object still has to be made.
void DeletePaintObject(gdi::HGDIOBJ& object)
{
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    if (object != nullptr)
        (void)gdi::DeleteObject(object);
    object = nullptr;
}

// A plain pen carries only brush.color, so callers allow it for solid paints alone. Width 1 then
// gives the plain pen and width 2 a geometric one; a geometric pen of negative width is made with
// width 0.
HPEN MakePaintPen(const gdi::LogBrush& brush, int32_t width, bool allowCosmetic, bool& cosmetic)
{
    cosmetic = false;
    if (allowCosmetic && width < 2) {
        cosmetic = true;
        return gdi::CreatePen(gdi::kPsSolid, width, brush.color);
    }
    return gdi::ExtCreatePen(kGeometricPenStyle, static_cast<uint32_t>(width < 0 ? 0 : width), brush, 0, nullptr);
}

// The eight pattern rows as a word-aligned monochrome bitmap. Bytes are inverted so
// that set pattern bits take the text (fore) colour.
HBITMAP MakeOneBitPattern(uint32_t pattern0, uint32_t pattern1)
{
    // Each row takes two bytes because CreateBitmap wants word-aligned rows; the odd bytes stay 0
    // as padding.
    uint8_t rows[16] = {};
    for (int i = 0; i < 4; ++i) {
        // The highest byte is the top row: 0xAA55AA55 gives 0xAA for row 0, stored inverted as
        // 0x55, and 0x55 for row 1, stored as 0xAA. pattern1 fills rows 4 to 7 the same way.
        rows[2 * i] = static_cast<uint8_t>(~(pattern0 >> (24 - 8 * i)));
        rows[2 * (i + 4)] = static_cast<uint8_t>(~(pattern1 >> (24 - 8 * i)));
    }
    return gdi::CreateBitmap(8, 8, 1, 1, rows);
}

// Brush and pen of the record's paint. A pen asks for a pen of its width, made first;
// an ink for a one-pixel geometric pen.
void RealizePaint(CPaintRecord& r, bool isPen)
{
    // A record may be realized again after a colour change, so its old objects go first; the null
    // handles also drive the solid fallback at the end.
    DeletePaintObject(r.brush);
    DeletePaintObject(r.pen);
    r.foreColorRef = r.foreColor.ToCOLORREF();
    r.backColorRef = r.backColor.ToCOLORREF();
    r.rop2 = TransferModeToROP2(r.transferMode);
    r.bkMode = gdi::kOpaque;
    r.onePattern = false;
    r.cosmetic = false;
    const int32_t penWidth = isPen ? r.width : 1;
    gdi::LogBrush solid{gdi::kBsSolid, r.foreColorRef, 0};
    auto makeBoth = [&](const gdi::LogBrush& lb, bool allowCosmetic) {
        if (isPen) {
            r.pen = MakePaintPen(lb, penWidth, allowCosmetic, r.cosmetic);
            r.brush = gdi::CreateBrushIndirect(lb);
        } else {
            r.brush = gdi::CreateBrushIndirect(lb);
            bool unused = false;
            r.pen = MakePaintPen(lb, penWidth, false, unused);
        }
    };
    // A pattern bitmap wins over the pattern words. It stays owned by patternBitmap and is not
    // deleted here.
    if (HBITMAP bitmap = r.patternBitmap.GetBitmap()) {
        makeBoth({gdi::kBsPattern, r.foreColorRef, reinterpret_cast<uintptr_t>(bitmap)}, false);
        r.patternWidth = static_cast<uint16_t>(r.patternBitmap.GetWidth());
        r.patternHeight = static_cast<uint16_t>(r.patternBitmap.GetHeight());
    } else if (r.pattern0 != kSolidPatternWord || r.pattern1 != kSolidPatternWord) {
        r.onePattern = true;
        // This bitmap is needed only while the brush and pen are made, so it is deleted within the
        // block.
        if (HBITMAP bits = MakeOneBitPattern(r.pattern0, r.pattern1)) {
            makeBoth({gdi::kBsPattern, r.foreColorRef, reinterpret_cast<uintptr_t>(bits)}, false);
            // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
            (void)gdi::DeleteObject(bits);
        }
        r.patternWidth = r.patternHeight = 8;
    } else {
        makeBoth(solid, isPen);
        r.patternWidth = r.patternHeight = 8;
    }
    // Where a pattern object could not be made, a solid one in the fore colour takes its place.
    if (r.pen == nullptr)
        r.pen = MakePaintPen(solid, penWidth, isPen, r.cosmetic);
    if (r.brush == nullptr)
        r.brush = gdi::CreateBrushIndirect(solid);
}

// Copies the description only. Brush and pen stay null, since two records holding the same handles
// would both delete them, so the caller must run RealizePaint on the result before drawing with
// it.
CPaintRecord* CopyPaintRecord(const CPaintRecord& from)
{
    auto r = std::make_unique<CPaintRecord>();
    r->foreColor = from.foreColor;
    r->backColor = from.backColor;
    r->pattern0 = from.pattern0;
    r->pattern1 = from.pattern1;
    r->transferMode = from.transferMode;
    r->width = from.width;
    r->height = from.height;
    // Assigning the pattern duplicates its bitmap and may throw; r then frees the half-filled
    // record.
    r->patternBitmap = from.patternBitmap;
    return r.release();
}

// Colours and modes come as separate records because ApplyWithPen may take the colours from the
// pen while the modes stay the ink's.
void SetPaintColours(HDC dc, const CPaintRecord& colours, const CPaintRecord& modes)
{
    gdi::SetTextColor(dc, colours.foreColorRef);
    gdi::SetBkColor(dc, colours.backColorRef);
    gdi::SetROP2(dc, modes.rop2);
    gdi::SetBkMode(dc, modes.bkMode);
}

// setup must run before RealizePaint, which reads what it stored; fields it leaves alone keep the
// record's defaults. The caller takes over the returned record.
template <typename Setup>
CPaintRecord* NewRealizedPaint(bool isPen, Setup setup)
{
    auto r = std::make_unique<CPaintRecord>();
    setup(*r);
    RealizePaint(*r, isPen);
    return r.release();
}

}  // namespace

CPaintRecord::~CPaintRecord()
{
    DeletePaintObject(brush);
    DeletePaintObject(pen);
}

// Mode 0 and every number not listed draw as a plain copy. Modes 1 and 7 share one operation, as
// do 3 and 5.
int32_t TransferModeToROP2(int32_t transferMode)
{
    switch (transferMode) {
        case 1:
        case 7: return gdi::kR2MergePen;
        case 2: return gdi::kR2NotXorPen;
        case 3:
        case 5: return gdi::kR2MergeNotPen;
        case 4: return gdi::kR2NotCopyPen;
        case 6: return gdi::kR2XorPen;
        default: return gdi::kR2CopyPen;
    }
}

HBITMAP DuplicateBitmap(HBITMAP bitmap)
{
    if (bitmap == nullptr)
        return nullptr;
    HBITMAP copy = static_cast<HBITMAP>(gdi::CopyImage(bitmap, gdi::kImageBitmap, 0, 0, gdi::kLrCopyReturnOrg));
    if (copy == nullptr) {
        // Read at once, before another call can change it. A failure that left no code is reported
        // as 14, so the thrown error is not 0.
        const uint32_t error = GetLastError();
        ThrowSystemError(error != 0 ? error : 14);
    }
    return copy;
}

CBitmapPattern::CBitmapPattern(const CBitmapPattern& other)
    : bitmap_(DuplicateBitmap(other.bitmap_)), width_(other.width_), height_(other.height_)
{
}

CBitmapPattern& CBitmapPattern::operator=(const CBitmapPattern& other)
{
    if (this == &other)
        return *this;
    // Made before the old bitmap is deleted: if duplicating throws, this pattern keeps its bitmap
    // and size.
    HBITMAP copy = DuplicateBitmap(other.bitmap_);
    DeletePaintObject(bitmap_);
    bitmap_ = copy;
    width_ = other.width_;
    height_ = other.height_;
    return *this;
}

CBitmapPattern::~CBitmapPattern()
{
    DeletePaintObject(bitmap_);
}

CInk::CInk(CPaintRecord* record) : record_(record) {}

CInk CInk::CInkWithMode(int32_t transferMode)
{
    return CInk(NewRealizedPaint(false, [&](CPaintRecord& r) { r.transferMode = transferMode; }));
}

CInk CInk::CInkFromColor(const CColor& color, int32_t transferMode)
{
    return CInk(NewRealizedPaint(false, [&](CPaintRecord& r) {
        r.foreColor = color;
        r.transferMode = transferMode;
    }));
}

// Two words of all ones count as no pattern and give a solid ink.
CInk CInk::CInkFromPattern(uint32_t pattern0, uint32_t pattern1, int32_t transferMode)
{
    return CInk(NewRealizedPaint(false, [&](CPaintRecord& r) {
        r.pattern0 = pattern0;
        r.pattern1 = pattern1;
        r.transferMode = transferMode;
    }));
}

// A pattern without a bitmap gives a solid ink, because the pattern words keep their solid
// default.
CInk CInk::CInkFromBitmapPattern(const CBitmapPattern& pattern, int32_t transferMode)
{
    return CInk(NewRealizedPaint(false, [&](CPaintRecord& r) {
        r.patternBitmap = pattern;
        r.transferMode = transferMode;
    }));
}

CInk::CInk(const CInk& other) = default;
CInk& CInk::operator=(const CInk& other) = default;
CInk::~CInk() = default;

// The new record has no brush or pen yet, so the caller must realize it, as SetColor does.
void CInk::MakeUnique()
{
    if (!record_.IsShared())
        return;
    record_.Adopt(CopyPaintRecord(*record_));
}

void CInk::SetColor(const CColor& color)
{
    MakeUnique();
    record_->foreColor = color;
    RealizePaint(*record_, false);
}

// The selected objects still belong to the record, which must outlive their use in dc. The objects
// selected before are not handed back.
HDC CInk::ApplyTo(HDC dc) const
{
    gdi::SelectObject(dc, record_->brush);
    gdi::SelectObject(dc, record_->pen);
    SetPaintColours(dc, *record_, *record_);
    return dc;
}

HDC CInk::ApplyWithPen(const CInk& ink, HDC dc, const CPen& pen)
{
    const CPaintRecord& i = *ink.record_;
    const CPaintRecord& p = pen.Record();
    gdi::SelectObject(dc, i.brush);
    gdi::SelectObject(dc, p.pen);
    // A context has one text and one background colour, so one paint must win. A checker pen over
    // a solid ink brings its own; if both have one-bit patterns, the ink's are used.
    SetPaintColours(dc, !i.onePattern && p.onePattern ? p : i, i);
    return dc;
}

CPen::CPen(CPaintRecord* record) : record_(record) {}

namespace {

// A negative height asks for a square pen: width 3 and height -1 give 3 by 3. RealizePaint uses
// the width alone.
void SetPenSize(CPaintRecord& r, int32_t width, int32_t height, int32_t transferMode)
{
    r.width = width;
    r.height = height < 0 ? width : height;
    r.transferMode = transferMode;
}

}  // namespace

CPen CPen::CPenWithMode(int32_t width, int32_t height, int32_t transferMode)
{
    return CPen(NewRealizedPaint(true, [&](CPaintRecord& r) { SetPenSize(r, width, height, transferMode); }));
}

CPen CPen::CPenFromColor(const CColor& color, int32_t width, int32_t height, int32_t transferMode)
{
    return CPen(NewRealizedPaint(true, [&](CPaintRecord& r) {
        r.foreColor = color;
        SetPenSize(r, width, height, transferMode);
    }));
}

CPen CPen::CPenFromPattern(uint32_t pattern0, uint32_t pattern1, int32_t width, int32_t height, int32_t transferMode)
{
    return CPen(NewRealizedPaint(true, [&](CPaintRecord& r) {
        r.pattern0 = pattern0;
        r.pattern1 = pattern1;
        SetPenSize(r, width, height, transferMode);
    }));
}

CPen CPen::CPenFromBitmapPattern(const CBitmapPattern& pattern, int32_t width, int32_t height, int32_t transferMode)
{
    return CPen(NewRealizedPaint(true, [&](CPaintRecord& r) {
        r.patternBitmap = pattern;
        SetPenSize(r, width, height, transferMode);
    }));
}

CPen::CPen(const CPen& other) = default;
CPen& CPen::operator=(const CPen& other) = default;
CPen::~CPen() = default;

HDC CPen::ApplyTo(HDC dc) const
{
    // The null brush keeps shapes drawn with this pen from being filled.
    gdi::SelectObject(dc, gdi::GetStockObject(gdi::kNullBrush));
    gdi::SelectObject(dc, record_->pen);
    SetPaintColours(dc, *record_, *record_);
    return dc;
}

}  // namespace Tarvik
