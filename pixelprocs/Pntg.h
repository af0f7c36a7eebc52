/*
 * Declares the calling contract of one routine set: slot indices, the function-pointer types the
 * routines are called with, and typed slot constants that bind the two. A caller picks a slot
 * constant and calls through the registry, so index, signature and installed routine have to
 * change together. Two records carry the data: PlaneSet locates numbered planes in one allocation,
 * and TipPyramid holds a tip with its smaller levels. A pyramid is sized, built, entered in an
 * array and then sampled by array index. Small inline helpers give the dithered 8-bit arithmetic.
 */
#pragma once

// The pntg set: brush tips kept as pyramids and sampled at any scale, angle and
// sub-sample position; coverage accumulation; painting colours and source
// planes through masks; elliptic tips and grain; and the housekeeping of the
// plane sets it paints in. Rectangles are trusted to lie inside the planes and
// buffers the caller names.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::pntg {

// The values are positions in the kPntg table, so renumbering one would send callers to a
// different routine. They run without a gap from 0 to 139, and a new routine has to go after the
// last one. The suffix gives the sample type, 8, 16 or 32f, and x3 or x4 the number of planes
// handled in one call.
enum Slot : int {
    kRenderEllipseTip8 = 0,
    kMakePlaneSet = 1,
    // The number in this name is the slot index, as it is for slots 23, 100 and 101.
    // FillPntgFrameSlots installs ReturnNothing here, so the index is occupied rather than left
    // out.
    kPaintNoOp2 = 2,
    // The routine installed here has an empty body. Replacing the slot is the way to run work
    // before planes are touched.
    kPreparePlanes = 3,
    kPaintColorByMask8 = 4,
    kLightenColorByMask8 = 5,
    kSubtractConstantPlane8 = 6,
    kSetWhereMaskAtLeast8 = 7,
    kSetBitsWhereMaskAtLeast8 = 8,
    kRaiseWhereMaskAtLeast8 = 9,
    kPaintColorByMaskOpacity8 = 10,
    // No sample type in the name: the rectangle moves take the depth as an int16_t argument, so
    // one slot serves the different depths. The x3 and x4 forms differ in the number of buffer
    // pointers.
    kWritePlaneRect = 11,
    kReadPlaneRect = 12,
    kPaintPlaneByMaskOpacity8 = 13,
    kBlurPlanes8 = 14,
    kSharpenPlanes8 = 15,
    // Fills with an int32_t value. The float fill sits apart at 139, because its value is passed
    // as a float and so needs a different function type.
    kFillPlane = 16,
    kPaintPlaneByMask8 = 17,
    kBlendPlanesByOpacity8 = 18,
    kPlaneFromRGBGray8 = 19,
    kPlaneFromRGBGrayMasked8 = 20,
    kPlaneFromBits8 = 21,
    kPlaneToBits8 = 22,
    kPaintReturnFalse23 = 23,
    // The x3 and x4 forms exist for 8-bit and 16-bit destinations. The float routines stop at x3,
    // so a four-plane float job has to be split, for example into an x3 call and a single-plane
    // call.
    kSetWhereMaskAtLeast8x3 = 24,
    kSetWhereMaskAtLeast8x4 = 25,
    kPaintColorByMask8x3 = 26,
    kPaintColorByMask8x4 = 27,
    kPaintColorByMaskOpacity8x3 = 28,
    kPaintColorByMaskOpacity8x4 = 29,
    kWritePlaneRectX3 = 30,
    kWritePlaneRectX4 = 31,
    kReadPlaneRectX3 = 32,
    kReadPlaneRectX4 = 33,
    kPaintPlaneByMask8x3 = 34,
    kPaintPlaneByMask8x4 = 35,
    kPaintPlaneByMaskOpacity8x3 = 36,
    kPaintPlaneByMaskOpacity8x4 = 37,
    // The forms of one routine are not at a fixed distance: ScreenCoverageRatio is at 38, 79 and
    // 103, LimitCoverageRatio at 43, 80 and 104. Pick a slot by name, not by adding an offset.
    kScreenCoverageRatio8 = 38,
    kScalePlaneToPlane8 = 39,
    kMultiplyPlanesByMask8 = 40,
    kDividePlanesByMask8 = 41,
    kBleedColorIntoClear8 = 42,
    kLimitCoverageRatio8 = 43,
    kLimitCoverageByPlaneRatio8 = 44,
    kGetPlaneAddress = 45,
    // Slots 46 to 48 prepare a pyramid and carry no sample type in their names, because depth is
    // an argument or stored in the record. The order is size, build, enter in the array; a sampler
    // then needs just the array and an index to find the tip.
    kTipPyramidSize = 46,
    kBuildTipPyramid = 47,
    kSetTipPyramidEntry = 48,
    kSampleTipTrilinear8 = 49,
    kSampleTipBilinear8 = 50,
    kAddGrain8 = 51,
    kSampleTipRectTrilinear8 = 52,
    kSampleTipRectBilinear8 = 53,
    kCopyTipRect = 54,
    kPaintColorByMask16 = 55,
    kPaintColorByMask16x3 = 56,
    kPaintColorByMask16x4 = 57,
    kSetWhereMaskAtLeast16 = 58,
    kSetWhereMaskAtLeast16x3 = 59,
    kSetWhereMaskAtLeast16x4 = 60,
    kPaintColorByMaskOpacity16 = 61,
    kPaintColorByMaskOpacity16x3 = 62,
    kPaintColorByMaskOpacity16x4 = 63,
    kScreenTipTrilinear8 = 64,
    kScreenTipBilinear8 = 65,
    // One rasterizer covers the different sample types: it is handed a line sampler as a function
    // pointer plus bytesPerSample, so those two arguments have to describe the same type.
    kRasterizeTipSpans = 66,
    kRenderEllipseTip16 = 67,
    kSampleTipTrilinear16 = 68,
    kSampleTipBilinear16 = 69,
    kScreenTipTrilinear16 = 70,
    kScreenTipBilinear16 = 71,
    kSampleTipRectTrilinear16 = 72,
    kSampleTipRectBilinear16 = 73,
    kAddGrain16 = 74,
    kScalePlaneToPlane16 = 75,
    kMultiplyPlanesByMask16 = 76,
    kDividePlanesByMask16 = 77,
    kBleedColorIntoClear16 = 78,
    kScreenCoverageRatio16 = 79,
    kLimitCoverageRatio16 = 80,
    kLightenColorByMask16 = 81,
    kRaiseWhereMaskAtLeast16 = 82,
    kLimitCoverageByPlaneRatio16 = 83,
    kPaintPlaneByMask16 = 84,
    kPaintPlaneByMask16x3 = 85,
    kPaintPlaneByMask16x4 = 86,
    kPaintPlaneByMaskOpacity16 = 87,
    kPaintPlaneByMaskOpacity16x3 = 88,
    kPaintPlaneByMaskOpacity16x4 = 89,
    kBlurPlanes16 = 90,
    kSharpenPlanes16 = 91,
    kBlendPlanesByOpacity16 = 92,
    // An 8-bit routine with no 16-bit or float counterpart in this list, although it has the same
    // signature as the rectangle samplers.
    kTranslateTipRect8 = 93,
    kPaintColorByMask32f = 94,
    kPaintColorByMask32fx3 = 95,
    kSetWhereMaskAtLeast32f = 96,
    kSetWhereMaskAtLeast32fx3 = 97,
    kPaintColorByMaskOpacity32f = 98,
    kPaintColorByMaskOpacity32fx3 = 99,
    kPaintNoOp100 = 100,
    kPaintNoOp101 = 101,
    kBleedColorIntoClear32f = 102,
    kScreenCoverageRatio32f = 103,
    kLimitCoverageRatio32f = 104,
    kLightenColorByMask32f = 105,
    kRaiseWhereMaskAtLeast32f = 106,
    kLimitCoverageByPlaneRatio32f = 107,
    kPaintPlaneByMask32f = 108,
    kPaintPlaneByMask32fx3 = 109,
    kPaintPlaneByMaskOpacity32f = 110,
    kPaintPlaneByMaskOpacity32fx3 = 111,
    kBlurPlanes32f = 112,
    kSharpenPlanes32f = 113,
    kBlendPlanesByOpacity32f = 114,
    kScalePlaneToPlane32f = 115,
    kRenderEllipseTip32f = 116,
    kSampleTipTrilinear32f = 117,
    kSampleTipBilinear32f = 118,
    kScreenTipTrilinear32f = 119,
    kScreenTipBilinear32f = 120,
    kSampleTipRectTrilinear32f = 121,
    kSampleTipRectBilinear32f = 122,
    kAddGrain32f = 123,
    // The reduction routines come in three runs of five, float from 124, 16-bit from 129 and 8-bit
    // from 134, with the same order inside each run. SlotByDepth is given the three indices
    // explicitly and so does not rely on that spacing.
    kReduceLine32f = 124,
    kReduceLevel32f = 125,
    kReduceRows32f = 126,
    kReduceColumns32f = 127,
    kClearLevelBorder32f = 128,
    kReduceLine16 = 129,
    kReduceLevel16 = 130,
    kReduceRows16 = 131,
    kReduceColumns16 = 132,
    kClearLevelBorder16 = 133,
    kReduceLine8 = 134,
    kReduceLevel8 = 135,
    kReduceRows8 = 136,
    kReduceColumns8 = 137,
    kClearLevelBorder8 = 138,
    kFillPlane32f = 139,
};

