#pragma once

// Slots and routine types of the disp set: display pixels assembled from planes,
// zoomed, composited over backgrounds, dithered to device depths and adjusted by
// masked curves. A 4-byte display pixel is (extra or coverage byte, c1, c2, c3);
// an 8-byte one is a 16-bit word whose low byte is the coverage, then three
// 16-bit channels. Strides and steps are bytes.

#include "pixelprocs/Registry.h"
#include "pixelprocs/PathGeometry.h"

#include <cstddef>
#include <cstdint>

namespace pixelprocs::disp {

enum Slot : int {
    kDisplaySetSlotZero = 0,       // returns 4096
    kDispNoOp1 = 1,                // empty
    kDispNoOp2 = 2,                // empty
    kDispNoOp3 = 3,                // empty
    kExtractSamples8 = 4,          // samples a step apart into packed rows
    kScatterSamples8 = 5,          // samples into one byte lane of 4-byte pixels
    kInterleaveToXRGB = 6,         // three planes into 4-byte pixels
    kInterleaveFourPlanes = 7,     // four planes into 4-byte pixels
    kResampleBits = 8,             // 1-bit rows from a first bit at a step
    kDitherToRGB555 = 9,           // 4-byte pixels to 5-5-5 words
    kDitherToColorCube = 10,       // 4-byte pixels to 6x6x6 cube indexes, ordered
    kDiffuseToColorCube = 11,      // the same by error diffusion
    kDitherToFourPlanes = 12,      // 4-byte pixels to four 1-bit planes
    kConvertToGray8 = 13,          // 4-byte pixels to 8-bit gray
    kDitherGrayToFourPlanes = 14,  // gray to four 1-bit planes
    kDitherGrayTo4Bit = 15,        // gray to 16 levels, a byte each
    kDitherGrayTo2Bit = 16,        // gray to packed 2-bit levels
    kDitherGrayTo1Bit = 17,        // gray to packed bits
    kCompositeOverColor32 = 18,    // 4-byte pixels over a solid colour
    kCompositeOverChecker32 = 19,  // 4-byte pixels over a checkerboard
    kFillChecker32 = 20,           // checkerboard of 4-byte pixels
    kZoomBits = 21,                // 1-bit rows enlarged
    kZoom8 = 22,                   // 8-bit rows enlarged
    kZoomByteLane32 = 23,          // one byte lane of 4-byte pixels enlarged
    kZoom32 = 24,                  // 4-byte pixels enlarged
    kDispReturnFalse25 = 25,       // returns false
    kDispReturnFalse26 = 26,       // returns false
    kDispReturnFalse27 = 27,       // returns false
    kDispReturnFalse28 = 28,       // returns false
    kDispReturnFalse29 = 29,       // returns false
    kDispReturnFalse30 = 30,       // returns false
    kLookupStrided8 = 31,          // samples through a table
    kIndexToXRGB = 32,             // indexes to 4-byte pixels
    kDispNoOp33 = 33,              // empty
    kMaskWithPattern = 34,         // 1-bit rows ANDed with a pattern
    kFillPattern = 35,             // pattern fill of a pixel-map rectangle
    kFillPatternMasked = 36,       // the same through a mask bitmap
    kFillColor32 = 37,             // colour fill of a 32-bit pixel map
    kDitherTo555Widened = 38,      // channels dithered to 5 bits and widened back
    kApplyMaskedCurves8 = 39,      // three 8-bit planes through masked curves
    kApplyMaskedCurves8x4 = 40,    // four 8-bit planes
    kGrayToXRGB = 41,              // samples through a table into gray pixels
    kLookupToByteLane = 42,        // samples through a table into one byte lane
    kIndexToXRGBTransparent = 43,  // indexes with a transparent one
    kInvertAlpha64 = 44,           // inverts the coverage byte of 8-byte pixels
    kFillTransparent64 = 45,       // colours the uncovered 8-byte pixels
    kCompositeOverChecker64 = 46,  // 8-byte pixels over a checkerboard
    kFillChecker64 = 47,           // checkerboard of 8-byte pixels
    kCompositeOverColor64 = 48,    // 8-byte pixels over a colour
    kBlendTowardColor64 = 49,      // 8-byte pixels toward a colour by an opacity
    kTintMasked64 = 50,            // 8-byte pixels tinted through a mask curve
    kGrayToColor64 = 51,           // a byte lane through a 16-bit table
    kDisplayMaskPixMap = 52,       // takes a mask to show; this host shows none
    kApplyMaskedCurves16 = 53,     // three 16-bit planes through masked curves
    kApplyMaskedCurves16x4 = 54,   // four 16-bit planes
};

// Assembly, lookup and zoom.
using SlotZeroFn = int32_t (*)();
using ExtractSamples8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                   int32_t srcStep, int32_t dstStride);
using ScatterSamples8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                   int32_t srcStep);
using InterleaveToXRGBFn = void (*)(const uint8_t* p1, const uint8_t* p2, const uint8_t* p3, uint8_t* dst, int32_t rows,
                                    int32_t cols, int32_t srcStride, int32_t srcStep);
