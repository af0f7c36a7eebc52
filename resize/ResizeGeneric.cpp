// The generic build: scalar kernels (integer, or double precision for float samples) and the
// nearest-neighbour drivers that the SSE build shares.
#include "resize/ResizeKernels.h"
#include "resize/ResizeLevel.h"

namespace resize::generic {
namespace {

// Two taps per channel, CH channels carried, the second tap STEP samples after the first.
template <int SHIFT, class S>
inline void HorzInt(const S* s, int32_t width, int32_t step, int32_t ch, const int32_t* colIndex,
                    const uint16_t* colWeights, uint16_t* out)
{
    // Half the divisor, added before the shift so the result rounds to nearest, halves upward.
    // With SHIFT 8, taps 100 and 200 weighted 12288 and 4096 sum to 2048000; adding 128 and
    // shifting gives 8000, which is 125 with six fraction bits.
    const uint32_t round = 1u << (SHIFT - 1);
    for (int32_t i = 0; i < width; ++i) {
        // The index is a sample offset, not a pixel number, so the pixel step must already be
        // multiplied into it.
        const S* a = s + colIndex[i];
        // Weights lie in pairs, one pair per column. When a pair sums to 16384, the largest 16-bit
        // sum is 65535 x 16384 = 1073725440, which leaves room for the rounding term in 32 bits.
        const uint32_t w0 = colWeights[2 * i];
        const uint32_t w1 = colWeights[2 * i + 1];
        // Both taps are read even when a weight is 0, so step + ch samples must be readable from
        // the last column's offset.
        for (int32_t c = 0; c < ch; ++c)
            out[i * ch + c] = static_cast<uint16_t>((w0 * a[c] + w1 * a[step + c] + round) >> SHIFT);
    }
}

// Blends two intermediate rows into one destination row. The count n is in samples, so packed rows
// of different channel counts go through the same loop.
template <int SHIFT, class S>
inline void VertInt(S* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom)
{
    const uint32_t round = 1u << (SHIFT - 1);
    // w is the bottom row's share and must lie in 0 to 16384, since a larger one would wrap this
    // unsigned subtraction. With SHIFT 20, rows of 8000 and 6400 at w = 8192 come to 112.5, stored
    // as 113.
    const uint32_t w0 = 16384 - w;
    for (int32_t j = 0; j < n; ++j)
        d[j] = static_cast<S>((w0 * top[j] + w * bottom[j] + round) >> SHIFT);
}

// The intermediate rows hold three samples per pixel and the destination four. Pixel 2 reads
// samples 6 to 8 and writes 8 to 10, so destination sample 11 keeps its old value.
template <int SHIFT, class S>
inline void VertIntC3in4(S* d, int32_t width, uint32_t w, const uint16_t* top, const uint16_t* bottom)
{
    const uint32_t round = 1u << (SHIFT - 1);
    const uint32_t w0 = 16384 - w;
    for (int32_t q = 0; q < width; ++q)
        for (int32_t c = 0; c < 3; ++c)
            d[4 * q + c] = static_cast<S>((w0 * top[3 * q + c] + w * bottom[3 * q + c] + round) >> SHIFT);
}

// Takes one weight per column, the second tap's share, where the integer form takes a pair.
inline void HorzFloat(const float* s, int32_t width, int32_t step, int32_t ch, const int32_t* colIndex,
                      const float* colWeights, float* out)
{
    for (int32_t i = 0; i < width; ++i) {
        const float* a = s + colIndex[i];
        const double t = colWeights[i];
        for (int32_t c = 0; c < ch; ++c) {
            const double x = a[c];
            // The arithmetic stays in double and narrows to float once, at the store. Taps 2 and 6
            // at t = 0.25 give 3.
            out[i * ch + c] = static_cast<float>(x + (static_cast<double>(a[step + c]) - x) * t);
        }
    }
}

}  // namespace

// 8-bit horizontal values carry 8 fewer bits than the products, vertical ones 20; 16-bit ones 14.
void IntKernels::Horz8uC4(const uint8_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                          uint16_t* out)
{
    HorzInt<8>(s, width, 4, 4, colIndex, colWeights, out);
}
void IntKernels::Horz8uC3(const uint8_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                          const uint16_t* colWeights, uint16_t* out)
{
    // pixelStep sets only the distance to the second tap; the output is packed by three whether
    // the source pixels hold three samples or four.
    HorzInt<8>(s, width, pixelStep, 3, colIndex, colWeights, out);
}
void IntKernels::Horz8uC1(const uint8_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                          uint16_t* out)
{
    HorzInt<8>(s, width, 1, 1, colIndex, colWeights, out);
}
void IntKernels::Vert8u(uint8_t* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom)
{
    // Shift 20 removes the 14 weight bits and the six fraction bits that the horizontal pass kept:
    // a full-scale 16320 returns to 255.
    VertInt<20>(d, n, w, top, bottom);
}
void IntKernels::Vert8uC3in4(uint8_t* d, int32_t width, uint32_t w, const uint16_t* top, const uint16_t* bottom)
{
    VertIntC3in4<20>(d, width, w, top, bottom);
}
void IntKernels::Horz16uC4(const uint16_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                           uint16_t* out)
{
    // A 16-bit sample already fills the uint16_t output, so the whole weight scale is shifted out
    // here and the vertical pass receives rounded whole values.
    HorzInt<14>(s, width, 4, 4, colIndex, colWeights, out);
}
void IntKernels::Horz16uC3(const uint16_t* s, int32_t width, int32_t pixelStep, const int32_t* colIndex,
                           const uint16_t* colWeights, uint16_t* out)
{
    HorzInt<14>(s, width, pixelStep, 3, colIndex, colWeights, out);
}
void IntKernels::Horz16uC1(const uint16_t* s, int32_t width, const int32_t* colIndex, const uint16_t* colWeights,
                           uint16_t* out)
{
    HorzInt<14>(s, width, 1, 1, colIndex, colWeights, out);
}
void IntKernels::Vert16u(uint16_t* d, int32_t n, uint32_t w, const uint16_t* top, const uint16_t* bottom)
{
    VertInt<14>(d, n, w, top, bottom);
}
void IntKernels::Vert16uC3in4(uint16_t* d, int32_t width, uint32_t w, const uint16_t* top, const uint16_t* bottom)
{
    VertIntC3in4<14>(d, width, w, top, bottom);
}
// constinit rejects an initializer that needs run-time code, so the table is filled before any
// dynamic initialization can read it.
constinit const LinearIntKernelTable kLinearIntKernels = LinearIntTableOf<IntKernels>();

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
void ResizeRowLinearVert32f_Generic(float* d, int32_t n, float w, const float* top, const float* bottom)
{
    const double t = w;
    // Both shares are formed in double. With w = 0.25, samples 8 above and 4 below give 8 x 0.75 +
    // 4 x 0.25 = 7.
    const double u = 1.0 - t;
    for (int32_t j = 0; j < n; ++j)
        d[j] = static_cast<float>(top[j] * u + bottom[j] * t);
}
void ResizeRowLinearVert32fC3in4_Generic(float* d, int32_t width, float w, const float* top, const float* bottom)
{
    const double t = w;
    const double u = 1.0 - t;
    // Counts pixels, not samples, and leaves every fourth destination sample unwritten, as the
    // integer form does.
    for (int32_t q = 0; q < width; ++q)
        for (int32_t c = 0; c < 3; ++c)
            d[4 * q + c] = static_cast<float>(top[3 * q + c] * u + bottom[3 * q + c] * t);
}

namespace {
// Gives the free functions the member names that LinearFloatTableOf reads from its argument, so
// they can be passed as one type.
struct FloatKernels {
    static constexpr auto HorzC4 = ResizeRowLinearHorz32fC4_Generic;
    static constexpr auto HorzC3 = ResizeRowLinearHorz32fC3_Generic;
    static constexpr auto HorzC1 = ResizeRowLinearHorz32fC1_Generic;
    static constexpr auto Vert = ResizeRowLinearVert32f_Generic;
    static constexpr auto VertC3in4 = ResizeRowLinearVert32fC3in4_Generic;
};
}  // namespace

namespace {
// Being in an unnamed namespace, this type makes the instantiation below distinct from one that
// another source file makes with its own Tag.
struct Tag {};
using Build = ResizeLevelBuild<Tag, IntKernels, FloatKernels, kResizeFamilyGeneric, false, ResizeAlignedAlloc32_Generic,
                               ResizeAlignedAlloc16_Generic, ResizeLanczosWeights_Generic, kResizeLevelGeneric,
                               ResizeAlignedAlloc8_Generic, ResizeSetZero8u_Generic>;
}  // namespace
// The record is copied member by member, and its members are pointers, so the tables behind them
// are shared with Build rather than duplicated.
constinit const ResizeLevelRecord kLevel = Build::kLevel;

}  // namespace resize::generic
