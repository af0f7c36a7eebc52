#include "jpeg/EncoderColor.h"

#include <algorithm>
#include <atomic>

#include "jpeg/EncoderTables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

#include "jpeg/EncoderPaths.h"

namespace PVJPEG {

namespace {

std::atomic<bool> gEncoderForceScalar{false};

const auto& T = kRGBToYCCTables.t;

// Sums wrap modulo 2^16: the 128 offset of the chroma components is simply
// not added, and subtracting 32768 from Y is the level shift.
inline int16_t LumaSample(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<int16_t>(T[kYR][r] + T[kYG][g] + T[kYB][b] - 32768);
}
inline int16_t CbSample(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<int16_t>(T[kCbR][r] + T[kCbG][g] + T[kCbB][b]);
}
inline int16_t CrSample(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<int16_t>(T[kCrR][r] + T[kCrG][g] + T[kCrB][b]);
}
inline int16_t PlainSample(uint32_t value)
{
    return static_cast<int16_t>((static_cast<int32_t>(value) - 128) * 256);
}

// Eight pixels of each channel, widened to 16 bits.
struct Group {
    alignas(16) uint16_t r[8];
    alignas(16) uint16_t g[8];
    alignas(16) uint16_t b[8];
};

inline void Gather(Group& group, const uint8_t* red, const uint8_t* green, const uint8_t* blue, const ptrdiff_t* column)
{
    // Inside the image the columns are evenly spaced; only the right edge repeats.
    ptrdiff_t step = column[1] - column[0];
    if (column[7] - column[0] == 7 * step && step != 0) {
        red += column[0];
        green += column[0];
        blue += column[0];
        for (int x = 0; x < 8; ++x) {
            group.r[x] = red[x * step];
            group.g[x] = green[x * step];
            group.b[x] = blue[x * step];
        }
        return;
    }
    for (int x = 0; x < 8; ++x) {
        group.r[x] = red[column[x]];
        group.g[x] = green[column[x]];
        group.b[x] = blue[column[x]];
    }
}

#if defined(__SSE2__)
// The table sums in 16-bit lanes: products and sums modulo 2^16 are the same.
inline __m128i Combine(__m128i r, __m128i g, __m128i b, int16_t kr, int16_t kg, int16_t kb, int16_t add)
{
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(kr)), _mm_mullo_epi16(g, _mm_set1_epi16(kg)));
    return _mm_add_epi16(_mm_add_epi16(sum, _mm_mullo_epi16(b, _mm_set1_epi16(kb))), _mm_set1_epi16(add));
}
inline __m128i Load(const uint16_t* p)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(int16_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
#endif

// Writes the Y, Cb and Cr of eight pixels as one row of a block each.
inline void ConvertGroup(const Group& group, int16_t* y, int16_t* cb, int16_t* cr, bool vector)
{
#if defined(__SSE2__)
    if (vector) {
        __m128i r = Load(group.r), g = Load(group.g), b = Load(group.b);
        if (y)
            Store(y, Combine(r, g, b, 77, 150, 29, INT16_MIN));
        Store(cb, Combine(r, g, b, -43, -85, 128, 0));
        Store(cr, Combine(r, g, b, 128, -107, -21, 0));
        return;
    }
#endif
    for (int x = 0; x < 8; ++x) {
        if (y)
            y[x] = LumaSample(group.r[x], group.g[x], group.b[x]);
        cb[x] = CbSample(group.r[x], group.g[x], group.b[x]);
        cr[x] = CrSample(group.r[x], group.g[x], group.b[x]);
    }
}

inline void ConvertLuma(const Group& group, int16_t* y, bool vector)
{
#if defined(__SSE2__)
    if (vector) {
        Store(y, Combine(Load(group.r), Load(group.g), Load(group.b), 77, 150, 29, INT16_MIN));
        return;
    }
#endif
    for (int x = 0; x < 8; ++x)
        y[x] = LumaSample(group.r[x], group.g[x], group.b[x]);
}

// Truncated averages of the 2 x 2 squares of sixteen pixels in two rows.
inline void AverageSquares(const Group (&top)[2], const Group (&bottom)[2], Group& average, bool vector)
{
#if defined(__SSE2__)
    if (vector) {
        const __m128i ones = _mm_set1_epi16(1);
        uint16_t* outputs[3] = {average.r, average.g, average.b};
        for (int k = 0; k < 3; ++k) {
            const uint16_t* t0 = k == 0 ? top[0].r : k == 1 ? top[0].g : top[0].b;
            const uint16_t* t1 = k == 0 ? top[1].r : k == 1 ? top[1].g : top[1].b;
            const uint16_t* b0 = k == 0 ? bottom[0].r : k == 1 ? bottom[0].g : bottom[0].b;
            const uint16_t* b1 = k == 0 ? bottom[1].r : k == 1 ? bottom[1].g : bottom[1].b;
            __m128i left = _mm_madd_epi16(_mm_add_epi16(Load(t0), Load(b0)), ones);
            __m128i right = _mm_madd_epi16(_mm_add_epi16(Load(t1), Load(b1)), ones);
            __m128i sums = _mm_packs_epi32(_mm_srli_epi32(left, 2), _mm_srli_epi32(right, 2));
            _mm_store_si128(reinterpret_cast<__m128i*>(outputs[k]), sums);
        }
        return;
    }
#endif
    for (int x = 0; x < 8; ++x) {
        const Group& t = top[x >> 2];
        const Group& b = bottom[x >> 2];
        int i = (x & 3) * 2;
        average.r[x] = static_cast<uint16_t>((t.r[i] + t.r[i + 1] + b.r[i] + b.r[i + 1]) >> 2);
        average.g[x] = static_cast<uint16_t>((t.g[i] + t.g[i + 1] + b.g[i] + b.g[i + 1]) >> 2);
        average.b[x] = static_cast<uint16_t>((t.b[i] + t.b[i + 1] + b.b[i] + b.b[i + 1]) >> 2);
    }
}

#if defined(__SSE2__)
// Byte shuffles that pick one channel of interleaved pixels (3 or 4 bytes
// apart) out of each 16-byte piece of a run of 16 pixels; 0x80 gives zero.
struct DeinterleaveMasks {
    uint8_t mask[2][4][4][16];  // [step - 3][channel offset][piece][byte]
};
constexpr DeinterleaveMasks MakeDeinterleaveMasks()
{
    DeinterleaveMasks table{};
    for (int step = 3; step <= 4; ++step)
        for (int offset = 0; offset < 4; ++offset)
            for (int piece = 0; piece < 4; ++piece)
                for (int x = 0; x < 16; ++x) {
                    int index = step * x + offset - 16 * piece;
                    table.mask[step - 3][offset][piece][x] = index >= 0 && index < 16 ? uint8_t(index) : uint8_t{0x80};
                }
    return table;
}
constexpr DeinterleaveMasks kDeinterleaveMasks = MakeDeinterleaveMasks();

// Interleaved 8-bit channels whose pixels can be read as whole vectors: the
// address of each pixel's first byte and where R, G and B sit in it.
struct Interleaved {
    bool usable = false;
    ptrdiff_t base = 0;  // offset of the lowest channel from plane 0
    uint32_t step = 0;
    uint32_t offsets[3] = {};
    uint32_t lastPixelBytes = 0;  // bytes of the last image pixel known to exist
};

Interleaved FindInterleaved(const PVJPEGImageContent& content)
{
    Interleaved layout;
    if (ActiveEncoderPath() < EncoderPath::kSSSE3 || (content.columnStep != 3 && content.columnStep != 4))
        return layout;
    const uint8_t* lowest = std::min({content.planes[0], content.planes[1], content.planes[2]});
    uint32_t highest = 0;
    for (int k = 0; k < 3; ++k) {
        ptrdiff_t offset = content.planes[k] - lowest;
        if (offset < 0 || offset >= content.columnStep)
            return layout;
        layout.offsets[k] = static_cast<uint32_t>(offset);
        highest = std::max(highest, layout.offsets[k]);
    }
    layout.usable = true;
    layout.base = lowest - content.planes[0];
    layout.step = static_cast<uint32_t>(content.columnStep);
    layout.lastPixelBytes = highest + 1;
    return layout;
}

// Whether count pixels from column firstX may be read as count * step whole
// bytes: inside the image, and the last one's unused tail is readable because
// another pixel follows or the tail is one of the channels.
inline bool WholeRun(const Interleaved& layout, uint32_t firstX, uint32_t count, uint32_t width)
{
    if (!layout.usable)
        return false;
    if (firstX + count < width)
        return true;
    return firstX + count == width && layout.lastPixelBytes == layout.step;
}

// Where the image's last pixel has fewer bytes than a step, the run of count
// pixels that ends with it is read from `shift` bytes earlier and each channel
// found `shift` bytes further into its pixel: the same bytes, none past the
// last pixel's last channel, and the first bytes read are the tail of the
// pixel before the run. The layout for such a run, or false where the run is
// not one (or is read whole anyway).
inline bool EndingRun(const Interleaved& layout, uint32_t firstX, uint32_t count, uint32_t width, Interleaved& ending)
{
    if (!layout.usable || firstX == 0 || firstX + count != width || layout.lastPixelBytes == layout.step)
        return false;
    const uint32_t shift = layout.step - layout.lastPixelBytes;
    ending = layout;
    ending.base -= static_cast<ptrdiff_t>(shift);
    for (uint32_t& offset : ending.offsets)
        offset += shift;  // below step: each offset is below lastPixelBytes
    ending.lastPixelBytes = layout.step;
    return true;
}

template <uint32_t kStep, uint32_t kCount>
__attribute__((target("ssse3"), always_inline)) inline void LoadChannels(const uint8_t* pixels,
                                                                         const Interleaved& layout, __m128i channels[3])
{
    constexpr uint32_t kBytes = kCount * kStep;
    constexpr uint32_t kPieces = (kBytes + 15) / 16;
    __m128i pieces[kPieces];
#pragma GCC unroll 4
    for (uint32_t p = 0; p < kPieces; ++p)
        pieces[p] = kBytes - p * 16 >= 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + p * 16))
                                          : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels + p * 16));
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const auto& masks = kDeinterleaveMasks.mask[kStep - 3][layout.offsets[k]];
        __m128i value = _mm_shuffle_epi8(pieces[0], _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks[0])));