using InterleaveFourPlanesFn = void (*)(const uint8_t* p1, const uint8_t* p2, const uint8_t* p3, const uint8_t* p4,
                                        uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t srcStep);
using ZoomStridedFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                               int32_t dstStride, int16_t factor);
using ZoomContiguousFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int16_t factor);
using LookupStrided8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                  int32_t srcStep, int32_t dstStride, const uint8_t* table);
using LookupToPixelsFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                  int32_t srcStep, const uint8_t* table);
using IndexToXRGBTransparentFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols,
                                          int32_t srcStride, int32_t srcStep, const uint8_t* table,
                                          uint8_t transparentIndex);
using GrayToColor64Fn = void (*)(const uint8_t* src, uint16_t* dst, int32_t count, int16_t byteOffset,
                                 const uint16_t* table);

// Backgrounds, patterns and fills. 8-byte colour records are four 16-bit words
// laid out as an 8-byte pixel.
using MaskPixMap = path::MaskPixMap;
using Rect16 = path::Rect16;

// A one-bit mask bitmap: rows of bits, most significant first.
struct MaskBitmap {
    uint8_t* baseAddress;
    int16_t rowBytes;  // the top bit is a flag and is masked off
    Rect16 bounds;
};

using CompositeOverColor32Fn = void (*)(uint8_t* pixels, int32_t count, uint32_t colour);
using Checker32Fn = void (*)(uint8_t* pixels, int32_t rows, int32_t cols, int16_t top, int16_t left, int16_t checkSize,
                             uint32_t first, uint32_t second);
using MaskWithPatternFn = void (*)(const uint32_t* src, uint32_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                   int32_t dstStride, int32_t firstPatternRow, int32_t phase, const uint8_t* pattern);
using FillPatternFn = void (*)(const MaskPixMap* map, const uint8_t* pattern, const Rect16* rect);
using FillPatternMaskedFn = void (*)(const MaskPixMap* map, const uint8_t* pattern, const Rect16* rect,
                                     const MaskBitmap* mask);
using FillColor32Fn = void (*)(const MaskPixMap* map, const uint16_t* rgb, const Rect16* rect);
using InvertAlpha64Fn = void (*)(uint16_t* pixels, int32_t count);
using FillTransparent64Fn = void (*)(uint16_t* pixels, int32_t count, uint16_t c1, uint16_t c2, uint16_t c3);
using Checker64Fn = void (*)(uint16_t* pixels, int32_t rows, int32_t cols, int16_t top, int16_t left, int16_t checkSize,
                             const uint16_t* first, const uint16_t* second);
using CompositeOverColor64Fn = void (*)(uint16_t* pixels, int32_t count, const uint16_t* record);
using BlendTowardColor64Fn = void (*)(uint16_t* pixels, int32_t count, uint16_t c1, uint16_t c2, uint16_t c3,
                                      uint8_t opacity);

// Dithering to device depths.
using ResampleBitsFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t firstBit, int32_t rows, int32_t cols,
                                int32_t srcStride, int32_t bitStep, int32_t dstStride);
using DitherPixelsFn = void (*)(const uint8_t* src, void* dst, int32_t rows, int32_t cols, int32_t yPhase,
                                int32_t xPhase, int32_t dstStride, int16_t zoom);
using ConvertToGray8Fn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t dstStride);
using DitherTo555WidenedFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t yPhase,
                                      int32_t xPhase);

// The 8 x 8 threshold matrices of the ordered dithers.
extern const uint8_t kDitherMatrixA[8][8];
extern const uint8_t kDitherMatrixB[8][8];
extern const uint8_t kDitherMatrixC[8][8];
extern const uint8_t kDitherMatrixD[8][8];
extern const uint8_t kDitherMatrixE[8][8];
extern const uint8_t kDitherMatrixF[8][8];

// Where the allocating dithers take their work memory (the diffusion error row,
// the in-place four-plane row copy); tests swap in a failing one.
using DiffusionAllocator = void* (*)(size_t bytes);
// The block is released with free(). Null restores malloc.
void SetDiffusionAllocator(DiffusionAllocator alloc);

// Masked curves. Curves are 256 entries on 0..32768; output tables 4097 entries.
constexpr int32_t kCurveSetVersion = 2;

struct CurveSet3 {
    int32_t version;
    const uint16_t* mask;
    const uint16_t* adjusted[3];
    const uint16_t* base;
    const uint16_t* output;
};

