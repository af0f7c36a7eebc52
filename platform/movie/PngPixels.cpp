#include "platform/movie/PngPixels.h"

#include <emmintrin.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

namespace platform::movie {
namespace {

constexpr uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
// What the stream holds past the picture is inflated in blocks of this size, the
// caller's stop heard between them.
constexpr size_t kTailBlock = size_t(1) << 16;

uint32_t ChunkBe32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A pixel of `B` bytes in the low lanes of a vector, and back: the rows are unfiltered a
// pixel at a time, each pixel depending on the one before it. Three- and six-byte pixels
// are put together from whole loads in registers (a copy through memory would stall on
// its way back).
template <typename T>
T LoadInteger(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void StoreInteger(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

template <size_t B>
__m128i LoadPixel(const uint8_t* p)
{
    if constexpr (B == 3)
        return _mm_cvtsi32_si128(int32_t(LoadInteger<uint16_t>(p) | uint32_t(p[2]) << 16));
    else if constexpr (B == 4)
        return _mm_cvtsi32_si128(LoadInteger<int32_t>(p));
    else if constexpr (B == 6)
        return _mm_cvtsi64_si128(int64_t(LoadInteger<uint32_t>(p) | uint64_t(LoadInteger<uint16_t>(p + 4)) << 32));
    else
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <size_t B>
void StorePixel(uint8_t* p, __m128i v)
{
    if constexpr (B == 3) {
        const auto x = uint32_t(_mm_cvtsi128_si32(v));
        StoreInteger(p, uint16_t(x));
        p[2] = uint8_t(x >> 16);
    } else if constexpr (B == 4) {
        StoreInteger(p, _mm_cvtsi128_si32(v));
    } else if constexpr (B == 6) {
        const auto x = uint64_t(_mm_cvtsi128_si64(v));
        StoreInteger(p, uint32_t(x));
        StoreInteger(p + 4, uint16_t(x >> 32));
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    }
}

void UnfilterUp(const uint8_t* raw, const uint8_t* prev, uint8_t* out, size_t n)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(x, b));
    }
    for (; i < n; ++i)
        out[i] = uint8_t(raw[i] + prev[i]);
}

template <size_t B>
void UnfilterSub(const uint8_t* raw, uint8_t* out, size_t n)
{
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += B) {
        a = _mm_add_epi8(LoadPixel<B>(raw + i), a);
        StorePixel<B>(out + i, a);
    }
}

// (a + b) >> 1 bytewise: the rounded-up average less the bit it rounded up by.
template <size_t B>
void UnfilterAverage(const uint8_t* raw, const uint8_t* prev, uint8_t* out, size_t n)
{
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += B) {
        const __m128i b = LoadPixel<B>(prev + i);
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(LoadPixel<B>(raw + i), mean);
        StorePixel<B>(out + i, a);
    }
}

