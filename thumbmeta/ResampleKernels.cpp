/*
 * Plain scalar loops weight source bytes along a row or down columns, gather them in 32-bit sums
 * and round once through Clamp; callers reach them through the table from GenericKernels.
 */
#include "thumbmeta/ResampleKernels.h"

namespace ThumbMetaLib::resample {
namespace {

uint8_t Clamp(int32_t sum)
{
    // Adding half of 1 << 14 rounds to nearest: 24576 (1.5) gives 32768 >> 14 = 2.
    const int32_t v = (sum + 8192) >> 14;
    return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v);
}

template <int C>
void FilterRow(const uint8_t* row, uint8_t* out, int32_t count, const int32_t* first, const uint8_t* phase,
               const int16_t* weights, int32_t taps)
{
    for (int32_t j = 0; j < count; ++j) {
        const uint8_t* at = row + int64_t(first[j]) * C;
        // Phase 3 with 4 taps starts at weights[12].
        const int16_t* w = weights + int32_t(phase[j]) * taps;
        int32_t sum[C] = {};
        for (int32_t k = 0; k < taps; ++k)
            for (int c = 0; c < C; ++c)
                sum[c] += int32_t(at[k * C + c]) * w[k];
        for (int c = 0; c < C; ++c)
            out[j * C + c] = Clamp(sum[c]);
    }
}

void FilterColumns(const uint8_t* const* rows, uint8_t* out, int32_t bytes, const int16_t* w, int32_t taps)
{
    constexpr int32_t kChunk = 256;
    int32_t sums[kChunk];
    // Chunks keep the sums in a fixed stack array: 600 bytes go as 256, 256 and 88.
    for (int32_t x0 = 0; x0 < bytes; x0 += kChunk) {
        const int32_t n = bytes - x0 < kChunk ? bytes - x0 : kChunk;
        for (int32_t x = 0; x < n; ++x)
            sums[x] = 0;
        for (int32_t k = 0; k < taps; ++k) {
            const uint8_t* r = rows[k] + x0;
            const int32_t weight = w[k];
            for (int32_t x = 0; x < n; ++x)
                sums[x] += weight * r[x];
        }
        // Clamping waits for the last tap, since a negative weight can bring an overshooting
        // partial sum back into range.
        for (int32_t x = 0; x < n; ++x)
            out[x0 + x] = Clamp(sums[x]);
    }
}

}  // namespace

const Kernels& GenericKernels()
{
    static const Kernels kernels{FilterRow<1>, FilterRow<3>, FilterRow<4>, FilterColumns};
    return kernels;
}

}  // namespace ThumbMetaLib::resample
