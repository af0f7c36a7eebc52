/*
 * Numbers the entries of a routine table and ties each number to a function-pointer type, so that
 * the compiler checks calls made through the table. On the span path a 27.5 segment is clipped,
 * stepped into a caller's run buffer, turned into row crossings, resolved into spans and read out
 * as coverage or mask bits. The order matters: a span buffer is initialised before edges go in,
 * and edges reach the output once the rows are resolved. Mask contexts point to caller memory,
 * which the combining, stamping and drawing routines change in place.
 */
#pragma once

// Slots and routine types of the path set's line stepping, curve flattening,
// mask contexts, framing and span filling, and the helpers its families share.

#include "pixelprocs/Registry.h"
#include "pixelprocs/PathGeometry.h"

#include <cstdint>

namespace pixelprocs::path {

// A source point of a mask operation: two signed 16-bit values, v first.
struct Point16 {
    int16_t v;
    int16_t h;
};

// The values are table indices and are not contiguous. Installing and calling both go by them
// through the typed slots below, so changing one moves a routine to another entry.
enum RoutineSlot : int {
    kClipLineFixed = 0,           // prepares a 27.5 segment and clips its pixel end points
    kStepLineRuns = 1,            // appends a segment's per-row runs
    kStepLineRunsTransposed = 2,  // the same per column
    kInitMaskContext = 6,
    kGetMaskUserValue = 7,
    kGetMaskBounds = 8,
    kGetMaskMappingRects = 9,
    kClearMaskRect = 10,
    kDisplayMask = 11,
    kIntersectMask = 12,
    kXorMask = 13,
    kUnionMask = 14,
    kSubtractMask = 15,
    kDrawRunsHorizontal = 16,
    kDrawRunsVertical = 17,
    kStampMarker7 = 18,
    kFramePolyline = 20,
    kSpanBufferSize = 21,
    kInitSpanBuffer = 22,
    kAddPolygonEdges = 23,
    kResolveSpanRows = 24,
    kAccumulateCoverage8 = 26,
    kFlattenMonotoneCubic = 28,
    kFrameCubic = 29,
    kAddCubicEdges = 30,
    kAndPatternIntoMask = 31,
    kHighlightMask32 = 37,
    kStampMarker15 = 38,
    kDrawSpansIntoMask = 39,
    kFillSpanBufferRows = 41,
    kDisplayMaskEx = 42,
    kHighlightMask32Ex = 43,
};

// ---- line clipping and run stepping

using ClipLineFixedFn = uint8_t (*)(Point* a, Point* b, const Rect* clip, Point* pixelA, Point* pixelB, Point* clippedA,
                                    Point* clippedB);
using StepLineRunsFn = void (*)(const Point* a, const Point* b, const Point* clippedA, const Point* clippedB,
                                int32_t** runPointer);

void GenerateLineRuns(int32_t** runPointer, Point a, Point b, Point c, Point d);
// Swapping v and h is its own inverse: a second call brings the point back.
inline Point TransposePoint(Point p)
{
    return Point{p.h, p.v};
}

// ---- cubic curves

using FlattenMonotoneCubicFn = void (*)(const Point* cubic, const Rect* fixedClip, Point** out);
using CubicPieceCallback = int32_t (*)(const Point* points, int32_t count, void* context);

// Most points one flattened piece yields, its start point included.
constexpr int32_t kMaxPiecePoints = 129;

// A cubic has at most two inner extrema in v, hence three pieces; neighbours share an end point,
// so 3 * 3 + 1 = 10 points are enough.
void SplitCubicAtExtremaV(const Point cubic[4], Point out[10], int16_t* pieceCount);
// The bound fits nine pieces, 9 * 3 + 1 = 28 points, three from each piece of the first split. C++
// does not check such a bound, so the caller must provide the room.
void SplitCubicChainAtExtremaH(Point out[28], const Point* chain, int16_t pieceCount, int16_t* outCount);
// AddCubicEdges hands its buffer and run scratch to the callback through context, since a plain
// function pointer carries no state.
int32_t RenderCubicPieces(const Rect& pixelClip, const Point cubic[4], CubicPieceCallback callback, void* context);
int32_t ChordDeviation(Point a, Point b);

// ---- mask contexts

using InitMaskContextFn = void (*)(const Rect* device, const Rect* source, const Rect* destination, uint8_t* base,
                                   uint32_t userValue, MaskContext* out);
using GetMaskUserValueFn = uint32_t (*)(const MaskContext* context);
using GetMaskBoundsFn = void (*)(const MaskContext* context, Rect* out);
using GetMaskMappingRectsFn = void (*)(const MaskContext* context, Rect* source, Rect* destination);
using ClearMaskRectFn = void (*)(MaskContext* context, Rect* rect);
using DisplayMaskFn = void (*)(const MaskContext* context, const Rect* device, uint32_t value);
using DisplayMaskExFn = void (*)(const MaskContext* context, const Rect* device, uint32_t value, int16_t flag);
using IntersectMaskFn = void (*)(MaskContext* context, const Rect* device, const MaskPixMap* source,
                                 Point16 sourcePoint);
using CombineMaskFn = void (*)(MaskContext* context, Rect* device, const MaskContext* source);
using StampMarkerFn = void (*)(MaskContext* context, Point fixedPoint, const uint8_t* data, const uint8_t* mask);
using AndPatternIntoMaskFn = void (*)(MaskContext* context, const Rect* device, const uint8_t* pattern);
using HighlightMask32Fn = void (*)(const MaskContext* context, const Rect* device, const MaskPixMap* destination,
                                   const Rect16* destinationRect);
using HighlightMask32ExFn = void (*)(const MaskContext* context, const Rect* device, const MaskPixMap* destination,
                                     const Rect16* destinationRect, int16_t mode);

// Stores base without owning or clearing it. The memory must hold all rows, each padded to 32
// pixels: 33 by 10 pixels take 80 bytes.
void InitMaskPixMap(MaskPixMap& map, const Rect16& bounds, uint8_t* base);
Rect MaskDeviceBounds(const MaskContext& context);
// Pixels outside the mask are ignored; the right and bottom edges are exclusive.
void SetMaskPixel(MaskContext& context, Point device);
// Clips to the mask itself, so the rect may overhang the mask or miss it.
void FillMaskRectBits(MaskContext& context, const Rect& device);

// ---- framing

using FramePolylineFn = void (*)(MaskContext* context, const Rect* clip, const DoublePoint* points, int32_t count,
                                 int32_t* runs);
using FrameCubicFn = void (*)(MaskContext* context, const Rect* clip, const double* p0, const double* p1,
                              const double* p2, const double* p3, int32_t* runs);
using DrawRunsFn = void (*)(MaskContext* context, const Point* first, const Point* last, int32_t* runs);

void FramePolylineFixed(MaskContext& context, const Rect& clip, const Point* points, int32_t count, int32_t* runs);

// ---- span buffers

struct SpanBufferHeader {
    // InitSpanBuffer stores zero here; the field still counts toward the 64 bytes checked below.
    int32_t unused;
    Rect rect;       // sub-sample units
    // Two count words plus the entries asked for. Boundaries grow up from word 2 while pending
    // crossings grow down from the end.
    int32_t stride;  // words per row record
    RectMapping mapping;
    // Sub-samples per pixel across. Together with vFactor it sets the value of a fully covered
    // pixel: 4 by 4 gives 16.
    int32_t hFactor;
    int32_t vFactor;
};
// SpanBufferSize adds a literal 64 for the header while the records start at sizeof, so the two
// have to agree.
static_assert(sizeof(SpanBufferHeader) == 64);

using SpanBufferSizeFn = int32_t (*)(int32_t height, int32_t entries, int32_t vFactor);
using InitSpanBufferFn = void (*)(void* buffer, const Rect* pixelRect, int32_t entries, const Rect* source,
                                  const Rect* destination, int32_t hFactor, int32_t vFactor);
using FillSpanBufferRowsFn = void (*)(void* buffer);
using AddPolygonEdgesFn = void (*)(void* buffer, const DoublePoint* points, int32_t count, int32_t* runs);
using AddCubicEdgesFn = void (*)(void* buffer, const double* p0, const double* p1, const double* p2, const double* p3,
                                 int32_t* runs);
using ResolveSpanRowsFn = void (*)(void* buffer, int32_t operation, uint8_t nonZero);
using AccumulateCoverage8Fn = void* (*)(void* buffer, uint8_t* destination, const Rect* pixelRect, int32_t rowBytes);
using DrawSpansIntoMaskFn = void (*)(MaskContext* context, const Rect* clip, void* buffer);

// Takes points already in the buffer's 27.5 sub-sample units and skips the mapping that the slot
// version applies. runs is caller scratch, zeroed again wherever a chain used it.
void AddPolygonEdgesFixed(void* buffer, const Point* points, int32_t count, int32_t* runs);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<ClipLineFixedFn> kClipLineFixedSlot{kPath, kClipLineFixed};
inline constexpr TypedSlot<DrawRunsFn> kDrawRunsHorizontalSlot{kPath, kDrawRunsHorizontal};
inline constexpr TypedSlot<DrawRunsFn> kDrawRunsVerticalSlot{kPath, kDrawRunsVertical};
// Both steppers share one type, which lets AddEdges pick a slot with a conditional expression
// before the lookup.
inline constexpr TypedSlot<StepLineRunsFn> kStepLineRunsSlot{kPath, kStepLineRuns};
inline constexpr TypedSlot<StepLineRunsFn> kStepLineRunsTransposedSlot{kPath, kStepLineRunsTransposed};
inline constexpr TypedSlot<FlattenMonotoneCubicFn> kFlattenMonotoneCubicSlot{kPath, kFlattenMonotoneCubic};
inline constexpr TypedSlot<DisplayMaskExFn> kDisplayMaskExSlot{kPath, kDisplayMaskEx};
inline constexpr TypedSlot<HighlightMask32ExFn> kHighlightMask32ExSlot{kPath, kHighlightMask32Ex};

inline constexpr TypedSlot<AccumulateCoverage8Fn> kAccumulateCoverage8Slot{kPath, kAccumulateCoverage8};
inline constexpr TypedSlot<AddCubicEdgesFn> kAddCubicEdgesSlot{kPath, kAddCubicEdges};
inline constexpr TypedSlot<AddPolygonEdgesFn> kAddPolygonEdgesSlot{kPath, kAddPolygonEdges};
inline constexpr TypedSlot<AndPatternIntoMaskFn> kAndPatternIntoMaskSlot{kPath, kAndPatternIntoMask};
inline constexpr TypedSlot<ClearMaskRectFn> kClearMaskRectSlot{kPath, kClearMaskRect};
inline constexpr TypedSlot<DisplayMaskFn> kDisplayMaskSlot{kPath, kDisplayMask};
inline constexpr TypedSlot<DrawSpansIntoMaskFn> kDrawSpansIntoMaskSlot{kPath, kDrawSpansIntoMask};
inline constexpr TypedSlot<FillSpanBufferRowsFn> kFillSpanBufferRowsSlot{kPath, kFillSpanBufferRows};
inline constexpr TypedSlot<FrameCubicFn> kFrameCubicSlot{kPath, kFrameCubic};
inline constexpr TypedSlot<FramePolylineFn> kFramePolylineSlot{kPath, kFramePolyline};
inline constexpr TypedSlot<GetMaskBoundsFn> kGetMaskBoundsSlot{kPath, kGetMaskBounds};
inline constexpr TypedSlot<GetMaskMappingRectsFn> kGetMaskMappingRectsSlot{kPath, kGetMaskMappingRects};
inline constexpr TypedSlot<GetMaskUserValueFn> kGetMaskUserValueSlot{kPath, kGetMaskUserValue};
inline constexpr TypedSlot<HighlightMask32Fn> kHighlightMask32Slot{kPath, kHighlightMask32};
inline constexpr TypedSlot<InitMaskContextFn> kInitMaskContextSlot{kPath, kInitMaskContext};
inline constexpr TypedSlot<InitSpanBufferFn> kInitSpanBufferSlot{kPath, kInitSpanBuffer};
inline constexpr TypedSlot<IntersectMaskFn> kIntersectMaskSlot{kPath, kIntersectMask};
// Run this once a shape's edges are all in. It consumes the pending crossings and merges them with
// the spans already there, so shapes are combined by adding and resolving in turn.
inline constexpr TypedSlot<ResolveSpanRowsFn> kResolveSpanRowsSlot{kPath, kResolveSpanRows};
inline constexpr TypedSlot<SpanBufferSizeFn> kSpanBufferSizeSlot{kPath, kSpanBufferSize};
inline constexpr TypedSlot<StampMarkerFn> kStampMarker15Slot{kPath, kStampMarker15};
inline constexpr TypedSlot<StampMarkerFn> kStampMarker7Slot{kPath, kStampMarker7};
// These three share a signature, so the compiler will not notice if two of them are swapped in the
// table.
inline constexpr TypedSlot<CombineMaskFn> kXorMaskSlot{kPath, kXorMask};
inline constexpr TypedSlot<CombineMaskFn> kUnionMaskSlot{kPath, kUnionMask};
inline constexpr TypedSlot<CombineMaskFn> kSubtractMaskSlot{kPath, kSubtractMask};

}  // namespace pixelprocs::path