#pragma GCC unroll 4
        for (uint32_t p = 1; p < kPieces; ++p)
            value = _mm_or_si128(
                value, _mm_shuffle_epi8(pieces[p], _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks[p]))));
        channels[k] = value;
    }
}

template <uint32_t kCount>
__attribute__((target("ssse3"), always_inline)) inline void LoadChannels(const uint8_t* pixels,
                                                                         const Interleaved& layout, __m128i channels[3])
{
    if (layout.step == 3)
        LoadChannels<3, kCount>(pixels, layout, channels);
    else
        LoadChannels<4, kCount>(pixels, layout, channels);
}

// One MCU of the 4:2:0 layout, two image rows of 16 pixels: four luma rows and
// one row each of Cb and Cr from the truncated 2 x 2 averages.
__attribute__((target("ssse3"))) void SubsampledPairSSSE3(const uint8_t* top, const uint8_t* bottom,
                                                          const Interleaved& layout, int16_t* luma, int16_t* cb,
                                                          int16_t* cr)
{
    __m128i upper[3], lower[3];
    LoadChannels<16>(top, layout, upper);
    LoadChannels<16>(bottom, layout, lower);
    const __m128i zero = _mm_setzero_si128();
    auto luminance = [&](const __m128i(&c)[3], bool high) {
        __m128i r = high ? _mm_unpackhi_epi8(c[0], zero) : _mm_unpacklo_epi8(c[0], zero);
        __m128i g = high ? _mm_unpackhi_epi8(c[1], zero) : _mm_unpacklo_epi8(c[1], zero);
        __m128i b = high ? _mm_unpackhi_epi8(c[2], zero) : _mm_unpacklo_epi8(c[2], zero);
        return Combine(r, g, b, 77, 150, 29, INT16_MIN);
    };
    Store(luma, luminance(upper, false));
    Store(luma + 64, luminance(upper, true));
    Store(luma + 8, luminance(lower, false));
    Store(luma + 72, luminance(lower, true));
    const __m128i ones = _mm_set1_epi8(1);
    __m128i average[3];
    for (int k = 0; k < 3; ++k)
        average[k] =
            _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(upper[k], ones), _mm_maddubs_epi16(lower[k], ones)), 2);
    Store(cb, Combine(average[0], average[1], average[2], -43, -85, 128, 0));
    Store(cr, Combine(average[0], average[1], average[2], 128, -107, -21, 0));
}

