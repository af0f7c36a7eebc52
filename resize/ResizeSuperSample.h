// Supersampling (area-average reduction) kernels, written once and instantiated by each level's
// unit with its own Tag (a type private to the unit, so that every level compiles its own copy
// with its own instruction set), its level number and its column-sum services.
//
// Destination pixel (k, i) averages the source rectangle from column k x xRatio to
// (k + 1) x xRatio and row i x yRatio to (i + 1) x yRatio; a row or column cut by an edge counts
// with the fraction inside. Per destination row the kernel clears its column sums, sums each
// source column over the rows of the footprint (whole rows, and the shared rows at its edges with
// their weights), sums the columns of each destination pixel the same way into the slots, in
// place, and scales them into the destination. Integer samples with whole ratios sum exactly;
// every other sum is a float. The levels differ only in rounding:
// - generic: products and the horizontal sums in double precision, rounded once when stored;
// - the others: every weighted product rounded to single precision before it is added, every
//   horizontal sum carried in single precision; a one-channel run of 11 or more whole columns
//   summed in eight partial sums folded by the level's own order; float rows and destination rows
//   of one and four channels with a stretch worked eight floats at a time, in which weights and
//   the area factor are single precision.
// Rows and columns past the ones the caller allows count as zero and are never read.

#pragma once

#include <emmintrin.h>
#include <pmmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "resize/ResizeInternal.h"
#include "resize/ResizeSampleLanes.h"
#include "resize/ResizeSuperSums.h"

namespace resize {

template <class Tag, uint32_t Level, ResizeAllocFn Alloc32, ResizeAlloc8Fn Alloc8, ResizeSetZeroFn SetZero>
struct SuperSampleKernels {
    using Sums = SuperSums<Tag, Level>;
    using Four = SampleLanes<Tag>;
    // Levels above the generic one carry their sums in single precision; from SSE2 on they work
    // on integer lanes too; SSSE3 folds its partial sums with horizontal additions.
    static constexpr bool kSingle = Level >= 1;
    static constexpr bool kVector = Level >= 2;
    static constexpr bool kHaddFold = Level == 4;

    // Shares of the footprint's edge below this are dropped, and an edge this close below a row or
    // column boundary takes the whole row or column.
    static constexpr double kSuperSampleSliver = 1e-7;
    // Runs and stretches shorter than this are worked one value at a time.
    static constexpr int64_t kLaneRun = 11;

    // A footprint of ratio rows or columns after carried of the first is already taken: the share
    // of that first one, the whole ones after it, and the share of the last.
    struct Span {
        double head;
        int64_t whole;
        double tail;
    };
    [[gnu::always_inline]] static Span SpanAfter(double carried, double ratio)
    {
        const double head = 1.0 - carried;
        const double rest = ratio - head;
        const int64_t whole = static_cast<int64_t>(std::floor(rest + kSuperSampleSliver));
        return {head, whole, rest - static_cast<double>(whole)};
    }

