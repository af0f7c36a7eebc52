#include "platform/movie/StillRows.h"

#include <algorithm>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace platform::movie {

uint64_t ResamplerBytes(uint64_t width, uint64_t height, uint32_t fitW, uint32_t fitH)
{
    const uint64_t taps = 4 * (height / fitH + width / fitW + 2);
    return 64 * width + 16 * uint64_t(fitW) * taps;
}

FilePtr OpenStill(const std::string& path)
{
    return FilePtr(std::fopen(path.c_str(), "rb"), &std::fclose);
}

BandResampler::~BandResampler()
{
    sws_freeContext(scale_);
}

int BandResampler::Start(uint32_t width, uint32_t height, uint32_t size, Frame& out)
{
    uint32_t w = 0, h = 0;
    FitBox(width, height, size, w, h);
    return StartTo(width, height, w, h, out);
}

int BandResampler::StartTo(uint32_t width, uint32_t height, uint32_t w, uint32_t h, Frame& out)
{
    // A large reduction starts with box averages (swscale fails on slices fed to a
    // reduction much past twentyfold), then a bicubic reduction of about four. Each side
    // has its own: a picture far taller than wide is reduced along its height alone.
    const uint32_t factorX = width / w, factorY = height / h;
    boxX_ = factorX >= 8 ? factorX / 4 : 1;
    boxY_ = factorY >= 8 ? factorY / 4 : 1;
    width_ = width;
    height_ = height;
    boxW_ = (width + boxX_ - 1) / boxX_;
    const uint32_t boxH = (height + boxY_ - 1) / boxY_;
    // The same filter as the movie frames' reduction, so that both roads look alike.
    scale_ = sws_getContext(int(boxW_), int(boxH), AV_PIX_FMT_RGB24, int(w), int(h), AV_PIX_FMT_BGR24,
                            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!scale_)
        return AVERROR(EINVAL);
    if (boxX_ > 1 || boxY_ > 1) {
        sums_.assign(size_t(boxW_) * 3, 0);
        boxed_.assign(size_t(boxW_) * 3 * kBandRows + kScalerPadding, 0);
    }
    out_ = &out;
    out.width = w;
    out.height = h;
    out.rowBytes = w * 3;
    out.bgr.assign(size_t(out.rowBytes) * h, 0);
    return 0;
}

int BandResampler::Push(const uint8_t* rows, size_t stride, uint32_t count)
{
    if (boxX_ == 1 && boxY_ == 1)
        return Scale(rows, stride, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = rows + i * stride;
        uint64_t* sum = sums_.data();
        for (uint32_t bx = 0; bx < boxW_; ++bx, sum += 3)
            for (uint32_t k = std::min(boxX_, width_ - bx * boxX_); k > 0; --k, p += 3) {
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
            }
        ++inBox_;
        ++seen_;
        if (inBox_ < boxY_ && seen_ < height_)
            continue;
        if (const int err = EmitBoxRow())
            return err;
    }
    return 0;
}

int BandResampler::Finish()
{
    if (made_ == out_->height)
        return 0;
    *out_ = Frame();
    return AVERROR(EINVAL);
}

int BandResampler::EmitBoxRow()
{
    uint8_t* to = boxed_.data() + size_t(pending_) * boxW_ * 3;
    for (uint32_t bx = 0; bx < boxW_; ++bx) {
        const uint64_t n = uint64_t(std::min(width_, (bx + 1) * boxX_) - bx * boxX_) * inBox_;
        for (int c = 0; c < 3; ++c)
            to[size_t(bx) * 3 + c] = uint8_t((sums_[size_t(bx) * 3 + c] + n / 2) / n);
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    inBox_ = 0;
    if (++pending_ < kBandRows && seen_ < height_)
        return 0;
    const uint32_t rows = pending_;
    pending_ = 0;
    return Scale(boxed_.data(), size_t(boxW_) * 3, rows);
}

int BandResampler::Scale(const uint8_t* rows, size_t stride, uint32_t count)
{
    const uint8_t* planes[4] = {rows, nullptr, nullptr, nullptr};
    const int strides[4] = {int(stride), 0, 0, 0};
    uint8_t* dst[4] = {out_->bgr.data(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {int(out_->rowBytes), 0, 0, 0};
    const int made = sws_scale(scale_, planes, strides, int(fed_), int(count), dst, dstStrides);
    if (made < 0)
        return AVERROR(EINVAL);
    fed_ += count;
    made_ += uint32_t(made);
    return 0;
}

void FlattenRows(uint8_t* rows, size_t stride, uint32_t count, uint32_t width, RowLayout layout)
{
    if (layout == RowLayout::kRgb8)
        return;
    for (uint32_t y = 0; y < count; ++y) {
        uint8_t* row = rows + y * stride;
        uint8_t* to = row;
        if (layout == RowLayout::kRgba8) {
            for (const uint8_t* p = row; p < row + size_t(width) * 4; p += 4, to += 3)
                FlattenColor(p, to);
            continue;
        }
        for (const uint8_t* p = row; p < row + size_t(width) * 8; p += 8) {
            const uint64_t a = uint64_t(p[6]) << 8 | p[7], white = 65535 * (65535 - a) + 32767;
            for (int k = 0; k < 3; ++k) {
                const uint64_t c = ((uint64_t(p[2 * k]) << 8 | p[2 * k + 1]) * a + white) / 65535;
                *to++ = uint8_t((c * 255 + 32767) / 65535);
            }
        }
    }
}

}  // namespace platform::movie
