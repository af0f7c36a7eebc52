#include "jpeg/encoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg/jpeg_common.h"

namespace PVJPEG {

using namespace impl;

bool DCTReader::ReadCoefficients(int16_t*, uint32_t, uint32_t)
{
    return true;
}

namespace {

// Sampled statistics convert one MCU column in this many.
constexpr uint32_t kSampleStep = 10;

inline uint32_t CeilDiv(uint32_t a, uint32_t b)
{
    return (a + b - 1) / b;
}

// Magnitude bits of a value: its low size bits, or those of value - 1 when negative.
inline uint32_t MagnitudeBits(int32_t value, uint32_t size)
{
    uint32_t bits = static_cast<uint32_t>(value < 0 ? value - 1 : value);
    return size ? bits & ((1u << size) - 1u) : 0u;
}

// Counts the symbols that a block would code.
struct CountingSink {
    HuffmanEncodeTable* dc;
    HuffmanEncodeTable* ac;
    void DC(uint32_t symbol, int32_t, uint32_t) { ++dc->FREQ[symbol]; }
    void AC(uint32_t symbol, int32_t, uint32_t) { ++ac->FREQ[symbol]; }
    void ACRaw(uint32_t symbol, uint32_t, uint32_t) { ++ac->FREQ[symbol]; }
};

// Writes each symbol's code with its magnitude bits in one step.
struct EmittingSink {
    BitWriter* writer;
    const HuffmanEncodeTable* dc;
    const HuffmanEncodeTable* ac;
    void DC(uint32_t symbol, int32_t value, uint32_t size)
    {
        writer->Put((uint32_t{dc->EHUFCO[symbol]} << size) | MagnitudeBits(value, size), dc->EHUFSI[symbol] + size);
    }
    void AC(uint32_t symbol, int32_t value, uint32_t size)
    {
        writer->Put((uint32_t{ac->EHUFCO[symbol]} << size) | MagnitudeBits(value, size), ac->EHUFSI[symbol] + size);
    }
    void ACRaw(uint32_t symbol, uint32_t bits, uint32_t size)
    {
        writer->Put((uint32_t{ac->EHUFCO[symbol]} << size) | bits, ac->EHUFSI[symbol] + size);
    }
};

template <class Sink>
inline void CodeDC(const int16_t* block, int16_t& predictor, Sink& sink)
{
    int32_t difference = static_cast<int16_t>(block[0] - predictor);
    predictor = block[0];
    uint32_t size = MagnitudeCategory(difference);
    sink.DC(size, difference, size);
}

// Bit k set when coefficient k of a block is not zero.
inline uint64_t NonZeroMask(const int16_t* block)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * 16));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * 16 + 8));
        __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        mask |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(zeros)) ^ 0xFFFFu} << (i * 16);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        mask |= uint64_t{block[k] != 0} << k;
    return mask;
#endif
}

// Sequential coding of coefficients 1 to 63 (T.81 F.1.2.2), walking only the
// non-zero coefficients.
template <class Sink>
inline void CodeSequentialAC(const int16_t* block, Sink& sink)
{
    uint64_t mask = NonZeroMask(block) & ~uint64_t{1};
    uint32_t last = 0;
    while (mask) {
        uint32_t k = static_cast<uint32_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        uint32_t run = k - last - 1;
        for (; run > 15; run -= 16)
            sink.AC(0xF0, 0, 0);
        int32_t value = block[k];
        uint32_t size = MagnitudeCategory(value);
        sink.AC((run << 4) | size, value, size);
        last = k;
    }
    if (last != 63)
        sink.AC(0x00, 0, 0);
}

// EOBn with n = floor(log2(run)) and the low n bits of the run.
template <class Sink>
inline void FlushEndOfBandRun(uint32_t& run, Sink& sink)
{
    if (!run)
        return;
    uint32_t n = 31u - static_cast<uint32_t>(__builtin_clz(run));
    sink.ACRaw(n << 4, run & ((1u << n) - 1u), n);
    run = 0;
}