    // A float times a double weight, formed in double precision and rounded to single.
    [[gnu::always_inline]] static float MulRound(float v, double w)
    {
        return static_cast<float>(static_cast<double>(v) * w);
    }
    // The upper two floats of v in its lower half, by a shuffle that leaves v in its register.
    [[gnu::always_inline]] static __m128 UpperPair(__m128 v)
    {
        return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), 0xEE));
    }
    static __m128 MulRound4(__m128 v, __m128d w)
    {
        const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(v), w));
        const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(UpperPair(v)), w));
        return _mm_movelh_ps(lo, hi);
    }

    // A one-channel run of n whole columns from slot i0 added to s: one at a time below 11;
    // otherwise the slots up to a 16-byte boundary one at a time, then eight partial sums (the
    // first starting from s) over whole groups of eight, folded, then the rest one at a time.
    static float RunSum(const float* f, int64_t i0, int64_t n, float s)
    {
        int64_t i = i0;
        const int64_t end = i0 + n;
        if (n < kLaneRun) {
            for (; i < end; ++i)
                s += f[i];
            return s;
        }
        for (; (i & 3) != 0; ++i)
            s += f[i];
        __m128 a = _mm_set_ss(s), b = _mm_setzero_ps();
        for (; i + 8 <= end; i += 8) {
            a = _mm_add_ps(a, _mm_load_ps(f + i));
            b = _mm_add_ps(b, _mm_load_ps(f + i + 4));
        }
        __m128 q = _mm_add_ps(a, b);
        if constexpr (kHaddFold) {
            q = _mm_hadd_ps(q, q);  // (q0 + q1), (q2 + q3)
            q = _mm_hadd_ps(q, q);
        } else {
            q = _mm_add_ps(q, _mm_movehl_ps(q, q));  // (q0 + q2), (q1 + q3)
            q = _mm_add_ss(q, _mm_shuffle_ps(q, q, 1));
        }
        float r = _mm_cvtss_f32(q);
        for (; i < end; ++i)
            r += f[i];
        return r;
    }

    // Whether [a, a + an) and [b, b + bn) share a byte.
    static bool Overlap(const void* a, int64_t an, const void* b, int64_t bn)
    {
        const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
        return x < y + static_cast<uintptr_t>(bn) && y < x + static_cast<uintptr_t>(an);
    }

    // n samples added into n consecutive float slots, whole (weight 1) or with weight w.
    template <class S, int CH>
    static void AddRun(const S* p, float* f, int64_t n, double w, bool whole)
    {
        int64_t i = 0;
        if (whole) {
            if constexpr (kVector && sizeof(S) == 1) {
                const __m128i zero = _mm_setzero_si128();
                for (; i + 8 <= n; i += 8) {
                    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)), zero);
                    _mm_store_ps(f + i, _mm_add_ps(_mm_load_ps(f + i), _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero))));
                    _mm_store_ps(f + i + 4,
                                 _mm_add_ps(_mm_load_ps(f + i + 4), _mm_cvtepi32_ps(_mm_unpackhi_epi16(b, zero))));
                }
            } else if constexpr (kVector || (kSingle && std::is_same_v<S, float>)) {
                for (; i + 4 <= n; i += 4)
                    _mm_store_ps(f + i, _mm_add_ps(_mm_load_ps(f + i), Four::LoadFour(p + i)));
            }
            for (; i < n; ++i)
                f[i] += static_cast<float>(p[i]);  // exact operands: one rounding
            return;
        }
        if constexpr (!kSingle) {
            for (; i < n; ++i)
                f[i] = static_cast<float>(p[i] * w + f[i]);
            return;
        } else {
            // Float rows of one and four channels: a stretch of whole groups of eight from slot 0
            // with the weight and the product in single precision.
            if constexpr (std::is_same_v<S, float> && CH != 3) {
                if (n >= kLaneRun && !Overlap(p, n * 4, f, n * 4)) {
                    const __m128 ws = _mm_set1_ps(static_cast<float>(w));
                    for (; i + 8 <= n; i += 8) {
                        _mm_store_ps(f + i, _mm_add_ps(_mm_load_ps(f + i), _mm_mul_ps(_mm_loadu_ps(p + i), ws)));
                        _mm_store_ps(f + i + 4,
                                     _mm_add_ps(_mm_load_ps(f + i + 4), _mm_mul_ps(_mm_loadu_ps(p + i + 4), ws)));
                    }
                }
            }
            if constexpr (kVector) {
                const __m128d wd = _mm_set1_pd(w);
                for (; i + 4 <= n; i += 4)
                    _mm_store_ps(f + i, _mm_add_ps(_mm_load_ps(f + i), MulRound4(Four::LoadFour(p + i), wd)));
            }
            for (; i < n; ++i)
                f[i] += MulRound(static_cast<float>(p[i]), w);
        }
    }

    // The mean rounded half up; a footprint's weights may exceed its area by the sliver, so the
    // result is kept within the sample range.
    template <class S>
    [[gnu::always_inline]] static void StoreInt(S* d, double sum, double areaScale)
    {
        const double v = sum * areaScale + 0.5;
        const double top = sizeof(S) == 1 ? 255.0 : 65535.0;
        const auto sample = static_cast<S>(v >= top ? top : v <= 0.0 ? 0.0 : std::trunc(v));
        std::memcpy(d, &sample, sizeof sample);
    }
    // Four 32-bit values (below 2^31) or four floats of one pixel, scaled and rounded half up.
    static __m128i ScaleFour(__m128d lo, __m128d hi, __m128d scale)
    {
        const __m128d half = _mm_set1_pd(0.5);
        const __m128i a = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(lo, scale), half));
        const __m128i b = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(hi, scale), half));
        return _mm_unpacklo_epi64(a, b);
    }
    // Four pixels' values, kept within 0..255 as StoreInt keeps each, to 16 bytes.
    static void StorePixels(uint8_t* d, __m128i a, __m128i b, __m128i c, __m128i e)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, e)));
    }
    static void StorePixel(uint8_t* d, __m128i v)
    {
        const int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v));
        std::memcpy(d, &word, 4);
    }
    static void StoreFourBytes(uint8_t* d, __m128d lo, __m128d hi, double areaScale)
    {
        StorePixel(d, ScaleFour(lo, hi, _mm_set1_pd(areaScale)));
    }

    // The four-lane sums of n columns of four channels from column x on, added to acc.
    template <int N>
    [[gnu::always_inline]] static __m128i SumColumns(const uint32_t* u, int64_t x, int64_t n, __m128i acc)
    {
        const auto* q = reinterpret_cast<const __m128i*>(u + 4 * x);
        if constexpr (N > 0) {
            for (int j = 0; j < N; ++j)
                acc = _mm_add_epi32(acc, _mm_load_si128(q + j));
        } else {
            for (int64_t j = 0; j < n; ++j)
                acc = _mm_add_epi32(acc, _mm_load_si128(q + j));
        }
        return acc;
    }

    // Pixels of four 8-bit channels from whole-ratio sums below 2^31, four pixels at a time while
    // all their columns exist; returns the pixels done. An area factor 2^-s makes the scaled sum
    // plus 0.5 exact in double precision, and its integer part (sum + 2^(s-1)) >> s.
    template <int N>
    static int64_t CombinePixels8(const uint32_t* u, uint8_t* d, int64_t srcColumns, int64_t dstWidth, int64_t xWhole,
                                  double areaScale)
    {
        int64_t k = 0;
        const int64_t blocks = std::min(dstWidth, srcColumns / xWhole) / 4 * 4;
        int e = 0;
        if (std::frexp(areaScale, &e) == 0.5 && e <= 1 && e >= -29) {
            const int shift = 1 - e;
            const __m128i round = _mm_set1_epi32(shift > 0 ? 1 << (shift - 1) : 0);
            const __m128i count = _mm_cvtsi32_si128(shift);
            for (; k < blocks; k += 4) {
                const int64_t x = k * xWhole;
                const __m128i a = SumColumns<N>(u, x, xWhole, round);
                const __m128i b = SumColumns<N>(u, x + xWhole, xWhole, round);
                const __m128i c = SumColumns<N>(u, x + 2 * xWhole, xWhole, round);
                const __m128i g = SumColumns<N>(u, x + 3 * xWhole, xWhole, round);
                StorePixels(d + 4 * k, _mm_srl_epi32(a, count), _mm_srl_epi32(b, count), _mm_srl_epi32(c, count),
                            _mm_srl_epi32(g, count));
            }
            for (; k < dstWidth; ++k) {
                const int64_t from = k * xWhole, end = std::min<int64_t>(from + xWhole, srcColumns);
                StorePixel(d + 4 * k,
                           _mm_srl_epi32(SumColumns<0>(u, from, std::max<int64_t>(end - from, 0), round), count));
            }
            return k;
        }
        const __m128d scale = _mm_set1_pd(areaScale);
        auto scaled = [&](__m128i acc) {
            return ScaleFour(_mm_cvtepi32_pd(acc), _mm_cvtepi32_pd(_mm_unpackhi_epi64(acc, acc)), scale);
        };
        const __m128i zero = _mm_setzero_si128();
        for (; k < blocks; k += 4) {
            const int64_t x = k * xWhole;
            StorePixels(d + 4 * k, scaled(SumColumns<N>(u, x, xWhole, zero)),
                        scaled(SumColumns<N>(u, x + xWhole, xWhole, zero)),
                        scaled(SumColumns<N>(u, x + 2 * xWhole, xWhole, zero)),
                        scaled(SumColumns<N>(u, x + 3 * xWhole, xWhole, zero)));
        }
        for (; k < dstWidth; ++k) {
            const int64_t from = k * xWhole, end = std::min<int64_t>(from + xWhole, srcColumns);
            StorePixel(d + 4 * k, scaled(SumColumns<0>(u, from, std::max<int64_t>(end - from, 0), zero)));
        }
        return k;
    }

    // Whole ratios over integer samples: each destination sum is the sum of its columns' sums,
    // exact (in 64 bits, so that it does not wrap), converted as it is formed.
    template <class S, int CH>
    static void CombineInteger(const uint32_t* u, const uint64_t* u64, bool wide, S* d, int64_t srcColumns,
                               int64_t stride, int64_t dstWidth, int64_t xWhole, int64_t yWhole, double areaScale)
    {
        constexpr int channels = CH == 1 ? 1 : CH == 4 ? 4 : 3;
        int64_t k = 0;
        if constexpr (kVector && CH == 4 && sizeof(S) == 1) {
            // Sums below 2^31 in four 32-bit lanes.
            if (!wide && 255.0 * static_cast<double>(xWhole) * static_cast<double>(yWhole) < 2147483648.0)
                k = xWhole == 2 ? CombinePixels8<2>(u, d, srcColumns, dstWidth, xWhole, areaScale)
                                : CombinePixels8<0>(u, d, srcColumns, dstWidth, xWhole, areaScale);
        }
        for (; k < dstWidth; ++k) {
            const int64_t from = k * xWhole, end = std::min<int64_t>(from + xWhole, srcColumns);
            uint64_t acc[channels] = {};
            for (int64_t x = from; x < end; ++x)
                for (int c = 0; c < channels; ++c)
                    acc[c] += wide ? u64[x * stride + c] : u[x * stride + c];
            for (int c = 0; c < channels; ++c)
                StoreInt(d + k * stride + c, static_cast<double>(acc[c]), areaScale);
        }
    }

    // Float destination sums from slots 0.. to integer samples.
    template <class S, int CH>
    static void ConvertToInt(const float* f, S* d, int64_t dstWidth, int64_t stride, double areaScale)
    {
        constexpr int channels = CH == 1 ? 1 : CH == 4 ? 4 : 3;
        int64_t k = 0;
        if constexpr (kVector && CH == 4 && sizeof(S) == 1) {
            for (; k < dstWidth; ++k) {
                const __m128 v = _mm_load_ps(f + 4 * k);
                StoreFourBytes(d + 4 * k, _mm_cvtps_pd(v), _mm_cvtps_pd(UpperPair(v)), areaScale);
            }
        }
        for (; k < dstWidth; ++k)
            for (int c = 0; c < channels; ++c)
                StoreInt(d + k * stride + c, static_cast<double>(f[k * stride + c]), areaScale);
    }

    // A weight split into a float of 16 significant bits and a float remainder: an 8-bit sample
    // times the first is exact in single precision, so their two products' single-precision sum
    // is within a few units of 2^-40 of the true product. Whether that sum rounds as the double
    // product does is checked here for all 256 samples, under the caller's rounding mode; where it
    // does, a weighted row costs two single-precision products per sample and no conversion.
    static bool SplitWeightHolds(double w, float& high, float& low)
    {
        if (!(w > 0.0) || !(w < 65536.0))
            return false;
        int e = 0;
        (void)std::frexp(w, &e);
        const double h = std::ldexp(std::nearbyint(std::ldexp(w, 16 - e)), e - 16);
        high = static_cast<float>(h);
        low = static_cast<float>(w - h);
        if (static_cast<double>(high) != h)
            return false;
        if constexpr (kVector) {
            // Four samples at a time; the same operations in the same precision.
            const __m128 hv = _mm_set1_ps(high), lv = _mm_set1_ps(low);
            const __m128d wd = _mm_set1_pd(w);
            __m128i x = _mm_setr_epi32(0, 1, 2, 3);
            __m128 differ = _mm_setzero_ps();
            for (int k = 0; k < 64; ++k) {
                const __m128 v = _mm_cvtepi32_ps(x);
                const __m128 split = _mm_add_ps(_mm_mul_ps(v, hv), _mm_mul_ps(v, lv));
                differ = _mm_or_ps(differ, _mm_cmpneq_ps(split, MulRound4(v, wd)));
                x = _mm_add_epi32(x, _mm_set1_epi32(4));
            }
            return _mm_movemask_ps(differ) == 0;
        }
        for (int x = 0; x < 256; ++x) {
            const auto v = static_cast<float>(x);
            if (v * high + v * low != MulRound(v, w))
                return false;
        }
        return true;
    }

    // One destination pixel's columns in modes 2 and 3: the shared column before `first` with
    // its head weight, `count` whole columns from `first`, the column after them with its tail.
    struct ColumnSpan {
        double head, tail;
        int64_t first, count;
        bool useHead, useTail;
        // For the pixels whose columns all exist (below): the head and tail weights with an unused
        // one as zero, the pair of kRunMasks that keeps the run's last one or two columns, and the
        // run's first and the tail's slot (from the run's first).
        double headUsed, tailUsed;
        const uint32_t (*masks)[4];
        int64_t firstSlot, tailSlots;
        // headUsed and tailUsed in single precision, in every lane (for CheckedCombine8).
        alignas(16) float headSingle[4], tailSingle[4];
    };
    // Per pair: whether a run of xWhole - 1, xWhole or xWhole + 1 columns takes its column
    // xWhole - 1 and its column xWhole.
    alignas(16) static constexpr uint32_t kRunMasks[3][2][4] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{~0u, ~0u, ~0u, ~0u}, {0, 0, 0, 0}},
        {{~0u, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u}},
    };

    // One four-channel pixel of modes 2 and 3 from its columns' sums: the head product, the run of
    // whole columns, the tail product, each in single precision.
    // column(x): column x's four sums.
    template <class Column>
    [[gnu::always_inline]] static __m128 FractionalPixelOf(Column column, const ColumnSpan& span, int64_t k,
                                                           int64_t srcColumns)
    {
        const int64_t first = span.first, last = first + span.count;
        const int64_t run = std::max<int64_t>(std::min<int64_t>(last, srcColumns) - first, 0);
        __m128 acc = _mm_setzero_ps();
        if (span.useHead && k > 0 && first - 1 < srcColumns)
            acc = MulRound4(column(first - 1), _mm_set1_pd(span.head));
        for (int64_t x = first; x < first + run; ++x)
            acc = _mm_add_ps(acc, column(x));
        if (span.useTail && last < srcColumns)
            acc = _mm_add_ps(acc, MulRound4(column(last), _mm_set1_pd(span.tail)));
        return acc;
    }
    [[gnu::always_inline]] static __m128 FractionalPixel4(const float* f, const ColumnSpan& span, int64_t k,
                                                          int64_t srcColumns)
    {
        return FractionalPixelOf([f](int64_t x) { return _mm_load_ps(f + 4 * x); }, span, k, srcColumns);
    }

    // A column's four sums widened to double precision, for the products of the two pixels that
    // share it (the tail of one, the head of the next).
    struct Widened {
        __m128d lo, hi;
    };
    [[gnu::always_inline]] static Widened Widen(const float* c)
    {
        const __m128 v = _mm_load_ps(c);
        return {_mm_cvtps_pd(v), _mm_cvtps_pd(UpperPair(v))};
    }
    // What MulRound4 gives for the widened column.
    [[gnu::always_inline]] static __m128 WidenedProduct(const Widened& c, double w)
    {
        const __m128d wd = _mm_set1_pd(w);
        return _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(c.lo, wd)), _mm_cvtpd_ps(_mm_mul_pd(c.hi, wd)));
    }

    // The same pixel with no branch on its run's length, for a pixel past the first whose columns
    // all exist (its run then has xWhole - 1 to xWhole + 1 columns), from its head and tail
    // columns widened. N: xWhole where it is small and known here, else 0. Long: whether any such
    // pixel's run has xWhole + 1 columns (else its column xWhole is never taken).
    template <int N>
    [[gnu::always_inline]] static __m128 FlatPixel4(const float* f, const ColumnSpan& span, int64_t xWholeAny,
                                                    bool longRuns, const Widened& head, const Widened& tail)
    {
        const int64_t xWhole = N > 0 ? N : xWholeAny;
        const float* c = f + span.firstSlot;
        const auto* masks = reinterpret_cast<const __m128*>(span.masks);
        __m128 acc = WidenedProduct(head, span.headUsed);
        for (int64_t x = 0; x + 1 < xWhole; ++x)
            acc = _mm_add_ps(acc, _mm_load_ps(c + 4 * x));
        acc = _mm_add_ps(acc, _mm_and_ps(_mm_load_ps(c + 4 * (xWhole - 1)), masks[0]));
        if (longRuns)
            acc = _mm_add_ps(acc, _mm_and_ps(_mm_load_ps(c + 4 * xWhole), masks[1]));
        return _mm_add_ps(acc, WidenedProduct(tail, span.tailUsed));
    }

    // How CombineFractional8 works a call's rows: the pixels it takes whole (1 to flatEnd - 1),
    // whether one of them has a long run, and whether rounding the scaled sum to the nearest
    // integer gives every byte that adding 0.5 and truncating does.
    struct CombinePlan {
        int64_t flatEnd;
        bool longRuns, nearest;
    };

    // Modes 2 and 3 over four 8-bit channels: each pixel's sum is formed as above and converted
    // straight away, four pixels to a store. Pixels 1 to flatEnd - 1 take every column they may
    // take: their run's last one or two columns and an unused head or tail product are added as
    // zeros rather than branched over; the sums are never negative, so a zero changes none of them.
    template <int N>
    static void CombineFractional8(const float* f, uint8_t* d, const ColumnSpan* spans, int64_t dstWidth,
                                   int64_t srcColumns, int64_t xWhole, const CombinePlan& plan, double areaScale)
    {
        const int64_t flatEnd = plan.flatEnd;
        const bool longRuns = plan.longRuns;
        const __m128d scale = _mm_set1_pd(areaScale);
        auto scaled = [scale](__m128 v) { return ScaleFour(_mm_cvtps_pd(v), _mm_cvtps_pd(UpperPair(v)), scale); };
        auto scaledNearest = [scale](__m128 v) {
            const __m128i a = _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtps_pd(v), scale));
            const __m128i b = _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtps_pd(UpperPair(v)), scale));
            return _mm_unpacklo_epi64(a, b);
        };
        auto pixel = [&](int64_t k) {
            if (k > 0 && k < flatEnd) {
                const ColumnSpan& span = spans[k];
                return FlatPixel4<N>(f, span, xWhole, longRuns, Widen(f + span.firstSlot - 4),
                                     Widen(f + span.firstSlot + span.tailSlots));
            }
            return FractionalPixel4(f, spans[k], k, srcColumns);
        };
        int64_t k = 0;
        for (; k + 4 <= dstWidth; k += 4) {
            if (k > 0 && k + 4 <= flatEnd)
                break;
            StorePixels(d + 4 * k, scaled(pixel(k)), scaled(pixel(k + 1)), scaled(pixel(k + 2)), scaled(pixel(k + 3)));
        }
        if (k > 0 && k + 4 <= flatEnd) {
            // Each pixel's tail column is the next one's head column: widened once for both.
            Widened head = Widen(f + spans[k].firstSlot - 4);
            auto flat = [&](int64_t q) {
                const ColumnSpan& span = spans[q];
                const Widened tail = Widen(f + span.firstSlot + span.tailSlots);
                const __m128 v = FlatPixel4<N>(f, span, xWhole, longRuns, head, tail);
                head = tail;
                return v;
            };
            if (plan.nearest) {
                for (; k + 4 <= flatEnd; k += 4) {
                    const __m128i a = scaledNearest(flat(k)), b = scaledNearest(flat(k + 1));
                    const __m128i c = scaledNearest(flat(k + 2)), e = scaledNearest(flat(k + 3));
                    StorePixels(d + 4 * k, a, b, c, e);
                }
            } else {
                for (; k + 4 <= flatEnd; k += 4) {
                    const __m128i a = scaled(flat(k)), b = scaled(flat(k + 1));
                    const __m128i c = scaled(flat(k + 2)), e = scaled(flat(k + 3));
                    StorePixels(d + 4 * k, a, b, c, e);
                }
            }
        }
        for (; k + 4 <= dstWidth; k += 4)
            StorePixels(d + 4 * k, scaled(pixel(k)), scaled(pixel(k + 1)), scaled(pixel(k + 2)), scaled(pixel(k + 3)));
        for (; k < dstWidth; ++k)
            StorePixel(d + 4 * k, scaled(pixel(k)));
    }

    template <class S>
    struct PendingRow {
        const S* p;
        double weight;
        bool whole;
    };
    static constexpr int kPendingRows = 16;

    // Slots that AddRows works at a time: their sums stay in the first-level cache while each of
    // the rows passes over them.
    static constexpr int64_t kRowChunk = 2048;

    // Sixteen samples as four vectors of four floats, converted exactly; SSSE3 widens bytes with
    // byte shuffles, the other levels by unpacking.
    struct Sixteen {
        __m128 v0, v1, v2, v3;
    };
    template <class S>
    [[gnu::always_inline]] static Sixteen LoadSixteen(const S* p)
    {
        const __m128i zero = _mm_setzero_si128();
        if constexpr (sizeof(S) == 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
            return {_mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(a, zero)),
                    _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(b, zero))};
        } else if constexpr (Level >= 4) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i m0 = _mm_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1);
            const __m128i m1 = _mm_setr_epi8(4, -1, -1, -1, 5, -1, -1, -1, 6, -1, -1, -1, 7, -1, -1, -1);
            const __m128i m2 = _mm_setr_epi8(8, -1, -1, -1, 9, -1, -1, -1, 10, -1, -1, -1, 11, -1, -1, -1);
            const __m128i m3 = _mm_setr_epi8(12, -1, -1, -1, 13, -1, -1, -1, 14, -1, -1, -1, 15, -1, -1, -1);
            return {_mm_cvtepi32_ps(_mm_shuffle_epi8(b, m0)), _mm_cvtepi32_ps(_mm_shuffle_epi8(b, m1)),
                    _mm_cvtepi32_ps(_mm_shuffle_epi8(b, m2)), _mm_cvtepi32_ps(_mm_shuffle_epi8(b, m3))};
        } else {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
            return {_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)),
                    _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero))};
        }
    }
    // Sixteen slots from a on, each given op(slot, sample).
    template <class S, class Op>
    [[gnu::always_inline]] static void AddSixteen(float* a, const S* p, Op op)
    {
        // The row's next chunk, which it reaches only after the other rows have passed.
        _mm_prefetch(reinterpret_cast<const char*>(p + kRowChunk), _MM_HINT_T0);
        const Sixteen s = LoadSixteen(p);
        _mm_store_ps(a, op(_mm_load_ps(a), s.v0));
        _mm_store_ps(a + 4, op(_mm_load_ps(a + 4), s.v1));
        _mm_store_ps(a + 8, op(_mm_load_ps(a + 8), s.v2));
        _mm_store_ps(a + 12, op(_mm_load_ps(a + 12), s.v3));
    }

    // How a pending row is added: whole, or with its weight as a split pair of floats, or with
    // the product in double precision.
    enum class RowKind { kNone, kWhole, kSplit, kDouble };
    struct RowWeight {
        __m128 high, low;
        __m128d weight;
    };
    template <RowKind K>
    [[gnu::always_inline]] static __m128 Weighted(__m128 v, const RowWeight& w)
    {
        if constexpr (K == RowKind::kSplit)
            return _mm_add_ps(_mm_mul_ps(v, w.high), _mm_mul_ps(v, w.low));
        else
            return MulRound4(v, w.weight);
    }

    // Slots 4Q to 4Q + 3 of sixteen bytes, converted exactly.
    template <int Q>
    [[gnu::always_inline]] static __m128 ByteQuarter(const uint8_t* p)
    {
        const __m128i m =
            _mm_setr_epi8(4 * Q, -1, -1, -1, 4 * Q + 1, -1, -1, -1, 4 * Q + 2, -1, -1, -1, 4 * Q + 3, -1, -1, -1);
        return _mm_cvtepi32_ps(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), m));
    }
    // The rows of AddRowsHeldRun (below) over slots i + 4Q to i + 4Q + 3.
    template <int Q, RowKind H, RowKind T, bool Fresh, int W>
    [[gnu::always_inline]] static void HeldQuarter(const PendingRow<uint8_t>* rows, int first, int last,
                                                   const uint8_t* const* wp, const uint8_t* hp, const uint8_t* tp,
                                                   const RowWeight& hw, const RowWeight& tw, float* f, int64_t i)
    {
        float* a = f + i + 4 * Q;
        __m128 acc;
        if constexpr (Fresh && H != RowKind::kNone) {
            acc = Weighted<H>(ByteQuarter<Q>(hp + i), hw);
        } else {
            acc = Fresh ? _mm_setzero_ps() : _mm_load_ps(a);
            if constexpr (H != RowKind::kNone)
                acc = _mm_add_ps(acc, Weighted<H>(ByteQuarter<Q>(hp + i), hw));
        }
        if constexpr (W > 0) {
#pragma GCC unroll 4
            for (int k = 0; k < W; ++k)
                acc = _mm_add_ps(acc, ByteQuarter<Q>(wp[k] + i));
        } else {
            for (int k = first; k < last; ++k)
                acc = _mm_add_ps(acc, ByteQuarter<Q>(rows[k].p + i));
        }
        if constexpr (T != RowKind::kNone)
            acc = _mm_add_ps(acc, Weighted<T>(ByteQuarter<Q>(tp + i), tw));
        _mm_store_ps(a, acc);
    }

    // Byte rows of the usual shape, a weighted first row (head), whole rows, a weighted last row
    // (tail), sixteen slots at a time with their sums in registers over all the rows; each slot
    // takes the rows in order. Returns the slots done. Fresh: the slots are not read but taken as
    // zeros; a weighted first row's products are then the sums as they stand, as adding them to
    // zero gives them unchanged (they are never negative, and a negative zero only arises where
    // adding it to zero gives a negative zero too).
    // W: the number of whole rows when it is known here (their pointers then stay in registers).
    template <RowKind H, RowKind T, bool Fresh, int W>
    static int64_t AddRowsHeldRun(const PendingRow<uint8_t>* rows, int count, const RowWeight* weights, float* f,
                                  int64_t n)
    {
        const int first = H != RowKind::kNone ? 1 : 0, last = T != RowKind::kNone ? count - 1 : count;
        const uint8_t* wp[W > 0 ? W : 1];
        for (int k = 0; k < W; ++k)
            wp[k] = rows[first + k].p;
        const RowWeight hw = weights[0], tw = weights[count - 1];
        const uint8_t* hp = rows[0].p;
        const uint8_t* tp = rows[count - 1].p;
        int64_t i = 0;
        // Each row's line a fixed distance ahead, once per 64 slots.
        auto prefetch = [&](int64_t at) {
            auto ahead = [at](const uint8_t* p) {
                _mm_prefetch(reinterpret_cast<const char*>(p + at) + Sums::kPrefetchAhead, _MM_HINT_T0);
            };
            if constexpr (W > 0) {
                if constexpr (H != RowKind::kNone)
                    ahead(hp);
                for (int k = 0; k < W; ++k)
                    ahead(wp[k]);
                if constexpr (T != RowKind::kNone)
                    ahead(tp);
            } else {
                for (int k = 0; k < count; ++k)
                    ahead(rows[k].p);
            }
        };
        if constexpr (Level >= 4) {
            // Thirty-two slots a turn, which halves the loop's own work per slot.
            for (; i + 32 <= n; i += 32) {
                if ((i & 63) == 0)
                    prefetch(i);
                HeldQuarter<0, H, T, Fresh, W>(rows, first, last, wp, hp, tp, hw, tw, f, i);
                HeldQuarter<1, H, T, Fresh, W>(rows, first, last, wp, hp, tp, hw, tw, f, i);
                HeldQuarter<2, H, T, Fresh, W>(rows, first, last, wp, hp, tp, hw, tw, f, i);
                HeldQuarter<3, H, T, Fresh, W>(rows, first, last, wp, hp, tp, hw, tw, f, i);
                HeldQuarter<0, H, T, Fresh, W>(rows, first, last, wp, hp, tp, hw, tw, f, i + 16);
                HeldQuarter<1, H, T, Fresh, W>(rows, first, last, wp, hp, tp, hw, tw, f, i + 16);
                HeldQuarter<2, H, T, Fresh, W>(rows, first, last, wp, hp, tp, hw, tw, f, i + 16);
                HeldQuarter<3, H, T, Fresh, W>(rows, first, last, wp, hp, tp, hw, tw, f, i + 16);
            }
        }
        for (; i + 16 <= n; i += 16) {
            if ((i & 63) == 0)
                prefetch(i);
            if constexpr (Level >= 4) {
                // A quarter at a time, each row's bytes loaded afresh for it, so that the shuffle
                // takes the loaded register and few registers are live.
                HeldQuarter<0, H, T, Fresh, W>(rows, first, last, wp, hp, tp, hw, tw, f, i);
                HeldQuarter<1, H, T, Fresh, W>(rows, first, last, wp, hp, tp, hw, tw, f, i);
                HeldQuarter<2, H, T, Fresh, W>(rows, first, last, wp, hp, tp, hw, tw, f, i);
                HeldQuarter<3, H, T, Fresh, W>(rows, first, last, wp, hp, tp, hw, tw, f, i);
                continue;
            }
            __m128 a0, a1, a2, a3;
            if constexpr (Fresh && H != RowKind::kNone) {
                const Sixteen s = LoadSixteen(hp + i);
                a0 = Weighted<H>(s.v0, hw);
                a1 = Weighted<H>(s.v1, hw);
                a2 = Weighted<H>(s.v2, hw);
                a3 = Weighted<H>(s.v3, hw);
            } else {
                if constexpr (Fresh) {
                    a0 = a1 = a2 = a3 = _mm_setzero_ps();
                } else {
                    a0 = _mm_load_ps(f + i);
                    a1 = _mm_load_ps(f + i + 4);
                    a2 = _mm_load_ps(f + i + 8);
                    a3 = _mm_load_ps(f + i + 12);
                }
                if constexpr (H != RowKind::kNone) {
                    const Sixteen s = LoadSixteen(hp + i);
                    a0 = _mm_add_ps(a0, Weighted<H>(s.v0, hw));
                    a1 = _mm_add_ps(a1, Weighted<H>(s.v1, hw));
                    a2 = _mm_add_ps(a2, Weighted<H>(s.v2, hw));
                    a3 = _mm_add_ps(a3, Weighted<H>(s.v3, hw));
                }
            }
            if constexpr (W > 0) {
#pragma GCC unroll 4
                for (int k = 0; k < W; ++k) {
                    const Sixteen s = LoadSixteen(wp[k] + i);
                    a0 = _mm_add_ps(a0, s.v0);
                    a1 = _mm_add_ps(a1, s.v1);
                    a2 = _mm_add_ps(a2, s.v2);
                    a3 = _mm_add_ps(a3, s.v3);
                }
            } else {
                for (int k = first; k < last; ++k) {
                    const Sixteen s = LoadSixteen(rows[k].p + i);
                    a0 = _mm_add_ps(a0, s.v0);
                    a1 = _mm_add_ps(a1, s.v1);
                    a2 = _mm_add_ps(a2, s.v2);
                    a3 = _mm_add_ps(a3, s.v3);
                }
            }
            if constexpr (T != RowKind::kNone) {
                const Sixteen s = LoadSixteen(tp + i);
                a0 = _mm_add_ps(a0, Weighted<T>(s.v0, tw));
                a1 = _mm_add_ps(a1, Weighted<T>(s.v1, tw));
                a2 = _mm_add_ps(a2, Weighted<T>(s.v2, tw));
                a3 = _mm_add_ps(a3, Weighted<T>(s.v3, tw));
            }
            _mm_store_ps(f + i, a0);
            _mm_store_ps(f + i + 4, a1);
            _mm_store_ps(f + i + 8, a2);
            _mm_store_ps(f + i + 12, a3);
        }
        return i;
    }
    template <RowKind H, RowKind T, bool Fresh>
    static int64_t AddRowsHeld(const PendingRow<uint8_t>* rows, int count, const RowWeight* weights, float* f,
                               int64_t n)
    {
        const int whole = count - (H != RowKind::kNone ? 1 : 0) - (T != RowKind::kNone ? 1 : 0);
        if (whole == 2)
            return AddRowsHeldRun<H, T, Fresh, 2>(rows, count, weights, f, n);
        if (whole == 3)
            return AddRowsHeldRun<H, T, Fresh, 3>(rows, count, weights, f, n);
        return AddRowsHeldRun<H, T, Fresh, 0>(rows, count, weights, f, n);
    }
    template <RowKind H, bool Fresh>
    static int64_t AddRowsHeldTail(RowKind tail, const PendingRow<uint8_t>* rows, int count, const RowWeight* weights,
                                   float* f, int64_t n)
    {
        switch (tail) {
            case RowKind::kSplit: return AddRowsHeld<H, RowKind::kSplit, Fresh>(rows, count, weights, f, n);
            case RowKind::kDouble: return AddRowsHeld<H, RowKind::kDouble, Fresh>(rows, count, weights, f, n);
            default: return AddRowsHeld<H, RowKind::kNone, Fresh>(rows, count, weights, f, n);
        }
    }
    template <bool Fresh>
    static int64_t AddRowsHeldHead(RowKind head, RowKind tail, const PendingRow<uint8_t>* rows, int count,
                                   const RowWeight* weights, float* f, int64_t n)
    {
        switch (head) {
            case RowKind::kSplit: return AddRowsHeldTail<RowKind::kSplit, Fresh>(tail, rows, count, weights, f, n);
            case RowKind::kDouble: return AddRowsHeldTail<RowKind::kDouble, Fresh>(tail, rows, count, weights, f, n);
            default: return AddRowsHeldTail<RowKind::kNone, Fresh>(tail, rows, count, weights, f, n);
        }
    }

    // Rows added into n consecutive slots in their order. The vector builds take integer rows
    // a chunk of slots at a time, row after row over the chunk, so that every slot gets the
    // operations that adding the rows one by one would give it. Fresh (byte rows only): the slots
    // hold no sums yet and have not been cleared.
    template <class S, int CH>
    static void AddRows(const PendingRow<S>* rows, int count, float* f, int64_t n, bool fresh)
    {
        if constexpr (kVector && !std::is_same_v<S, float>) {
            RowKind kinds[kPendingRows];
            RowWeight weights[kPendingRows];
            for (int k = 0; k < count; ++k) {
                float h = 0.0f, l = 0.0f;
                kinds[k] = rows[k].whole                                              ? RowKind::kWhole
                           : sizeof(S) == 1 && SplitWeightHolds(rows[k].weight, h, l) ? RowKind::kSplit
                                                                                      : RowKind::kDouble;
                weights[k] = {_mm_set1_ps(h), _mm_set1_ps(l), _mm_set1_pd(rows[k].weight)};
            }
            int64_t done = 0;
            if constexpr (sizeof(S) == 1) {
                // The usual shape: every row whole but perhaps the first and the last.
                const RowKind head = count > 0 && kinds[0] != RowKind::kWhole ? kinds[0] : RowKind::kNone;
                const RowKind tail = count > (head != RowKind::kNone ? 1 : 0) && kinds[count - 1] != RowKind::kWhole
                                         ? kinds[count - 1]
                                         : RowKind::kNone;
                bool usual = count > 0;
                for (int k = head != RowKind::kNone ? 1 : 0; k < count - (tail != RowKind::kNone ? 1 : 0); ++k)
                    usual = usual && kinds[k] == RowKind::kWhole;
                if (usual)
                    done = fresh ? AddRowsHeldHead<true>(head, tail, rows, count, weights, f, n)
                                 : AddRowsHeldHead<false>(head, tail, rows, count, weights, f, n);
                if (fresh)
                    std::fill(f + done, f + n, 0.0f);
            }
            for (int64_t c0 = done; c0 < n; c0 += kRowChunk) {
                const int64_t cn = std::min(kRowChunk, n - c0), vn = cn / 16 * 16;
                float* a = f + c0;
                for (int k = 0; k < count; ++k) {
                    const S* p = rows[k].p + c0;
                    if (kinds[k] == RowKind::kWhole) {
                        for (int64_t i = 0; i < vn; i += 16)
                            AddSixteen(a + i, p + i, [](__m128 x, __m128 v) { return _mm_add_ps(x, v); });
                    } else if (kinds[k] == RowKind::kSplit) {
                        const __m128 h = weights[k].high, l = weights[k].low;
                        for (int64_t i = 0; i < vn; i += 16)
                            AddSixteen(a + i, p + i, [h, l](__m128 x, __m128 v) {
                                return _mm_add_ps(x, _mm_add_ps(_mm_mul_ps(v, h), _mm_mul_ps(v, l)));
                            });
                    } else {
                        const __m128d w = weights[k].weight;
                        for (int64_t i = 0; i < vn; i += 16)
                            AddSixteen(a + i, p + i,
                                       [w](__m128 x, __m128 v) { return _mm_add_ps(x, MulRound4(v, w)); });
                    }
                    for (int64_t i = vn; i < cn; ++i) {
                        const auto x = static_cast<float>(p[i]);
                        a[i] = rows[k].whole ? a[i] + x : a[i] + MulRound(x, rows[k].weight);
                    }
                }
            }
        } else {
            for (int k = 0; k < count; ++k)
                AddRun<S, CH>(rows[k].p, f, n, rows[k].weight, rows[k].whole);
        }
    }

    // ---- Four-channel byte rows of fractional widths, checked.
    //
    // The row-by-row sums above cost about twenty vector operations per four slots of every
    // destination row. Here each destination row's column sums are formed more cheaply (its
    // whole rows added as 16-bit integers, exactly; the first and last rows' products, the
    // pixels' products and the scaling in single precision) and a pixel's bytes are taken from
    // them only where every value lies far enough from a rounding boundary that the row-by-row
    // value, which differs from it by less than a bound, must round to the same byte. Other
    // pixels, and those at the row's ends, are recomputed from the source rows as above. The
    // bytes are those of the row-by-row arithmetic in every case.
    //
    // The bound: every sum is of nonnegative terms, so each rounding adds at most u = 2^-24 of
    // the exact value to the relative error. The row-by-row value has at most yWhole + 3 terms
    // per column and xWhole + 3 per pixel, with single-rounded products: below
    // (xWhole + yWhole + 6)u. The cheap one: a column's products (weight and product rounded) and
    // two additions, 4u; the pixel's products, 2u more; its additions, (xWhole + 2)u; the scale,
    // 2u: below (xWhole + 10)u. Their difference is below (2 xWhole + yWhole + 16)u of a value of
    // at most 255 (plus the sliver); the margin doubles that and takes 260.
    static constexpr int64_t kCheckedColumns = 16;
    static constexpr int64_t kCheckedRatio = 12;
    [[gnu::always_inline]] static float CheckedWindow(int64_t xWhole, int64_t yWhole)
    {
        return static_cast<float>(2.0 * 260.0 * static_cast<double>(2 * xWhole + yWhole + 16) * 0x1p-24);
    }
    // Whether a call may take the checked path: the bound above holds only under round-to-nearest,
    // for runs that kCheckedColumns columns hold and rows that one pending list holds without a
    // flush, with a finite positive scale.
    static bool CheckedPathFits(int64_t xWhole, int64_t yWhole, double areaScale)
    {
        return xWhole >= 1 && xWhole <= kCheckedRatio && yWhole >= 1 && yWhole + 2 < kPendingRows && areaScale > 0.0 &&
               areaScale < 1e6 && (_mm_getcsr() & _MM_ROUND_MASK) == _MM_ROUND_NEAREST;
    }

    // n slots of a destination row's cheap column sums: the whole rows' 16-bit sum, plus the
    // first row's and the last row's single-precision products where H and T. W: the number of
    // whole rows where it is known here.
    template <bool H, bool T, int W>
    static void CheapRowsRun(const uint8_t* hp, float hw, const uint8_t* const* wp, int whole, const uint8_t* tp,
                             float tw, float* f, int64_t n)
    {
        const int rows = W > 0 ? W : whole;
        const __m128i zero = _mm_setzero_si128();
        const __m128 hv = _mm_set1_ps(hw), tv = _mm_set1_ps(tw);
        int64_t i = 0;
        for (; i + 16 <= n; i += 16) {
            if ((i & 63) == 0) {
                auto ahead = [i](const uint8_t* p) {
                    _mm_prefetch(reinterpret_cast<const char*>(p + i) + Sums::kPrefetchAhead, _MM_HINT_T0);
                };
                if constexpr (H)
                    ahead(hp);
                for (int k = 0; k < rows; ++k)
                    ahead(wp[k]);
                if constexpr (T)
                    ahead(tp);
            }
            __m128i lo = zero, hi = zero;
#pragma GCC unroll 4
            for (int k = 0; k < rows; ++k) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wp[k] + i));
                lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(b, zero));
                hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(b, zero));
            }
            __m128 a0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)),
                   a1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
            __m128 a2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)),
                   a3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
            auto addProducts = [&](const uint8_t* p, __m128 w) {
                const Sixteen s = LoadSixteen(p + i);
                a0 = _mm_add_ps(a0, _mm_mul_ps(s.v0, w));
                a1 = _mm_add_ps(a1, _mm_mul_ps(s.v1, w));
                a2 = _mm_add_ps(a2, _mm_mul_ps(s.v2, w));
                a3 = _mm_add_ps(a3, _mm_mul_ps(s.v3, w));
            };
            if constexpr (H)
                addProducts(hp, hv);
            if constexpr (T)
                addProducts(tp, tv);
            _mm_store_ps(f + i, a0);
            _mm_store_ps(f + i + 4, a1);
            _mm_store_ps(f + i + 8, a2);
            _mm_store_ps(f + i + 12, a3);
        }
        for (; i < n; ++i) {
            uint32_t sum = 0;
            for (int k = 0; k < rows; ++k)
                sum += wp[k][i];
            auto a = static_cast<float>(sum);
            if constexpr (H)
                a += static_cast<float>(hp[i]) * hw;
            if constexpr (T)
                a += static_cast<float>(tp[i]) * tw;
            f[i] = a;
        }
    }
    template <bool H, bool T>
    static void CheapRowsWhole(const uint8_t* hp, float hw, const uint8_t* const* wp, int whole, const uint8_t* tp,
                               float tw, float* f, int64_t n)
    {
        if (whole == 2)
            CheapRowsRun<H, T, 2>(hp, hw, wp, whole, tp, tw, f, n);
        else if (whole == 3)
            CheapRowsRun<H, T, 3>(hp, hw, wp, whole, tp, tw, f, n);
        else
            CheapRowsRun<H, T, 0>(hp, hw, wp, whole, tp, tw, f, n);
    }
    // The cheap column sums of a destination row's rows, if they have the usual shape (every row
    // whole but perhaps the first and the last).
    static bool CheapRows(const PendingRow<uint8_t>* rows, int count, float* f, int64_t n)
    {
        const uint8_t* wp[kPendingRows];
        int whole = 0;
        const uint8_t *hp = nullptr, *tp = nullptr;
        float hw = 0.0f, tw = 0.0f;
        for (int k = 0; k < count; ++k) {
            if (rows[k].whole) {
                wp[whole++] = rows[k].p;
            } else if (k == 0) {
                hp = rows[k].p;
                hw = static_cast<float>(rows[k].weight);
            } else if (k == count - 1) {
                tp = rows[k].p;
                tw = static_cast<float>(rows[k].weight);
            } else {
                return false;
            }
        }
        if (hp && tp)
            CheapRowsWhole<true, true>(hp, hw, wp, whole, tp, tw, f, n);
        else if (hp)
            CheapRowsWhole<true, false>(hp, hw, wp, whole, tp, tw, f, n);
        else if (tp)
            CheapRowsWhole<false, true>(hp, hw, wp, whole, tp, tw, f, n);
        else
            CheapRowsWhole<false, false>(hp, hw, wp, whole, tp, tw, f, n);
        return true;
    }

    // Pixel k's sum as the row-by-row arithmetic forms it: its columns summed from the source
    // rows one row at a time, then combined as FractionalPixel4 combines them.
    static __m128 ExactPixel4(const PendingRow<uint8_t>* rows, int count, const ColumnSpan& span, int64_t k,
                              int64_t srcColumns)
    {
        const int64_t lo = std::max<int64_t>(span.first - 1, 0);
        const int64_t hi = std::min({span.first + span.count + 1, srcColumns, lo + kCheckedColumns});
        alignas(16) float columns[4 * kCheckedColumns];
        for (int64_t x = lo; x < hi; ++x) {
            __m128 acc = _mm_setzero_ps();
            for (int r = 0; r < count; ++r) {
                const __m128 v = Four::LoadFour(rows[r].p + 4 * x);
                acc = _mm_add_ps(acc, rows[r].whole ? v : MulRound4(v, _mm_set1_pd(rows[r].weight)));
            }
            _mm_store_ps(columns + 4 * (x - lo), acc);
        }
        return FractionalPixelOf([&columns, lo](int64_t x) { return _mm_load_ps(columns + 4 * (x - lo)); }, span, k,
                                 srcColumns);
    }

    // A pixel past the first whose columns all exist, from the cheap column sums, as FlatPixel4
    // forms it but with single-precision products.
    template <int N>
    [[gnu::always_inline]] static __m128 CheapFlatPixel4(const float* f, const ColumnSpan& span, int64_t xWholeAny,
                                                         bool longRuns)
    {
        const int64_t xWhole = N > 0 ? N : xWholeAny;
        const float* c = f + span.firstSlot;
        const auto* masks = reinterpret_cast<const __m128*>(span.masks);
        __m128 acc = _mm_mul_ps(_mm_load_ps(c - 4), _mm_load_ps(span.headSingle));
        for (int64_t x = 0; x + 1 < xWhole; ++x)
            acc = _mm_add_ps(acc, _mm_load_ps(c + 4 * x));
        acc = _mm_add_ps(acc, _mm_and_ps(_mm_load_ps(c + 4 * (xWhole - 1)), masks[0]));
        if (longRuns)
            acc = _mm_add_ps(acc, _mm_and_ps(_mm_load_ps(c + 4 * xWhole), masks[1]));
        return _mm_add_ps(acc, _mm_mul_ps(_mm_load_ps(c + span.tailSlots), _mm_load_ps(span.tailSingle)));
    }

    // A destination row's bytes from its cheap column sums in f, each pixel whose values all lie
    // more than `window` from a rounding boundary taken as it stands, the others recomputed from
    // the row's source rows.
    template <int N>
    static void CheckedCombine8(const float* f, uint8_t* d, const ColumnSpan* spans, int64_t dstWidth,
                                int64_t srcColumns, int64_t xWhole, const CombinePlan& plan, double areaScale,
                                float window, const PendingRow<uint8_t>* rows, int count)
    {
        const int64_t flatEnd = plan.flatEnd;
        const bool longRuns = plan.longRuns;
        const __m128 scale = _mm_set1_ps(static_cast<float>(areaScale)), limit = _mm_set1_ps(0.5f - window);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128d exactScale = _mm_set1_pd(areaScale);
        auto exact = [&](int64_t k) {
            const __m128 v = ExactPixel4(rows, count, spans[k], k, srcColumns);
            return ScaleFour(_mm_cvtps_pd(v), _mm_cvtps_pd(UpperPair(v)), exactScale);
        };
        // The nearest integers, and in `near` the lanes within the window of a half (or NaN).
        auto cheap = [&](int64_t k, __m128& near) {
            const __m128 y = _mm_mul_ps(CheapFlatPixel4<N>(f, spans[k], xWhole, longRuns), scale);
            const __m128i r = _mm_cvtps_epi32(y);
            near = _mm_cmpnlt_ps(_mm_and_ps(_mm_sub_ps(y, _mm_cvtepi32_ps(r)), magnitude), limit);
            return r;
        };
        auto one = [&](int64_t k) {
            if (k > 0 && k < flatEnd) {
                __m128 near;
                const __m128i r = cheap(k, near);
                if (_mm_movemask_ps(near) == 0)
                    return r;
            }
            return exact(k);
        };
        int64_t k = 0;
        for (; k + 4 <= dstWidth; k += 4) {
            if (k > 0 && k + 4 <= flatEnd) {
                __m128 n0, n1, n2, n3;
                __m128i a = cheap(k, n0), b = cheap(k + 1, n1), c = cheap(k + 2, n2), e = cheap(k + 3, n3);
                if (_mm_movemask_ps(_mm_or_ps(_mm_or_ps(n0, n1), _mm_or_ps(n2, n3))) != 0) {
                    if (_mm_movemask_ps(n0) != 0)
                        a = exact(k);
                    if (_mm_movemask_ps(n1) != 0)
                        b = exact(k + 1);
                    if (_mm_movemask_ps(n2) != 0)
                        c = exact(k + 2);
                    if (_mm_movemask_ps(n3) != 0)
                        e = exact(k + 3);
                }
                StorePixels(d + 4 * k, a, b, c, e);
            } else {
                const __m128i a = one(k), b = one(k + 1), c = one(k + 2), e = one(k + 3);
                StorePixels(d + 4 * k, a, b, c, e);
            }
        }
        for (; k < dstWidth; ++k)
            StorePixel(d + 4 * k, one(k));
    }
    // CheckedCombine8 by xWhole: a known run length where it is small, else 0.
    static void CheckedCombine(const float* f, uint8_t* d, const ColumnSpan* spans, int64_t dstWidth,
                               int64_t srcColumns, int64_t xWhole, const CombinePlan& plan, double areaScale,
                               float window, const PendingRow<uint8_t>* rows, int count)
    {
        constexpr decltype(&CheckedCombine8<0>) kByRun[5] = {CheckedCombine8<0>, CheckedCombine8<1>, CheckedCombine8<2>,
                                                             CheckedCombine8<3>, CheckedCombine8<4>};
        kByRun[xWhole <= 4 ? xWhole : 0](f, d, spans, dstWidth, srcColumns, xWhole, plan, areaScale, window, rows,
                                         count);
    }

    template <class S, int CH>
    static ResizeStatus Kernel(const void* srcV, void* dstV, int64_t srcStep, int64_t dstStep, int32_t srcColumns,
                               int32_t srcRows, int32_t dstWidth, int32_t dstHeight, double xRatio, double yRatio,
                               double areaScale, int32_t pixelStep, int32_t ratioMode);

    // Sample type by three, then one, three and four channels.
    static constexpr ResizeSuperSampleKernel kTable[9] = {
        Kernel<uint8_t, 1>,  Kernel<uint8_t, 3>, Kernel<uint8_t, 4>, Kernel<uint16_t, 1>, Kernel<uint16_t, 3>,
        Kernel<uint16_t, 4>, Kernel<float, 1>,   Kernel<float, 3>,   Kernel<float, 4>,
    };
};

