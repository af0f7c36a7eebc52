// The encoder object: options, the layout and planes of an image, band
// requests and the content write that runs a scan driver.
#include "jpeg/Encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "jpeg/JPEGCommon.h"

namespace PVJPEG {

using namespace impl;

// This default succeeds without touching the destination. The planes are not cleared beforehand,
// so a source has to override this method or CoefficientPlane, otherwise leftover memory would be
// coded as coefficients.
bool DCTReader::ReadCoefficients(int16_t*, uint32_t, uint32_t)
{
    return true;
}

// Null makes FillPlanes fall back to ReadCoefficients for this component, so a source may offer
// its own memory for some components and copy others.
const int16_t* DCTReader::CoefficientPlane(uint32_t, uint32_t)
{
    return nullptr;
}

namespace {

// Rounds up to the next multiple of 64 and leaves an aligned address alone: 0x1010 + 63 = 0x104F,
// masked to 0x1040. The result can lie up to 63 bytes further on, so the buffer needs that much
// slack, and only the original pointer may be freed.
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

// Hands ownership of the kept buffer to the caller when it is large enough; its contents are
// stale. The capacity reported is the buffer's real size, not the size asked for, so that a later
// KeepPlaneStorage judges it correctly. A buffer that is too small stays in its slot, and a failed
// allocation gives null.
std::unique_ptr<int16_t[]> TakePlaneStorage(uint32_t slot, size_t values, size_t& capacity)
{
    KeptPlane& kept = tKeptPlanes[slot];
    if (kept.storage && kept.values >= values) {
        capacity = kept.values;
        // Zero marks the slot as empty, so whatever comes back next passes the size comparison in
        // KeepPlaneStorage.
        kept.values = 0;
        return std::move(kept.storage);
    }
    capacity = values;
    return std::unique_ptr<int16_t[]>(new (std::nothrow) int16_t[values]);
}

// A buffer that fails the test is freed when the parameter goes out of scope. Null is accepted,
// which lets Encode pass all four slots whatever the component count.
void KeepPlaneStorage(uint32_t slot, std::unique_ptr<int16_t[]> storage, size_t values)
{
    if (storage && values <= kKeptPlaneValues && values >= tKeptPlanes[slot].values) {  // the larger stays
        tKeptPlanes[slot].storage = std::move(storage);
        tKeptPlanes[slot].values = values;
    }
}

}  // namespace

// The initialisers depend on the declaration order in the class: ownedStream_, then stream_, then
// bits_. Reordering those members would make bits_ bind through an unset pointer.
JPEGEncoder::JPEGEncoder(const PVJPEGWriter& writer, const PVJPEGEncodeOptions& options)
    : writer_(writer), options_(options),
      ownedStream_(new JPEGOutputStream(writer.refcon, writer.writeProc, writer.doneProc)), stream_(ownedStream_.get()),
      bits_(*stream_)
{
    SetOptions(options);
}

// ownedStream_ stays null here, so the caller's stream must outlive the encoder.
JPEGEncoder::JPEGEncoder(JPEGOutputStream& stream, const PVJPEGEncodeOptions& options)
    : writer_{}, options_(options), stream_(&stream), bits_(stream)
{
    SetOptions(options);
}

// Values other than 0, 1 and 3 select the extended process. Only baseline can run without full
// statistics, because EncodeImage forces them on for the other two.
void JPEGEncoder::SetOptions(const PVJPEGEncodeOptions& options)
{
    switch (options.process) {
        case 0:
        case 1: process_ = Process::kBaseline; break;
        case 3: process_ = Process::kProgressive; break;
        default: process_ = Process::kExtended; break;
    }
    fullStatistics_ = options.statistics == 2;
    std::memset(quantizers_, 0, sizeof(quantizers_));
    ResetCounts();
}

JPEGEncoder::~JPEGEncoder() = default;

void JPEGEncoder::ResetCounts()
{
    for (int slot = 0; slot < 4; ++slot) {
        dcTables_[slot].Reset();
        acTables_[slot].Reset();
    }
}

int32_t JPEGEncoder::WriteContent(const PVJPEGHeader& header, const PVJPEGTiledContentReader& reader)
{
    if (finished_)
        return kPVJPEGErrFinished;
    // Any format that is neither grey nor CMYK counts as three components, matching the RGB
    // default of inputKind_. Encode then compares the header's own component count with the
    // setup's.
    uint8_t count = header.colorFormat == PVJPEGFormatGray ? 1 : header.colorFormat == PVJPEGFormatCMYK ? 4 : 3;
    QuantizationSetup setup;
    // The quality level indexes fixed tables; a level outside them is refused.
    if (!setup.Choose(options_.quality, count))
        return kPVJPEGErrParam;
    return Encode(header, &reader, nullptr, setup);
}

int32_t JPEGEncoder::EncodeCoefficients(uint16_t width, uint16_t height, uint8_t componentCount, int32_t colorFormat,
                                        DCTReader& source, const QuantizationSetup& setup)
{
    if (finished_)
        return kPVJPEGErrFinished;
    PVJPEGHeader header{width, height, componentCount, colorFormat};
    return Encode(header, nullptr, &source, setup);
}

// Computes the MCU grid from the largest sampling factors. For 1920x1080 with factors 2x2 in the
// first component and 1x1 in the others, an MCU is 16x16 pixels, giving 120 MCUs per row and
// CeilDiv(1080, 16) = 68 rows. AllocatePlanes and MakeConverter read these fields, so this must
// run before them.
void JPEGEncoder::SetLayout(const QuantizationSetup& setup)
{
    componentCount_ = setup.componentCount;
    maxH_ = maxV_ = 1;
    for (uint8_t c = 0; c < componentCount_; ++c) {
        components_[c] = {};
        components_[c].h = setup.components[c].h;
        components_[c].v = setup.components[c].v;
        components_[c].tableSelector = setup.components[c].tableSelector;
        maxH_ = std::max(maxH_, components_[c].h);
        maxV_ = std::max(maxV_, components_[c].v);
    }
    mcusPerRow_ = CeilDiv(width_, 8u * maxH_);
    mcuRows_ = CeilDiv(height_, 8u * maxV_);
}

// Sums the sizes in 64 bits and checks the limit before allocating anything. In that 1920x1080
// layout the first plane is 240x136 blocks of 128 bytes, about 4.2 MB for the full image, against
// 240x2 blocks, or 61440 bytes, for one band. After a failure partway, Encode releases the planes
// already taken.
bool JPEGEncoder::AllocatePlanes(bool fullImage)
{
    uint64_t total = 0;
    uint64_t blocks[4] = {};
    for (uint8_t c = 0; c < componentCount_; ++c) {
        const Component& component = components_[c];
        Plane& plane = planes_[c];
        plane.blocksWide = mcusPerRow_ * component.h;
        plane.blocksHigh = mcuRows_ * component.v;
        // The sampled mode keeps one band; the full-image mode every block.
        uint64_t rows = fullImage ? plane.blocksHigh : component.v;
        blocks[c] = uint64_t{plane.blocksWide} * rows;
        total += blocks[c] * 64 * sizeof(int16_t);
    }
    if (total > kMaxPlaneBytes)
        return false;
    for (uint8_t c = 0; c < componentCount_; ++c) {
        Plane& plane = planes_[c];
        // The 32 extra values are 64 bytes, enough to cover the shift that AlignTo64 may add.
        plane.storage = TakePlaneStorage(c, blocks[c] * 64 + 32, plane.capacity);
        if (!plane.storage)
            return false;
        plane.blocks = static_cast<int16_t*>(AlignTo64(plane.storage.get()));
    }
    return true;
}

std::unique_ptr<ColorConverter> JPEGEncoder::MakeConverter() const
{
    ColorConverterLayout layout{width_, height_, mcusPerRow_, maxH_, maxV_};
    if (inputKind_ == InputKind::kGrey)
        return std::make_unique<ColorConverterGrey>(layout);
    if (inputKind_ == InputKind::kCMYK)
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
        KeepPlaneStorage(c, std::move(planes_[c].storage), planes_[c].capacity);
        // Also drops a blocks pointer that may refer to the coefficient source's memory, which is
        // only promised to last until the encoding ends.
        planes_[c] = Plane{};
    }
    converter_.reset();
    reader_ = nullptr;
    coefficientSource_ = nullptr;
    return status;
}