// Progressive first AC scan of one block, point transform 0 (T.81 G.1.2.2).
template <class Sink>
inline void CodeACBand(const int16_t* block, uint32_t Ss, uint32_t Se, uint32_t& eobRun, Sink& sink)
{
    uint64_t band = (Se == 63 ? ~uint64_t{0} : (uint64_t{1} << (Se + 1)) - 1) & ~((uint64_t{1} << Ss) - 1);
    uint64_t mask = NonZeroMask(block) & band;
    uint32_t last = Ss - 1;
    while (mask) {
        uint32_t k = static_cast<uint32_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        FlushEndOfBandRun(eobRun, sink);
        uint32_t run = k - last - 1;
        for (; run > 15; run -= 16)
            sink.AC(0xF0, 0, 0);
        int32_t value = block[k];
        uint32_t size = MagnitudeCategory(value);
        sink.AC((run << 4) | size, value, size);
        last = k;
    }
    if (last != Se && ++eobRun == 0x7FFF)
        FlushEndOfBandRun(eobRun, sink);
}

// The per-block operations of the passes, by what they do with the symbols.
inline void CountBlock(const int16_t* block, int16_t& predictor, CountingSink& sink)
{
    CodeDC(block, predictor, sink);
    CodeSequentialAC(block, sink);
}

inline void EncodeBlock(const int16_t* block, int16_t& predictor, EmittingSink& sink)
{
    sink.writer->ReserveBlock();
    CodeDC(block, predictor, sink);
    CodeSequentialAC(block, sink);
}

inline void TransformAndEncodeBlock(int16_t* block, const QuantizerTable& quantizer, int16_t& predictor,
                                    EmittingSink& sink)
{
    ForwardDCTQuantize(block, quantizer);
    EncodeBlock(block, predictor, sink);
}

inline void EncodeACBand(const int16_t* block, uint32_t Ss, uint32_t Se, uint32_t& eobRun, EmittingSink& sink)
{
    sink.writer->ReserveBlock();
    CodeACBand(block, Ss, Se, eobRun, sink);
}

void* AlignTo64(void* pointer)
{
    auto address = reinterpret_cast<uintptr_t>(pointer);
    return reinterpret_cast<void*>((address + 63) & ~uintptr_t{63});
}

}  // namespace

JPEGEncoder::JPEGEncoder(const PVJPEGWriter& writer, const PVJPEGEncodeOptions& options)
    : m_writer(writer), m_options(options),
      m_ownedStream(new JPEGOutputStream(writer.refcon, writer.writeProc, writer.doneProc)),
      m_stream(m_ownedStream.get()), m_bits(*m_stream)
{
    SetOptions(options);
}

JPEGEncoder::JPEGEncoder(JPEGOutputStream& stream, const PVJPEGEncodeOptions& options)
    : m_writer{}, m_options(options), m_stream(&stream), m_bits(stream)
{
    SetOptions(options);
}

void JPEGEncoder::SetOptions(const PVJPEGEncodeOptions& options)
{
    switch (options.process) {
        case 0:
        case 1: m_process = Process::kBaseline; break;
        case 3: m_process = Process::kProgressive; break;
        default: m_process = Process::kExtended; break;
    }
    m_fullStatistics = options.statistics == 2;
    std::memset(m_quantizers, 0, sizeof(m_quantizers));
    ResetCounts();
}

JPEGEncoder::~JPEGEncoder() = default;

void JPEGEncoder::ResetCounts()
{
    for (int slot = 0; slot < 4; ++slot) {
        m_dcTables[slot].Reset();
        m_acTables[slot].Reset();
    }
}

// ---------------------------------------------------------------- markers

void JPEGEncoder::WriteSegmentStart(uint8_t marker, uint16_t length)
{
    m_stream->PutByte(0xFF);
    m_stream->PutByte(marker);
    m_stream->PutU16(length);
}

void JPEGEncoder::WriteColorTransform()
{
    WriteSegmentStart(kMarkerAPP14, 14);
    m_stream->PutBytes(kAPP14Identifier, sizeof(kAPP14Identifier));
    m_stream->PutU16(100);     // version
    m_stream->PutU16(0xC000);  // flags0
    m_stream->PutU16(0);       // flags1
    // 1 for every image the encoder converts, YCCK included: the segment goes
    // out before the caller's segments, before the image is known.
    m_stream->PutByte(m_colorTransform);
}

void JPEGEncoder::WriteStartOfImage()
{
    if (m_startWritten)
        return;
    m_stream->PutByte(0xFF);
    m_stream->PutByte(kMarkerSOI);
    m_startWritten = true;
}

void JPEGEncoder::EnsureHeader()
{
    if (m_headerWritten)
        return;
    WriteStartOfImage();
    WriteColorTransform();
    m_headerWritten = true;
}