struct CurveSet4 {
    int32_t version;
    const uint16_t* mask;
    const uint16_t* adjusted[4];
    const uint16_t* base[4];
    const uint16_t* output[4];
};

struct TintRecord {
    uint32_t unused;
    const uint16_t* mask;  // indexed by the first 16-bit word of a pixel
    uint16_t tint[3];
    uint16_t amount;  // 0..32768
};

using ApplyMaskedCurves8Fn = void (*)(const uint8_t* mask, uint8_t* p1, uint8_t* p2, uint8_t* p3, int32_t rows,
                                      int32_t cols, int32_t maskStride, int32_t planeStride, const CurveSet3* set);
using ApplyMaskedCurves8x4Fn = void (*)(const uint8_t* mask, uint8_t* p1, uint8_t* p2, uint8_t* p3, uint8_t* p4,
                                        int32_t rows, int32_t cols, int32_t maskStride, int32_t planeStride,
                                        const CurveSet4* set);
using ApplyMaskedCurves16Fn = void (*)(const uint16_t* mask, uint16_t* p1, uint16_t* p2, uint16_t* p3, int32_t rows,
                                       int32_t cols, int32_t maskStride, int32_t planeStride, const CurveSet3* set);
using ApplyMaskedCurves16x4Fn = void (*)(const uint16_t* mask, uint16_t* p1, uint16_t* p2, uint16_t* p3, uint16_t* p4,
                                         int32_t rows, int32_t cols, int32_t maskStride, int32_t planeStride,
                                         const CurveSet4* set);
using TintMasked64Fn = void (*)(uint16_t* pixels, int32_t count, const TintRecord* record);
using DisplayMaskPixMapFn = void (*)(const MaskPixMap* map, const Rect16* rect, uint32_t value, int32_t reserved,
                                     bool flag);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<InterleaveToXRGBFn> kInterleaveToXRGBSlot{kDisp, kInterleaveToXRGB};
inline constexpr TypedSlot<DitherPixelsFn> kDitherToColorCubeSlot{kDisp, kDitherToColorCube};
inline constexpr TypedSlot<ZoomContiguousFn> kZoom32Slot{kDisp, kZoom32};
// The path set hands masks here with five arguments; the slot holds an empty routine of that
// same type rather than the registry's argument-less one, so that call and callee agree.
inline constexpr TypedSlot<DisplayMaskPixMapFn> kDisplayMaskPixMapSlot{kDisp, kDisplayMaskPixMap};

