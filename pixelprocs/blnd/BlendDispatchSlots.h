/*
 * Joins slot numbers taken from the family headers to a handful of call shapes, so that a
 * dispatcher can pick a routine by mode and still call it through a checked signature. The direct
 * shapes differ in whether the colour is a plane or a constant and in whether a mask, an 8-bit
 * weight or both scale the effect. Other slots take a whole request through RequestFn, or use
 * ToneByAmount8Fn. Set files include this header to fill the slots, as BlendArithmetic.cpp does
 * for kDifference8Slot.
 */
#pragma once

// Typed slots of the routines the record-driven dispatch hands requests to, and the call shapes
// they share. The set files fill these slots through the same descriptors, so a dispatch that
// would call a routine with another shape does not compile.

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendArithmetic.h"
#include "pixelprocs/blnd/BlendInterpolated.h"
#include "pixelprocs/blnd/BlendLerp.h"
#include "pixelprocs/blnd/BlendMultiplyScreen.h"
#include "pixelprocs/blnd/BlendOverlay.h"
#include "pixelprocs/blnd/BlendRecord8.h"
#include "pixelprocs/blnd/BlendRequest.h"
#include "pixelprocs/blnd/BlendRequestNormal.h"
#include "pixelprocs/blnd/BlendSoftLight.h"
#include "pixelprocs/blnd/BlendTone.h"
#include "pixelprocs/blnd/BlendTonePush.h"

#include <cstdint>