void JPEGEncoder::WriteQuantTables(const QuantizationSetup& setup)
{
    // Tables copied from a source may need 16-bit precision.
    bool wide[4] = {};
    uint32_t length = 2;
    for (uint8_t t = 0; t < setup.tableCount; ++t) {
        if (!(setup.tableMask >> t & 1))
            continue;
        wide[t] = std::any_of(setup.tables[t], setup.tables[t] + 64, [](uint16_t q) { return q > 255; });
        length += wide[t] ? 129 : 65;
    }
    WriteSegmentStart(kMarkerDQT, static_cast<uint16_t>(length));
    for (uint8_t t = 0; t < setup.tableCount; ++t) {
        if (!(setup.tableMask >> t & 1))
            continue;
        m_stream->PutByte(static_cast<uint8_t>((wide[t] ? 0x10 : 0) | t));
        for (int k = 0; k < 64; ++k) {
            uint16_t q = setup.tables[t][kZigzagToNatural[k]];
            if (wide[t])
                m_stream->PutU16(q);
            else
                m_stream->PutByte(static_cast<uint8_t>(q));
        }
    }
}

void JPEGEncoder::WriteRestartInterval()
{
    WriteSegmentStart(kMarkerDRI, 4);
    m_stream->PutU16(0);
}

void JPEGEncoder::WriteFrameHeader()
{
    uint8_t marker = m_process == Process::kBaseline      ? kMarkerSOF0
                     : m_process == Process::kProgressive ? kMarkerSOF2
                                                          : kMarkerSOF1;
    WriteSegmentStart(marker, static_cast<uint16_t>(8 + 3 * m_componentCount));
    m_stream->PutByte(8);
    m_stream->PutU16(m_height);
    m_stream->PutU16(m_width);
    m_stream->PutByte(m_componentCount);
    for (uint8_t c = 0; c < m_componentCount; ++c) {
        m_stream->PutByte(c);
        m_stream->PutByte(static_cast<uint8_t>(m_components[c].h << 4 | m_components[c].v));
        m_stream->PutByte(m_components[c].tableSelector);
    }
}

void JPEGEncoder::WriteHuffmanTables()
{
    uint32_t length = 2;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& table : pass ? m_acTables : m_dcTables)
            if (table.inUse)
                length += 17 + table.codeCount;
    WriteSegmentStart(kMarkerDHT, static_cast<uint16_t>(length));
    for (uint8_t tableClass = 0; tableClass < 2; ++tableClass) {
        for (uint8_t slot = 0; slot < 4; ++slot) {
            const HuffmanEncodeTable& table = tableClass ? m_acTables[slot] : m_dcTables[slot];
            if (!table.inUse)
                continue;
            m_stream->PutByte(static_cast<uint8_t>(tableClass << 4 | slot));
            for (int i = 1; i <= 16; ++i)
                m_stream->PutByte(static_cast<uint8_t>(table.BITS[i]));
            m_stream->PutBytes(table.HUFFVAL, table.codeCount);
        }
    }
}

void JPEGEncoder::WriteScanHeader(const Scan& scan)
{
    WriteSegmentStart(kMarkerSOS, static_cast<uint16_t>(6 + 2 * scan.count));
    m_stream->PutByte(scan.count);
    for (uint8_t i = 0; i < scan.count; ++i) {
        m_stream->PutByte(scan.components[i]);
        m_stream->PutByte(static_cast<uint8_t>(scan.dcTable[i] << 4 | scan.acTable[i]));
    }
    m_stream->PutByte(scan.Ss);
    m_stream->PutByte(scan.Se);
    m_stream->PutByte(0);  // Ah 0, Al 0
}

// ---------------------------------------------------------------- metadata

int32_t JPEGEncoder::WriteMetaData(const uint8_t* bytes, uint32_t length, uint16_t appNumber)
{
    if (m_finished)
        return kPVJPEGErrFinished;
    EnsureHeader();
    return WriteApplicationSegment(bytes, length, appNumber);
}

int32_t JPEGEncoder::WriteApplicationSegment(const uint8_t* bytes, uint32_t length, uint16_t appNumber)
{
    // An application number above 15 would name another marker.
    if (!bytes || length >= 65533 || appNumber > 15)
        return kPVJPEGErrParam;
    WriteStartOfImage();
    m_stream->PutByte(0xFF);
    m_stream->PutByte(static_cast<uint8_t>(kMarkerAPP0 + appNumber));
    m_stream->PutU16(static_cast<uint16_t>(length + 2));
    m_stream->Flush();
    m_stream->WriteDirect(bytes, length);
    return kPVJPEGNoErr;
}

void JPEGEncoder::WriteReadyMadeSegments(const uint8_t* bytes, uint32_t count)
{
    WriteStartOfImage();
    m_stream->Flush();
    m_stream->WriteDirect(bytes, count);
}

