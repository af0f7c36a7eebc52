// AVX2 colour conversion: the SSE2 routines' 16-bit steps on thirty-two pixels a step.
//
// This unit is built with AVX2 code generation: it instantiates the shared arithmetic only over
// its own lane type and calls no other inline function of a shared header, so that no AVX2 copy
// of one can be picked by the linker for the other units.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "jpeg/ColorConvert.h"
#include "jpeg/ColorConvertKernels.h"

namespace PVJPEG::impl {
namespace {

inline __m256i Load16(const int16_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The lane operations of the shared conversion arithmetic: sixteen 16-bit samples. Packing works
// within 128-bit halves, so the bytes of Finish come out as pixels 0-7, 16-23, 8-15, 24-31 of its
// first (pixels 0-15) and second (pixels 16-31) vector.
struct ColorLanesAVX2 {
    using V = __m256i;
    static constexpr int kLanes = 16;
    static V Load(const int16_t* p) { return Load16(p); }
    static V Set8(int8_t x) { return _mm256_set1_epi8(x); }
    static V Set16(int16_t x) { return _mm256_set1_epi16(x); }
    static V Adds16(V a, V b) { return _mm256_adds_epi16(a, b); }
    static V Subs16(V a, V b) { return _mm256_subs_epi16(a, b); }
    static V AddsUnsigned16(V a, V b) { return _mm256_adds_epu16(a, b); }
    static V MulHi16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    static V Max16(V a, V b) { return _mm256_max_epi16(a, b); }
    static V ShiftRight16By3(V a) { return _mm256_srli_epi16(a, 3); }
    static V PackUnsigned16(V a, V b) { return _mm256_packus_epi16(a, b); }
    // Each of the sixteen samples at p twice: samples 0-7 in low, 8-15 in high. Quarters 0, 2, 1,
    // 3 first, so that in-half unpacking doubles samples 0-7 and then 8-15.
    static void Double(const int16_t* p, V& low, V& high)
    {
        const V v = _mm256_permute4x64_epi64(Load16(p), 0xD8);
        low = _mm256_unpacklo_epi16(v, v);
        high = _mm256_unpackhi_epi16(v, v);
    }
};
using ColorKernelsAVX2 = ColorKernels<ColorLanesAVX2>;
using Pixels32 = ColorKernelsAVX2::Pixels;  // per channel, bytes in Finish's order

// (s + 4) >> 3 + 128 clamped to 0..255, as 16-bit lanes: the level of grey and uncorrected
// channels. (s + 1024 + 4) >> 3 is the same value; saturation and the clamp agree at both ends.
inline __m256i Level16(const int16_t* p)
{
    const __m256i v = _mm256_max_epi16(_mm256_adds_epi16(Load16(p), _mm256_set1_epi16(1024)), _mm256_setzero_si256());
    return _mm256_min_epi16(_mm256_srli_epi16(_mm256_adds_epu16(v, _mm256_set1_epi16(4)), 3), _mm256_set1_epi16(255));
}

inline __m256i Level32(const int16_t* p)
{
    return _mm256_packus_epi16(Level16(p), Level16(p + 16));
}

// The levels of n channels (1: one channel three times, grey); channel 3 is 255 unless given.
template <int n>
inline Pixels32 Levels32(const int16_t* const* rows, uint32_t x)
{
    Pixels32 px;
    if (n == 1) {
        px.c[0] = px.c[1] = px.c[2] = Level32(rows[0] + x);
    } else {
        for (int k = 0; k < 3; ++k)
            px.c[k] = Level32(rows[k] + x);
    }
    px.c[3] = n == 4 ? Level32(rows[3] + x) : _mm256_set1_epi8(-1);
    return px;
}

// v * k / 255 truncated, for levels v and k: (x + (x >> 8) + 1) >> 8 is x / 255 for every
// product of two levels.
inline __m256i ScaleByK16(__m256i v, __m256i k)
{
    const __m256i x = _mm256_mullo_epi16(v, k);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), _mm256_set1_epi16(1)), 8);
}

inline Pixels32 CMYKToRGB32(const int16_t* const* rows, uint32_t x)
{
    const __m256i k0 = Level16(rows[3] + x), k1 = Level16(rows[3] + x + 16);
    Pixels32 px;
    for (int c = 0; c < 3; ++c)
        px.c[c] = _mm256_packus_epi16(ScaleByK16(Level16(rows[c] + x), k0), ScaleByK16(Level16(rows[c] + x + 16), k1));
    px.c[3] = _mm256_set1_epi8(-1);
    return px;
}

