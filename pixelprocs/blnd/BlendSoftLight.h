#pragma once

// Slots and routine types of the blnd soft-light family: four plain 8-bit
// routines, the record-driven 8-bit dispatcher with its general loop, and two
// record-driven 16-bit routines.

#include <cstdint>

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendRequest.h"

namespace pixelprocs::blnd {

enum SoftLightSlot : int {
    kSoftLightByMask8 = 68,
    kSoftLightByConstant8 = 69,
    kSoftLight8 = 70,
    kSoftLightByOpacity8 = 71,
    kBlendSoftLight8 = 82,
    kBlendSoftLightGeneral8 = 145,
    kBlendSoftLight16Mask8 = 161,
    kBlendSoftLight16 = 183,
};

// The constant is 32-bit; its low 16 bits are compared as a signed number.
using SoftLightByConstant8Fn = void (*)(int32_t value, uint8_t* dst, const uint8_t* mask, int32_t rows, int32_t cols,
                                        int32_t dstStride, int32_t maskStride);

inline constexpr TypedSlot<RequestFn> kBlendSoftLight8Slot{kBlnd, kBlendSoftLight8};
inline constexpr TypedSlot<RequestFn> kBlendSoftLight16Mask8Slot{kBlnd, kBlendSoftLight16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendSoftLight16Slot{kBlnd, kBlendSoftLight16};

}  // namespace pixelprocs::blnd
