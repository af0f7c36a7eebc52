#pragma once

// Slots of the record-driven normal blend and threshold copy of 16-bit and
// float samples. Each takes one request (RequestFn or Request32fFn).

namespace pixelprocs::blnd {

enum RequestNormalSlot : int {
    kBlendNormal16Mask8 = 116,
    kBlendThreshold16Mask8 = 124,
    kBlendNormal16 = 163,
    kBlendThreshold16 = 171,
    kBlendNormal32f = 272,
    kBlendThreshold32f = 287,
};

}  // namespace pixelprocs::blnd
