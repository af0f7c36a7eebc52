// Reconstruction: strips of MCUs through the inverse DCT, upsampling by replication and
// colour conversion into the caller's bands; whole-image coefficient buffers for
// progressive and multi-scan images.
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "jpeg/ColorConvert.h"
#include "jpeg/DecoderCore.h"
#include "jpeg/IDCT.h"
#include "platform/os/Memory.h"

namespace PVJPEG::impl {
namespace {

constexpr uint32_t kStripBlocks = 48;  // 384 pixels of the largest-sampled component

std::atomic<bool> gNoAVX2{false};

int ChannelsOf(ColorKind kind, bool fill)
{
    switch (kind) {
        case ColorKind::None: return 0;
        case ColorKind::GrayToGray:
        case ColorKind::RGBToGray:
        case ColorKind::FirstComponent: return 1;
        case ColorKind::CMYK4:
        case ColorKind::YCCKToCMYK: return 4;
        default: return fill ? 4 : 3;
    }
}

// Blocks by the zig-zag positions written (the choice of transform): DC alone, within 2 x 2,
// within 4 x 4, anywhere.
enum BlockClass { kDCOnly, kTwoByTwo, kFourByFour, kDense, kUncounted };

inline BlockClass ClassOf(int32_t count)
{
    return count < 2 ? kDCOnly : count < 4 ? kTwoByTwo : count < 11 ? kFourByFour : kDense;
}

// Zeroes the positions of a block that its class allows to be non-zero.
inline void ClearBlock(int16_t* block, BlockClass c)
{
    if (c == kDCOnly) {
        block[0] = 0;
        return;
    }
    if (c == kTwoByTwo || c == kFourByFour) {
        for (int r = 0; r < 4; ++r)
            std::memset(block + r * 8, 0, 4 * sizeof(int16_t));
        return;
    }
    if (c == kDense)
        std::memset(block, 0, 64 * sizeof(int16_t));
}

// The transform per block class on one processor path. With AVX2, blocks within 4 x 4 and
// dense blocks (with the 16-bit transform) go through their transforms two at a time.
struct Transforms {
    IDCTFunction byClass[4];
    bool pairSmall;
    bool pairDense;
};

Transforms ChooseTransforms(bool sse2, bool avx2, bool fast16)
{
    if (!sse2)
        return {{IDCTDCOnly, IDCT2x2, IDCT4x4, IDCTFull}, false, false};
    if (!avx2)
        return {{IDCTDCOnlySSE2, IDCT4x4SSE2, IDCT4x4SSE2, fast16 ? IDCTFast16SSE2 : IDCTFullSSE2}, false, false};
    return {{IDCTDCOnlySSE2, IDCT2x2AVX2, IDCT4x4AVX2, fast16 ? IDCTFast16SSE2 : IDCTFullAVX2}, true, fast16};
}

// Blocks ahead of the one transformed that a walk over a whole-image buffer asks for.
constexpr size_t kReadAhead = 6;

// Blocks of one component wait here to go through an AVX2 transform two at a time; the last
// one alone takes the single-block form, whose samples are the same. Counted blocks are
// cleared after their transform.
class PendingPair {
public:
    PendingPair(IDCTPairFunction pair, IDCTFunction single) : pair_(pair), single_(single) {}

