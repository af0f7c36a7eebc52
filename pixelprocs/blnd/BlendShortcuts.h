#pragma once

// How a record-driven dispatcher hands a request to a plain routine: the
// argument lists the plain routines take, filled from the request's fields.
// Every call goes through the routine's slot.

#include "pixelprocs/Memo.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendRequest.h"

#include <cstdint>

namespace pixelprocs::blnd {

template <class T, class Req>
const T* SrcOf(const Req& r)
{
    return static_cast<const T*>(r.src);
}
template <class T, class Req>
T* DstOf(const Req& r)
{
    return static_cast<T*>(r.dst);
}
template <class M, class Req>
const M* MaskOf(const Req& r)
{
    return static_cast<const M*>(r.mask);
}

template <class V, class T, class M, class Req>
void CallConstantMasked(TypedSlot<ConstantMaskedFn<V, T, M>> slot, const Req& r, V value)
{
    Routine(slot)(value, DstOf<T>(r), MaskOf<M>(r), r.rows, r.cols, r.dstRowStep, r.maskRowStep);
}

template <class T, class V, class Req>
void CallConstantPlain(TypedSlot<ConstantPlainFn<T, V>> slot, const Req& r, V value)
{
    Routine(slot)(DstOf<T>(r), r.rows, r.cols, r.dstRowStep, value);
}

template <class T, class Req>
void CallSourcePlain(TypedSlot<SourcePlainFn<T>> slot, const Req& r)
{
    Routine(slot)(SrcOf<T>(r), DstOf<T>(r), r.rows, r.cols, r.srcRowStep, r.dstRowStep);
}

template <class T, class Req>
void CallSourceWeighted(TypedSlot<SourceWeightedFn<T>> slot, const Req& r, uint8_t weight)
{
    Routine(slot)(SrcOf<T>(r), DstOf<T>(r), r.rows, r.cols, r.srcRowStep, r.dstRowStep, weight);
}

template <class T, class M, class Req>
void CallSourceMasked(TypedSlot<SourceMaskedFn<T, M>> slot, const Req& r)
{
    Routine(slot)(SrcOf<T>(r), DstOf<T>(r), MaskOf<M>(r), r.rows, r.cols, r.srcRowStep, r.dstRowStep, r.maskRowStep);
}

template <class T, class M, class Req>
void CallSourceMaskedWeighted(TypedSlot<SourceMaskedWeightedFn<T, M>> slot, const Req& r, uint8_t weight)
{
    Routine(slot)(SrcOf<T>(r), DstOf<T>(r), MaskOf<M>(r), r.rows, r.cols, r.srcRowStep, r.dstRowStep, r.maskRowStep,
                  weight);
}

// Fills and copies through the memo set; they take any column step.
inline void FillRequest8(const BlendRequest& r, uint8_t value)
{
    Routine(memo::kFillRectStep8Slot)(DstOf<uint8_t>(r), r.rows, r.cols, r.dstRowStep, r.dstColStep, value);
}

inline void CopyRequest8(const BlendRequest& r)
{
    Routine(memo::kCopyRectStep8Slot)(SrcOf<uint8_t>(r), DstOf<uint8_t>(r), r.rows, r.cols, r.srcRowStep, r.dstRowStep,
                                      r.srcColStep, r.dstColStep);
}

// The 16-bit fill takes its row step in bytes and its column step in samples;
// the 16-bit copy takes every step in samples.
inline void FillRequest16(const BlendRequest& r, uint16_t value)
{
    Routine(memo::kFillRectStep16Slot)(DstOf<uint16_t>(r), r.rows, r.cols, r.dstRowStep, r.dstColStep >> 1, value);
}

inline void CopyRequest16(const BlendRequest& r)
{
    Routine(memo::kCopyRectStep16Slot)(SrcOf<uint16_t>(r), DstOf<uint16_t>(r), r.rows, r.cols, r.srcRowStep >> 1,
                                       r.dstRowStep >> 1, r.srcColStep >> 1, r.dstColStep >> 1);
}

// The float fill and copy take every step in samples but the fill's row step,
// which is in bytes.
inline void FillRequest32f(const BlendRequest32f& r, float value)
{
    Routine(memo::kFillRectStep32fSlot)(DstOf<float>(r), r.rows, r.cols, r.dstRowStep, r.dstColStep >> 2, value);
}

inline void CopyRequest32f(const BlendRequest32f& r)
{
    Routine(memo::kCopyRectStep32fSlot)(SrcOf<float>(r), DstOf<float>(r), r.rows, r.cols, r.srcRowStep >> 2,
                                        r.dstRowStep >> 2, r.srcColStep >> 2, r.dstColStep >> 2);
}

}  // namespace pixelprocs::blnd
