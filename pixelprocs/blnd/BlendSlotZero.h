/*
 * Binds three slot numbers of the kBlnd set to the function types of their routines, so that a
 * TypedSlot descriptor carries number and signature together. Code that fills or calls such a slot
 * goes through the descriptor, so a changed parameter list has to be changed in the function type
 * here as well.
 */
#pragma once

// Slot 0 of the blnd set, and the constant blends of three and four planes
// through one mask.

#include <cstdint>

#include "pixelprocs/Registry.h"

namespace pixelprocs::blnd {

enum SlotZeroSlot : int {
    kBlendSetSlotZero = 0,
    // Both plane blends take one dstStride, so their destination planes must share the same row
    // pitch.
    kLerpToConstant3Planes8 = 4,
    kLerpToConstant4Planes8 = 5,
};

constexpr int32_t kSlotZeroValue = 1024;

using BlendSetSlotZeroFn = int32_t (*)();
using LerpToConstant3Planes8Fn = void (*)(int32_t v0, int32_t v1, int32_t v2, uint8_t* d0, uint8_t* d1, uint8_t* d2,
                                          const uint8_t* mask, int32_t rows, int32_t cols, int32_t dstStride,
                                          int32_t maskStride);
using LerpToConstant4Planes8Fn = void (*)(int32_t v0, int32_t v1, int32_t v2, int32_t v3, uint8_t* d0, uint8_t* d1,
                                          uint8_t* d2, uint8_t* d3, const uint8_t* mask, int32_t rows, int32_t cols,
                                          int32_t dstStride, int32_t maskStride);

inline constexpr TypedSlot<BlendSetSlotZeroFn> kBlendSetSlotZeroSlot{kBlnd, kBlendSetSlotZero};
inline constexpr TypedSlot<LerpToConstant3Planes8Fn> kLerpToConstant3Planes8Slot{kBlnd, kLerpToConstant3Planes8};
inline constexpr TypedSlot<LerpToConstant4Planes8Fn> kLerpToConstant4Planes8Slot{kBlnd, kLerpToConstant4Planes8};

}  // namespace pixelprocs::blnd