    void Add(int16_t* block, int16_t* out, BlockClass c, const IDCTTable* table, ptrdiff_t stride)
    {
        if (!block_) {
            block_ = block, out_ = out, class_ = c;
            return;
        }
        pair_(block_, block, table, out_, out, stride);
        ClearBlock(block_, class_);
        ClearBlock(block, c);
        block_ = nullptr;
    }
    void Flush(const IDCTTable* table, ptrdiff_t stride)
    {
        if (!block_)
            return;
        single_(block_, table, out_, stride);
        ClearBlock(block_, class_);
        block_ = nullptr;
    }

private:
    IDCTPairFunction pair_;
    IDCTFunction single_;
    int16_t* block_ = nullptr;
    int16_t* out_ = nullptr;
    BlockClass class_ = kUncounted;
};

// The colour kinds with an AVX2 routine for rows of that column step.
bool HasAVX2Conversion(ColorKind kind, int32_t columnStep)
{
    switch (kind) {
        case ColorKind::YCCToRGB:
        case ColorKind::GrayToRGB:
        case ColorKind::Raw3:
        case ColorKind::RGBToRGB:
        case ColorKind::CMYK4:
        case ColorKind::CMYKToRGB:
        case ColorKind::YCCKToRGB:
        case ColorKind::YCCKToCMYK: return true;
        case ColorKind::GrayToGray:
        case ColorKind::FirstComponent: return columnStep == 1;
        default: return false;
    }
}

// A row through its AVX2 routine (HasAVX2Conversion); the layout describes as many channels
// as the kind writes.
void ConvertRowAVX2(ColorKind kind, bool half, const int16_t* const* rows, uint32_t count, const StoreLayout& layout,
                    const RowOutput& out)
{
    switch (kind) {
        case ColorKind::YCCToRGB:
            return half ? ConvertYCCHalfToRGBAVX2(rows, count, layout, out)
                        : ConvertYCCToRGBAVX2(rows, count, layout, out);
        case ColorKind::GrayToRGB: return ConvertGrayToRGBAVX2(rows[0], count, layout, out);
        case ColorKind::Raw3:
        case ColorKind::RGBToRGB: return ConvertLevels3AVX2(rows, count, layout, out);
        case ColorKind::CMYK4: return ConvertLevels4AVX2(rows, count, layout, out);
        case ColorKind::CMYKToRGB: return ConvertCMYKToRGBAVX2(rows, count, layout, out);
        case ColorKind::YCCKToRGB: return ConvertYCCKToRGBAVX2(rows, count, layout, out);
        case ColorKind::YCCKToCMYK: return ConvertYCCKToCMYKAVX2(rows, count, layout, out);
        case ColorKind::GrayToGray:
        case ColorKind::FirstComponent: return ConvertGrayAVX2(rows[0], count, out.planes[0]);
        default: return;
    }
}

// The per-strip buffers and the steps from coefficient blocks to pixels.
class StripPipeline {
public:
    explicit StripPipeline(JPEGDecoder& d)
        : d_(d), frame_(d.frame_), block_(d.OutputBlock()),
          stripMCUs_(std::max<uint32_t>(1, kStripBlocks / d.frame_.hMax)), avx2_(d.useSSE2_ && AVX2Enabled())
    {
        for (int k = 0; k < frame_.componentCount; ++k) {
            const FrameComponent& c = frame_.components[k];
            uint32_t wide, high;
            d.TransformSize(k, wide, high);
            blockWide_[k] = wide;
            blockHigh_[k] = high;
            factor_[k] = std::max<uint32_t>(1, frame_.hMax * block_ / (c.h * wide));
            if (wide * high > 1 && (wide != 8 || high != 8))
                MakeScaledIDCTTable(d.quant_[c.tq].i.natural, wide, high, scaledTables_[k]);
            compactIDCT_[k] = avx2_ ? ChooseKeptScaledIDCTAVX2(wide, high, true) : nullptr;
        }
    }

    bool Allocate()
    {
        for (int k = 0; k < frame_.componentCount; ++k) {
            const FrameComponent& c = frame_.components[k];
            const uint32_t blocks = stripMCUs_ * c.h * c.v;
            coefficients_[k] = AllocateBuffer<int16_t>(uint64_t{blocks} * 64);
            counts_[k] = AllocateBuffer<uint8_t>(blocks);
            stride_[k] = stripMCUs_ * c.h * blockWide_[k];
            samples_[k] = AllocateBuffer<int16_t>(uint64_t{stride_[k]} * c.v * blockHigh_[k] + 16);
            wide_[k] = AllocateBuffer<int16_t>(uint64_t{stripMCUs_} * frame_.hMax * 8 + 16);
            if (!coefficients_[k] || !counts_[k] || !samples_[k] || !wide_[k])
                return false;
        }
        return true;
    }

    uint32_t StripMCUs() const { return stripMCUs_; }
    int16_t* Blocks(int k) { return coefficients_[k].get(); }
    uint8_t* Counts(int k) { return counts_[k].get(); }

    void Clear(uint32_t mcus)
    {
        for (int k = 0; k < frame_.componentCount; ++k) {
            const FrameComponent& c = frame_.components[k];
            std::memset(coefficients_[k].get(), 0, sizeof(int16_t) * 64 * mcus * c.h * c.v);
            std::memset(counts_[k].get(), 0, mcus * c.h * c.v);
        }
    }

