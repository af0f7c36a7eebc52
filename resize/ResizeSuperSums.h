// The column-sum services of the supersampling kernels, written once and instantiated by each
// level's unit with its own Tag and level number: the zero fills with their statuses, and the
// row summations that add whole source rows into the kernels' 32-bit slots (unsigned sums that
// wrap for 8-bit and 16-bit samples, floats rounded once per row for float samples).
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "resize/ResizeInternal.h"

namespace resize {

// The zero fill's checks, shared by every level: the pointer before the count.
[[nodiscard]] inline int32_t ResizeSetZeroChecked(void* p, int32_t n, void* (*inner)(void*, int32_t))
{
    if (!p)
        return kResizeNullPointer;
    if (n < 1)
        return kResizeSizeError;
    inner(p, n);
    return kResizeNoError;
}

// Byte stores up to a 4-byte boundary, 32-byte blocks of 4-byte stores, then bytes.
inline void* ResizeSetZeroBytesPlain(void* dst, int32_t n)
{
    auto* p = static_cast<volatile uint8_t*>(dst);
    int64_t left = n;
    while (left > 0 && (reinterpret_cast<uintptr_t>(p) & 3) != 0) {
        *p++ = 0;
        --left;
    }
    auto* w = reinterpret_cast<volatile uint32_t*>(p);
    for (; left >= 32; left -= 32, w += 8)
        for (int k = 0; k < 8; ++k)
            w[k] = 0;
    p = reinterpret_cast<volatile uint8_t*>(w);
    while (left-- > 0)
        *p++ = 0;
    return dst;
}

template <class Tag, uint32_t Level>
struct SuperSums {
    // The grouped summations read every row of a group at once: far enough ahead of each that
    // the rows arrive while the sums before them are formed.
    static constexpr int kPrefetchAhead = 512;
    // Rows of 8-bit samples whose sum a 16-bit lane holds.
    static constexpr int32_t kWordRows = 257;

