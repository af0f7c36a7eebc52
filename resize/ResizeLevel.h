// What every level assembles alike from its own kernels: the driver table, the build record, the
// core and the entries. A level's unit names its choices as template arguments:
//   Tag            a type private to the unit, which keeps its instantiations apart from the other
//                  levels' (each compiled with its own instruction set)
//   IntKernels     its 8-bit and 16-bit linear kernels; FloatKernels its float linear kernels
//   Family         the arithmetic of its cubic and Lanczos kernels
//   NearestPairs   whether its three- and one-channel nearest drivers copy two pixels per step
//   Alloc32, Alloc16, LanczosWeights: the functions of its build record
//   Level          its number (0 generic to 4 SSSE3), which sets its supersampling arithmetic
//   Alloc8, SetZero: its supersampling kernels' byte buffer and zero fill
#pragma once

#include <cstdint>

#include "resize/ResizeCubicLanczos.h"
#include "resize/ResizeDrivers.h"
#include "resize/ResizeInternal.h"
#include "resize/ResizeSuperSample.h"

namespace resize {

// The core and the entries of one build record.
template <const ResizeBuild& B>
struct ResizeLevelEntries {
    static ResizeStatus Core(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t roiX,
                             int32_t roiY, int32_t roiWidth, int32_t roiHeight, void* dst, int32_t dstStep,
                             int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor, int32_t pixelStep,
                             int32_t channels, int32_t dataType, int32_t planar, int32_t interpolation)
    {
        return ResizeCoreRun(B, {src, srcWidth, srcHeight, srcStep, roiX, roiY, roiWidth, roiHeight, dst, dstStep,
                                 dstWidth, dstHeight, xFactor, yFactor, pixelStep, channels, dataType, planar,
                                 interpolation});
    }

    static ResizeStatus SuperSample(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t roiX,
                                    int32_t roiY, int32_t roiWidth, int32_t roiHeight, void* dst, int32_t dstStep,
                                    int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                                    int32_t pixelStep, int32_t channels, int32_t dataType, int32_t planar,
                                    int32_t interpolation)
    {
        return ResizeSuperSampleRun(B, {src, srcWidth, srcHeight, srcStep, roiX, roiY, roiWidth, roiHeight, dst,
                                        dstStep, dstWidth, dstHeight, xFactor, yFactor, pixelStep, channels, dataType,
                                        planar, interpolation});
    }

    // SRC and DST are sample pointers (interleaved) or arrays of plane pointers (planar); the pixel
    // step is the channel count in every layout.
    template <class SRC, class DST, int CHANNELS, bool PLANAR>
    static ResizeStatus Image(SRC src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t roiX, int32_t roiY,
                              int32_t roiWidth, int32_t roiHeight, DST dst, int32_t dstStep, int32_t dstWidth,
                              int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation)
    {
        return ResizeEntryRun(Core, SuperSample, src, srcWidth, srcHeight, srcStep, roiX, roiY, roiWidth, roiHeight,
                              dst, dstStep, dstWidth, dstHeight, xFactor, yFactor, interpolation, CHANNELS, CHANNELS,
                              PLANAR);
    }
};

template <class Tag, class IntKernels, class FloatKernels, int Family, bool NearestPairs, ResizeAllocFn Alloc32,
          ResizeAllocFn Alloc16, ResizeLanczosWeightsFn LanczosWeights, uint32_t Level, ResizeAlloc8Fn Alloc8,
          ResizeSetZeroFn SetZero>
struct ResizeLevelBuild {
    static int32_t Copy32f(const float* from, float* to, int32_t n) { return ResizeCopy32fChecked(from, to, n); }

    using Linear8u = ResizeLinearSet<Tag, uint8_t, uint16_t, uint16_t, IntKernels::Horz8uC4, IntKernels::Horz8uC3,
                                     IntKernels::Horz8uC1, IntKernels::Vert8u, IntKernels::Vert8uC3in4>;
    using Linear16u = ResizeLinearSet<Tag, uint16_t, uint16_t, uint16_t, IntKernels::Horz16uC4, IntKernels::Horz16uC3,
                                      IntKernels::Horz16uC1, IntKernels::Vert16u, IntKernels::Vert16uC3in4>;
    using Linear32f = ResizeLinearSet<Tag, float, float, float, FloatKernels::HorzC4, FloatKernels::HorzC3,
                                      FloatKernels::HorzC1, FloatKernels::Vert, FloatKernels::VertC3in4>;

