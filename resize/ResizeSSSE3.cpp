// The SSSE3 build: byte shuffles gather the tap pairs of the 8-bit horizontal kernels and
// horizontal additions sum the 16-bit products; nearest drivers come from the SSE3 and SSE2
// builds.
#include <tmmintrin.h>

#include <cstring>

#include "resize/ResizeKernels.h"
#include "resize/ResizeLevel.h"
#include "resize/ResizeLanczosWeights.h"
#include "resize/ResizeLinearFloat.h"
#include "resize/ResizeLinearInt.h"

namespace resize::ssse3 {

// The lane operations this level's kernels are written over: horizontal additions, and byte
// shuffles that gather the tap pairs of the 8-bit horizontal kernels.
struct Lanes {
    static __m128i Hadd32(__m128i a, __m128i b) { return _mm_hadd_epi32(a, b); }

    static constexpr bool kByteShuffle = true;
    // Two columns' tap pixels (a0..a3 b0..b3 | c0..c3 d0..d3) to the 16-bit pairs of each column.
    static void ShufflePairs(__m128i bytes, __m128i& first, __m128i& second)
    {
        const __m128i lo = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
        const __m128i hi = _mm_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
        first = _mm_shuffle_epi8(bytes, lo);
        second = _mm_shuffle_epi8(bytes, hi);
    }
};
using IntKernels = LinearIntKernels<Lanes>;
constinit const LinearIntKernelTable kLinearIntKernels = LinearIntTableOf<IntKernels>();

using FloatKernels = LinearFloatKernels<Lanes>;
constinit const LinearFloatKernelTable kLinearFloatKernels = LinearFloatTableOf<FloatKernels>();

void ResizeLanczosWeights_SSSE3(const float* fractions, int32_t count, float* weights, const float* table)
{
    LanczosWeightKernels<Lanes>::Weights(fractions, count, weights, table);
}

namespace {
struct Tag {};
}  // namespace

// The zero fill of the supersampling kernels: 16-byte stores, any alignment.
void* ResizeSetZeroBytes_SSSE3(void* dst, int32_t n)
{
    return SuperSums<Tag, kResizeLevelSsse3>::SetZeroBytesVector(dst, n);
}
int32_t ResizeSetZero8u_SSSE3(void* p, int32_t n)
{
    return ResizeSetZeroChecked(p, n, ResizeSetZeroBytes_SSSE3);
}

namespace {
using Build = ResizeLevelBuild<Tag, IntKernels, FloatKernels, kResizeFamilyVector, true, ResizeAlignedAlloc32_Generic,
                               ResizeAlignedAlloc16_Generic, LanczosWeightKernels<Lanes>::WeightsOfTable,
                               kResizeLevelSsse3, ResizeAlignedAlloc8_Generic, ResizeSetZero8u_SSSE3>;
}  // namespace
constinit const ResizeLevelRecord kLevel = Build::kLevel;

}  // namespace resize::ssse3
