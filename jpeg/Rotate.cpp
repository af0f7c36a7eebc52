#include "jpeg/Rotate.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg/JPEGCommon.h"

namespace PVJPEG {

namespace {

inline int16_t Negate(int16_t value)
{
    return static_cast<int16_t>(-static_cast<int32_t>(value));  // 16-bit two's complement
}

// A quarter turn transposes the quantisation table: entry (r, c) comes from (c, r).
void TransposeQuantTable(uint16_t* destination, const uint16_t* source)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            destination[r * 8 + c] = source[c * 8 + r];
}

// A quarter turn of a block's coefficients: transposed, with the odd columns (clockwise) or the
// odd rows (anticlockwise, kOddRows) negated.
template <bool kOddRows>
void QuarterTurnBlock(int16_t* destination, const int16_t* source, uint32_t rowStride)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            int16_t value = source[c * 8 * rowStride + r];
            destination[r * 8 + c] = ((kOddRows ? r : c) & 1) ? Negate(value) : value;
        }
}

}  // namespace

// ---------------------------------------------------------------- helpers

void RotateHelper::Init(uint8_t h, uint8_t v, uint16_t mcusWide, uint16_t mcusHigh)
{
    h_ = h;
    v_ = v;
    mcusWide_ = mcusWide;
    mcusHigh_ = mcusHigh;
    mcuRow_ = mcuColumn_ = row_ = column_ = 0;
    count_ = 0;
}

// Walk, innermost first: row in MCU rising, column in MCU falling, MCU row
// rising, MCU column falling.
void ClockwiseRotateHelper::Init(uint8_t h, uint8_t v, uint16_t mcusWide, uint16_t mcusHigh)
{
    RotateHelper::Init(h, v, mcusWide, mcusHigh);
    column_ = h_ - 1;
    mcuColumn_ = mcusWide_ ? mcusWide_ - 1 : 0;
}

uint32_t ClockwiseRotateHelper::NextIndex()
{
    uint32_t index = Index();
    ++count_;
    if (++row_ < v_)
        return index;
    row_ = 0;
    if (column_-- > 0)
        return index;
    column_ = h_ - 1;
    if (++mcuRow_ < mcusHigh_)
        return index;
    mcuRow_ = 0;
    mcuColumn_ = mcuColumn_ ? mcuColumn_ - 1 : mcusWide_ - 1;
    return index;
}

// Walk, innermost first: row in MCU falling, column in MCU rising, MCU row
// falling, MCU column rising.
void AntiClockwiseRotateHelper::Init(uint8_t h, uint8_t v, uint16_t mcusWide, uint16_t mcusHigh)
{
    RotateHelper::Init(h, v, mcusWide, mcusHigh);
    row_ = v_ - 1;
    mcuRow_ = mcusHigh_ ? mcusHigh_ - 1 : 0;
}

uint32_t AntiClockwiseRotateHelper::NextIndex()
{
    uint32_t index = Index();
    ++count_;
    if (row_-- > 0)
        return index;
    row_ = v_ - 1;
    if (++column_ < h_)
        return index;
    column_ = 0;
    if (mcuRow_-- > 0)
        return index;
    mcuRow_ = mcusHigh_ - 1;
    mcuColumn_ = mcuColumn_ + 1 < mcusWide_ ? mcuColumn_ + 1 : 0;
    return index;
}

// Walk, every coordinate falling: column in MCU, row in MCU, MCU column, MCU row.
void FlipRotateHelper::Init(uint8_t h, uint8_t v, uint16_t mcusWide, uint16_t mcusHigh)
{
    RotateHelper::Init(h, v, mcusWide, mcusHigh);
    column_ = h_ - 1;
    row_ = v_ - 1;
    mcuColumn_ = mcusWide_ ? mcusWide_ - 1 : 0;
    mcuRow_ = mcusHigh_ ? mcusHigh_ - 1 : 0;
}

uint32_t FlipRotateHelper::NextIndex()
{
    uint32_t index = Index();
    ++count_;
    if (column_-- > 0)
        return index;
    column_ = h_ - 1;
    if (row_-- > 0)
        return index;
    row_ = v_ - 1;
    if (mcuColumn_-- > 0)
        return index;
    mcuColumn_ = mcusWide_ - 1;
    mcuRow_ = mcuRow_ ? mcuRow_ - 1 : mcusHigh_ - 1;
    return index;
}

// ---------------------------------------------------------------- handlers

