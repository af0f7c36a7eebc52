// The headless drawing layer: what the framework expects of a drawing system
// (device contexts, bitmaps and DIB sections, palettes, regions, brushes, pens,
// fills with raster operations, blits, alpha blending, scrolling), drawing into
// in-memory surfaces. Its objects are handles of the window system's table.
//
// Surfaces hold 1, 8 (with a colour table) or 32 bits per pixel (bytes B, G, R, A),
// rows padded to 4 bytes. Coordinates given to a device context are logical: a
// device pixel is the logical point minus the window origin. Drawing is used from
// one thread at a time; only the handle table itself is shared between threads.
//
// Where the system's behaviour is left open, these rules hold:
// - drawing into a 32-bit surface writes alpha 255 (blits copy the source's alpha);
// - a polygon region holds pixel (x, y) when the point (x + 0.5, y + 0.5) is inside,
//   counting the edges that cross its row at or left of it (a crossing edge spans
//   min(y0, y1) <= y + 0.5 < max(y0, y1));
// - stretching takes the source pixel floor((i + 0.5) * sourceSize / destSize) for
//   destination pixel i; HALFTONE averages the source span on a shrinking axis;
// - AlphaBlend honours HALFTONE as StretchBlt does;
// - the viewport extent of a device context is its surface's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"

namespace platform::gdi {

using ui::Handle;
using ui::Point;
using ui::Rect;
using HGDIOBJ = Handle;
using HDC = Handle;
using HBITMAP = Handle;
using HBRUSH = Handle;
using HPEN = Handle;
using HPALETTE = Handle;
using HRGN = Handle;
using HFONT = Handle;
// 0x00BBGGRR; 0x02BBGGRR is palette-relative; 0x0100iiii is a palette index.
using COLORREF = uint32_t;

// Installs this layer under the window system: window painting, the native controls'
// looks, owner-drawn menu DCs. A program that makes windows calls it once at start-up,
// before its first window (the framework's InstallFramework() does); calling it again
// changes nothing.
void InstallDrawing();

constexpr COLORREF Rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr COLORREF kClrInvalid = 0xFFFFFFFF;

// A surface of this many bytes or more is refused.
constexpr uint64_t kMaxSurfaceBytes = uint64_t{1} << 28;

// ---- stock objects ----
enum : int {
    kWhiteBrush = 0,
    kLtGrayBrush = 1,
    kGrayBrush = 2,
    kDkGrayBrush = 3,
    kBlackBrush = 4,
    kNullBrush = 5,
    kWhitePen = 6,
    kBlackPen = 7,
    kNullPen = 8,
    kSystemFont = 13,
    kDefaultPalette = 15,
    kDefaultGuiFont = 17,
};
HGDIOBJ GetStockObject(int index);
// Stock objects survive; an object selected into a device context is refused.
[[nodiscard]] bool DeleteObject(HGDIOBJ object);
// Answers the object replaced, null when the object does not fit the context.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
enum : uint32_t {
    kObjPen = 1,
    kObjBrush = 2,
    kObjDc = 3,
    kObjPal = 5,
    kObjFont = 6,
    kObjBitmap = 7,
    kObjRegion = 8,
    kObjMemDc = 10,
    kObjExtPen = 11
};
// The kind of a handle (kObj*), 0 for none.
uint32_t GetObjectType(HGDIOBJ object);

// ---- records ----
struct RgbQuad {
    uint8_t blue = 0, green = 0, red = 0, reserved = 0;
};
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // negative: rows top-down
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // BI_RGB only
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);
// The header and, behind it, clrUsed (or 2^bitCount) entries: RgbQuad for
// DIB_RGB_COLORS, 16-bit palette indices for DIB_PAL_COLORS.
struct BitmapInfo {
    BitmapInfoHeader header;
    RgbQuad colors[1];
};
enum : uint32_t { kDibRgbColors = 0, kDibPalColors = 1 };

