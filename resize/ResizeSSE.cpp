// The SSE build: single-precision float kernels of its own; the integer kernels and the
// nearest-neighbour drivers are the generic build's.
#include <xmmintrin.h>

#include <cmath>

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

namespace {
struct Tag {};
using Build = ResizeLevelBuild<Tag, generic::IntKernels, FloatKernels, kResizeFamilySse, false,
                               ResizeAlignedAlloc32_Generic, ResizeAlignedAlloc16_Generic, ResizeLanczosWeights_SSE>;
}  // namespace
constinit const ResizeLevelRecord kLevel = Build::kLevel;

}  // namespace resize::sse
