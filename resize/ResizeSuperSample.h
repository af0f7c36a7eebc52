// Supersampling (area-average reduction) kernels, written once and instantiated by each level's
// unit with its own Tag (a type private to the unit, so that every level compiles its own copy
// with its own instruction set), Alloc32 (the level's allocator of 4-byte elements) and Family
// (the arithmetic of its cubic and Lanczos kernels).
//
// Destination pixel (k, i) averages the source rectangle from column k x xRatio to
// (k + 1) x xRatio and row i x yRatio to (i + 1) x yRatio; a row or column cut by an edge counts
// with the fraction inside. Per destination row the kernel sums each source column over the
// rows of the footprint (whole rows, and the shared rows at its edges with their weights), then
// sums the columns of each destination pixel the same way. Integer samples with whole ratios sum
// exactly in 64 bits; every other sum is a float slot rounded once per update, with products and
// the horizontal sums in double precision. Rows and columns past the ones the caller allows count
// as zero and are never read.

#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "resize/ResizeInternal.h"
#include "resize/ResizeSampleLanes.h"

namespace resize {

template <class Tag, void* (*Alloc32)(int64_t), int Family>
struct SuperSampleKernels {
    static constexpr bool kVectorFamily = IsVectorFamily(Family);
    using Four = SampleLanes<Tag>;

    // Shares of the footprint's edge below this are dropped, and an edge this close below a row or
    // column boundary takes the whole row or column.
    static constexpr double kSuperSampleSliver = 1e-7;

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

    // The vector builds' row adds, four or more samples per step with the scalar rounding: integer
    // sums of 8-bit and 16-bit samples into 32-bit slots, whole rows as single-precision adds of exact
    // operands, weighted rows in double precision rounded once. Returns the samples done.
    template <class S, class SUM>
    static int64_t AddRowLanes(const S* p, int64_t slots, SUM* isum, float* fsum, bool integer, bool whole,
                               double weight);

    // SUM: the integer column sums of whole ratios (32 bits where a column's sum fits, else 64); the
    // destination sums are 64-bit.
    template <class S, int CH, class SUM>
    static ResizeStatus SuperSampleImpl(const void* srcV, void* dstV, int64_t srcStep, int64_t dstStep,
                                        int32_t srcColumns, int32_t srcRows, int32_t dstWidth, int32_t dstHeight,
                                        double xRatio, double yRatio, double areaScale, int32_t pixelStep,
                                        int32_t ratioMode);

    template <class S, int CH>
    static ResizeStatus SuperSampleKernel(const void* src, void* dst, int64_t srcStep, int64_t dstStep,
                                          int32_t srcColumns, int32_t srcRows, int32_t dstWidth, int32_t dstHeight,
                                          double xRatio, double yRatio, double areaScale, int32_t pixelStep,
                                          int32_t ratioMode);

    // Sample type by three, then one, three and four channels.
    static constexpr ResizeSuperSampleKernel kTable[9] = {
        SuperSampleKernel<uint8_t, 1>,  SuperSampleKernel<uint8_t, 3>,  SuperSampleKernel<uint8_t, 4>,
        SuperSampleKernel<uint16_t, 1>, SuperSampleKernel<uint16_t, 3>, SuperSampleKernel<uint16_t, 4>,
        SuperSampleKernel<float, 1>,    SuperSampleKernel<float, 3>,    SuperSampleKernel<float, 4>,
    };
};

// Defined outside the class so that, not being marked inline, they are inlined only where plain
// functions would be.
template <class Tag, void* (*Alloc32)(int64_t), int Family>
template <class S, class SUM>
int64_t SuperSampleKernels<Tag, Alloc32, Family>::AddRowLanes(const S* p, int64_t slots, SUM* isum, float* fsum,
                                                              bool integer, bool whole, double weight)
{
    int64_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    if (integer) {
        if constexpr (std::is_same_v<SUM, uint32_t> && sizeof(S) == 1) {
            for (; i + 16 <= slots; i += 16) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
                const __m128i parts[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                          _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
                for (int k = 0; k < 4; ++k) {
                    auto* slot = reinterpret_cast<__m128i*>(isum + i + 4 * k);
                    _mm_store_si128(slot, _mm_add_epi32(_mm_load_si128(slot), parts[k]));
                }
            }
        } else if constexpr (std::is_same_v<SUM, uint32_t> && sizeof(S) == 2) {
            for (; i + 8 <= slots; i += 8) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                auto* slot = reinterpret_cast<__m128i*>(isum + i);
                _mm_store_si128(slot, _mm_add_epi32(_mm_load_si128(slot), _mm_unpacklo_epi16(b, zero)));
                _mm_store_si128(slot + 1, _mm_add_epi32(_mm_load_si128(slot + 1), _mm_unpackhi_epi16(b, zero)));
            }
        }
        return i;
    }
    if (whole) {
        for (; i + 4 <= slots; i += 4)
            _mm_store_ps(fsum + i, _mm_add_ps(_mm_load_ps(fsum + i), Four::LoadFour(p + i)));
        return i;
    }
    const __m128d w = _mm_set1_pd(weight);
    for (; i + 4 <= slots; i += 4) {
        const __m128 v = Four::LoadFour(p + i);
        const __m128 slot = _mm_load_ps(fsum + i);
        const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(v), w), _mm_cvtps_pd(slot));
        const __m128d hi =
            _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), w), _mm_cvtps_pd(_mm_movehl_ps(slot, slot)));
        _mm_store_ps(fsum + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
    }
    return i;
}