// Equally sized planes one after another in one allocation. The base address is
// native width; the other fields are 32-bit.
struct PlaneSet {
    // First byte of plane 0. Plane p starts p * planeBytes further on; with planeBytes 25600,
    // plane 2 starts at byte 51200. The set borrows this memory, so the caller has to keep it
    // alive and know how many planes it covers.
    uint8_t* baseAddress;
    int32_t rows;
    int32_t extra1;  // kept for the caller
    // Distance in bytes, not samples, between the starts of neighbouring rows, so a float plane
    // 100 samples wide needs at least 400. GetPlaneAddress hands the same value out with the plane
    // address.
    int32_t rowBytes;
    int32_t extra2;  // kept for the caller
    // Derived once by MakePlaneSet as rows * rowBytes. Code that edits rows or rowBytes in place
    // has to refresh this field too, or plane 0 stays right while later planes are addressed
    // wrongly. The field is 32-bit, so a single plane has to stay below 2^31 bytes.
    int32_t planeBytes;
    // Holds for the whole set, so planes of different sample types need separate sets.
    // GetPlaneAddress narrows it to int16_t, which the listed depths fit.
    int32_t depth;  // 8, 16 or 32 (float)
};

// A brush tip and its halved copies, every level framed by a border of zeros.
// The header is 268 bytes; the level origins are byte offsets from the record's
// start (a 32-bit field cannot hold an address here), the samples follow it.
struct TipPyramid {
    int32_t kind;  // always 3
    int32_t depth;
    int32_t totalBytes;
    int32_t planeBytes;
    int32_t planes;
    // At most 15, because the per-level arrays below have that many entries or pairs. Level 0 is
    // the tip at full size.
    int32_t levels;
    int32_t spare;
    // Offsets from the record itself let the whole block be moved without patching it, provided
    // header and samples stay together. An address is the record's byte pointer plus origin[L].
    // Inner means past the zero border, so a read just outside the level still lands on zeros.
    uint32_t origin[15];  // offset of level L's first inner sample in plane 0
    // Strides belong to a level, so stepping between rows has to use the entry of the same level
    // whose origin was taken.
    int32_t levelRowBytes[15];
    // A level L uses two entries, height at 2L and width at 2L + 1, so level 3 has entries 6 and 7
    // and level 14 has 28 and 29.
    int32_t levelSize[30];  // height, width per level
};
// Seven 32-bit fields (28 bytes), two arrays of 15 (120) and one of 30 (120) make 268 with no
// padding. The check catches an added or resized field, which would otherwise leave
// kTipPyramidHeaderBytes out of step with the real end of the header.
static_assert(sizeof(TipPyramid) == 268);

// Written as a number rather than a sizeof, so it has to change with the assertion above. 268 is a
// multiple of 4, so float samples placed straight after the header are aligned when the record is.
constexpr int32_t kTipPyramidHeaderBytes = 268;
// The array bounds in TipPyramid are written out as 15 and 30, so raising this constant alone
// would not enlarge them.
constexpr int32_t kTipPyramidMaxLevels = 15;

// A byte swap undoes itself, so the same call converts in both directions between big-endian and
// little-endian words.
uint32_t ByteSwap32(uint32_t v);

// The elliptic tip renderers' tables: 257 entries of 16384 x sqrt(1 + (i / 256)^2),
// and the soft edge's 1024-entry profile in 1/256 of an 8-bit sample.
const uint16_t* SqrtRatioTable();
// Entries are finer than an 8-bit sample: a full 255 is 65280 in these units, which still fits
// uint16_t. An index has to stay within 0..1023.
const uint16_t* TipFalloffTable();

// The dithered 8-bit product and interpolation every 8-bit painting form shares.
inline uint32_t DitherScale8(uint32_t a, uint32_t b, uint32_t n)
{
    // Multiplying by 257 and folding in the top half divides by 255 without a division, leaving
    // the result in steps of 1/256. With a and b up to 255, t peaks at 16711425, well inside 32
    // bits. For a = b = 100 the value before noise is 10039, that is 39 and 55/256.
    const uint32_t t = a * b * 257;
    // The noise n, 0 to 255, decides which way the fraction goes: 10039 gives 39 for n up to 200
    // and 40 from 201 on. Exact results ignore it: scaling by 255 returns the other factor
    // unchanged, and a zero factor returns 0. An n of 256 would break both.
    return (((t + (t >> 16) + 128) >> 8) + n) >> 8;
}

