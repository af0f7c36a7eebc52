// The SSE2 build: vector integer kernels, single-precision float kernels, plain-copy nearest
// drivers.
#include <emmintrin.h>

#include <cstring>

#include "resize/ResizeKernels.h"
#include "resize/ResizeLevel.h"
#include "resize/ResizeLanczosWeights.h"
#include "resize/ResizeLinearFloat.h"
#include "resize/ResizeLinearInt.h"

namespace resize::sse2 {

// The lane operations this level's kernels are written over.
struct Lanes : ShufflePairwiseSums<Lanes> {
    static constexpr bool kByteShuffle = false;
};
using IntKernels = LinearIntKernels<Lanes>;
constinit const LinearIntKernelTable kLinearIntKernels = LinearIntTableOf<IntKernels>();

using FloatKernels = LinearFloatKernels<Lanes>;
constinit const LinearFloatKernelTable kLinearFloatKernels = LinearFloatTableOf<FloatKernels>();

void ResizeLanczosWeights_SSE2(const float* fractions, int32_t count, float* weights, const float* table)
{
    LanczosWeightKernels<Lanes>::Weights(fractions, count, weights, table);
}

namespace {
struct Tag {};
}  // namespace

// The zero fill of the supersampling kernels: 16-byte stores, any alignment.
void* ResizeSetZeroBytes_SSE2(void* dst, int32_t n)
{
    return SuperSums<Tag, kResizeLevelSse2>::SetZeroBytesVector(dst, n);
}
int32_t ResizeSetZero8u_SSE2(void* p, int32_t n)
{
    return ResizeSetZeroChecked(p, n, ResizeSetZeroBytes_SSE2);
}

namespace {
using Build = ResizeLevelBuild<Tag, IntKernels, FloatKernels, kResizeFamilyVector, false, ResizeAlignedAlloc32_Generic,
                               ResizeAlignedAlloc16_Generic, LanczosWeightKernels<Lanes>::WeightsOfTable,
                               kResizeLevelSse2, ResizeAlignedAlloc8_Generic, ResizeSetZero8u_SSE2>;
}  // namespace
constinit const ResizeLevelRecord kLevel = Build::kLevel;

}  // namespace resize::sse2
