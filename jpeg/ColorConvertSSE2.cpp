// SSE2 colour conversion: sixteen pixels a step in 16-bit lanes. Rounding differs from the
// table path by at most one level.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "jpeg/ColorConvert.h"

namespace PVJPEG::impl {
namespace {

inline __m128i Load8(const int16_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// max(v, 0), (v + 4) >> 3, saturated to 255; two vectors of eight give sixteen bytes.
inline __m128i Finish(__m128i a, __m128i b)
{
    const __m128i zero = _mm_setzero_si128(), four = _mm_set1_epi16(4);
    a = _mm_srli_epi16(_mm_adds_epu16(_mm_max_epi16(a, zero), four), 3);
    b = _mm_srli_epi16(_mm_adds_epu16(_mm_max_epi16(b, zero), four), 3);
    return _mm_packus_epi16(a, b);
}

struct Pixels16 {
    __m128i c[4];
};

inline void YCC8(__m128i y, __m128i cb, __m128i cr, __m128i& r, __m128i& g, __m128i& b)
{
    const __m128i yy = _mm_adds_epi16(y, _mm_set1_epi16(1024));
    // 1.402 = 1 + 0x66E9/65536; 1.772 = 2 + (int16)0xC5A2/65536;
    // 0.71414 = 1 + (int16)0xB6D2/65536; 0.34414 = 0x581A/65536.
    r = _mm_adds_epi16(_mm_adds_epi16(yy, cr), _mm_mulhi_epi16(cr, _mm_set1_epi16(0x66E9)));
    const __m128i crG = _mm_adds_epi16(cr, _mm_mulhi_epi16(cr, _mm_set1_epi16(static_cast<int16_t>(0xB6D2))));
    g = _mm_subs_epi16(_mm_subs_epi16(yy, _mm_mulhi_epi16(cb, _mm_set1_epi16(0x581A))), crG);
    b = _mm_adds_epi16(_mm_adds_epi16(yy, _mm_adds_epi16(cb, cb)),
                       _mm_mulhi_epi16(cb, _mm_set1_epi16(static_cast<int16_t>(0xC5A2))));
}

inline Pixels16 YCC16(const int16_t* y, const int16_t* cb, const int16_t* cr)
{
    __m128i r0, g0, b0, r1, g1, b1;
    YCC8(Load8(y), Load8(cb), Load8(cr), r0, g0, b0);
    YCC8(Load8(y + 8), Load8(cb + 8), Load8(cr + 8), r1, g1, b1);
    return Pixels16{{Finish(r0, r1), Finish(g0, g1), Finish(b0, b1), _mm_set1_epi8(-1)}};
}

// Chroma at half width (4:2:0, 4:2:2): eight chroma samples serve sixteen pixels.
inline Pixels16 YCC16Half(const int16_t* y, const int16_t* cb, const int16_t* cr)
{
    const __m128i b = Load8(cb), r = Load8(cr);
    __m128i r0, g0, b0, r1, g1, b1;
    YCC8(Load8(y), _mm_unpacklo_epi16(b, b), _mm_unpacklo_epi16(r, r), r0, g0, b0);
    YCC8(Load8(y + 8), _mm_unpackhi_epi16(b, b), _mm_unpackhi_epi16(r, r), r1, g1, b1);
    return Pixels16{{Finish(r0, r1), Finish(g0, g1), Finish(b0, b1), _mm_set1_epi8(-1)}};
}

inline Pixels16 Gray16(const int16_t* y)
{
    const __m128i bias = _mm_set1_epi16(1024);
    const __m128i g = Finish(_mm_adds_epi16(Load8(y), bias), _mm_adds_epi16(Load8(y + 8), bias));
    return Pixels16{{g, g, g, _mm_set1_epi8(-1)}};
}

// How sixteen pixels are stored: planar, four interleaved channels, or through a scatter.
class Storer {
public:
    Storer(const RowOutput& out, bool fill) : out_(out), channels_(fill ? 4 : 3)
    {
        if (out.columnStep == 1) {
            planar_ = true;
            return;
        }
        if (out.columnStep != 4)
            return;
        uint8_t* base = out.planes[0];
        for (int k = 1; k < channels_; ++k)
            if (out.planes[k] < base)
                base = out.planes[k];
        int used = 0;
        for (int k = 0; k < channels_; ++k) {
            const ptrdiff_t o = out.planes[k] - base;
            if (o < 0 || o > 3 || (used & (1 << o)))
                return;
            used |= 1 << o;
            order_[o] = k;
        }
        // With three channels the fourth byte of each pixel keeps its value.
        if (channels_ == 3) {
            const int free = 0xF & ~used;
            if (free == 0 || (free & (free - 1)) != 0)
                return;
            for (int o = 0; o < 4; ++o)
                if (free & (1 << o)) {
                    order_[o] = -1;
                    keep_ = _mm_set1_epi32(static_cast<int32_t>(0xFFu << (8 * o)));
                }
        }
        base_ = base;
        interleaved4_ = true;
        // The common orders get fixed lane moves; others pick lanes through order_.
        if (order_[0] == 0 && order_[1] == 1 && order_[2] == 2 && (channels_ == 4 ? order_[3] == 3 : order_[3] < 0))
            layout_ = Layout::RGBA;
        else if (order_[0] == 2 && order_[1] == 1 && order_[2] == 0 &&
                 (channels_ == 4 ? order_[3] == 3 : order_[3] < 0))
            layout_ = Layout::BGRA;
    }

    bool Fast() const { return planar_ || interleaved4_; }
    // The kept byte may belong to the pixel after the sixteen, so the last group of a row
    // with three channels goes through the scatter.
    uint32_t Reserve() const { return interleaved4_ && channels_ == 3 ? 1 : 0; }

    void Store(const Pixels16& px, uint32_t x) const
    {
        if (planar_) {
            for (int k = 0; k < channels_; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out_.planes[k] + x), px.c[k]);
            return;
        }
        __m128i l[4];
        if (layout_ == Layout::RGBA) {
            l[0] = px.c[0], l[1] = px.c[1], l[2] = px.c[2], l[3] = px.c[3];
        } else if (layout_ == Layout::BGRA) {
            l[0] = px.c[2], l[1] = px.c[1], l[2] = px.c[0], l[3] = px.c[3];
        } else {
            for (int o = 0; o < 4; ++o)
                l[o] = order_[o] < 0 ? _mm_setzero_si128() : px.c[order_[o]];
        }
        if (channels_ == 3 && layout_ != Layout::Other)
            l[3] = _mm_setzero_si128();
        const __m128i t0 = _mm_unpacklo_epi8(l[0], l[1]), t1 = _mm_unpackhi_epi8(l[0], l[1]);
        const __m128i t2 = _mm_unpacklo_epi8(l[2], l[3]), t3 = _mm_unpackhi_epi8(l[2], l[3]);
        __m128i o[4] = {_mm_unpacklo_epi16(t0, t2), _mm_unpackhi_epi16(t0, t2), _mm_unpacklo_epi16(t1, t3),
                        _mm_unpackhi_epi16(t1, t3)};
        __m128i* dst = reinterpret_cast<__m128i*>(base_ + static_cast<size_t>(x) * 4);
        for (int i = 0; i < 4; ++i) {
            if (channels_ == 3)
                o[i] = _mm_or_si128(o[i], _mm_and_si128(_mm_loadu_si128(dst + i), keep_));
            _mm_storeu_si128(dst + i, o[i]);
        }
    }

    // Any layout: the first n pixels through bytes.
    void Scatter(const Pixels16& px, uint32_t x, uint32_t n) const
    {
        uint8_t bytes[4][16];
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[k]), px.c[k]);
        const int32_t cs = out_.columnStep;
        for (uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < channels_; ++k)
                out_.planes[k][static_cast<ptrdiff_t>(x + i) * cs] = bytes[k][i];
    }

private:
    const RowOutput& out_;
    int channels_;
    bool planar_ = false;
    bool interleaved4_ = false;
    int order_[4] = {0, 1, 2, 3};
    enum class Layout { RGBA, BGRA, Other } layout_ = Layout::Other;
    uint8_t* base_ = nullptr;
    __m128i keep_ = _mm_setzero_si128();
};