    // blocks[k]: first block of the strip's first MCU for component k (MCU order);
    // counts[k]: written positions per block, or null to judge the blocks themselves.
    // strides: coefficients a block holds per component (decoder's blockStride_), null for 64.
    // Counted blocks are left zero after their transform, ready for the next strip (cheaper
    // than clearing the strip: only the positions that can be non-zero are touched).
    void Reconstruct(int16_t* const* blocks, const uint8_t* const* counts, uint32_t mcus,
                     const uint32_t* strides = nullptr)
    {
        for (int k = 0; k < frame_.componentCount; ++k) {
            const uint32_t stride = strides ? strides[k] : 64;
            if (blockWide_[k] * blockHigh_[k] == 1)
                ReconstructDC(k, blocks[k], mcus, stride);
            else if (stride != 64 && compactIDCT_[k])
                ReconstructCompact(k, blocks[k], mcus, stride);
            else if (stride != 64)
                ReconstructScaled(k, Expand(k, blocks[k], mcus, stride), nullptr, mcus);
            else if (blockWide_[k] != 8 || blockHigh_[k] != 8)
                ReconstructScaled(k, blocks[k], counts ? counts[k] : nullptr, mcus);
            else if (counts)
                ReconstructCounted(k, blocks[k], counts[k], mcus);
            else
                ReconstructUncounted(k, blocks[k], mcus);
        }
    }

    // Calls f(block index, where the block's samples go) for a component's blocks, each
    // `wide` x `high` samples.
    template <class F>
    void ForEachBlock(const FrameComponent& c, uint32_t mcus, int16_t* samples, uint32_t stride, uint32_t wide,
                      uint32_t high, F f)
    {
        for (uint32_t i = 0; i < mcus; ++i)
            for (uint32_t r = 0; r < c.v; ++r)
                for (uint32_t col = 0; col < c.h; ++col)
                    f((i * c.v + r) * c.h + col,
                      samples + static_cast<size_t>(r) * high * stride + (i * c.h + col) * wide);
    }

    void ReconstructCounted(int k, int16_t* blocks, const uint8_t* counts, uint32_t mcus)
    {
        const FrameComponent& c = frame_.components[k];
        const IDCTTable* table = &d_.quant_[c.tq].i;
        const Transforms t = ChooseTransforms(d_.useSSE2_, avx2_, table->fast16);
        int16_t* samples = samples_[k].get();
        const uint32_t stride = stride_[k];
        PendingPair dense(IDCTFast16PairAVX2, IDCTFast16SSE2), small(IDCT4x4PairAVX2, IDCT4x4AVX2);
        ForEachBlock(c, mcus, samples, stride, 8, 8, [&](uint32_t b, int16_t* out) {
            int16_t* block = blocks + static_cast<size_t>(b) * 64;
            const BlockClass cls = ClassOf(counts[b]);
            if (cls == kDense && t.pairDense)
                return dense.Add(block, out, cls, table, stride);
            if ((cls == kTwoByTwo || cls == kFourByFour) && t.pairSmall)
                return small.Add(block, out, cls, table, stride);
            t.byClass[cls](block, table, out, stride);
            ClearBlock(block, cls);
        });
        dense.Flush(table, stride);
        small.Flush(table, stride);
    }

    // Blocks of the whole-image buffers, judged by their coefficients.
    void ReconstructUncounted(int k, int16_t* blocks, uint32_t mcus)
    {
        const FrameComponent& c = frame_.components[k];
        const IDCTTable* table = &d_.quant_[c.tq].i;
        const bool sse2 = d_.useSSE2_;
        int16_t* samples = samples_[k].get();
        const uint32_t stride = stride_[k];
        PendingPair dense(IDCTFast16PairAVX2, IDCTFast16SSE2), small(IDCT4x4PairAVX2, IDCT4x4AVX2);
        const size_t count = size_t{mcus} * c.h * c.v;
        ForEachBlock(c, mcus, samples, stride, 8, 8, [&](uint32_t b, int16_t* out) {
            int16_t* block = blocks + static_cast<size_t>(b) * 64;
            // Whole-image buffers are far larger than the caches: a few blocks on are asked for
            // ahead (within the strip, which is all that is known to lie in the buffer).
            if (b + kReadAhead < count) {
                __builtin_prefetch(block + kReadAhead * 64);
                __builtin_prefetch(block + kReadAhead * 64 + 32);
            }
            IDCTFunction idct = ChooseIDCTForBlock(block, sse2);
            if (idct == IDCTFast16SSE2 && !table->fast16)
                idct = IDCTFullSSE2;
            if (avx2_ && idct == IDCTFast16SSE2)
                return dense.Add(block, out, kUncounted, table, stride);
            if (avx2_ && idct == IDCT4x4SSE2)
                return small.Add(block, out, kUncounted, table, stride);
            if (avx2_ && idct == IDCTFullSSE2)
                idct = IDCTFullAVX2;
            idct(block, table, out, stride);
        });
        dense.Flush(table, stride);
        small.Flush(table, stride);
    }

