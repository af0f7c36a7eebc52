// The SSE build: single-precision float kernels of its own; the integer kernels and the
// nearest-neighbour drivers are the generic build's.
#include <xmmintrin.h>

#include <cmath>

#include "resize/ResizeDrivers.h"
#include "resize/ResizeKernels.h"

namespace resize::sse {

#include "resize/ResizeLinear32f.inc"

// Gives the included single-precision kernel the signature of its generic counterpart, so either
// one fits the HorzC4 slot of a traits struct. No step is passed, because four-channel pixels are
// taken as adjacent.
void ResizeRowLinearHorz32fC4_SSE(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                  float* out)
{
    Horz32fC4Single(s, width, colIndex, colWeights, out);
}
// Here pixelStep does travel on to the kernel, since three-channel rows can be read from sources
// with wider pixels.
void ResizeRowLinearHorz32fC3_SSE(const float* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                  const float* colWeights, float* out)
{
    Horz32fC3Single(s, width, pixelStep, colIndex, colWeights, out);
}
void ResizeRowLinearHorz32fC1_SSE(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                  float* out)
{
    Horz32fC1Single(s, width, colIndex, colWeights, out);
}
// n is a count of samples, as in the generic kernel, whereas the C3in4 form below takes a width in
// pixels.
void ResizeRowLinearVert32f_SSE(float* d, int32_t n, float w, const float* top, const float* bottom)
{
    Vert32fSingle(d, n, w, top, bottom);
}
void ResizeRowLinearVert32fC3in4_SSE(float* d, int32_t width, float w, const float* top, const float* bottom)
{
    Vert32fC3in4Single(d, width, w, top, bottom);
}

namespace {

// Repeats the generic choice of integer kernels, so 8-bit rows get the same arithmetic in both
// builds. The horizontal and vertical entries must come from the same set, because the
// intermediate rows carry a factor of 64.
struct Linear8u {
    using Sample = uint8_t;
    using Inter = uint16_t;
    using ColWeight = uint16_t;
    using RowWeight = uint16_t;
    static constexpr auto HorzC4 = generic::ResizeRowLinearHorz8uC4_Generic;
    static constexpr auto HorzC3 = generic::ResizeRowLinearHorz8uC3_Generic;
    static constexpr auto HorzC1 = generic::ResizeRowLinearHorz8uC1_Generic;
    static constexpr auto Vert = generic::ResizeRowLinearVert8u_Generic;
    static constexpr auto VertC3in4 = generic::ResizeRowLinearVert8uC3in4_Generic;
};
struct Linear16u {
    using Sample = uint16_t;
    using Inter = uint16_t;
    using ColWeight = uint16_t;
    using RowWeight = uint16_t;
    static constexpr auto HorzC4 = generic::ResizeRowLinearHorz16uC4_Generic;
    static constexpr auto HorzC3 = generic::ResizeRowLinearHorz16uC3_Generic;
    static constexpr auto HorzC1 = generic::ResizeRowLinearHorz16uC1_Generic;
    static constexpr auto Vert = generic::ResizeRowLinearVert16u_Generic;
    static constexpr auto VertC3in4 = generic::ResizeRowLinearVert16uC3in4_Generic;
};
// The one traits struct here with kernels of this build. They work in single precision where the
// generic ones use double, so float results can differ in the last bits between the builds.
struct Linear32f {
    using Sample = float;
    using Inter = float;
    using ColWeight = float;
    using RowWeight = float;
    static constexpr auto HorzC4 = ResizeRowLinearHorz32fC4_SSE;
    static constexpr auto HorzC3 = ResizeRowLinearHorz32fC3_SSE;
    static constexpr auto HorzC1 = ResizeRowLinearHorz32fC1_SSE;
    static constexpr auto Vert = ResizeRowLinearVert32f_SSE;
    static constexpr auto VertC3in4 = ResizeRowLinearVert32fC3in4_SSE;
};

}  // namespace

// Because the traits structs are local to this file, these instantiate the driver templates
// separately from the generic build, even where the kernels are the same.
constexpr ResizeLinearDriver ResizeDriverLinear8uCn_SSE = ResizeDriverLinearCnImpl<Linear8u>;
constexpr ResizeLinearDriver ResizeDriverLinear16uCn_SSE = ResizeDriverLinearCnImpl<Linear16u>;
constexpr ResizeLinearDriver ResizeDriverLinear32fCn_SSE = ResizeDriverLinearCnImpl<Linear32f>;
constexpr ResizeLinearDriver ResizeDriverLinear8uC1_SSE = ResizeDriverLinearC1Impl<Linear8u>;
constexpr ResizeLinearDriver ResizeDriverLinear16uC1_SSE = ResizeDriverLinearC1Impl<Linear16u>;
constexpr ResizeLinearDriver ResizeDriverLinear32fC1_SSE = ResizeDriverLinearC1Impl<Linear32f>;

// Single precision, one tap at a time; taps outside (-3, 3) weigh 0.
void ResizeLanczosWeights_SSE(const float* fractions, int32_t count, float* weights)
{
    // Reads the same table as the generic version, and the output layout is the same six
    // normalised weights per fraction.
    const float* table = ResizeLanczos3Table;
    for (int32_t p = 0; p < count; ++p) {
        float w[6];
        float sum = 0.0f;
        for (int k = 0; k < 6; ++k) {
            // For a fraction of 0.25 the taps lie at -2.25, -1.25, -0.25, 0.75, 1.75 and 2.75.
            // Times 100 these are whole numbers, so the table entries are used without
            // interpolation.
            const float x = static_cast<float>(k - 2) - fractions[p];
            w[k] = 0.0f;
            if (x > -3.0f && x < 3.0f) {
                // The distance test above keeps j + 1 inside the table, whose extra last entry
                // serves as the right neighbour at 3.00.
                const float s = std::fabs(x) * 100.0f;
                const int j = static_cast<int>(s);
                w[k] = table[j] + (s - static_cast<float>(j)) * (table[j + 1] - table[j]);
            }
            sum += w[k];
        }
        // Makes the six weights add up to 1 within rounding. For the fraction 0.25 the sum is
        // about 0.9970, so the tap at -0.25 goes from 0.8901 to about 0.8928. The division is in
        // float, while the generic version divides in double and narrows afterwards.
        for (int k = 0; k < 6; ++k)
            weights[6 * p + k] = w[k] / sum;
    }
}

// Filled by position in the same order as the generic table. The nearest entries point at the
// generic functions themselves, so a change to those drivers affects both builds.
const ResizeDriverTable ResizeDriverTable_SSE = {
    {generic::ResizeDriverNearest8uC3_Generic, generic::ResizeDriverNearest16uC3_Generic,
     generic::ResizeDriverNearest32fC3_Generic, generic::ResizeDriverNearest8uC1_Generic,
     generic::ResizeDriverNearest16uC1_Generic, generic::ResizeDriverNearest32fC1_Generic,
     generic::ResizeDriverNearest8uC4_Generic, generic::ResizeDriverNearest16uC4_Generic,
     generic::ResizeDriverNearest32fC4_Generic},
    {ResizeDriverLinear8uCn_SSE, ResizeDriverLinear16uCn_SSE, ResizeDriverLinear32fCn_SSE, ResizeDriverLinear8uC1_SSE,
     ResizeDriverLinear16uC1_SSE, ResizeDriverLinear32fC1_SSE},
    {},
    {},
    {},
};

namespace {
// Differs from the generic build in the driver table and the Lanczos routine; the allocators are
// shared, so ResizeAlignedFree releases buffers of either build.
const ResizeBuild kBuild = {&ResizeDriverTable_SSE, ResizeAlignedAlloc32_Generic, ResizeAlignedAlloc16_Generic,
                            ResizeLanczosWeights_SSE};
}

KV_RESIZE_DEFINE_BUILD(SSE, kBuild)

}  // namespace resize::sse