struct Bitmap {
    int32_t type = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t widthBytes = 0;
    uint16_t planes = 1;
    uint16_t bitsPixel = 0;
    void* bits = nullptr;
};
struct DibSection {
    Bitmap bitmap;
    BitmapInfoHeader header;
    uint32_t bitfields[3] = {};
    Handle section = nullptr;
    uint32_t offset = 0;
};
enum : uint32_t { kBsSolid = 0, kBsNull = 1, kBsPattern = 3 };
struct LogBrush {
    uint32_t style = kBsSolid;
    COLORREF color = 0;
    uintptr_t hatch = 0;  // the pattern bitmap for kBsPattern
};
struct LogPen {
    uint32_t style = 0;
    Point width;
    COLORREF color = 0;
};
struct ExtLogPen {
    uint32_t penStyle = 0;
    uint32_t width = 0;
    uint32_t brushStyle = 0;
    COLORREF color = 0;
    uintptr_t hatch = 0;
    uint32_t numEntries = 0;
};
struct LogFontW {
    int32_t height = 0;  // negative: the em size; positive: ascent plus descent; 0: 12-pixel em
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0;
    uint8_t outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
    char16_t faceName[32] = {};
};
static_assert(sizeof(LogFontW) == 92);
struct LogFontA {
    int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
    uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0;
    uint8_t outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
    char faceName[32] = {};  // UTF-8
};
struct PaletteEntry {
    uint8_t red = 0, green = 0, blue = 0, flags = 0;
};
// GetObject of a font answers its LogFontW.
// GetObject of a palette answers the entry count as a 16-bit number.
[[nodiscard]] int GetObject(HGDIOBJ object, int size, void* out);

// A non-owning view of a bitmap's pixels.
struct SurfaceView {
    int32_t width = 0, height = 0;
    int32_t bitsPerPixel = 0;
    size_t rowBytes = 0;
    uint8_t* bits = nullptr;
    bool bottomUp = false;  // row 0 is last in memory
    const RgbQuad* colors = nullptr;
    int32_t colorCount = 0;
    uint8_t* Row(int32_t y) const { return bits + rowBytes * static_cast<size_t>(bottomUp ? height - 1 - y : y); }
};
[[nodiscard]] bool GetSurfaceView(HBITMAP bitmap, SurfaceView& out);

// ---- bitmaps ----
// Rows of bits are word (2-byte) aligned. Planes must be 1; 1 or 32 bits per pixel.
HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitCount, const void* bits);
// The format of the bitmap selected in dc (monochrome for a fresh memory DC); 32 bits
// for a null dc.
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
HBITMAP CreateDIBSection(HDC dc, const BitmapInfo* info, uint32_t usage, void** bits, Handle section, uint32_t offset);
enum : uint32_t { kImageBitmap = 0 };
enum : uint32_t { kLrCopyReturnOrg = 0x4, kLrCopyDeleteOrg = 0x8 };
// Sizes 0 keep the source's; other sizes stretch to the nearest pixel.
Handle CopyImage(Handle image, uint32_t type, int32_t width, int32_t height, uint32_t flags);

// ---- device-independent pixels onto a device ----
enum : uint32_t { kBiRgb = 0, kBiBitfields = 3 };
// Draws width x height pixels of a 32-bit bitmap (BI_RGB, or BI_BITFIELDS with the red,
// green and blue masks in the three words after the header) from (sourceX, sourceY) to
// (x, y) of the DC, as a copying blit would. Rows are top-down when the header's height
// is negative; the source y of a bottom-up bitmap counts from its lowest line. The bits
// must hold the whole bitmap (start scan 0, lines at least its height). Answers the
// lines drawn, 0 when nothing was.
int32_t SetDIBitsToDevice(HDC dc, int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t sourceX,
                          int32_t sourceY, uint32_t startScan, uint32_t lines, const void* bits, const BitmapInfo* info,
                          uint32_t usage);
// Where the DC's device pixel (0, 0) lies on the screen: a window DC's client origin, else (0, 0).
[[nodiscard]] bool GetDCOrgEx(HDC dc, Point* out);

// ---- device contexts ----
// A memory DC holding the stock 1 x 1 monochrome bitmap.
HDC CreateCompatibleDC(HDC dc);
[[nodiscard]] bool DeleteDC(HDC dc);

