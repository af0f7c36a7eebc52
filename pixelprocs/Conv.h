#pragma once

// Slots and routine types of the conv set's sample depth conversions. Row strides
// are bytes (divided toward zero into whole samples); steps of the strided forms
// are bytes unless the type says samples.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::conv {

enum Slot : int {
    kConvert16To8Planes3 = 16,    // three 16-bit planes to 8-bit, one noise value per pixel
    kConvert16To8 = 17,           // 16-bit to 8-bit, optional dither
    kConvert8To16 = 18,           // 8-bit to 16-bit
    kRescale16 = 19,              // in place, 0..oldMax to 0..newMax
    kConvert16To8Strided = 20,    // with byte steps; never dithers
    kConvert8To16Strided = 21,    // with byte steps
    kClampUnit16 = 41,            // samples above 32768 become 32768
    kUnitToSigned16 = 54,         // v to 2v - 32768, at most 32767
    kSignedToUnit16 = 55,         // signed back to 0..32768
    kHalve16 = 56,                // v >> 1
    kRescale16Strided = 57,       // kRescale16 with a sample step
    kConvert32fTo8 = 58,          // float to 8-bit, optional dither
    kConvert32fTo16 = 59,         // float to 16-bit, optional dither
    kConvert8To32f = 60,          // 8-bit to float
    kConvert16To32f = 61,         // 16-bit to float
    kConvert32fTo8Strided = 62,   // float to 8-bit with byte steps (the image sink)
    kConvert32fTo16Strided = 63,  // float to 16-bit with byte steps
    kConvert8To32fStrided = 64,   // 8-bit to float with byte steps
    kConvert16To32fStrided = 66,  // 16-bit to float with byte steps
};

using Convert16To8Planes3Fn = void (*)(const uint16_t* src0, const uint16_t* src1, const uint16_t* src2, uint8_t* dst0,
                                       uint8_t* dst1, uint8_t* dst2, int32_t rows, int32_t cols, int32_t srcRowBytes,
                                       int32_t dstRowBytes, uint8_t dither);
template <class S, class D>
using DitheredFn = void (*)(const S* src, D* dst, int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes,
                            uint8_t dither);
template <class S, class D>
using PlainFn = void (*)(const S* src, D* dst, int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes);
template <class S, class D>
using StridedFn = void (*)(const S* src, D* dst, int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes,
                           int32_t srcStep, int32_t dstStep);

using Convert16To8Fn = DitheredFn<uint16_t, uint8_t>;
using Convert32fTo8Fn = DitheredFn<float, uint8_t>;
using Convert32fTo16Fn = DitheredFn<float, uint16_t>;
using Convert8To16Fn = PlainFn<uint8_t, uint16_t>;
using Convert8To32fFn = PlainFn<uint8_t, float>;
using Convert16To32fFn = PlainFn<uint16_t, float>;
using Convert16To8StridedFn = StridedFn<uint16_t, uint8_t>;
using Convert8To16StridedFn = StridedFn<uint8_t, uint16_t>;
using Convert32fTo8StridedFn = StridedFn<float, uint8_t>;
using Convert32fTo16StridedFn = StridedFn<float, uint16_t>;
using Convert8To32fStridedFn = StridedFn<uint8_t, float>;
using Convert16To32fStridedFn = StridedFn<uint16_t, float>;

using Rescale16Fn = void (*)(uint16_t* data, uint32_t oldMax, uint32_t newMax, int32_t rows, int32_t cols,
                             int32_t rowBytes);
using Rescale16StridedFn = void (*)(uint16_t* data, uint32_t oldMax, uint32_t newMax, int32_t rows, int32_t cols,
                                    int32_t step, int32_t rowBytes);
using ClampUnit16Fn = void (*)(uint16_t* data, int32_t rows, int32_t cols, int32_t rowBytes);
using StepRun16Fn = void (*)(uint16_t* data, int16_t step, int32_t count);

// Typed slots of the routines that are called through the table.
inline constexpr TypedSlot<Convert16To8Fn> kConvert16To8Slot{kConv, kConvert16To8};
inline constexpr TypedSlot<Convert8To16Fn> kConvert8To16Slot{kConv, kConvert8To16};
inline constexpr TypedSlot<Convert32fTo8Fn> kConvert32fTo8Slot{kConv, kConvert32fTo8};
inline constexpr TypedSlot<Convert32fTo16Fn> kConvert32fTo16Slot{kConv, kConvert32fTo16};
inline constexpr TypedSlot<Convert8To32fFn> kConvert8To32fSlot{kConv, kConvert8To32f};
inline constexpr TypedSlot<Convert16To32fFn> kConvert16To32fSlot{kConv, kConvert16To32f};
inline constexpr TypedSlot<Rescale16Fn> kRescale16Slot{kConv, kRescale16};
inline constexpr TypedSlot<Convert8To16StridedFn> kConvert8To16StridedSlot{kConv, kConvert8To16Strided};
inline constexpr TypedSlot<Convert8To32fStridedFn> kConvert8To32fStridedSlot{kConv, kConvert8To32fStrided};
inline constexpr TypedSlot<Convert32fTo8StridedFn> kConvert32fTo8StridedSlot{kConv, kConvert32fTo8Strided};

inline constexpr TypedSlot<ClampUnit16Fn> kClampUnit16Slot{kConv, kClampUnit16};
inline constexpr TypedSlot<Convert16To32fStridedFn> kConvert16To32fStridedSlot{kConv, kConvert16To32fStrided};
inline constexpr TypedSlot<Convert16To8Planes3Fn> kConvert16To8Planes3Slot{kConv, kConvert16To8Planes3};
inline constexpr TypedSlot<Convert16To8StridedFn> kConvert16To8StridedSlot{kConv, kConvert16To8Strided};
inline constexpr TypedSlot<Convert32fTo16StridedFn> kConvert32fTo16StridedSlot{kConv, kConvert32fTo16Strided};
inline constexpr TypedSlot<StepRun16Fn> kHalve16Slot{kConv, kHalve16};
inline constexpr TypedSlot<Rescale16StridedFn> kRescale16StridedSlot{kConv, kRescale16Strided};
inline constexpr TypedSlot<StepRun16Fn> kSignedToUnit16Slot{kConv, kSignedToUnit16};
inline constexpr TypedSlot<StepRun16Fn> kUnitToSigned16Slot{kConv, kUnitToSigned16};

}  // namespace pixelprocs::conv