namespace pixelprocs::blnd {

// value, dst, mask, rows, cols, dst and mask row steps.
template <class V, class T, class M>
using ConstantMaskedFn = void (*)(V value, T* dst, const M* mask, int32_t rows, int32_t cols, int32_t dstStride,
                                  int32_t maskStride);
// dst, rows, cols, dst row step, value.
template <class T, class V>
using ConstantPlainFn = void (*)(T* dst, int32_t rows, int32_t cols, int32_t dstStride, V value);
// src, dst, rows, cols, src and dst row steps.
template <class T>
using SourcePlainFn = void (*)(const T* src, T* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride);
// The same with an 8-bit weight last.
template <class T>
using SourceWeightedFn = void (*)(const T* src, T* dst, int32_t rows, int32_t cols, int32_t srcStride,
                                  int32_t dstStride, uint8_t weight);
// src, dst, mask, rows, cols, src, dst and mask row steps.
template <class T, class M>
using SourceMaskedFn = void (*)(const T* src, T* dst, const M* mask, int32_t rows, int32_t cols, int32_t srcStride,
                                int32_t dstStride, int32_t maskStride);
// The same with an 8-bit weight last.
template <class T, class M>
using SourceMaskedWeightedFn = void (*)(const T* src, T* dst, const M* mask, int32_t rows, int32_t cols,
                                        int32_t srcStride, int32_t dstStride, int32_t maskStride, uint8_t weight);

// BlendArithmetic.h gives only the number for this routine and leaves the descriptor to this
// header. SourcePlainFn<uint8_t> and ArithmeticPlainFn<uint8_t> name the same pointer type, so
// Difference8 fits although its family uses the other alias.
inline constexpr TypedSlot<SourcePlainFn<uint8_t>> kDifference8Slot{kBlnd, kDifference8};
// Every slot here whose name starts with kBlend has the type RequestFn. The compiler therefore
// cannot tell multiply from screen, or 8-bit from 16-bit, and a wrong pairing shows only in the
// pixels.
inline constexpr TypedSlot<RequestFn> kBlendHardLight16Slot{kBlnd, kBlendHardLight16};
inline constexpr TypedSlot<RequestFn> kBlendMultiply16Slot{kBlnd, kBlendMultiply16};
inline constexpr TypedSlot<RequestFn> kBlendScreen16Slot{kBlnd, kBlendScreen16};
// In the source-and-mask slots of this header the mask has the same type as the samples.
inline constexpr TypedSlot<SourceMaskedFn<uint8_t, uint8_t>> kCopyWhereMask8Slot{kBlnd, kCopyWhereMask8};
// The template arguments are value, destination, mask, in the order of the call. All three are
// uint8_t here, so swapping them would go unnoticed; it matters for the slots with a wider value.
inline constexpr TypedSlot<ConstantMaskedFn<uint8_t, uint8_t, uint8_t>> kFillWhereMask8Slot{kBlnd, kFillWhereMask8};
inline constexpr TypedSlot<SourceMaskedFn<uint16_t, uint16_t>> kLerpByMask16Slot{kBlnd, kLerpByMask16};
inline constexpr TypedSlot<SourceMaskedFn<float, float>> kLerpByMask32fSlot{kBlnd, kLerpByMask32f};
inline constexpr TypedSlot<SourceMaskedFn<uint8_t, uint8_t>> kLerpByMask8Slot{kBlnd, kLerpByMask8};
// The weight stays 8-bit although samples and mask are 16-bit. An opacity on the 16-bit scale
// would be narrowed on the way in, and 32768 would arrive as 0.
inline constexpr TypedSlot<SourceMaskedWeightedFn<uint16_t, uint16_t>> kLerpByMaskAndOpacity16Slot{
    kBlnd, kLerpByMaskAndOpacity16};
inline constexpr TypedSlot<SourceMaskedWeightedFn<uint8_t, uint8_t>> kLerpByMaskAndOpacity8Slot{kBlnd,
                                                                                                kLerpByMaskAndOpacity8};
// Unlike the weight of the opacity slots, the constant has the full sample width, so it is given
// on the 16-bit scale.
inline constexpr TypedSlot<ConstantMaskedFn<uint16_t, uint16_t, uint16_t>> kLerpToConstant16Slot{kBlnd,
                                                                                                 kLerpToConstant16};
inline constexpr TypedSlot<ConstantMaskedFn<float, float, float>> kLerpToConstant32fSlot{kBlnd, kLerpToConstant32f};
// Takes one weight for the whole area and no mask; the weight comes last, after the strides.
inline constexpr TypedSlot<SourceWeightedFn<uint8_t>> kMixByWeight8Slot{kBlnd, kMixByWeight8};
// There is no source plane: the routine gets only the destination and a value. This shape lists
// the destination type before the value type and passes the value last, the reverse of
// ConstantMaskedFn.
inline constexpr TypedSlot<ConstantPlainFn<uint16_t, uint16_t>> kScaleByConstant16Slot{kBlnd, kScaleByConstant16};
inline constexpr TypedSlot<ConstantPlainFn<float, float>> kScaleByConstant32fSlot{kBlnd, kScaleByConstant32f};
inline constexpr TypedSlot<ConstantPlainFn<uint8_t, uint8_t>> kScaleByConstant8Slot{kBlnd, kScaleByConstant8};
// The darken and lighten slots of one depth share a type, so exchanging the two in a fill table
// would still compile.
inline constexpr TypedSlot<SourcePlainFn<uint16_t>> kDarken16Slot{kBlnd, kDarken16};
inline constexpr TypedSlot<SourcePlainFn<float>> kDarken32fSlot{kBlnd, kDarken32f};
inline constexpr TypedSlot<SourcePlainFn<uint8_t>> kDarken8Slot{kBlnd, kDarken8};
// The constant is int16_t while destination and mask are uint8_t. A value such as 256 or -1
// reaches the routine unchanged, where a uint8_t parameter would turn it into 0 or 255. A routine
// declared with a uint8_t value does not fit this slot.
inline constexpr TypedSlot<ConstantMaskedFn<int16_t, uint8_t, uint8_t>> kDarkenByConstant8Slot{kBlnd,
                                                                                               kDarkenByConstant8};
inline constexpr TypedSlot<SourceMaskedFn<uint8_t, uint8_t>> kDarkenByMask8Slot{kBlnd, kDarkenByMask8};
inline constexpr TypedSlot<SourcePlainFn<uint16_t>> kLighten16Slot{kBlnd, kLighten16};
inline constexpr TypedSlot<SourcePlainFn<float>> kLighten32fSlot{kBlnd, kLighten32f};
inline constexpr TypedSlot<SourcePlainFn<uint8_t>> kLighten8Slot{kBlnd, kLighten8};
// Takes an int16_t constant like its darken counterpart, whereas the multiply, screen and overlay
// constants are uint8_t.
inline constexpr TypedSlot<ConstantMaskedFn<int16_t, uint8_t, uint8_t>> kLightenByConstant8Slot{kBlnd,
                                                                                                kLightenByConstant8};
inline constexpr TypedSlot<SourceMaskedFn<uint8_t, uint8_t>> kLightenByMask8Slot{kBlnd, kLightenByMask8};
inline constexpr TypedSlot<SourcePlainFn<uint16_t>> kMultiply16Slot{kBlnd, kMultiply16};
inline constexpr TypedSlot<SourcePlainFn<float>> kMultiply32fSlot{kBlnd, kMultiply32f};
inline constexpr TypedSlot<SourcePlainFn<uint8_t>> kMultiply8Slot{kBlnd, kMultiply8};
inline constexpr TypedSlot<ConstantMaskedFn<uint8_t, uint8_t, uint8_t>> kMultiplyByConstant8Slot{kBlnd,
                                                                                                 kMultiplyByConstant8};
// Again an 8-bit weight over 16-bit samples, so the caller's opacity must be in 8-bit terms
// whatever the image depth.
inline constexpr TypedSlot<SourceWeightedFn<uint16_t>> kMultiplyByOpacity16Slot{kBlnd, kMultiplyByOpacity16};
inline constexpr TypedSlot<SourceWeightedFn<uint8_t>> kMultiplyByOpacity8Slot{kBlnd, kMultiplyByOpacity8};
// Screen has a plain slot for 8-bit samples only in this header. For 16 bits there are
// kScreenByOpacity16Slot and the request form kBlendScreen16Slot.
inline constexpr TypedSlot<SourcePlainFn<uint8_t>> kScreen8Slot{kBlnd, kScreen8};
inline constexpr TypedSlot<ConstantMaskedFn<uint8_t, uint8_t, uint8_t>> kScreenByConstant8Slot{kBlnd,
                                                                                               kScreenByConstant8};
inline constexpr TypedSlot<SourceWeightedFn<uint16_t>> kScreenByOpacity16Slot{kBlnd, kScreenByOpacity16};
inline constexpr TypedSlot<SourceWeightedFn<uint8_t>> kScreenByOpacity8Slot{kBlnd, kScreenByOpacity8};
// Hard light has plain, mask and opacity forms here but no constant one; overlay has all four.
inline constexpr TypedSlot<SourcePlainFn<uint8_t>> kHardLight8Slot{kBlnd, kHardLight8};
inline constexpr TypedSlot<SourceMaskedFn<uint8_t, uint8_t>> kHardLightByMask8Slot{kBlnd, kHardLightByMask8};
inline constexpr TypedSlot<SourceWeightedFn<uint8_t>> kHardLightByOpacity8Slot{kBlnd, kHardLightByOpacity8};
inline constexpr TypedSlot<SourcePlainFn<uint8_t>> kOverlay8Slot{kBlnd, kOverlay8};
inline constexpr TypedSlot<ConstantMaskedFn<uint8_t, uint8_t, uint8_t>> kOverlayByConstant8Slot{kBlnd,
                                                                                                kOverlayByConstant8};
inline constexpr TypedSlot<SourceMaskedFn<uint8_t, uint8_t>> kOverlayByMask8Slot{kBlnd, kOverlayByMask8};
inline constexpr TypedSlot<SourceWeightedFn<uint8_t>> kOverlayByOpacity8Slot{kBlnd, kOverlayByOpacity8};
// A request slot has one pointer type whatever the request holds, so these can be chosen from a
// table or a switch and called through the same expression.
inline constexpr TypedSlot<RequestFn> kBlendDarkenGeneral8Slot{kBlnd, kBlendDarkenGeneral8};
inline constexpr TypedSlot<RequestFn> kBlendDifferenceGeneral8Slot{kBlnd, kBlendDifferenceGeneral8};
inline constexpr TypedSlot<RequestFn> kBlendHardLight8Slot{kBlnd, kBlendHardLight8};
inline constexpr TypedSlot<RequestFn> kBlendHardLightGeneral8Slot{kBlnd, kBlendHardLightGeneral8};
inline constexpr TypedSlot<RequestFn> kBlendLightenGeneral8Slot{kBlnd, kBlendLightenGeneral8};
inline constexpr TypedSlot<RequestFn> kBlendMultiply8Slot{kBlnd, kBlendMultiply8};
inline constexpr TypedSlot<RequestFn> kBlendMultiplyGeneral8Slot{kBlnd, kBlendMultiplyGeneral8};
inline constexpr TypedSlot<RequestFn> kBlendNormal8Slot{kBlnd, kBlendNormal8};
inline constexpr TypedSlot<RequestFn> kBlendNormalGeneral8Slot{kBlnd, kBlendNormalGeneral8};
inline constexpr TypedSlot<RequestFn> kBlendOverlayGeneral8Slot{kBlnd, kBlendOverlayGeneral8};
inline constexpr TypedSlot<RequestFn> kBlendScreen8Slot{kBlnd, kBlendScreen8};
inline constexpr TypedSlot<RequestFn> kBlendScreenGeneral8Slot{kBlnd, kBlendScreenGeneral8};
inline constexpr TypedSlot<RequestFn> kBlendThresholdGeneral8Slot{kBlnd, kBlendThresholdGeneral8};
// This slot and the next differ in number alone. Which one suits a given mask has to be decided by
// the dispatching code, as the type says nothing about it.
inline constexpr TypedSlot<RequestFn> kBlendNormal16Slot{kBlnd, kBlendNormal16};
inline constexpr TypedSlot<RequestFn> kBlendNormal16Mask8Slot{kBlnd, kBlendNormal16Mask8};
inline constexpr TypedSlot<RequestFn> kBlendSoftLightGeneral8Slot{kBlnd, kBlendSoftLightGeneral8};
inline constexpr TypedSlot<SourcePlainFn<uint8_t>> kSoftLight8Slot{kBlnd, kSoftLight8};
// The constant is int32_t here, a third width after uint8_t and int16_t. Function pointers that
// differ in a parameter type do not convert to each other, so the routine must be declared with
// exactly this width.
inline constexpr TypedSlot<ConstantMaskedFn<int32_t, uint8_t, uint8_t>> kSoftLightByConstant8Slot{
    kBlnd, kSoftLightByConstant8};
inline constexpr TypedSlot<SourceMaskedFn<uint8_t, uint8_t>> kSoftLightByMask8Slot{kBlnd, kSoftLightByMask8};
inline constexpr TypedSlot<SourceWeightedFn<uint8_t>> kSoftLightByOpacity8Slot{kBlnd, kSoftLightByOpacity8};
// ToneByAmount8Fn serves five slots, these four and kPullToMiddleByMask8Slot, so a change to that
// type affects all of them together.
inline constexpr TypedSlot<ToneByAmount8Fn> kLowerByCurve8Slot{kBlnd, kLowerByCurve8};
inline constexpr TypedSlot<ToneByAmount8Fn> kLowerByRatio8Slot{kBlnd, kLowerByRatio8};
inline constexpr TypedSlot<ToneByAmount8Fn> kRaiseByCurve8Slot{kBlnd, kRaiseByCurve8};
inline constexpr TypedSlot<ToneByAmount8Fn> kRaiseByRatio8Slot{kBlnd, kRaiseByRatio8};
// The request forms of the tone routines go back to RequestFn, so the amount is not a separate
// argument in this signature.
inline constexpr TypedSlot<RequestFn> kBlendLowerByCurveGeneral8Slot{kBlnd, kBlendLowerByCurveGeneral8};
inline constexpr TypedSlot<RequestFn> kBlendLowerByRatioGeneral8Slot{kBlnd, kBlendLowerByRatioGeneral8};
inline constexpr TypedSlot<RequestFn> kBlendPullToMiddleGeneral8Slot{kBlnd, kBlendPullToMiddleGeneral8};
inline constexpr TypedSlot<RequestFn> kBlendRaiseByCurveGeneral8Slot{kBlnd, kBlendRaiseByCurveGeneral8};
inline constexpr TypedSlot<RequestFn> kBlendRaiseByRatioGeneral8Slot{kBlnd, kBlendRaiseByRatioGeneral8};
// Despite the ending of its name this slot has the tone shape, not SourceMaskedFn like the other
// 8-bit ByMask slots above, so it cannot share a call site with them.
inline constexpr TypedSlot<ToneByAmount8Fn> kPullToMiddleByMask8Slot{kBlnd, kPullToMiddleByMask8};

}  // namespace pixelprocs::blnd