// Moves d towards c by the weight w; 0 leaves d and 255 lands on c whatever the noise. For 8-bit
// inputs the scaled step is no longer than the distance, so the result stays between d and c and
// the narrowing to uint8_t loses nothing.
inline uint8_t DitherLerp8(uint32_t d, uint32_t c, uint32_t w, uint32_t n)
{
    // The two branches keep the difference non-negative: the values are unsigned, and a wrapped c
    // - d would scale to a meaningless step.
    if (c >= d)
        return uint8_t(d + DitherScale8(c - d, w, n));
    // Larger noise pushes towards c in this direction as well: d = 200, c = 100, w = 100 gives 161
    // for n = 200 and 160 for n = 201.
    return uint8_t(d - DitherScale8(d - c, w, n));
}

// ---- frame

using MakePlaneSetFn = PlaneSet* (*)(uint8_t* base, int32_t rows, int32_t extra1, int32_t rowBytes, int32_t extra2,
                                     int32_t depth, PlaneSet* out);
using GetPlaneAddressFn = int16_t (*)(int32_t plane, uint8_t** address, int32_t* rowBytes, int16_t* depth,
                                      const PlaneSet* set);
using PreparePlanesFn = void (*)(int32_t first, int32_t count, const PlaneSet* set);

// ---- tip pyramid

using TipPyramidSizeFn = int32_t (*)(int32_t* scratchBytes, int32_t rows, int32_t cols, int32_t depth, int32_t planes);
using BuildTipPyramidFn = void (*)(TipPyramid* record, uint8_t* scratch, int32_t srcRowBytes, int32_t unused,
                                   int32_t rows, int32_t cols, int32_t depth, int32_t planes,
                                   const uint8_t* const* source);
using SetTipPyramidEntryFn = TipPyramid** (*)(TipPyramid* record, int32_t index, TipPyramid** array);
// Parameterized on the sample type, so the 8-bit, 16-bit and float reducers are distinct pointer
// types and mixing them fails to compile. Separate inStep and outStep let source and destination
// advance at different rates.
template <class T>
using ReduceLineFn = void (*)(int32_t inStep, int32_t outStep, int32_t n, const T* src, T* dst);
// n comes before rows here, while the column form below takes cols before n. These are plain
// int32_t values, so a swapped pair compiles and shows up as wrong geometry.
template <class T>
using ReduceRowsFn = void (*)(int32_t n, int32_t rows, int32_t srcStride, int32_t dstStride, const T* src, T* dst);
template <class T>
using ReduceColumnsFn = void (*)(int32_t cols, int32_t n, int32_t inStep, int32_t outStep, const T* src, T* dst);
// The scratch buffer lies between source and destination and has the same type as dst, so
// exchanging the two compiles. No argument gives the scratch length, so the caller has to size it
// beforehand.
template <class T>
using ReduceLevelFn = void (*)(int32_t cols, int32_t rows, int32_t srcStride, int32_t dstStride, const T* src,
                               T* scratch, T* dst);
// Works in place, with corner as the one pointer it writes through; planes and planeStride let a
// single call repeat the job on further planes.
template <class T>
using ClearLevelBorderFn = void (*)(int32_t cols, int32_t rows, int32_t planes, int32_t planeStride, int32_t rowBytes,
                                    T* corner);

// ---- tip sampling

// Coordinates are 16.16 in level-0 samples; output i is taken at (x0 + i dx, y0 + i dy).
using SampleTipLineFn = void (*)(void* dst, int32_t index, int32_t level, int32_t scale, int32_t count, int32_t x0,
                                 int32_t dx, int32_t y0, int32_t dy, int32_t extraA, int32_t extraB,
                                 TipPyramid* const* pyramids);
using SampleTipRectFn = void (*)(void* dst, int32_t index, int32_t level, int32_t scale, int32_t cols, int32_t rows,
                                 int32_t x0, int32_t dx, int32_t y0, int32_t dy, int32_t dstRowBytes, int32_t extraA,
                                 int32_t extraB, TipPyramid* const* pyramids);
using CopyTipRectFn = void (*)(void* dst, int32_t index, int32_t cols, int32_t rows, int32_t x, int32_t y,
                               int32_t dstRowBytes, int32_t extraA, int32_t extraB, const PlaneSet* set,
                               TipPyramid* const* pyramids);
// Edges and steps are (x, u, v) in samples; the edges are updated in place.
using RasterizeTipSpansFn = void (*)(double* leftEdge, double* rightEdge, double* leftStep, double* rightStep,
                                     uint8_t* dst, SampleTipLineFn span, int32_t rows, int32_t cols, int32_t index,
                                     int32_t level, int32_t scale, int32_t dstRowBytes, int32_t bytesPerSample,
                                     int32_t extraA, int32_t extraB, uint8_t clear, TipPyramid* const* pyramids);

// ---- coverage

template <class T>
using ScreenCoverageRatioFn = void (*)(int32_t mask, int32_t ratio, int32_t top, int32_t left, int32_t rows,
                                       int32_t cols, T* coverage, int32_t coverageRowBytes, const PlaneSet* set);
using ScreenCoverageRatio32fFn = void (*)(int32_t mask, int32_t ratio, int32_t top, int32_t left, int32_t rows,
                                          int32_t cols, int32_t coverageRowBytes, float* coverage, const PlaneSet* set);
// The integer forms put opacity, in the sample type, between the row bytes and the set. The float
// form swaps buffer and row bytes and moves opacity to the very end, so a call cannot be ported by
// changing T alone.
template <class T>
using LimitCoverageRatioFn = void (*)(int32_t mask, int32_t ratio, int32_t top, int32_t left, int32_t rows,
                                      int32_t cols, T* coverage, int32_t coverageRowBytes, T opacity,
                                      const PlaneSet* set);
using LimitCoverageRatio32fFn = void (*)(int32_t mask, int32_t ratio, int32_t top, int32_t left, int32_t rows,
                                         int32_t cols, int32_t coverageRowBytes, float* coverage, const PlaneSet* set,
                                         float opacity);
// Here opacity is an int32_t ahead of the rectangle, beside mask and ratio, and stays one in the
// float form too. An argument list copied from the form above would shift the rectangle by one
// place.
template <class T>
using LimitCoverageByPlaneRatioFn = void (*)(int32_t mask, int32_t ratio, int32_t opacity, int32_t top, int32_t left,
                                             int32_t rows, int32_t cols, T* coverage, int32_t coverageRowBytes,
                                             const PlaneSet* set);
using LimitCoverageByPlaneRatio32fFn = void (*)(int32_t mask, int32_t ratio, int32_t opacity, int32_t top, int32_t left,
                                                int32_t rows, int32_t cols, int32_t coverageRowBytes, float* coverage,
                                                const PlaneSet* set);
// src and dst are numbers of planes in the same set, not pointers, and the source comes first.
// factor has the sample type, so its range depends on T.
template <class T>
using ScalePlaneToPlaneFn = void (*)(int32_t src, int32_t dst, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                     T factor, const PlaneSet* set);
using ScalePlaneToPlane32fFn = void (*)(int32_t src, int32_t dst, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                        const PlaneSet* set, float factor);
using PlaneRangeByMaskFn = void (*)(int32_t first, int32_t count, int32_t mask, int32_t top, int32_t left, int32_t rows,
                                    int32_t cols, const PlaneSet* set);