// ---- screen DCs and device capabilities ----
// A DC on the screen: driver "DISPLAY" (any case), else null; DeleteDC frees it.
// GetDC(null) gives one that ReleaseDC(null, dc) frees. Headless, a screen DC
// draws into nothing that is shown (the stock 1 x 1 bitmap of a memory DC).
HDC CreateDCW(const char16_t* driver, const char16_t* device, const char16_t* output, const void* initData);
HDC CreateDCA(const char* driver, const char* device, const char* output, const void* initData);
enum : int {
    kTechnology = 2,
    kHorzSize = 4,  // millimetres
    kVertSize = 6,
    kHorzRes = 8,  // pixels
    kVertRes = 10,
    kBitsPixel = 12,
    kPlanes = 14,
    kNumBrushes = 16,
    kNumPens = 18,
    kNumColors = 24,
    kClipCaps = 36,
    kRasterCaps = 38,
    kAspectX = 40,
    kAspectY = 42,
    kAspectXY = 44,
    kLogPixelsX = 88,
    kLogPixelsY = 90,
    kSizePalette = 104,
    kNumReserved = 106,
    kColorRes = 108,
    kVRefresh = 116,
    kDesktopVertRes = 117,
    kDesktopHorzRes = 118,
    kShadeBlendCaps = 120,
};
enum : int { kDtRasDisplay = 1 };
// Every DC, memory DCs included, answers for the display: the primary monitor's
// size, depth and resolution; 0 for an unknown index or DC.
int GetDeviceCaps(HDC dc, int index);
HGDIOBJ GetCurrentObject(HDC dc, uint32_t kind);
// Keeps the DC's state (objects, clip, origins, colours, modes, position) on a stack;
// answers its level (1 for the first kept), 0 on failure or past kMaxSavedDcStates.
// RestoreDC(dc, level) brings back the state kept at that level and drops it and every
// later one; a negative level counts back from the latest (-1: the latest). The objects
// of a kept state stay selected until it is restored or the DC goes.
constexpr int kMaxSavedDcStates = 1024;
[[nodiscard]] int SaveDC(HDC dc);
[[nodiscard]] bool RestoreDC(HDC dc, int level);
[[nodiscard]] bool SetWindowOrgEx(HDC dc, int32_t x, int32_t y, Point* previous);
[[nodiscard]] bool GetWindowOrgEx(HDC dc, Point* out);
[[nodiscard]] bool OffsetWindowOrgEx(HDC dc, int32_t dx, int32_t dy, Point* previous);
[[nodiscard]] bool SetBrushOrgEx(HDC dc, int32_t x, int32_t y, Point* previous);
[[nodiscard]] bool GetBrushOrgEx(HDC dc, Point* out);
struct Size {
    int32_t cx = 0, cy = 0;
};
[[nodiscard]] bool GetViewportExtEx(HDC dc, Size* out);
enum : int { kMmText = 1 };
int GetMapMode(HDC dc);
// The clip is a copy, in device coordinates; null removes it.
[[nodiscard]] int SelectClipRgn(HDC dc, HRGN region);
// 1 and a copy in region when the DC has a clip; 0 without one; -1 on error.
[[nodiscard]] int GetClipRgn(HDC dc, HRGN region);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
enum : int { kTransparent = 1, kOpaque = 2 };
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
enum : int {
    kR2Black = 1,
    kR2NotMergePen,
    kR2MaskNotPen,
    kR2NotCopyPen,
    kR2MaskPenNot,
    kR2Not,
    kR2XorPen,
    kR2NotMaskPen,
    kR2MaskPen,
    kR2NotXorPen,
    kR2Nop,
    kR2MergeNotPen,
    kR2CopyPen,
    kR2MergePenNot,
    kR2MergePen,
    kR2White
};
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
uint32_t SetTextAlign(HDC dc, uint32_t align);
uint32_t GetTextAlign(HDC dc);
enum : int { kBlackOnWhite = 1, kWhiteOnBlack = 2, kColorOnColor = 3, kHalftone = 4 };
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

// ---- palettes ----
struct LogPalette {
    uint16_t version = 0x300;
    uint16_t numEntries = 0;
    PaletteEntry entries[1];
};
// At most 256 entries.
HPALETTE CreatePalette(const LogPalette* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
uint32_t RealizePalette(HDC dc);
uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PaletteEntry* out);
uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF color);