int32_t JPEGEncoder::BulkWriteMetaData(const uint8_t* bytes, uint32_t count)
{
    if (m_finished)
        return kPVJPEGErrFinished;
    EnsureHeader();
    if (!bytes)
        return kPVJPEGErrParam;
    m_stream->Flush();
    m_stream->WriteDirect(bytes, count);
    return kPVJPEGNoErr;
}

// ---------------------------------------------------------------- content

int32_t JPEGEncoder::WriteContent(const PVJPEGHeader& header, const PVJPEGTiledContentReader& reader)
{
    if (m_finished)
        return kPVJPEGErrFinished;
    uint8_t count = header.colorFormat == PVJPEGFormatGray ? 1 : header.colorFormat == PVJPEGFormatCMYK ? 4 : 3;
    QuantizationSetup setup;
    // The quality level indexes fixed tables; a level outside them is refused.
    if (!setup.Choose(m_options.quality, count))
        return kPVJPEGErrParam;
    return Encode(header, &reader, nullptr, setup);
}

int32_t JPEGEncoder::EncodeCoefficients(uint16_t width, uint16_t height, uint8_t componentCount, int32_t colorFormat,
                                        DCTReader& source, const QuantizationSetup& setup)
{
    if (m_finished)
        return kPVJPEGErrFinished;
    PVJPEGHeader header{width, height, componentCount, colorFormat};
    return Encode(header, nullptr, &source, setup);
}

void JPEGEncoder::SetLayout(const QuantizationSetup& setup)
{
    m_componentCount = setup.componentCount;
    m_maxH = m_maxV = 1;
    for (uint8_t c = 0; c < m_componentCount; ++c) {
        m_components[c] = {};
        m_components[c].h = setup.components[c].h;
        m_components[c].v = setup.components[c].v;
        m_components[c].tableSelector = setup.components[c].tableSelector;
        m_maxH = std::max(m_maxH, m_components[c].h);
        m_maxV = std::max(m_maxV, m_components[c].v);
    }
    m_mcusPerRow = CeilDiv(m_width, 8u * m_maxH);
    m_mcuRows = CeilDiv(m_height, 8u * m_maxV);
}

bool JPEGEncoder::AllocatePlanes(bool fullImage)
{
    uint64_t total = 0;
    uint64_t blocks[4] = {};
    for (uint8_t c = 0; c < m_componentCount; ++c) {
        const Component& component = m_components[c];
        Plane& plane = m_planes[c];
        plane.blocksWide = m_mcusPerRow * component.h;
        plane.blocksHigh = m_mcuRows * component.v;
        // The sampled mode keeps one band; the full-image mode every block.
        uint64_t rows = fullImage ? plane.blocksHigh : component.v;
        blocks[c] = uint64_t{plane.blocksWide} * rows;
        total += blocks[c] * 64 * sizeof(int16_t);
    }
    if (total > kMaxPlaneBytes)
        return false;
    for (uint8_t c = 0; c < m_componentCount; ++c) {
        Plane& plane = m_planes[c];
        plane.storage.reset(new (std::nothrow) int16_t[blocks[c] * 64 + 32]);
        if (!plane.storage)
            return false;
        plane.blocks = static_cast<int16_t*>(AlignTo64(plane.storage.get()));
    }
    return true;
}

std::unique_ptr<ColorConverter> JPEGEncoder::MakeConverter() const
{
    ColorConverterLayout layout{m_width, m_height, m_mcusPerRow, m_maxH, m_maxV};
    if (m_colorKind == 1)
        return std::make_unique<ColorConverterGrey>(layout);
    if (m_colorKind == 4)
        return std::make_unique<ColorConverterCMYK>(layout);
    return std::make_unique<ColorConverterRGB>(layout);
}

int32_t JPEGEncoder::Encode(const PVJPEGHeader& header, const PVJPEGTiledContentReader* reader, DCTReader* source,
                            const QuantizationSetup& setup)
{
    // A frame of zero width or height cannot be written.
    if (header.width == 0 || header.height == 0 || header.componentCount != setup.componentCount)
        return kPVJPEGErrParam;
    int32_t status = EncodeImage(header, reader, source, setup);
    // However the write ended, its planes, converter and callbacks go.
    for (auto& plane : m_planes)
        plane = Plane{};
    m_converter.reset();
    m_reader = nullptr;
    m_coefficientSource = nullptr;
    return status;
}