// ---- painting a colour (8- and 16-bit forms; the float forms put the stride
// first and the constants last)

template <class T>
using PaintColorFn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, T* dst,
                              int32_t dstRowBytes, T c, const PlaneSet* set);
// The three destination pointers share a single dstRowBytes, so the destination planes have to use
// one stride; they need not be adjacent in memory. plane stays a single number that serves the
// three outputs.
template <class T>
using PaintColorX3Fn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, T* dst0, T* dst1,
                                T* dst2, int32_t dstRowBytes, T c0, T c1, T c2, const PlaneSet* set);
template <class T>
using PaintColorX4Fn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, T* dst0, T* dst1,
                                T* dst2, T* dst3, int32_t dstRowBytes, T c0, T c1, T c2, T c3, const PlaneSet* set);
using PaintColor32fFn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                 int32_t dstRowBytes, float* dst, const PlaneSet* set, float c);
using PaintColor32fx3Fn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                   int32_t dstRowBytes, float* dst0, float* dst1, float* dst2, const PlaneSet* set,
                                   float c0, float c1, float c2);
// c and o have the same type and sit side by side, so a swapped colour and opacity compiles.
// Colour comes first here and in the x3, x4 and float forms.
template <class T>
using PaintColorOpacityFn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, T* dst,
                                     int32_t dstRowBytes, T c, T o, const PlaneSet* set);
template <class T>
using PaintColorOpacityX3Fn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, T* dst0,
                                       T* dst1, T* dst2, int32_t dstRowBytes, T c0, T c1, T c2, T o,
                                       const PlaneSet* set);
template <class T>
using PaintColorOpacityX4Fn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, T* dst0,
                                       T* dst1, T* dst2, T* dst3, int32_t dstRowBytes, T c0, T c1, T c2, T c3, T o,
                                       const PlaneSet* set);
using PaintColorOpacity32fFn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                        int32_t dstRowBytes, float* dst, const PlaneSet* set, float c, float o);
using PaintColorOpacity32fx3Fn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                          int32_t dstRowBytes, float* dst0, float* dst1, float* dst2,
                                          const PlaneSet* set, float c0, float c1, float c2, float o);
// The 8-bit threshold is signed 32-bit, the 16-bit one unsigned 16-bit.
template <class T, class Th>
using SetWhereFn = void (*)(int32_t plane, Th t, int32_t top, int32_t left, int32_t rows, int32_t cols, T* dst,
                            int32_t dstRowBytes, T v, const PlaneSet* set);
// The sample type T and threshold type Th are separate parameters because they differ for 8-bit
// data. One threshold serves the three destinations, while v0 to v2 go one to a destination.
template <class T, class Th>
using SetWhereX3Fn = void (*)(int32_t plane, Th t, int32_t top, int32_t left, int32_t rows, int32_t cols, T* dst0,
                              T* dst1, T* dst2, int32_t dstRowBytes, T v0, T v1, T v2, const PlaneSet* set);
template <class T, class Th>
using SetWhereX4Fn = void (*)(int32_t plane, Th t, int32_t top, int32_t left, int32_t rows, int32_t cols, T* dst0,
                              T* dst1, T* dst2, T* dst3, int32_t dstRowBytes, T v0, T v1, T v2, T v3,
                              const PlaneSet* set);
using SetWhere32fFn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols,
                               int32_t dstRowBytes, float* dst, const PlaneSet* set, float t, float v);
using SetWhere32fx3Fn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                 int32_t dstRowBytes, float* dst0, float* dst1, float* dst2, const PlaneSet* set,
                                 float t, float v0, float v1, float v2);
using RaiseWhere32fFn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                 int32_t dstRowBytes, float* dst, const PlaneSet* set, float v, float t);
using SetBitsWhereFn = void (*)(int32_t plane, int32_t t, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                uint8_t* bits, int32_t firstBit, int32_t bitsRowBytes, int32_t set,
                                const PlaneSet* planes);

// ---- painting source planes

template <class T>
using PaintPlaneFn = void (*)(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols, T* dst,
                              int32_t dstRowBytes, const PlaneSet* set);
// One src number has to do for three destinations. The signature leaves no way to name three
// unrelated source planes, so their placement follows from src alone.
template <class T>
using PaintPlaneX3Fn = void (*)(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                T* dst0, T* dst1, T* dst2, int32_t dstRowBytes, const PlaneSet* set);
template <class T>
using PaintPlaneX4Fn = void (*)(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                T* dst0, T* dst1, T* dst2, T* dst3, int32_t dstRowBytes, const PlaneSet* set);
using PaintPlane32fFn = void (*)(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                 int32_t dstRowBytes, float* dst, const PlaneSet* set);
using PaintPlane32fx3Fn = void (*)(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                   int32_t dstRowBytes, float* dst0, float* dst1, float* dst2, const PlaneSet* set);
// mask comes before src and both are int32_t plane numbers, so an exchanged pair compiles and
// takes the coverage from the picture plane.
template <class T>
using PaintPlaneOpacityFn = void (*)(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                     T* dst, int32_t dstRowBytes, T o, const PlaneSet* set);
template <class T>
using PaintPlaneOpacityX3Fn = void (*)(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                       T* dst0, T* dst1, T* dst2, int32_t dstRowBytes, T o, const PlaneSet* set);
template <class T>
using PaintPlaneOpacityX4Fn = void (*)(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                       T* dst0, T* dst1, T* dst2, T* dst3, int32_t dstRowBytes, T o,
                                       const PlaneSet* set);
using PaintPlaneOpacity32fFn = void (*)(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows,
                                        int32_t cols, int32_t dstRowBytes, float* dst, const PlaneSet* set, float o);
using PaintPlaneOpacity32fx3Fn = void (*)(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows,
                                          int32_t cols, int32_t dstRowBytes, float* dst0, float* dst1, float* dst2,
                                          const PlaneSet* set, float o);
// The 16-bit form takes its opacity on the 8-bit scale too.
using BlendPlanesByOpacityFn = void (*)(int32_t firstSrc, int32_t firstDst, int32_t count, int32_t top, int32_t left,
                                        int32_t rows, int32_t cols, uint8_t o, const PlaneSet* set);
using BlendPlanesByOpacity32fFn = void (*)(int32_t firstSrc, int32_t firstDst, int32_t count, int32_t top, int32_t left,
                                           int32_t rows, int32_t cols, const PlaneSet* set, float o);

// ---- elliptic tips and grain

using RenderEllipseTipFn = int32_t (*)(void* dst, int32_t rows, int32_t cols, int32_t dstRowBytes, int32_t rowPhase,
                                       int32_t colPhase, int32_t radiusA, int32_t radiusB, int32_t cosine, int32_t sine,
                                       int32_t mode, uint16_t softness);
using AddGrainFn = void (*)(void* buffer, int32_t y0, int32_t x0, int32_t rows, int32_t cols, int32_t rowBytes,
                            int32_t seed, uint8_t amount);
using AddGrain32fFn = void (*)(float* buffer, int32_t y0, int32_t x0, int32_t rows, int32_t cols, int32_t rowBytes,
                               int32_t seed, float amount);

