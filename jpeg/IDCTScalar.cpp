// Plain inverse DCT. Arithmetic runs in unsigned 32-bit so that hostile coefficients wrap
// instead of overflowing; for real data every value fits and the results are the signed ones.
#include <cmath>

#include "jpeg/IDCT.h"
#include "jpeg/IDCTKernels.h"

namespace PVJPEG::impl {
namespace {

inline uint32_t Sar(uint32_t x, int n)
{
    return static_cast<uint32_t>(static_cast<int32_t>(x) >> n);
}

// The lane operations of the shared transform arithmetic: one unsigned 32-bit value.
struct IDCTLanesPlain {
    using V = uint32_t;
    static V Add(V a, V b) { return a + b; }
    static V Sub(V a, V b) { return a - b; }
    template <int16_t C>
    static V Scale(V x)
    {
        return Sar(x + 256u, 9) * static_cast<uint32_t>(C);
    }
};

// One 1-D pass over eight values spaced `step` apart, in place; `kInputs` says how many of
// the leading values may be non-zero (the rest are known zero and are not read).
template <int kInputs>
inline void Pass(uint32_t* v, int step)
{
    uint32_t x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = i < kInputs ? v[i * step] : 0;
    IDCTPass<IDCTLanesPlain>(x);
    for (int i = 0; i < 8; ++i)
        v[i * step] = x[i];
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
    return static_cast<int16_t>(static_cast<int32_t>(x + 32767u) >> 16);
}

// kSize x kSize top-left coefficients may be non-zero; the output is the whole block.
template <int kSize>
void IDCTRegion(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    uint32_t ws[64];
    for (int c = 0; c < kSize; ++c) {
        uint32_t* col = ws + c;
        for (int r = 0; r < kSize; ++r)
            col[r * 8] = static_cast<uint32_t>(int32_t{in[r * 8 + c]}) * static_cast<uint32_t>(table->q[r * 8 + c]);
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

// The block through the full transform down the columns, summed into kH rows, then along
// those rows, summed into kW columns; the table holds the means' divisions.
template <int kW, int kH>
void IDCTScaled(const int16_t* in, const int32_t* table, int16_t* out, ptrdiff_t stride)
{
    uint32_t ws[kH * 8];
    for (int c = 0; c < 8; ++c) {
        uint32_t x[8];
        for (int r = 0; r < 8; ++r)
            x[r] = static_cast<uint32_t>(int32_t{in[r * 8 + c]}) * static_cast<uint32_t>(table[r * 8 + c]);
        IDCTReducedPass<IDCTLanesPlain, kH>(x);
        for (int r = 0; r < kH; ++r)
            ws[r * 8 + c] = x[r];
    }
    for (int r = 0; r < kH; ++r) {
        IDCTReducedPass<IDCTLanesPlain, kW>(ws + r * 8);
        for (int c = 0; c < kW; ++c)
            out[r * stride + c] = Descale(ws[r * 8 + c]);
    }
}

template <int kW>
constexpr ScaledIDCTFunction kScaledByHeight[4] = {IDCTScaled<kW, 1>, IDCTScaled<kW, 2>, IDCTScaled<kW, 4>,
                                                   IDCTScaled<kW, 8>};

inline int SizeIndex(uint32_t n)
{
    return n >= 8 ? 3 : n >= 4 ? 2 : n >= 2 ? 1 : 0;
}

}  // namespace

ScaledIDCTFunction ChooseScaledIDCT(uint32_t width, uint32_t height)
{
    static constexpr const ScaledIDCTFunction* kByWidth[4] = {kScaledByHeight<1>, kScaledByHeight<2>,
                                                              kScaledByHeight<4>, kScaledByHeight<8>};
    return kByWidth[SizeIndex(width)][SizeIndex(height)];
}

void MakeScaledIDCTTable(const uint16_t* natural, uint32_t width, uint32_t height, int32_t* table)
{
    static constexpr double kAAN[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                       1.0, 0.785694958, 0.541196100, 0.275899379};
    const double mean = (width / 8.0) * (height / 8.0);
    for (int n = 0; n < 64; ++n) {
        const double v = natural[n] * kAAN[n >> 3] * kAAN[n & 7] * mean;
        const double scaled = std::floor(v * 65536.0 + 0.5);
        table[n] = scaled > 2147483647.0 ? 2147483647 : static_cast<int32_t>(scaled);
    }
}

void IDCTDCOnly(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    const int16_t dc = DCLevel(in[0], table->q[0]);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            out[r * stride + c] = dc;
}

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
