// SSE2 colour conversion: sixteen pixels a step in 16-bit lanes. Rounding differs from the
// table path by at most one level.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "jpeg/ColorConvert.h"
#include "jpeg/ColorConvertKernels.h"

namespace PVJPEG::impl {
namespace {

// The lane operations of the shared conversion arithmetic: eight 16-bit samples.
struct ColorLanesSSE2 {
    using V = __m128i;
    static constexpr int kLanes = 8;
    static V Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static V Set8(int8_t x) { return _mm_set1_epi8(x); }
    static V Set16(int16_t x) { return _mm_set1_epi16(x); }
    static V Adds16(V a, V b) { return _mm_adds_epi16(a, b); }
    static V Subs16(V a, V b) { return _mm_subs_epi16(a, b); }
    static V AddsUnsigned16(V a, V b) { return _mm_adds_epu16(a, b); }
    static V MulHi16(V a, V b) { return _mm_mulhi_epi16(a, b); }
    static V Max16(V a, V b) { return _mm_max_epi16(a, b); }
    // The shift is logical because Finish hands it unsigned lanes: a sample saturated at 32767
    // plus 4 is 32771, which an arithmetic shift would see as negative and turn black. Here it
    // becomes 4096.
    static V ShiftRight16By3(V a) { return _mm_srli_epi16(a, 3); }
    // The pack reads its lanes as signed and clamps to 0..255. After the shift by 3 no lane
    // exceeds 8191, so bright values clamp to 255 and never wrap.
    static V PackUnsigned16(V a, V b) { return _mm_packus_epi16(a, b); }
    // Each of the eight samples at p twice: samples 0-3 in low, 4-7 in high.
    static void Double(const int16_t* p, V& low, V& high)
    {
        const V v = Load(p);
        low = _mm_unpacklo_epi16(v, v);
        high = _mm_unpackhi_epi16(v, v);
    }
};
using ColorKernelsSSE2 = ColorKernels<ColorLanesSSE2>;
using Pixels16 = ColorKernelsSSE2::Pixels;

// Converts sixteen luma samples at y. The bias of 1024 is 128 in samples scaled by 8, so a sample
// of 0 gives (1024 + 4) >> 3 = 128. The same bytes serve all three colours.
inline Pixels16 Gray16(const int16_t* y)
{
    const __m128i bias = _mm_set1_epi16(1024);
    const __m128i g = ColorKernelsSSE2::Finish(_mm_adds_epi16(ColorLanesSSE2::Load(y), bias),
                                               _mm_adds_epi16(ColorLanesSSE2::Load(y + 8), bias));
    return Pixels16{{g, g, g, _mm_set1_epi8(-1)}};
}

// How sixteen pixels are stored: planar, four interleaved channels, or through a scatter.
class Storer {
public:
    // Picks the storing path once per row. Every early return that leaves planar_ and
    // interleaved4_ false sends the whole row through Scatter, which takes any layout.
    Storer(const RowOutput& out, bool fill) : out_(out), channels_(fill ? 4 : 3)
    {
        if (out.columnStep == 1) {
            planar_ = true;
            return;
        }
        if (out.columnStep != 4)
            return;
        // The lowest plane pointer is taken as the start of a pixel, and each channel's distance
        // from it is its byte offset. With blue first and red third, planes[0] - base is 2, so
        // order_[2] becomes 0.
        uint8_t* base = out.planes[0];
        for (int k = 1; k < channels_; ++k)
            if (out.planes[k] < base)
                base = out.planes[k];
        int used = 0;
        for (int k = 0; k < channels_; ++k) {
            const ptrdiff_t o = out.planes[k] - base;
            // Channels further apart than one pixel, or two sharing a byte, can't be written as
            // whole 4-byte pixels.
            if (o < 0 || o > 3 || (used & (1 << o)))
                return;
            used |= 1 << o;
            order_[o] = k;
        }
        // With three channels the fourth byte of each pixel keeps its value.
        if (channels_ == 3) {
            // One offset must remain for the byte to keep. Offset 0 is always taken by the lowest
            // plane, so if the unused byte precedes the colours in memory, offset 3 is the next
            // pixel's unused byte.
            const int free = 0xF & ~used;
            if (free == 0 || (free & (free - 1)) != 0)
                return;
            for (int o = 0; o < 4; ++o)
                if (free & (1 << o)) {
                    order_[o] = -1;
                    // A mask over byte o of each little-endian 32-bit pixel: o = 3 gives
                    // 0xFF000000.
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

    // Writes exactly sixteen pixels from pixel x on, and only when Fast() holds. The caller must
    // leave Reserve() further pixels in the row.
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
        // The fill channel holds 255, which would override the kept bytes in the OR below, so its
        // lane is cleared first.
        if (channels_ == 3 && layout_ != Layout::Other)
            l[3] = _mm_setzero_si128();
        // Two rounds of interleaving transpose the channels: bytes pair up as offsets 0-1 and 2-3,
        // then the pairs join into whole pixels. o[0] holds pixels 0-3 and o[3] pixels 12-15.
        const __m128i t0 = _mm_unpacklo_epi8(l[0], l[1]), t1 = _mm_unpackhi_epi8(l[0], l[1]);
        const __m128i t2 = _mm_unpacklo_epi8(l[2], l[3]), t3 = _mm_unpackhi_epi8(l[2], l[3]);
        __m128i o[4] = {_mm_unpacklo_epi16(t0, t2), _mm_unpackhi_epi16(t0, t2), _mm_unpacklo_epi16(t1, t3),
                        _mm_unpackhi_epi16(t1, t3)};
        __m128i* dst = reinterpret_cast<__m128i*>(base_ + static_cast<size_t>(x) * 4);
        for (int i = 0; i < 4; ++i) {
            // Reads the destination back so that the fourth byte of each pixel survives the
            // full-width store.
            if (channels_ == 3)
                o[i] = _mm_or_si128(o[i], _mm_and_si128(_mm_loadu_si128(dst + i), keep_));
            _mm_storeu_si128(dst + i, o[i]);
        }
    }

    // Any layout: the first n pixels through bytes.
    void Scatter(const Pixels16& px, uint32_t x, uint32_t n) const
    {
        // n may be at most 16, the size of these arrays. Only n pixels are written, so padding in
        // a short group never reaches the output.
        uint8_t bytes[4][16];
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[k]), px.c[k]);
        const int32_t cs = out_.columnStep;
        // The index is widened to a signed type before the multiplication, so a negative column
        // step works too.
        for (uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < channels_; ++k)
                out_.planes[k][static_cast<ptrdiff_t>(x + i) * cs] = bytes[k][i];
    }

private:
    // Held by reference, so the RowOutput must outlive the Storer.
    const RowOutput& out_;
    int channels_;
    bool planar_ = false;
    bool interleaved4_ = false;
    // Indexed by byte offset within a pixel, giving the channel stored there, or -1 for the byte
    // to keep.
    int order_[4] = {0, 1, 2, 3};
    enum class Layout { RGBA, BGRA, Other } layout_ = Layout::Other;
    uint8_t* base_ = nullptr;
    __m128i keep_ = _mm_setzero_si128();
};

// Converts whole groups of sixteen and returns how many pixels are done, a multiple of 16; the
// caller handles the rest. convert(x) is called only where sixteen pixels remain, so its loads
// stay within the row.
template <class Convert>
uint32_t Run(uint32_t count, bool fill, const RowOutput& out, Convert convert)
{
    const Storer storer(out, fill);
    uint32_t x = 0;
    // With a reserve of 1, a count of 32 stores one group here and leaves the second to the
    // scatter loop; a count of 33 stores both here.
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
    uint32_t x = Run(count, fill, out,
                     [&](uint32_t i) { return ColorKernelsSSE2::YCCFull(rows[0] + i, rows[1] + i, rows[2] + i); });
    if (x == count)
        return x;
    // The tail goes through a padded copy so that it is rounded like the rest of the row.
    int16_t tail[3][16] = {};
    // Fewer than sixteen samples remain, so the copy fits, and the vector loads read the padding
    // instead of running past the row.
    for (int k = 0; k < 3; ++k)
        std::memcpy(tail[k], rows[k] + x, (count - x) * sizeof(int16_t));
    Storer(out, fill).Scatter(ColorKernelsSSE2::YCCFull(tail[0], tail[1], tail[2]), x, count - x);
    return count;
}

uint32_t ConvertYCCHalfToRGBSSE2(const int16_t* const* rows, uint32_t count, bool fill, const RowOutput& out)
{
    // i is a multiple of 16, so i / 2 is exact and each step takes eight fresh chroma samples.
    uint32_t x = Run(count, fill, out, [&](uint32_t i) {
        return ColorKernelsSSE2::YCCHalf(rows[0] + i, rows[1] + i / 2, rows[2] + i / 2);
    });
    if (x == count)
        return x;
    int16_t tail[3][16] = {};
    std::memcpy(tail[0], rows[0] + x, (count - x) * sizeof(int16_t));
    // Chroma is widened by repetition, as Double does, so the full-width kernel can finish the row
    // without a seam. For a count of 21, x is 16 and the five pixels take chroma samples 8, 8, 9,
    // 9, 10.
    for (uint32_t i = 0; i < count - x; ++i) {
        tail[1][i] = rows[1][(x + i) / 2];
        tail[2][i] = rows[2][(x + i) / 2];
    }
    Storer(out, fill).Scatter(ColorKernelsSSE2::YCCFull(tail[0], tail[1], tail[2]), x, count - x);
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