// ---- plane housekeeping

using PlaneRectFn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, void* buffer,
                             int32_t bufferRowBytes, int16_t depth, const PlaneSet* set);
using PlaneRectX3Fn = void (*)(int32_t first, int32_t top, int32_t left, int32_t rows, int32_t cols, void* buffer0,
                               void* buffer1, void* buffer2, int32_t bufferRowBytes, int16_t depth,
                               const PlaneSet* set);
using PlaneRectX4Fn = void (*)(int32_t first, int32_t top, int32_t left, int32_t rows, int32_t cols, void* buffer0,
                               void* buffer1, void* buffer2, void* buffer3, int32_t bufferRowBytes, int16_t depth,
                               const PlaneSet* set);
using FillPlaneFn = void (*)(int32_t plane, int32_t value, const PlaneSet* set);
using FillPlane32fFn = void (*)(int32_t plane, float value, const PlaneSet* set);
using SubtractConstantPlaneFn = void (*)(int32_t src, int32_t dst, int32_t k, const PlaneSet* set);
using FilterPlanesFn = void (*)(int32_t first, int32_t count, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                uint8_t replicateTop, uint8_t replicateBottom, uint8_t replicateLeft,
                                uint8_t replicateRight, const PlaneSet* set);
using SharpenPlanes32fFn = void (*)(int32_t first, int32_t count, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                    uint8_t replicateTop, uint8_t replicateBottom, uint8_t replicateLeft,
                                    uint8_t replicateRight, uint8_t clamp, const PlaneSet* set);
using PlaneFromRGBGrayFn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                    const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                    int32_t bufferRowBytes, const PlaneSet* set);
using PlaneFromRGBGrayMaskedFn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                          const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                          const uint8_t* mask, int32_t bufferRowBytes, const PlaneSet* set);
using PlaneBitsFn = void (*)(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* bits,
                             int32_t firstBit, int32_t bitsRowBytes, const PlaneSet* set);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<PreparePlanesFn> kPreparePlanesSlot{kPntg, kPreparePlanes};

// The 8-bit, 16-bit or float variant's slot, by sample type.
template <class T>
constexpr int SlotByDepth(int slot8, int slot16, int slot32f)
{
    // Chosen at compile time from the size of T: one byte takes the first index, two bytes the
    // second, and any other size falls to the float index. An int32_t or double would therefore
    // select the float slot as well.
    return sizeof(T) == 1 ? slot8 : sizeof(T) == 2 ? slot16 : slot32f;
}
// T fixes both the signature and the index, so the two cannot drift apart: uint8_t gives slot 134,
// uint16_t 129 and float 124. Templated code can reach its reducer this way without naming a
// depth.
template <class T>
inline constexpr TypedSlot<ReduceLineFn<T>> kReduceLineSlot{
    kPntg, SlotByDepth<T>(kReduceLine8, kReduceLine16, kReduceLine32f)};
template <class T>
inline constexpr TypedSlot<ReduceRowsFn<T>> kReduceRowsSlot{
    kPntg, SlotByDepth<T>(kReduceRows8, kReduceRows16, kReduceRows32f)};
template <class T>
inline constexpr TypedSlot<ReduceColumnsFn<T>> kReduceColumnsSlot{
    kPntg, SlotByDepth<T>(kReduceColumns8, kReduceColumns16, kReduceColumns32f)};
// The indices go in as 8-bit, 16-bit, float, the reverse of their numeric order in the enum. They
// are plain ints to SlotByDepth, so a swapped pair would compile and bind a signature to the wrong
// slot.
template <class T>
inline constexpr TypedSlot<ReduceLevelFn<T>> kReduceLevelSlot{
    kPntg, SlotByDepth<T>(kReduceLevel8, kReduceLevel16, kReduceLevel32f)};
template <class T>
inline constexpr TypedSlot<ClearLevelBorderFn<T>> kClearLevelBorderSlot{
    kPntg, SlotByDepth<T>(kClearLevelBorder8, kClearLevelBorder16, kClearLevelBorder32f)};

// Shares its type with the 8-bit form: the buffer is untyped and amount stays a uint8_t, so the
// compiler cannot tell which sample type the buffer holds.
inline constexpr TypedSlot<AddGrainFn> kAddGrain16Slot{kPntg, kAddGrain16};
// Float grain needs its own type, because buffer is float* and amount a float; the argument order
// is that of the integer form.
inline constexpr TypedSlot<AddGrain32fFn> kAddGrain32fSlot{kPntg, kAddGrain32f};
inline constexpr TypedSlot<AddGrainFn> kAddGrain8Slot{kPntg, kAddGrain8};
// Bleed, multiply and divide share this signature, so a wrong constant compiles and runs a
// different operation. first and count describe a run of planes, for example 0 and 3 for planes 0,
// 1 and 2, while mask is named separately.
inline constexpr TypedSlot<PlaneRangeByMaskFn> kBleedColorIntoClear8Slot{kPntg, kBleedColorIntoClear8};
// A 16-bit opacity passed here would be narrowed to its low byte: 16384 would arrive as 0.
inline constexpr TypedSlot<BlendPlanesByOpacityFn> kBlendPlanesByOpacity16Slot{kPntg, kBlendPlanesByOpacity16};
inline constexpr TypedSlot<BlendPlanesByOpacity32fFn> kBlendPlanesByOpacity32fSlot{kPntg, kBlendPlanesByOpacity32f};
inline constexpr TypedSlot<BlendPlanesByOpacityFn> kBlendPlanesByOpacity8Slot{kPntg, kBlendPlanesByOpacity8};
// The replicate flags go top, bottom, left, right and are uint8_t throughout, so a changed order
// compiles. Blur and sharpen share the type, apart from float sharpening, which has one flag more.
inline constexpr TypedSlot<FilterPlanesFn> kBlurPlanes16Slot{kPntg, kBlurPlanes16};
inline constexpr TypedSlot<FilterPlanesFn> kBlurPlanes8Slot{kPntg, kBlurPlanes8};
// The caller supplies both the record's memory and the scratch buffer, which is why the size
// routine has a result and a scratchBytes output. rows, cols, depth and planes have to be the same
// in both calls, or the memory no longer suits what is built.
inline constexpr TypedSlot<BuildTipPyramidFn> kBuildTipPyramidSlot{kPntg, kBuildTipPyramid};
// Takes a plane set as well as the pyramid array, and x and y without steps, since a plain copy
// has no scale or angle to follow.
inline constexpr TypedSlot<CopyTipRectFn> kCopyTipRectSlot{kPntg, kCopyTipRect};
inline constexpr TypedSlot<PlaneRangeByMaskFn> kDividePlanesByMask8Slot{kPntg, kDividePlanesByMask8};
inline constexpr TypedSlot<FillPlaneFn> kFillPlaneSlot{kPntg, kFillPlane};
inline constexpr TypedSlot<FillPlane32fFn> kFillPlane32fSlot{kPntg, kFillPlane32f};
// The routine writes address, row bytes and depth through their pointers without testing them, so
// the caller has to supply all three. The depth also comes back as the result.
inline constexpr TypedSlot<GetPlaneAddressFn> kGetPlaneAddressSlot{kPntg, kGetPlaneAddress};
// Has the same type as the plain 8-bit paint slot, so the constant's name alone decides between
// lightening and painting.
inline constexpr TypedSlot<PaintColorFn<uint8_t>> kLightenColorByMask8Slot{kPntg, kLightenColorByMask8};
inline constexpr TypedSlot<LimitCoverageByPlaneRatio32fFn> kLimitCoverageByPlaneRatio32fSlot{
    kPntg, kLimitCoverageByPlaneRatio32f};
