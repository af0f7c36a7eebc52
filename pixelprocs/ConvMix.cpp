// The conv set's channel mixers and colour-corner mapping.

#include "pixelprocs/ConvColor.h"
#include "pixelprocs/ConvShared.h"
#include "pixelprocs/Registry.h"

#include <algorithm>

namespace pixelprocs::conv {

namespace {

// Full scale of the pixel type: 16-bit planes run to 32768, not 65535.
template <class T>
constexpr int32_t kOne = sizeof(T) == 1 ? 255 : 32768;

// Each output has a row of five weights in 1024ths: three for the inputs, a fourth that is not
// read here, and an offset multiplied by full scale. For 8-bit inputs 200, 100, 50 and weights
// 512, 512, 0 with offset 102, the sum is 180122 including the rounding 512, which gives 175.
template <class T>
void MixChannelsInt(const T* in0, const T* in1, const T* in2, T* out0, T* out1, T* out2, const int16_t* matrix,
                    int32_t rows, int32_t cols, int32_t inRowBytes, int32_t outRowBytes)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t y = 0; y < rows; ++y) {
        const T* in[3] = {PlaneRow(in0, y, inRowBytes), PlaneRow(in1, y, inRowBytes), PlaneRow(in2, y, inRowBytes)};
        T* out[3] = {PlaneRow(out0, y, outRowBytes), PlaneRow(out1, y, outRowBytes), PlaneRow(out2, y, outRowBytes)};
        for (int32_t x = 0; x < cols; ++x) {
            // Inputs and outputs may be the same planes: read the pixel before writing it.
            // The 16-bit sums can pass 32 bits with large weights; 64 bits keep them exact.
            const int64_t v[3] = {in[0][x], in[1][x], in[2][x]};
            for (int k = 0; k < 3; ++k) {
                const int16_t* m = matrix + 5 * k;
                const int64_t sum = m[0] * v[0] + m[1] * v[1] + m[2] * v[2] + int64_t(kOne<T>) * m[4] + 512;
                // Weights may be negative or add up to more than 1024, so the result is clamped
                // before it is narrowed to T, where it would otherwise wrap.
                out[k][x] = T(std::clamp<int64_t>(sum >> 10, 0, kOne<T>));
            }
        }
    }
}

void MixChannels32f(const float* in0, const float* in1, const float* in2, float* out0, float* out1, float* out2,
                    const int16_t* matrix, int32_t rows, int32_t cols, int32_t inRowBytes, int32_t outRowBytes)
{
    if (rows < 1 || cols < 1)
        return;
    // The offset counts in 2048ths, unlike the other weights: an offset of 1024 adds 0.5 here,
    // while the integer mixer adds full scale for it.
    float coef[3][5];
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 5; ++j)
            coef[k][j] = float(matrix[5 * k + j]) / (j == 4 ? 2048.0f : 1024.0f);
    for (int32_t y = 0; y < rows; ++y) {
        const float* in[3] = {PlaneRow(in0, y, inRowBytes), PlaneRow(in1, y, inRowBytes), PlaneRow(in2, y, inRowBytes)};
        float* out[3] = {PlaneRow(out0, y, outRowBytes), PlaneRow(out1, y, outRowBytes),
                         PlaneRow(out2, y, outRowBytes)};
        for (int32_t x = 0; x < cols; ++x) {
            // The whole pixel is copied first, so the outputs may be the input planes.
            const double v[3] = {in[0][x], in[1][x], in[2][x]};
            for (int k = 0; k < 3; ++k) {
                double sum = v[0] * coef[k][0];
                sum += v[1] * coef[k][1];
                sum += v[2] * coef[k][2];
                sum += coef[k][4];
                // Nothing is clamped, so results may lie outside 0..1.
                out[k][x] = float(sum);
            }
        }
    }
}

// Mixes the complements of four channels and complements the result. The matrix has four rows of
// five weights, and the fourth weight is used here.
template <class T>
void MixChannelsInverted(const T* in0, const T* in1, const T* in2, const T* in3, T* out0, T* out1, T* out2, T* out3,
                         const int16_t* matrix, int32_t rows, int32_t cols, int32_t inRowBytes, int32_t outRowBytes)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t y = 0; y < rows; ++y) {
        const T* in[4] = {PlaneRow(in0, y, inRowBytes), PlaneRow(in1, y, inRowBytes), PlaneRow(in2, y, inRowBytes),
                          PlaneRow(in3, y, inRowBytes)};
        T* out[4] = {PlaneRow(out0, y, outRowBytes), PlaneRow(out1, y, outRowBytes), PlaneRow(out2, y, outRowBytes),
                     PlaneRow(out3, y, outRowBytes)};
        for (int32_t x = 0; x < cols; ++x) {
            const int64_t v[4] = {in[0][x], in[1][x], in[2][x], in[3][x]};
            for (int k = 0; k < 4; ++k) {
                const int16_t* m = matrix + 5 * k;
                const int64_t total = int64_t(m[0]) + m[1] + m[2] + m[3] + m[4];
                // Equals the sum of m[j] * (one - v[j]) plus the offset times one, rearranged so
                // that full scale is multiplied once. A row with just m[0] = 1024 gives one -
                // v[0], which the next line turns back into v[0].
                const int64_t sum = kOne<T> * total - m[0] * v[0] - m[1] * v[1] - m[2] * v[2] - m[3] * v[3] + 512;
                out[k][x] = T(kOne<T> - std::clamp<int64_t>(sum >> 10, 0, kOne<T>));
            }
        }
    }
}

// ---- colour corners

struct CornerSplit {
    // The channel values in descending order.
    int32_t max, mid, min;
    // The corner reached by the largest channel alone, and the one reached by the two largest
    // together.
    int primary, secondary;
};

