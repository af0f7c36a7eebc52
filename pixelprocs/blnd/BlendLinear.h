#pragma once

// Slots of the record-driven modes that add to or subtract from the
// destination: linear dodge and burn, linear light, the centred add, pin light
// and the added linear burn. Each takes one request.

namespace pixelprocs::blnd {

enum LinearSlot : int {
    kBlendAddLinearBurn8 = 113,
    kBlendLinearDodge8 = 128,
    kBlendLinearBurn8 = 129,
    kBlendLinearLight8 = 130,
    kBlendCenteredAdd8 = 131,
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

}  // namespace pixelprocs::blnd