    // Blocks at a reduced size through the reduced transforms (counted blocks left zero).
    void ReconstructScaled(int k, int16_t* blocks, const uint8_t* counts, uint32_t mcus)
    {
        const FrameComponent& c = frame_.components[k];
        const uint32_t wide = blockWide_[k], high = blockHigh_[k];
        const ScaledIDCTFunction idct = avx2_ ? ChooseScaledIDCTAVX2(wide, high) : ChooseScaledIDCT(wide, high);
        int16_t* samples = samples_[k].get();
        const uint32_t stride = stride_[k];
        ForEachBlock(c, mcus, samples, stride, wide, high, [&](uint32_t b, int16_t* out) {
            int16_t* block = blocks + static_cast<size_t>(b) * 64;
            idct(block, scaledTables_[k], out, stride);
            if (counts)
                ClearBlock(block, ClassOf(counts[b]));
        });
    }

    // Compact blocks of a whole-image buffer through a transform that reads them as they are.
    void ReconstructCompact(int k, const int16_t* blocks, uint32_t mcus, uint32_t blockStride)
    {
        const FrameComponent& c = frame_.components[k];
        const uint32_t wide = blockWide_[k], high = blockHigh_[k];
        const ScaledIDCTFunction idct = compactIDCT_[k];
        int16_t* samples = samples_[k].get();
        const uint32_t stride = stride_[k];
        ForEachBlock(c, mcus, samples, stride, wide, high, [&](uint32_t b, int16_t* out) {
            idct(blocks + size_t{b} * blockStride, scaledTables_[k], out, stride);
        });
    }

    // Compact blocks of a whole-image buffer laid out as whole ones in the strip's own blocks.
    int16_t* Expand(int k, const int16_t* blocks, uint32_t mcus, uint32_t blockStride)
    {
        const FrameComponent& c = frame_.components[k];
        const uint8_t* natural = d_.naturalOfSlot_[k];
        const uint32_t kept = blockStride - 1;
        int16_t* out = coefficients_[k].get();
        const size_t count = size_t{mcus} * c.h * c.v;
        std::memset(out, 0, count * 64 * sizeof(int16_t));
        for (size_t b = 0; b < count; ++b)
            for (uint32_t s = 0; s < kept; ++s)
                out[b * 64 + natural[s]] = blocks[b * blockStride + s];
        return out;
    }

    // One pixel per block: each block's DC level, in the block's place.
    void ReconstructDC(int k, const int16_t* block, uint32_t mcus, size_t blockStride)
    {
        const FrameComponent& c = frame_.components[k];
        const int32_t q0 = d_.quant_[c.tq].i.q[0];
        int16_t* samples = samples_[k].get();
        if (c.h == 1 && c.v == 1) {
            for (uint32_t i = 0; i < mcus; ++i)
                samples[i] = DCLevel(block[i * blockStride], q0);
            return;
        }
        const uint32_t stride = stride_[k];
        for (uint32_t i = 0; i < mcus; ++i)
            for (uint32_t r = 0; r < c.v; ++r)
                for (uint32_t col = 0; col < c.h; ++col, block += blockStride)
                    samples[r * stride + i * c.h + col] = DCLevel(block[0], q0);
    }

