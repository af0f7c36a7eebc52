#pragma once

// Slots and routine types of the file set: PackBits run-length coding, sample
// packing and unpacking, horizontal and floating-point predictors, float sample
// formats and a few whole-image tests. Decoders check every run against the
// source end and destination size the caller passes.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::file {

enum Slot : int {
    kLimitSizeRequest = 0,        // limits a size request by a bound derived from a total
    kPackBitsRowSizes8 = 1,       // PackBits length of each 8-bit row
    kPackBitsEncodeRows8 = 2,     // PackBits-encodes 8-bit rows
    kPackBitsDecodeRows8 = 3,     // decodes PackBits rows
    kTestEqualChannels8 = 4,      // bytes 1 to 3 of every 4-byte pixel equal
    kTestBinaryChannel8 = 5,      // byte 1 of every 4-byte pixel 0 or 255
    kTestAnyNonzeroChannel8 = 6,  // byte 0 of some 4-byte pixel nonzero
    kUnpackNibbleRow = 7,         // one row of 4-bit samples to bytes
    kUnpackTwoBitRow = 8,         // one row of 2-bit samples to bytes
    kPackBitsEncode16 = 9,        // PackBits in 2-byte units
    kPackBitsDecode16 = 10,       // decodes 2-byte-unit PackBits
    kUnpackRGB555 = 11,           // 5-5-5 words to three 8-bit planes
    kPackRGB555 = 12,             // three 8-bit planes to 5-5-5 words
    kPackNibbles = 13,            // bytes to 4-bit samples
    kPackTwoBits = 14,            // bytes to 2-bit samples
    kReturnZero15 = 15,           // returns 0 (16-bit)
    kReturnOne16 = 16,            // returns 1 (16-bit)
    kPackBitsDecodeRow8 = 17,     // decodes one row with both lengths checked
    kReturnFalse18 = 18,
    kEmpty19 = 19,
    kReturnFalse20 = 20,
    kDifferenceRows8 = 21,        // horizontal differencing, 8-bit
    kUndifferenceRows8 = 22,      // undoes kDifferenceRows8
    kUnpackNibbles = 23,          // 4-bit samples to bytes, optionally scaled
    kUnpackTwoBits = 24,          // 2-bit samples to bytes, optionally scaled
    kUnpackOneBitSamples = 25,    // 1-bit samples to bytes, optionally scaled
    kShiftInBitPlane = 26,        // shifts one bit plane into bytes
    kFlipSignBit8 = 27,           // adds 128 to bytes
    kPackBitsFillSizes = 28,      // PackBits length of rows of one value
    kPackBitsEncodeFill = 29,     // writes PackBits rows of one value
    kExtractAlphaFromPair8 = 30,  // alpha from a pixel and plane pair
    kDifferenceRows16 = 31,       // horizontal differencing, 16-bit
    kUndifferenceRows16 = 32,     // undoes kDifferenceRows16
    kDoubleRowsToFloat = 33,      // doubles to floats
    kHalfRowsToFloat = 34,        // half floats to floats
    kUnpack12To16 = 35,           // packed 12-bit samples to 16-bit
    kFloatRowsToHalf = 36,        // floats to half floats
    kFloatRowsToFloat24 = 37,     // floats to 24-bit floats
    kFloat24RowsToFloat = 38,     // 24-bit floats to floats
    kFloatPredictorEncode = 39,   // floating-point predictor
    kFloatPredictorDecode = 40,   // undoes kFloatPredictorEncode
};

// ---- run-length coding

using LimitSizeRequestFn = int32_t (*)(int32_t requested, int32_t total);
// Adds each row's encoded length to counts[row].
using PackBitsRowSizes8Fn = void (*)(const uint8_t* src, uint32_t* counts, int32_t rows, int32_t cols,
                                     int32_t srcStride);
// Writes each row at out[row] and moves out[row] past what it wrote.
using PackBitsEncodeRows8Fn = void (*)(const uint8_t* src, uint8_t** out, int32_t rows, int32_t cols,
                                       int32_t srcStride);
// srcEnd is the address of the last readable source byte.
using PackBitsDecodeRows8Fn = bool (*)(const uint8_t* const* rowSources, uint8_t* dst, int32_t rows, int32_t cols,
                                       int32_t dstStride, const uint8_t* srcEnd);
