/*
 * Ties the interpolated blend routines to fixed positions in the kBlnd table. The enum holds the
 * positions, and the constants below it join a position to the signature of the routine stored
 * there. BlendInterpolated.cpp fills the table through such handles, and some of its routines call
 * others the same way, so number and signature must stay in step with it.
 */
#pragma once

// Slots of the record-driven interpolated modes: each computes the mode's value
// from the source and destination samples and moves the destination towards
// it by the sample's weight. Each takes one request.

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendRequest.h"

namespace pixelprocs::blnd {

// The positions are explicit because they run in separate groups with gaps between them. A new
// mode needs a number that no other routine of the kBlnd family uses, or the two would claim the
// same position.
enum InterpolatedSlot : int {
    kBlendExclusion8 = 110,
    kBlendLighten16Mask8 = 117,
    kBlendDarken16Mask8 = 118,
    kBlendDifference16Mask8 = 119,
    kBlendMultiply16Mask8 = 120,
    kBlendScreen16Mask8 = 121,
    kBlendHardLight16Mask8 = 122,
    kBlendOverlay16Mask8 = 123,
    kBlendExclusion16Mask8 = 158,
    kBlendLighten16 = 164,
    kBlendDarken16 = 165,
    kBlendDifference16 = 166,
    // Multiply, screen and hard light on 16-bit samples have numbers in this enum but no handle
    // among the constants below, unlike the other modes here.
    kBlendMultiply16 = 167,
    kBlendScreen16 = 168,
    kBlendHardLight16 = 169,
    kBlendOverlay16 = 170,
    kBlendExclusion16 = 180,
    kBlendMultiply32f = 274,
    kBlendDifference32f = 275,
    kBlendLighten32f = 276,
    kBlendDarken32f = 277,
    kBlendOverlay32f = 320,
    kBlendOverlayInverted8 = 322,
    kBlendOverlayInverted16Mask8 = 323,
    kBlendOverlayInverted16 = 324,
    kBlendOverlayInverted32f = 325,
};

// A handle repeats the name of its number with Slot added. Code that registers or calls a routine
// uses the handle, which carries the function type along with the position.
inline constexpr TypedSlot<RequestFn> kBlendExclusion8Slot{kBlnd, kBlendExclusion8};
inline constexpr TypedSlot<RequestFn> kBlendLighten16Mask8Slot{kBlnd, kBlendLighten16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendDarken16Mask8Slot{kBlnd, kBlendDarken16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendDifference16Mask8Slot{kBlnd, kBlendDifference16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendMultiply16Mask8Slot{kBlnd, kBlendMultiply16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendScreen16Mask8Slot{kBlnd, kBlendScreen16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendHardLight16Mask8Slot{kBlnd, kBlendHardLight16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendOverlay16Mask8Slot{kBlnd, kBlendOverlay16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendExclusion16Mask8Slot{kBlnd, kBlendExclusion16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendLighten16Slot{kBlnd, kBlendLighten16};
inline constexpr TypedSlot<RequestFn> kBlendDarken16Slot{kBlnd, kBlendDarken16};
inline constexpr TypedSlot<RequestFn> kBlendDifference16Slot{kBlnd, kBlendDifference16};
inline constexpr TypedSlot<RequestFn> kBlendOverlay16Slot{kBlnd, kBlendOverlay16};
inline constexpr TypedSlot<RequestFn> kBlendExclusion16Slot{kBlnd, kBlendExclusion16};
// The five float handles here and the inverted overlay one at the end use Request32fFn, because
// those routines take a BlendRequest32f.
inline constexpr TypedSlot<Request32fFn> kBlendMultiply32fSlot{kBlnd, kBlendMultiply32f};
inline constexpr TypedSlot<Request32fFn> kBlendDifference32fSlot{kBlnd, kBlendDifference32f};
inline constexpr TypedSlot<Request32fFn> kBlendLighten32fSlot{kBlnd, kBlendLighten32f};
inline constexpr TypedSlot<Request32fFn> kBlendDarken32fSlot{kBlnd, kBlendDarken32f};
inline constexpr TypedSlot<Request32fFn> kBlendOverlay32fSlot{kBlnd, kBlendOverlay32f};
inline constexpr TypedSlot<RequestFn> kBlendOverlayInverted8Slot{kBlnd, kBlendOverlayInverted8};
inline constexpr TypedSlot<RequestFn> kBlendOverlayInverted16Mask8Slot{kBlnd, kBlendOverlayInverted16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendOverlayInverted16Slot{kBlnd, kBlendOverlayInverted16};
inline constexpr TypedSlot<Request32fFn> kBlendOverlayInverted32fSlot{kBlnd, kBlendOverlayInverted32f};

}  // namespace pixelprocs::blnd
