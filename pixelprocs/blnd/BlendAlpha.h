#pragma once

// Slots and routine types of the blnd alpha family: uniting and knocking out
// alpha planes, premultiplying by an alpha with column steps, and flattening
// colour over a white, black or grey matte by its alpha.

#include "pixelprocs/Registry.h"

#include <cstdint>

namespace pixelprocs::blnd {

enum AlphaSlot : int {
    kUniteAlpha8 = 53,
    kKnockOutAlpha8 = 54,
    kUniteAlpha16 = 191,
    kKnockOutAlpha16 = 192,
    kMatteWhiteInterleaved8 = 246,
    kMatteWhiteLabInterleaved8 = 247,
    kMatteWhiteByAlpha8x4 = 248,
    kMatteWhiteByAlpha8 = 249,
    kPremultiplyStepped8 = 250,
    kMatteWhiteCopy8 = 251,
    kMatteBlackCopy8 = 252,
    kMatteGreyCopy8 = 253,
    kMatteWhiteInterleaved16 = 262,
    kMatteWhiteLabInterleaved16 = 263,
    kMatteWhiteByAlpha16x4 = 264,
    kMatteWhiteByAlpha16 = 265,
    kPremultiplyStepped16 = 266,
    kMatteWhiteInterleaved32f = 267,
    kMatteWhiteByAlpha32f = 268,
    kPremultiplyStepped32f = 269,
    kUniteAlpha32f = 282,
    kKnockOutAlpha32f = 283,
};

// src alpha, dst alpha (both written), rows, cols, byte strides.
template <class T>
using AlphaPairFn = void (*)(T* src, T* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride);
// 8-bit alpha, dst, rows, cols, alpha row bytes, dst row stride in dst samples,
// alpha column step in bytes, dst column step in dst samples.
template <class T>
using PremultiplySteppedFn = void (*)(const uint8_t* alpha, T* dst, int32_t rows, int32_t cols, int32_t alphaStride,
                                      int32_t dstStride, int32_t alphaStep, int32_t dstStep);
// Interleaved pixels with the alpha first.
template <class T>
using MatteInterleavedFn = void (*)(T* pixels, uint32_t count);
// Colour run and its own alpha run.
template <class T>
using MatteByAlphaFn = void (*)(T* samples, const T* alpha, uint32_t count);
using MatteCopy8Fn = void (*)(const uint8_t* src, uint8_t* dst, const uint8_t* alpha, int16_t channels, int32_t count);

// Typed slots of the routines reached by number alone: plug-ins and the tests call them through
// these, and the set file fills them through the same descriptors.
inline constexpr TypedSlot<AlphaPairFn<uint8_t>> kKnockOutAlpha8Slot{kBlnd, kKnockOutAlpha8};
inline constexpr TypedSlot<MatteCopy8Fn> kMatteBlackCopy8Slot{kBlnd, kMatteBlackCopy8};
inline constexpr TypedSlot<MatteCopy8Fn> kMatteGreyCopy8Slot{kBlnd, kMatteGreyCopy8};
inline constexpr TypedSlot<MatteCopy8Fn> kMatteWhiteCopy8Slot{kBlnd, kMatteWhiteCopy8};
inline constexpr TypedSlot<MatteInterleavedFn<uint8_t>> kMatteWhiteInterleaved8Slot{kBlnd, kMatteWhiteInterleaved8};
inline constexpr TypedSlot<MatteInterleavedFn<uint16_t>> kMatteWhiteLabInterleaved16Slot{kBlnd,
                                                                                         kMatteWhiteLabInterleaved16};
inline constexpr TypedSlot<MatteInterleavedFn<uint8_t>> kMatteWhiteLabInterleaved8Slot{kBlnd,
                                                                                       kMatteWhiteLabInterleaved8};
inline constexpr TypedSlot<PremultiplySteppedFn<uint16_t>> kPremultiplyStepped16Slot{kBlnd, kPremultiplyStepped16};
inline constexpr TypedSlot<PremultiplySteppedFn<float>> kPremultiplyStepped32fSlot{kBlnd, kPremultiplyStepped32f};
inline constexpr TypedSlot<AlphaPairFn<uint8_t>> kUniteAlpha8Slot{kBlnd, kUniteAlpha8};
inline constexpr TypedSlot<AlphaPairFn<uint16_t>> kUniteAlpha16Slot{kBlnd, kUniteAlpha16};
inline constexpr TypedSlot<AlphaPairFn<uint16_t>> kKnockOutAlpha16Slot{kBlnd, kKnockOutAlpha16};
inline constexpr TypedSlot<MatteByAlphaFn<uint8_t>> kMatteWhiteByAlpha8x4Slot{kBlnd, kMatteWhiteByAlpha8x4};
inline constexpr TypedSlot<MatteByAlphaFn<uint8_t>> kMatteWhiteByAlpha8Slot{kBlnd, kMatteWhiteByAlpha8};
inline constexpr TypedSlot<PremultiplySteppedFn<uint8_t>> kPremultiplyStepped8Slot{kBlnd, kPremultiplyStepped8};
inline constexpr TypedSlot<MatteInterleavedFn<uint16_t>> kMatteWhiteInterleaved16Slot{kBlnd, kMatteWhiteInterleaved16};
inline constexpr TypedSlot<MatteByAlphaFn<uint16_t>> kMatteWhiteByAlpha16x4Slot{kBlnd, kMatteWhiteByAlpha16x4};
inline constexpr TypedSlot<MatteByAlphaFn<uint16_t>> kMatteWhiteByAlpha16Slot{kBlnd, kMatteWhiteByAlpha16};
inline constexpr TypedSlot<MatteInterleavedFn<float>> kMatteWhiteInterleaved32fSlot{kBlnd, kMatteWhiteInterleaved32f};
inline constexpr TypedSlot<MatteByAlphaFn<float>> kMatteWhiteByAlpha32fSlot{kBlnd, kMatteWhiteByAlpha32f};
inline constexpr TypedSlot<AlphaPairFn<float>> kUniteAlpha32fSlot{kBlnd, kUniteAlpha32f};
inline constexpr TypedSlot<AlphaPairFn<float>> kKnockOutAlpha32fSlot{kBlnd, kKnockOutAlpha32f};

}  // namespace pixelprocs::blnd