using PackBitsEncode16Fn = void (*)(const uint8_t** src, uint8_t** out, int16_t units);
using PackBitsDecode16Fn = bool (*)(const uint8_t** src, uint8_t** dst, int16_t units, const uint8_t* srcEnd);
using PackBitsDecodeRow8Fn = bool (*)(const uint8_t* src, uint8_t* dst, int32_t srcLength, int32_t dstLength);
using PackBitsFillSizesFn = void (*)(uint32_t* counts, int32_t rows, int32_t cols);
using PackBitsEncodeFillFn = void (*)(uint8_t value, uint8_t** out, int32_t rows, int32_t cols);

// ---- packing, tests and predictors

using TestPixels8Fn = bool (*)(const uint8_t* pixels, int32_t rows, int32_t cols, int32_t stride);
using UnpackRowFn = void (*)(const uint8_t* src, uint8_t* dst, int16_t count, int16_t first);
using UnpackRGB555Fn = void (*)(const uint8_t* words, uint8_t* red, uint8_t* green, uint8_t* blue, int32_t count);
using PackRGB555Fn = void (*)(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* words,
                              int32_t count);
using PackRowFn = void (*)(const uint8_t* src, uint8_t* dst, int16_t count);
using DifferenceRows8Fn = void (*)(uint8_t* buffer, int32_t rows, int32_t cols, int16_t channels);
using DifferenceRows16Fn = void (*)(uint16_t* buffer, int32_t rows, int32_t cols, int16_t channels);
// first and step count samples; scale widens values to the full byte range.
using UnpackSamplesFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t first,
                                 int32_t step, int32_t srcStride, int32_t dstStride, uint8_t scale);
using ShiftInBitPlaneFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t stride);
using FlipSignBit8Fn = void (*)(uint8_t* buffer, int16_t step, int32_t count);
// The three flags are bytes the routine may change: it only sets *partial and
// clears *gray and *binary.
using ExtractAlphaFromPair8Fn = void (*)(const uint8_t* pixels, uint8_t* plane1, uint8_t* plane2, uint8_t* plane3,
                                         uint8_t* alpha, int32_t rows, int32_t cols, int32_t pixelStride,
                                         int32_t planeStride, uint8_t* partial, uint8_t* gray, uint8_t* binary);
using Unpack12To16Fn = void (*)(const uint8_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t first,
                                int32_t step, int32_t srcStride, int32_t dstStride);

// ---- float formats

// Strides and steps in bytes.
using FloatRowsFn = void (*)(const void* src, void* dst, int32_t rows, int32_t cols, int32_t srcStride,
                             int32_t dstStride, int32_t srcStep, int32_t dstStep);
// scratch holds one row (width x channels x bytesPerSample bytes).
using FloatPredictorFn = void (*)(uint8_t* buffer, int32_t rows, int32_t width, int32_t channels,
                                  int32_t bytesPerSample, uint8_t* scratch);

// The per-sample conversions of the row converters.
uint32_t HalfToFloatBits(uint16_t half);
uint16_t FloatBitsToHalf(uint32_t bits);
void FloatBitsToFloat24(uint32_t bits, uint8_t out[3]);
uint32_t Float24ToFloatBits(const uint8_t in[3]);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<DifferenceRows8Fn> kDifferenceRows8Slot{kFile, kDifferenceRows8};
inline constexpr TypedSlot<DifferenceRows8Fn> kUndifferenceRows8Slot{kFile, kUndifferenceRows8};
inline constexpr TypedSlot<PackBitsEncodeRows8Fn> kPackBitsEncodeRows8Slot{kFile, kPackBitsEncodeRows8};
inline constexpr TypedSlot<PackBitsRowSizes8Fn> kPackBitsRowSizes8Slot{kFile, kPackBitsRowSizes8};
inline constexpr TypedSlot<PackBitsDecodeRow8Fn> kPackBitsDecodeRow8Slot{kFile, kPackBitsDecodeRow8};
inline constexpr TypedSlot<PackBitsDecodeRows8Fn> kPackBitsDecodeRows8Slot{kFile, kPackBitsDecodeRows8};
inline constexpr TypedSlot<PackBitsDecode16Fn> kPackBitsDecode16Slot{kFile, kPackBitsDecode16};
inline constexpr TypedSlot<FloatPredictorFn> kFloatPredictorDecodeSlot{kFile, kFloatPredictorDecode};
inline constexpr TypedSlot<FloatPredictorFn> kFloatPredictorEncodeSlot{kFile, kFloatPredictorEncode};