template <class Convert>
uint32_t Run(uint32_t count, bool fill, const RowOutput& out, Convert convert)
{
    const Storer storer(out, fill);
    uint32_t x = 0;
    if (storer.Fast())
        for (; x + 16 + storer.Reserve() <= count; x += 16)
            storer.Store(convert(x), x);
    for (; x + 16 <= count; x += 16)
        storer.Scatter(convert(x), x, 16);
    return x;
}

}  // namespace

uint32_t ConvertYCCToRGBSSE2(const int16_t* const* rows, uint32_t count, bool fill, const RowOutput& out)
{
    uint32_t x = Run(count, fill, out, [&](uint32_t i) { return YCC16(rows[0] + i, rows[1] + i, rows[2] + i); });
    if (x == count)
        return x;
    // The tail goes through a padded copy so that it is rounded like the rest of the row.
    int16_t tail[3][16] = {};
    for (int k = 0; k < 3; ++k)
        std::memcpy(tail[k], rows[k] + x, (count - x) * sizeof(int16_t));
    Storer(out, fill).Scatter(YCC16(tail[0], tail[1], tail[2]), x, count - x);
    return count;
}

uint32_t ConvertYCCHalfToRGBSSE2(const int16_t* const* rows, uint32_t count, bool fill, const RowOutput& out)
{
    uint32_t x =
        Run(count, fill, out, [&](uint32_t i) { return YCC16Half(rows[0] + i, rows[1] + i / 2, rows[2] + i / 2); });
    if (x == count)
        return x;
    int16_t tail[3][16] = {};
    std::memcpy(tail[0], rows[0] + x, (count - x) * sizeof(int16_t));
    for (uint32_t i = 0; i < count - x; ++i) {
        tail[1][i] = rows[1][(x + i) / 2];
        tail[2][i] = rows[2][(x + i) / 2];
    }
    Storer(out, fill).Scatter(YCC16(tail[0], tail[1], tail[2]), x, count - x);
    return count;
}

uint32_t ConvertGrayToRGBSSE2(const int16_t* y, uint32_t count, bool fill, const RowOutput& out)
{
    uint32_t x = Run(count, fill, out, [&](uint32_t i) { return Gray16(y + i); });
    if (x == count)
        return x;
    int16_t tail[16] = {};
    std::memcpy(tail, y + x, (count - x) * sizeof(int16_t));
    Storer(out, fill).Scatter(Gray16(tail), x, count - x);
    return count;
}

}  // namespace PVJPEG::impl
