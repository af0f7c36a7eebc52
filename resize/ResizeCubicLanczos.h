// Cubic and Lanczos-3 row kernels, written once over a level's arithmetic family and instantiated
// by each level's unit with its own Tag (a type private to the unit), so that every level compiles
// its own copy with its own instruction set. Vector families need <emmintrin.h>, which this header
// includes for all.
//
// The families differ only in the order and precision of the floating-point operations:
// - generic: double precision, the scalar forms;
// - SSE: single precision; cubic rows in groups of four in the vector form (c3 formed c2-first),
//   the rest in the scalar form;
// - vector (SSE2, SSSE3) and vector-SSE3: single precision, one vector evaluation; the SSE3 level
//   evaluates the edge columns of float Lanczos rows in double precision.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "resize/ResizeInternal.h"
#include "resize/ResizeSampleLanes.h"

namespace resize {

template <class Tag, int Family>
struct CubicLanczosKernels {
    static constexpr int kFamily = Family;
    static constexpr bool kVectorFamily = IsVectorFamily(kFamily);

    // 1/3 cut to 24 bits (0x3EAAAAAA) for the vector form; the output biases of the scalar and the
    // vector conversions (an exact half goes up in both).
    static constexpr float kCubicThird = 0.333333313f;
    static constexpr float kBiasSingle = 0.50000012f;
    static constexpr double kBiasDouble = 0.5000001;

    template <class S>
    static constexpr double kSampleMax = sizeof(S) == 1 ? 255.0 : 65535.0;

    // Bias, truncation toward zero and clamp of a value in double (the scalar conversion).
    template <class S>
    static S FromDouble(double v)
    {
        if constexpr (std::is_same_v<S, float>) {
            return static_cast<float>(v);
        } else {
            const double x = v + kBiasDouble;
            if (!(x >= 1.0))
                return 0;
            if (x >= kSampleMax<S> + 1.0)
                return static_cast<S>(kSampleMax<S>);
            return static_cast<S>(static_cast<int32_t>(x));
        }
    }

    // The same with the bias added in single precision (the vector conversion).
    template <class S>
    static S FromSingle(float v)
    {
        if constexpr (std::is_same_v<S, float>) {
            return v;
        } else {
            const float x = v + kBiasSingle;
            if (!(x >= 1.0f))
                return 0;
            if (x >= static_cast<float>(kSampleMax<S> + 1.0))
                return static_cast<S>(kSampleMax<S>);
            return static_cast<S>(static_cast<int32_t>(x));
        }
    }

    // ---- four lanes (the vector builds only)

    // Four consecutive samples as floats, converted exactly.
    using Four = SampleLanes<Tag>;