inline constexpr TypedSlot<LimitCoverageRatioFn<uint16_t>> kLimitCoverageRatio16Slot{kPntg, kLimitCoverageRatio16};
inline constexpr TypedSlot<LimitCoverageRatio32fFn> kLimitCoverageRatio32fSlot{kPntg, kLimitCoverageRatio32f};
inline constexpr TypedSlot<LimitCoverageRatioFn<uint8_t>> kLimitCoverageRatio8Slot{kPntg, kLimitCoverageRatio8};
// The caller provides the record through out and gets the same pointer back. extra1 separates rows
// from rowBytes in the argument list, an easy pair to misplace because the neighbours are int32_t
// too.
inline constexpr TypedSlot<MakePlaneSetFn> kMakePlaneSetSlot{kPntg, kMakePlaneSet};
inline constexpr TypedSlot<PlaneRangeByMaskFn> kMultiplyPlanesByMask8Slot{kPntg, kMultiplyPlanesByMask8};
inline constexpr TypedSlot<PaintColorFn<uint16_t>> kPaintColorByMask16Slot{kPntg, kPaintColorByMask16};
inline constexpr TypedSlot<PaintColorFn<uint8_t>> kPaintColorByMask8Slot{kPntg, kPaintColorByMask8};
inline constexpr TypedSlot<PaintColorX3Fn<uint8_t>> kPaintColorByMask8x3Slot{kPntg, kPaintColorByMask8x3};
inline constexpr TypedSlot<PaintColorOpacityFn<uint8_t>> kPaintColorByMaskOpacity8Slot{kPntg,
                                                                                       kPaintColorByMaskOpacity8};
inline constexpr TypedSlot<PaintPlaneFn<uint16_t>> kPaintPlaneByMask16Slot{kPntg, kPaintPlaneByMask16};
inline constexpr TypedSlot<PaintPlaneFn<uint8_t>> kPaintPlaneByMask8Slot{kPntg, kPaintPlaneByMask8};
inline constexpr TypedSlot<PaintPlaneOpacityFn<uint16_t>> kPaintPlaneByMaskOpacity16Slot{kPntg,
                                                                                         kPaintPlaneByMaskOpacity16};
// Both bit conversions use this type, so bits is non-const in either direction and the signature
// does not show which side is written. firstBit lets a row begin inside a byte.
inline constexpr TypedSlot<PlaneBitsFn> kPlaneFromBits8Slot{kPntg, kPlaneFromBits8};
inline constexpr TypedSlot<PlaneFromRGBGrayFn> kPlaneFromRGBGray8Slot{kPntg, kPlaneFromRGBGray8};
inline constexpr TypedSlot<PlaneBitsFn> kPlaneToBits8Slot{kPntg, kPlaneToBits8};
// The float raise form takes the value v before the threshold t, the opposite of the float set
// form. Both are trailing floats, so code adapted from one to the other has to exchange them or it
// compiles with the roles reversed.
inline constexpr TypedSlot<RaiseWhere32fFn> kRaiseWhereMaskAtLeast32fSlot{kPntg, kRaiseWhereMaskAtLeast32f};
// The edges are advanced in place, so a following band can continue from them, but drawing the
// same rows again needs fresh copies. Each of the four arrays has to hold three doubles.
inline constexpr TypedSlot<RasterizeTipSpansFn> kRasterizeTipSpansSlot{kPntg, kRasterizeTipSpans};
// Reading and writing a rectangle share this type, so the buffer is non-const for writes as well,
// and depth has to describe the untyped buffer.
inline constexpr TypedSlot<PlaneRectFn> kReadPlaneRectSlot{kPntg, kReadPlaneRect};
// The depths share one type with an untyped dst, so the slot chosen has to match the buffer.
// Cosine and sine are integers, so the caller has to convert them to fixed point first.
inline constexpr TypedSlot<RenderEllipseTipFn> kRenderEllipseTip16Slot{kPntg, kRenderEllipseTip16};
inline constexpr TypedSlot<RenderEllipseTipFn> kRenderEllipseTip8Slot{kPntg, kRenderEllipseTip8};
inline constexpr TypedSlot<SampleTipLineFn> kSampleTipBilinear16Slot{kPntg, kSampleTipBilinear16};
inline constexpr TypedSlot<SampleTipLineFn> kSampleTipBilinear32fSlot{kPntg, kSampleTipBilinear32f};
inline constexpr TypedSlot<SampleTipRectFn> kSampleTipRectBilinear16Slot{kPntg, kSampleTipRectBilinear16};
inline constexpr TypedSlot<SampleTipRectFn> kSampleTipRectBilinear8Slot{kPntg, kSampleTipRectBilinear8};
inline constexpr TypedSlot<SampleTipRectFn> kSampleTipRectTrilinear8Slot{kPntg, kSampleTipRectTrilinear8};
inline constexpr TypedSlot<ScalePlaneToPlaneFn<uint8_t>> kScalePlaneToPlane8Slot{kPntg, kScalePlaneToPlane8};
inline constexpr TypedSlot<ScreenCoverageRatioFn<uint16_t>> kScreenCoverageRatio16Slot{kPntg, kScreenCoverageRatio16};
inline constexpr TypedSlot<ScreenCoverageRatio32fFn> kScreenCoverageRatio32fSlot{kPntg, kScreenCoverageRatio32f};
inline constexpr TypedSlot<ScreenCoverageRatioFn<uint8_t>> kScreenCoverageRatio8Slot{kPntg, kScreenCoverageRatio8};
// In this signature set is an int32_t argument and the PlaneSet is called planes, unlike the
// neighbouring types, where set names the PlaneSet.
inline constexpr TypedSlot<SetBitsWhereFn> kSetBitsWhereMaskAtLeast8Slot{kPntg, kSetBitsWhereMaskAtLeast8};
// The array holds pointers, not copies, so a record has to outlive the sampling calls that reach
// it by index.
inline constexpr TypedSlot<SetTipPyramidEntryFn> kSetTipPyramidEntrySlot{kPntg, kSetTipPyramidEntry};
inline constexpr TypedSlot<SetWhere32fFn> kSetWhereMaskAtLeast32fSlot{kPntg, kSetWhereMaskAtLeast32f};
// t comes right after the plane number, far from the value v. As a signed 32-bit number it can lie
// outside 0..255, which a uint8_t sample cannot.
inline constexpr TypedSlot<SetWhereFn<uint8_t, int32_t>> kSetWhereMaskAtLeast8Slot{kPntg, kSetWhereMaskAtLeast8};
// One flag longer than integer sharpening: clamp stands just before the set. A float sample has no
// type limit that would stop an overshoot, so the choice is passed in.
inline constexpr TypedSlot<SharpenPlanes32fFn> kSharpenPlanes32fSlot{kPntg, kSharpenPlanes32f};
inline constexpr TypedSlot<FilterPlanesFn> kSharpenPlanes8Slot{kPntg, kSharpenPlanes8};
inline constexpr TypedSlot<SubtractConstantPlaneFn> kSubtractConstantPlane8Slot{kPntg, kSubtractConstantPlane8};
inline constexpr TypedSlot<TipPyramidSizeFn> kTipPyramidSizeSlot{kPntg, kTipPyramidSize};
inline constexpr TypedSlot<SampleTipRectFn> kTranslateTipRect8Slot{kPntg, kTranslateTipRect8};
inline constexpr TypedSlot<PlaneRectX3Fn> kWritePlaneRectX3Slot{kPntg, kWritePlaneRectX3};
inline constexpr TypedSlot<CoreVoidFn> kPaintNoOp2Slot{kPntg, kPaintNoOp2};
// Typed with CoreBoolFn, unlike the no-op slots, because the installed ReturnFalse gives the
// caller an answer to look at.
inline constexpr TypedSlot<CoreBoolFn> kPaintReturnFalse23Slot{kPntg, kPaintReturnFalse23};
inline constexpr TypedSlot<CoreVoidFn> kPaintNoOp100Slot{kPntg, kPaintNoOp100};
inline constexpr TypedSlot<CoreVoidFn> kPaintNoOp101Slot{kPntg, kPaintNoOp101};
inline constexpr TypedSlot<LimitCoverageByPlaneRatioFn<uint8_t>> kLimitCoverageByPlaneRatio8Slot{
    kPntg, kLimitCoverageByPlaneRatio8};