int32_t JPEGEncoder::EncodeImage(const PVJPEGHeader& header, const PVJPEGTiledContentReader* reader, DCTReader* source,
                                 const QuantizationSetup& setup)
{
    m_width = header.width;
    m_height = header.height;
    m_bits.Clear();
    m_reader = reader;
    m_coefficientSource = source;
    m_colorKind = header.colorFormat == PVJPEGFormatGray ? 1 : header.colorFormat == PVJPEGFormatCMYK ? 4 : 2;
    if (m_process != Process::kBaseline || source)
        m_fullStatistics = true;
    m_finished = true;

    SetLayout(setup);
    std::memset(m_quantizers, 0, sizeof(m_quantizers));
    if (!AllocatePlanes(m_fullStatistics))
        return kPVJPEGErrMemory;
    if (!source)
        m_converter = MakeConverter();

    EnsureHeader();
    WriteQuantTables(setup);
    WriteRestartInterval();
    for (uint8_t t = 0; t < setup.tableCount; ++t)
        if (!source && (setup.tableMask >> t & 1))
            ComputeQuantizer(setup.tables[t], m_quantizers[t]);

    if (reader && reader->beginProc && !reader->beginProc(reader->refcon, 8u * m_maxV, m_width))
        return kPVJPEGErrBandCallback;

    int32_t status = RunDriver();

    FlushBits();
    m_stream->PutByte(0xFF);
    m_stream->PutByte(kMarkerEOI);
    m_stream->Flush();
    if (reader && reader->endProc)
        reader->endProc(reader->refcon);
    if (m_writer.doneProc)
        m_writer.doneProc(m_writer.refcon);
    return status;
}

// Whole bytes of the bit buffer, then its last bits padded with 0-bits.
void JPEGEncoder::FlushBits()
{
    m_bits.Flush();
}

int32_t JPEGEncoder::RunDriver()
{
    AssignTables();
    WriteFrameHeader();
    if (m_process == Process::kProgressive)
        return EncodeProgressive();
    if (m_fullStatistics)
        return EncodeSequentialFull();
    return EncodeSequentialSampled();
}

void JPEGEncoder::AssignTables()
{
    for (int slot = 0; slot < 4; ++slot)
        m_dcTables[slot].inUse = m_acTables[slot].inUse = 0;
    for (uint8_t c = 0; c < m_componentCount; ++c) {
        Component& component = m_components[c];
        switch (m_process) {
            case Process::kBaseline: component.dcTable = component.acTable = c == 0 ? 0 : 1; break;
            case Process::kExtended: component.dcTable = component.acTable = c; break;
            case Process::kProgressive:
                component.dcTable = component.acTable = (c == 0 || c == 3) ? 0 : 1;
                component.acTableHigh = static_cast<uint8_t>(component.acTable + 2);
                break;
        }
        m_dcTables[component.dcTable].inUse = 1;
        m_acTables[component.acTable].inUse = 1;
    }
    if (m_process == Process::kProgressive) {
        m_dcTables[0].inUse = m_dcTables[1].inUse = 1;
        for (auto& table : m_acTables)
            table.inUse = 1;
    }
}

void JPEGEncoder::OptimizeTables()
{
    for (int slot = 0; slot < 4; ++slot) {
        if (m_dcTables[slot].inUse)
            m_dcTables[slot].Optimize();
        if (m_acTables[slot].inUse)
            m_acTables[slot].Optimize();
    }
}

int32_t JPEGEncoder::RequestBand(uint32_t firstRow, PVJPEGImageContent& content)
{
    if (!m_reader->getBandProc)
        return kPVJPEGErrParam;
    content = PVJPEGImageContent{};
    uint32_t size = uint32_t{m_width} << 16 | (8u * m_maxV);
    if (!m_reader->getBandProc(m_reader->refcon, firstRow, size, &content))
        return kPVJPEGErrBandCallback;
    int planesNeeded = m_colorKind == 1 ? 1 : m_colorKind == 4 ? 4 : 3;
    for (int k = 0; k < planesNeeded; ++k)
        if (!content.planes[k])
            return kPVJPEGErrParam;
    return kPVJPEGNoErr;
}

