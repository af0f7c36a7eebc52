#pragma once

// Slots of the record-driven normal blend in a working scale given by lookup
// tables, and of the scaled add and subtract. Each takes one request.

#include <cstdint>

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendRequest.h"

namespace pixelprocs::blnd {

enum TableScaledSlot : int {
    kBlendNormalLinear8 = 125,
    kBlendNormalLinear16Mask8 = 126,
    kBlendScaledAddSub16Mask8 = 162,
    kBlendNormalLinear16 = 172,
    kBlendScaledAddSub16 = 184,
    kBlendScaledAddSub32f = 321,
};

// The extension of a scaled add or subtract.
struct ScaledAddSpec {
    int32_t scale;      // divisor in thousandths
    int32_t offset;     // 0..255, added after the division
    int32_t operation;  // 2: d - s; anything else: s + d
};

constexpr int32_t kScaledSubtract = 2;
constexpr int kForwardEntries = 256;
constexpr int kInverseEntries = 4097;

inline constexpr TypedSlot<RequestFn> kBlendNormalLinear8Slot{kBlnd, kBlendNormalLinear8};
inline constexpr TypedSlot<RequestFn> kBlendNormalLinear16Mask8Slot{kBlnd, kBlendNormalLinear16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendScaledAddSub16Mask8Slot{kBlnd, kBlendScaledAddSub16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendNormalLinear16Slot{kBlnd, kBlendNormalLinear16};
inline constexpr TypedSlot<RequestFn> kBlendScaledAddSub16Slot{kBlnd, kBlendScaledAddSub16};
inline constexpr TypedSlot<Request32fFn> kBlendScaledAddSub32fSlot{kBlnd, kBlendScaledAddSub32f};

}  // namespace pixelprocs::blnd