// ---- regions ----
enum : int { kRgnError = 0, kNullRegion = 1, kSimpleRegion = 2, kComplexRegion = 3 };
enum : int { kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5 };
enum : int { kAlternate = 1, kWinding = 2 };
HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
HRGN CreateRectRgnIndirect(const Rect& rect);
// Polygons of at most 65536 points whose pixel rows times edges stay below 2^26.
HRGN CreatePolygonRgn(const Point* points, int count, int fillMode);
[[nodiscard]] bool SetRectRgn(HRGN region, int32_t left, int32_t top, int32_t right, int32_t bottom);
[[nodiscard]] int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);
[[nodiscard]] int OffsetRgn(HRGN region, int32_t dx, int32_t dy);
[[nodiscard]] int GetRgnBox(HRGN region, Rect* out);
[[nodiscard]] bool PtInRegion(HRGN region, int32_t x, int32_t y);
[[nodiscard]] bool RectInRegion(HRGN region, const Rect& rect);
[[nodiscard]] bool EqualRgn(HRGN a, HRGN b);

// ---- brushes and pens ----
HBRUSH CreateSolidBrush(COLORREF color);
// The brush keeps its own copy of the pattern bitmap.
HBRUSH CreatePatternBrush(HBITMAP pattern);
HBRUSH CreateBrushIndirect(const LogBrush& brush);
enum : uint32_t { kPsSolid = 0, kPsNull = 5, kPsInsideFrame = 6 };
HPEN CreatePen(int style, int32_t width, COLORREF color);
// Geometric pens (style 0x12106 and relatives) with a solid or pattern brush.
HPEN ExtCreatePen(uint32_t style, uint32_t width, const LogBrush& brush, uint32_t styleCount, const uint32_t* styles);

// ---- fills ----
// FillRect copies the brush; the region fills apply the DC's ROP2.
[[nodiscard]] bool FillRect(HDC dc, const Rect& rect, HBRUSH brush);
[[nodiscard]] bool PaintRgn(HDC dc, HRGN region);
[[nodiscard]] bool FillRgn(HDC dc, HRGN region, HBRUSH brush);
// The band of the region within width pixels of its left and right edges and height
// pixels of its top and bottom edges.
[[nodiscard]] bool FrameRgn(HDC dc, HRGN region, HBRUSH brush, int32_t width, int32_t height);
[[nodiscard]] bool InvertRgn(HDC dc, HRGN region);
// The focus rectangle: inverts (XOR with white, whatever the DC's ROP2) the pixels of
// the rectangle's one-pixel edge (logical coordinates, right and bottom excluded)
// whose device x + y is even, so that drawing it twice leaves the pixels as they were.
[[nodiscard]] bool DrawFocusRect(HDC dc, const Rect& rect);

// ---- blits ----
enum : uint32_t { kSrcCopy = 0x00CC0020 };
[[nodiscard]] bool BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sourceX,
                          int32_t sourceY, uint32_t rop);
[[nodiscard]] bool StretchBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                              int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                              uint32_t rop);
enum : uint8_t { kAcSrcOver = 0, kAcSrcAlpha = 1 };
struct BlendFunction {
    uint8_t blendOp = kAcSrcOver;
    uint8_t blendFlags = 0;
    uint8_t sourceConstantAlpha = 255;
    uint8_t alphaFormat = 0;
};
// The source area must lie inside the source surface.
[[nodiscard]] bool AlphaBlend(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                              int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                              BlendFunction blend);
// Moves the pixels of scroll (null: the surface) by (dx, dy) inside clip (null: the
// surface). The uncovered area goes into update (a region) and its box into updateRect,
// both in device coordinates.
[[nodiscard]] bool ScrollDC(HDC dc, int32_t dx, int32_t dy, const Rect* scroll, const Rect* clip, HRGN update,
                            Rect* updateRect);

