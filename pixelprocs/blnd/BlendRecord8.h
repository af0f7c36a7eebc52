#pragma once

// Slots of the record-driven 8-bit blend modes: a dispatcher per mode that hands
// the common cases to plain routines, and the general loop that takes any
// request. Each takes one BlendRequest (RequestFn).

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendRequest.h"

namespace pixelprocs::blnd {

enum Record8Slot : int {
    kBlendNormal8 = 77,
    kBlendMultiply8 = 78,
    kBlendScreen8 = 79,
    kBlendOverlay8 = 80,
    kBlendHardLight8 = 81,
    kBlendDifference8 = 83,
    kBlendDarken8 = 84,
    kBlendLighten8 = 85,
    kBlendThreshold8 = 86,
    kBlendByTable8 = 101,
    kBlendNormalGeneral8 = 140,
    kBlendMultiplyGeneral8 = 141,
    kBlendScreenGeneral8 = 142,
    kBlendOverlayGeneral8 = 143,
    kBlendHardLightGeneral8 = 144,
    kBlendDifferenceGeneral8 = 146,
    kBlendDarkenGeneral8 = 147,
    kBlendLightenGeneral8 = 148,
    kBlendThresholdGeneral8 = 149,
};

inline constexpr TypedSlot<RequestFn> kBlendOverlay8Slot{kBlnd, kBlendOverlay8};
inline constexpr TypedSlot<RequestFn> kBlendDifference8Slot{kBlnd, kBlendDifference8};
inline constexpr TypedSlot<RequestFn> kBlendDarken8Slot{kBlnd, kBlendDarken8};
inline constexpr TypedSlot<RequestFn> kBlendLighten8Slot{kBlnd, kBlendLighten8};
inline constexpr TypedSlot<RequestFn> kBlendThreshold8Slot{kBlnd, kBlendThreshold8};
inline constexpr TypedSlot<RequestFn> kBlendByTable8Slot{kBlnd, kBlendByTable8};

}  // namespace pixelprocs::blnd
