#pragma once

// Slots of the record-driven modes that divide: colour dodge, colour burn,
// vivid light and hard mix. Each takes one request.

namespace pixelprocs::blnd {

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
    kBlendColorBurn32f = 317,
    kBlendColorDodge32f = 319,
};

}  // namespace pixelprocs::blnd