    // Writes the strip of MCUs starting at MCU column mx0 into the band of MCU row my.
    void Output(const PVJPEGImageContent& band, uint32_t my, uint32_t mx0, uint32_t mcus)
    {
        const uint32_t unit = block_;
        const uint32_t imageWidth = d_.OutputWidth();
        const uint32_t imageHeight = d_.OutputHeight();
        const uint32_t bandTop = my * unit * frame_.vMax;
        const uint32_t rows = std::min<uint32_t>(unit * frame_.vMax, imageHeight - bandTop);
        const uint32_t x0 = mx0 * unit * frame_.hMax;
        const uint32_t count = std::min<uint32_t>(mcus * unit * frame_.hMax, imageWidth - x0);
        const int channels = ChannelsOf(d_.color_, d_.fill_);
        const int32_t cs = band.columnStep;
        const ptrdiff_t rs = band.rowStep;
        // YCbCr with chroma at half width goes to the vector converters unwidened.
        const bool ycc = d_.color_ == ColorKind::YCCToRGB && d_.useSSE2_;
        const bool half = ycc && factor_[0] == 1 && factor_[1] == 2 && factor_[2] == 2;
        const bool avx2 = avx2_ && HasAVX2Conversion(d_.color_, cs);
        StoreLayout layout;
        for (uint32_t y = 0; y < rows; ++y) {
            const int16_t* rowsIn[4] = {};
            for (int k = 0; k < frame_.componentCount; ++k) {
                const FrameComponent& c = frame_.components[k];
                const uint32_t sourceRow = y * c.v * blockHigh_[k] / (frame_.vMax * unit);
                const int16_t* src = samples_[k].get() + static_cast<size_t>(sourceRow) * stride_[k];
                const uint32_t factor = factor_[k];
                rowsIn[k] = factor == 1 || half ? src : Widen(k, src, factor, count);
            }
            RowOutput out{};
            out.columnStep = cs;
            for (int k = 0; k < channels; ++k)
                out.planes[k] = band.planes[k] + static_cast<ptrdiff_t>(x0) * cs + static_cast<ptrdiff_t>(y) * rs;
            if (avx2) {
                // Every row of the band lies like the first.
                if (y == 0)
                    layout = DescribeStore(out, channels == 4);
                ConvertRowAVX2(d_.color_, half, rowsIn, count, layout, out);
                continue;
            }
            if (half) {
                ConvertYCCHalfToRGBSSE2(rowsIn, count, d_.fill_, out);
                continue;
            }
            ConvertRow(d_.color_, d_.fill_, rowsIn, count, out, d_.useSSE2_);
        }
    }

private:
    const int16_t* Widen(int k, const int16_t* src, uint32_t factor, uint32_t count)
    {
        int16_t* wide = wide_[k].get();
        if (avx2_ && factor > 2) {
            WidenAVX2(src, factor, count, wide);
            return wide;
        }
        if (factor == 2) {
            // Sixteen samples a step; the strip buffers have room for the overshoot.
            for (uint32_t x = 0; x < count; x += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x / 2));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + x), _mm_unpacklo_epi16(v, v));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + x + 8), _mm_unpackhi_epi16(v, v));
            }
            return wide;
        }
        for (uint32_t x = 0; x < count; ++x)
            wide[x] = src[x / factor];
        return wide;
    }

    JPEGDecoder& d_;
    const Frame& frame_;
    uint32_t block_;  // output samples across a block of the largest-sampled component
    uint32_t stripMCUs_;
    bool avx2_;
    Buffer<int16_t> coefficients_[4];
    Buffer<uint8_t> counts_[4];
    Buffer<int16_t> samples_[4];
    Buffer<int16_t> wide_[4];
    uint32_t stride_[4] = {};
    uint32_t blockWide_[4] = {};  // samples across and down each component's blocks
    uint32_t blockHigh_[4] = {};
    int32_t scaledTables_[4][64] = {};
    ScaledIDCTFunction compactIDCT_[4] = {};
    uint32_t factor_[4] = {};  // output columns per sample of each component
};

}  // namespace

void ImageDeleter::operator()(void* p) const
{
    if (mappedBytes)
        platform::os::UnmapMemory(p, mappedBytes);
    else
        std::free(p);
}

ImageBuffer AllocateImageBuffer(uint64_t count)
{
    constexpr uint64_t kHuge = 2u << 20;
    const uint64_t bytes = count * sizeof(int16_t);
    if (bytes >= kHuge) {
        uint64_t mapped = 0;
        if (void* p = platform::os::MapHugeAligned(bytes, mapped))
            return ImageBuffer(static_cast<int16_t*>(p), ImageDeleter{mapped});
    }
    return ImageBuffer(static_cast<int16_t*>(std::calloc(count, sizeof(int16_t))));
}

bool AVX2Enabled()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has && SSE2Enabled() && !gNoAVX2.load(std::memory_order_relaxed);
}

void SetForceNoAVX2(bool off)
{
    gNoAVX2.store(off, std::memory_order_relaxed);
}