// Converts and transforms every band into the whole-image planes, or takes
// the planes from the coefficient source.
int32_t JPEGEncoder::FillPlanes(ScanCount* counts, uint32_t countCount)
{
    if (m_coefficientSource) {
        for (uint8_t c = 0; c < m_componentCount; ++c) {
            Plane& plane = m_planes[c];
            uint32_t count = plane.blocksWide * plane.blocksHigh * 64;
            if (!m_coefficientSource->ReadCoefficients(plane.blocks, count, c))
                return kPVJPEGErrBandCallback;
        }
        for (uint32_t s = 0; s < countCount; ++s) {
            CountScanRows(counts[s], 0, m_mcuRows);
            FinishCount(counts[s]);
        }
        return kPVJPEGNoErr;
    }
    for (uint32_t band = 0; band < m_mcuRows; ++band) {
        PVJPEGImageContent content;
        if (int32_t status = RequestBand(band * 8u * m_maxV, content))
            return status;
        int16_t* out[4] = {};
        for (uint8_t c = 0; c < m_componentCount; ++c)
            out[c] = m_planes[c].blocks + size_t{band} * m_planes[c].blocksWide * m_components[c].v * 64;
        m_converter->Convert(content, band * 8u * m_maxV, 0, 1, m_mcusPerRow, out);
        for (uint8_t c = 0; c < m_componentCount; ++c) {
            size_t blocks = size_t{m_planes[c].blocksWide} * m_components[c].v;
            const QuantizerTable& quantizer = m_quantizers[m_components[c].tableSelector];
            for (size_t b = 0; b < blocks; ++b)
                ForwardDCTQuantize(out[c] + b * 64, quantizer);
        }
        // Statistics while the band's blocks are still in the cache.
        for (uint32_t s = 0; s < countCount; ++s)
            CountScanRows(counts[s], band, band + 1);
    }
    for (uint32_t s = 0; s < countCount; ++s)
        FinishCount(counts[s]);
    return kPVJPEGNoErr;
}

// ---------------------------------------------------------------- scans

uint32_t JPEGEncoder::ComponentBlocksWide(uint32_t c) const
{
    return CeilDiv(CeilDiv(uint32_t{m_width} * m_components[c].h, m_maxH), 8);
}

uint32_t JPEGEncoder::ComponentBlocksHigh(uint32_t c) const
{
    return CeilDiv(CeilDiv(uint32_t{m_height} * m_components[c].v, m_maxV), 8);
}

int16_t* JPEGEncoder::BlockAt(uint32_t c, uint32_t blockRow, uint32_t blockColumn) const
{
    const Component& component = m_components[c];
    size_t mcu = size_t{blockRow / component.v} * m_mcusPerRow + blockColumn / component.h;
    size_t index = (mcu * component.v + blockRow % component.v) * component.h + blockColumn % component.h;
    return m_planes[c].blocks + index * 64;
}

// Visits the blocks of a scan in coding order: a one-component scan in raster
// order over the component's own blocks, an interleaved scan MCU by MCU.
template <class Visit>
void JPEGEncoder::ForEachScanBlock(const Scan& scan, Visit&& visit, uint32_t firstMcuRow, uint32_t endMcuRow)
{
    endMcuRow = std::min(endMcuRow, m_mcuRows);
    if (scan.count == 1) {
        uint32_t c = scan.components[0];
        uint32_t wide = ComponentBlocksWide(c), high = ComponentBlocksHigh(c);
        uint32_t h = m_components[c].h, v = m_components[c].v;
        uint32_t end = std::min(high, endMcuRow * v);
        for (uint32_t row = firstMcuRow * v; row < end; ++row) {
            int16_t* line = BlockAt(c, row, 0);
            if (h == 1) {
                for (uint32_t column = 0; column < wide; ++column)
                    visit(0u, line + size_t{column} * v * 64);
                continue;
            }
            for (uint32_t column = 0; column < wide; ++column)
                visit(0u, line + (size_t{column / h} * v * h + column % h) * 64);
        }
        return;
    }
    size_t mcus = size_t{m_mcusPerRow} * endMcuRow;
    for (size_t mcu = size_t{m_mcusPerRow} * firstMcuRow; mcu < mcus; ++mcu) {
        for (uint32_t i = 0; i < scan.count; ++i) {
            const Component& component = m_components[scan.components[i]];
            uint32_t perMcu = uint32_t{component.h} * component.v;
            int16_t* block = m_planes[scan.components[i]].blocks + mcu * perMcu * 64;
            for (uint32_t b = 0; b < perMcu; ++b)
                visit(i, block + b * 64);
        }
    }
}

JPEGEncoder::Scan JPEGEncoder::SequentialScan() const
{
    Scan scan;
    scan.count = m_componentCount;
    for (uint8_t c = 0; c < m_componentCount; ++c) {
        scan.components[c] = c;
        scan.dcTable[c] = m_components[c].dcTable;
        scan.acTable[c] = m_components[c].acTable;
    }
    scan.Ss = 0;
    scan.Se = 63;
    return scan;
}

