#include "platform/movie/StillRows.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace platform::movie {

uint64_t ResamplerBytes(uint64_t width, uint64_t height, uint32_t fitW, uint32_t fitH)
{
    const uint64_t taps = 4 * (height / fitH + width / fitW + 2);
    return 70 * width + 16 * uint64_t(fitW) * taps;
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
    // The same filter as the movie frames' reduction, so that both roads look alike. The
    // input's chroma is taken at full width: halved, a row of odd width had its last pair
    // read a pixel past its end, which put a stray colour down the thumbnail's last column.
    scale_ = sws_getContext(int(boxW_), int(boxH), AV_PIX_FMT_RGB24, int(w), int(h), AV_PIX_FMT_BGR24,
                            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                            nullptr);
    if (!scale_)
        return AVERROR(EINVAL);
    if (boxX_ > 1 || boxY_ > 1) {
        sums_.assign(size_t(boxW_) * 3, 0);
        columns_.assign(size_t(width) * 3, 0);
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
        AddRow(rows + i * stride);
        if (++columnRows_ == kFoldRows)
            FoldColumns();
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

// Each sample's column is summed down the box's rows first, sixteen samples at a time;
// the columns are summed across each box when it is complete.
void BandResampler::AddRow(const uint8_t* p)
{
    const size_t n = size_t(width_) * 3;
    uint16_t* column = columns_.data();
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        auto* lo = reinterpret_cast<__m128i*>(column + i);
        auto* hi = reinterpret_cast<__m128i*>(column + i + 8);
        _mm_storeu_si128(lo, _mm_add_epi16(_mm_loadu_si128(lo), _mm_unpacklo_epi8(v, zero)));
        _mm_storeu_si128(hi, _mm_add_epi16(_mm_loadu_si128(hi), _mm_unpackhi_epi8(v, zero)));
    }
    for (; i < n; ++i)
        column[i] = uint16_t(column[i] + p[i]);
}

void BandResampler::FoldColumns()
{
    uint16_t* column = columns_.data();
    uint64_t* sum = sums_.data();
    for (uint32_t bx = 0; bx < boxW_; ++bx, sum += 3)
        for (uint32_t k = std::min(boxX_, width_ - bx * boxX_); k > 0; --k, column += 3) {
            sum[0] += column[0];
            sum[1] += column[1];
            sum[2] += column[2];
            column[0] = column[1] = column[2] = 0;
        }
    columnRows_ = 0;
}

int BandResampler::EmitBoxRow()
{
    FoldColumns();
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

namespace {

// Four pixels of 8-bit red, green, blue, alpha over white at once: the sums stay within
// 16 bits, and x / 255 is (x + 1 + (x >> 8)) >> 8 for every x below 65535.
void FlattenFour(const uint8_t* p, uint8_t* to)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(127);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    uint8_t out[16];
    __m128i mixed[2];
    for (int i = 0; i < 2; ++i) {
        const __m128i c = i == 0 ? _mm_unpacklo_epi8(pixels, zero) : _mm_unpackhi_epi8(pixels, zero);
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xff), 0xff);
        __m128i x = _mm_add_epi16(_mm_mullo_epi16(c, a), _mm_mullo_epi16(full, _mm_sub_epi16(full, a)));
        x = _mm_add_epi16(x, half);
        mixed[i] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(mixed[0], mixed[1]));
    for (int i = 0; i < 4; ++i)
        std::memcpy(to + 3 * i, out + 4 * i, 3);
}

// Sixteen 16-bit samples rounded to 8 bits at once: round(v / 257) is v's high byte moved
// by one where its low byte lies more than 128 above or below it.
void RoundSixteen(const uint8_t* p, uint8_t* to)
{
    const __m128i low = _mm_set1_epi16(0xff), up = _mm_set1_epi16(128), down = _mm_set1_epi16(-128);
    __m128i rounded[2];
    for (int i = 0; i < 2; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i hi = _mm_and_si128(v, low), d = _mm_sub_epi16(_mm_srli_epi16(v, 8), hi);
        rounded[i] = _mm_add_epi16(_mm_sub_epi16(hi, _mm_cmpgt_epi16(d, up)), _mm_cmplt_epi16(d, down));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(rounded[0], rounded[1]));
}