// The table path's YCbCr arithmetic in 32-bit lanes, eight pixels: R, G and B unclamped, as
// (Y' + product + rounding) >> 19 with the tables' products formed here.
struct RGB8 {
    __m256i r, g, b;
};

inline __m256i Samples8(const int16_t* p)
{
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

inline __m256i Clamp32(__m256i v, int lo, int hi)
{
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(lo)), _mm256_set1_epi32(hi));
}

inline RGB8 YCCExact8(const int16_t* y, const int16_t* cb, const int16_t* cr)
{
    const __m256i yy =
        _mm256_slli_epi32(_mm256_add_epi32(Clamp32(Samples8(y), -8192, 8191), _mm256_set1_epi32(1024)), 16);
    const __m256i b = Clamp32(Samples8(cb), -1344, 1336), r = Clamp32(Samples8(cr), -1344, 1336);
    const __m256i round = _mm256_set1_epi32(0x40000);
    RGB8 c;
    c.r = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(yy, _mm256_mullo_epi32(r, _mm256_set1_epi32(91881))), round), 19);
    c.g = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(yy, _mm256_mullo_epi32(r, _mm256_set1_epi32(46802))),
                                          _mm256_mullo_epi32(b, _mm256_set1_epi32(22554))),
                         _mm256_set1_epi32(0x3FD00)),
        19);
    c.b = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(yy, _mm256_mullo_epi32(b, _mm256_set1_epi32(116130))), round), 19);
    return c;
}

// The level of eight K samples in 32-bit lanes.
inline __m256i Level8(const int16_t* p)
{
    const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(Samples8(p), _mm256_set1_epi32(4)), 3);
    return Clamp32(_mm256_add_epi32(v, _mm256_set1_epi32(128)), 0, 255);
}

// min(K, (255 - v) * K / 255) clamped, the division truncating toward zero: the products stay
// far inside a float's exact integers and a quotient that is not whole lies at least 1/255 from
// one, so the float quotient truncates to the integer one.
inline __m256i YCCKChannel8(__m256i v, __m256i k)
{
    const __m256i n = _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_set1_epi32(255), v), k);
    const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(255.0f)));
    return Clamp32(_mm256_min_epi32(q, k), 0, 255);
}

// Four groups of eight 32-bit values (pixels 0-7, 8-15, 16-23, 24-31), each 0..255, as bytes in
// Finish's order.
inline __m256i Pack32(__m256i a, __m256i b, __m256i c, __m256i d)
{
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7));
}

// YCCK to RGB (toRGB) or to CMYK.
template <bool toRGB>
inline Pixels32 YCCK32(const int16_t* const* rows, uint32_t x)
{
    __m256i ch[4][4];
    for (int g = 0; g < 4; ++g) {
        const uint32_t i = x + 8 * g;
        const RGB8 c = YCCExact8(rows[0] + i, rows[1] + i, rows[2] + i);
        const __m256i k = Level8(rows[3] + i);
        if (toRGB) {
            ch[0][g] = YCCKChannel8(c.r, k);
            ch[1][g] = YCCKChannel8(c.g, k);
            ch[2][g] = YCCKChannel8(c.b, k);
        } else {
            const __m256i full = _mm256_set1_epi32(255);
            ch[0][g] = _mm256_sub_epi32(full, Clamp32(c.r, 0, 255));
            ch[1][g] = _mm256_sub_epi32(full, Clamp32(c.g, 0, 255));
            ch[2][g] = _mm256_sub_epi32(full, Clamp32(c.b, 0, 255));
            ch[3][g] = k;
        }
    }
    Pixels32 px;
    for (int k = 0; k < 3; ++k)
        px.c[k] = Pack32(ch[k][0], ch[k][1], ch[k][2], ch[k][3]);
    px.c[3] = toRGB ? _mm256_set1_epi8(-1) : Pack32(ch[3][0], ch[3][1], ch[3][2], ch[3][3]);
    return px;
}

inline __m256i InOrder(__m256i v)
{
    return _mm256_permute4x64_epi64(v, 0xD8);
}

class Storer {
public:
    Storer(const StoreLayout& layout, const RowOutput& out) : layout_(layout), out_(out)
    {
        const auto& o = layout.order;
        if (o[0] == 0 && o[1] == 1 && o[2] == 2 && (layout.channels == 4 ? o[3] == 3 : o[3] < 0))
            fixed_ = Fixed::RGBA;
        else if (o[0] == 2 && o[1] == 1 && o[2] == 0 && (layout.channels == 4 ? o[3] == 3 : o[3] < 0))
            fixed_ = Fixed::BGRA;
    }