    // Exactly three samples (the fourth lane 0): nothing after the pixel is read.
    template <class S>
    static __m128 LoadThree(const S* p)
    {
        if constexpr (sizeof(S) == 1) {
            const int32_t x = p[0] | (p[1] << 8) | (p[2] << 16);
            const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(x), _mm_setzero_si128());
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
        } else {
            return _mm_setr_ps(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), 0.0f);
        }
    }

    template <int CH, class S>
    static __m128 LoadPixel(const S* p)
    {
        if constexpr (CH == 3)
            return LoadThree(p);
        else
            return Four::LoadFour(p);
    }

    template <int CH>
    static void StorePixel(float* out, __m128 v)
    {
        if constexpr (CH == 4) {
            _mm_storeu_ps(out, v);
        } else {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, v);
            std::memcpy(out, lanes, CH * sizeof(float));
        }
    }

    // Four outputs of a vertical pass: the single-precision bias, truncation and clamp of FromSingle
    // (saturating packs), or the floats as they are.
    template <class S>
    static void StoreFour(S* d, __m128 v)
    {
        if constexpr (std::is_same_v<S, float>) {
            _mm_storeu_ps(d, v);
        } else {
            __m128i i = _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(kBiasSingle)));
            if constexpr (sizeof(S) == 1) {
                i = _mm_packs_epi32(i, i);
                const int32_t x = _mm_cvtsi128_si32(_mm_packus_epi16(i, i));
                std::memcpy(d, &x, 4);
            } else {
                // Offset into the signed range, saturate, and back: a clamp to 0..65535.
                i = _mm_packs_epi32(_mm_sub_epi32(i, _mm_set1_epi32(32768)), _mm_setzero_si128());
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_add_epi16(i, _mm_set1_epi16(-32768)));
            }
        }
    }

    struct CubicLanes {
        __m128 c1, c2, c3;
    };

    static CubicLanes VectorCoefficientsOf(__m128 t, bool c2First)
    {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 third = _mm_set1_ps(kCubicThird);
        const __m128 c1 = _mm_add_ps(t, one);
        const __m128 c2 = _mm_mul_ps(_mm_mul_ps(t, _mm_set1_ps(0.5f)), c1);
        const __m128 tm1 = _mm_sub_ps(t, one);
        const __m128 c3 = c2First ? _mm_mul_ps(tm1, _mm_mul_ps(c2, third)) : _mm_mul_ps(_mm_mul_ps(tm1, third), c2);
        return {c1, c2, c3};
    }

    // The vector form, horizontal: d3 = ((p3 - p2) - p2) + (p1 - d2).
    static __m128 VectorHorzLanes(__m128 p0, __m128 p1, __m128 p2, __m128 p3, const CubicLanes& c)
    {
        const __m128 d1 = _mm_sub_ps(p1, p0);
        const __m128 d2 = _mm_sub_ps(_mm_sub_ps(p2, p1), d1);
        const __m128 d3 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(p3, p2), p2), _mm_sub_ps(p1, d2));
        return _mm_add_ps(_mm_add_ps(p0, _mm_mul_ps(c.c1, d1)), _mm_add_ps(_mm_mul_ps(c.c2, d2), _mm_mul_ps(c.c3, d3)));
    }

    // The vector form, vertical: d3 = (p3 - d2) + ((p1 - p2) - p2).
    static __m128 VectorVertLanes(__m128 p0, __m128 p1, __m128 p2, __m128 p3, const CubicLanes& c)
    {
        const __m128 d1 = _mm_sub_ps(p1, p0);
        const __m128 d2 = _mm_sub_ps(_mm_sub_ps(p2, p1), d1);
        const __m128 d3 = _mm_add_ps(_mm_sub_ps(p3, d2), _mm_sub_ps(_mm_sub_ps(p1, p2), p2));
        return _mm_add_ps(_mm_add_ps(p0, _mm_mul_ps(c.c1, d1)), _mm_add_ps(_mm_mul_ps(c.c2, d2), _mm_mul_ps(c.c3, d3)));
    }

    // ---- cubic: the polynomial through p0..p3 at positions -1, 0, 1, 2, evaluated at t

    template <class R>
    struct CubicCoefficients {
        R c1, c2, c3;
    };

    template <class R>
    static CubicCoefficients<R> ScalarCoefficients(R t)
    {
        const R c1 = t + R(1);
        const R c2 = (t * c1) * R(0.5);
        return {c1, c2, ((t - R(1)) * c2) / R(3)};
    }

    static CubicCoefficients<float> VectorCoefficients(float t, bool c2First)
    {
        const float c1 = t + 1.0f;
        const float c2 = (t * 0.5f) * c1;
        const float c3 = c2First ? (t - 1.0f) * (c2 * kCubicThird) : ((t - 1.0f) * kCubicThird) * c2;
        return {c1, c2, c3};
    }

    template <class R>
    static R ScalarHorz(R p0, R p1, R p2, R p3, const CubicCoefficients<R>& c)
    {
        const R d1 = p1 - p0;
        const R d2 = (p2 - p1) - d1;
        const R d3 = (((p1 - p2) - p2) + p3) - d2;
        return ((p0 + c.c3 * d3) + c.c2 * d2) + c.c1 * d1;
    }

    template <class R>
    static R ScalarVert(R p0, R p1, R p2, R p3, const CubicCoefficients<R>& c)
    {
        const R d1 = p1 - p0;
        const R d2 = (p2 - p1) - d1;
        const R d3 = (((p3 - p2) - p2) + p1) - d2;
        return ((p0 + c.c3 * d3) + c.c2 * d2) + c.c1 * d1;
    }

    static float VectorHorz(float p0, float p1, float p2, float p3, const CubicCoefficients<float>& c)
    {
        const float d1 = p1 - p0;
        const float d2 = (p2 - p1) - d1;
        const float d3 = ((p3 - p2) - p2) + (p1 - d2);
        return (p0 + c.c1 * d1) + (c.c2 * d2 + c.c3 * d3);
    }

    static float VectorVert(float p0, float p1, float p2, float p3, const CubicCoefficients<float>& c)
    {
        const float d1 = p1 - p0;
        const float d2 = (p2 - p1) - d1;
        const float d3 = (p3 - d2) + ((p1 - p2) - p2);
        return (p0 + c.c1 * d1) + (c.c2 * d2 + c.c3 * d3);
    }

    // The float three-in-four form.
    template <class R>
    static R ThreeInFour(R p0, R p1, R p2, R p3, const CubicCoefficients<R>& c)
    {
        const R d1 = p1 - p0;
        const R d2 = (p2 - d1) - p1;
        const R d3 = (((p3 - d2) - p2) - p2) + p1;
        return ((c.c3 * d3 + c.c2 * d2) + c.c1 * d1) + p0;
    }

    // One horizontal cubic row: CH samples per destination column (3 for a three-channel row of
    // either pixel step), the four taps UNIT samples apart. Exactly the samples of the four taps are
    // read, so a three-channel row never reads the sample after its last pixel.
    template <class S, int CH>
    static void CubicHorz(const S* s, int32_t width, int32_t unit, const int32_t* colIndex, const float* colT,
                          float* out);

    // The generic vertical kernels round c3 to single precision once per call.
    static CubicCoefficients<double> GenericVerticalCoefficients(float t)
    {
        CubicCoefficients<double> c = ScalarCoefficients<double>(t);
        c.c3 = static_cast<float>(c.c3);
        return c;
    }

    // Value k of a vertical cubic row: the vector stretch first, the scalar rest after it.
    template <class S>
    static S CubicVertValue(int32_t k, int32_t vectorEnd, const CubicCoefficients<float>& cv,
                            const CubicCoefficients<float>& cs, const CubicCoefficients<double>& cd, const float* r0,
                            const float* r1, const float* r2, const float* r3)
    {
        if constexpr (kFamily == kResizeFamilyGeneric)
            return FromDouble<S>(ScalarVert<double>(r0[k], r1[k], r2[k], r3[k], cd));
        if (k < vectorEnd)
            return FromSingle<S>(VectorVert(r0[k], r1[k], r2[k], r3[k], cv));
        return FromDouble<S>(ScalarVert<float>(r0[k], r1[k], r2[k], r3[k], cs));
    }

    template <class S>
    static void CubicVert(S* d, int32_t n, float t, const float* r0, const float* r1, const float* r2, const float* r3);

    // Three values per pixel into samples 0 to 2 of four-sample pixels; sample 3 is never written.
    template <class S>
    static void CubicVertC3in4(S* d, int32_t count, float t, const float* r0, const float* r1, const float* r2,
                               const float* r3);

    template <class S>
    struct CubicSet {
        using Sample = S;
        static void HorzC4(const S* s, int32_t width, const int32_t* colIndex, const float* colT, float* out)
        {
            CubicHorz<S, 4>(s, width, 4, colIndex, colT, out);
        }
        static void HorzC3(const S* s, int32_t width, int32_t pixelStep, const int32_t* colIndex, const float* colT,
                           float* out)
        {
            CubicHorz<S, 3>(s, width, pixelStep, colIndex, colT, out);
        }
        static void HorzC1(const S* s, int32_t width, const int32_t* colIndex, const float* colT, float* out)
        {
            CubicHorz<S, 1>(s, width, 1, colIndex, colT, out);
        }
        static constexpr auto Vert = CubicVert<S>;
        static constexpr auto VertC3in4 = CubicVertC3in4<S>;
    };

    // ---- Lanczos-3: six taps, two before and three after the base pixel

    enum class SumOrder { kTaps, kLeftEdge, kReverse, kPairs, kEven, kOdd };

    // Six products summed in R in the given order; R = double carries every product and partial
    // sum in double precision.
    template <class R, SumOrder ORDER>
    static R SumSix(const R* q)
    {
        switch (ORDER) {
            case SumOrder::kTaps: return ((((q[0] + q[1]) + q[2]) + q[3]) + q[4]) + q[5];
            case SumOrder::kLeftEdge: return ((((q[0] + q[1]) + q[2]) + q[3]) + q[5]) + q[4];
            case SumOrder::kReverse: return ((((q[5] + q[4]) + q[3]) + q[2]) + q[1]) + q[0];
            case SumOrder::kPairs: return ((q[0] + q[1]) + (q[2] + q[3])) + (q[4] + q[5]);
            case SumOrder::kEven: return ((q[0] + q[4]) + q[2]) + ((q[1] + q[5]) + q[3]);
            case SumOrder::kOdd: return ((q[0] + q[2]) + q[4]) + ((q[1] + q[3]) + q[5]);
        }
        return 0;
    }

    // One output of a horizontal Lanczos pass: channel ch of the taps at the given pixels.
    template <class R, SumOrder ORDER, class S>
    static float LanczosTap6(const S* s, const int32_t* pixels, int32_t unit, int32_t ch, const float* w)
    {
        R q[6];
        for (int k = 0; k < 6; ++k)
            q[k] = static_cast<R>(w[k]) * static_cast<R>(s[pixels[k] * unit + ch]);
        return static_cast<float>(SumSix<R, ORDER>(q));
    }

    // The interior columns: no tap clamped; generic and SSE add from the last tap to the first,
    // the vector builds in pairs (three and four channels) or, for one channel, in the order that
    // the alignment of each column's weights selects.
    template <class S, int CH>
    static void LanczosInterior(const S* s, int32_t unit, const int32_t* colIndex, const float* w, float* out,
                                int32_t count);

    // A horizontal Lanczos row with the source image's edge columns replicated: taps left of
    // -min(leftRoom, 2) or right of rightExtent - 1 read those columns.
    template <class S, int CH>
    static void LanczosHorz(const S* s, int32_t unit, const int32_t* colIndex, const float* w, float* out,
                            int32_t width, int32_t leftRoom, int32_t rightExtent);

    // One vertical output: generic in double; SSE in single with the bias added in double; the
    // vector builds in single from +0.0 with the bias in single.
    template <class S>
    static S LanczosVertValue(int32_t k, const float* w, const float* const* r)
    {
        if constexpr (kFamily == kResizeFamilyGeneric) {
            double a = static_cast<double>(w[0]) * r[0][k];
            for (int i = 1; i < 6; ++i)
                a += static_cast<double>(w[i]) * r[i][k];
            return FromDouble<S>(a);
        } else if constexpr (kFamily == kResizeFamilySse) {
            float a = w[0] * r[0][k];
            for (int i = 1; i < 6; ++i)
                a += w[i] * r[i][k];
            return FromDouble<S>(a);
        } else {
            float a = 0.0f;
            for (int i = 0; i < 6; ++i)
                a += w[i] * r[i][k];
            return FromSingle<S>(a);
        }
    }

    template <class S>
    static void LanczosVert(S* d, int32_t n, const float* w, const float* r0, const float* r1, const float* r2,
                            const float* r3, const float* r4, const float* r5);

    template <class S>
    static void LanczosVertC3in4(S* d, int32_t count, const float* w, const float* r0, const float* r1, const float* r2,
                                 const float* r3, const float* r4, const float* r5);

    template <class S>
    struct LanczosSet {
        using Sample = S;
        static void HorzC4(const S* s, const int32_t* colIndex, const float* w, float* out, int32_t width,
                           int32_t leftRoom, int32_t rightExtent)
        {
            LanczosHorz<S, 4>(s, 4, colIndex, w, out, width, leftRoom, rightExtent);
        }
        static void HorzC3(const S* s, int32_t pixelStep, const int32_t* colIndex, const float* w, float* out,
                           int32_t width, int32_t leftRoom, int32_t rightExtent)
        {
            LanczosHorz<S, 3>(s, pixelStep, colIndex, w, out, width, leftRoom, rightExtent);
        }
        static void HorzC1(const S* s, const int32_t* colIndex, const float* w, float* out, int32_t width,
                           int32_t leftRoom, int32_t rightExtent)
        {
            LanczosHorz<S, 1>(s, 1, colIndex, w, out, width, leftRoom, rightExtent);
        }
        static void InteriorC4(const S* s, const int32_t* colIndex, const float* w, float* out, int32_t count)
        {
            LanczosInterior<S, 4>(s, 4, colIndex, w, out, count);
        }
        static void InteriorC3(const S* s, int32_t pixelStep, const int32_t* colIndex, const float* w, float* out,
                               int32_t count)
        {
            LanczosInterior<S, 3>(s, pixelStep, colIndex, w, out, count);
        }
        static void InteriorC1(const S* s, const int32_t* colIndex, const float* w, float* out, int32_t count)
        {
            LanczosInterior<S, 1>(s, 1, colIndex, w, out, count);
        }
        static constexpr auto Vert = LanczosVert<S>;
        static constexpr auto VertC3in4 = LanczosVertC3in4<S>;
    };
};