JPEGEncoder::Scan JPEGEncoder::DCScan() const
{
    Scan scan = SequentialScan();
    for (uint8_t c = 0; c < m_componentCount; ++c)
        scan.acTable[c] = 0;
    scan.Se = 0;
    return scan;
}

JPEGEncoder::Scan JPEGEncoder::ACScan(uint8_t c, bool high) const
{
    Scan scan;
    scan.count = 1;
    scan.components[0] = c;
    scan.dcTable[0] = 0;
    scan.acTable[0] = high ? m_components[c].acTableHigh : m_components[c].acTable;
    scan.Ss = high ? 6 : 1;
    scan.Se = high ? 63 : 5;
    return scan;
}

JPEGEncoder::ScanCount::ScanCount(JPEGEncoder& encoder, const Scan& counted) : scan(counted)
{
    for (uint32_t i = 0; i < scan.count; ++i)
        sinks[i] = CountingSinkTables{&encoder.m_dcTables[scan.dcTable[i]], &encoder.m_acTables[scan.acTable[i]]};
}

// Counts the symbols of a scan's blocks in the given MCU rows, carrying the
// predictors and the end-of-band run from one call to the next.
void JPEGEncoder::CountScanRows(ScanCount& count, uint32_t firstMcuRow, uint32_t endMcuRow)
{
    CountingSink sinks[4];
    for (uint32_t i = 0; i < count.scan.count; ++i)
        sinks[i] = CountingSink{count.sinks[i].dc, count.sinks[i].ac};
    const Scan& scan = count.scan;
    if (scan.Ss == 0) {
        bool withAC = scan.Se == 63;
        ForEachScanBlock(
            scan,
            [&](uint32_t i, const int16_t* block) {
                if (withAC)
                    CountBlock(block, count.predictors[i], sinks[i]);
                else
                    CodeDC(block, count.predictors[i], sinks[i]);
            },
            firstMcuRow, endMcuRow);
        return;
    }
    ForEachScanBlock(
        scan, [&](uint32_t, const int16_t* block) { CodeACBand(block, scan.Ss, scan.Se, count.eobRun, sinks[0]); },
        firstMcuRow, endMcuRow);
}

void JPEGEncoder::FinishCount(ScanCount& count)
{
    CountingSink sink{count.sinks[0].dc, count.sinks[0].ac};
    FlushEndOfBandRun(count.eobRun, sink);
}

void JPEGEncoder::CodeScan(const Scan& scan)
{
    WriteScanHeader(scan);
    EmittingSink sinks[4];
    for (uint32_t i = 0; i < scan.count; ++i)
        sinks[i] = EmittingSink{&m_bits, &m_dcTables[scan.dcTable[i]], &m_acTables[scan.acTable[i]]};
    int16_t predictors[4] = {};
    uint32_t eobRun = 0;
    if (scan.Ss == 0) {
        bool withAC = scan.Se == 63;
        ForEachScanBlock(scan, [&](uint32_t i, const int16_t* block) {
            if (withAC) {
                EncodeBlock(block, predictors[i], sinks[i]);
                return;
            }
            m_bits.ReserveBlock();
            CodeDC(block, predictors[i], sinks[i]);
        });
        return;
    }
    ForEachScanBlock(scan,
                     [&](uint32_t, const int16_t* block) { EncodeACBand(block, scan.Ss, scan.Se, eobRun, sinks[0]); });
    m_bits.ReserveBlock();
    FlushEndOfBandRun(eobRun, sinks[0]);
}

int32_t JPEGEncoder::EncodeSequentialFull()
{
    Scan scan = SequentialScan();
    ScanCount count(*this, scan);
    if (int32_t status = FillPlanes(&count, 1))
        return status;
    OptimizeTables();
    WriteHuffmanTables();
    CodeScan(scan);
    return kPVJPEGNoErr;
}

// Every symbol an 8-bit image can code gets one more count, so the coding
// pass never meets a symbol without a code.
void JPEGEncoder::AddSampledExtraCounts()
{
    for (int slot = 0; slot < 4; ++slot) {
        for (int category = 0; category <= 11; ++category)
            ++m_dcTables[slot].FREQ[category];
        for (int run = 0; run < 16; ++run)
            for (int size = 1; size <= 10; ++size)
                ++m_acTables[slot].FREQ[run << 4 | size];
        ++m_acTables[slot].FREQ[0xF0];
        ++m_acTables[slot].FREQ[0x00];
    }
}

