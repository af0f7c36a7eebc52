/*
 * Ties each additive blend mode to a fixed number in the kBlnd set and to the signature of its
 * routine. A number from the enum goes into a TypedSlot constant, which the fill function in
 * BlendLinear.cpp pairs with the routine. Integer modes use RequestFn and the two float modes
 * Request32fFn, so the choice of descriptor also settles which request record is passed.
 */
#pragma once

// Slots of the record-driven modes that add to or subtract from the
// destination: linear dodge and burn, linear light, the centred add, pin light
// and the added linear burn. Each takes one request.

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendRequest.h"

namespace pixelprocs::blnd {

// The values are spelled out and have gaps, so reordering the lines changes nothing. They share
// kBlnd with the other enums of the family, where 114, 115 and 127 belong to the mix and min/max
// routines, so a new number must be free in all of them.
enum LinearSlot : int {
    kBlendAddLinearBurn8 = 113,
    kBlendLinearDodge8 = 128,
    kBlendLinearBurn8 = 129,
    kBlendLinearLight8 = 130,
    kBlendCenteredAdd8 = 131,
    // Mask8 marks 16-bit samples weighted by 0 to 255; the plain 16 entries take weights up to
    // 32768.
    kBlendLinearDodge16Mask8 = 132,
    kBlendLinearBurn16Mask8 = 133,
    kBlendLinearLight16Mask8 = 134,
    kBlendCenteredAdd16Mask8 = 135,
    kBlendPinLight8 = 137,
    kBlendPinLight16Mask8 = 138,
    kBlendLinearDodge16 = 173,
    kBlendLinearBurn16 = 174,
    kBlendLinearLight16 = 175,
    kBlendCenteredAdd16 = 176,
    kBlendPinLight16 = 177,
    kBlendLinearDodge32f = 278,
    kBlendLinearBurn32f = 318,
};

inline constexpr TypedSlot<RequestFn> kBlendAddLinearBurn8Slot{kBlnd, kBlendAddLinearBurn8};
inline constexpr TypedSlot<RequestFn> kBlendLinearDodge8Slot{kBlnd, kBlendLinearDodge8};
inline constexpr TypedSlot<RequestFn> kBlendLinearBurn8Slot{kBlnd, kBlendLinearBurn8};
inline constexpr TypedSlot<RequestFn> kBlendLinearLight8Slot{kBlnd, kBlendLinearLight8};
inline constexpr TypedSlot<RequestFn> kBlendCenteredAdd8Slot{kBlnd, kBlendCenteredAdd8};
inline constexpr TypedSlot<RequestFn> kBlendLinearDodge16Mask8Slot{kBlnd, kBlendLinearDodge16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendLinearBurn16Mask8Slot{kBlnd, kBlendLinearBurn16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendLinearLight16Mask8Slot{kBlnd, kBlendLinearLight16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendCenteredAdd16Mask8Slot{kBlnd, kBlendCenteredAdd16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendPinLight8Slot{kBlnd, kBlendPinLight8};
inline constexpr TypedSlot<RequestFn> kBlendPinLight16Mask8Slot{kBlnd, kBlendPinLight16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendLinearDodge16Slot{kBlnd, kBlendLinearDodge16};
inline constexpr TypedSlot<RequestFn> kBlendLinearBurn16Slot{kBlnd, kBlendLinearBurn16};
inline constexpr TypedSlot<RequestFn> kBlendLinearLight16Slot{kBlnd, kBlendLinearLight16};
inline constexpr TypedSlot<RequestFn> kBlendCenteredAdd16Slot{kBlnd, kBlendCenteredAdd16};
inline constexpr TypedSlot<RequestFn> kBlendPinLight16Slot{kBlnd, kBlendPinLight16};
inline constexpr TypedSlot<Request32fFn> kBlendLinearDodge32fSlot{kBlnd, kBlendLinearDodge32f};
inline constexpr TypedSlot<Request32fFn> kBlendLinearBurn32fSlot{kBlnd, kBlendLinearBurn32f};

}  // namespace pixelprocs::blnd