// Eight pixels of one row at full resolution.
__attribute__((target("ssse3"))) void FullGroupSSSE3(const uint8_t* pixels, const Interleaved& layout, int16_t* y,
                                                     int16_t* cb, int16_t* cr)
{
    __m128i c[3];
    LoadChannels<8>(pixels, layout, c);
    const __m128i zero = _mm_setzero_si128();
    __m128i r = _mm_unpacklo_epi8(c[0], zero), g = _mm_unpacklo_epi8(c[1], zero), b = _mm_unpacklo_epi8(c[2], zero);
    Store(y, Combine(r, g, b, 77, 150, 29, INT16_MIN));
    Store(cb, Combine(r, g, b, -43, -85, 128, 0));
    Store(cr, Combine(r, g, b, 128, -107, -21, 0));
}

#define KV_COLOR_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The factors pass through an empty asm so that they stay multiplications:
// the compiler's shift-and-add forms of them take more instructions.
KV_COLOR_AVX2 __m256i Factor256(int16_t factor)
{
    __m256i value = _mm256_set1_epi16(factor);
    asm("" : "+x"(value));
    return value;
}

KV_COLOR_AVX2 __m256i Combine256(__m256i r, __m256i g, __m256i b, int16_t kr, int16_t kg, int16_t kb, int16_t add)
{
    __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(r, Factor256(kr)), _mm256_mullo_epi16(g, Factor256(kg)));
    return _mm256_add_epi16(_mm256_add_epi16(sum, _mm256_mullo_epi16(b, Factor256(kb))), _mm256_set1_epi16(add));
}

