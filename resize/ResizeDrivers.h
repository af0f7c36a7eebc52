// Row drivers written once and instantiated per build over that build's kernels. A kernel set
// K is a type of the build's own namespace, so each instantiation is a distinct function
// compiled only with its build's instruction set.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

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

// The four-row window of the cubic drivers: R0..R3 hold the rows one before, at, one after and
// two after the anchor. An advance of k rows computes min(k, 4) rows, from the bottom of the
// window upwards; the roles move between the buffers, nothing is copied.
template <class Horz, class Vert>
void ResizeCubicWalk(const uint8_t* srcBytes, std::ptrdiff_t sampleSize, uint8_t* dstBytes, int32_t srcStep,
                     int32_t dstStep, int32_t height, const ResizeRowOffset* rowIndex, float* const* buffers, Horz horz,
                     Vert vert)
{
    auto row = [&](ResizeRowOffset off) { return srcBytes + off * sampleSize; };
    const ResizeRowOffset s = srcStep;
    const ResizeRowOffset first = rowIndex[0];
    horz(row(first - s), buffers[1]);
    horz(row(first), buffers[2]);
    horz(row(first + s), buffers[3]);
    float* r[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};
    const bool down = s > 0;
    auto reaches = [&](ResizeRowOffset off, ResizeRowOffset target) { return down ? off >= target : off <= target; };
    ResizeRowOffset last = down ? first - 1 : first + 1;
    for (int32_t i = 0; i < height; ++i) {
        const ResizeRowOffset off = rowIndex[i];
        if (down ? off > last : off < last) {
            float* t = r[0];
            r[0] = r[1], r[1] = r[2], r[2] = r[3], r[3] = t;
            horz(row(off + 2 * s), r[3]);
            if (reaches(off, last + 2 * s)) {
                t = r[0];
                r[0] = r[1], r[1] = r[2], r[2] = t;
                horz(row(off + s), r[2]);
                if (reaches(off, last + 3 * s)) {
                    std::swap(r[0], r[1]);
                    horz(row(off), r[1]);
                    if (reaches(off, last + 4 * s))
                        horz(row(off - s), r[0]);
                }
            }
            last = off;
        }
        vert(dstBytes + static_cast<std::ptrdiff_t>(i) * dstStep * sampleSize, i, r);
    }
}

// K provides Sample and the kernels HorzC4, HorzC3, HorzC1, Vert, VertC3in4 of the cubic kind.
template <class K>
void ResizeDriverCubicCnImpl(const void* src, void* dst, int32_t srcStep, int32_t dstStep, int32_t width,
                             int32_t height, const ResizeRowOffset* rowIndex, const int32_t* colIndex,
                             const float* rowFractions, const float* colFractions, float* buffer0, float* buffer1,
                             float* buffer2, float* buffer3, int32_t pixelStep, int32_t channels)
{
    using S = typename K::Sample;
    float* const buffers[4] = {buffer0, buffer1, buffer2, buffer3};
    auto horz = [&](const uint8_t* rowBytes, float* out) {
        const S* s = reinterpret_cast<const S*>(rowBytes);
        if (channels == 3)
            K::HorzC3(s, width, pixelStep, colIndex, colFractions, out);
        else
            K::HorzC4(s, width, colIndex, colFractions, out);
    };
    auto vert = [&](uint8_t* d, int32_t i, float* const* r) {
        S* out = reinterpret_cast<S*>(d);
        if (pixelStep == channels)
            K::Vert(out, width * channels, rowFractions[i], r[0], r[1], r[2], r[3]);
        else
            K::VertC3in4(out, width, rowFractions[i], r[0], r[1], r[2], r[3]);
    };
    ResizeCubicWalk(static_cast<const uint8_t*>(src), sizeof(S), static_cast<uint8_t*>(dst), srcStep, dstStep, height,
                    rowIndex, buffers, horz, vert);
}

