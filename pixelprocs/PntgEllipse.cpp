// The pntg set's brush material: rotated elliptic tips with a soft edge, and
// grain that depends only on the canvas position and a seed.

#include "pixelprocs/PntgShared.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace pixelprocs::pntg {

namespace {

// The soft edge's profile in 1/256 of an 8-bit sample, from 65280 at the inner
// end to 4 at the outer: a Gaussian bell that hands over to a straight fade of
// 4 per entry over its last 120 entries, so that it ends at 4 and never rises.
const std::array<uint16_t, 1024>& Falloff()
{
    // Built once, on the first call, and shared from then on. w is 1 up to entry 896, where the
    // bell is near 552 and the line at 512, and 0 from entry 1016 on, so entry 1023 is exactly 4 *
    // 1 = 4.
    static const std::array<uint16_t, 1024> table = [] {
        std::array<uint16_t, 1024> t{};
        constexpr double kWidth = 0.0024383435;
        for (int i = 0; i < 1024; ++i) {
            const double bell = 65280.0 * std::exp(-(kWidth * i) * (kWidth * i));
            const double w = std::clamp((1016.0 - i) / 120.0, 0.0, 1.0);
            t[size_t(i)] = uint16_t(std::floor(bell * w + 4.0 * (1024 - i) * (1.0 - w) + 0.5));
        }
        return t;
    }();
    return table;
}

// Turns an edge position into a sample of one format: Smooth takes a falloff entry, Linear takes
// the 16-bit ramp value r, and Full is what lies inside the soft edge.
template <class T>
struct TipValues;

template <>
struct TipValues<uint8_t> {
    static uint8_t Full() { return 255; }
    // The noise is added before the low byte is cut off; the largest sum, 65280 + 255 = 65535,
    // still gives 255.
    static uint8_t Smooth(uint32_t f, Noise& noise) { return uint8_t((f + noise.Next()) >> 8); }
    // r = 1 gives 65790 / 65536 - 1 = 0 and r = 65535 gives 254, which leaves 255 to Full. r must
    // not be 0: the subtraction would wrap to 255.
    static uint8_t Linear(uint32_t r) { return uint8_t((255 * uint64_t(r) + 65535) / 65536 - 1); }
};
template <>
struct TipValues<uint16_t> {
    static uint16_t Full() { return 32768; }
    static uint16_t Smooth(uint32_t f, Noise&) { return uint16_t((f * 128 + 127) / 255); }
    static uint16_t Linear(uint32_t r) { return uint16_t(r >> 1); }
};
template <>
struct TipValues<float> {
    static float Full() { return 1.0f; }
    static float Smooth(uint32_t f, Noise&) { return float(f) * (1.0f / 65280.0f); }
    static float Linear(uint32_t r) { return float(r) / 65536.0f; }
};

template <class T>
int32_t RenderEllipseTip(void* dst, int32_t rows, int32_t cols, int32_t dstRowBytes, int32_t rowPhase, int32_t colPhase,
                         int32_t radiusA, int32_t radiusB, int32_t cosine, int32_t sine, int32_t mode,
                         uint16_t softness)
{
    // No ellipse without radii and no edge band without a width: nothing to divide by.
    if (radiusA <= 0 || radiusB <= 0 || softness == 0 || rows < 1 || cols < 1)
        return 0;
    using V = TipValues<T>;
    const auto& sqrtRatio = HypotRatios();
    const auto& falloff = Falloff();
    Noise noise(dst);
    // With a mode other than 0 or 1 this stays 0, so the edge band is written as 0 and just the
    // full interior shows.
    T last = T(0);
    const int64_t stride = SampleStride<T>(dstRowBytes);
    for (int32_t y = 0; y < rows; ++y) {
        T* out = static_cast<T*>(dst) + y * stride;
        // A sample is 16 units wide and a phase step 4, with phase 2 as the zero offset: y = 3 and
        // rowPhase = 1 give 48 + 4 = 52. Negative positions wrap here and regain their sign in the
        // casts to int32_t below.
        const uint32_t v = uint32_t(16 * y + 4 * (2 - rowPhase));
        for (int32_t x = 0; x < cols; ++x) {
            const uint32_t u = uint32_t(16 * x + 4 * (2 - colPhase));
            const int32_t p = int32_t(uint32_t(cosine) * u - uint32_t(sine) * v);
            const int32_t q = int32_t(uint32_t(cosine) * v + uint32_t(sine) * u);
            // Widening before llabs keeps the most negative int32_t valid. The quotients measure
            // the rotated position along both axes in units where 65536 is the ellipse's edge.
            const int64_t a = std::llabs(int64_t(p)) / radiusA, b = std::llabs(int64_t(q)) / radiusB;
            if (a > 65535 || b > 65535) {
                out[x] = T(0);
                continue;
            }
            const int64_t hi = std::max(a, b), lo = std::min(a, b);
            if (hi == 0) {
                out[x] = V::Full();
                continue;
            }
            // lo is at most hi, so the index runs from 0 to 256: lo = 300 and hi = 400 pick entry
            // 192. The hi == 0 exit above keeps this division valid.
            const uint64_t d = uint64_t(sqrtRatio[size_t(lo * 256 / hi)]) * uint64_t(hi);
            if (d > (1u << 30) - 1) {
                out[x] = T(0);
                continue;
            }
            // r rises from the rim inwards and passes 65535 where the soft edge ends. With
            // softness 16384, a distance d >> 14 of 57344 gives 8192 * 65536 / 16384 = 32768, and
            // 49152 gives 65536, which is full.
            const uint32_t r = ((65536u - uint32_t(d >> 14)) * 65536u) / softness;
            if (r > 65535) {
                out[x] = V::Full();
                continue;
            }
            if (mode == 0)
                last = V::Smooth(falloff[(65536 - r) >> 6], noise);
            else if (mode == 1)
                last = V::Linear(r);
            out[x] = last;
        }
        noise.Wrap();
    }
    return 0;
}

// ---- grain

uint8_t GrainNoise(int32_t y, int32_t x, int32_t seed)
{
    // Unsigned arithmetic lets negative positions wrap. The mask keeps the index within 16384
    // entries, and since nothing but position and seed enters, separately processed rectangles of
    // a canvas get matching grain.
    const uint32_t hy = uint32_t(y) * 1103515245u + 12345u, hx = uint32_t(x) * 1103515245u + 12345u;
    return DitherNoiseTable[((hx >> 3) ^ (hy >> 3) ^ uint32_t(seed)) & 16383];
}

template <class T, class Grain>
void ForEachGrainSample(void* buffer, int32_t y0, int32_t x0, int32_t rows, int32_t cols, int32_t rowBytes,
                        int32_t seed, Grain grain)
{
    const int64_t stride = SampleStride<T>(rowBytes);
    for (int32_t r = 0; r < rows; ++r) {
        T* row = static_cast<T*>(buffer) + r * stride;
        for (int32_t c = 0; c < cols; ++c)
            row[c] = grain(row[c],
                           GrainNoise(int32_t(uint32_t(y0) + uint32_t(r)), int32_t(uint32_t(x0) + uint32_t(c)), seed));
    }
}

void AddGrain8(void* buffer, int32_t y0, int32_t x0, int32_t rows, int32_t cols, int32_t rowBytes, int32_t seed,
               uint8_t amount)
{
    if (amount == 0)
        return;
    ForEachGrainSample<uint8_t>(buffer, y0, x0, rows, cols, rowBytes, seed, [amount](uint8_t v, uint32_t n) {
        // Black and white are left alone, so grain shows in the tones between them only.
        if (v == 0 || v == 255)
            return v;
        // Below 128 the sample is scaled by twice the noise; above, its distance from 255 is.
        // Either way the doubled operand is at most 254 and stays within 8 bits.
        const uint32_t g = v < 128 ? Mul8(2u * v, n) : 255 - Mul8(2u * (255u - v), n);
        if (amount == 255)
            return uint8_t(g);
        return g < v ? uint8_t(v - Mul8(v - g, amount)) : uint8_t(v + Mul8(g - v, amount));
    });
}

void AddGrain16(void* buffer, int32_t y0, int32_t x0, int32_t rows, int32_t cols, int32_t rowBytes, int32_t seed,
                uint8_t amount)
{
    if (amount == 0)
        return;
    ForEachGrainSample<uint16_t>(buffer, y0, x0, rows, cols, rowBytes, seed, [amount](uint16_t sample, uint32_t n) {
        const int32_t v = sample;
        if (v == 0 || v == 32768)
            return sample;
        const int32_t nn = int32_t(n);
        const int32_t g = v >= 16384 ? 32768 - ((32768 - v) * nn * 2 + 127) / 255 : (v * nn * 2 + 127) / 255;
        if (amount == 255)
            return uint16_t(g);
        const int32_t a = amount;
        // The step is taken from the positive distance, so the + 127 rounds alike in both
        // directions. v = 8192 with noise 128 gives g = 8224, and amount 128 then moves v by 16 to
        // 8208.
        return g < v ? uint16_t(v - ((v - g) * a + 127) / 255) : uint16_t(v + ((g - v) * a + 127) / 255);
    });
}

void AddGrain32f(float* buffer, int32_t y0, int32_t x0, int32_t rows, int32_t cols, int32_t rowBytes, int32_t seed,
                 float amount)
{
    ForEachGrainSample<float>(buffer, y0, x0, rows, cols, rowBytes, seed, [amount](float v, uint32_t n) {
        if (v == 0.0f || v == 1.0f)
            return v;
        const float scaled = float(float(n) * (1.0f / 255.0f)) * 2.0f;
        const float g = v >= 0.5f ? 1.0f - (1.0f - v) * scaled : scaled * v;
        return v + (g - v) * amount;
    });
}

}  // namespace

void FillPntgEllipseSlots()
{
    FillSlots(kPntg, {
                         {kRenderEllipseTip8Slot, &RenderEllipseTip<uint8_t>},
                         {kRenderEllipseTip16Slot, &RenderEllipseTip<uint16_t>},
                         {kRenderEllipseTip32fSlot, &RenderEllipseTip<float>},
                         {kAddGrain8Slot, &AddGrain8},
                         {kAddGrain16Slot, &AddGrain16},
                         {kAddGrain32fSlot, &AddGrain32f},
                     });
}

const uint16_t* SqrtRatioTable()
{
    return HypotRatios().data();
}

// The pointer covers 1024 entries and stays valid, as the table is a static local.
const uint16_t* TipFalloffTable()
{
    return Falloff().data();
}

}  // namespace pixelprocs::pntg
