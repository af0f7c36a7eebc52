// AVX2 colour conversion: the SSE2 routines' 16-bit steps on thirty-two pixels a step.
//
// This unit is built with AVX2 code generation: it calls no inline function of a shared header,
// so that no AVX2 copy of one can be picked by the linker for the other units.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "jpeg/color_convert.h"

namespace PVJPEG::impl {
namespace {

// Unaligned load, so callers may pass any sample position in a row, but all sixteen samples must
// be readable.
inline __m256i Load16(const int16_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// max(v, 0), (v + 4) >> 3, saturated to 255. The bytes come out as pixels 0-7, 16-23, 8-15,
// 24-31 of a (pixels 0-15) and b (pixels 16-31).
inline __m256i Finish(__m256i a, __m256i b)
{
    // The samples carry three fraction bits, so adding 4 rounds to nearest: 1140 gives 1144 >> 3 =
    // 143. Once negatives are clamped, the unsigned add and logical shift keep a sum above 32767
    // positive, and the pack then limits it to 255.
    const __m256i zero = _mm256_setzero_si256(), four = _mm256_set1_epi16(4);
    a = _mm256_srli_epi16(_mm256_adds_epu16(_mm256_max_epi16(a, zero), four), 3);
    b = _mm256_srli_epi16(_mm256_adds_epu16(_mm256_max_epi16(b, zero), four), 3);
    return _mm256_packus_epi16(a, b);
}

// Channels 0, 1 and 2 are red, green and blue and 3 is a constant 255; StoreLayout's order entries
// index this array.
struct Pixels32 {
    __m256i c[4];  // per channel, bytes in Finish's order
};

// Sixteen pixels. Luma and chroma are centred on zero in eighths of a level, and every add
// saturates so that extreme samples clamp instead of wrapping.
inline void YCC16(__m256i y, __m256i cb, __m256i cr, __m256i& r, __m256i& g, __m256i& b)
{
    // 1024 is 128 levels in eighths and undoes the level shift.
    const __m256i yy = _mm256_adds_epi16(y, _mm256_set1_epi16(1024));
    // The high half of a signed product can only scale by factors in [-0.5, 0.5), so the whole
    // part of 1.402 is a plain add and 0x66E9 / 65536 supplies 0.402. For y = 0, cr = 80: 1024 +
    // 80 + 32 = 1136, which Finish turns into 142.
    r = _mm256_adds_epi16(_mm256_adds_epi16(yy, cr), _mm256_mulhi_epi16(cr, _mm256_set1_epi16(0x66E9)));
    // 0xB6D2 is negative as a signed word, about -0.286, so this is 0.714 times cr.
    const __m256i crG = _mm256_adds_epi16(cr, _mm256_mulhi_epi16(cr, _mm256_set1_epi16(static_cast<int16_t>(0xB6D2))));
    g = _mm256_subs_epi16(_mm256_subs_epi16(yy, _mm256_mulhi_epi16(cb, _mm256_set1_epi16(0x581A))), crG);
    // Blue needs 1.772 times cb: twice cb, less about 0.228 of it through the negative 0xC5A2.
    b = _mm256_adds_epi16(_mm256_adds_epi16(yy, _mm256_adds_epi16(cb, cb)),
                          _mm256_mulhi_epi16(cb, _mm256_set1_epi16(static_cast<int16_t>(0xC5A2))));
}

inline Pixels32 YCC32(const int16_t* y, const int16_t* cb, const int16_t* cr)
{
    __m256i r0, g0, b0, r1, g1, b1;
    YCC16(Load16(y), Load16(cb), Load16(cr), r0, g0, b0);
    YCC16(Load16(y + 16), Load16(cb + 16), Load16(cr + 16), r1, g1, b1);
    return Pixels32{{Finish(r0, r1), Finish(g0, g1), Finish(b0, b1), _mm256_set1_epi8(-1)}};
}

// Chroma at half width: sixteen chroma samples serve thirty-two pixels.
inline Pixels32 YCC32Half(const int16_t* y, const int16_t* cb, const int16_t* cr)
{
    // Quarters 0, 2, 1, 3, so that in-half unpacking doubles samples 0-7 and then 8-15.
    const __m256i b = _mm256_permute4x64_epi64(Load16(cb), 0xD8), r = _mm256_permute4x64_epi64(Load16(cr), 0xD8);
    __m256i r0, g0, b0, r1, g1, b1;
    // Unpacking a register with itself repeats each chroma sample for two neighbouring pixels; the
    // low halves serve pixels 0-15, the high halves 16-31.
    YCC16(Load16(y), _mm256_unpacklo_epi16(b, b), _mm256_unpacklo_epi16(r, r), r0, g0, b0);
    YCC16(Load16(y + 16), _mm256_unpackhi_epi16(b, b), _mm256_unpackhi_epi16(r, r), r1, g1, b1);
    return Pixels32{{Finish(r0, r1), Finish(g0, g1), Finish(b0, b1), _mm256_set1_epi8(-1)}};
}

// Swaps the two middle quarters, turning Finish's 0-7, 16-23, 8-15, 24-31 into ascending pixels.
inline __m256i InOrder(__m256i v)
{
    return _mm256_permute4x64_epi64(v, 0xD8);
}

// Writes converted groups in the caller's layout. It keeps references only, so layout and output
// must outlive it.
class Storer {
public:
    Storer(const StoreLayout& layout, const RowOutput& out) : fLayout(layout), fOut(out)
    {
        // The two common channel orders are recognised once here, sparing Store the per-channel
        // lookup for each group.
        const auto& o = layout.order;
        if (o[0] == 0 && o[1] == 1 && o[2] == 2 && (layout.channels == 4 ? o[3] == 3 : o[3] < 0))
            fFixed = Fixed::RGBA;
        else if (o[0] == 2 && o[1] == 1 && o[2] == 0 && (layout.channels == 4 ? o[3] == 3 : o[3] < 0))
            fFixed = Fixed::BGRA;
    }

    // Groups of thirty-two that go through Store.
    uint32_t StoredUpTo(uint32_t count) const
    {
        if (fLayout.kind == StoreLayout::Kind::Scatter)
            return 0;
        // Store touches all four bytes of every packed pixel, Scatter only the channels' own. With
        // reserveLast the final pixel is left to Scatter: 64 pixels give 63 & ~31 = 32 stored, and
        // the other 32 are scattered. The count test keeps zero from wrapping.
        const uint32_t usable = fLayout.reserveLast && count > 0 ? count - 1 : count;
        return usable & ~31u;
    }

    [[gnu::always_inline]] void Store(const Pixels32& px, uint32_t x) const
    {
        if (fLayout.kind == StoreLayout::Kind::Planar) {
            for (int k = 0; k < fLayout.channels; ++k)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(fOut.planes[k] + x), InOrder(px.c[k]));
            return;
        }
        const __m256i zero = _mm256_setzero_si256();
        __m256i l[4];
        if (fFixed == Fixed::RGBA) {
            l[0] = px.c[0], l[1] = px.c[1], l[2] = px.c[2], l[3] = px.c[3];
        } else if (fFixed == Fixed::BGRA) {
            l[0] = px.c[2], l[1] = px.c[1], l[2] = px.c[0], l[3] = px.c[3];
        } else {
#pragma GCC unroll 8
            for (int o = 0; o < 4; ++o)
                l[o] = fLayout.order[o] < 0 ? zero : px.c[fLayout.order[o]];
        }
        // The fixed orders put 255 in the fourth byte; it must be zero here, or it would swamp the
        // destination bits merged in below.
        if (fLayout.channels == 3)
#pragma GCC unroll 8
            for (int o = 0; o < 4; ++o)
                if (fLayout.order[o] < 0)
                    l[o] = zero;
        // With Finish's byte order: t0 holds pixels 0-7 | 8-15, t1 16-23 | 24-31 (byte pairs);
        // o0 pixels 0-3 | 8-11, o1 4-7 | 12-15, o2 16-19 | 24-27, o3 20-23 | 28-31.
        const __m256i t0 = _mm256_unpacklo_epi8(l[0], l[1]), t1 = _mm256_unpackhi_epi8(l[0], l[1]);
        const __m256i t2 = _mm256_unpacklo_epi8(l[2], l[3]), t3 = _mm256_unpackhi_epi8(l[2], l[3]);
        const __m256i o0 = _mm256_unpacklo_epi16(t0, t2), o1 = _mm256_unpackhi_epi16(t0, t2);
        const __m256i o2 = _mm256_unpacklo_epi16(t1, t3), o3 = _mm256_unpackhi_epi16(t1, t3);
        // The unpacks work within 128-bit lanes, so the lanes are paired up again to give pixels
        // 0-7, 8-15, 16-23 and 24-31.
        __m256i v[4] = {_mm256_permute2x128_si256(o0, o1, 0x20), _mm256_permute2x128_si256(o0, o1, 0x31),
                        _mm256_permute2x128_si256(o2, o3, 0x20), _mm256_permute2x128_si256(o2, o3, 0x31)};
        __m256i* dst = reinterpret_cast<__m256i*>(fOut.planes[fLayout.firstPlane] + static_cast<size_t>(x) * 4);
        const __m256i keep = _mm256_set1_epi32(static_cast<int32_t>(fLayout.keep));
#pragma GCC unroll 8
        for (int i = 0; i < 4; ++i) {
            // With three channels, the destination bits selected by keep survive the four-byte
            // write.
            if (fLayout.channels == 3)
                v[i] = _mm256_or_si256(v[i], _mm256_and_si256(_mm256_loadu_si256(dst + i), keep));
            _mm256_storeu_si256(dst + i, v[i]);
        }
    }

    // Any layout: the first n pixels through bytes.
    void Scatter(const Pixels32& px, uint32_t x, uint32_t n) const
    {
        uint8_t bytes[4][32];
#pragma GCC unroll 8
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes[k]), InOrder(px.c[k]));
        // Each channel has its own base pointer and a shared signed step, which covers layouts
        // Store cannot write.
        const ptrdiff_t cs = fOut.columnStep;
        for (uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < fLayout.channels; ++k)
                fOut.planes[k][static_cast<ptrdiff_t>(x + i) * cs] = bytes[k][i];
    }

private:
    const StoreLayout& fLayout;
    const RowOutput& fOut;
    enum class Fixed { RGBA, BGRA, None } fFixed = Fixed::None;
};