// The row kernels are defined outside the class so that, not being marked inline, they are inlined
// only where plain functions would be.
template <class Tag, int Family>
template <class S, int CH>
void CubicLanczosKernels<Tag, Family>::CubicHorz(const S* s, int32_t width, int32_t unit, const int32_t* colIndex,
                                                 const float* colT, float* out)
{
    int32_t j = 0;
    if constexpr (kFamily != kResizeFamilyGeneric) {
        // The SSE build and the vector builds' one-channel rows go four columns at a time and leave
        // the rest to the scalar form; the vector builds' three- and four-channel rows take every
        // column in the vector form.
        const bool allVector = kVectorFamily && CH != 1;
        const bool c2First = kFamily == kResizeFamilySse || std::is_same_v<S, float>;
        const int32_t vectorEnd = allVector ? width : width & ~3;
        if constexpr (kVectorFamily && CH != 1) {
            for (; j < vectorEnd; ++j) {
                const S* p = s + colIndex[j];
                const CubicCoefficients<float> c = VectorCoefficients(colT[j], false);
                const CubicLanes lanes{_mm_set1_ps(c.c1), _mm_set1_ps(c.c2), _mm_set1_ps(c.c3)};
                StorePixel<CH>(out + CH * j,
                               VectorHorzLanes(LoadPixel<CH>(p - unit), LoadPixel<CH>(p), LoadPixel<CH>(p + unit),
                                               LoadPixel<CH>(p + 2 * unit), lanes));
            }
        } else if constexpr (kVectorFamily) {
            // Four columns per step: each column's four taps in one load, then transposed.
            for (; j < vectorEnd; j += 4) {
                __m128 p0 = Four::LoadFour(s + colIndex[j] - 1);
                __m128 p1 = Four::LoadFour(s + colIndex[j + 1] - 1);
                __m128 p2 = Four::LoadFour(s + colIndex[j + 2] - 1);
                __m128 p3 = Four::LoadFour(s + colIndex[j + 3] - 1);
                _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
                const CubicLanes lanes = VectorCoefficientsOf(_mm_loadu_ps(colT + j), c2First);
                _mm_storeu_ps(out + j, VectorHorzLanes(p0, p1, p2, p3, lanes));
            }
        }
        for (; j < vectorEnd; ++j) {
            const S* p = s + colIndex[j];
            const CubicCoefficients<float> c = VectorCoefficients(colT[j], allVector ? false : c2First);
            for (int ch = 0; ch < CH; ++ch)
                out[CH * j + ch] =
                    VectorHorz(static_cast<float>(p[ch - unit]), static_cast<float>(p[ch]),
                               static_cast<float>(p[ch + unit]), static_cast<float>(p[ch + 2 * unit]), c);
        }
    }
    using R = std::conditional_t<kFamily == kResizeFamilyGeneric, double, float>;
    for (; j < width; ++j) {
        const S* p = s + colIndex[j];
        const CubicCoefficients<R> c = ScalarCoefficients<R>(colT[j]);
        for (int ch = 0; ch < CH; ++ch)
            out[CH * j + ch] =
                static_cast<float>(ScalarHorz<R>(p[ch - unit], p[ch], p[ch + unit], p[ch + 2 * unit], c));
    }
}

