// The generic build: scalar kernels (integer, or double precision for float samples) and the
// nearest-neighbour drivers that the SSE build shares.
#include "resize/ResizeDrivers.h"
#include "resize/ResizeKernels.h"

namespace resize::generic {
namespace {

// Template argument that marks the nearest-neighbour instantiations as this file's own. A type in
// an unnamed namespace gives them internal linkage, so the linker cannot merge them with
// instantiations from another translation unit.
struct Tag {};

// Two taps per channel, CH channels carried, the second tap STEP samples after the first.
template <int SHIFT, class S>
inline void HorzInt(const S* s, int32_t width, int32_t step, int32_t ch, const int32_t* colIndex,
                    const uint16_t* colWeights, uint16_t* out)
{
    // Half of the divisor 2^SHIFT, so the shift rounds to the nearest value instead of down.
    const uint32_t round = 1u << (SHIFT - 1);
    for (int32_t i = 0; i < width; ++i) {
        // colIndex holds sample offsets, not pixel numbers, so for several channels it already
        // includes the channel factor. The second tap is read even when its weight is 0, so a[step
        // + c] must be readable for the last column too.
        const S* a = s + colIndex[i];
        const uint32_t w0 = colWeights[2 * i];
        const uint32_t w1 = colWeights[2 * i + 1];
        // With weights that add up to 16384, SHIFT 8 leaves an 8-bit sample scaled by 64, at most
        // 255 * 64 = 16320, which fits uint16_t. Samples 100 and 200 with weights 12288 and 4096
        // give 2048000, stored as 8000 = 125 * 64. SHIFT 14 keeps 16-bit samples at their own
        // scale. The unsigned 32-bit weights keep the products out of signed int.
        for (int32_t c = 0; c < ch; ++c)
            out[i * ch + c] = static_cast<uint16_t>((w0 * a[c] + w1 * a[step + c] + round) >> SHIFT);
    }
}

// Blends two rows made by HorzInt, and SHIFT must undo both weightings: 8 + 20 and 14 + 14 both
// equal the 28 bits of two 14-bit weights. For 8-bit output, rows of 8000 and 6400 with w = 8192
// give 112.5, rounded up to 113.
template <int SHIFT, class S>
inline void VertInt(S* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom)
{
    const uint32_t round = 1u << (SHIFT - 1);
    // w is the share of the bottom row and must lie in 0 to 16384, since a larger value would wrap
    // this unsigned subtraction. At w = 0 the result depends on the top row alone.
    const uint32_t w0 = 16384 - w;
    for (int32_t j = 0; j < n; ++j)
        d[j] = static_cast<S>((w0 * top[j] + w * bottom[j] + round) >> SHIFT);
}

// Same blend as VertInt, but the rows are packed three to a pixel while the destination advances
// by four. Sample 4 * q + 3 is not written, so the fourth channel keeps what it held.
template <int SHIFT, class S>
inline void VertIntC3in4(S* d, int32_t width, uint32_t w, const uint16_t* top, const uint16_t* bottom)
{
    const uint32_t round = 1u << (SHIFT - 1);
    const uint32_t w0 = 16384 - w;
    for (int32_t q = 0; q < width; ++q)
        for (int32_t c = 0; c < 3; ++c)
            d[4 * q + c] = static_cast<S>((w0 * top[3 * q + c] + w * bottom[3 * q + c] + round) >> SHIFT);
}

// Takes one weight per column, the share of the second tap, where HorzInt takes a pair. Indices
// and the extra read at a[step + c] follow the same rules. The arithmetic is in double and
// narrowed once, so samples 10 and 20 with t = 0.25 give 12.5.
inline void HorzFloat(const float* s, int32_t width, int32_t step, int32_t ch, const int32_t* colIndex,
                      const float* colWeights, float* out)
{
    for (int32_t i = 0; i < width; ++i) {
        const float* a = s + colIndex[i];
        const double t = colWeights[i];
        for (int32_t c = 0; c < ch; ++c) {
            const double x = a[c];
            out[i * ch + c] = static_cast<float>(x + (static_cast<double>(a[step + c]) - x) * t);
        }
    }
}

}  // namespace

void ResizeRowLinearHorz8uC4_Generic(const uint8_t* s, int32_t width, const int32_t* colIndex,
                                     const uint16_t* colWeights, uint16_t* out)
{
    HorzInt<8>(s, width, 4, 4, colIndex, colWeights, out);
}
// pixelStep is the distance between source pixels in samples, so a step of 4 reads three channels
// out of four. The output stays packed at three per pixel, as the vertical kernels expect.
void ResizeRowLinearHorz8uC3_Generic(const uint8_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                     const uint16_t* colWeights, uint16_t* out)
{
    HorzInt<8>(s, width, pixelStep, 3, colIndex, colWeights, out);
}
void ResizeRowLinearHorz8uC1_Generic(const uint8_t* s, int32_t width, const int32_t* colIndex,
                                     const uint16_t* colWeights, uint16_t* out)
{
    HorzInt<8>(s, width, 1, 1, colIndex, colWeights, out);
}
// n counts samples, so a row of several channels needs width times channels. The C3in4 variant
// below counts pixels instead.
void ResizeRowLinearVert8u_Generic(uint8_t* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom)
{
    VertInt<20>(d, n, w, top, bottom);
}
void ResizeRowLinearVert8uC3in4_Generic(uint8_t* d, int32_t width, uint32_t w, const uint16_t* top,
                                        const uint16_t* bottom)
{
    VertIntC3in4<20>(d, width, w, top, bottom);
}

void ResizeRowLinearHorz16uC4_Generic(const uint16_t* s, int32_t width, const int32_t* colIndex,
                                      const uint16_t* colWeights, uint16_t* out)
{
    HorzInt<14>(s, width, 4, 4, colIndex, colWeights, out);
}
void ResizeRowLinearHorz16uC3_Generic(const uint16_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                      const uint16_t* colWeights, uint16_t* out)
{
    HorzInt<14>(s, width, pixelStep, 3, colIndex, colWeights, out);
}
void ResizeRowLinearHorz16uC1_Generic(const uint16_t* s, int32_t width, const int32_t* colIndex,
                                      const uint16_t* colWeights, uint16_t* out)
{
    HorzInt<14>(s, width, 1, 1, colIndex, colWeights, out);
}
void ResizeRowLinearVert16u_Generic(uint16_t* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom)
{
    VertInt<14>(d, n, w, top, bottom);
}
void ResizeRowLinearVert16uC3in4_Generic(uint16_t* d, int32_t width, uint32_t w, const uint16_t* top,
                                         const uint16_t* bottom)
{
    VertIntC3in4<14>(d, width, w, top, bottom);
}

void ResizeRowLinearHorz32fC4_Generic(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                      float* out)
{
    HorzFloat(s, width, 4, 4, colIndex, colWeights, out);
}
void ResizeRowLinearHorz32fC3_Generic(const float* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                                      const float* colWeights, float* out)
{
    HorzFloat(s, width, pixelStep, 3, colIndex, colWeights, out);
}
void ResizeRowLinearHorz32fC1_Generic(const float* s, int32_t width, const int32_t* colIndex, const float* colWeights,
                                      float* out)
{
    HorzFloat(s, width, 1, 1, colIndex, colWeights, out);
}
// w is the bottom row's share on a scale of 0 to 1, not 0 to 16384 as in the integer kernels. The
// double factors t and u also promote the row samples, so rounding to float happens once per
// result.
void ResizeRowLinearVert32f_Generic(float* d, int32_t n, float w, const float* top, const float* bottom)
{
    const double t = w;
    const double u = 1.0 - t;
    for (int32_t j = 0; j < n; ++j)
        d[j] = static_cast<float>(top[j] * u + bottom[j] * t);
}
void ResizeRowLinearVert32fC3in4_Generic(float* d, int32_t width, float w, const float* top, const float* bottom)
{
    const double t = w;
    const double u = 1.0 - t;
    for (int32_t q = 0; q < width; ++q)
        for (int32_t c = 0; c < 3; ++c)
            d[4 * q + c] = static_cast<float>(top[3 * q + c] * u + bottom[3 * q + c] * t);
}

// Defines one driver per use, body included, which is why the uses carry no semicolon. The
// argument names in the body must match the parameter names that KV_RESIZE_NEAREST_DECL supplies.
#define KV_NEAREST(NAME, S, CH)                                                                                        \
    KV_RESIZE_NEAREST_DECL(NAME)                                                                                       \
    {                                                                                                                  \
        ResizeDriverNearestImpl<Tag, S, CH, false>(src, dst, dstStep, width, height, rowIndex, colIndex, pixelStep);   \
    }
KV_NEAREST(ResizeDriverNearest8uC3_Generic, uint8_t, 3)
KV_NEAREST(ResizeDriverNearest16uC3_Generic, uint16_t, 3)
KV_NEAREST(ResizeDriverNearest32fC3_Generic, uint32_t, 3)
KV_NEAREST(ResizeDriverNearest8uC1_Generic, uint8_t, 1)
KV_NEAREST(ResizeDriverNearest16uC1_Generic, uint16_t, 1)
KV_NEAREST(ResizeDriverNearest32fC1_Generic, uint32_t, 1)
KV_NEAREST(ResizeDriverNearest8uC4_Generic, uint8_t, 4)
KV_NEAREST(ResizeDriverNearest16uC4_Generic, uint16_t, 4)
KV_NEAREST(ResizeDriverNearest32fC4_Generic, uint32_t, 4)
#undef KV_NEAREST

namespace {

// Types and kernels handed to the linear driver templates as one unit. The Horz entries write
// Inter rows that the Vert entries read, so they have to agree on the scale: here Inter carries
// the sample times 64, and Vert removes that factor with its shift of 20.
struct Linear8u {
    using Sample = uint8_t;
    using Inter = uint16_t;
    using ColWeight = uint16_t;
    using RowWeight = uint16_t;
    static constexpr auto HorzC4 = ResizeRowLinearHorz8uC4_Generic;
    static constexpr auto HorzC3 = ResizeRowLinearHorz8uC3_Generic;
    static constexpr auto HorzC1 = ResizeRowLinearHorz8uC1_Generic;
    static constexpr auto Vert = ResizeRowLinearVert8u_Generic;
    static constexpr auto VertC3in4 = ResizeRowLinearVert8uC3in4_Generic;
};
// Inter has the same type as in Linear8u but holds samples at their own scale, so kernels of the
// two structs must not be mixed.
struct Linear16u {
    using Sample = uint16_t;
    using Inter = uint16_t;
    using ColWeight = uint16_t;
    using RowWeight = uint16_t;
    static constexpr auto HorzC4 = ResizeRowLinearHorz16uC4_Generic;
    static constexpr auto HorzC3 = ResizeRowLinearHorz16uC3_Generic;
    static constexpr auto HorzC1 = ResizeRowLinearHorz16uC1_Generic;
    static constexpr auto Vert = ResizeRowLinearVert16u_Generic;
    static constexpr auto VertC3in4 = ResizeRowLinearVert16uC3in4_Generic;
};
// The row and column weights are float fractions here, one per column, so weight buffers are laid
// out differently from the integer cases.
struct Linear32f {
    using Sample = float;
    using Inter = float;
    using ColWeight = float;
    using RowWeight = float;
    static constexpr auto HorzC4 = ResizeRowLinearHorz32fC4_Generic;
    static constexpr auto HorzC3 = ResizeRowLinearHorz32fC3_Generic;
    static constexpr auto HorzC1 = ResizeRowLinearHorz32fC1_Generic;
    static constexpr auto Vert = ResizeRowLinearVert32f_Generic;
    static constexpr auto VertC3in4 = ResizeRowLinearVert32fC3in4_Generic;
};

}  // namespace

// Three and four channels share the Cn driver template, while single-channel images get the C1
// one; the traits struct alone selects the sample type.
constexpr ResizeLinearDriver ResizeDriverLinear8uCn_Generic = ResizeDriverLinearCnImpl<Linear8u>;
constexpr ResizeLinearDriver ResizeDriverLinear16uCn_Generic = ResizeDriverLinearCnImpl<Linear16u>;
constexpr ResizeLinearDriver ResizeDriverLinear32fCn_Generic = ResizeDriverLinearCnImpl<Linear32f>;
constexpr ResizeLinearDriver ResizeDriverLinear8uC1_Generic = ResizeDriverLinearC1Impl<Linear8u>;
constexpr ResizeLinearDriver ResizeDriverLinear16uC1_Generic = ResizeDriverLinearC1Impl<Linear16u>;
constexpr ResizeLinearDriver ResizeDriverLinear32fC1_Generic = ResizeDriverLinearC1Impl<Linear32f>;

// The entries are matched by position. Within each group the drivers have the same signature, so a
// swapped pair would still compile and run the wrong sample type or channel count. The nearest
// group runs C3, C1, C4, each as 8u, 16u, 32f; the linear group runs Cn, then C1.
const ResizeDriverTable ResizeDriverTable_Generic = {
    {ResizeDriverNearest8uC3_Generic, ResizeDriverNearest16uC3_Generic, ResizeDriverNearest32fC3_Generic,
     ResizeDriverNearest8uC1_Generic, ResizeDriverNearest16uC1_Generic, ResizeDriverNearest32fC1_Generic,
     ResizeDriverNearest8uC4_Generic, ResizeDriverNearest16uC4_Generic, ResizeDriverNearest32fC4_Generic},
    {ResizeDriverLinear8uCn_Generic, ResizeDriverLinear16uCn_Generic, ResizeDriverLinear32fCn_Generic,
     ResizeDriverLinear8uC1_Generic, ResizeDriverLinear16uC1_Generic, ResizeDriverLinear32fC1_Generic},
    {},
    {},
    {},
};

namespace {
// Joins the driver table with the 4-byte and 2-byte allocators and the double-precision Lanczos
// weights. The unnamed namespace lets each build use the name kBuild for its own object.
const ResizeBuild kBuild = {&ResizeDriverTable_Generic, ResizeAlignedAlloc32_Generic, ResizeAlignedAlloc16_Generic,
                            ResizeLanczosWeights_Generic};
}

KV_RESIZE_DEFINE_BUILD(Generic, kBuild)

}  // namespace resize::generic