template <class K>
void ResizeDriverCubicC1Impl(const void* src, void* dst, int32_t srcStep, int32_t dstStep, int32_t width,
                             int32_t height, const ResizeRowOffset* rowIndex, const int32_t* colIndex,
                             const float* rowFractions, const float* colFractions, float* buffer0, float* buffer1,
                             float* buffer2, float* buffer3, int32_t, int32_t)
{
    using S = typename K::Sample;
    float* const buffers[4] = {buffer0, buffer1, buffer2, buffer3};
    auto horz = [&](const uint8_t* rowBytes, float* out) {
        K::HorzC1(reinterpret_cast<const S*>(rowBytes), width, colIndex, colFractions, out);
    };
    auto vert = [&](uint8_t* d, int32_t i, float* const* r) {
        K::Vert(reinterpret_cast<S*>(d), width, rowFractions[i], r[0], r[1], r[2], r[3]);
    };
    ResizeCubicWalk(static_cast<const uint8_t*>(src), sizeof(S), static_cast<uint8_t*>(dst), srcStep, dstStep, height,
                    rowIndex, buffers, horz, vert);
}

// The six-row window of the Lanczos drivers: slot k holds the row two before the anchor plus k.
// Rows are numbered from the region's first row; compute(y, buffer) resamples row y. The edge
// form replicates the image's first and last rows (it is told the rows above the region and the
// rows from the region's first to the image's last); the interior form reads every row it names.
template <class Compute, class Copy, class Vert>
void ResizeLanczosWalk(int32_t srcStep, int32_t height, const ResizeRowOffset* rowIndex, float* const* buffers,
                       bool edges, int32_t topRoom, int32_t bottomExtent, bool upscaling, Compute compute, Copy copy,
                       Vert vert)
{
    const ResizeRowOffset s = srcStep;
    const ResizeRowOffset first = rowIndex[0];
    const int32_t y0 = s != 0 ? static_cast<int32_t>(first / s) : 0;
    const int32_t lastRow = bottomExtent - 1;
    if (!edges) {
        for (int k = 0; k < 5; ++k)
            compute(y0 - 2 + k, buffers[k + 1]);
    } else {
        // The first anchor is the region's first row.
        compute(0, buffers[3]);
        if (bottomExtent == 1) {
            copy(buffers[3], buffers[4]);
            copy(buffers[3], buffers[5]);
        } else if (bottomExtent == 2) {
            compute(1, buffers[4]);
            copy(buffers[4], buffers[5]);
        } else {
            compute(1, buffers[4]);
            compute(2, buffers[5]);
        }
        if (topRoom == 0) {
            copy(buffers[3], buffers[1]);
            copy(buffers[3], buffers[2]);
        } else if (topRoom == 1) {
            compute(-1, buffers[2]);
            copy(buffers[2], buffers[1]);
        } else {
            compute(-2, buffers[1]);
            compute(-1, buffers[2]);
        }
    }
    float* r[6] = {buffers[0], buffers[1], buffers[2], buffers[3], buffers[4], buffers[5]};
    const bool down = s > 0;
    auto reaches = [&](ResizeRowOffset off, ResizeRowOffset target) { return down ? off >= target : off <= target; };
    auto below = [&](int32_t y) { return edges && y > lastRow ? lastRow : y; };
    // Moves slots 1..m up by one and the old slot 0 to slot m.
    auto rotate = [&](int m) {
        float* t = r[0];
        for (int k = 0; k < m; ++k)
            r[k] = r[k + 1];
        r[m] = t;
    };
    ResizeRowOffset last = down ? first - 1 : first + 1;
    for (int32_t i = 0; i < height; ++i) {
        const ResizeRowOffset off = rowIndex[i];
        const int32_t y = s != 0 ? static_cast<int32_t>(off / s) : 0;
        if (down ? off > last : off < last) {
            rotate(5);
            if (edges && upscaling) {
                if (y + 3 > lastRow)
                    copy(r[4], r[5]);
                else
                    compute(y + 3, r[5]);
            } else {
                compute(below(y + 3), r[5]);
                if (reaches(off, last + 2 * s)) {
                    rotate(4);
                    compute(below(y + 2), r[4]);
                    if (reaches(off, last + 3 * s)) {
                        rotate(3);
                        compute(below(y + 1), r[3]);
                        if (reaches(off, last + 4 * s)) {
                            rotate(2);
                            compute(y, r[2]);
                            if (reaches(off, last + 5 * s)) {
                                rotate(1);
                                compute(y - 1, r[1]);
                                if (reaches(off, last + 6 * s))
                                    compute(y - 2, r[0]);
                            }
                        }
                    }
                }
            }
            last = off;
        }
        vert(i, r);
    }
}