void RotateContentHandler::QuantTable(uint8_t, const uint16_t* table, uint8_t number)
{
    if (number > 3 || !table)
        return;
    CopyQuantTable(setup_.tables[number], table);
    setup_.tableCount = std::max<uint8_t>(setup_.tableCount, static_cast<uint8_t>(number + 1));
    setup_.tableMask = static_cast<uint8_t>(setup_.tableMask | 1u << number);
}

int32_t RotateContentHandler::Frame(uint16_t width, uint16_t height, const FrameComponent* components, uint8_t count)
{
    for (auto& buffer : buffers_)
        buffer.reset();
    for (auto& helper : helpers_)
        helper.reset();
    if (count < 1 || count > 4 || !components)
        return abortCode_ = kPVJPEGErrRefused;
    // The blocks arrive in the frame's MCU order, one-component frames included.
    uint32_t maxH = 1, maxV = 1;
    for (uint32_t c = 0; c < count; ++c) {
        const FrameComponent& component = components[c];
        if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4 || component.tq > 3)
            return abortCode_ = kPVJPEGErrRefused;
        maxH = std::max<uint32_t>(maxH, component.h);
        maxV = std::max<uint32_t>(maxV, component.v);
    }
    if (width == 0 || height == 0 || Refuses(width, height, 8 * maxH, 8 * maxV))
        return abortCode_ = kPVJPEGErrRefused;
    uint32_t mcusPerRow = (width + 8 * maxH - 1) / (8 * maxH);
    uint32_t mcuRows = (height + 8 * maxV - 1) / (8 * maxV);
    bool swap = SwapsAxes();
    width_ = swap ? height : width;
    height_ = swap ? width : height;
    uint16_t mcusWide = static_cast<uint16_t>(swap ? mcuRows : mcusPerRow);
    uint16_t mcusHigh = static_cast<uint16_t>(swap ? mcusPerRow : mcuRows);

    uint64_t total = 0;
    for (uint32_t c = 0; c < count; ++c)
        total += uint64_t{mcusPerRow} * mcuRows * components[c].h * components[c].v * 64 * sizeof(int16_t);
    if (total > kMaxBufferBytes)
        return abortCode_ = kPVJPEGErrMemory;
    setup_.componentCount = count;
    for (uint32_t c = 0; c < count; ++c) {
        uint8_t h = swap ? components[c].v : components[c].h;
        uint8_t v = swap ? components[c].h : components[c].v;
        setup_.components[c] = QuantizationSetup::Component{h, v, components[c].tq};
        helpers_[c] = MakeHelper();
        helpers_[c]->Init(h, v, mcusWide, mcusHigh);
        bufferSizes_[c] = uint64_t{mcusPerRow} * mcuRows * h * v * 64;
        buffers_[c].reset(new int16_t[bufferSizes_[c]]());
    }
    return 0;
}

// Runs TransformBlock once over a block of distinct numbers to learn where
// each turned coefficient comes from and whether it is negated.
void RotateContentHandler::BuildPlacementTable()
{
    int16_t probe[64], turned[64];
    for (int n = 0; n < 64; ++n)
        probe[n] = static_cast<int16_t>(n + 1);
    TransformBlock(turned, probe, 1);
    for (int k = 0; k < 64; ++k) {
        int16_t value = turned[impl::kZigzagToNatural[k]];
        negate_[k] = static_cast<int16_t>(value < 0 ? -1 : 0);
        sourceIndex_[k] = static_cast<uint8_t>((value < 0 ? -value : value) - 1);
    }
    tableBuilt_ = true;
}

void RotateContentHandler::NaturalBlock(const int16_t* block, uint32_t component, uint32_t)
{
    if (component >= setup_.componentCount || !buffers_[component])
        return;
    if (!tableBuilt_)
        BuildPlacementTable();
    uint64_t index = helpers_[component]->NextIndex();
    if ((index + 1) * 64 > bufferSizes_[component])
        return;  // never past the turned buffer
    int16_t* destination = buffers_[component].get() + index * 64;
    alignas(16) int16_t turned[64];
    // (v ^ m) - m negates where m is -1, in 16-bit two's complement.
    for (int k = 0; k < 64; ++k)
        turned[k] =
            std::max<int16_t>(static_cast<int16_t>((block[sourceIndex_[k]] ^ negate_[k]) - negate_[k]), -INT16_MAX);
#if defined(__SSE2__)
    // Turned blocks land far apart; streaming stores skip reading their lines first.
    if ((reinterpret_cast<uintptr_t>(destination) & 15) == 0) {
        for (int k = 0; k < 64; k += 8)
            _mm_stream_si128(reinterpret_cast<__m128i*>(destination + k),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(turned + k)));
        return;
    }