void JPEGDecoder::ChooseOutput()
{
    const uint8_t n = frame_.componentCount;
    int32_t format = requestedFormat_;
    if (format == PVJPEGFormatAuto)
        format = n == 1 ? PVJPEGFormatGray : n == 4 ? PVJPEGFormatCMYK : PVJPEGFormatRGB;
    fill_ = format == PVJPEGFormatRGBX;
    const bool rgb = format == PVJPEGFormatRGB || format == PVJPEGFormatRGBX;
    // Components named 'R', 'G', 'B' hold RGB itself, with no colour transform, unless a
    // marker says otherwise.
    const FrameComponent* c = frame_.components;
    const bool rgbIds = n == 3 && c[0].id == 'R' && c[1].id == 'G' && c[2].id == 'B' && !sawJFIF_ && !sawTransform_;
    color_ = ColorKind::None;
    if (n == 1 && rgb)
        color_ = ColorKind::GrayToRGB;
    else if (n == 1 && format == PVJPEGFormatGray)
        color_ = ColorKind::GrayToGray;
    else if (n == 3 && rgb)
        color_ = rgbIds ? ColorKind::RGBToRGB : ColorKind::YCCToRGB;
    else if (n == 3 && format == PVJPEGFormatGray)
        color_ = rgbIds ? ColorKind::RGBToGray : ColorKind::FirstComponent;
    else if (n == 3 && format == PVJPEGFormatRaw3)
        color_ = ColorKind::Raw3;
    else if (n == 4 && rgb)
        color_ = noTransform_ ? ColorKind::CMYKToRGB : ColorKind::YCCKToRGB;
    else if (n == 4 && format == PVJPEGFormatCMYK)
        color_ = noTransform_ ? ColorKind::CMYK4 : ColorKind::YCCKToCMYK;
}

bool JPEGDecoder::BandBegin(uint32_t bandHeight, uint32_t width)
{
    return !writer_.beginProc || writer_.beginProc(writer_.refcon, bandHeight, width);
}

bool JPEGDecoder::BandGet(uint32_t row, uint32_t rows, uint32_t width, PVJPEGImageContent& content)
{
    content = PVJPEGImageContent{};
    if (writer_.getBandProc && !writer_.getBandProc(writer_.refcon, row, width << 16 | rows, &content))
        return false;
    // A plane that the output format writes must be there.
    const int channels = ChannelsOf(color_, fill_);
    for (int k = 0; k < channels; ++k)
        if (!content.planes[k]) {
            Record(kPVJPEGErrParam);
            return false;
        }
    return true;
}

bool JPEGDecoder::BandDone(uint32_t row, uint32_t rows, uint32_t width, const PVJPEGImageContent& content)
{
    return !writer_.bandDoneProc || writer_.bandDoneProc(writer_.refcon, row, width << 16 | rows, content);
}

void JPEGDecoder::BandEnd()
{
    if (writer_.endProc)
        writer_.endProc(writer_.refcon);
}

void JPEGDecoder::DecodeScan()
{
    const bool allComponents = scan_.count == frame_.componentCount;
    if (singleScanDone_)
        return;  // pixels were made by an earlier complete scan; later scans are skipped
    if (!frame_.progressive && allComponents && !multiScan_) {
        RunSingleScan();
        singleScanDone_ = true;
        return;
    }
    if (!multiScan_ && !StartImageBuffers())
        return;
    // A component kept as its DC alone needs no AC coefficient: the marker loop passes over
    // the scan's data to the next marker (it ignores stuffed bytes and restart markers).
    if (frame_.progressive && scan_.ss != 0 && blockStride_[scan_.components[0].index] == 1)
        return;
    DecodeScanIntoImage();
}

void JPEGDecoder::RunSingleScan()
{
    ChooseOutput();
    StripPipeline strips(*this);
    if (!strips.Allocate())
        return Record(kPVJPEGErrMemory);
    ResetBitReader();
    const bool coefficients = (mode_ & kModeCoefficients) != 0;
    const uint32_t bandHeight = OutputBlock() * frame_.vMax;
    const uint32_t width = OutputWidth();
    const uint32_t height = OutputHeight();
    if (!coefficients && !BandBegin(bandHeight, width)) {
        Record(kPVJPEGErrBandCallback);
        return BandEnd();
    }
    int16_t* blocks[4] = {};
    uint8_t* counts[4] = {};
    for (int k = 0; k < frame_.componentCount; ++k) {
        blocks[k] = strips.Blocks(k);
        counts[k] = strips.Counts(k);
    }
    for (uint32_t my = 0; my < frame_.mcusHigh; ++my) {
        const uint32_t row = my * bandHeight;
        const uint32_t rows = std::min(bandHeight, height - row);
        PVJPEGImageContent band{};
        if (!coefficients && !BandGet(row, rows, width, band)) {
            if (!error_)
                Record(kPVJPEGErrBandCallback);
            break;
        }
        bool stopped = false;
        for (uint32_t mx0 = 0; mx0 < frame_.mcusWide && !stopped; mx0 += strips.StripMCUs()) {
            const uint32_t mcus = std::min(strips.StripMCUs(), frame_.mcusWide - mx0);
            // One pixel per block needs only the DC, which every block decode writes; at full
            // size the transforms leave their blocks zero.
            if (coefficients)
                strips.Clear(mcus);
            DecodeSequentialMCUs(blocks, counts, mcus, stopped);
            if (stopped)
                break;
            if (coefficients) {
                for (uint32_t i = 0; i < mcus; ++i)
                    for (int k = 0; k < frame_.componentCount; ++k) {
                        const uint32_t per = frame_.components[k].h * frame_.components[k].v;
                        for (uint32_t b = 0; b < per; ++b)
                            handler_->NaturalBlock(blocks[k] + (static_cast<size_t>(i) * per + b) * 64, k, 1);
                    }
                continue;
            }
            strips.Reconstruct(blocks, counts, mcus);
            strips.Output(band, my, mx0, mcus);
        }
        if (stopped)
            break;
        if (!coefficients && !BandDone(row, rows, width, band)) {
            Record(kPVJPEGErrBandCallback);
            break;
        }
    }
    if (!coefficients)
        BandEnd();
}