// Two runs of 16 interleaved pixels, the second 16 pixels after the first:
// each half of channels[k] holds one run's channel k as bytes.
template <uint32_t kStep>
KV_COLOR_AVX2 void LoadChannels256(const uint8_t* pixels, const Interleaved& layout, __m256i channels[3])
{
    constexpr uint32_t kPieces = kStep;  // 16 pixels of kStep bytes are kStep pieces of 16 bytes
    __m256i pieces[kPieces];
#pragma GCC unroll 4
    for (uint32_t p = 0; p < kPieces; ++p)
        pieces[p] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(pixels + 16 * kStep + p * 16),
                                        reinterpret_cast<const __m128i*>(pixels + p * 16));
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const auto& masks = kDeinterleaveMasks.mask[kStep - 3][layout.offsets[k]];
        __m256i value = _mm256_shuffle_epi8(
            pieces[0], _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(masks[0]))));
#pragma GCC unroll 4
        for (uint32_t p = 1; p < kPieces; ++p)
            value = _mm256_or_si256(value,
                                    _mm256_shuffle_epi8(pieces[p], _mm256_broadcastsi128_si256(_mm_loadu_si128(
                                                                       reinterpret_cast<const __m128i*>(masks[p])))));
        channels[k] = value;
    }
}

KV_COLOR_AVX2 void LoadChannels256(const uint8_t* pixels, const Interleaved& layout, __m256i channels[3])
{
    if (layout.step == 3)
        LoadChannels256<3>(pixels, layout, channels);
    else
        LoadChannels256<4>(pixels, layout, channels);
}

KV_COLOR_AVX2 void StoreHalves(int16_t* low, int16_t* high, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
}

#undef KV_COLOR_AVX2

