#include "jpeg/rotate.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg/jpeg_common.h"

namespace PVJPEG {

namespace {

inline int16_t Negate(int16_t value)
{
    return static_cast<int16_t>(-static_cast<int32_t>(value));  // 16-bit two's complement
}

}  // namespace

// ---------------------------------------------------------------- helpers

void RotateHelper::Init(uint8_t h, uint8_t v, uint16_t mcusWide, uint16_t mcusHigh)
{
    m_h = h;
    m_v = v;
    m_mcusWide = mcusWide;
    m_mcusHigh = mcusHigh;
    m_mcuRow = m_mcuColumn = m_row = m_column = 0;
    m_count = 0;
}

// Walk, innermost first: row in MCU rising, column in MCU falling, MCU row
// rising, MCU column falling.
void ClockwiseRotateHelper::Init(uint8_t h, uint8_t v, uint16_t mcusWide, uint16_t mcusHigh)
{
    RotateHelper::Init(h, v, mcusWide, mcusHigh);
    m_column = m_h - 1;
    m_mcuColumn = m_mcusWide ? m_mcusWide - 1 : 0;
}

uint32_t ClockwiseRotateHelper::NextIndex()
{
    uint32_t index = Index();
    ++m_count;
    if (++m_row < m_v)
        return index;
    m_row = 0;
    if (m_column-- > 0)
        return index;
    m_column = m_h - 1;
    if (++m_mcuRow < m_mcusHigh)
        return index;
    m_mcuRow = 0;
    m_mcuColumn = m_mcuColumn ? m_mcuColumn - 1 : m_mcusWide - 1;
    return index;
}

// Walk, innermost first: row in MCU falling, column in MCU rising, MCU row
// falling, MCU column rising.
void AntiClockwiseRotateHelper::Init(uint8_t h, uint8_t v, uint16_t mcusWide, uint16_t mcusHigh)
{
    RotateHelper::Init(h, v, mcusWide, mcusHigh);
    m_row = m_v - 1;
    m_mcuRow = m_mcusHigh ? m_mcusHigh - 1 : 0;
}

uint32_t AntiClockwiseRotateHelper::NextIndex()
{
    uint32_t index = Index();
    ++m_count;
    if (m_row-- > 0)
        return index;
    m_row = m_v - 1;
    if (++m_column < m_h)
        return index;
    m_column = 0;
    if (m_mcuRow-- > 0)
        return index;
    m_mcuRow = m_mcusHigh - 1;
    m_mcuColumn = m_mcuColumn + 1 < m_mcusWide ? m_mcuColumn + 1 : 0;
    return index;
}

// Walk, every coordinate falling: column in MCU, row in MCU, MCU column, MCU row.
void FlipRotateHelper::Init(uint8_t h, uint8_t v, uint16_t mcusWide, uint16_t mcusHigh)
{
    RotateHelper::Init(h, v, mcusWide, mcusHigh);
    m_column = m_h - 1;
    m_row = m_v - 1;
    m_mcuColumn = m_mcusWide ? m_mcusWide - 1 : 0;
    m_mcuRow = m_mcusHigh ? m_mcusHigh - 1 : 0;
}

uint32_t FlipRotateHelper::NextIndex()
{
    uint32_t index = Index();
    ++m_count;
    if (m_column-- > 0)
        return index;
    m_column = m_h - 1;
    if (m_row-- > 0)
        return index;
    m_row = m_v - 1;
    if (m_mcuColumn-- > 0)
        return index;
    m_mcuColumn = m_mcusWide - 1;
    m_mcuRow = m_mcuRow ? m_mcuRow - 1 : m_mcusHigh - 1;
    return index;
}

// ---------------------------------------------------------------- handlers

void RotateContentHandler::QuantTable(uint8_t, const uint16_t* table, uint8_t number)
{
    if (number > 3 || !table)
        return;
    CopyQuantTable(m_setup.tables[number], table);
    m_setup.tableCount = std::max<uint8_t>(m_setup.tableCount, static_cast<uint8_t>(number + 1));
    m_setup.tableMask = static_cast<uint8_t>(m_setup.tableMask | 1u << number);
}

int32_t RotateContentHandler::Frame(uint16_t width, uint16_t height, const FrameComponent* components, uint8_t count)
{
    for (auto& buffer : m_buffers)
        buffer.reset();
    for (auto& helper : m_helpers)
        helper.reset();
    if (count < 1 || count > 4 || !components)
        return m_abortCode = kPVJPEGErrRefused;
    // The blocks arrive in the frame's MCU order, one-component frames included.
    uint32_t maxH = 1, maxV = 1;
    for (uint32_t c = 0; c < count; ++c) {
        const FrameComponent& component = components[c];
        if (component.h < 1 || component.h > 4 || component.v < 1 || component.v > 4 || component.tq > 3)
            return m_abortCode = kPVJPEGErrRefused;
        maxH = std::max<uint32_t>(maxH, component.h);
        maxV = std::max<uint32_t>(maxV, component.v);
    }
    if (width == 0 || height == 0 || Refuses(width, height, 8 * maxH, 8 * maxV))
        return m_abortCode = kPVJPEGErrRefused;
    uint32_t mcusPerRow = (width + 8 * maxH - 1) / (8 * maxH);
    uint32_t mcuRows = (height + 8 * maxV - 1) / (8 * maxV);
    bool swap = SwapsAxes();
    m_width = swap ? height : width;
    m_height = swap ? width : height;
    uint16_t mcusWide = static_cast<uint16_t>(swap ? mcuRows : mcusPerRow);
    uint16_t mcusHigh = static_cast<uint16_t>(swap ? mcusPerRow : mcuRows);

    uint64_t total = 0;
    for (uint32_t c = 0; c < count; ++c)
        total += uint64_t{mcusPerRow} * mcuRows * components[c].h * components[c].v * 64 * sizeof(int16_t);
    if (total > kMaxBufferBytes)
        return m_abortCode = kPVJPEGErrMemory;
    m_setup.componentCount = count;
    for (uint32_t c = 0; c < count; ++c) {
        uint8_t h = swap ? components[c].v : components[c].h;
        uint8_t v = swap ? components[c].h : components[c].v;
        m_setup.components[c] = QuantizationSetup::Component{h, v, components[c].tq};
        m_helpers[c] = MakeHelper();
        m_helpers[c]->Init(h, v, mcusWide, mcusHigh);
        m_bufferSizes[c] = uint64_t{mcusPerRow} * mcuRows * h * v * 64;
        m_buffers[c].reset(new int16_t[m_bufferSizes[c]]());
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
        m_negate[k] = static_cast<int16_t>(value < 0 ? -1 : 0);
        m_sourceIndex[k] = static_cast<uint8_t>((value < 0 ? -value : value) - 1);
    }
    m_tableBuilt = true;
}

void RotateContentHandler::NaturalBlock(const int16_t* block, uint32_t component, uint32_t)
{
    if (component >= m_setup.componentCount || !m_buffers[component])
        return;
    if (!m_tableBuilt)
        BuildPlacementTable();
    uint64_t index = m_helpers[component]->NextIndex();
    if ((index + 1) * 64 > m_bufferSizes[component])
        return;  // never past the turned buffer
    int16_t* destination = m_buffers[component].get() + index * 64;
    alignas(16) int16_t turned[64];
    // (v ^ m) - m negates where m is -1, in 16-bit two's complement.
    for (int k = 0; k < 64; ++k)
        turned[k] =
            std::max<int16_t>(static_cast<int16_t>((block[m_sourceIndex[k]] ^ m_negate[k]) - m_negate[k]), -INT16_MAX);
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
    if (component >= m_setup.componentCount || !m_buffers[component] || m_bufferSizes[component] < count)
        return nullptr;
#if defined(__SSE2__)
    _mm_sfence();  // the streamed blocks are in place
#endif
    return m_buffers[component].get();
}

// Copies the turned blocks; -32768 becomes -32767, which the encoder's magnitude
// categories (at most 15 bits) can code.
bool RotateContentHandler::ReadCoefficients(int16_t* destination, uint32_t count, uint32_t component)
{
    if (component >= m_setup.componentCount || !m_buffers[component])
        return false;
    uint64_t n = std::min<uint64_t>(count, m_bufferSizes[component]);
    const int16_t* source = m_buffers[component].get();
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
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            destination[r * 8 + c] = source[c * 8 + r];
}

void ClockwiseRotateContentHandler::TransformBlock(int16_t* destination, const int16_t* source, uint32_t rowStride)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            int16_t value = source[c * 8 * rowStride + r];
            destination[r * 8 + c] = (c & 1) ? Negate(value) : value;
        }
}

// The source's last block row becomes the left edge: its height must fill whole MCUs.
bool ClockwiseRotateContentHandler::Refuses(uint16_t, uint16_t height, uint32_t, uint32_t mcuHeight) const
{
    return height % mcuHeight != 0;
}

void AntiClockwiseRotateContentHandler::CopyQuantTable(uint16_t* destination, const uint16_t* source)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            destination[r * 8 + c] = source[c * 8 + r];
}

void AntiClockwiseRotateContentHandler::TransformBlock(int16_t* destination, const int16_t* source, uint32_t rowStride)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            int16_t value = source[c * 8 * rowStride + r];
            destination[r * 8 + c] = (r & 1) ? Negate(value) : value;
        }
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