template <class Tag, uint32_t Level, ResizeAllocFn Alloc32, ResizeAlloc8Fn Alloc8, ResizeSetZeroFn SetZero>
template <class S, int CH>
ResizeStatus SuperSampleKernels<Tag, Level, Alloc32, Alloc8, SetZero>::Kernel(
    const void* srcV, void* dstV, int64_t srcStep, int64_t dstStep, int32_t srcColumns, int32_t srcRows,
    int32_t dstWidth, int32_t dstHeight, double xRatio, double yRatio, double areaScale, int32_t pixelStep,
    int32_t ratioMode)
{
    if (ratioMode < 0 || ratioMode > 3)
        return kResizeNoError;
    constexpr bool isFloat = std::is_same_v<S, float>;
    constexpr int channels = CH == 1 ? 1 : CH == 4 ? 4 : 3;
    constexpr int layout = CH == 1 ? 0 : CH == 4 ? 2 : 1;
    constexpr int typeIndex = sizeof(S) == 1 ? 0 : isFloat ? 2 : 1;
    const bool xFractional = ratioMode >= 2;
    const bool yFractional = ratioMode == 1 || ratioMode == 3;
    const int64_t xWhole = static_cast<int64_t>(std::floor(xRatio));
    const int64_t yWhole = static_cast<int64_t>(std::floor(yRatio));
    const double xFrac = xRatio - static_cast<double>(xWhole);
    const double yFrac = yRatio - static_cast<double>(yWhole);
    const int64_t stride = CH == 1 ? 1 : CH == 4 ? 4 : pixelStep;
    const int64_t slots = static_cast<int64_t>(srcColumns) * stride;
    // 8-bit and 16-bit samples over whole ratios sum as unsigned integers; where a column's sum
    // could pass 32 bits the slots are 64-bit and the rows are added here.
    const bool integer = !isFloat && ratioMode == 0;
    const bool wide = integer && (sizeof(S) == 1 ? 255.0 : 65535.0) * static_cast<double>(yWhole) >= 4294967296.0;
    if (slots < 1 || slots > (int64_t{1} << 27))
        return kResizeNoMemory;
    void* block = ratioMode != 0 ? Alloc32(slots) : wide ? Alloc32(2 * slots) : Alloc8(static_cast<int32_t>(slots * 4));
    if (!block)
        return kResizeNoMemory;
    // The levels that sum in single precision take each pixel's columns and weights from a table
    // made once per call: the same for every destination row, and a chain of dependent steps
    // from pixel to pixel when made afresh.
    ColumnSpan* columnSpans = nullptr;
    CombinePlan plan{0, false, false};
    int64_t& flatEnd = plan.flatEnd;
    if (kSingle && xFractional && dstHeight > 0 && dstWidth > 0) {
        columnSpans = new (std::nothrow) ColumnSpan[static_cast<size_t>(dstWidth)];
        if (!columnSpans) {
            ResizeAlignedFree(block);
            return kResizeNoMemory;
        }
        int64_t j = xWhole;
        double carriedX = xFrac;
        columnSpans[0] = {0.0, xFrac, 0, xWhole, false, true, 0.0, 0.0, kRunMasks[0], 0, 0, {}, {}};
        flatEnd = 1;
        for (int64_t k = 1; k < dstWidth; ++k) {
            const Span span = SpanAfter(carriedX, xRatio);
            const bool useHead = span.head > kSuperSampleSliver, useTail = span.tail > kSuperSampleSliver;
            const int64_t extra = span.whole - (xWhole - 1);
            columnSpans[k] = {span.head,
                              span.tail,
                              j + 1,
                              span.whole,
                              useHead,
                              useTail,
                              useHead ? span.head : 0.0,
                              useTail ? span.tail : 0.0,
                              kRunMasks[extra >= 0 && extra <= 2 ? extra : 0],
                              4 * (j + 1),
                              4 * span.whole,
                              {},
                              {}};
            std::fill_n(columnSpans[k].headSingle, 4, static_cast<float>(columnSpans[k].headUsed));
            std::fill_n(columnSpans[k].tailSingle, 4, static_cast<float>(columnSpans[k].tailUsed));
            if (flatEnd == k && extra >= 0 && extra <= 2 && j + 1 + xWhole + 2 <= srcColumns) {
                flatEnd = k + 1;
                plan.longRuns = plan.longRuns || extra == 2;
            }
            j += span.whole + 1;
            carriedX = span.tail;
        }
        if constexpr (CH == 4 && kVector && sizeof(S) == 1)
            plan.nearest = ResizeNearestScalingHolds(areaScale);
    }
    // Four-channel byte rows of fractional widths: cheap sums, checked (above).
    bool checked = false;
    float window = 0.0f;
    if constexpr (CH == 4 && kVector && sizeof(S) == 1) {
        checked = columnSpans && CheckedPathFits(xWhole, yWhole, areaScale);
        window = CheckedWindow(xWhole, yWhole);
    }
    const int32_t bytes = static_cast<int32_t>(slots * (wide ? 8 : 4));
    auto* u = static_cast<uint32_t*>(block);
    auto* u64 = static_cast<uint64_t*>(block);
    auto* f = static_cast<float*>(block);
    const auto* srcBytes = static_cast<const uint8_t*>(srcV);
    auto* dstBytes = static_cast<uint8_t*>(dstV);

    // Channels 0..CH-1 of every pixel; a three-channel row with a pixel step of 4 skips the fourth
    // sample, every other layout is one run of samples.
    const bool contiguous = CH != 3 || stride == 3;
    // Rows of a contiguous layout wait in a short list, so that the vector builds can add them
    // together a group of slots at a time, each slot taking the rows in order as one by one.
    PendingRow<S> pending[kPendingRows];
    int pendingCount = 0;
    // Byte rows of a contiguous layout in modes 1-3 clear the slots only where no row was added:
    // the first group of rows of a destination row writes its sums over them.
    constexpr bool kFreshRows = kVector && sizeof(S) == 1;
    bool fresh = false;
    auto flush = [&] {
        AddRows<S, CH>(pending, pendingCount, f, slots, fresh);
        fresh = false;
        pendingCount = 0;
    };
    auto addRow = [&](int64_t r, double weight, bool whole) {
        if (r >= srcRows)
            return;
        const S* p = reinterpret_cast<const S*>(srcBytes + r * srcStep);
        if (contiguous) {
            pending[pendingCount++] = {p, weight, whole};
            if (pendingCount == kPendingRows)
                flush();
            return;
        }
        for (int64_t x = 0; x < srcColumns; ++x)
            for (int c = 0; c < channels; ++c) {
                const int64_t i = x * stride + c;
                if (whole)
                    f[i] += static_cast<float>(p[i]);
                else if constexpr (kSingle)
                    f[i] += MulRound(static_cast<float>(p[i]), weight);
                else
                    f[i] = static_cast<float>(p[i] * weight + f[i]);
            }
    };
    auto column = [&](int64_t x, int c) -> float { return x < srcColumns ? f[x * stride + c] : 0.0f; };

    int64_t row = 0;
    double carried = yFrac;
    for (int32_t i = 0; i < dstHeight; ++i) {
        // Whole ratios over byte rows of a contiguous layout write their sums over the slots.
        const int64_t wholeRows = ratioMode == 0 ? std::min<int64_t>(yWhole, srcRows - row) : 0;
        const bool sumOver = kVector && sizeof(S) == 1 && contiguous && !wide && wholeRows > 0;
        if (kFreshRows && contiguous && ratioMode != 0)
            fresh = true;
        else if (!sumOver)
            (void)SetZero(block, bytes);
        // Row phase.
        if (ratioMode == 0) {
            const int64_t rows = wholeRows;
            if (rows > 0) {
                const uint8_t* p = srcBytes + row * srcStep;
                if (sumOver) {
                    if constexpr (kVector && sizeof(S) == 1)
                        Sums::SumRowsOver(p, srcStep, slots, static_cast<int32_t>(rows), u);
                } else if (wide) {
                    for (int64_t r = 0; r < rows; ++r) {
                        const S* q = reinterpret_cast<const S*>(p + r * srcStep);
                        for (int64_t x = 0; x < srcColumns; ++x)
                            for (int c = 0; c < channels; ++c)
                                u64[x * stride + c] += q[x * stride + c];
                    }
                } else {
                    Sums::kSumRows[3 * typeIndex + layout](p, static_cast<int32_t>(srcStep), srcColumns,
                                                           static_cast<int32_t>(rows), block, pixelStep);
                }
            }
            row += yWhole;
        } else if (!yFractional || i == 0) {
            for (int64_t n = 0; n < yWhole; ++n)
                addRow(row++, 1.0, true);
            if (yFractional)
                addRow(row, yFrac, false);  // shared with the next destination row
        } else {
            const auto [head, whole, tail] = SpanAfter(carried, yRatio);
            if (head > kSuperSampleSliver)
                addRow(row, head, false);
            ++row;
            for (int64_t n = 0; n < whole; ++n)
                addRow(row++, 1.0, true);
            if (tail > kSuperSampleSliver)
                addRow(row, tail, false);
            carried = tail;
        }
        S* d = reinterpret_cast<S*>(dstBytes + static_cast<int64_t>(i) * dstStep);
        if constexpr (CH == 4 && kVector && sizeof(S) == 1) {
            if (checked && CheapRows(pending, pendingCount, f, slots)) {
                CheckedCombine(f, d, columnSpans, dstWidth, srcColumns, xWhole, plan, areaScale, window, pending,
                               pendingCount);
                pendingCount = 0;
                fresh = false;
                continue;
            }
        }
        if (pendingCount > 0)
            flush();
        if (fresh) {
            (void)SetZero(block, bytes);
            fresh = false;
        }

        // Whole ratios over integer samples: exact sums, converted as they are formed.
        if (integer) {
            CombineInteger<S, CH>(u, u64, wide, d, srcColumns, stride, dstWidth, xWhole, yWhole, areaScale);
            continue;
        }

        // Combine phase: destination sums into slots 0.. in place (pixel k never starts left of
        // column k).
        if (!xFractional) {
            for (int64_t k = 0; k < dstWidth; ++k) {
                const int64_t from = k * xWhole, end = std::min<int64_t>(from + xWhole, srcColumns);
                if constexpr (!kSingle) {
                    double acc[channels] = {};
                    for (int64_t x = from; x < end; ++x)
                        for (int c = 0; c < channels; ++c)
                            acc[c] += f[x * stride + c];
                    for (int c = 0; c < channels; ++c)
                        f[k * stride + c] = static_cast<float>(acc[c]);
                } else if (CH == 1 && ratioMode == 0) {
                    f[k] = from < end ? RunSum(f, from, end - from, 0.0f) : 0.0f;
                } else if (CH == 4 && kVector) {
                    __m128 acc = _mm_setzero_ps();
                    for (int64_t x = from; x < end; ++x)
                        acc = _mm_add_ps(acc, _mm_load_ps(f + 4 * x));
                    _mm_store_ps(f + 4 * k, acc);
                } else {
                    float acc[channels] = {};
                    for (int64_t x = from; x < end; ++x)
                        for (int c = 0; c < channels; ++c)
                            acc[c] += f[x * stride + c];
                    for (int c = 0; c < channels; ++c)
                        f[k * stride + c] = acc[c];
                }
            }
        } else if constexpr (!kSingle) {
            int64_t j = xWhole;
            double carriedX = xFrac;
            for (int64_t k = 0; k < dstWidth; ++k) {
                double acc[channels] = {};
                if (k == 0) {
                    for (int64_t x = 0; x < xWhole; ++x)
                        for (int c = 0; c < channels; ++c)
                            acc[c] += column(x, c);
                    for (int c = 0; c < channels; ++c)
                        acc[c] += column(j, c) * xFrac;
                } else {
                    const auto [head, whole, tail] = SpanAfter(carriedX, xRatio);
                    if (head > kSuperSampleSliver)
                        for (int c = 0; c < channels; ++c)
                            acc[c] = column(j, c) * head;
                    for (int64_t x = j + 1; x <= j + whole; ++x)
                        for (int c = 0; c < channels; ++c)
                            acc[c] += column(x, c);
                    j += whole + 1;
                    if (tail > kSuperSampleSliver)
                        for (int c = 0; c < channels; ++c)
                            acc[c] += column(j, c) * tail;
                    carriedX = tail;
                }
                for (int c = 0; c < channels; ++c)
                    f[k * stride + c] = static_cast<float>(acc[c]);
            }
        } else {
            // Single precision: the head product, the run of whole columns, the tail product.
            if constexpr (CH == 4 && kVector && sizeof(S) == 1) {
                switch (xWhole) {
                    case 1:
                        CombineFractional8<1>(f, d, columnSpans, dstWidth, srcColumns, xWhole, plan, areaScale);
                        break;
                    case 2:
                        CombineFractional8<2>(f, d, columnSpans, dstWidth, srcColumns, xWhole, plan, areaScale);
                        break;
                    case 3:
                        CombineFractional8<3>(f, d, columnSpans, dstWidth, srcColumns, xWhole, plan, areaScale);
                        break;
                    case 4:
                        CombineFractional8<4>(f, d, columnSpans, dstWidth, srcColumns, xWhole, plan, areaScale);
                        break;
                    default: CombineFractional8<0>(f, d, columnSpans, dstWidth, srcColumns, xWhole, plan, areaScale);
                }
                continue;
            }
            for (int64_t k = 0; k < dstWidth; ++k) {
                const ColumnSpan& span = columnSpans[k];
                const double head = span.head, tail = span.tail;
                const int64_t first = span.first, count = span.count, last = first + count;
                const bool useHead = span.useHead, useTail = span.useTail;
                const int64_t runEnd = std::min<int64_t>(first + count, srcColumns);
                const int64_t run = std::max<int64_t>(runEnd - first, 0);
                if constexpr (CH == 4 && kVector) {
                    _mm_store_ps(f + 4 * k, FractionalPixel4(f, span, k, srcColumns));
                } else {
                    float acc[channels] = {};
                    if (useHead)
                        for (int c = 0; c < channels; ++c)
                            acc[c] = MulRound(column(first - 1, c), head);
                    if constexpr (CH == 1) {
                        if (run > 0)
                            acc[0] = RunSum(f, first, run, acc[0]);
                    } else {
                        for (int64_t x = first; x < first + run; ++x)
                            for (int c = 0; c < channels; ++c)
                                acc[c] += f[x * stride + c];
                    }
                    if (useTail)
                        for (int c = 0; c < channels; ++c)
                            acc[c] += MulRound(column(last, c), tail);
                    for (int c = 0; c < channels; ++c)
                        f[k * stride + c] = acc[c];
                }
            }
        }

        // Conversion phase.
        if constexpr (!isFloat) {
            ConvertToInt<S, CH>(f, d, dstWidth, stride, areaScale);
        } else {
            int64_t from = 0, to = 0;
            if constexpr (kSingle && CH != 3) {
                // The stretch worked eight floats at a time, from the row's first 16-byte boundary;
                // its area factor is single precision.
                const int64_t n = int64_t{dstWidth} * CH;
                const auto address = reinterpret_cast<uintptr_t>(d);
                if (n >= kLaneRun && (address & 3) == 0 && !Overlap(d, n * 4, f, n * 4)) {
                    from = static_cast<int64_t>(((16 - (address & 15)) & 15) / 4);
                    to = from + (n - from) / 8 * 8;
                    const __m128 scale = _mm_set1_ps(static_cast<float>(areaScale));
                    for (int64_t q = from; q < to; q += 8) {
                        _mm_store_ps(d + q, _mm_mul_ps(_mm_loadu_ps(f + q), scale));
                        _mm_store_ps(d + q + 4, _mm_mul_ps(_mm_loadu_ps(f + q + 4), scale));
                    }
                }
            }
            for (int64_t k = 0; k < dstWidth; ++k)
                for (int c = 0; c < channels; ++c) {
                    const int64_t q = k * stride + c;
                    if (q < from || q >= to) {
                        // The caller may place a row at any byte.
                        const auto v = static_cast<float>(static_cast<double>(f[q]) * areaScale);
                        std::memcpy(d + q, &v, sizeof v);
                    }
                }
        }
    }
    delete[] columnSpans;
    ResizeAlignedFree(block);
    return kResizeNoError;
}

}  // namespace resize