// Two neighbouring MCUs of the 4:2:0 layout, two image rows of 32 pixels;
// outputs as for SubsampledPairSSSE3, the second MCU's 256 luma and 64 chroma
// samples after the first's.
__attribute__((target("avx2"), always_inline)) inline void SubsampledPairAVX2(const uint8_t* top, const uint8_t* bottom,
                                                                              const Interleaved& layout, int16_t* luma,
                                                                              int16_t* cb, int16_t* cr)
{
    __m256i upper[3], lower[3];
    LoadChannels256(top, layout, upper);
    LoadChannels256(bottom, layout, lower);
    const __m256i zero = _mm256_setzero_si256();
    for (int half = 0; half < 2; ++half) {
        const __m256i(&c)[3] = half ? lower : upper;
        __m256i left = Combine256(_mm256_unpacklo_epi8(c[0], zero), _mm256_unpacklo_epi8(c[1], zero),
                                  _mm256_unpacklo_epi8(c[2], zero), 77, 150, 29, INT16_MIN);
        __m256i right = Combine256(_mm256_unpackhi_epi8(c[0], zero), _mm256_unpackhi_epi8(c[1], zero),
                                   _mm256_unpackhi_epi8(c[2], zero), 77, 150, 29, INT16_MIN);
        StoreHalves(luma + half * 8, luma + 256 + half * 8, left);
        StoreHalves(luma + 64 + half * 8, luma + 256 + 64 + half * 8, right);
    }
    const __m256i ones = _mm256_set1_epi8(1);
    __m256i average[3];
    for (int k = 0; k < 3; ++k)
        average[k] = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_maddubs_epi16(upper[k], ones), _mm256_maddubs_epi16(lower[k], ones)), 2);
    StoreHalves(cb, cb + 64, Combine256(average[0], average[1], average[2], -43, -85, 128, 0));
    StoreHalves(cr, cr + 64, Combine256(average[0], average[1], average[2], 128, -107, -21, 0));
}

// Four neighbouring MCUs at full resolution, one row of 32 pixels: row y of
// each MCU's block, the MCUs' blocks 64 samples apart.
__attribute__((target("avx2"), always_inline)) inline void
FullQuadAVX2(const uint8_t* pixels, const Interleaved& layout, int16_t* y, int16_t* cb, int16_t* cr)
{
    __m256i c[3];
    LoadChannels256(pixels, layout, c);
    const __m256i zero = _mm256_setzero_si256();
    for (int high = 0; high < 2; ++high) {
        // Low bytes of each half: MCUs 0 and 2; high bytes: MCUs 1 and 3.
        __m256i r = high ? _mm256_unpackhi_epi8(c[0], zero) : _mm256_unpacklo_epi8(c[0], zero);
        __m256i g = high ? _mm256_unpackhi_epi8(c[1], zero) : _mm256_unpacklo_epi8(c[1], zero);
        __m256i b = high ? _mm256_unpackhi_epi8(c[2], zero) : _mm256_unpacklo_epi8(c[2], zero);
        size_t first = size_t{64} * high, third = size_t{64} * (2 + high);
        StoreHalves(y + first, y + third, Combine256(r, g, b, 77, 150, 29, INT16_MIN));
        StoreHalves(cb + first, cb + third, Combine256(r, g, b, -43, -85, 128, 0));
        StoreHalves(cr + first, cr + third, Combine256(r, g, b, 128, -107, -21, 0));
    }
}

// Runs of neighbouring MCUs, `groups` of the routines above one after another.
__attribute__((target("avx2"))) void SubsampledRunAVX2(const uint8_t* top, const uint8_t* bottom,
                                                       const Interleaved& layout, uint32_t groups, int16_t* luma,
                                                       int16_t* cb, int16_t* cr)
{
    size_t bytes = size_t{32} * layout.step;
    for (uint32_t g = 0; g < groups; ++g)
        SubsampledPairAVX2(top + g * bytes, bottom + g * bytes, layout, luma + g * 512, cb + g * 128, cr + g * 128);
}

__attribute__((target("avx2"))) void FullRunAVX2(const uint8_t* pixels, const Interleaved& layout, uint32_t groups,
                                                 int16_t* y, int16_t* cb, int16_t* cr)
{
    size_t bytes = size_t{32} * layout.step;
    for (uint32_t g = 0; g < groups; ++g)
        FullQuadAVX2(pixels + g * bytes, layout, y + g * 256, cb + g * 256, cr + g * 256);
}

