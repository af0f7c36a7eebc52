#pragma once

// Slots and routine types of the blnd tone-push family: raising and lowering a
// plane by an amount alone (record-driven, 8 and 16 bits), pulling samples to
// the middle and pushing a pair of planes away from it.

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendRequest.h"

#include <cstdint>

namespace pixelprocs::blnd {

enum TonePushSlot : int {
    kPullToMiddleByMask8 = 62,
    kPushPairFromMiddle8 = 63,
    kBlendRaiseByRatio8 = 87,
    kBlendRaiseByCurve8 = 88,
    kBlendRaiseByScreen8 = 89,
    kBlendLowerByMultiply8 = 90,
    kBlendLowerByCurve8 = 91,
    kBlendLowerByRatio8 = 92,
    kBlendPushFromMiddle8 = 93,
    kBlendPullToMiddle8 = 94,
    kBlendRaiseByRatioGeneral8 = 150,
    kBlendRaiseByCurveGeneral8 = 151,
    kBlendLowerByCurveGeneral8 = 152,
    kBlendLowerByRatioGeneral8 = 153,
    kBlendPullToMiddleGeneral8 = 154,
    kBlendRaiseByRatio16 = 185,
    kBlendRaiseByCurve16 = 186,
    kBlendRaiseByScreen16 = 187,
    kBlendLowerByMultiply16 = 188,
    kBlendLowerByCurve16 = 189,
    kBlendLowerByRatio16 = 190,
    kPushPairFromMiddle16 = 215,
    kPullToMiddleByMask16 = 242,
    kBlendPullToMiddle16 = 243,
    kBlendPushFromMiddle16 = 244,
};

// data (in place), amount, rows, cols, data and amount byte strides.
template <class T>
using PullToMiddleFn = void (*)(T* data, const T* amount, int32_t rows, int32_t cols, int32_t dataStride,
                                int32_t amountStride);
// a and b (in place, one stride), amount, rows, cols, a-and-b and amount strides.
template <class T>
using PushPairFn = void (*)(T* a, T* b, const T* amount, int32_t rows, int32_t cols, int32_t pairStride,
                            int32_t amountStride);

// Typed slots of the routines reached by number alone: plug-ins and the tests call them through
// these, and the set file fills them through the same descriptors.
inline constexpr TypedSlot<PushPairFn<uint16_t>> kPushPairFromMiddle16Slot{kBlnd, kPushPairFromMiddle16};
inline constexpr TypedSlot<PushPairFn<uint8_t>> kPushPairFromMiddle8Slot{kBlnd, kPushPairFromMiddle8};
inline constexpr TypedSlot<RequestFn> kBlendRaiseByRatio8Slot{kBlnd, kBlendRaiseByRatio8};
inline constexpr TypedSlot<RequestFn> kBlendRaiseByCurve8Slot{kBlnd, kBlendRaiseByCurve8};
inline constexpr TypedSlot<RequestFn> kBlendRaiseByScreen8Slot{kBlnd, kBlendRaiseByScreen8};
inline constexpr TypedSlot<RequestFn> kBlendLowerByMultiply8Slot{kBlnd, kBlendLowerByMultiply8};
inline constexpr TypedSlot<RequestFn> kBlendLowerByCurve8Slot{kBlnd, kBlendLowerByCurve8};
inline constexpr TypedSlot<RequestFn> kBlendLowerByRatio8Slot{kBlnd, kBlendLowerByRatio8};
inline constexpr TypedSlot<RequestFn> kBlendPushFromMiddle8Slot{kBlnd, kBlendPushFromMiddle8};
inline constexpr TypedSlot<RequestFn> kBlendPullToMiddle8Slot{kBlnd, kBlendPullToMiddle8};
inline constexpr TypedSlot<RequestFn> kBlendRaiseByRatio16Slot{kBlnd, kBlendRaiseByRatio16};
inline constexpr TypedSlot<RequestFn> kBlendRaiseByCurve16Slot{kBlnd, kBlendRaiseByCurve16};
inline constexpr TypedSlot<RequestFn> kBlendRaiseByScreen16Slot{kBlnd, kBlendRaiseByScreen16};
inline constexpr TypedSlot<RequestFn> kBlendLowerByMultiply16Slot{kBlnd, kBlendLowerByMultiply16};
inline constexpr TypedSlot<RequestFn> kBlendLowerByCurve16Slot{kBlnd, kBlendLowerByCurve16};
inline constexpr TypedSlot<RequestFn> kBlendLowerByRatio16Slot{kBlnd, kBlendLowerByRatio16};
inline constexpr TypedSlot<PullToMiddleFn<uint16_t>> kPullToMiddleByMask16Slot{kBlnd, kPullToMiddleByMask16};
inline constexpr TypedSlot<RequestFn> kBlendPullToMiddle16Slot{kBlnd, kBlendPullToMiddle16};
inline constexpr TypedSlot<RequestFn> kBlendPushFromMiddle16Slot{kBlnd, kBlendPushFromMiddle16};

}  // namespace pixelprocs::blnd