    using Kernels = CubicLanczosKernels<Tag, Family>;
    template <class S>
    using Cubic = typename Kernels::template CubicSet<S>;
    template <class S>
    struct Lanczos : Kernels::template LanczosSet<S> {
        static constexpr auto Copy = Copy32f;
    };

    template <class S, int CHANNELS, bool PAIRS>
    static constexpr ResizeNearestDriver Nearest = ResizeDriverNearestImpl<Tag, S, CHANNELS, PAIRS>;

    static constexpr ResizeDriverTable kDrivers = {
        {Nearest<uint8_t, 3, NearestPairs>, Nearest<uint16_t, 3, NearestPairs>, Nearest<uint32_t, 3, NearestPairs>,
         Nearest<uint8_t, 1, NearestPairs>, Nearest<uint16_t, 1, NearestPairs>, Nearest<uint32_t, 1, NearestPairs>,
         Nearest<uint8_t, 4, false>, Nearest<uint16_t, 4, false>, Nearest<uint32_t, 4, false>},
        {ResizeDriverLinearCnImpl<Linear8u>, ResizeDriverLinearCnImpl<Linear16u>, ResizeDriverLinearCnImpl<Linear32f>,
         ResizeDriverLinearC1Impl<Linear8u>, ResizeDriverLinearC1Impl<Linear16u>, ResizeDriverLinearC1Impl<Linear32f>},
        {ResizeDriverCubicCnImpl<Cubic<uint8_t>>, ResizeDriverCubicCnImpl<Cubic<uint16_t>>,
         ResizeDriverCubicCnImpl<Cubic<float>>, ResizeDriverCubicC1Impl<Cubic<uint8_t>>,
         ResizeDriverCubicC1Impl<Cubic<uint16_t>>, ResizeDriverCubicC1Impl<Cubic<float>>},
        {ResizeDriverLanczosImpl<Lanczos<uint8_t>, true>, ResizeDriverLanczosImpl<Lanczos<uint16_t>, true>,
         ResizeDriverLanczosImpl<Lanczos<float>, true>, ResizeDriverLanczosImpl<Lanczos<uint8_t>, false>,
         ResizeDriverLanczosImpl<Lanczos<uint16_t>, false>, ResizeDriverLanczosImpl<Lanczos<float>, false>},
        {ResizeDriverLanczosInteriorImpl<Lanczos<uint8_t>, true>,
         ResizeDriverLanczosInteriorImpl<Lanczos<uint16_t>, true>,
         ResizeDriverLanczosInteriorImpl<Lanczos<float>, true>,
         ResizeDriverLanczosInteriorImpl<Lanczos<uint8_t>, false>,
         ResizeDriverLanczosInteriorImpl<Lanczos<uint16_t>, false>,
         ResizeDriverLanczosInteriorImpl<Lanczos<float>, false>},
    };

    using Super = SuperSampleKernels<Tag, Level, Alloc32, Alloc8, SetZero>;
    static constexpr ResizeBuild kBuild = {&kDrivers, Alloc32, Alloc16, LanczosWeights, Super::kTable};
    static constexpr ResizeSuperSampleParts kSuperParts = {SetZero, Alloc8, Alloc32, Super::Sums::kSumRows,
                                                           Super::kTable};

    using Entries = ResizeLevelEntries<kBuild>;
    static constexpr ResizeLevelRecord kLevel = {
        &kDrivers,
        Entries::Core,
        Entries::SuperSample,
        Entries::template Image<const uint8_t*, uint8_t*, 1, false>,
        Entries::template Image<const uint8_t*, uint8_t*, 3, false>,
        Entries::template Image<const uint8_t*, uint8_t*, 4, false>,
        Entries::template Image<const uint8_t* const*, uint8_t* const*, 3, true>,
        Entries::template Image<const uint8_t* const*, uint8_t* const*, 4, true>,
        Copy32f,
        &kSuperParts};
};

}  // namespace resize