#endif
    std::copy_n(turned, 64, destination);
}

// The turned blocks as they are, when they cover the plane the encoder asks for
// (they were stored already limited to -32767).
const int16_t* RotateContentHandler::CoefficientPlane(uint32_t count, uint32_t component)
{
    if (component >= setup_.componentCount || !buffers_[component] || bufferSizes_[component] < count)
        return nullptr;
#if defined(__SSE2__)
    _mm_sfence();  // the streamed blocks are in place
#endif
    return buffers_[component].get();
}

// Copies the turned blocks; -32768 becomes -32767, which the encoder's magnitude
// categories (at most 15 bits) can code.
bool RotateContentHandler::ReadCoefficients(int16_t* destination, uint32_t count, uint32_t component)
{
    if (component >= setup_.componentCount || !buffers_[component])
        return false;
    uint64_t n = std::min<uint64_t>(count, bufferSizes_[component]);
    const int16_t* source = buffers_[component].get();
    uint64_t i = 0;
#if defined(__SSE2__)
    _mm_sfence();  // the streamed blocks are in place
    const __m128i floor = _mm_set1_epi16(-INT16_MAX);
    for (; i + 8 <= n; i += 8) {
        __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_max_epi16(values, floor));
    }
#endif
    for (; i < n; ++i)
        destination[i] = std::max<int16_t>(source[i], -INT16_MAX);
    std::fill(destination + n, destination + count, int16_t{0});
    return true;
}

void RotateContentHandler::CopyQuantTable(uint16_t* destination, const uint16_t* source)
{
    std::copy_n(source, 64, destination);
}

void RotateContentHandler::TransformBlock(int16_t* destination, const int16_t* source, uint32_t rowStride)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            destination[r * 8 + c] = source[r * 8 * rowStride + c];
}

void ClockwiseRotateContentHandler::CopyQuantTable(uint16_t* destination, const uint16_t* source)
{
    TransposeQuantTable(destination, source);
}

void ClockwiseRotateContentHandler::TransformBlock(int16_t* destination, const int16_t* source, uint32_t rowStride)
{
    QuarterTurnBlock<false>(destination, source, rowStride);
}

// The source's last block row becomes the left edge: its height must fill whole MCUs.
bool ClockwiseRotateContentHandler::Refuses(uint16_t, uint16_t height, uint32_t, uint32_t mcuHeight) const
{
    return height % mcuHeight != 0;
}

void AntiClockwiseRotateContentHandler::CopyQuantTable(uint16_t* destination, const uint16_t* source)
{
    TransposeQuantTable(destination, source);
}

void AntiClockwiseRotateContentHandler::TransformBlock(int16_t* destination, const int16_t* source, uint32_t rowStride)
{
    QuarterTurnBlock<true>(destination, source, rowStride);
}

// The source's last block column becomes the top edge: its width must fill whole MCUs.
bool AntiClockwiseRotateContentHandler::Refuses(uint16_t width, uint16_t, uint32_t mcuWidth, uint32_t) const
{
    return width % mcuWidth != 0;
}

void FlipRotateContentHandler::TransformBlock(int16_t* destination, const int16_t* source, uint32_t rowStride)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            int16_t value = source[r * 8 * rowStride + c];
            destination[r * 8 + c] = ((r + c) & 1) ? Negate(value) : value;
        }
}

// Both the last block row and the last block column reach an edge.
bool FlipRotateContentHandler::Refuses(uint16_t width, uint16_t height, uint32_t mcuWidth, uint32_t mcuHeight) const
{
    return width % mcuWidth != 0 || height % mcuHeight != 0;
}

std::unique_ptr<RotateContentHandler> MakeRotateContentHandler(uint32_t rotation)
{
    switch (rotation) {
        case 0: return std::make_unique<RotateContentHandler>();
        case 1: return std::make_unique<ClockwiseRotateContentHandler>();
        case 2: return std::make_unique<FlipRotateContentHandler>();
        case 3: return std::make_unique<AntiClockwiseRotateContentHandler>();
        default: return nullptr;
    }
}

}  // namespace PVJPEG