// How many groups of `group` neighbouring MCUs (mcuWidth pixels each) from
// firstMcu on the wide routines may read whole, at most mcuCount MCUs; none where
// the MCUs are not neighbours or the wide routines do not run.
uint32_t WideGroups(const Interleaved& layout, uint32_t firstMcu, uint32_t mcuStep, uint32_t mcuCount,
                    uint32_t mcuWidth, uint32_t group, uint32_t width)
{
    if (!layout.usable || mcuStep != 1 || ActiveEncoderPath() < EncoderPath::kAVX2)
        return 0;
    uint32_t groups = 0;
    while ((groups + 1) * group <= mcuCount &&
           WholeRun(layout, (firstMcu + groups * group) * mcuWidth, group * mcuWidth, width))
        ++groups;
    return groups;
}

// Whether the group after `groups` wide groups from firstMcu is the one that
// ends the image and may be read as an ending run (its layout in ending).
bool WideEndingGroup(const Interleaved& layout, uint32_t firstMcu, uint32_t mcuStep, uint32_t mcuCount,
                     uint32_t mcuWidth, uint32_t group, uint32_t groups, uint32_t width, Interleaved& ending)
{
    if (!layout.usable || mcuStep != 1 || ActiveEncoderPath() < EncoderPath::kAVX2 || (groups + 1) * group > mcuCount)
        return false;
    return EndingRun(layout, (firstMcu + groups * group) * mcuWidth, group * mcuWidth, width, ending);
}
#endif

}  // namespace

void ColorConverter::ForceScalar(bool scalar)
{
    gEncoderForceScalar.store(scalar);
}

bool ColorConverter::UseVector()
{
#if defined(__SSE2__)
    return !gEncoderForceScalar.load(std::memory_order_relaxed) && ActiveEncoderPath() >= EncoderPath::kSSE2;
#else
    return false;
#endif
}

ColorConverter::ColorConverter(const ColorConverterLayout& layout) : layout_(layout) {}

uint32_t ColorConverter::SourceRow(uint32_t firstRow, uint32_t y) const
{
    uint32_t last = layout_.height - 1u;
    return std::min(firstRow + y, last) - firstRow;
}

const ptrdiff_t* ColorConverter::ColumnOffsets(int32_t columnStep)
{
    size_t padded = size_t{layout_.mcusPerRow} * 8u * layout_.maxH;
    if (columnOffsets_.size() != padded || columnStep_ != columnStep) {
        columnOffsets_.resize(padded);
        for (size_t x = 0; x < padded; ++x)
            columnOffsets_[x] = static_cast<ptrdiff_t>(std::min<size_t>(x, layout_.width - 1u)) * columnStep;
        columnStep_ = columnStep;
    }
    return columnOffsets_.data();
}

void ColorConverterRGB::Convert(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu,
                                uint32_t mcuStep, uint32_t mcuCount, int16_t* const out[4])
{
    if (layout_.maxH == 1 && layout_.maxV == 1)
        ConvertFull(content, firstRow, firstMcu, mcuStep, mcuCount, out);
    else
        ConvertSubsampled(content, firstRow, firstMcu, mcuStep, mcuCount, out);
}