template <class Tag, int Family>
template <class S>
void CubicLanczosKernels<Tag, Family>::CubicVert(S* d, int32_t n, float t, const float* r0, const float* r1,
                                                 const float* r2, const float* r3)
{
    const CubicCoefficients<float> cv = VectorCoefficients(t, false);
    const CubicCoefficients<float> cs = ScalarCoefficients<float>(t);
    const CubicCoefficients<double> cd = GenericVerticalCoefficients(t);
    const int32_t vectorEnd = n & ~3;
    int32_t k = 0;
    if constexpr (kVectorFamily) {
        const CubicLanes lanes{_mm_set1_ps(cv.c1), _mm_set1_ps(cv.c2), _mm_set1_ps(cv.c3)};
        for (; k < vectorEnd; k += 4)
            StoreFour(d + k, VectorVertLanes(_mm_loadu_ps(r0 + k), _mm_loadu_ps(r1 + k), _mm_loadu_ps(r2 + k),
                                             _mm_loadu_ps(r3 + k), lanes));
    } else if constexpr (kFamily != kResizeFamilyGeneric) {
        for (; k < vectorEnd; ++k)
            d[k] = FromSingle<S>(VectorVert(r0[k], r1[k], r2[k], r3[k], cv));
    }
    for (; k < n; ++k)
        d[k] = CubicVertValue<S>(k, vectorEnd, cv, cs, cd, r0, r1, r2, r3);
}