int32_t JPEGEncoder::EncodeImage(const PVJPEGHeader& header, const PVJPEGTiledContentReader* reader, DCTReader* source,
                                 const QuantizationSetup& setup)
{
    width_ = header.width;
    height_ = header.height;
    bits_.Clear();
    reader_ = reader;
    coefficientSource_ = source;
    inputKind_ = header.colorFormat == PVJPEGFormatGray   ? InputKind::kGrey
                 : header.colorFormat == PVJPEGFormatCMYK ? InputKind::kCMYK
                                                          : InputKind::kRGB;
    // A coefficient source delivers whole components, so it needs full-image planes; a single band
    // could not hold them.
    if (process_ != Process::kBaseline || source)
        fullStatistics_ = true;
    finished_ = true;
    transform_ = SelectForwardDCTQuantize();

    SetLayout(setup);
    std::memset(quantizers_, 0, sizeof(quantizers_));
    if (!AllocatePlanes(fullStatistics_))
        return kPVJPEGErrMemory;
    // Coefficients arrive already quantised, so a source gets neither a converter nor, below,
    // computed quantizers.
    if (!source)
        converter_ = MakeConverter();

    EnsureHeader();
    WriteQuantTables(setup);
    WriteRestartInterval();
    for (uint8_t t = 0; t < setup.tableCount; ++t)
        if (!source && (setup.tableMask >> t & 1))
            ComputeQuantizer(setup.tables[t], quantizers_[t]);

    if (reader && reader->beginProc && !reader->beginProc(reader->refcon, 8u * maxV_, width_))
        return kPVJPEGErrBandCallback;

    // A failed driver does not return at once: the pending bits, the EOI marker and endProc still
    // follow, and the status is passed back last.
    int32_t status = RunDriver();

    // Bits still held in bits_ have to reach the stream before the marker, which is put there
    // directly.
    FlushBits();
    stream_->PutByte(0xFF);
    stream_->PutByte(kMarkerEOI);
    stream_->Flush();
    if (reader && reader->endProc)
        reader->endProc(reader->refcon);
    if (writer_.doneProc)
        writer_.doneProc(writer_.refcon);
    return status;
}