void ColorConverterRGB::ConvertFull(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu,
                                    uint32_t mcuStep, uint32_t mcuCount, int16_t* const out[4])
{
    const ptrdiff_t* columns = ColumnOffsets(content.columnStep);
    bool vector = UseVector();
#if defined(__SSE2__)
    Interleaved layout = vector ? FindInterleaved(content) : Interleaved{};
    // Neighbouring MCUs four at a time where the columns are contiguous.
    uint32_t wideGroups = WideGroups(layout, firstMcu, mcuStep, mcuCount, 8, 4, layout_.width);
    Interleaved ending;
    bool wideEnding = WideEndingGroup(layout, firstMcu, mcuStep, mcuCount, 8, 4, wideGroups, layout_.width, ending);
#endif
    Group group;
    for (uint32_t y = 0; y < 8; ++y) {
        ptrdiff_t row = static_cast<ptrdiff_t>(SourceRow(firstRow, y)) * content.rowStep;
        const uint8_t* red = content.planes[0] + row;
        const uint8_t* green = content.planes[1] + row;
        const uint8_t* blue = content.planes[2] + row;
        uint32_t j = 0;
#if defined(__SSE2__)
        if (wideGroups) {
            size_t base = y * 8u;
            FullRunAVX2(red + layout.base + columns[size_t{firstMcu} * 8u], layout, wideGroups, out[0] + base,
                        out[1] + base, out[2] + base);
            j = wideGroups * 4;
        }
        if (wideEnding) {
            size_t base = size_t{j} * 64u + y * 8u;
            FullRunAVX2(red + ending.base + columns[size_t{firstMcu + j} * 8u], ending, 1, out[0] + base, out[1] + base,
                        out[2] + base);
            j += 4;
        }
#endif
        for (; j < mcuCount; ++j) {
            uint32_t mcu = firstMcu + j * mcuStep;
            size_t base = size_t{j} * 64u + y * 8u;
#if defined(__SSE2__)
            if (WholeRun(layout, mcu * 8u, 8, layout_.width)) {
                FullGroupSSSE3(red + layout.base + columns[size_t{mcu} * 8u], layout, out[0] + base, out[1] + base,
                               out[2] + base);
                continue;
            }
            if (EndingRun(layout, mcu * 8u, 8, layout_.width, ending)) {
                FullGroupSSSE3(red + ending.base + columns[size_t{mcu} * 8u], ending, out[0] + base, out[1] + base,
                               out[2] + base);
                continue;
            }
#endif
            Gather(group, red, green, blue, columns + size_t{mcu} * 8u);
            ConvertGroup(group, out[0] + base, out[1] + base, out[2] + base, vector);
        }
    }
}

// Luma at full resolution in 2 x 2 blocks per MCU; chroma from the truncated
// average of R, G and B over each 2 x 2 pixel square.
void ColorConverterRGB::ConvertSubsampled(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu,
                                          uint32_t mcuStep, uint32_t mcuCount, int16_t* const out[4])
{
    const ptrdiff_t* columns = ColumnOffsets(content.columnStep);
    bool vector = UseVector();
#if defined(__SSE2__)
    Interleaved layout = vector ? FindInterleaved(content) : Interleaved{};
    // Neighbouring MCUs two at a time where the columns are contiguous.
    uint32_t wideGroups = WideGroups(layout, firstMcu, mcuStep, mcuCount, 16, 2, layout_.width);
    Interleaved ending;
    bool wideEnding = WideEndingGroup(layout, firstMcu, mcuStep, mcuCount, 16, 2, wideGroups, layout_.width, ending);
#endif
    Group top[2], bottom[2], average;
    for (uint32_t y = 0; y < 16; y += 2) {
        ptrdiff_t row0 = static_cast<ptrdiff_t>(SourceRow(firstRow, y)) * content.rowStep;
        ptrdiff_t row1 = static_cast<ptrdiff_t>(SourceRow(firstRow, y + 1)) * content.rowStep;
        const uint8_t* red0 = content.planes[0] + row0;
        const uint8_t* green0 = content.planes[1] + row0;
        const uint8_t* blue0 = content.planes[2] + row0;
        const uint8_t* red1 = content.planes[0] + row1;
        const uint8_t* green1 = content.planes[1] + row1;
        const uint8_t* blue1 = content.planes[2] + row1;
        // Block row of the two luma rows inside the MCU's upper or lower blocks.
        uint32_t lumaRow = (y >> 3) * 2 * 64 + (y & 7) * 8;
        uint32_t j = 0;
#if defined(__SSE2__)
        if (wideGroups) {
            const ptrdiff_t* column = columns + size_t{firstMcu} * 16u;
            SubsampledRunAVX2(red0 + layout.base + column[0], red1 + layout.base + column[0], layout, wideGroups,
                              out[0] + lumaRow, out[1] + (y >> 1) * 8u, out[2] + (y >> 1) * 8u);
            j = wideGroups * 2;
        }
        if (wideEnding) {
            const ptrdiff_t* column = columns + size_t{firstMcu + j} * 16u;
            SubsampledRunAVX2(red0 + ending.base + column[0], red1 + ending.base + column[0], ending, 1,
                              out[0] + size_t{j} * 256u + lumaRow, out[1] + size_t{j} * 64u + (y >> 1) * 8u,
                              out[2] + size_t{j} * 64u + (y >> 1) * 8u);
            j += 2;
        }
#endif
        for (; j < mcuCount; ++j) {
            uint32_t mcu = firstMcu + j * mcuStep;
            const ptrdiff_t* column = columns + size_t{mcu} * 16u;
#if defined(__SSE2__)
            if (WholeRun(layout, mcu * 16u, 16, layout_.width)) {
                size_t chroma = size_t{j} * 64u + (y >> 1) * 8u;
                SubsampledPairSSSE3(red0 + layout.base + column[0], red1 + layout.base + column[0], layout,
                                    out[0] + size_t{j} * 256u + lumaRow, out[1] + chroma, out[2] + chroma);
                continue;
            }
            if (EndingRun(layout, mcu * 16u, 16, layout_.width, ending)) {
                size_t chroma = size_t{j} * 64u + (y >> 1) * 8u;
                SubsampledPairSSSE3(red0 + ending.base + column[0], red1 + ending.base + column[0], ending,
                                    out[0] + size_t{j} * 256u + lumaRow, out[1] + chroma, out[2] + chroma);
                continue;
            }
#endif
            for (int half = 0; half < 2; ++half) {
                Gather(top[half], red0, green0, blue0, column + half * 8);
                Gather(bottom[half], red1, green1, blue1, column + half * 8);
            }
            int16_t* luma = out[0] + size_t{j} * 256u + lumaRow;
            for (int half = 0; half < 2; ++half) {
                ConvertLuma(top[half], luma + half * 64, vector);
                ConvertLuma(bottom[half], luma + half * 64 + 8, vector);
            }
            AverageSquares(top, bottom, average, vector);
            size_t chroma = size_t{j} * 64u + (y >> 1) * 8u;
            ConvertGroup(average, nullptr, out[1] + chroma, out[2] + chroma, vector);
        }
    }
}

