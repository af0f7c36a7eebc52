#pragma once

// Slots of the record-driven 8-bit blend modes: a dispatcher per mode that hands
// the common cases to plain routines, and the general loop that takes any
// request. Each takes one BlendRequest (RequestFn).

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

}  // namespace pixelprocs::blnd
