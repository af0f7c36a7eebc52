#pragma once

// Coordinates, fixed-point formats, exact wide products, rounding division and
// rect-to-rect mappings of the path set, and the slots of its geometry helpers.

#include "pixelprocs/Registry.h"

#include <cstddef>
#include <cstdint>

namespace pixelprocs::path {

// Every point, size and offset is (vertical, horizontal).
struct Point {
    int32_t v;
    int32_t h;
};
struct DoublePoint {
    double v;
    double h;
};
struct Rect {
    int32_t top, left, bottom, right;
};
struct Rect16 {
    int16_t top, left, bottom, right;
};

inline bool operator==(const Point& a, const Point& b)
{
    return a.v == b.v && a.h == b.h;
}
inline bool operator==(const Rect& a, const Rect& b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
inline bool operator==(const Rect16& a, const Rect16& b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// 32 units per pixel; pixel of x is x >> 5.
using Fixed27_5 = int32_t;
// A curve parameter in [0, 1], 1073741824 = 1.0.
using Fixed2_30 = uint32_t;

constexpr Point kZeroPoint{0, 0};
constexpr Rect kZeroRect{0, 0, 0, 0};

// Four 16-bit limbs, least significant first, each held in a 32-bit word.
struct WideInt64 {
    uint32_t limb[4];
};
void WideNormalize(WideInt64& w);
void WideNegate(WideInt64& w);
void WideAdd(WideInt64& out, const WideInt64& a, const WideInt64& b);
void WideMul32(WideInt64& out, int32_t a, int32_t b);
int64_t WideToInt64(const WideInt64& w);

int32_t CompareProducts(int32_t a, int32_t b, int32_t c, int32_t d);
// floor((a t + b (2^30 - t) + 2^29) / 2^30): t is the weight of a.
int32_t LerpFixed30(int32_t a, Fixed2_30 t, int32_t b);
// First sign change strictly inside (0, 1) of the quadratic (start, middle, end),
// as a 2.30 parameter, or -1.
int32_t FindBezierDerivativeRoot(int32_t end, int32_t middle, int32_t start);
void SplitCubicBezierCoord(const int32_t cubic[4], Fixed2_30 t, int32_t left[4], int32_t right[4]);
void SplitCubicBezierAt(const Point cubic[4], Fixed2_30 t, Point left[4], Point right[4]);

Fixed27_5 DoubleToFixed27_5(double x);
Point PointToFixed27_5(const DoublePoint& p);
void ConstructArrayElements(void* first, size_t elementSize, int32_t count, void* (*construct)(void*));

Rect16 RectToRect16(const Rect& r);
Rect OffsetRectBy(const Rect& r, Point by);
Rect OffsetRectByNegative(const Rect& r, Point by);
Rect SectRect32(const Rect& a, const Rect& b);
Rect16 UnionRect16(const Rect16& a, const Rect16& b);
int32_t SaturatingSubtract(int32_t a, int32_t b);
int32_t RectExtent(const Rect& r, uint8_t axis);
Point RectSize(const Rect& r);
void ScaleRect(Rect& r, int32_t vertical, int32_t horizontal);
Rect FixedRectToPixelRect(const Rect& fixedRect);

// a b / d rounded by mode: 0 floor, 1 nearest (halves up), 2 ceiling, 3 the
// centre of source unit b, 4 nearest (halves down); saturated to 32 bits.
int32_t MulDivRound(int32_t a, int32_t b, int32_t d, int32_t mode);

struct RectMapping {
    Point sourceOrigin;
    Point destinationOrigin;
    Point sourceSize;
    Point destinationSize;
};
RectMapping MakeRectMapping(const Rect& source, const Rect& destination);
void CopyRectMapping(const RectMapping& source, RectMapping& destination);
bool IsIdentityMapping(const RectMapping& m);
void GetMappingRects(const RectMapping& m, Rect& source, Rect& destination);
int32_t MapCoordinate(const RectMapping& m, int axis, int32_t value, int32_t mode);
Point MapPoint(const RectMapping& m, Point p, int32_t mode);
Rect MapRect(const RectMapping& m, const Rect& r);

// The process-wide mapping that the thumbnail library's static initialisation
// fills with two 1:1 sizes; no pixel routine reads it.
const RectMapping& InitIdentityPointMapping(Point destinationSize, Point sourceSize);
const RectMapping& IdentityPointMapping();

// The classic pixel-map record of a 1-bit mask. The base address and colour
// table are native pointers, so the record is wider than the 50-byte original.
struct MaskPixMap {
    uint8_t* baseAddress;
    int16_t rowBytes;
    Rect16 bounds;
    int16_t version;
    int16_t packType;
    int32_t packSize;
    int32_t hRes;
    int32_t vRes;
    int16_t pixelType;
    int16_t pixelSize;
    int16_t cmpCount;
    int16_t cmpSize;
    int32_t planeBytes;
    void* colorTable;
    int32_t reserved;
};

struct MaskContext {
    Point origin;
    uint32_t userValue;
    MaskPixMap pixMap;
    RectMapping pixelMapping;
    RectMapping fixedMapping;
};

enum Slot : int {
    kReverseRuns = 3,         // reverses a run array, returns count / 2
    kExpandFixedBounds = 4,   // widens a 27.5 rect and aligns it to pixels
    kMaskBufferSize = 5,      // bytes of a 1-bit buffer with margins for a size
    kPathNoOp19 = 19,         // empty
    kPathNoOp25 = 25,         // empty
    kPathReturnZero27 = 27,   // returns 0
    kAlignFixedBoundsH = 32,  // aligns left and right to whole pixels
    kMaskBandBytes = 33,      // bytes of a 1-bit band
    kFitMaskBandRows = 34,    // rows of a band that fit a byte count
    kPathNoOp35 = 35,         // empty
    kMapRectToDevice = 36,    // maps a 27.5 rect to device pixels
    kPathNoOp40 = 40,         // empty
};

using ReverseRunsFn = int32_t (*)(int32_t* runs, int32_t count);
using FixedBoundsFn = void (*)(Rect* fixedRect);
using MaskBufferSizeFn = int32_t (*)(Point size);
using MaskBandBytesFn = int32_t (*)(const Rect* rect);
using FitMaskBandRowsFn = int32_t (*)(Rect* rect, int32_t byteCount);
using MapRectToDeviceFn = void (*)(const MaskContext* context, const Rect* fixedRect, Rect* out);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<FixedBoundsFn> kAlignFixedBoundsHSlot{kPath, kAlignFixedBoundsH};
inline constexpr TypedSlot<ReverseRunsFn> kReverseRunsSlot{kPath, kReverseRuns};

inline constexpr TypedSlot<FixedBoundsFn> kExpandFixedBoundsSlot{kPath, kExpandFixedBounds};
inline constexpr TypedSlot<FitMaskBandRowsFn> kFitMaskBandRowsSlot{kPath, kFitMaskBandRows};
inline constexpr TypedSlot<MapRectToDeviceFn> kMapRectToDeviceSlot{kPath, kMapRectToDevice};
inline constexpr TypedSlot<MaskBandBytesFn> kMaskBandBytesSlot{kPath, kMaskBandBytes};
inline constexpr TypedSlot<MaskBufferSizeFn> kMaskBufferSizeSlot{kPath, kMaskBufferSize};
inline constexpr TypedSlot<CoreVoidFn> kPathNoOp19Slot{kPath, kPathNoOp19};
inline constexpr TypedSlot<CoreVoidFn> kPathNoOp25Slot{kPath, kPathNoOp25};
inline constexpr TypedSlot<CoreStatusFn> kPathReturnZero27Slot{kPath, kPathReturnZero27};
inline constexpr TypedSlot<CoreVoidFn> kPathNoOp35Slot{kPath, kPathNoOp35};
inline constexpr TypedSlot<CoreVoidFn> kPathNoOp40Slot{kPath, kPathNoOp40};

}  // namespace pixelprocs::path