// Whole groups through the storer, the rest (fewer than 32 + 1) from a padded copy so that
// every pixel is computed the same way.
template <class Convert, class Tail>
void Run(uint32_t count, const StoreLayout& layout, const RowOutput& out, Convert convert, Tail tail)
{
    const Storer storer(layout, out);
    const uint32_t stored = storer.StoredUpTo(count);
    uint32_t x = 0;
    for (; x < stored; x += 32)
        storer.Store(convert(x), x);
    // For a scatter layout nothing was stored, so this loop handles the entire row, 32 pixels at a
    // time.
    while (x < count) {
        const uint32_t n = count - x < 32 ? count - x : 32;
        storer.Scatter(tail(x, n), x, n);
        x += n;
    }
}

}  // namespace

// Chroma at full width: each of the three rows must hold count samples. The processor must support
// AVX2.
void ConvertYCCToRGBAVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out)
{
    Run(
        count, layout, out, [&](uint32_t i) { return YCC32(rows[0] + i, rows[1] + i, rows[2] + i); },
        [&](uint32_t x, uint32_t n) {
            // Full vectors are loaded even for a short tail; the zeroed copy keeps those loads
            // inside valid memory, and Scatter drops the surplus pixels.
            alignas(32) int16_t tail[3][32] = {};
#pragma GCC unroll 8
            for (int k = 0; k < 3; ++k)
                std::memcpy(tail[k], rows[k] + x, n * sizeof(int16_t));
            return YCC32(tail[0], tail[1], tail[2]);
        });
}

// Each chroma row must hold (count + 1) / 2 samples; whole groups start at multiples of 32, so i /
// 2 is exact.
void ConvertYCCHalfToRGBAVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout,
                             const RowOutput& out)
{
    Run(
        count, layout, out, [&](uint32_t i) { return YCC32Half(rows[0] + i, rows[1] + i / 2, rows[2] + i / 2); },
        [&](uint32_t x, uint32_t n) {
            alignas(32) int16_t tail[3][32] = {};
            std::memcpy(tail[0], rows[0] + x, n * sizeof(int16_t));
            // The tail repeats chroma by index, as the unpacking does for whole groups, so the
            // full-width conversion gives identical pixels. For count = 35, pixels 32 to 34 take
            // chroma samples 16, 16 and 17.
            for (uint32_t i = 0; i < n; ++i) {
                tail[1][i] = rows[1][(x + i) / 2];
                tail[2][i] = rows[2][(x + i) / 2];
            }
            return YCC32(tail[0], tail[1], tail[2]);
        });
}

}  // namespace PVJPEG::impl
