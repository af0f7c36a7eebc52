#pragma once

// Row walks shared by the element-wise blnd families. Each sample's inputs are
// read before its output is written, so a destination may be the source plane.
// A row count or a column count below 1 touches nothing.

#include "pixelprocs/RowWalk.h"

#include <cstdint>

namespace pixelprocs::blnd {

template <class T, class Op>
void Walk1(T* plane, int32_t rows, int32_t cols, int32_t stride, Op op)
{
    if (rows < 1 || cols < 1)
        return;
    const int64_t ps = SampleStride<T>(stride);
    for (int32_t r = 0; r < rows; ++r) {
        T* p = plane + r * ps;
        for (int32_t c = 0; c < cols; ++c)
            p[c] = op(p[c]);
    }
}

// Op(dst sample, other sample) returns the new destination sample; the other
// plane is a mask or a source.
template <class T, class M, class Op>
void Walk2(T* dst, const M* mask, int32_t rows, int32_t cols, int32_t dstStride, int32_t maskStride, Op op)
{
    if (rows < 1 || cols < 1)
        return;
    const int64_t ds = SampleStride<T>(dstStride), ms = SampleStride<M>(maskStride);
    for (int32_t r = 0; r < rows; ++r) {
        T* d = dst + r * ds;
        const M* m = mask + r * ms;
        for (int32_t c = 0; c < cols; ++c)
            d[c] = op(d[c], m[c]);
    }
}

// Op(src sample, dst sample) returns the new destination sample.
template <class T, class Op>
void WalkSource(const T* src, T* dst, int32_t rows, int32_t cols, int32_t ss, int32_t ds, Op op)
{
    Walk2(dst, src, rows, cols, ds, ss, [op](T d, T s) { return op(s, d); });
}

// Row(src row, dst row, mask row) handles one row of each plane.
template <class T, class M, class Row>
void WalkRows3(const T* src, T* dst, const M* mask, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
               int32_t maskStride, Row row)
{
    if (rows < 1 || cols < 1)
        return;
    const int64_t ss = SampleStride<T>(srcStride), ds = SampleStride<T>(dstStride), ms = SampleStride<M>(maskStride);
    for (int32_t r = 0; r < rows; ++r)
        row(src + r * ss, dst + r * ds, mask + r * ms);
}

// Op(src sample, dst sample, mask sample) returns the new destination sample.
template <class T, class M, class Op>
void Walk3(const T* src, T* dst, const M* mask, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
           int32_t maskStride, Op op)
{
    WalkRows3(src, dst, mask, rows, cols, srcStride, dstStride, maskStride, [&](const T* s, T* d, const M* m) {
        for (int32_t c = 0; c < cols; ++c)
            d[c] = op(s[c], d[c], m[c]);
    });
}

}  // namespace pixelprocs::blnd