// ---- lines, paths and shapes ----
// Pens draw under the DC's ROP2 with their colour, or their pattern brush.
//
// A cosmetic pen (CreatePen, width below 2) draws a line by one rule: n = the larger of
// |dx| and |dy|; pixel i (0 <= i < n) lies i steps along the larger axis from the start
// and round(i * |d| / n) steps along the other, halves rounded away from the start; the
// end point itself is left out.
//
// A wider pen strokes a path: each figure is the union of the rectangles around its
// segments, half the width to each side; square caps extend open ends by half the width,
// flat caps do not, round caps add a disc; joins are mitred (bevelled past a mitre length
// of 10 widths), bevelled or round as the pen asks. A pixel is painted when its centre is
// inside.
//
// Rectangle, Ellipse and RoundRect cover the pixels of their box whose centres lie inside
// the shape (the corners of a rounded rectangle are quarters of an ellipse of the given
// size, an ellipse is a rounded rectangle with corners as large as the box). A pen of
// width w paints the band between the shape and the same shape shrunk by w on every side
// (so outlines stay inside the box, whatever the pen's frame style); the brush fills what
// is inside the band. Boxes of more than 2^24 pixels a side draw nothing; pens wider than
// 4096 pixels draw 4096 wide.
[[nodiscard]] bool MoveToEx(HDC dc, int32_t x, int32_t y, Point* previous);
[[nodiscard]] bool LineTo(HDC dc, int32_t x, int32_t y);
[[nodiscard]] bool GetCurrentPositionEx(HDC dc, Point* out);
[[nodiscard]] bool BeginPath(HDC dc);
[[nodiscard]] bool EndPath(HDC dc);
[[nodiscard]] bool CloseFigure(HDC dc);
[[nodiscard]] bool AbortPath(HDC dc);
// Strokes the DC's closed path with its pen and discards the path.
[[nodiscard]] bool StrokePath(HDC dc);
[[nodiscard]] bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
[[nodiscard]] bool Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
[[nodiscard]] bool RoundRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                             int32_t height);
enum : uint32_t {
    kPsGeometric = 0x10000,
    kPsEndcapRound = 0,
    kPsEndcapSquare = 0x100,
    kPsEndcapFlat = 0x200,
    kPsJoinRound = 0,
    kPsJoinBevel = 0x1000,
    kPsJoinMiter = 0x2000
};

// ---- icons ----
using HICON = Handle;
struct IconInfo {
    bool icon = true;
    uint32_t xHotspot = 0, yHotspot = 0;
    HBITMAP mask = nullptr;   // 1 bit; twice the height when there is no colour bitmap
    HBITMAP color = nullptr;  // may be null
};
// The icon keeps copies of the bitmaps.
HICON CreateIconIndirect(const IconInfo* info);
// New copies of the icon's bitmaps, which the caller deletes.
[[nodiscard]] bool GetIconInfo(HICON icon, IconInfo* out);
[[nodiscard]] bool DestroyIcon(HICON icon);
enum : uint32_t { kDiMask = 1, kDiImage = 2, kDiNormal = 3 };
// Widths and heights of 0 take the icon's own; the mask ANDs the surface, then the image
// XORs it, each stretched by the nearest pixel as StretchBlt does.
[[nodiscard]] bool DrawIconEx(HDC dc, int32_t x, int32_t y, HICON icon, int32_t width, int32_t height, uint32_t step,
                              HBRUSH flickerFree, uint32_t flags);

// ---- fonts and text ----
// A font's face name goes to fontconfig as a family name, with its weight and slant; a
// bold or italic the matched face lacks is synthesised. A negative height asks FreeType
// for that em size, a positive one for that ascent plus descent. Text is UTF-16:
// surrogate pairs decode, lone surrogates stand for U+FFFD, and format characters
// (U+200B to U+200F, U+202A to U+202E, U+2060 to U+206F, U+FEFF ...) take no width and
// draw nothing. Widths are sums of hinted advances, without kerning or shaping. Glyph
// coverage blends text into background on 32-bit surfaces and is thresholded at half on
// others. Right-to-left reading reorders each line by the Unicode bidirectional
// algorithm (FriBidi) with a right-to-left paragraph; glyphs are not shaped.
HFONT CreateFontIndirectW(const LogFontW* font);
HFONT CreateFontIndirectA(const LogFontA* font);
struct TextMetricW {
    int32_t height = 0, ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
    int32_t aveCharWidth = 0, maxCharWidth = 0, weight = 0, overhang = 0;
    int32_t digitizedAspectX = 96, digitizedAspectY = 96;
    char16_t firstChar = 0x20, lastChar = 0xFFFC, defaultChar = 0x1F, breakChar = 0x20;
    uint8_t italic = 0, underlined = 0, struckOut = 0, pitchAndFamily = 0, charSet = 0;
};
[[nodiscard]] bool GetTextMetricsW(HDC dc, TextMetricW* out);
[[nodiscard]] bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, Size* out);
enum : uint32_t {
    kTaNoUpdateCp = 0,
    kTaUpdateCp = 1,
    kTaLeft = 0,
    kTaRight = 2,
    kTaCenter = 6,
    kTaTop = 0,
    kTaBottom = 8,
    kTaBaseline = 24,
    kTaRtlReading = 256
};
enum : uint32_t { kEtoOpaque = 2, kEtoClipped = 4 };
// Draws at (x, y) by the DC's text alignment; spacing, when given, holds the advance of
// each UTF-16 unit (the second unit of a pair adds to the first). Opaque background mode
// or kEtoOpaque fills the text's box (or rect) with the background colour first.
[[nodiscard]] bool ExtTextOutW(HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char16_t* text,
                               int count, const int32_t* spacing);
