#pragma once

// Slots of the record-driven normal blend and threshold copy of 16-bit and
// float samples. Each takes one request (RequestFn or Request32fFn).

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendRequest.h"

namespace pixelprocs::blnd {

enum RequestNormalSlot : int {
    kBlendNormal16Mask8 = 116,
    kBlendThreshold16Mask8 = 124,
    kBlendNormal16 = 163,
    kBlendThreshold16 = 171,
    kBlendNormal32f = 272,
    kBlendThreshold32f = 287,
};

inline constexpr TypedSlot<RequestFn> kBlendThreshold16Mask8Slot{kBlnd, kBlendThreshold16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendThreshold16Slot{kBlnd, kBlendThreshold16};
inline constexpr TypedSlot<Request32fFn> kBlendNormal32fSlot{kBlnd, kBlendNormal32f};
inline constexpr TypedSlot<Request32fFn> kBlendThreshold32fSlot{kBlnd, kBlendThreshold32f};

}  // namespace pixelprocs::blnd