inline constexpr TypedSlot<ApplyMaskedCurves16Fn> kApplyMaskedCurves16Slot{kDisp, kApplyMaskedCurves16};
inline constexpr TypedSlot<ApplyMaskedCurves16x4Fn> kApplyMaskedCurves16x4Slot{kDisp, kApplyMaskedCurves16x4};
inline constexpr TypedSlot<ApplyMaskedCurves8Fn> kApplyMaskedCurves8Slot{kDisp, kApplyMaskedCurves8};
inline constexpr TypedSlot<ApplyMaskedCurves8x4Fn> kApplyMaskedCurves8x4Slot{kDisp, kApplyMaskedCurves8x4};
inline constexpr TypedSlot<BlendTowardColor64Fn> kBlendTowardColor64Slot{kDisp, kBlendTowardColor64};
inline constexpr TypedSlot<Checker32Fn> kCompositeOverChecker32Slot{kDisp, kCompositeOverChecker32};
inline constexpr TypedSlot<Checker64Fn> kCompositeOverChecker64Slot{kDisp, kCompositeOverChecker64};
inline constexpr TypedSlot<CompositeOverColor32Fn> kCompositeOverColor32Slot{kDisp, kCompositeOverColor32};
inline constexpr TypedSlot<CompositeOverColor64Fn> kCompositeOverColor64Slot{kDisp, kCompositeOverColor64};
inline constexpr TypedSlot<ConvertToGray8Fn> kConvertToGray8Slot{kDisp, kConvertToGray8};
inline constexpr TypedSlot<DitherPixelsFn> kDiffuseToColorCubeSlot{kDisp, kDiffuseToColorCube};
inline constexpr TypedSlot<SlotZeroFn> kDisplaySetSlotZeroSlot{kDisp, kDisplaySetSlotZero};
inline constexpr TypedSlot<DitherPixelsFn> kDitherGrayTo1BitSlot{kDisp, kDitherGrayTo1Bit};
inline constexpr TypedSlot<DitherPixelsFn> kDitherGrayTo2BitSlot{kDisp, kDitherGrayTo2Bit};
inline constexpr TypedSlot<DitherPixelsFn> kDitherGrayTo4BitSlot{kDisp, kDitherGrayTo4Bit};
inline constexpr TypedSlot<DitherPixelsFn> kDitherGrayToFourPlanesSlot{kDisp, kDitherGrayToFourPlanes};
inline constexpr TypedSlot<DitherTo555WidenedFn> kDitherTo555WidenedSlot{kDisp, kDitherTo555Widened};
inline constexpr TypedSlot<DitherPixelsFn> kDitherToFourPlanesSlot{kDisp, kDitherToFourPlanes};
inline constexpr TypedSlot<DitherPixelsFn> kDitherToRGB555Slot{kDisp, kDitherToRGB555};
inline constexpr TypedSlot<ExtractSamples8Fn> kExtractSamples8Slot{kDisp, kExtractSamples8};
inline constexpr TypedSlot<Checker32Fn> kFillChecker32Slot{kDisp, kFillChecker32};
inline constexpr TypedSlot<Checker64Fn> kFillChecker64Slot{kDisp, kFillChecker64};
inline constexpr TypedSlot<FillColor32Fn> kFillColor32Slot{kDisp, kFillColor32};
inline constexpr TypedSlot<FillPatternFn> kFillPatternSlot{kDisp, kFillPattern};
inline constexpr TypedSlot<FillPatternMaskedFn> kFillPatternMaskedSlot{kDisp, kFillPatternMasked};
inline constexpr TypedSlot<FillTransparent64Fn> kFillTransparent64Slot{kDisp, kFillTransparent64};
inline constexpr TypedSlot<GrayToColor64Fn> kGrayToColor64Slot{kDisp, kGrayToColor64};
inline constexpr TypedSlot<LookupToPixelsFn> kGrayToXRGBSlot{kDisp, kGrayToXRGB};
inline constexpr TypedSlot<LookupToPixelsFn> kIndexToXRGBSlot{kDisp, kIndexToXRGB};
inline constexpr TypedSlot<IndexToXRGBTransparentFn> kIndexToXRGBTransparentSlot{kDisp, kIndexToXRGBTransparent};
inline constexpr TypedSlot<InterleaveFourPlanesFn> kInterleaveFourPlanesSlot{kDisp, kInterleaveFourPlanes};
inline constexpr TypedSlot<InvertAlpha64Fn> kInvertAlpha64Slot{kDisp, kInvertAlpha64};
inline constexpr TypedSlot<LookupStrided8Fn> kLookupStrided8Slot{kDisp, kLookupStrided8};
inline constexpr TypedSlot<LookupToPixelsFn> kLookupToByteLaneSlot{kDisp, kLookupToByteLane};
inline constexpr TypedSlot<MaskWithPatternFn> kMaskWithPatternSlot{kDisp, kMaskWithPattern};
inline constexpr TypedSlot<ResampleBitsFn> kResampleBitsSlot{kDisp, kResampleBits};
inline constexpr TypedSlot<ScatterSamples8Fn> kScatterSamples8Slot{kDisp, kScatterSamples8};
inline constexpr TypedSlot<TintMasked64Fn> kTintMasked64Slot{kDisp, kTintMasked64};
inline constexpr TypedSlot<ZoomStridedFn> kZoom8Slot{kDisp, kZoom8};
inline constexpr TypedSlot<ZoomStridedFn> kZoomBitsSlot{kDisp, kZoomBits};
inline constexpr TypedSlot<ZoomContiguousFn> kZoomByteLane32Slot{kDisp, kZoomByteLane32};
inline constexpr TypedSlot<CoreVoidFn> kDispNoOp1Slot{kDisp, kDispNoOp1};
inline constexpr TypedSlot<CoreVoidFn> kDispNoOp2Slot{kDisp, kDispNoOp2};
inline constexpr TypedSlot<CoreVoidFn> kDispNoOp3Slot{kDisp, kDispNoOp3};
inline constexpr TypedSlot<CoreBoolFn> kDispReturnFalse25Slot{kDisp, kDispReturnFalse25};
inline constexpr TypedSlot<CoreBoolFn> kDispReturnFalse26Slot{kDisp, kDispReturnFalse26};
inline constexpr TypedSlot<CoreBoolFn> kDispReturnFalse27Slot{kDisp, kDispReturnFalse27};
inline constexpr TypedSlot<CoreBoolFn> kDispReturnFalse28Slot{kDisp, kDispReturnFalse28};
inline constexpr TypedSlot<CoreBoolFn> kDispReturnFalse29Slot{kDisp, kDispReturnFalse29};
inline constexpr TypedSlot<CoreBoolFn> kDispReturnFalse30Slot{kDisp, kDispReturnFalse30};
inline constexpr TypedSlot<CoreVoidFn> kDispNoOp33Slot{kDisp, kDispNoOp33};

}  // namespace pixelprocs::disp