// Two pixels of 16-bit red, green, blue, alpha over white at once, in 32-bit lanes: the
// mix is 65535 squared plus 32767 less a (65535 - c), x / 65535 is (x + 1 + (x >> 16))
// >> 16 for every x it takes, and the 8-bit value is rounded as RoundSixteen rounds.
void FlattenTwoDeep(const uint8_t* p, uint8_t* to)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i c = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xff), 0xff);
    const __m128i q = _mm_xor_si128(c, _mm_set1_epi32(-1));
    const __m128i productLo = _mm_mullo_epi16(a, q), productHi = _mm_mulhi_epu16(a, q);
    const __m128i top = _mm_set1_epi32(int32_t(0xfffe8000u)), one = _mm_set1_epi32(1);
    const __m128i low = _mm_set1_epi32(0xff), up = _mm_set1_epi32(128), down = _mm_set1_epi32(-128);
    __m128i rounded[2];
    for (int i = 0; i < 2; ++i) {
        const __m128i product =
            i == 0 ? _mm_unpacklo_epi16(productLo, productHi) : _mm_unpackhi_epi16(productLo, productHi);
        const __m128i x = _mm_sub_epi32(top, product);
        const __m128i mixed = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x, one), _mm_srli_epi32(x, 16)), 16);
        const __m128i hi = _mm_srli_epi32(mixed, 8), d = _mm_sub_epi32(_mm_and_si128(mixed, low), hi);
        rounded[i] = _mm_add_epi32(_mm_sub_epi32(hi, _mm_cmpgt_epi32(d, up)), _mm_cmplt_epi32(d, down));
    }
    uint8_t out[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_packus_epi16(_mm_packs_epi32(rounded[0], rounded[1]), _mm_setzero_si128()));
    std::memcpy(to, out, 3);
    std::memcpy(to + 3, out + 4, 3);
}

}  // namespace

void FlattenRows(uint8_t* rows, size_t stride, uint32_t count, uint32_t width, RowLayout layout)
{
    if (layout == RowLayout::kRgb8)
        return;
    for (uint32_t y = 0; y < count; ++y) {
        uint8_t* row = rows + y * stride;
        uint8_t* to = row;
        if (layout == RowLayout::kRgba8) {
            const uint8_t* p = row;
            // Four pixels are read before their twelve bytes are written, at or before them.
            for (; p + 16 <= row + size_t(width) * 4; p += 16, to += 12)
                FlattenFour(p, to);
            for (; p < row + size_t(width) * 4; p += 4, to += 3)
                FlattenColor(p, to);
            continue;
        }
        // As above, each step's samples are read before its bytes are written.
        if (layout == RowLayout::kRgb16) {
            const size_t samples = size_t(width) * 3;
            size_t i = 0;
            for (; i + 16 <= samples; i += 16)
                RoundSixteen(row + 2 * i, to + i);
            for (; i < samples; ++i)
                to[i] = uint8_t(((uint32_t(row[2 * i]) << 8 | row[2 * i + 1]) + 128) / 257);
            continue;
        }
        const uint8_t* p = row;
        for (; p + 16 <= row + size_t(width) * 8; p += 16, to += 6)
            FlattenTwoDeep(p, to);
        for (; p < row + size_t(width) * 8; p += 8) {
            // c a + 65535 (65535 - a) is 65535 squared less a (65535 - c): within 32 bits.
            const uint32_t a = uint32_t(p[6]) << 8 | p[7], white = 65535 * (65535 - a) + 32767;
            for (int k = 0; k < 3; ++k) {
                const uint32_t c = ((uint32_t(p[2 * k]) << 8 | p[2 * k + 1]) * a + white) / 65535;
                *to++ = uint8_t((c + 128) / 257);
            }
        }
    }
}

}  // namespace platform::movie