    // Groups of thirty-two that go through Store.
    uint32_t StoredUpTo(uint32_t count) const
    {
        if (layout_.kind == StoreLayout::Kind::Scatter)
            return 0;
        const uint32_t usable = layout_.reserveLast && count > 0 ? count - 1 : count;
        return usable & ~31u;
    }

    [[gnu::always_inline]] void Store(const Pixels32& px, uint32_t x) const
    {
        if (layout_.kind == StoreLayout::Kind::Planar) {
            for (int k = 0; k < layout_.channels; ++k)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_.planes[k] + x), InOrder(px.c[k]));
            return;
        }
        const __m256i zero = _mm256_setzero_si256();
        __m256i l[4];
        if (fixed_ == Fixed::RGBA) {
            l[0] = px.c[0], l[1] = px.c[1], l[2] = px.c[2], l[3] = px.c[3];
        } else if (fixed_ == Fixed::BGRA) {
            l[0] = px.c[2], l[1] = px.c[1], l[2] = px.c[0], l[3] = px.c[3];
        } else {
#pragma GCC unroll 8
            for (int o = 0; o < 4; ++o)
                l[o] = layout_.order[o] < 0 ? zero : px.c[layout_.order[o]];
        }
        if (layout_.channels == 3)
#pragma GCC unroll 8
            for (int o = 0; o < 4; ++o)
                if (layout_.order[o] < 0)
                    l[o] = zero;
        // With Finish's byte order: t0 holds pixels 0-7 | 8-15, t1 16-23 | 24-31 (byte pairs);
        // o0 pixels 0-3 | 8-11, o1 4-7 | 12-15, o2 16-19 | 24-27, o3 20-23 | 28-31.
        const __m256i t0 = _mm256_unpacklo_epi8(l[0], l[1]), t1 = _mm256_unpackhi_epi8(l[0], l[1]);
        const __m256i t2 = _mm256_unpacklo_epi8(l[2], l[3]), t3 = _mm256_unpackhi_epi8(l[2], l[3]);
        const __m256i o0 = _mm256_unpacklo_epi16(t0, t2), o1 = _mm256_unpackhi_epi16(t0, t2);
        const __m256i o2 = _mm256_unpacklo_epi16(t1, t3), o3 = _mm256_unpackhi_epi16(t1, t3);
        __m256i v[4] = {_mm256_permute2x128_si256(o0, o1, 0x20), _mm256_permute2x128_si256(o0, o1, 0x31),
                        _mm256_permute2x128_si256(o2, o3, 0x20), _mm256_permute2x128_si256(o2, o3, 0x31)};
        __m256i* dst = reinterpret_cast<__m256i*>(out_.planes[layout_.firstPlane] + static_cast<size_t>(x) * 4);
        const __m256i keep = _mm256_set1_epi32(static_cast<int32_t>(layout_.keep));
#pragma GCC unroll 8
        for (int i = 0; i < 4; ++i) {
            if (layout_.channels == 3)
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
        const ptrdiff_t cs = out_.columnStep;
        for (uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < layout_.channels; ++k)
                out_.planes[k][static_cast<ptrdiff_t>(x + i) * cs] = bytes[k][i];
    }

private:
    const StoreLayout& layout_;
    const RowOutput& out_;
    enum class Fixed { RGBA, BGRA, None } fixed_ = Fixed::None;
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
    while (x < count) {
        const uint32_t n = count - x < 32 ? count - x : 32;
        storer.Scatter(tail(x, n), x, n);
        x += n;
    }
}

}  // namespace

void ConvertYCCToRGBAVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out)
{
    Run(
        count, layout, out,
        [&](uint32_t i) { return ColorKernelsAVX2::YCCFull(rows[0] + i, rows[1] + i, rows[2] + i); },
        [&](uint32_t x, uint32_t n) {
            alignas(32) int16_t tail[3][32] = {};
#pragma GCC unroll 8
            for (int k = 0; k < 3; ++k)
                std::memcpy(tail[k], rows[k] + x, n * sizeof(int16_t));
            return ColorKernelsAVX2::YCCFull(tail[0], tail[1], tail[2]);
        });
}

void ConvertYCCHalfToRGBAVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout,
                             const RowOutput& out)
{
    Run(
        count, layout, out,
        [&](uint32_t i) { return ColorKernelsAVX2::YCCHalf(rows[0] + i, rows[1] + i / 2, rows[2] + i / 2); },
        [&](uint32_t x, uint32_t n) {
            alignas(32) int16_t tail[3][32] = {};
            std::memcpy(tail[0], rows[0] + x, n * sizeof(int16_t));
            for (uint32_t i = 0; i < n; ++i) {
                tail[1][i] = rows[1][(x + i) / 2];
                tail[2][i] = rows[2][(x + i) / 2];
            }
            return ColorKernelsAVX2::YCCFull(tail[0], tail[1], tail[2]);
        });
}

