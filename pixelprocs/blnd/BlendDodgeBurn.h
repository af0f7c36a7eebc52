/*
 * Gives each dividing blend routine a fixed number in the kBlnd table and a typed handle built
 * from that number. BlendDodgeBurn.cpp registers its routines under these handles, so the number,
 * the handle and the routine's signature have to agree.
 */
#pragma once

// Slots of the record-driven modes that divide: colour dodge, colour burn,
// vivid light and hard mix. Each takes one request.

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendRequest.h"

namespace pixelprocs::blnd {

// The values are table positions, written out because they are not contiguous. Renumbering one
// moves the routine to another position, and two equal values would make two routines share one.
enum DodgeBurnSlot : int {
    kBlendColorDodge8 = 111,
    kBlendColorBurn8 = 112,
    kBlendVividLight8 = 136,
    kBlendHardMix8 = 155,
    kBlendColorDodge16Mask8 = 156,
    kBlendColorBurn16Mask8 = 157,
    kBlendVividLight16Mask8 = 159,
    kBlendHardMix16Mask8 = 160,
    kBlendColorDodge16 = 178,
    kBlendColorBurn16 = 179,
    kBlendVividLight16 = 181,
    kBlendHardMix16 = 182,
    // The float pair lists burn before dodge, the reverse of the integer groups.
    kBlendColorBurn32f = 317,
    kBlendColorDodge32f = 319,
};

inline constexpr TypedSlot<RequestFn> kBlendColorDodge8Slot{kBlnd, kBlendColorDodge8};
inline constexpr TypedSlot<RequestFn> kBlendColorBurn8Slot{kBlnd, kBlendColorBurn8};
inline constexpr TypedSlot<RequestFn> kBlendVividLight8Slot{kBlnd, kBlendVividLight8};
inline constexpr TypedSlot<RequestFn> kBlendHardMix8Slot{kBlnd, kBlendHardMix8};
inline constexpr TypedSlot<RequestFn> kBlendColorDodge16Mask8Slot{kBlnd, kBlendColorDodge16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendColorBurn16Mask8Slot{kBlnd, kBlendColorBurn16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendVividLight16Mask8Slot{kBlnd, kBlendVividLight16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendHardMix16Mask8Slot{kBlnd, kBlendHardMix16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendColorDodge16Slot{kBlnd, kBlendColorDodge16};
inline constexpr TypedSlot<RequestFn> kBlendColorBurn16Slot{kBlnd, kBlendColorBurn16};
inline constexpr TypedSlot<RequestFn> kBlendVividLight16Slot{kBlnd, kBlendVividLight16};
inline constexpr TypedSlot<RequestFn> kBlendHardMix16Slot{kBlnd, kBlendHardMix16};
// Float routines take a BlendRequest32f, so their handles carry Request32fFn instead of RequestFn.
inline constexpr TypedSlot<Request32fFn> kBlendColorBurn32fSlot{kBlnd, kBlendColorBurn32f};
inline constexpr TypedSlot<Request32fFn> kBlendColorDodge32fSlot{kBlnd, kBlendColorDodge32f};

}  // namespace pixelprocs::blnd