inline constexpr TypedSlot<DifferenceRows16Fn> kDifferenceRows16Slot{kFile, kDifferenceRows16};
inline constexpr TypedSlot<FloatRowsFn> kDoubleRowsToFloatSlot{kFile, kDoubleRowsToFloat};
inline constexpr TypedSlot<ExtractAlphaFromPair8Fn> kExtractAlphaFromPair8Slot{kFile, kExtractAlphaFromPair8};
inline constexpr TypedSlot<FlipSignBit8Fn> kFlipSignBit8Slot{kFile, kFlipSignBit8};
inline constexpr TypedSlot<FloatRowsFn> kFloat24RowsToFloatSlot{kFile, kFloat24RowsToFloat};
inline constexpr TypedSlot<FloatRowsFn> kFloatRowsToFloat24Slot{kFile, kFloatRowsToFloat24};
inline constexpr TypedSlot<LimitSizeRequestFn> kLimitSizeRequestSlot{kFile, kLimitSizeRequest};
inline constexpr TypedSlot<PackBitsEncode16Fn> kPackBitsEncode16Slot{kFile, kPackBitsEncode16};
inline constexpr TypedSlot<PackBitsEncodeFillFn> kPackBitsEncodeFillSlot{kFile, kPackBitsEncodeFill};
inline constexpr TypedSlot<PackBitsFillSizesFn> kPackBitsFillSizesSlot{kFile, kPackBitsFillSizes};
inline constexpr TypedSlot<PackRowFn> kPackNibblesSlot{kFile, kPackNibbles};
inline constexpr TypedSlot<PackRGB555Fn> kPackRGB555Slot{kFile, kPackRGB555};
inline constexpr TypedSlot<PackRowFn> kPackTwoBitsSlot{kFile, kPackTwoBits};
inline constexpr TypedSlot<ShiftInBitPlaneFn> kShiftInBitPlaneSlot{kFile, kShiftInBitPlane};
inline constexpr TypedSlot<TestPixels8Fn> kTestAnyNonzeroChannel8Slot{kFile, kTestAnyNonzeroChannel8};
inline constexpr TypedSlot<TestPixels8Fn> kTestBinaryChannel8Slot{kFile, kTestBinaryChannel8};
inline constexpr TypedSlot<TestPixels8Fn> kTestEqualChannels8Slot{kFile, kTestEqualChannels8};
inline constexpr TypedSlot<DifferenceRows16Fn> kUndifferenceRows16Slot{kFile, kUndifferenceRows16};
inline constexpr TypedSlot<Unpack12To16Fn> kUnpack12To16Slot{kFile, kUnpack12To16};
inline constexpr TypedSlot<UnpackRowFn> kUnpackNibbleRowSlot{kFile, kUnpackNibbleRow};
inline constexpr TypedSlot<UnpackRGB555Fn> kUnpackRGB555Slot{kFile, kUnpackRGB555};
inline constexpr TypedSlot<UnpackRowFn> kUnpackTwoBitRowSlot{kFile, kUnpackTwoBitRow};
inline constexpr TypedSlot<FloatRowsFn> kHalfRowsToFloatSlot{kFile, kHalfRowsToFloat};
inline constexpr TypedSlot<FloatRowsFn> kFloatRowsToHalfSlot{kFile, kFloatRowsToHalf};
inline constexpr TypedSlot<CoreStatusFn> kReturnZero15Slot{kFile, kReturnZero15};
inline constexpr TypedSlot<CoreStatusFn> kReturnOne16Slot{kFile, kReturnOne16};
inline constexpr TypedSlot<CoreBoolFn> kReturnFalse18Slot{kFile, kReturnFalse18};
inline constexpr TypedSlot<CoreVoidFn> kEmpty19Slot{kFile, kEmpty19};
inline constexpr TypedSlot<CoreBoolFn> kReturnFalse20Slot{kFile, kReturnFalse20};
inline constexpr TypedSlot<UnpackSamplesFn> kUnpackNibblesSlot{kFile, kUnpackNibbles};
inline constexpr TypedSlot<UnpackSamplesFn> kUnpackTwoBitsSlot{kFile, kUnpackTwoBits};
inline constexpr TypedSlot<UnpackSamplesFn> kUnpackOneBitSamplesSlot{kFile, kUnpackOneBitSamples};

}  // namespace pixelprocs::file