__m128i Abs16(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// The predictor is the one of left (a), above (b) and above-left (c) nearest to
// a + b - c, ties going to a, then b: |p - a| = |b - c|, |p - b| = |a - c| and
// |p - c| = |(a - c) + (b - c)|, in 16-bit lanes.
template <size_t B>
void UnfilterPaeth(const uint8_t* raw, const uint8_t* prev, uint8_t* out, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;
    for (size_t i = 0; i < n; i += B) {
        const __m128i b = _mm_unpacklo_epi8(LoadPixel<B>(prev + i), zero);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = Abs16(bc), pb = Abs16(ac), pc = Abs16(_mm_add_epi16(ac, bc));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i useC = _mm_cmpgt_epi16(pb, pc);
        const __m128i other = _mm_or_si128(_mm_andnot_si128(useC, b), _mm_and_si128(useC, c));
        const __m128i predictor = _mm_or_si128(_mm_andnot_si128(notA, a), _mm_and_si128(notA, other));
        const __m128i x = _mm_add_epi8(LoadPixel<B>(raw + i), _mm_packus_epi16(predictor, predictor));
        StorePixel<B>(out + i, x);
        a = _mm_unpacklo_epi8(x, zero);
        c = b;
    }
}

template <size_t B>
bool UnfilterVector(uint8_t type, const uint8_t* raw, const uint8_t* prev, uint8_t* out, size_t n)
{
    switch (type) {
        case 0: std::memmove(out, raw, n); return true;
        case 1: UnfilterSub<B>(raw, out, n); return true;
        case 2: UnfilterUp(raw, prev, out, n); return true;
        case 3: UnfilterAverage<B>(raw, prev, out, n); return true;
        case 4: UnfilterPaeth<B>(raw, prev, out, n); return true;
        default: return false;
    }
}

uint8_t Paeth(uint32_t a, uint32_t b, uint32_t c)
{
    const int pa = std::abs(int(b) - int(c)), pb = std::abs(int(a) - int(c)), pc = std::abs(int(a + b) - int(2 * c));
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

bool UnfilterBytes(uint8_t type, const uint8_t* raw, const uint8_t* prev, uint8_t* out, size_t n, size_t pixel)
{
    if (type > 4)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = i >= pixel ? out[i - pixel] : 0, b = prev[i], c = i >= pixel ? prev[i - pixel] : 0;
        const uint32_t predictor = type == 1   ? a
                                   : type == 2 ? b
                                   : type == 3 ? (a + b) / 2
                                   : type == 4 ? Paeth(a, b, c)
                                               : 0;
        out[i] = uint8_t(raw[i] + predictor);
    }
    return true;
}

// The inflater's state (85 KB) is mapped for the decode alone: from the allocator's
// per-thread arenas it stayed resident after the decode, and eight decodes at once held
// more than libpng's road did.
inflate_state* MapInflater()
{
    void* at = mmap(nullptr, sizeof(inflate_state), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<inflate_state*>(at);
}

}  // namespace

void PngPixelRows::Unmap::operator()(inflate_state* state) const
{
    munmap(state, sizeof(inflate_state));
}

bool UnfilterPngRow(const uint8_t* raw, const uint8_t* prev, uint8_t* out, size_t n, size_t pixel)
{
    const uint8_t type = raw[0];
    ++raw;
    if (n % pixel != 0)
        return UnfilterBytes(type, raw, prev, out, n, pixel);
    switch (pixel) {
        case 3: return UnfilterVector<3>(type, raw, prev, out, n);
        case 4: return UnfilterVector<4>(type, raw, prev, out, n);
        case 6: return UnfilterVector<6>(type, raw, prev, out, n);
        case 8: return UnfilterVector<8>(type, raw, prev, out, n);
        default: return UnfilterBytes(type, raw, prev, out, n, pixel);
    }
}

bool PngStreamHasWholeWindow(PngBytes& bytes, uint32_t firstLength)
{
    if (firstLength == 0)
        return false;
    const std::span<const uint8_t> in = bytes.Peek();
    return !in.empty() && in[0] >> 4 == 7;
}

int CheckPngPixelChunks(PngBytes& bytes)
{
    for (;;) {
        uint8_t head[8];
        for (uint8_t& b : head) {
            const std::span<const uint8_t> in = bytes.Peek();
            if (in.empty())
                return 0;
            b = in[0];
            bytes.Skip(1);
        }
        if (std::memcmp(head + 4, kIdat, 4) != 0)
            return 0;
        uint32_t left = ChunkBe32(head);
        if (left > 0x7fffffffu)
            return AVERROR_INVALIDDATA;
        uint32_t crc = crc32_gzip_refl(0, head + 4, 4);
        while (left > 0) {
            const std::span<const uint8_t> in = bytes.Peek();
            if (in.empty())
                return AVERROR_INVALIDDATA;
            const auto n = uint32_t(std::min<size_t>(in.size(), left));
            crc = crc32_gzip_refl(crc, in.data(), n);
            bytes.Skip(n);
            left -= n;
        }
        uint8_t stored[4];
        for (uint8_t& b : stored) {
            const std::span<const uint8_t> in = bytes.Peek();
            if (in.empty())
                return AVERROR_INVALIDDATA;
            b = in[0];
            bytes.Skip(1);
        }
        if (ChunkBe32(stored) != crc)
            return AVERROR_INVALIDDATA;
    }
}

PngPixelRows::PngPixelRows(PngBytes& bytes, uint32_t firstLength, size_t rowBytes, uint32_t pixelBytes)
    : bytes_(bytes), inflater_(MapInflater()), left_(firstLength), length_(firstLength),
      crc_(crc32_gzip_refl(0, kIdat, 4)), rowBytes_(rowBytes), pixelBytes_(pixelBytes)
{
}

PngPixelRows::~PngPixelRows() = default;

int PngPixelRows::Begin()
{
    isal_inflate_init(inflater_.get());
    // The stream's own checksum is left unchecked: the chunks' checksums cover its bytes.
    inflater_->crc_flag = ISAL_DEFLATE;
    if (left_ == 0 && !FinishChunk())
        return AVERROR_INVALIDDATA;
    uint8_t method = 0, flags = 0;
    if (!TakeByte(method) || !TakeByte(flags))
        return AVERROR_INVALIDDATA;
    // Deflate with a window of at most 32 KB, no preset dictionary, and the header's check.
    const bool valid =
        (method & 0x0f) == 8 && (method >> 4) <= 7 && (flags & 0x20) == 0 && (uint32_t(method) << 8 | flags) % 31 == 0;
    return valid ? 0 : AVERROR_INVALIDDATA;
}

int PngPixelRows::Next(uint8_t* slot, const uint8_t* prev)
{
    size_t made = 0;
    if (const int err = Inflate(slot, rowBytes_ + 1, made))
        return err;
    if (made != rowBytes_ + 1)
        return AVERROR_INVALIDDATA;
    return UnfilterPngRow(slot, prev, slot + 1, rowBytes_, pixelBytes_) ? 0 : AVERROR_INVALIDDATA;
}

int PngPixelRows::End(const std::function<int()>& check)
{
    // As libpng's road does, the stream is inflated on past the last row to its end,
    // however far that is (the time limit bounds it).
    std::vector<uint8_t> scratch;
    while (!ended_) {
        if (scratch.empty())
            scratch.resize(kTailBlock);
        else if (const int stop = check())
            return stop;
        size_t made = 0;
        if (Inflate(scratch.data(), scratch.size(), made) != 0)
            return damaged_ ? AVERROR_INVALIDDATA : kPngEndUnsure;
    }
    if (const int err = TakeTrailer())
        return err;
    return CheckRest();
}

// The zlib stream's four check bytes, whose value libpng's road does not ask but whose
// presence its zlib does, in ways that turn on how its reads fall.
int PngPixelRows::TakeTrailer()
{
    const inflate_state& z = *inflater_;
    // The bytes past the stream's end that the inflater took into its bit buffer.
    const uint32_t beyond = uint32_t(std::max(z.read_in_length, 0) / 8);
    for (uint32_t have = beyond; have < 4; ++have) {
        uint8_t byte = 0;
        if (!TakeByte(byte))
            return damaged_ ? AVERROR_INVALIDDATA : kPngEndUnsure;
    }
    return 0;
}

// The rest of the pixel data read in blocks against its chunks' checksums, up to the
// first chunk of another kind.
int PngPixelRows::CheckRest()
{
    for (;;) {
        if (left_ > 0) {
            while (left_ > 0) {
                const std::span<const uint8_t> in = bytes_.Peek();
                if (in.empty())
                    return AVERROR_INVALIDDATA;
                const auto n = uint32_t(std::min<size_t>(in.size(), left_));
                crc_ = crc32_gzip_refl(crc_, in.data(), n);
                bytes_.Skip(n);
                left_ -= n;
            }
            if (!FinishChunk())
                return AVERROR_INVALIDDATA;
        }
        if (!NextChunk())
            return damaged_ ? AVERROR_INVALIDDATA : 0;
    }
}

bool PngPixelRows::TakeRaw(uint8_t& byte)
{
    const std::span<const uint8_t> in = bytes_.Peek();
    if (in.empty())
        return false;
    byte = in[0];
    bytes_.Skip(1);
    return true;
}

// The stored checksum of the chunk whose data has all been taken.
bool PngPixelRows::FinishChunk()
{
    uint8_t stored[4];
    for (uint8_t& b : stored)
        if (!TakeRaw(b)) {
            damaged_ = true;
            return false;
        }
    damaged_ = damaged_ || ChunkBe32(stored) != crc_;
    return !damaged_;
}

// Moves to the next IDAT chunk holding data; false at the file's end, on a chunk of
// another kind (the pixel data is over) or on a damaged one.
bool PngPixelRows::NextChunk()
{
    if (over_ || damaged_)
        return false;
    while (left_ == 0) {
        uint8_t head[8];
        for (uint8_t& b : head)
            if (!TakeRaw(b))
                return false;
        if (std::memcmp(head + 4, kIdat, 4) != 0) {
            over_ = true;
            return false;
        }
        left_ = ChunkBe32(head);
        length_ = left_;
        if (left_ > 0x7fffffffu) {
            damaged_ = true;
            return false;
        }
        crc_ = crc32_gzip_refl(0, head + 4, 4);
        if (left_ == 0 && !FinishChunk())
            return false;
    }
    return true;
}

bool PngPixelRows::TakeByte(uint8_t& byte)
{
    if (left_ == 0 && !NextChunk())
        return false;
    if (!TakeRaw(byte))
        return false;
    crc_ = crc32_gzip_refl(crc_, &byte, 1);
    return --left_ > 0 || FinishChunk();
}

// Inflates until `size` bytes are made or the stream ends. The inflater holds on to bytes
// it was given (up to a few of them in its bit buffer), so a chunk's end is only a reason
// to read the next one once the inflater can make nothing more without it. It decodes
// ahead of what it hands out, so it tells of a break in the stream before it has handed
// out the bytes before the break: those are taken, given no more input, up to the break.
int PngPixelRows::Inflate(uint8_t* to, size_t size, size_t& made)
{
    inflate_state& z = *inflater_;
    made = 0;
    if (spent_)
        return AVERROR_INVALIDDATA;
    while (made < size && !ended_) {
        std::span<const uint8_t> in;
        if (left_ > 0 && !broken_) {
            in = bytes_.Peek();
            if (in.empty())
                return AVERROR_INVALIDDATA;
        }
        const auto offered = uint32_t(std::min<size_t>(in.size(), left_));
        const auto room = uint32_t(size - made);
        z.next_in = const_cast<uint8_t*>(in.data());
        z.avail_in = offered;
        z.next_out = to + made;
        z.avail_out = room;
        const int status = isal_inflate(&z);
        const uint32_t taken = offered - z.avail_in;
        crc_ = crc32_gzip_refl(crc_, in.data(), taken);
        bytes_.Skip(taken);
        left_ -= taken;
        made += room - z.avail_out;
        if (left_ == 0 && taken > 0 && !FinishChunk())
            return AVERROR_INVALIDDATA;
        broken_ = broken_ || status < 0;
        if (broken_) {
            // The inflater ends its output at the break as if the stream ended there.
            if (z.block_state == ISAL_BLOCK_FINISH || z.avail_out == room) {
                spent_ = true;
                return made == size ? 0 : AVERROR_INVALIDDATA;
            }
            continue;
        }
        ended_ = z.block_state == ISAL_BLOCK_FINISH;
        const bool stuck = taken == 0 && z.avail_out == room && !ended_;
        if (stuck && (offered > 0 || over_ || !NextChunk()))
            return AVERROR_INVALIDDATA;
    }
    return 0;
}

}  // namespace platform::movie
