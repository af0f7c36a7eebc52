// The SSE build: single-precision float kernels of its own; the integer kernels and the
// nearest-neighbour drivers are the generic build's.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "resize/ResizeKernels.h"
#include "resize/ResizeLevel.h"
#include "resize/ResizeLinearFloat.h"

namespace resize::sse {

// The lane operations this level's kernels are written over: its float kernels need only the
// baseline ones, so the type only keeps this level's instantiations apart from the others'.
struct Lanes {};
using FloatKernels = LinearFloatKernels<Lanes>;
constinit const LinearFloatKernelTable kLinearFloatKernels = LinearFloatTableOf<FloatKernels>();

// Single precision, one tap at a time; taps outside (-3, 3) weigh 0.
void ResizeLanczosWeights_SSE(const float* fractions, int32_t count, float* weights)
{
    const float* table = ResizeLanczos3Table;
    for (int32_t p = 0; p < count; ++p) {
        float w[6];
        float sum = 0.0f;
        for (int k = 0; k < 6; ++k) {
            const float x = static_cast<float>(k - 2) - fractions[p];
            w[k] = 0.0f;
            if (x > -3.0f && x < 3.0f) {
                const float s = std::fabs(x) * 100.0f;
                const int j = static_cast<int>(s);
                w[k] = table[j] + (s - static_cast<float>(j)) * (table[j + 1] - table[j]);
            }
            sum += w[k];
        }
        for (int k = 0; k < 6; ++k)
            weights[6 * p + k] = w[k] / sum;
    }
}

// The clearing after the step to an 8-byte boundary: 64-byte blocks, then 32, 16, 8 and
// 4-byte steps and single bytes; `store` clears 8 bytes.
template <typename Store>
void ResizeClearTail_SSE(uint8_t* p, int64_t left, Store store)
{
    for (; left >= 64; left -= 64, p += 64)
        for (int k = 0; k < 8; ++k)
            store(p + 8 * k);
    for (int64_t block = 32; block >= 8; block /= 2)
        if (left >= block) {
            for (int64_t k = 0; k < block; k += 8)
                store(p + k);
            p += block;
            left -= block;
        }
    if (left >= 4) {
        std::memset(p, 0, 4);
        p += 4;
        left -= 4;
    }
    while (left-- > 0)
        *p++ = 0;
}

// 8-byte stores from 64-bit multimedia registers: one unaligned store and a step up to an
// 8-byte boundary when 64 bytes or more are cleared, 64-byte blocks, then 32, 16, 8 and 4-byte
// steps and single bytes.
void* ResizeSetZeroBytesSmall_SSE(void* dst, int32_t n)
{
    auto* p = static_cast<uint8_t*>(dst);
    int64_t left = n;
    const __m64 zero = _mm_setzero_si64();
    if (left >= 64 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
        std::memcpy(p, &zero, 8);
        const int64_t skip = 8 - static_cast<int64_t>(reinterpret_cast<uintptr_t>(p) & 7);
        p += skip;
        left -= skip;
    }
    ResizeClearTail_SSE(p, left, [zero](uint8_t* at) { std::memcpy(at, &zero, 8); });
    _mm_empty();
    return dst;
}

// The same shape with stores that bypass the caches, so that a large buffer does not displace
// them; a fence makes them complete before the caller reads the buffer.
void* ResizeSetZeroBytesLarge_SSE(void* dst, int32_t n)
{
    auto* p = static_cast<uint8_t*>(dst);
    int64_t left = n;
    if (left < 8) {
        while (left-- > 0)
            *p++ = 0;
        return dst;
    }
    const __m64 zero = _mm_setzero_si64();
    if ((reinterpret_cast<uintptr_t>(p) & 7) != 0) {
        std::memcpy(p, &zero, 8);
        const int64_t skip = 8 - static_cast<int64_t>(reinterpret_cast<uintptr_t>(p) & 7);
        p += skip;
        left -= skip;
    }
    ResizeClearTail_SSE(p, left, [zero](uint8_t* at) { _mm_stream_pi(reinterpret_cast<__m64*>(at), zero); });
    _mm_sfence();
    _mm_empty();
    return dst;
}

int32_t ResizeSetZero8u_SSE(void* p, int32_t n)
{
    return ResizeSetZeroChecked(p, n, n < 20480 ? ResizeSetZeroBytesSmall_SSE : ResizeSetZeroBytesLarge_SSE);
}

namespace {
struct Tag {};
using Build = ResizeLevelBuild<Tag, generic::IntKernels, FloatKernels, kResizeFamilySse, false,
                               ResizeAlignedAlloc32_Generic, ResizeAlignedAlloc16_Generic, ResizeLanczosWeights_SSE,
                               kResizeLevelSse, ResizeAlignedAlloc8_Generic, ResizeSetZero8u_SSE>;
}  // namespace
constinit const ResizeLevelRecord kLevel = Build::kLevel;

}  // namespace resize::sse