CornerSplit SplitByCorners(int32_t r, int32_t g, int32_t b)
{
    // When two channels are equal the choice of corner does not matter, because the weight that
    // depends on it is their difference, 0. A gray thus reports red and yellow, both with weight
    // 0.
    if (g >= b) {
        if (r < b)
            return {g, b, r, kCornerGreen, kCornerCyan};
        if (r < g)
            return {g, r, b, kCornerGreen, kCornerYellow};
        return {r, g, b, kCornerRed, kCornerYellow};
    }
    if (r < g)
        return {b, g, r, kCornerBlue, kCornerCyan};
    if (r < b)
        return {b, r, g, kCornerBlue, kCornerMagenta};
    return {r, b, g, kCornerRed, kCornerMagenta};
}

uint32_t CurveAt(const uint8_t* curve, uint32_t v)
{
    return curve[v];
}
uint32_t CurveAt(const uint16_t* curve, uint32_t v)
{
    return Curve16At(curve, v);
}
// The unnamed last argument selects the depth, so that the templates can pass T().
uint32_t MulDepth(uint32_t a, uint32_t b, uint8_t)
{
    return Mul8(a, b);
}
uint32_t MulDepth(uint32_t a, uint32_t b, uint16_t)
{
    return Mul16(a, b);
}

// Weights of the primary, secondary, white, gray and black corners; they sum
// to the depth's one.
template <class T>
void CornerWeights(const CornerSplit& s, int64_t w[5])
{
    // Black counts when the maximum is below half and white when the minimum is at or above it;
    // gray takes what is left, hence its three forms. For 8-bit values 200, 100, 50 the weights
    // are 100, 50, 0, 105 and 0, which add up to 255.
    constexpr int32_t one = kOne<T>, half = sizeof(T) == 1 ? 128 : 16384;
    w[0] = s.max - s.mid;
    w[1] = s.mid - s.min;
    w[2] = std::max(2 * s.min - one, 0);
    w[3] = s.max < half ? s.min + s.max : (s.min < half ? one + s.min - s.max : 2 * one - s.min - s.max);
    w[4] = sizeof(T) == 1 ? std::max(255 - 2 * s.max, 0) : std::max(2 * (16384 - s.max), 0);
}

template <class T>
void MapByColorCorners(const T* red, const T* green, const T* blue, const T* fourth, T* out0, T* out1, T* out2, T* out3,
                       const ColorCornerTables<T>* tables, int32_t rows, int32_t cols, int32_t inRowBytes,
                       int32_t outRowBytes)
{
    if (rows < 1 || cols < 1)
        return;
    // Without a fourth plane out3 is not touched.
    const int channels = fourth ? 4 : 3;
    for (int32_t y = 0; y < rows; ++y) {
        const T* in[4] = {PlaneRow(red, y, inRowBytes), PlaneRow(green, y, inRowBytes), PlaneRow(blue, y, inRowBytes),
                          fourth ? PlaneRow(fourth, y, inRowBytes) : nullptr};
        T* out[4] = {PlaneRow(out0, y, outRowBytes), PlaneRow(out1, y, outRowBytes), PlaneRow(out2, y, outRowBytes),
                     fourth ? PlaneRow(out3, y, outRowBytes) : nullptr};
        for (int32_t x = 0; x < cols; ++x) {
            const uint32_t v[4] = {in[0][x], in[1][x], in[2][x], fourth ? uint32_t(in[3][x]) : 0u};
            CornerSplit s = SplitByCorners(int32_t(v[0]), int32_t(v[1]), int32_t(v[2]));
            // The fourth channel scales the colour before weighting, but the corners were already
            // picked from the unscaled values. At 0 all three levels become 0 and the whole weight
            // goes to black.
            if (fourth) {
                s.max = int32_t(MulDepth(uint32_t(s.max), v[3], T()));
                s.mid = int32_t(MulDepth(uint32_t(s.mid), v[3], T()));
                s.min = int32_t(MulDepth(uint32_t(s.min), v[3], T()));
            }
            int64_t w[5];
            CornerWeights<T>(s, w);
            const int corner[5] = {s.primary, s.secondary, kCornerWhite, kCornerGray, kCornerBlack};
            for (int c = 0; c < channels; ++c) {
                int64_t sum = 0;
                // Each corner has four curves, one for each output channel, read at that channel's
                // own unscaled input. The outputs are the curves' weighted mean, so where the five
                // curves agree the result is their common value.
                for (int j = 0; j < 5; ++j)
                    sum += int64_t(CurveAt(tables->curve[4 * corner[j] + c], v[c])) * w[j];
                // Divides by the depth's full scale with rounding; at 16 bits that is a shift by
                // 15.
                out[c][x] = sizeof(T) == 1 ? T((sum + 127) / 255) : T((sum + 16384) >> 15);
            }
        }
    }
}

}  // namespace

void FillConvMixSlots()
{
    // The integer mixers and the corner mapping are entered once for each depth; the float mixer
    // has its own routine.
    FillSlots(kConv, {
                         {kMixChannels8Slot, &MixChannelsInt<uint8_t>},
                         {kMixChannels16Slot, &MixChannelsInt<uint16_t>},
                         {kMixChannels32fSlot, &MixChannels32f},
                         {kMixChannelsInverted8Slot, &MixChannelsInverted<uint8_t>},
                         {kMixChannelsInverted16Slot, &MixChannelsInverted<uint16_t>},
                         {kMapByColorCorners8Slot, &MapByColorCorners<uint8_t>},
                         {kMapByColorCorners16Slot, &MapByColorCorners<uint16_t>},
                     });
}

}  // namespace pixelprocs::conv