template <class Tag, void* (*Alloc32)(int64_t), int Family>
template <class S, int CH, class SUM>
ResizeStatus SuperSampleKernels<Tag, Alloc32, Family>::SuperSampleImpl(const void* srcV, void* dstV, int64_t srcStep,
                                                                       int64_t dstStep, int32_t srcColumns,
                                                                       int32_t srcRows, int32_t dstWidth,
                                                                       int32_t dstHeight, double xRatio, double yRatio,
                                                                       double areaScale, int32_t pixelStep,
                                                                       int32_t ratioMode)
{
    constexpr bool isFloat = std::is_same_v<S, float>;
    const bool xFractional = ratioMode >= 2;
    const bool yFractional = ratioMode == 1 || ratioMode == 3;
    const int64_t xWhole = static_cast<int64_t>(std::floor(xRatio));
    const int64_t yWhole = static_cast<int64_t>(std::floor(yRatio));
    const double xFrac = xRatio - static_cast<double>(xWhole);
    const double yFrac = yRatio - static_cast<double>(yWhole);
    const int64_t stride = CH == 1 ? 1 : CH == 4 ? 4 : pixelStep;
    const int64_t slots = static_cast<int64_t>(srcColumns) * stride;
    if (slots < 1)
        return kResizeNoMemory;
    // 8-bit and 16-bit samples over whole ratios: exact 64-bit sums. Otherwise float slots.
    const bool integer = !isFloat && ratioMode == 0;
    constexpr int64_t kSumWords = sizeof(SUM) / 4;
    void* block = Alloc32(integer ? kSumWords * slots : slots);
    if (!block)
        return kResizeNoMemory;
    auto* isum = static_cast<SUM*>(block);
    auto* fsum = static_cast<float*>(block);
    const auto* srcBytes = static_cast<const uint8_t*>(srcV);
    auto* dstBytes = static_cast<uint8_t*>(dstV);

    // Channels 0..CH-1 of every pixel; a three-channel row with a pixel step of 4 skips the fourth
    // sample, every other layout is one contiguous run of samples.
    const bool contiguous = CH != 3 || stride == 3;
    auto addRow = [&](int64_t r, double weight, bool whole) {
        if (r >= srcRows)
            return;
        const S* p = reinterpret_cast<const S*>(srcBytes + r * srcStep);
        if (contiguous) {
            int64_t i = 0;
            if constexpr (kVectorFamily)
                i = AddRowLanes<S, SUM>(p, slots, isum, fsum, integer, whole, weight);
            if (integer)
                for (; i < slots; ++i)
                    isum[i] += p[i];
            else if (whole)
                for (; i < slots; ++i)
                    fsum[i] += static_cast<float>(p[i]);  // exact operands: one rounding, as in double
            else
                for (; i < slots; ++i)
                    fsum[i] = static_cast<float>(p[i] * weight + fsum[i]);
            return;
        }
        for (int64_t x = 0; x < srcColumns; ++x) {
            for (int c = 0; c < CH; ++c) {
                const int64_t i = x * stride + c;
                if (integer)
                    isum[i] += p[i];
                else if (whole)
                    fsum[i] += static_cast<float>(p[i]);
                else
                    fsum[i] = static_cast<float>(p[i] * weight + fsum[i]);
            }
        }
    };
    // Fractional ratios always sum in float slots.
    auto column = [&](int64_t x, int c) -> double {
        return x < srcColumns ? static_cast<double>(fsum[x * stride + c]) : 0.0;
    };
    auto store = [&](S* d, double sum) {
        if constexpr (isFloat) {
            *d = static_cast<float>(sum * areaScale);
        } else {
            // The mean rounded half up; a footprint's weights may exceed its area by the sliver, so
            // the result is kept within the sample range.
            const double v = sum * areaScale + 0.5;
            const double top = sizeof(S) == 1 ? 255.0 : 65535.0;
            *d = static_cast<S>(v >= top ? top : v <= 0.0 ? 0.0 : std::trunc(v));
        }
    };

    int64_t row = 0;
    double carried = yFrac;
    for (int32_t i = 0; i < dstHeight; ++i) {
        std::memset(block, 0, static_cast<size_t>(slots) * (integer ? sizeof(SUM) : 4));
        // Row phase.
        if (!yFractional || i == 0) {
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
        // Combine and convert, all channels of a pixel together.
        S* d = reinterpret_cast<S*>(dstBytes + static_cast<int64_t>(i) * dstStep);
        if (!xFractional) {
            for (int64_t k = 0; k < dstWidth; ++k) {
                const int64_t end = std::min<int64_t>((k + 1) * xWhole, srcColumns);
                if (integer) {
                    uint64_t acc[CH] = {};
                    for (int64_t x = k * xWhole; x < end; ++x)
                        for (int c = 0; c < CH; ++c)
                            acc[c] += isum[x * stride + c];
                    for (int c = 0; c < CH; ++c)
                        store(d + k * stride + c, static_cast<double>(acc[c]));
                } else {
                    double acc[CH] = {};
                    for (int64_t x = k * xWhole; x < end; ++x)
                        for (int c = 0; c < CH; ++c)
                            acc[c] += fsum[x * stride + c];
                    for (int c = 0; c < CH; ++c)
                        store(d + k * stride + c, static_cast<float>(acc[c]));
                }
            }
            continue;
        }
        int64_t j = xWhole;
        double carriedX = xFrac;
        for (int64_t k = 0; k < dstWidth; ++k) {
            double acc[CH] = {};
            if (k == 0) {
                for (int64_t x = 0; x < xWhole; ++x)
                    for (int c = 0; c < CH; ++c)
                        acc[c] += column(x, c);
                for (int c = 0; c < CH; ++c)
                    acc[c] += column(j, c) * xFrac;
            } else {
                const auto [head, whole, tail] = SpanAfter(carriedX, xRatio);
                if (head > kSuperSampleSliver)
                    for (int c = 0; c < CH; ++c)
                        acc[c] = column(j, c) * head;
                for (int64_t x = j + 1; x <= j + whole; ++x)
                    for (int c = 0; c < CH; ++c)
                        acc[c] += column(x, c);
                j += whole + 1;
                if (tail > kSuperSampleSliver)
                    for (int c = 0; c < CH; ++c)
                        acc[c] += column(j, c) * tail;
                carriedX = tail;
            }
            for (int c = 0; c < CH; ++c)
                store(d + k * stride + c, static_cast<float>(acc[c]));
        }
    }
    ResizeAlignedFree(block);
    return kResizeNoError;
}

template <class Tag, void* (*Alloc32)(int64_t), int Family>
template <class S, int CH>
ResizeStatus SuperSampleKernels<Tag, Alloc32, Family>::SuperSampleKernel(
    const void* src, void* dst, int64_t srcStep, int64_t dstStep, int32_t srcColumns, int32_t srcRows, int32_t dstWidth,
    int32_t dstHeight, double xRatio, double yRatio, double areaScale, int32_t pixelStep, int32_t ratioMode)
{
    if (ratioMode < 0 || ratioMode > 3)
        return kResizeNoError;
    const double columnMax = (sizeof(S) == 1 ? 255.0 : 65535.0) * std::floor(yRatio);
    if (!std::is_same_v<S, float> && columnMax < 4294967296.0)
        return SuperSampleImpl<S, CH, uint32_t>(src, dst, srcStep, dstStep, srcColumns, srcRows, dstWidth, dstHeight,
                                                xRatio, yRatio, areaScale, pixelStep, ratioMode);
    return SuperSampleImpl<S, CH, uint64_t>(src, dst, srcStep, dstStep, srcColumns, srcRows, dstWidth, dstHeight,
                                            xRatio, yRatio, areaScale, pixelStep, ratioMode);
}

}  // namespace resize