    // 16-byte stores: one unaligned store at the start when the pointer is off a boundary, aligned
    // ones after it, and an unaligned store ending at the last byte. Kept a loop of ordinary
    // stores (the library's memset clears large blocks past the caches, which the kernels read
    // straight after).
    [[gnu::optimize("no-tree-loop-distribute-patterns")]] static void* SetZeroBytesVector(void* dst, int32_t n)
    {
        auto* p = static_cast<uint8_t*>(dst);
        if (n < 16) {
            for (int32_t i = 0; i < n; ++i)
                p[i] = 0;
            return dst;
        }
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), zero);
        const int64_t lead = (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15;
        int64_t i = lead;
        for (; i + 16 <= n; i += 16)
            _mm_store_si128(reinterpret_cast<__m128i*>(p + i), zero);
        if (i < n)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 16), zero);
        return dst;
    }

    // Rows added one at a time, any pixel step.
    template <class S, int CH>
    static void SumRowsScalar(const void* src, int32_t srcStep, int32_t width, int32_t rows, void* sums,
                              int32_t pixelStep)
    {
        if (rows < 1 || width < 1)
            return;
        const int64_t stride = CH == 1 ? 1 : CH == 4 ? 4 : pixelStep;
        constexpr int channels = CH == 1 ? 1 : CH == 4 ? 4 : 3;
        for (int32_t r = 0; r < rows; ++r) {
            const S* p = reinterpret_cast<const S*>(static_cast<const uint8_t*>(src) + int64_t{r} * srcStep);
            for (int64_t x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) {
                    const int64_t i = x * stride + c;
                    if constexpr (std::is_same_v<S, float>)
                        static_cast<float*>(sums)[i] += p[i];
                    else
                        static_cast<uint32_t*>(sums)[i] += p[i];
                }
        }
    }

    // n consecutive samples of every row into n consecutive slots, a group of columns at a time
    // with its sums in registers over all rows; returns the samples done (a multiple of 8).
    // Over: the slots' old values are not read but taken as zeros.
    template <class S, bool Over = false>
    static int64_t SumRunGroups(const uint8_t* src, int64_t srcStep, int64_t n, int32_t rows, void* sums)
    {
        static_assert(!Over || (Level >= 2 && std::is_same_v<S, uint8_t>));
        int64_t i = 0;
        if constexpr (Level < 2) {
            if constexpr (Level == 1 && std::is_same_v<S, float>) {
                // The SSE build adds row by row with four-float operations.
                auto* f = static_cast<float*>(sums);
                const int64_t end = n / 8 * 8;
                for (int32_t r = 0; r < rows; ++r) {
                    const float* p = reinterpret_cast<const float*>(src + r * srcStep);
                    for (int64_t k = 0; k < end; k += 4)
                        _mm_store_ps(f + k, _mm_add_ps(_mm_load_ps(f + k), _mm_loadu_ps(p + k)));
                }
                return end;
            }
            return 0;
        } else if constexpr (std::is_same_v<S, uint8_t>) {
            auto* u = static_cast<uint32_t*>(sums);
            const __m128i zero = _mm_setzero_si128();
            auto load = [u, zero](int64_t at) {
                return Over ? zero : _mm_load_si128(reinterpret_cast<const __m128i*>(u + at));
            };
            // 32 columns at a time, up to kWordRows rows summed in 16-bit lanes (255 x 257 fits)
            // and then widened.
            auto widen = [u, zero](int64_t at, __m128i w, bool over) {
                auto* q = reinterpret_cast<__m128i*>(u + at);
                const __m128i lo = _mm_unpacklo_epi16(w, zero), hi = _mm_unpackhi_epi16(w, zero);
                _mm_store_si128(q, over ? lo : _mm_add_epi32(_mm_load_si128(q), lo));
                _mm_store_si128(q + 1, over ? hi : _mm_add_epi32(_mm_load_si128(q + 1), hi));
            };
            for (; i + 32 <= n; i += 32) {
                const uint8_t* p = src + i;
                for (int32_t r = 0; r < rows;) {
                    const int32_t group = std::min(rows - r, kWordRows);
                    __m128i w0 = zero, w1 = zero, w2 = zero, w3 = zero;
                    for (int32_t g = 0; g < group; ++g, p += srcStep) {
                        if ((i & 63) == 0)
                            _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetchAhead, _MM_HINT_T0);
                        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
                        w0 = _mm_add_epi16(w0, _mm_unpacklo_epi8(b0, zero));
                        w1 = _mm_add_epi16(w1, _mm_unpackhi_epi8(b0, zero));
                        w2 = _mm_add_epi16(w2, _mm_unpacklo_epi8(b1, zero));
                        w3 = _mm_add_epi16(w3, _mm_unpackhi_epi8(b1, zero));
                    }
                    const bool over = Over && r == 0;
                    widen(i, w0, over);
                    widen(i + 8, w1, over);
                    widen(i + 16, w2, over);
                    widen(i + 24, w3, over);
                    r += group;
                }
            }
            for (; i + 8 <= n; i += 8) {
                __m128i a0 = load(i), a1 = load(i + 4);
                const uint8_t* p = src + i;
                for (int32_t r = 0; r < rows; ++r, p += srcStep) {
                    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
                    a0 = _mm_add_epi32(a0, _mm_unpacklo_epi16(b, zero));
                    a1 = _mm_add_epi32(a1, _mm_unpackhi_epi16(b, zero));
                }
                _mm_store_si128(reinterpret_cast<__m128i*>(u + i), a0);
                _mm_store_si128(reinterpret_cast<__m128i*>(u + i + 4), a1);
            }
        } else if constexpr (std::is_same_v<S, uint16_t>) {
            auto* u = static_cast<uint32_t*>(sums);
            const __m128i zero = _mm_setzero_si128();
            for (; i + 8 <= n; i += 8) {
                __m128i a0 = _mm_load_si128(reinterpret_cast<const __m128i*>(u + i));
                __m128i a1 = _mm_load_si128(reinterpret_cast<const __m128i*>(u + i + 4));
                const uint8_t* p = src + 2 * i;
                for (int32_t r = 0; r < rows; ++r, p += srcStep) {
                    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    a0 = _mm_add_epi32(a0, _mm_unpacklo_epi16(b, zero));
                    a1 = _mm_add_epi32(a1, _mm_unpackhi_epi16(b, zero));
                }
                _mm_store_si128(reinterpret_cast<__m128i*>(u + i), a0);
                _mm_store_si128(reinterpret_cast<__m128i*>(u + i + 4), a1);
            }
        } else {
            auto* f = static_cast<float*>(sums);
            for (; i + 8 <= n; i += 8) {
                __m128 a0 = _mm_load_ps(f + i), a1 = _mm_load_ps(f + i + 4);
                const uint8_t* p = src + 4 * i;
                for (int32_t r = 0; r < rows; ++r, p += srcStep) {
                    a0 = _mm_add_ps(a0, _mm_loadu_ps(reinterpret_cast<const float*>(p)));
                    a1 = _mm_add_ps(a1, _mm_loadu_ps(reinterpret_cast<const float*>(p) + 4));
                }
                _mm_store_ps(f + i, a0);
                _mm_store_ps(f + i + 4, a1);
            }
        }
        return i;
    }

    // The remaining samples of a run, one at a time, rows in order.
    template <class S>
    static void SumRunRest(const uint8_t* src, int64_t srcStep, int64_t from, int64_t n, int32_t rows, void* sums)
    {
        for (int32_t r = 0; r < rows; ++r) {
            const S* p = reinterpret_cast<const S*>(src + r * srcStep);
            for (int64_t i = from; i < n; ++i) {
                if constexpr (std::is_same_v<S, float>)
                    static_cast<float*>(sums)[i] += p[i];
                else
                    static_cast<uint32_t*>(sums)[i] += p[i];
            }
        }
    }

    // The kernels' whole-ratio rows (one or more) of 8-bit samples summed into n slots without
    // reading them, so that the slots need no clearing first; the sums are those that clearing
    // and then adding the rows leaves.
    static void SumRowsOver(const uint8_t* src, int64_t srcStep, int64_t n, int32_t rows, uint32_t* sums)
    {
        const int64_t done = SumRunGroups<uint8_t, true>(src, srcStep, n, rows, sums);
        std::memset(sums + done, 0, static_cast<size_t>(n - done) * sizeof(uint32_t));
        SumRunRest<uint8_t>(src, srcStep, done, n, rows, sums);
    }

    // The members of this level. The SSE build sums integer three-channel rows with the generic
    // member; its other integer members add row by row as the generic ones do.
    template <class S, int CH>
    static void SumRows(const void* src, int32_t srcStep, int32_t width, int32_t rows, void* sums, int32_t pixelStep)
    {
        if (rows < 1 || width < 1)
            return;
        const auto* s = static_cast<const uint8_t*>(src);
        if constexpr (CH == 3) {
            if (Level < 2 || (pixelStep != 3 && pixelStep != 4)) {
                SumRowsScalar<S, 3>(src, srcStep, width, rows, sums, Level < 2 ? pixelStep : 3);
                return;
            }
            if (pixelStep == 3) {
                const int64_t n = int64_t{width} * 3;
                SumRunRest<S>(s, srcStep, SumRunGroups<S>(s, srcStep, n, rows, sums), n, rows, sums);
                return;
            }
            // A pixel step of 4: the fourth samples are summed with the rest but never read from the
            // slots; the last pixel's fourth sample is not read at all.
            const int64_t n = (int64_t{width} - 1) * 4;
            SumRunRest<S>(s, srcStep, SumRunGroups<S>(s, srcStep, n, rows, sums), n, rows, sums);
            const int64_t last = n;
            for (int32_t r = 0; r < rows; ++r) {
                const S* p = reinterpret_cast<const S*>(s + int64_t{r} * srcStep);
                for (int c = 0; c < 3; ++c) {
                    if constexpr (std::is_same_v<S, float>)
                        static_cast<float*>(sums)[last + c] += p[last + c];
                    else
                        static_cast<uint32_t*>(sums)[last + c] += p[last + c];
                }
            }
        } else if constexpr (CH == 1 && std::is_same_v<S, float> && Level >= 2) {
            // Whole groups of 16 columns in float, row by row; the last columns in double
            // precision, rounded once after the last row.
            const int64_t groups = int64_t{width} / 16 * 16;
            SumRunGroups<S>(s, srcStep, groups, rows, sums);
            auto* f = static_cast<float*>(sums);
            for (int64_t i = groups; i < width; ++i) {
                double d = 0.0;
                for (int32_t r = 0; r < rows; ++r)
                    d += reinterpret_cast<const float*>(s + int64_t{r} * srcStep)[i];
                f[i] = static_cast<float>(f[i] + d);
            }
        } else {
            const int64_t n = int64_t{width} * CH;
            SumRunRest<S>(s, srcStep, SumRunGroups<S>(s, srcStep, n, rows, sums), n, rows, sums);
        }
    }

    static constexpr ResizeSumRowsFn kSumRows[9] = {
        SumRows<uint8_t, 1>,  SumRows<uint8_t, 3>, SumRows<uint8_t, 4>, SumRows<uint16_t, 1>, SumRows<uint16_t, 3>,
        SumRows<uint16_t, 4>, SumRows<float, 1>,   SumRows<float, 3>,   SumRows<float, 4>,
    };
};

}  // namespace resize
