// Single-precision Lanczos weights of the vector builds and of the SSE build, written once;
// Tag keeps each build's copy apart.
#pragma once

#include <cmath>
#include <cstdint>

#include "resize/ResizeInternal.h"

namespace resize {

// LIMITED: |x| is limited to 3 (reading the two zero entries at the table's end) and the sum is
// formed as w0 + w1 + w3 + w2 + w4 + w5, as the four-wide form does; otherwise taps outside
// (-3, 3) weigh 0 and the sum runs in order.
template <class Tag, bool LIMITED>
void ResizeLanczosWeightsFloat(const float* fractions, int32_t count, float* weights, const float* table) {
    for (int32_t p = 0; p < count; ++p) {
        float w[6];
        for (int k = 0; k < 6; ++k) {
            const float x = static_cast<float>(k - 2) - fractions[p];
            float d = std::fabs(x);
            w[k] = 0.0f;
            if (LIMITED) {
                d = d < 3.0f ? d : 3.0f;
            } else if (!(x > -3.0f && x < 3.0f)) {
                continue;
            }
            const float s = d * 100.0f;
            const int j = static_cast<int>(s);
            w[k] = table[j] + (s - static_cast<float>(j)) * (table[j + 1] - table[j]);
        }
        const float sum = LIMITED ? w[0] + w[1] + w[3] + w[2] + w[4] + w[5] : w[0] + w[1] + w[2] + w[3] + w[4] + w[5];
        for (int k = 0; k < 6; ++k) weights[6 * p + k] = w[k] / sum;
    }
}

}  // namespace resize