template <class Tag, int Family>
template <class S>
void CubicLanczosKernels<Tag, Family>::CubicVertC3in4(S* d, int32_t count, float t, const float* r0, const float* r1,
                                                      const float* r2, const float* r3)
{
    const int32_t values = 3 * count;
    if constexpr (std::is_same_v<S, float>) {
        // Float samples take the three-in-four form throughout.
        if constexpr (kFamily == kResizeFamilyGeneric) {
            CubicCoefficients<double> c = ScalarCoefficients<double>(t);
            c = {static_cast<float>(c.c1), static_cast<float>(c.c2), static_cast<float>(c.c3)};
            for (int32_t k = 0; k < values; ++k)
                d[4 * (k / 3) + k % 3] = static_cast<float>(ThreeInFour<double>(r0[k], r1[k], r2[k], r3[k], c));
        } else {
            const CubicCoefficients<float> c = ScalarCoefficients<float>(t);
            for (int32_t k = 0; k < values; ++k)
                d[4 * (k / 3) + k % 3] = ThreeInFour<float>(r0[k], r1[k], r2[k], r3[k], c);
        }
    } else {
        const CubicCoefficients<float> cv = VectorCoefficients(t, false);
        const CubicCoefficients<float> cs = ScalarCoefficients<float>(t);
        const CubicCoefficients<double> cd = GenericVerticalCoefficients(t);
        const int32_t vectorEnd = values & ~3;
        for (int32_t k = 0; k < values; ++k)
            d[4 * (k / 3) + k % 3] = CubicVertValue<S>(k, vectorEnd, cv, cs, cd, r0, r1, r2, r3);
    }
}

