// The SSE2 build: vector integer kernels, single-precision float kernels, plain-copy nearest
// drivers.
#include <emmintrin.h>

#include <cstring>

#include "resize/ResizeDrivers.h"
#include "resize/ResizeKernels.h"
#include "resize/ResizeSuperSample.h"
#include "resize/ResizeLanczosWeights.h"
#include "resize/ResizeLinearFloat.h"
#include "resize/ResizeLinearInt.h"

namespace resize::sse2 {

// The include at the end of this namespace can only use macros defined before it, so the settings
// from here on have to stay above that line.
#define KV_RESIZE_SUFFIX SSE2

// The lane operations this level's kernels are written over.
struct Lanes : ShufflePairwiseSums<Lanes> {
    // Byte shuffles arrive with SSSE3, so code that runs on plain SSE2 has to do without them.
    static constexpr bool kByteShuffle = false;
};
using IntKernels = LinearIntKernels<Lanes>;
// constinit makes the compiler fill the table, so code that runs during static initialisation
// finds it complete.
constinit const LinearIntKernelTable kLinearIntKernels = LinearIntTableOf<IntKernels>();

using FloatKernels = LinearFloatKernels<Lanes>;
constinit const LinearFloatKernelTable kLinearFloatKernels = LinearFloatTableOf<FloatKernels>();

// A plain named function over the same kernel template that the level's weights setting below
// takes its WeightsOfTable from.
void ResizeLanczosWeights_SSE2(const float* fractions, int32_t count, float* weights, const float* table)
{
    LanczosWeightKernels<Lanes>::Weights(fractions, count, weights, table);
}

#define KV_RESIZE_INT_KERNELS IntKernels
#define KV_RESIZE_FLOAT_KERNELS FloatKernels
#define KV_RESIZE_NEAREST_PAIRS false
#define KV_RESIZE_NEAREST_OWN_C4
// The suffix is pasted on without a namespace; the later builds reach the same functions as
// sse2::base##_SSE2.
#define KV_RESIZE_NEAREST_KERNEL(base) base##_SSE2
#define KV_RESIZE_NEAREST_C4_KERNEL(base) base##_SSE2
#define KV_RESIZE_ALLOC32 ResizeAlignedAlloc32_Generic
#define KV_RESIZE_ALLOC16 ResizeAlignedAlloc16_Generic
#define KV_RESIZE_LANCZOS_WEIGHTS LanczosWeightKernels<Lanes>::WeightsOfTable
#define KV_RESIZE_FAMILY kResizeFamilyVector
#include "resize/ResizeLevel.inc"

}  // namespace resize::sse2