namespace {

// The last pixels of a row from a zero-padded copy of n rows, so that they are computed the
// same way as the rest.
struct TailRows {
    alignas(32) int16_t samples[4][32] = {};
    const int16_t* rows[4] = {samples[0], samples[1], samples[2], samples[3]};
    TailRows(const int16_t* const* source, int n, uint32_t x, uint32_t count)
    {
        for (int k = 0; k < n; ++k)
            std::memcpy(samples[k], source[k] + x, count * sizeof(int16_t));
    }
};

template <int n>
void ConvertLevels(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out)
{
    Run(
        count, layout, out, [&](uint32_t x) { return Levels32<n>(rows, x); },
        [&](uint32_t x, uint32_t m) {
            const TailRows tail(rows, n == 1 ? 1 : n == 4 ? 4 : 3, x, m);
            return Levels32<n>(tail.rows, 0);
        });
}

}  // namespace

void ConvertGrayToRGBAVX2(const int16_t* y, uint32_t count, const StoreLayout& layout, const RowOutput& out)
{
    const int16_t* rows[1] = {y};
    ConvertLevels<1>(rows, count, layout, out);
}

void ConvertLevels3AVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out)
{
    ConvertLevels<3>(rows, count, layout, out);
}

void ConvertLevels4AVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out)
{
    ConvertLevels<4>(rows, count, layout, out);
}

void ConvertCMYKToRGBAVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out)
{
    Run(
        count, layout, out, [&](uint32_t x) { return CMYKToRGB32(rows, x); },
        [&](uint32_t x, uint32_t m) {
            const TailRows tail(rows, 4, x, m);
            return CMYKToRGB32(tail.rows, 0);
        });
}

void ConvertYCCKToRGBAVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out)
{
    Run(
        count, layout, out, [&](uint32_t x) { return YCCK32<true>(rows, x); },
        [&](uint32_t x, uint32_t m) {
            const TailRows tail(rows, 4, x, m);
            return YCCK32<true>(tail.rows, 0);
        });
}

void ConvertYCCKToCMYKAVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out)
{
    Run(
        count, layout, out, [&](uint32_t x) { return YCCK32<false>(rows, x); },
        [&](uint32_t x, uint32_t m) {
            const TailRows tail(rows, 4, x, m);
            return YCCK32<false>(tail.rows, 0);
        });
}

void ConvertGrayAVX2(const int16_t* y, uint32_t count, uint8_t* out)
{
    uint32_t x = 0;
    for (; x + 32 <= count; x += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), InOrder(Level32(y + x)));
    if (x == count)
        return;
    alignas(32) int16_t tail[32] = {};
    std::memcpy(tail, y + x, (count - x) * sizeof(int16_t));
    alignas(32) uint8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), InOrder(Level32(tail)));
    std::memcpy(out + x, bytes, count - x);
}

void WidenAVX2(const int16_t* src, uint32_t factor, uint32_t count, int16_t* wide)
{
    uint32_t x = 0;
    if (factor == 4) {
        // Eight samples make thirty-two.
        for (; x + 32 <= count; x += 32) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x / 4));
            const __m128i lo = _mm_unpacklo_epi16(v, v), hi = _mm_unpackhi_epi16(v, v);
            __m128i* d = reinterpret_cast<__m128i*>(wide + x);
            _mm_storeu_si128(d, _mm_unpacklo_epi32(lo, lo));
            _mm_storeu_si128(d + 1, _mm_unpackhi_epi32(lo, lo));
            _mm_storeu_si128(d + 2, _mm_unpacklo_epi32(hi, hi));
            _mm_storeu_si128(d + 3, _mm_unpackhi_epi32(hi, hi));
        }
    } else if (factor == 3) {
        // Eight samples make twenty-four: each output vector picks its samples by byte.
        const __m128i m0 = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5);
        const __m128i m1 = _mm_setr_epi8(4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11);
        const __m128i m2 = _mm_setr_epi8(10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15);
        for (; x + 24 <= count; x += 24) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x / 3));
            __m128i* d = reinterpret_cast<__m128i*>(wide + x);
            _mm_storeu_si128(d, _mm_shuffle_epi8(v, m0));
            _mm_storeu_si128(d + 1, _mm_shuffle_epi8(v, m1));
            _mm_storeu_si128(d + 2, _mm_shuffle_epi8(v, m2));
        }
    }
    for (; x < count; ++x)
        wide[x] = src[x / factor];
}

}  // namespace PVJPEG::impl
