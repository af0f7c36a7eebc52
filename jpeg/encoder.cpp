// The encoder object: options, the layout and planes of an image, band
// requests and the content write that runs a scan driver.
#include "jpeg/encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "jpeg/jpeg_common.h"

namespace PVJPEG {

using namespace impl;

bool DCTReader::ReadCoefficients(int16_t*, uint32_t, uint32_t)
{
    return true;
}

const int16_t* DCTReader::CoefficientPlane(uint32_t, uint32_t)
{
    return nullptr;
}

namespace {

void* AlignTo64(void* pointer)
{
    auto address = reinterpret_cast<uintptr_t>(pointer);
    return reinterpret_cast<void*>((address + 63) & ~uintptr_t{63});
}

// The planes of the last small encodings on this thread, kept for the next:
// fresh memory costs a page fault per page at its first write, which is most
// of a thumbnail's time when it keeps full-image planes. Larger planes go back.
constexpr size_t kKeptPlaneValues = size_t{512} << 10;  // 1 MB per component slot
struct KeptPlane {
    std::unique_ptr<int16_t[]> storage;
    size_t values = 0;
};
thread_local KeptPlane tKeptPlanes[4];

std::unique_ptr<int16_t[]> TakePlaneStorage(uint32_t slot, size_t values, size_t& capacity)
{
    KeptPlane& kept = tKeptPlanes[slot];
    if (kept.storage && kept.values >= values) {
        capacity = kept.values;
        kept.values = 0;
        return std::move(kept.storage);
    }
    capacity = values;
    return std::unique_ptr<int16_t[]>(new (std::nothrow) int16_t[values]);
}

void KeepPlaneStorage(uint32_t slot, std::unique_ptr<int16_t[]> storage, size_t values)
{
    if (storage && values <= kKeptPlaneValues && values >= tKeptPlanes[slot].values) {  // the larger stays
        tKeptPlanes[slot].storage = std::move(storage);
        tKeptPlanes[slot].values = values;
    }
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
        plane.storage = TakePlaneStorage(c, blocks[c] * 64 + 32, plane.capacity);
        if (!plane.storage)
            return false;
        plane.blocks = static_cast<int16_t*>(AlignTo64(plane.storage.get()));
    }
    return true;
}

std::unique_ptr<ColorConverter> JPEGEncoder::MakeConverter() const
{
    ColorConverterLayout layout{m_width, m_height, m_mcusPerRow, m_maxH, m_maxV};
    if (m_inputKind == InputKind::kGrey)
        return std::make_unique<ColorConverterGrey>(layout);
    if (m_inputKind == InputKind::kCMYK)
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
    for (uint32_t c = 0; c < 4; ++c) {
        KeepPlaneStorage(c, std::move(m_planes[c].storage), m_planes[c].capacity);
        m_planes[c] = Plane{};
    }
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
    m_inputKind = header.colorFormat == PVJPEGFormatGray   ? InputKind::kGrey
                  : header.colorFormat == PVJPEGFormatCMYK ? InputKind::kCMYK
                                                           : InputKind::kRGB;
    if (m_process != Process::kBaseline || source)
        m_fullStatistics = true;
    m_finished = true;
    m_transform = SelectForwardDCTQuantize();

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

int32_t JPEGEncoder::RequestBand(uint32_t firstRow, PVJPEGImageContent& content)
{
    if (!m_reader->getBandProc)
        return kPVJPEGErrParam;
    content = PVJPEGImageContent{};
    uint32_t size = uint32_t{m_width} << 16 | (8u * m_maxV);
    if (!m_reader->getBandProc(m_reader->refcon, firstRow, size, &content))
        return kPVJPEGErrBandCallback;
    const int planesNeeded = static_cast<int>(m_inputKind);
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
            // Coding only reads the planes, so a source's own plane saves a copy of every block.
            if (const int16_t* ready = m_coefficientSource->CoefficientPlane(count, c)) {
                plane.blocks = const_cast<int16_t*>(ready);
                continue;
            }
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
                m_transform(out[c] + b * 64, quantizer);
        }
        // Statistics while the band's blocks are still in the cache.
        for (uint32_t s = 0; s < countCount; ++s)
            CountScanRows(counts[s], band, band + 1);
    }
    for (uint32_t s = 0; s < countCount; ++s)
        FinishCount(counts[s]);
    return kPVJPEGNoErr;
}

}  // namespace PVJPEG
