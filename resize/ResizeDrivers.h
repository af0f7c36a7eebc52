// Row drivers written once and instantiated per build over that build's kernels. A kernel set
// K is a type of the build's own namespace, so each instantiation is a distinct function
// compiled only with its build's instruction set.
#pragma once

#include <cstdint>
#include <cstring>

#include "resize/ResizeInternal.h"

namespace resize {

// Nearest neighbour: a plain copy of CHANNELS samples per destination pixel. PAIRS handles the
// columns two at a time with a one-column tail (the SSE3 loop shape); the result is the same.
// Tag is a type of the instantiating build, which keeps each build's copy apart.
template <class Tag, class Sample, int CHANNELS, bool PAIRS>
void ResizeDriverNearestImpl(const void* srcV, void* dstV, int32_t dstStep, int32_t width, int32_t height,
                             const ResizeRowOffset* rowIndex, const int32_t* colIndex, int32_t pixelStep)
{
    if (height < 1)
        return;
    const Sample* src = static_cast<const Sample*>(srcV);
    Sample* dst = static_cast<Sample*>(dstV);
    const int32_t step = CHANNELS == 1 ? 1 : CHANNELS == 4 ? 4 : pixelStep;
    for (int32_t r = 0; r < height; ++r) {
        const Sample* s = src + rowIndex[r];
        Sample* d = dst + static_cast<std::ptrdiff_t>(r) * dstStep;
        int32_t c = 0;
        if (PAIRS) {
            for (; c + 1 < width; c += 2) {
                const Sample* a = s + colIndex[c];
                const Sample* b = s + colIndex[c + 1];
                Sample* da = d + static_cast<std::ptrdiff_t>(c) * step;
                Sample* db = da + step;
                for (int k = 0; k < CHANNELS; ++k)
                    da[k] = a[k];
                for (int k = 0; k < CHANNELS; ++k)
                    db[k] = b[k];
            }
        }
        for (; c < width; ++c) {
            const Sample* a = s + colIndex[c];
            Sample* da = d + static_cast<std::ptrdiff_t>(c) * step;
            for (int k = 0; k < CHANNELS; ++k)
                da[k] = a[k];
        }
    }
}

// The two-row cache of the linear drivers. The roles of the buffers swap; nothing is copied.
// Horz(row, out) resamples one source row; Vert(dstRow, weight, top, bottom) blends two.
template <class Inter, class Horz, class Vert>
void ResizeLinearWalk(const uint8_t* srcBytes, std::ptrdiff_t sampleSize, uint8_t* dstBytes, int32_t srcStep,
                      int32_t dstStep, int32_t height, const ResizeRowOffset* rowIndex, Inter* buffer0, Inter* buffer1,
                      Horz horz, Vert vert)
{
    auto row = [&](ResizeRowOffset off) { return srcBytes + off * sampleSize; };
    Inter* top = buffer0;
    Inter* bottom = buffer1;
    horz(row(rowIndex[0]), bottom);
    const bool down = srcStep > 0;
    ResizeRowOffset last = down ? rowIndex[0] - 1 : rowIndex[0] + 1;
    for (int32_t r = 0; r < height; ++r) {
        const ResizeRowOffset off = rowIndex[r];
        if (down ? off > last : off < last) {
            Inter* t = top;
            top = bottom;
            bottom = t;
            horz(row(off + srcStep), bottom);
            if (down ? off > last + srcStep : off < last + srcStep)
                horz(row(off), top);
            last = off;
        }
        vert(dstBytes + static_cast<std::ptrdiff_t>(r) * dstStep * sampleSize, r, top, bottom);
    }
}

// A build's linear kernels of one sample type. Tag is a type of the build, which keeps the
// drivers instantiated over two builds' sets apart even where one build borrows the other's kernels.
template <class Tag, class S, class I, class W, auto H4, auto H3, auto H1, auto V, auto V34>
struct ResizeLinearSet {
    using Sample = S;
    using Inter = I;
    using ColWeight = W;
    using RowWeight = W;
    static constexpr auto HorzC4 = H4;
    static constexpr auto HorzC3 = H3;
    static constexpr auto HorzC1 = H1;
    static constexpr auto Vert = V;
    static constexpr auto VertC3in4 = V34;
};

// K provides Sample, Inter, ColWeight, RowWeight (table element) and the kernels
// HorzC4, HorzC3, HorzC1, Vert, VertC3in4.
template <class K>
void ResizeDriverLinearCnImpl(const void* src, void* dst, int32_t srcStep, int32_t dstStep, int32_t width,
                              int32_t height, const ResizeRowOffset* rowIndex, const int32_t* colIndex,
                              const void* rowWeightsV, const void* colWeightsV, void* buffer0, void* buffer1,
                              int32_t pixelStep, int32_t channels)
{
    using S = typename K::Sample;
    using I = typename K::Inter;
    const auto* colWeights = static_cast<const typename K::ColWeight*>(colWeightsV);
    const auto* rowWeights = static_cast<const typename K::RowWeight*>(rowWeightsV);
    auto horz = [&](const uint8_t* row, I* out) {
        const S* s = reinterpret_cast<const S*>(row);
        if (channels == 3)
            K::HorzC3(s, width, pixelStep, colIndex, colWeights, out);
        else
            K::HorzC4(s, width, colIndex, colWeights, out);
    };
    auto vert = [&](uint8_t* d, int32_t r, const I* top, const I* bottom) {
        S* out = reinterpret_cast<S*>(d);
        if (pixelStep == channels)
            K::Vert(out, width * channels, rowWeights[r], top, bottom);
        else
            K::VertC3in4(out, width, rowWeights[r], top, bottom);
    };
    ResizeLinearWalk(static_cast<const uint8_t*>(src), sizeof(S), static_cast<uint8_t*>(dst), srcStep, dstStep, height,
                     rowIndex, static_cast<I*>(buffer0), static_cast<I*>(buffer1), horz, vert);
}

template <class K>
void ResizeDriverLinearC1Impl(const void* src, void* dst, int32_t srcStep, int32_t dstStep, int32_t width,
                              int32_t height, const ResizeRowOffset* rowIndex, const int32_t* colIndex,
                              const void* rowWeightsV, const void* colWeightsV, void* buffer0, void* buffer1, int32_t,
                              int32_t)
{
    using S = typename K::Sample;
    using I = typename K::Inter;
    const auto* colWeights = static_cast<const typename K::ColWeight*>(colWeightsV);
    const auto* rowWeights = static_cast<const typename K::RowWeight*>(rowWeightsV);
    auto horz = [&](const uint8_t* row, I* out) {
        K::HorzC1(reinterpret_cast<const S*>(row), width, colIndex, colWeights, out);
    };
    auto vert = [&](uint8_t* d, int32_t r, const I* top, const I* bottom) {
        K::Vert(reinterpret_cast<S*>(d), width, rowWeights[r], top, bottom);
    };
    ResizeLinearWalk(static_cast<const uint8_t*>(src), sizeof(S), static_cast<uint8_t*>(dst), srcStep, dstStep, height,
                     rowIndex, static_cast<I*>(buffer0), static_cast<I*>(buffer1), horz, vert);
}

}  // namespace resize
