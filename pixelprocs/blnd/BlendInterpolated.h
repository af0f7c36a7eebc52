#pragma once

// Slots of the record-driven interpolated modes: each computes the mode's value
// from the source and destination samples and moves the destination towards
// it by the sample's weight. Each takes one request.

namespace pixelprocs::blnd {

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

}  // namespace pixelprocs::blnd
