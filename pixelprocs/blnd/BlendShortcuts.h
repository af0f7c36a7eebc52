#pragma once

// How a record-driven dispatcher hands a request to a plain routine: the
// argument lists the plain routines take, filled from the request's fields.
// Every call goes through the routine's slot.

#include "pixelprocs/Memo.h"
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

// value, dst, mask, rows, cols, dst and mask row steps.
template <class V, class T, class M, class Req>
void CallConstantMasked(int slot, const Req& r, V value)
{
    using Fn = void (*)(V, T*, const M*, int32_t, int32_t, int32_t, int32_t);
    BlndSlot<Fn>(slot)(value, DstOf<T>(r), MaskOf<M>(r), r.rows, r.cols, r.dstRowStep, r.maskRowStep);
}

// dst, rows, cols, dst row step, value.
template <class T, class V, class Req>
void CallConstantPlain(int slot, const Req& r, V value)
{
    using Fn = void (*)(T*, int32_t, int32_t, int32_t, V);
    BlndSlot<Fn>(slot)(DstOf<T>(r), r.rows, r.cols, r.dstRowStep, value);
}

// src, dst, rows, cols, src and dst row steps.
template <class T, class Req>
void CallSourcePlain(int slot, const Req& r)
{
    using Fn = void (*)(const T*, T*, int32_t, int32_t, int32_t, int32_t);
    BlndSlot<Fn>(slot)(SrcOf<T>(r), DstOf<T>(r), r.rows, r.cols, r.srcRowStep, r.dstRowStep);
}

// The same with an 8-bit weight last.
template <class T, class Req>
void CallSourceWeighted(int slot, const Req& r, uint8_t weight)
{
    using Fn = void (*)(const T*, T*, int32_t, int32_t, int32_t, int32_t, uint8_t);
    BlndSlot<Fn>(slot)(SrcOf<T>(r), DstOf<T>(r), r.rows, r.cols, r.srcRowStep, r.dstRowStep, weight);
}

// src, dst, mask, rows, cols, src, dst and mask row steps.
template <class T, class M, class Req>
void CallSourceMasked(int slot, const Req& r)
{
    using Fn = void (*)(const T*, T*, const M*, int32_t, int32_t, int32_t, int32_t, int32_t);
    BlndSlot<Fn>(slot)(SrcOf<T>(r), DstOf<T>(r), MaskOf<M>(r), r.rows, r.cols, r.srcRowStep, r.dstRowStep,
                       r.maskRowStep);
}

template <class T, class M, class Req>
void CallSourceMaskedWeighted(int slot, const Req& r, uint8_t weight)
{
    using Fn = void (*)(const T*, T*, const M*, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t);
    BlndSlot<Fn>(slot)(SrcOf<T>(r), DstOf<T>(r), MaskOf<M>(r), r.rows, r.cols, r.srcRowStep, r.dstRowStep,
                       r.maskRowStep, weight);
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