[[nodiscard]] bool TextOutW(HDC dc, int32_t x, int32_t y, const char16_t* text, int count);
enum : uint32_t {
    kDtTop = 0,
    kDtLeft = 0,
    kDtCenter = 0x1,
    kDtRight = 0x2,
    kDtVCenter = 0x4,
    kDtBottom = 0x8,
    kDtWordBreak = 0x10,
    kDtSingleLine = 0x20,
    kDtNoClip = 0x100,
    kDtCalcRect = 0x400,
    kDtNoPrefix = 0x800,
    kDtRtlReading = 0x20000,
    kDtHidePrefix = 0x100000
};
struct DrawTextParams {
    uint32_t size = 20;
    int32_t tabLength = 0, leftMargin = 0, rightMargin = 0;
    uint32_t lengthDrawn = 0;
};
// Answers the height of the text drawn (or measured); a count of -1 runs to the first
// zero unit. At most 1 << 20 units are taken.
int DrawTextW(HDC dc, const char16_t* text, int count, Rect* rect, uint32_t format);
// UTF-8 text; the count is in bytes.
int DrawTextA(HDC dc, const char* text, int count, Rect* rect, uint32_t format);
int DrawTextExW(HDC dc, const char16_t* text, int count, Rect* rect, uint32_t format, DrawTextParams* params);
// The A forms of the text calls speak UTF-8, counted in bytes; a spacing array holds one
// advance a byte, and a character drawn takes the sum of its bytes' advances.
int DrawTextExA(HDC dc, const char* text, int count, Rect* rect, uint32_t format, DrawTextParams* params);
[[nodiscard]] bool ExtTextOutA(HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char* text,
                               int count, const int32_t* spacing);
[[nodiscard]] bool TextOutA(HDC dc, int32_t x, int32_t y, const char* text, int count);

// For tests: a log of the arguments that DrawTextW, DrawTextA, ExtTextOutW and ExtTextOutA
// (and TextOutW, TextOutA through them) received from their callers. The text is read over
// the count given (a negative DrawText count to the first zero), and the spacing array over
// the count, as the call itself reads them.
struct TextCall {
    enum Kind : uint8_t { kDrawTextW, kDrawTextA, kExtTextOutW, kExtTextOutA };
    Kind kind = kDrawTextW;
    HDC dc = nullptr;
    int32_t x = 0, y = 0;
    uint32_t options = 0;
    const Rect* rect = nullptr;
    const void* text = nullptr;
    std::u16string wide;  // the W forms' text
    std::string bytes;    // the A forms' text
    int count = 0;
    uint32_t format = 0;
    uint32_t textAlign = 0;  // the DC's alignment when the call came
    const int32_t* spacing = nullptr;
    std::vector<int32_t> advances;
};
// Starts (empty) or stops the log.
void SetTextCallLog(bool on);
std::vector<TextCall> TakeTextCallLog();

