/*
 * Turns a block of samples into quantised zigzag coefficients with integer arithmetic, and selects
 * which build does so for the current path. ComputeQuantizer has to fill the table first: its
 * multipliers are scaled reciprocals that also absorb the transform's AAN factors, so quantising
 * needs only a multiplication and a shift. The scalar build runs ForwardDCT, columns then rows,
 * before it quantises.
 */
#include "jpeg/FDCT.h"

#include "jpeg/EncoderPaths.h"
#include "jpeg/FDCTKernels.h"
#include "jpeg/JPEGCommon.h"

namespace PVJPEG {

namespace {

// The lane operations of the shared transform arithmetic: one signed 32-bit value.
struct FDCTLanesPlain {
    using V = int32_t;
    static V Add(V a, V b) { return a + b; }
    static V Sub(V a, V b) { return a - b; }
    template <int32_t C>
    static V Scale(V x)
    {
        return x * C;
    }
    // Arithmetic shift with 127 (not 128) added, as the coefficients' rounding expects.
    static V Descale(V x) { return (x + 127) >> 8; }
};

// One 1-D pass over 8 points read and written with the given strides.
template <typename In>
inline void Butterfly(const In* in, int32_t inStride, int32_t* out, int32_t outStride)
{
    int32_t x[8], y[8];
    for (int i = 0; i < 8; ++i)
        x[i] = in[i * inStride];
    FDCTButterfly<FDCTLanesPlain>(x, y);
    for (int i = 0; i < 8; ++i)
        out[i * outStride] = y[i];
}

// AAN scale factors, single precision.
constexpr float kScale[8] = {1.0f, 1.3870399f, 1.306563f, 1.1758755f, 1.0f, 0.78569496f, 0.5411951f, 0.27589938f};

}  // namespace

void ComputeQuantizer(const uint16_t values[64], QuantizerTable& table)
{
    for (int n = 0; n < 64; ++n) {
        float divisor = kScale[n >> 3] * kScale[n & 7] * 8.0f * static_cast<float>(values[n]);
        table.divisors[n] = divisor;
        // A value of 16 at n = 0 gives a divisor of 1 * 1 * 8 * 16 = 128 and a multiplier of 65536
        // / 128 = 512.
        table.multipliers[n] = static_cast<uint32_t>(65536.0 / static_cast<double>(divisor) + 0.5);
    }
    for (int n = 0; n < 64; ++n)
        table.multipliersTransposed[(n & 7) * 8 + (n >> 3)] = table.multipliers[n];
    table.inUse = true;
}

void ForwardDCT(const int16_t samples[64], int32_t out[64])
{
    int32_t work[64];
    for (int column = 0; column < 8; ++column)
        Butterfly(samples + column, 8, work + column, 8);
    // The column pass leaves its results unshifted in work; the 8 fraction bits are removed only
    // here, after the second pass, so rounding them away happens once.
    for (int row = 0; row < 8; ++row) {
        int32_t* line = out + row * 8;
        Butterfly(work + row * 8, 1, line, 1);
        for (int k = 0; k < 8; ++k)
            line[k] = FDCTLanesPlain::Descale(line[k]);
    }
}

ForwardDCTQuantizeFunction SelectForwardDCTQuantize()
{
    EncoderPath path = ActiveEncoderPath();
#if defined(__x86_64__) || defined(__i386__)
    // The comparisons rely on the paths being ordered, so a higher path falls through to the best
    // build compiled in.
    if (path >= EncoderPath::kAVX2)
        return ForwardDCTQuantizeAVX2;
#endif
#if defined(__SSE2__)
    if (path >= EncoderPath::kSSE2)
        return ForwardDCTQuantizeSSE2;
#endif
    return ForwardDCTQuantizeScalar;
}

void ForwardDCTQuantize(int16_t block[64], const QuantizerTable& table)
{
    SelectForwardDCTQuantize()(block, table);
}

void ForwardDCTQuantizeScalar(int16_t block[64], const QuantizerTable& table)
{
    int32_t coefficients[64];
    ForwardDCT(block, coefficients);
    for (int k = 0; k < 64; ++k) {
        int n = impl::kZigzagToNatural[k];
        int32_t product = static_cast<int32_t>(table.multipliers[n]) * coefficients[n];
        // Adding 32767 rather than 32768 sends exact halves downwards: with multiplier 512,
        // coefficient 64 gives 0, 65 gives 1 and -64 gives -1.
        block[k] = static_cast<int16_t>((product + 32767) >> 16);
    }
}

}  // namespace PVJPEG