namespace {

// The frequencies along one axis that a transform of n samples (the sums of runs of 8 / n
// samples of the full one) still depends on: in each run's sum the even frequencies cancel
// exactly (the 4th for runs of 2; the 2nd, 4th and 6th for runs of 4; all but the DC for 8),
// including the fixed-point arithmetic, which adds and subtracts them before any rounding.
uint32_t KeptFrequencies(uint32_t n)
{
    return n >= 8 ? 0xFF : n == 4 ? 0xEF : n == 2 ? 0xAB : 0x01;
}

// Where the masks start after a component's coefficients (values of 16 bits): at 8 bytes.
uint64_t MaskOffset(uint64_t values)
{
    return (values + 3) & ~uint64_t{3};
}

}  // namespace

void JPEGDecoder::TransformSize(int k, uint32_t& wide, uint32_t& high) const
{
    TransformSizeAt(k, OutputBlock(), wide, high);
}

void JPEGDecoder::TransformSizeAt(int k, uint32_t block, uint32_t& wide, uint32_t& high) const
{
    const FrameComponent& c = frame_.components[k];
    wide = block;
    high = block;
    if (block == 1) {
        // One pixel per block: a subsampled component's DC grid serves a final size no finer
        // than itself, so its AC coefficients are neither decoded nor transformed.
        const uint64_t gridWide = (uint64_t{frame_.width} * c.h + 8u * frame_.hMax - 1) / (8u * frame_.hMax);
        const uint64_t gridHigh = (uint64_t{frame_.height} * c.v + 8u * frame_.vMax - 1) / (8u * frame_.vMax);
        if (finalWidth_ <= gridWide && finalHeight_ <= gridHigh)
            return;
    }
    while (wide < 8 && (frame_.hMax * block) % (c.h * wide * 2) == 0)
        wide *= 2;
    while (high < 8 && (frame_.vMax * block) % (c.v * high * 2) == 0)
        high *= 2;
}

uint32_t JPEGDecoder::KeptBlockStride(int k, uint32_t block, bool trim, uint8_t* natural) const
{
    uint32_t wide = 8, high = 8;
    if (trim)
        TransformSizeAt(k, block, wide, high);
    const uint32_t cols = KeptFrequencies(wide), rows = KeptFrequencies(high);
    uint32_t kept = 0;
    for (int n = 0; n < 64; ++n)
        if ((rows >> (n >> 3) & 1) && (cols >> (n & 7) & 1)) {
            if (natural)
                natural[kept] = static_cast<uint8_t>(n);
            ++kept;
        }
    // Sequential scans decode whole blocks or keep the DC alone.
    return kept == 64 ? 64 : kept == 1 ? 1 : frame_.progressive ? kept + 1 : 64;
}

uint64_t JPEGDecoder::ImageBufferBytes() const
{
    uint64_t total = 0;
    const uint32_t block = reduceRequested_ ? 1 : scaledBlock_;
    const bool trim = !customHandler_ && !WholeCoefficientsForced();
    for (int k = 0; k < frame_.componentCount; ++k) {
        const uint32_t stride = KeptBlockStride(k, block, trim, nullptr);
        const uint64_t blocks =
            uint64_t{frame_.mcusWide} * frame_.mcusHigh * frame_.components[k].h * frame_.components[k].v;
        const bool masks = frame_.progressive && stride != 1;
        total += (masks ? MaskOffset(blocks * stride) + blocks * 4 : blocks * stride) * sizeof(int16_t);
    }
    return total;
}