template <class Tag, int Family>
template <class S, int CH>
void CubicLanczosKernels<Tag, Family>::LanczosInterior(const S* s, int32_t unit, const int32_t* colIndex,
                                                       const float* w, float* out, int32_t count)
{
    if constexpr (kVectorFamily && CH != 1) {
        // All channels of a column in the lanes of one vector.
        for (int32_t i = 0; i < count; ++i) {
            const S* p = s + colIndex[i];
            const float* wi = w + 6 * i;
            __m128 q[6];
            for (int k = 0; k < 6; ++k)
                q[k] = _mm_mul_ps(LoadPixel<CH>(p + (k - 2) * unit), _mm_set1_ps(wi[k]));
            StorePixel<CH>(out + CH * i, _mm_add_ps(_mm_add_ps(_mm_add_ps(q[0], q[1]), _mm_add_ps(q[2], q[3])),
                                                    _mm_add_ps(q[4], q[5])));
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t b = colIndex[i] / unit;
        const int32_t pixels[6] = {b - 2, b - 1, b, b + 1, b + 2, b + 3};
        const float* wi = w + 6 * i;
        for (int ch = 0; ch < CH; ++ch) {
            float v;
            if constexpr (kFamily == kResizeFamilyGeneric) {
                v = LanczosTap6<double, SumOrder::kReverse>(s, pixels, unit, ch, wi);
            } else if constexpr (kFamily == kResizeFamilySse) {
                v = LanczosTap6<float, SumOrder::kReverse>(s, pixels, unit, ch, wi);
            } else if constexpr (CH != 1) {
                v = LanczosTap6<float, SumOrder::kPairs>(s, pixels, unit, ch, wi);
            } else {
                // Columns go in pairs; a lone last column, and a column whose weights start on a
                // 16-byte boundary, take the even order.
                const bool lone = (count & 1) && i == count - 1;
                const bool aligned = (reinterpret_cast<uintptr_t>(wi) & 15) == 0;
                v = lone || aligned ? LanczosTap6<float, SumOrder::kEven>(s, pixels, unit, ch, wi)
                                    : LanczosTap6<float, SumOrder::kOdd>(s, pixels, unit, ch, wi);
            }
            out[CH * i + ch] = v;
        }
    }
}

template <class Tag, int Family>
template <class S, int CH>
void CubicLanczosKernels<Tag, Family>::LanczosHorz(const S* s, int32_t unit, const int32_t* colIndex, const float* w,
                                                   float* out, int32_t width, int32_t leftRoom, int32_t rightExtent)
{
    constexpr bool isFloat = std::is_same_v<S, float>;
    // The vector builds hand the interior to the interior kernel, except float one-channel rows.
    constexpr bool handOff = kVectorFamily && !(isFloat && CH == 1);
    constexpr bool edgeDouble = kFamily == kResizeFamilyGeneric || (kFamily == kResizeFamilyVectorSse3 && isFloat);
    constexpr bool swapLeft = kVectorFamily && !(isFloat && CH == 1);
    const int32_t lowest = -(leftRoom < 2 ? leftRoom : 2);
    const int32_t highest = rightExtent - 1;
    const int32_t interiorEnd = (rightExtent - 3) * unit;
    int32_t j = 0;
    while (j < width) {
        const int32_t o = colIndex[j];
        const bool left = (o == 0 && leftRoom <= 1) || (o == unit && leftRoom == 0);
        if (handOff && !left && o < interiorEnd) {
            int32_t end = j + 1;
            while (end < width && colIndex[end] < interiorEnd)
                ++end;
            LanczosInterior<S, CH>(s, unit, colIndex + j, w + 6 * j, out + CH * j, end - j);
            j = end;
            continue;
        }
        const int32_t b = o / unit;
        int32_t pixels[6];
        for (int k = 0; k < 6; ++k) {
            const int32_t q = b - 2 + k;
            pixels[k] = q < lowest ? lowest : q > highest ? highest : q;
        }
        const float* wj = w + 6 * j;
        for (int ch = 0; ch < CH; ++ch) {
            float v;
            if (swapLeft && left)
                v = edgeDouble ? LanczosTap6<double, SumOrder::kLeftEdge>(s, pixels, unit, ch, wj)
                               : LanczosTap6<float, SumOrder::kLeftEdge>(s, pixels, unit, ch, wj);
            else
                v = edgeDouble ? LanczosTap6<double, SumOrder::kTaps>(s, pixels, unit, ch, wj)
                               : LanczosTap6<float, SumOrder::kTaps>(s, pixels, unit, ch, wj);
            out[CH * j + ch] = v;
        }
        ++j;
    }
}

template <class Tag, int Family>
template <class S>
void CubicLanczosKernels<Tag, Family>::LanczosVert(S* d, int32_t n, const float* w, const float* r0, const float* r1,
                                                   const float* r2, const float* r3, const float* r4, const float* r5)
{
    const float* const r[6] = {r0, r1, r2, r3, r4, r5};
    int32_t k = 0;
    if constexpr (kVectorFamily) {
        __m128 wl[6];
        for (int i = 0; i < 6; ++i)
            wl[i] = _mm_set1_ps(w[i]);
        for (; k + 4 <= n; k += 4) {
            __m128 a = _mm_setzero_ps();
            for (int i = 0; i < 6; ++i)
                a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(r[i] + k), wl[i]));
            StoreFour(d + k, a);
        }
    }
    for (; k < n; ++k)
        d[k] = LanczosVertValue<S>(k, w, r);
}

template <class Tag, int Family>
template <class S>
void CubicLanczosKernels<Tag, Family>::LanczosVertC3in4(S* d, int32_t count, const float* w, const float* r0,
                                                        const float* r1, const float* r2, const float* r3,
                                                        const float* r4, const float* r5)
{
    const float* const r[6] = {r0, r1, r2, r3, r4, r5};
    for (int32_t k = 0; k < 3 * count; ++k)
        d[4 * (k / 3) + k % 3] = LanczosVertValue<S>(k, w, r);
}

}  // namespace resize