void ColorConverterCMYK::Convert(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu,
                                 uint32_t mcuStep, uint32_t mcuCount, int16_t* const out[4])
{
    const ptrdiff_t* columns = ColumnOffsets(content.columnStep);
    bool vector = UseVector();
    Group group;
    for (uint32_t y = 0; y < 8; ++y) {
        ptrdiff_t row = static_cast<ptrdiff_t>(SourceRow(firstRow, y)) * content.rowStep;
        const uint8_t* planes[4];
        for (int k = 0; k < 4; ++k)
            planes[k] = content.planes[k] + row;
        for (uint32_t j = 0; j < mcuCount; ++j) {
            const ptrdiff_t* column = columns + size_t{firstMcu + j * mcuStep} * 8u;
            size_t base = size_t{j} * 64u + y * 8u;
            for (uint32_t x = 0; x < 8; ++x) {
                ptrdiff_t c = column[x];
                group.r[x] = static_cast<uint16_t>(255u - planes[0][c]);
                group.g[x] = static_cast<uint16_t>(255u - planes[1][c]);
                group.b[x] = static_cast<uint16_t>(255u - planes[2][c]);
                out[3][base + x] = PlainSample(planes[3][c]);
            }
            ConvertGroup(group, out[0] + base, out[1] + base, out[2] + base, vector);
        }
    }
}

void ColorConverterGrey::Convert(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu,
                                 uint32_t mcuStep, uint32_t mcuCount, int16_t* const out[4])
{
    const ptrdiff_t* columns = ColumnOffsets(content.columnStep);
    for (uint32_t y = 0; y < 8; ++y) {
        const uint8_t* grey = content.planes[0] + static_cast<ptrdiff_t>(SourceRow(firstRow, y)) * content.rowStep;
        for (uint32_t j = 0; j < mcuCount; ++j) {
            const ptrdiff_t* column = columns + size_t{firstMcu + j * mcuStep} * 8u;
            int16_t* samples = out[0] + size_t{j} * 64u + y * 8u;
            for (uint32_t x = 0; x < 8; ++x)
                samples[x] = PlainSample(grey[column[x]]);
        }
    }
}

}  // namespace PVJPEG