// K provides Sample, the Lanczos kernels HorzC4, HorzC3, HorzC1, InteriorC4, InteriorC3,
// InteriorC1, Vert, VertC3in4, and Copy (the build's checked float row copy).
template <class K, bool CN, bool EDGES>
void ResizeLanczosRun(const void* src, void* dst, int32_t srcStep, int32_t dstStep, int32_t width, int32_t height,
                      const ResizeRowOffset* rowIndex, const int32_t* colIndex, const float* rowWeights,
                      const float* colWeights, float* const* buffers, int32_t leftRoom, int32_t topRoom,
                      int32_t rightExtent, int32_t bottomExtent, int32_t upscaling, int32_t pixelStep, int32_t channels)
{
    using S = typename K::Sample;
    const S* source = static_cast<const S*>(src);
    S* out = static_cast<S*>(dst);
    const int32_t values = CN ? width * channels : width;
    auto compute = [&](int32_t y, float* buffer) {
        const S* row = source + static_cast<std::ptrdiff_t>(y) * srcStep;
        if (!CN) {
            if (EDGES)
                K::HorzC1(row, colIndex, colWeights, buffer, width, leftRoom, rightExtent);
            else
                K::InteriorC1(row, colIndex, colWeights, buffer, width);
        } else if (channels == 3) {
            if (EDGES)
                K::HorzC3(row, pixelStep, colIndex, colWeights, buffer, width, leftRoom, rightExtent);
            else
                K::InteriorC3(row, pixelStep, colIndex, colWeights, buffer, width);
        } else {
            if (EDGES)
                K::HorzC4(row, colIndex, colWeights, buffer, width, leftRoom, rightExtent);
            else
                K::InteriorC4(row, colIndex, colWeights, buffer, width);
        }
    };
    auto copy = [&](const float* from, float* to) { K::Copy(from, to, values); };
    auto vert = [&](int32_t i, float* const* r) {
        S* d = out + static_cast<std::ptrdiff_t>(i) * dstStep;
        const float* w = rowWeights + 6 * static_cast<std::ptrdiff_t>(i);
        if (!CN || pixelStep == channels)
            K::Vert(d, values, w, r[0], r[1], r[2], r[3], r[4], r[5]);
        else
            K::VertC3in4(d, width, w, r[0], r[1], r[2], r[3], r[4], r[5]);
    };
    ResizeLanczosWalk(srcStep, height, rowIndex, buffers, EDGES, topRoom, bottomExtent, upscaling != 0, compute, copy,
                      vert);
}

template <class K, bool CN>
void ResizeDriverLanczosImpl(const void* src, void* dst, int32_t srcStep, int32_t dstStep, int32_t width,
                             int32_t height, const ResizeRowOffset* rowIndex, const int32_t* colIndex,
                             const float* rowWeights, const float* colWeights, float* const* buffers, int32_t leftRoom,
                             int32_t topRoom, int32_t rightExtent, int32_t bottomExtent, int32_t upscaling,
                             int32_t pixelStep, int32_t channels)
{
    ResizeLanczosRun<K, CN, true>(src, dst, srcStep, dstStep, width, height, rowIndex, colIndex, rowWeights, colWeights,
                                  buffers, leftRoom, topRoom, rightExtent, bottomExtent, upscaling, pixelStep,
                                  channels);
}

template <class K, bool CN>
void ResizeDriverLanczosInteriorImpl(const void* src, void* dst, int32_t srcStep, int32_t dstStep, int32_t width,
                                     int32_t height, const ResizeRowOffset* rowIndex, const int32_t* colIndex,
                                     const float* rowWeights, const float* colWeights, float* const* buffers,
                                     int32_t pixelStep, int32_t channels)
{
    ResizeLanczosRun<K, CN, false>(src, dst, srcStep, dstStep, width, height, rowIndex, colIndex, rowWeights,
                                   colWeights, buffers, 0, 0, 0, 0, 0, pixelStep, channels);
}

}  // namespace resize
