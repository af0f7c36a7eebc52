// Plain inverse DCT. Arithmetic runs in unsigned 32-bit so that hostile coefficients wrap
// instead of overflowing; for real data every value fits and the results are the signed ones.
#include "jpeg/idct.h"

namespace PVJPEG::impl {
namespace {

// The multipliers carry nine fraction bits, matching the nine bits that M drops from its operand.
constexpr uint32_t kC1_414 = 724;                            // 1.414213562 * 512
constexpr uint32_t kC1_847 = 946;                            // 1.847759065 * 512
constexpr uint32_t kC1_082 = 554;                            // 1.082392200 * 512
constexpr uint32_t kCm2_613 = static_cast<uint32_t>(-1338);  // -2.613125930 * 512

// The signed cast makes the shift copy the sign bit; shifting the unsigned value directly would
// turn negative intermediates into large positive ones.
inline uint32_t Sar(uint32_t x, int n)
{
    return static_cast<uint32_t>(static_cast<int32_t>(x) >> n);
}
inline uint32_t M(uint32_t x, uint32_t c)
{
    // Shifting before multiplying keeps the product in 32 bits and the scale unchanged: 65536
    // becomes 128, and 128 * 724 = 92672, about 1.414 * 65536.
    return Sar(x + 256u, 9) * c;
}

// One 1-D pass over eight values spaced `step` apart, in place; `inputs` says how many of
// the leading values may be non-zero (the rest are known zero).
template <int kInputs>
inline void Pass(uint32_t* v, int step)
{
    // All inputs are copied out before any store, as the outputs overwrite them. Slots past
    // kInputs are not read, so they may hold anything.
    const uint32_t x0 = v[0], x1 = v[step];
    const uint32_t x2 = kInputs > 2 ? v[2 * step] : 0, x3 = kInputs > 2 ? v[3 * step] : 0;
    const uint32_t x4 = kInputs > 4 ? v[4 * step] : 0, x5 = kInputs > 4 ? v[5 * step] : 0;
    const uint32_t x6 = kInputs > 4 ? v[6 * step] : 0, x7 = kInputs > 4 ? v[7 * step] : 0;

    const uint32_t t10 = x0 + x4, t11 = x0 - x4;
    const uint32_t t13 = x2 + x6;
    const uint32_t t12 = M(x2 - x6, kC1_414) - t13;
    const uint32_t e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;

    const uint32_t z13 = x5 + x3, z10 = x5 - x3, z11 = x1 + x7, z12 = x1 - x7;
    const uint32_t o7 = z11 + z13;
    const uint32_t o11 = M(z11 - z13, kC1_414);
    const uint32_t z5 = M(z10 + z12, kC1_847);
    const uint32_t o10 = M(z12, kC1_082) - z5;
    const uint32_t o12 = M(z10, kCm2_613) + z5;
    // The odd outputs form a chain, each needing the one before: o7, o6, o5, then o4.
    const uint32_t o6 = o12 - o7;
    const uint32_t o5 = o11 - o6;
    const uint32_t o4 = o10 + o5;

    v[0] = e0 + o7;
    v[7 * step] = e0 - o7;
    v[1 * step] = e1 + o6;
    v[6 * step] = e1 - o6;
    v[2 * step] = e2 + o5;
    v[5 * step] = e2 - o5;
    // The signs swap here: index 4 takes the sum and index 3 the difference.
    v[4 * step] = e3 + o4;
    v[3 * step] = e3 - o4;
}

inline bool ACZero(const uint32_t* v, int step, int inputs)
{
    for (int i = 1; i < inputs; ++i)
        if (v[i * step])
            return false;
    return true;
}

inline int16_t Descale(uint32_t x)
{
    // Adding 32767, not 32768, sends exact halves down: 32768 gives 0, 32769 gives 1.
    return static_cast<int16_t>(static_cast<int32_t>(x + 32767u) >> 16);
}

// kSize x kSize top-left coefficients may be non-zero; the output is the whole block.
template <int kSize>
void IDCTRegion(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    // Only the first kSize columns get filled before the row pass, so that pass must not read
    // beyond them.
    uint32_t ws[64];
    for (int c = 0; c < kSize; ++c) {
        uint32_t* col = ws + c;
        for (int r = 0; r < kSize; ++r)
            col[r * 8] = static_cast<uint32_t>(int32_t{in[r * 8 + c]}) * static_cast<uint32_t>(table->q[r * 8 + c]);
        // With only the first input set, Pass would return it in all eight places, since M(0) is
        // 0; copying gives identical results.
        if (ACZero(col, 8, kSize)) {
            for (int r = 1; r < 8; ++r)
                col[r * 8] = col[0];
            continue;
        }
        for (int r = kSize; r < 8; ++r)
            col[r * 8] = 0;
        Pass<kSize>(col, 8);
    }
    for (int r = 0; r < 8; ++r) {
        uint32_t* row = ws + r * 8;
        // The stride counts int16_t elements, not bytes.
        int16_t* o = out + r * stride;
        if (ACZero(row, 1, kSize)) {
            const int16_t dc = Descale(row[0]);
            for (int c = 0; c < 8; ++c)
                o[c] = dc;
            continue;
        }
        Pass<kSize>(row, 1);
        for (int c = 0; c < 8; ++c)
            o[c] = Descale(row[c]);
    }
}

}  // namespace

void IDCTDCOnly(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    const int16_t dc = DCLevel(in[0], table->q[0]);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            out[r * stride + c] = dc;
}

// Coefficients outside the top-left 2 x 2 are ignored, so the caller must know they are zero;
// ChooseIDCTForBlock checks this.
void IDCT2x2(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    IDCTRegion<2>(in, table, out, stride);
}

void IDCT4x4(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    IDCTRegion<4>(in, table, out, stride);
}

void IDCTFull(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    IDCTRegion<8>(in, table, out, stride);
}

}  // namespace PVJPEG::impl