inline constexpr TypedSlot<LimitCoverageByPlaneRatioFn<uint16_t>> kLimitCoverageByPlaneRatio16Slot{
    kPntg, kLimitCoverageByPlaneRatio16};
inline constexpr TypedSlot<ScalePlaneToPlaneFn<uint16_t>> kScalePlaneToPlane16Slot{kPntg, kScalePlaneToPlane16};
inline constexpr TypedSlot<ScalePlaneToPlane32fFn> kScalePlaneToPlane32fSlot{kPntg, kScalePlaneToPlane32f};
inline constexpr TypedSlot<PlaneRangeByMaskFn> kMultiplyPlanesByMask16Slot{kPntg, kMultiplyPlanesByMask16};
inline constexpr TypedSlot<PlaneRangeByMaskFn> kDividePlanesByMask16Slot{kPntg, kDividePlanesByMask16};
inline constexpr TypedSlot<PlaneRangeByMaskFn> kBleedColorIntoClear16Slot{kPntg, kBleedColorIntoClear16};
inline constexpr TypedSlot<PlaneRangeByMaskFn> kBleedColorIntoClear32fSlot{kPntg, kBleedColorIntoClear32f};
inline constexpr TypedSlot<RenderEllipseTipFn> kRenderEllipseTip32fSlot{kPntg, kRenderEllipseTip32f};
// The integer raise forms use the set signature, with the threshold early and the value after the
// row bytes. The float raise has a type of its own, so the argument order changes with the sample
// type.
inline constexpr TypedSlot<SetWhereFn<uint8_t, int32_t>> kRaiseWhereMaskAtLeast8Slot{kPntg, kRaiseWhereMaskAtLeast8};
inline constexpr TypedSlot<PaintPlaneOpacityFn<uint8_t>> kPaintPlaneByMaskOpacity8Slot{kPntg,
                                                                                       kPaintPlaneByMaskOpacity8};
inline constexpr TypedSlot<SetWhereX3Fn<uint8_t, int32_t>> kSetWhereMaskAtLeast8x3Slot{kPntg, kSetWhereMaskAtLeast8x3};
inline constexpr TypedSlot<SetWhereX4Fn<uint8_t, int32_t>> kSetWhereMaskAtLeast8x4Slot{kPntg, kSetWhereMaskAtLeast8x4};
inline constexpr TypedSlot<PaintColorX4Fn<uint8_t>> kPaintColorByMask8x4Slot{kPntg, kPaintColorByMask8x4};
inline constexpr TypedSlot<PaintColorOpacityX3Fn<uint8_t>> kPaintColorByMaskOpacity8x3Slot{kPntg,
                                                                                           kPaintColorByMaskOpacity8x3};
inline constexpr TypedSlot<PaintColorOpacityX4Fn<uint8_t>> kPaintColorByMaskOpacity8x4Slot{kPntg,
                                                                                           kPaintColorByMaskOpacity8x4};
inline constexpr TypedSlot<PaintPlaneX3Fn<uint8_t>> kPaintPlaneByMask8x3Slot{kPntg, kPaintPlaneByMask8x3};
inline constexpr TypedSlot<PaintPlaneX4Fn<uint8_t>> kPaintPlaneByMask8x4Slot{kPntg, kPaintPlaneByMask8x4};
inline constexpr TypedSlot<PaintPlaneOpacityX3Fn<uint8_t>> kPaintPlaneByMaskOpacity8x3Slot{kPntg,
                                                                                           kPaintPlaneByMaskOpacity8x3};
inline constexpr TypedSlot<PaintPlaneOpacityX4Fn<uint8_t>> kPaintPlaneByMaskOpacity8x4Slot{kPntg,
                                                                                           kPaintPlaneByMaskOpacity8x4};
inline constexpr TypedSlot<PaintColorX3Fn<uint16_t>> kPaintColorByMask16x3Slot{kPntg, kPaintColorByMask16x3};
inline constexpr TypedSlot<PaintColorX4Fn<uint16_t>> kPaintColorByMask16x4Slot{kPntg, kPaintColorByMask16x4};
// The threshold is a uint16_t too, so it covers 0..65535 and a negative number wraps: -1 would
// arrive as 65535, the highest threshold instead of the lowest.
inline constexpr TypedSlot<SetWhereFn<uint16_t, uint16_t>> kSetWhereMaskAtLeast16Slot{kPntg, kSetWhereMaskAtLeast16};
inline constexpr TypedSlot<SetWhereX3Fn<uint16_t, uint16_t>> kSetWhereMaskAtLeast16x3Slot{kPntg,
                                                                                          kSetWhereMaskAtLeast16x3};
inline constexpr TypedSlot<SetWhereX4Fn<uint16_t, uint16_t>> kSetWhereMaskAtLeast16x4Slot{kPntg,
                                                                                          kSetWhereMaskAtLeast16x4};
inline constexpr TypedSlot<PaintColorOpacityFn<uint16_t>> kPaintColorByMaskOpacity16Slot{kPntg,
                                                                                         kPaintColorByMaskOpacity16};
inline constexpr TypedSlot<PaintColorOpacityX3Fn<uint16_t>> kPaintColorByMaskOpacity16x3Slot{
    kPntg, kPaintColorByMaskOpacity16x3};