// Whole bytes of the bit buffer, then its last bits padded with 0-bits.
void JPEGEncoder::FlushBits()
{
    bits_.Flush();
}

int32_t JPEGEncoder::RequestBand(uint32_t firstRow, PVJPEGImageContent& content)
{
    if (!reader_->getBandProc)
        return kPVJPEGErrParam;
    // Cleared first, so a plane the callback leaves unset reads as null and is refused below.
    content = PVJPEGImageContent{};
    // Width goes in the high 16 bits and band height in the low 16: 1920 wide with 16 rows gives
    // 0x07800010.
    uint32_t size = uint32_t{width_} << 16 | (8u * maxV_);
    if (!reader_->getBandProc(reader_->refcon, firstRow, size, &content))
        return kPVJPEGErrBandCallback;
    const int planesNeeded = static_cast<int>(inputKind_);
    for (int k = 0; k < planesNeeded; ++k)
        if (!content.planes[k])
            return kPVJPEGErrParam;
    return kPVJPEGNoErr;
}

// Converts and transforms every band into the whole-image planes, or takes
// the planes from the coefficient source.
int32_t JPEGEncoder::FillPlanes(ScanCount* counts, uint32_t countCount)
{
    if (coefficientSource_) {
        for (uint8_t c = 0; c < componentCount_; ++c) {
            Plane& plane = planes_[c];
            uint32_t count = plane.blocksWide * plane.blocksHigh * 64;
            // Coding only reads the planes, so a source's own plane saves a copy of every block.
            if (const int16_t* ready = coefficientSource_->CoefficientPlane(count, c)) {
                // Only blocks is redirected; storage keeps the encoder's own buffer, which Encode
                // later returns to its slot.
                plane.blocks = const_cast<int16_t*>(ready);
                continue;
            }
            if (!coefficientSource_->ReadCoefficients(plane.blocks, count, c))
                return kPVJPEGErrBandCallback;
        }
        for (uint32_t s = 0; s < countCount; ++s) {
            CountScanRows(counts[s], 0, mcuRows_);
            FinishCount(counts[s]);
        }
        return kPVJPEGNoErr;
    }
    for (uint32_t band = 0; band < mcuRows_; ++band) {
        PVJPEGImageContent content;
        if (int32_t status = RequestBand(band * 8u * maxV_, content))
            return status;
        int16_t* out[4] = {};
        // Each band starts where the previous one ended. With 240 blocks per row and v = 2, band 1
        // begins 240 * 2 * 64 = 30720 values into the plane.
        for (uint8_t c = 0; c < componentCount_; ++c)
            out[c] = planes_[c].blocks + size_t{band} * planes_[c].blocksWide * components_[c].v * 64;
        converter_->Convert(content, band * 8u * maxV_, 0, 1, mcusPerRow_, out);
        for (uint8_t c = 0; c < componentCount_; ++c) {
            size_t blocks = size_t{planes_[c].blocksWide} * components_[c].v;
            const QuantizerTable& quantizer = quantizers_[components_[c].tableSelector];
            for (size_t b = 0; b < blocks; ++b)
                transform_(out[c] + b * 64, quantizer);
        }
        // Statistics while the band's blocks are still in the cache.
        for (uint32_t s = 0; s < countCount; ++s)
            CountScanRows(counts[s], band, band + 1);
    }
    // Done once per scan after the last band, because the predictors and EOB run in ScanCount
    // carry over from one band to the next.
    for (uint32_t s = 0; s < countCount; ++s)
        FinishCount(counts[s]);
    return kPVJPEGNoErr;
}

}  // namespace PVJPEG
