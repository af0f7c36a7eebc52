// The arithmetic of the inverse transforms, written once over lane operations L and instantiated
// by the plain, SSE2 and AVX2 units, each with a lane type of its own so that every unit compiles
// its own copy with its own code generation. The units keep only their loads, stores and
// transposes, which depend on the vector width.
#pragma once

#include <cstdint>

namespace PVJPEG::impl {

// One exact AAN pass over v[0..7] (one value or vector per input index), in place, in 32-bit
// lanes that wrap. L provides V, Add, Sub, and Scale<c>(x) = ((x + 256) >> 9) * c, the low
// 32 bits, for 0 < c < 2^15.
template <class L>
[[gnu::always_inline]] inline void IDCTPass(typename L::V* v)
{
    using V = typename L::V;
    const V x0 = v[0], x1 = v[1], x2 = v[2], x3 = v[3], x4 = v[4], x5 = v[5], x6 = v[6], x7 = v[7];
    const V t10 = L::Add(x0, x4), t11 = L::Sub(x0, x4);
    const V t13 = L::Add(x2, x6);
    const V t12 = L::Sub(L::template Scale<724>(L::Sub(x2, x6)), t13);  // 1.414213562 * 512
    const V e0 = L::Add(t10, t13), e3 = L::Sub(t10, t13);
    const V e1 = L::Add(t11, t12), e2 = L::Sub(t11, t12);

    const V z13 = L::Add(x5, x3), z10 = L::Sub(x5, x3);
    const V z11 = L::Add(x1, x7), z12 = L::Sub(x1, x7);
    const V o7 = L::Add(z11, z13);
    const V o11 = L::template Scale<724>(L::Sub(z11, z13));
    const V z5 = L::template Scale<946>(L::Add(z10, z12));  // 1.847759065 * 512
    const V o10 = L::Sub(L::template Scale<554>(z12), z5);  // 1.082392200 * 512
    // -2.613125930 * 512 as the negated product: equal modulo 2^32.
    const V o12 = L::Sub(z5, L::template Scale<1338>(z10));
    const V o6 = L::Sub(o12, o7);
    const V o5 = L::Sub(o11, o6);
    const V o4 = L::Add(o10, o5);

    v[0] = L::Add(e0, o7);
    v[7] = L::Sub(e0, o7);
    v[1] = L::Add(e1, o6);
    v[6] = L::Sub(e1, o6);
    v[2] = L::Add(e2, o5);
    v[5] = L::Sub(e2, o5);
    v[4] = L::Add(e3, o4);
    v[3] = L::Sub(e3, o4);
}

// The reduced transforms: one pass of the full factorisation, then each run of 8 / n
// neighbouring outputs summed into one, so that a reduced sample is the sum of the full
// samples of the span it stands for (its mean once the table folds in the 1 / run). The
// results are in v[0..n-1].
template <class L, int kN>
[[gnu::always_inline]] inline void IDCTReducedPass(typename L::V* v)
{
    IDCTPass<L>(v);
    constexpr int kRun = 8 / kN;
    if constexpr (kRun > 1) {
#pragma GCC unroll 8
        for (int i = 0; i < kN; ++i) {
            typename L::V sum = v[i * kRun];
#pragma GCC unroll 8
            for (int j = 1; j < kRun; ++j)
                sum = L::Add(sum, v[i * kRun + j]);
            v[i] = sum;
        }
    }
}

// What the odd inputs add to the first half of the outputs of IDCTPass (and take from the
// second): o5 + o6 + o7 - o4 of its factorisation. In the sums of IDCTReducedPass the even inputs
// cancel but for x0 (the arithmetic wraps, so exactly): 2 samples are 4 x0 + odd and 4 x0 - odd,
// bit for bit, and 1 sample is 8 x0, so those transforms need no even input but x0.
template <class L>
[[gnu::always_inline]] inline typename L::V IDCTOddSum(typename L::V x1, typename L::V x3, typename L::V x5,
                                                       typename L::V x7)
{
    using V = typename L::V;
    const V z13 = L::Add(x5, x3), z10 = L::Sub(x5, x3);
    const V z11 = L::Add(x1, x7), z12 = L::Sub(x1, x7);
    const V o7 = L::Add(z11, z13);
    const V o11 = L::template Scale<724>(L::Sub(z11, z13));
    const V z5 = L::template Scale<946>(L::Add(z10, z12));
    const V o10 = L::Sub(L::template Scale<554>(z12), z5);
    const V o12 = L::Sub(z5, L::template Scale<1338>(z10));
    const V o6 = L::Sub(o12, o7);
    const V o5 = L::Sub(o11, o6);
    const V o4 = L::Add(o10, o5);
    return L::Sub(L::Add(o5, L::Add(o6, o7)), o4);
}

// The dequantisation of the vector forms: the low 32 bits of coefficient x table, from the table
// split into an unsigned low half l and a high half h, c * l + ((c * h) << 16), as the 16-bit
// halves of each product. L provides MulLo16, MulHi16 (signed), And, Add16 and Sar16<n>.
template <class L>
[[gnu::always_inline]] inline void IDCTProducts(typename L::V c, typename L::V l, typename L::V h,
                                                typename L::V& productLow, typename L::V& productHigh)
{
    productLow = L::MulLo16(c, l);
    // MulHi16 treats l as signed; an l of 32768 or more needs c added back.
    productHigh = L::Add16(L::Add16(L::MulHi16(c, l), L::And(c, L::template Sar16<15>(l))), L::MulLo16(c, h));
}

// The 16-bit form's input: the exact dequantisation rounded to one fraction bit, saturated (for
// hostile values). L also provides UnpackLo16, UnpackHi16, Add32, Sar32<n>, PackSigned32 and
// Set32.
template <class L>
[[gnu::always_inline]] inline typename L::V IDCTDequantise16(typename L::V c, typename L::V l, typename L::V h)
{
    typename L::V productLow, productHigh;
    IDCTProducts<L>(c, l, h, productLow, productHigh);
    const typename L::V round = L::Set32(1 << 14);
    const typename L::V a = L::template Sar32<15>(L::Add32(L::UnpackLo16(productLow, productHigh), round));
    const typename L::V b = L::template Sar32<15>(L::Add32(L::UnpackHi16(productLow, productHigh), round));
    return L::PackSigned32(a, b);
}

// One pass of the 16-bit form: the same factorisation with one fraction bit kept and the constants
// as high-half multiplications (x * (whole + fraction / 65536)). L provides Add16, Sub16 and
// Times<fraction>(x).
template <class L>
[[gnu::always_inline]] inline void IDCTPass16(typename L::V* v)
{
    using V = typename L::V;
    const V x0 = v[0], x1 = v[1], x2 = v[2], x3 = v[3], x4 = v[4], x5 = v[5], x6 = v[6], x7 = v[7];
    // 1.414213562 = 1 + 27146 / 65536
    const V d26 = L::Sub16(x2, x6);
    const V t10 = L::Add16(x0, x4), t11 = L::Sub16(x0, x4);
    const V t13 = L::Add16(x2, x6);
    const V t12 = L::Sub16(L::Add16(d26, L::template Times<27146>(d26)), t13);
    const V e0 = L::Add16(t10, t13), e3 = L::Sub16(t10, t13);
    const V e1 = L::Add16(t11, t12), e2 = L::Sub16(t11, t12);

    const V z13 = L::Add16(x5, x3), z10 = L::Sub16(x5, x3);
    const V z11 = L::Add16(x1, x7), z12 = L::Sub16(x1, x7);
    const V o7 = L::Add16(z11, z13);
    const V d1113 = L::Sub16(z11, z13);
    const V o11 = L::Add16(d1113, L::template Times<27146>(d1113));
    // 1.847759065 = 2 - 9977 / 65536
    const V s1012 = L::Add16(z10, z12);
    const V z5 = L::Add16(L::Add16(s1012, s1012), L::template Times<-9977>(s1012));
    // 1.082392200 = 1 + 5400 / 65536
    const V o10 = L::Sub16(L::Add16(z12, L::template Times<5400>(z12)), z5);
    // -2.613125930 = -3 + 25354 / 65536
    const V z10x3 = L::Add16(L::Add16(z10, z10), z10);
    const V o12 = L::Add16(L::Sub16(L::template Times<25354>(z10), z10x3), z5);
    const V o6 = L::Sub16(o12, o7);
    const V o5 = L::Sub16(o11, o6);
    const V o4 = L::Add16(o10, o5);

    v[0] = L::Add16(e0, o7);
    v[7] = L::Sub16(e0, o7);
    v[1] = L::Add16(e1, o6);
    v[6] = L::Sub16(e1, o6);
    v[2] = L::Add16(e2, o5);
    v[5] = L::Sub16(e2, o5);
    v[4] = L::Add16(e3, o4);
    v[3] = L::Sub16(e3, o4);
}

// A 4 x 4 transpose of 32-bit lanes within each 128 bits of the vector. L provides UnpackLo32/Hi32
// and UnpackLo64/Hi64, which work within each 128 bits.
template <class L>
[[gnu::always_inline]] inline void IDCTTranspose4x32(typename L::V& a, typename L::V& b, typename L::V& c,
                                                     typename L::V& d)
{
    using V = typename L::V;
    const V t0 = L::UnpackLo32(a, b), t1 = L::UnpackLo32(c, d);
    const V t2 = L::UnpackHi32(a, b), t3 = L::UnpackHi32(c, d);
    a = L::UnpackLo64(t0, t1);
    b = L::UnpackHi64(t0, t1);
    c = L::UnpackLo64(t2, t3);
    d = L::UnpackHi64(t2, t3);
}

// An 8 x 8 transpose of 16-bit lanes in each 128-bit part. L provides UnpackLo16/Hi16,
// UnpackLo32/Hi32 and UnpackLo64/Hi64, each working within 128-bit parts.
template <class L>
[[gnu::always_inline]] inline void IDCTTranspose16(typename L::V* v)
{
    using V = typename L::V;
    const V a0 = L::UnpackLo16(v[0], v[1]), a1 = L::UnpackHi16(v[0], v[1]);
    const V a2 = L::UnpackLo16(v[2], v[3]), a3 = L::UnpackHi16(v[2], v[3]);
    const V a4 = L::UnpackLo16(v[4], v[5]), a5 = L::UnpackHi16(v[4], v[5]);
    const V a6 = L::UnpackLo16(v[6], v[7]), a7 = L::UnpackHi16(v[6], v[7]);
    const V b0 = L::UnpackLo32(a0, a2), b1 = L::UnpackHi32(a0, a2);
    const V b2 = L::UnpackLo32(a1, a3), b3 = L::UnpackHi32(a1, a3);
    const V b4 = L::UnpackLo32(a4, a6), b5 = L::UnpackHi32(a4, a6);
    const V b6 = L::UnpackLo32(a5, a7), b7 = L::UnpackHi32(a5, a7);
    v[0] = L::UnpackLo64(b0, b4);
    v[1] = L::UnpackHi64(b0, b4);
    v[2] = L::UnpackLo64(b1, b5);
    v[3] = L::UnpackHi64(b1, b5);
    v[4] = L::UnpackLo64(b2, b6);
    v[5] = L::UnpackHi64(b2, b6);
    v[6] = L::UnpackLo64(b3, b7);
    v[7] = L::UnpackHi64(b3, b7);
}

// The 16-bit form after the dequantisation: both passes with their transposes, then the fraction
// bit rounded off. v[r] holds row r of each block on entry and on return.
template <class L>
[[gnu::always_inline]] inline void IDCTFast16(typename L::V* v)
{
    IDCTPass16<L>(v);  // columns: each vector is a row
    IDCTTranspose16<L>(v);
    IDCTPass16<L>(v);  // rows: each vector is now a column
    IDCTTranspose16<L>(v);
    const typename L::V one = L::Set16(1);
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
        v[r] = L::template Sar16<1>(L::Add16(v[r], one));
}

}  // namespace PVJPEG::impl