bool JPEGDecoder::StartImageBuffers()
{
    const bool trim = !(mode_ & kModeCoefficients) && !customHandler_ && !WholeCoefficientsForced();
    uint64_t total = 0;
    for (int k = 0; k < frame_.componentCount; ++k) {
        blockStride_[k] = KeptBlockStride(k, OutputBlock(), trim, naturalOfSlot_[k]);
        const uint32_t kept = blockStride_[k] - 1;
        for (int z = 0; z < 80; ++z) {
            const uint8_t n = kZigzagToNatural[z];
            uint8_t slot = n;
            if (blockStride_[k] != 64) {
                slot = static_cast<uint8_t>(kept);
                for (uint32_t s = 0; s < kept; ++s)
                    if (naturalOfSlot_[k][s] == n)
                        slot = static_cast<uint8_t>(s);
            }
            slotOfZigzag_[k][z] = slot;
        }
        total += uint64_t{frame_.mcusWide} * frame_.mcusHigh * frame_.components[k].h * frame_.components[k].v *
                 blockStride_[k] * sizeof(int16_t);
    }
    if (total > kMaxCoefficientBytes) {
        Record(kPVJPEGErrMemory);
        return false;
    }
    // Progressive AC scans keep a mask of each block's non-zero coefficients after the blocks
    // (four values a block), freed with them.
    for (int k = 0; k < frame_.componentCount; ++k) {
        const bool masks = frame_.progressive && blockStride_[k] != 1;
        const uint64_t blocks =
            uint64_t{frame_.mcusWide} * frame_.mcusHigh * frame_.components[k].h * frame_.components[k].v;
        const uint64_t values = blocks * blockStride_[k];
        imageCoefficients_[k] = AllocateImageBuffer(masks ? MaskOffset(values) + blocks * 4 : values);
        nonZero_[k] = masks && imageCoefficients_[k]
                          ? reinterpret_cast<uint64_t*>(imageCoefficients_[k].get() + MaskOffset(values))
                          : nullptr;
        if (!imageCoefficients_[k]) {
            for (auto& b : imageCoefficients_)
                b.reset();
            for (auto& m : nonZero_)
                m = nullptr;
            Record(kPVJPEGErrMemory);
            return false;
        }
    }
    multiScan_ = true;
    return true;
}

void JPEGDecoder::ReconstructImage()
{
    ChooseOutput();
    const bool coefficients = (mode_ & kModeCoefficients) != 0;
    if (coefficients) {
        const uint64_t mcus = uint64_t{frame_.mcusWide} * frame_.mcusHigh;
        for (uint64_t i = 0; i < mcus; ++i)
            for (int k = 0; k < frame_.componentCount; ++k) {
                const uint32_t per = frame_.components[k].h * frame_.components[k].v;
                for (uint32_t b = 0; b < per; ++b)
                    handler_->NaturalBlock(imageCoefficients_[k].get() + (i * per + b) * 64, k, 1);
            }
        return;
    }
    StripPipeline strips(*this);
    if (!strips.Allocate())
        return Record(kPVJPEGErrMemory);
    const uint32_t bandHeight = OutputBlock() * frame_.vMax;
    const uint32_t width = OutputWidth();
    const uint32_t height = OutputHeight();
    if (!BandBegin(bandHeight, width))
        return Record(kPVJPEGErrBandCallback);
    for (uint32_t my = 0; my < frame_.mcusHigh; ++my) {
        const uint32_t row = my * bandHeight;
        const uint32_t rows = std::min(bandHeight, height - row);
        PVJPEGImageContent band{};
        if (!BandGet(row, rows, width, band)) {
            if (!error_)
                Record(kPVJPEGErrBandCallback);
            break;
        }
        for (uint32_t mx0 = 0; mx0 < frame_.mcusWide; mx0 += strips.StripMCUs()) {
            const uint32_t mcus = std::min(strips.StripMCUs(), frame_.mcusWide - mx0);
            int16_t* blocks[4] = {};
            for (int k = 0; k < frame_.componentCount; ++k) {
                const uint32_t per = frame_.components[k].h * frame_.components[k].v;
                blocks[k] = imageCoefficients_[k].get() +
                            (static_cast<size_t>(my) * frame_.mcusWide + mx0) * per * blockStride_[k];
            }
            strips.Reconstruct(blocks, nullptr, mcus, blockStride_);
            strips.Output(band, my, mx0, mcus);
        }
        if (!BandDone(row, rows, width, band)) {
            Record(kPVJPEGErrBandCallback);
            break;
        }
    }
    BandEnd();
}

}  // namespace PVJPEG::impl
