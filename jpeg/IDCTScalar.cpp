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

// The n x n lowest frequencies through the n-point transform, columns then rows.
template <int kN, void (*kPass)(uint32_t*)>
void IDCTReduced(const int16_t* in, const int32_t* q, int16_t* out, ptrdiff_t stride)
{
    uint32_t ws[kN * kN];
    for (int c = 0; c < kN; ++c) {
        uint32_t x[kN];
        for (int r = 0; r < kN; ++r)
            x[r] = static_cast<uint32_t>(int32_t{in[r * 8 + c]}) * static_cast<uint32_t>(q[r * kN + c]);
        kPass(x);
        for (int r = 0; r < kN; ++r)
            ws[r * kN + c] = x[r];
    }
    for (int r = 0; r < kN; ++r) {
        kPass(ws + r * kN);
        for (int c = 0; c < kN; ++c)
            out[r * stride + c] = Descale(ws[r * kN + c]);
    }
}

void ReducedPass4(uint32_t* v)
{
    IDCTReducedPass4<IDCTLanesPlain>(v);
}

void ReducedPass2(uint32_t* v)
{
    IDCTReducedPass2<IDCTLanesPlain>(v);
}

}  // namespace

void IDCTHalf(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    IDCTReduced<4, ReducedPass4>(in, table->half, out, stride);
}

void IDCTQuarter(const int16_t* in, const IDCTTable* table, int16_t* out, ptrdiff_t stride)
{
    IDCTReduced<2, ReducedPass2>(in, table->quarter, out, stride);
}

void SetReducedIDCTTables(IDCTTable& t, const uint16_t* natural)
{
    // Per frequency of the n-point transform: C(u) / 2 with the even part's cosine of pi/4
    // (n = 4: u = 2; n = 2: u = 1) taken in; the samples carry a factor 8 and 16 fraction bits.
    constexpr double kRootHalf = 0.70710678118654752;
    constexpr double kHalfWeights[4] = {kRootHalf / 2, 0.5, kRootHalf / 2, 0.5};
    constexpr double kQuarterWeights[2] = {kRootHalf / 2, kRootHalf / 2};
    const auto fixed = [](double v) {
        const double scaled = std::floor(v * 8.0 * 65536.0 + 0.5);
        return scaled > 2147483647.0 ? 2147483647 : static_cast<int32_t>(scaled);
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.half[r * 4 + c] = fixed(natural[r * 8 + c] * kHalfWeights[r] * kHalfWeights[c]);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            t.quarter[r * 2 + c] = fixed(natural[r * 8 + c] * kQuarterWeights[r] * kQuarterWeights[c]);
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