// Baseline with sampled statistics: a tenth of each band feeds the counts,
// then the image is read again and coded band by band. The sample is one run
// of neighbouring MCUs, so that DC differences are those the coder will see;
// its place moves along the row from band to band.
int32_t JPEGEncoder::EncodeSequentialSampled()
{
    Scan scan = SequentialScan();
    CountingSink counters[4];
    EmittingSink emitters[4];
    for (uint32_t i = 0; i < scan.count; ++i) {
        counters[i] = CountingSink{&m_dcTables[scan.dcTable[i]], &m_acTables[scan.acTable[i]]};
        emitters[i] = EmittingSink{&m_bits, &m_dcTables[scan.dcTable[i]], &m_acTables[scan.acTable[i]]};
    }
    int16_t* out[4] = {};
    for (uint8_t c = 0; c < m_componentCount; ++c)
        out[c] = m_planes[c].blocks;
    uint32_t sampledMcus = CeilDiv(m_mcusPerRow, kSampleStep);
    uint32_t bandHeight = 8u * m_maxV;

    int16_t predictors[4] = {};
    for (uint32_t band = 0; band < m_mcuRows; ++band) {
        PVJPEGImageContent content;
        if (int32_t status = RequestBand(band * bandHeight, content))
            return status;
        uint32_t first = static_cast<uint32_t>(uint64_t{band} * sampledMcus % (m_mcusPerRow - sampledMcus + 1));
        m_converter->Convert(content, band * bandHeight, first, 1, sampledMcus, out);
        for (uint32_t mcu = 0; mcu < sampledMcus; ++mcu) {
            for (uint8_t c = 0; c < m_componentCount; ++c) {
                uint32_t perMcu = uint32_t{m_components[c].h} * m_components[c].v;
                const QuantizerTable& quantizer = m_quantizers[m_components[c].tableSelector];
                for (uint32_t b = 0; b < perMcu; ++b) {
                    int16_t* block = out[c] + (size_t{mcu} * perMcu + b) * 64;
                    ForwardDCTQuantize(block, quantizer);
                    if (mcu == 0 && b == 0)
                        predictors[c] = block[0];  // the run's start has no neighbour counted
                    CountBlock(block, predictors[c], counters[c]);
                }
            }
        }
    }
    AddSampledExtraCounts();
    OptimizeTables();
    WriteHuffmanTables();
    WriteScanHeader(scan);

    std::fill(std::begin(predictors), std::end(predictors), int16_t{0});
    for (uint32_t band = 0; band < m_mcuRows; ++band) {
        PVJPEGImageContent content;
        if (int32_t status = RequestBand(band * bandHeight, content))
            return status;
        m_converter->Convert(content, band * bandHeight, 0, 1, m_mcusPerRow, out);
        for (uint32_t mcu = 0; mcu < m_mcusPerRow; ++mcu) {
            for (uint8_t c = 0; c < m_componentCount; ++c) {
                uint32_t perMcu = uint32_t{m_components[c].h} * m_components[c].v;
                const QuantizerTable& quantizer = m_quantizers[m_components[c].tableSelector];
                for (uint32_t b = 0; b < perMcu; ++b) {
                    int16_t* block = out[c] + (size_t{mcu} * perMcu + b) * 64;
                    TransformAndEncodeBlock(block, quantizer, predictors[c], emitters[c]);
                }
            }
        }
    }
    return kPVJPEGNoErr;
}

// DC scan of all components, then per component the AC bands 1 to 5 and 6 to 63.
int32_t JPEGEncoder::EncodeProgressive()
{
    Scan scans[9];
    uint32_t scanCount = 0;
    scans[scanCount++] = DCScan();
    for (uint8_t c = 0; c < m_componentCount; ++c)
        scans[scanCount++] = ACScan(c, false);
    for (uint8_t c = 0; c < m_componentCount; ++c)
        scans[scanCount++] = ACScan(c, true);
    std::vector<ScanCount> counts;
    for (uint32_t s = 0; s < scanCount; ++s)
        counts.emplace_back(*this, scans[s]);
    if (int32_t status = FillPlanes(counts.data(), scanCount))
        return status;
    OptimizeTables();
    WriteHuffmanTables();
    for (uint32_t s = 0; s < scanCount; ++s) {
        if (s > 0)
            FlushBits();
        CodeScan(scans[s]);
    }
    return kPVJPEGNoErr;
}

}  // namespace PVJPEG