inline constexpr TypedSlot<PaintColorOpacityX4Fn<uint16_t>> kPaintColorByMaskOpacity16x4Slot{
    kPntg, kPaintColorByMaskOpacity16x4};
inline constexpr TypedSlot<PaintColorFn<uint16_t>> kLightenColorByMask16Slot{kPntg, kLightenColorByMask16};
inline constexpr TypedSlot<SetWhereFn<uint16_t, uint16_t>> kRaiseWhereMaskAtLeast16Slot{kPntg,
                                                                                        kRaiseWhereMaskAtLeast16};
inline constexpr TypedSlot<PaintPlaneX3Fn<uint16_t>> kPaintPlaneByMask16x3Slot{kPntg, kPaintPlaneByMask16x3};
inline constexpr TypedSlot<PaintPlaneX4Fn<uint16_t>> kPaintPlaneByMask16x4Slot{kPntg, kPaintPlaneByMask16x4};
inline constexpr TypedSlot<PaintPlaneOpacityX3Fn<uint16_t>> kPaintPlaneByMaskOpacity16x3Slot{
    kPntg, kPaintPlaneByMaskOpacity16x3};
inline constexpr TypedSlot<PaintPlaneOpacityX4Fn<uint16_t>> kPaintPlaneByMaskOpacity16x4Slot{
    kPntg, kPaintPlaneByMaskOpacity16x4};
// Float painting puts dstRowBytes before dst and the colour after the set. An 8-bit colour passed
// here is converted without scaling, so 255 arrives as 255.0f.
inline constexpr TypedSlot<PaintColor32fFn> kPaintColorByMask32fSlot{kPntg, kPaintColorByMask32f};
inline constexpr TypedSlot<PaintColor32fx3Fn> kPaintColorByMask32fx3Slot{kPntg, kPaintColorByMask32fx3};
// The threshold t leads the trailing floats, followed by v0, v1 and v2. The compiler cannot tell
// the four apart, so the order has to be kept by hand.
inline constexpr TypedSlot<SetWhere32fx3Fn> kSetWhereMaskAtLeast32fx3Slot{kPntg, kSetWhereMaskAtLeast32fx3};
inline constexpr TypedSlot<PaintColorOpacity32fFn> kPaintColorByMaskOpacity32fSlot{kPntg, kPaintColorByMaskOpacity32f};
inline constexpr TypedSlot<PaintColorOpacity32fx3Fn> kPaintColorByMaskOpacity32fx3Slot{kPntg,
                                                                                       kPaintColorByMaskOpacity32fx3};
inline constexpr TypedSlot<PaintColor32fFn> kLightenColorByMask32fSlot{kPntg, kLightenColorByMask32f};
inline constexpr TypedSlot<PaintPlane32fFn> kPaintPlaneByMask32fSlot{kPntg, kPaintPlaneByMask32f};
inline constexpr TypedSlot<PaintPlane32fx3Fn> kPaintPlaneByMask32fx3Slot{kPntg, kPaintPlaneByMask32fx3};
inline constexpr TypedSlot<PaintPlaneOpacity32fFn> kPaintPlaneByMaskOpacity32fSlot{kPntg, kPaintPlaneByMaskOpacity32f};
inline constexpr TypedSlot<PaintPlaneOpacity32fx3Fn> kPaintPlaneByMaskOpacity32fx3Slot{kPntg,
                                                                                       kPaintPlaneByMaskOpacity32fx3};
inline constexpr TypedSlot<PlaneRectFn> kWritePlaneRectSlot{kPntg, kWritePlaneRect};
inline constexpr TypedSlot<PlaneRectX4Fn> kWritePlaneRectX4Slot{kPntg, kWritePlaneRectX4};
// Takes first instead of plane, and one bufferRowBytes for its three buffers, so they need a
// common stride.
inline constexpr TypedSlot<PlaneRectX3Fn> kReadPlaneRectX3Slot{kPntg, kReadPlaneRectX3};
inline constexpr TypedSlot<PlaneRectX4Fn> kReadPlaneRectX4Slot{kPntg, kReadPlaneRectX4};
inline constexpr TypedSlot<FilterPlanesFn> kBlurPlanes32fSlot{kPntg, kBlurPlanes32f};
inline constexpr TypedSlot<FilterPlanesFn> kSharpenPlanes16Slot{kPntg, kSharpenPlanes16};
// Here mask points to a buffer and is not a plane number as in the painting types. It shares
// bufferRowBytes with red, green and blue, so the four buffers need the same stride.
inline constexpr TypedSlot<PlaneFromRGBGrayMaskedFn> kPlaneFromRGBGrayMasked8Slot{kPntg, kPlaneFromRGBGrayMasked8};
// With x0 = 98304 and dx = 32768, that is 1.5 and 0.5 in 16.16, the outputs are taken at x = 1.5,
// 2.0 and 2.5. dst is untyped, so this constant is what ties the call to 8-bit output.
inline constexpr TypedSlot<SampleTipLineFn> kSampleTipTrilinear8Slot{kPntg, kSampleTipTrilinear8};
inline constexpr TypedSlot<SampleTipLineFn> kSampleTipBilinear8Slot{kPntg, kSampleTipBilinear8};
// The screening line routines have the type of the plain samplers, so either kind can be passed to
// the rasterizer as its span argument.
inline constexpr TypedSlot<SampleTipLineFn> kScreenTipTrilinear8Slot{kPntg, kScreenTipTrilinear8};
inline constexpr TypedSlot<SampleTipLineFn> kScreenTipBilinear8Slot{kPntg, kScreenTipBilinear8};
inline constexpr TypedSlot<SampleTipLineFn> kSampleTipTrilinear16Slot{kPntg, kSampleTipTrilinear16};
inline constexpr TypedSlot<SampleTipLineFn> kScreenTipTrilinear16Slot{kPntg, kScreenTipTrilinear16};
inline constexpr TypedSlot<SampleTipLineFn> kScreenTipBilinear16Slot{kPntg, kScreenTipBilinear16};
inline constexpr TypedSlot<SampleTipLineFn> kSampleTipTrilinear32fSlot{kPntg, kSampleTipTrilinear32f};
inline constexpr TypedSlot<SampleTipLineFn> kScreenTipTrilinear32fSlot{kPntg, kScreenTipTrilinear32f};
inline constexpr TypedSlot<SampleTipLineFn> kScreenTipBilinear32fSlot{kPntg, kScreenTipBilinear32f};
// The rectangle form has a single dx, dy pair for both directions, so the step from row to row is
// not an argument of its own and has to follow from that pair.
inline constexpr TypedSlot<SampleTipRectFn> kSampleTipRectTrilinear16Slot{kPntg, kSampleTipRectTrilinear16};
inline constexpr TypedSlot<SampleTipRectFn> kSampleTipRectTrilinear32fSlot{kPntg, kSampleTipRectTrilinear32f};
inline constexpr TypedSlot<SampleTipRectFn> kSampleTipRectBilinear32fSlot{kPntg, kSampleTipRectBilinear32f};

}  // namespace pixelprocs::pntg
