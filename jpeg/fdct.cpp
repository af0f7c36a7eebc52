/*
 * Transforms 8 x 8 sample blocks and quantises them with integer arithmetic. The AAN transform
 * leaves each coefficient scaled by a known factor, which ComputeQuantizer folds into the
 * reciprocal multipliers, so quantising costs one multiplication per coefficient. The multipliers
 * must be built before blocks are processed; the fastest build the active path allows then does
 * the work.
 */
#include "jpeg/fdct.h"

#include "jpeg/encoder_paths.h"
#include "jpeg/jpeg_common.h"

namespace PVJPEG {

namespace {

// 8-bit fixed-point constants of the scaled 1-D DCT.
constexpr int32_t kC181 = 181;  // sqrt(2)/2
// Each constant is its real value times 256, rounded: 0.382683433 * 256 = 97.97 gives 98.
constexpr int32_t kC98 = 98;    // 0.382683433
constexpr int32_t kC139 = 139;  // 0.541196100
constexpr int32_t kC334 = 334;  // 1.306562965

// Arithmetic shift with 127 (not 128) added, as the coefficients' rounding expects.
inline int32_t Descale(int32_t x)
{
    // Exact halves go down: 128 gives 0, 129 gives 1 and -128 gives -1.
    return (x + 127) >> 8;
}

// One 1-D pass over 8 points read with the given stride.
template <typename In>
inline void Butterfly(const In* in, int32_t inStride, int32_t* out, int32_t outStride)
{
    int32_t x0 = in[0 * inStride], x1 = in[1 * inStride], x2 = in[2 * inStride], x3 = in[3 * inStride];
    int32_t x4 = in[4 * inStride], x5 = in[5 * inStride], x6 = in[6 * inStride], x7 = in[7 * inStride];
    int32_t t0 = x0 + x7, t7 = x0 - x7;
    int32_t t1 = x1 + x6, t6 = x1 - x6;
    int32_t t2 = x2 + x5, t5 = x2 - x5;
    int32_t t3 = x3 + x4, t4 = x3 - x4;

    int32_t a = t0 + t3, d = t0 - t3, b = t1 + t2, c = t1 - t2;
    out[0 * outStride] = a + b;
    out[4 * outStride] = a - b;
    int32_t z1 = Descale((c + d) * kC181);
    out[2 * outStride] = d + z1;
    out[6 * outStride] = d - z1;

    // Odd outputs. Products are summed at full precision and descaled once, so the order of
    // additions and shifts affects the last bit; the vector build repeats it.
    int32_t p = t4 + t5, q = t5 + t6, r = t6 + t7;
    int32_t z5 = (p - r) * kC98;
    int32_t z2 = p * kC139 + z5;
    int32_t z4 = r * kC334 + z5;
    int32_t z3 = q * kC181;
    out[1 * outStride] = t7 + Descale(z3 + z4);
    out[7 * outStride] = t7 + Descale(z3 - z4);
    out[5 * outStride] = t7 + Descale(z2 - z3);
    out[3 * outStride] = t7 - Descale(z2 + z3);
}

// AAN scale factors, single precision.
constexpr float kScale[8] = {1.0f, 1.3870399f, 1.306563f, 1.1758755f, 1.0f, 0.78569496f, 0.5411951f, 0.27589938f};

}  // namespace

void ComputeQuantizer(const uint16_t values[64], QuantizerTable& table)
{
    for (int n = 0; n < 64; ++n) {
        // Quantiser values must not be zero. A DC value of 16 gives a divisor of 8 * 16 = 128 and
        // a multiplier of 512.
        float divisor = kScale[n >> 3] * kScale[n & 7] * 8.0f * static_cast<float>(values[n]);
        table.divisors[n] = divisor;
        table.multipliers[n] = static_cast<uint32_t>(65536.0 / static_cast<double>(divisor) + 0.5);
    }
    // The AVX2 build holds its coefficients by column, so it reads the multipliers in that order.
    for (int n = 0; n < 64; ++n)
        table.multipliersTransposed[(n & 7) * 8 + (n >> 3)] = table.multipliers[n];
    table.inUse = true;
}

void ForwardDCT(const int16_t samples[64], int32_t out[64])
{
    int32_t work[64];
    for (int column = 0; column < 8; ++column)
        Butterfly(samples + column, 8, work + column, 8);
    for (int row = 0; row < 8; ++row) {
        int32_t* line = out + row * 8;
        Butterfly(work + row * 8, 1, line, 1);
        for (int k = 0; k < 8; ++k)
            line[k] = Descale(line[k]);
    }
}

ForwardDCTQuantizeFunction SelectForwardDCTQuantize()
{
    EncoderPath path = ActiveEncoderPath();
#if defined(__x86_64__) || defined(__i386__)
    // Tested from the widest path down, because the comparisons also accept higher paths.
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
        // With multiplier 512, coefficient 300 gives (153600 + 32767) >> 16 = 2, and -300 gives
        // -2.
        int32_t product = static_cast<int32_t>(table.multipliers[n]) * coefficients[n];
        block[k] = static_cast<int16_t>((product + 32767) >> 16);
    }
}

}  // namespace PVJPEG