// ---- window painting ----
// Each window has a 32-bit surface of its client's size that follows size changes
// (pixels keep their place) and an update region in client coordinates. A window DC
// draws into the window's own surface, in client coordinates, and only inside the
// client and the window region; children have surfaces of their own, composed over
// their parent's (later children in front) when a frame is written. Invalidating a
// window leaves its children alone unless RedrawWindow is asked for all children.
// With KV_FRAME_DIR set, every EndPaint of a window without a parent writes its frame,
// children composed, as frame-NNNNNN.png in that folder (pixels outside the window
// region transparent).
using ui::HWND;
struct PaintStruct {
    HDC hdc = nullptr;
    int32_t erase = 0;  // nonzero: the background still has to be erased
    Rect paint;         // bounds the area to repaint
    int32_t restore = 0;
    int32_t incUpdate = 0;
    uint8_t reserved[32] = {};
};
[[nodiscard]] bool InvalidateRect(HWND window, const Rect* rect, bool erase);
[[nodiscard]] bool InvalidateRgn(HWND window, HRGN region, bool erase);
[[nodiscard]] bool ValidateRect(HWND window, const Rect* rect);
[[nodiscard]] bool ValidateRgn(HWND window, HRGN region);
// With erase and an erase pending, the window gets WM_ERASEBKGND first.
[[nodiscard]] bool GetUpdateRect(HWND window, Rect* out, bool erase);
[[nodiscard]] int GetUpdateRgn(HWND window, HRGN region, bool erase);
// Empties the update region and answers a DC limited to it; the window gets
// WM_ERASEBKGND first when an invalidation asked to erase.
HDC BeginPaint(HWND window, PaintStruct* paint);
[[nodiscard]] bool EndPaint(HWND window, const PaintStruct* paint);
// Sends WM_PAINT at once to the window, then to its shown descendants, each whose
// update region is not empty.
[[nodiscard]] bool UpdateWindow(HWND window);
enum : uint32_t {
    kRdwInvalidate = 0x1,
    kRdwErase = 0x4,
    kRdwValidate = 0x8,
    kRdwNoChildren = 0x40,
    kRdwAllChildren = 0x80,
    kRdwUpdateNow = 0x100,
    kRdwFrame = 0x400,  // no frame is drawn here: accepted and otherwise ignored
};
// The region wins over the rectangle; neither: the whole client.
[[nodiscard]] bool RedrawWindow(HWND window, const Rect* rect, HRGN region, uint32_t flags);
// A class with its own DC (class style 0x20) answers the same DC every time, keeping
// its state; other DCs start fresh and go with ReleaseDC.
// A null window gives a screen DC (above).
HDC GetDC(HWND window);
[[nodiscard]] int ReleaseDC(HWND window, HDC dc);
// The window takes the region over (null: none), in window coordinates.
[[nodiscard]] int SetWindowRgn(HWND window, HRGN region, bool redraw);
[[nodiscard]] int GetWindowRgn(HWND window, HRGN region);

// ---- output ----
// Writes the bitmap as 8-bit RGBA PNG; false when the file cannot be written.
[[nodiscard]] bool WriteSurfacePng(HBITMAP bitmap, const std::string& path);
[[nodiscard]] bool WriteSurfacePng(const SurfaceView& surface, const std::string& path);

// ---- frame controls ----
// DrawFrameControl draws the system's pieces of controls; only the scroll bar's size
// grip (kDfcScroll with kDfcsScrollSizeGrip or kDfcsScrollSizeGripRight) is known,
// other kinds answer false. The grip fills the rectangle with COLOR_BTNFACE and draws
// diagonal stripes in its bottom-right corner (bottom-left for the right-aligned grip,
// mirrored): with u the distance of a pixel from the rectangle's right (left) edge and
// v from its bottom edge, both counted from 0, and d = u + v, the pixels with
// 1 <= d <= 11 take COLOR_BTNHIGHLIGHT when d % 4 == 3, COLOR_BTNSHADOW when d % 4 is
// 1 or 2, and keep the face when d % 4 == 0.
enum : uint32_t { kDfcScroll = 3 };
enum : uint32_t { kDfcsScrollSizeGrip = 0x8, kDfcsScrollSizeGripRight = 0x10 };
[[nodiscard]] bool DrawFrameControl(HDC dc, const Rect& rect, uint32_t type, uint32_t state);

}  // namespace platform::gdi
