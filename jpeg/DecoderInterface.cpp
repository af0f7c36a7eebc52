// The decoder's entry points of the C interface and process-wide state.
#include <algorithm>
#include <atomic>
#include <new>

#include "jpeg/ColorConvert.h"
#include "jpeg/DecoderCore.h"

namespace PVJPEG {

// Creates decoders over a caller's reader or over bytes in memory, forwards calls on a handle to
// the JPEGDecoder inside it, and keeps process-wide test switches. A client creates a handle,
// reads the header, then reads content as tiles, as one whole image or as coefficients. The
// whole-image read is a tiled read whose writer hands out pointers into the caller's image. Header
// and content reads all end in Parse with a different mode, and the header read also settles
// whether the content read is a reduced one.
DefaultDecodeContentHandler& DefaultDecodeContentHandler::Shared()
{
    static DefaultDecodeContentHandler handler;
    return handler;
}

void BuildDecoderTables()
{
    impl::BuildColorTables();
}

void SetDecoderContentHandler(PVJPEGDecoder* decoder, DecodeContentHandler* handler)
{
    if (decoder)
        decoder->decoder->SetContentHandler(handler);
}

int32_t SetDecoderScale(PVJPEGDecoder* decoder, uint32_t denominator)
{
    if (!decoder)
        return kPVJPEGErrParam;
    return decoder->decoder->SetScale(denominator);
}

void SetDecoderFinalSize(PVJPEGDecoder* decoder, uint32_t width, uint32_t height)
{
    if (decoder)
        decoder->decoder->SetFinalSize(width, height);
}

uint64_t DecoderImageBufferBytes(PVJPEGDecoder* decoder)
{
    return decoder ? decoder->decoder->ImageBufferBytes() : 0;
}

int32_t DecoderReadCoefficients(PVJPEGDecoder* decoder)
{
    if (!decoder)
        return kPVJPEGErrParam;
    return impl::GuardStatus([&] { return decoder->decoder->ReadCoefficients(); });
}

}  // namespace PVJPEG

namespace PVJPEG::impl {
namespace {

// SSE2 is part of x86-64; the switch exists so that the plain paths can be forced.
std::atomic<bool> gDecoderForceScalar{false};
// Relaxed ordering is enough for both switches: each is a lone flag that publishes no other data.
std::atomic<bool> gWholeCoefficients{false};

// Gives the tiled callbacks an image description to reach through their void refcon; it lives for
// one PVJPEGDecoderReadContent call.
struct ContentCopy {
    PVJPEGImageContent content;
};

bool ContentBegin(void*, uint32_t, uint32_t)
{
    return true;
}

// Hands out a view into the caller's own image, so bands land in their final place and
// ContentBandDone has nothing to copy. The position packs the column in the high 16 bits and the
// row in the low 16: 0x00100008 is column 16, row 8, which with a columnStep of 4 and a rowStep of
// 1000 gives an offset of 64 + 8000 = 8064.
bool ContentGetBand(void* refcon, uint32_t position, uint32_t, PVJPEGImageContent* out)
{
    const PVJPEGImageContent& c = static_cast<ContentCopy*>(refcon)->content;
    *out = c;
    const ptrdiff_t offset =
        static_cast<ptrdiff_t>(position >> 16) * c.columnStep + static_cast<ptrdiff_t>(position & 0xFFFF) * c.rowStep;
    // The same offset applies to every plane in use, and a null plane stays null.
    for (int k = 0; k < std::min<int>(c.planeCount, 4); ++k)
        if (out->planes[k])
            out->planes[k] += offset;
    return true;
}

bool ContentBandDone(void*, uint32_t, uint32_t, PVJPEGImageContent)
{
    return true;
}

void ContentEnd(void*) {}

}  // namespace

bool SSE2Enabled()
{
    return !gDecoderForceScalar.load(std::memory_order_relaxed);
}
void SetForceScalar(bool scalar)
{
    gDecoderForceScalar.store(scalar, std::memory_order_relaxed);
}
bool WholeCoefficientsForced()
{
    return gWholeCoefficients.load(std::memory_order_relaxed);
}
void SetForceWholeCoefficients(bool whole)
{
    gWholeCoefficients.store(whole, std::memory_order_relaxed);
}

// The warning handler is copied, so the caller's struct need not outlive this call, though
// whatever its refcon points to must. Starting from the shared handler means handler_ can be
// called without a null check.
JPEGDecoder::JPEGDecoder(const PVJPEGReader& reader, PVJPEGDecodeOptions options, bool reportWarnings,
                         const PVJPEGWarningHandler* handler)
    : input_(reader), options_(options), reportWarnings_(reportWarnings),
      handler_(&DefaultDecodeContentHandler::Shared())
{
    if (handler) {
        warningHandler_ = *handler;
        hasWarningHandler_ = true;
    }
}

// The bytes are not copied and must stay valid as long as the decoder reads them. Null bytes count
// as length 0, whatever length the caller gave.
JPEGDecoder::JPEGDecoder(const PVJPEGData& data, PVJPEGDecodeOptions options, bool reportWarnings,
                         const PVJPEGWarningHandler* handler)
    : input_(data.bytes, data.bytes ? data.length : 0), options_(options), reportWarnings_(reportWarnings),
      handler_(&DefaultDecodeContentHandler::Shared())
{
    if (handler) {
        warningHandler_ = *handler;
        hasWarningHandler_ = true;
    }
}

void JPEGDecoder::SetContentHandler(DecodeContentHandler* handler)
{
    // Null brings back the shared default, so handler_ stays callable.
    handler_ = handler ? handler : &DefaultDecodeContentHandler::Shared();
    customHandler_ = handler != nullptr;
}

int32_t JPEGDecoder::ReadHeader(const PVJPEGMetaDataHandler* metaData, PVJPEGHeader* out)
{
    // The input already stands just past the SOS marker; parsing again would lose the place where
    // the content read resumes.
    if (stoppedAtScan_)
        return 0;
    if (metaData) {
        metaData_ = *metaData;
        hasMetaData_ = true;
    }
    const int32_t status = Parse(kModeHeader);
    // ReadTiled picks its mode from this flag, so a reduced read needs the header read first. A
    // reduced image has one sample per block: 100 pixels wide with hMax 2 makes 7 MCUs, so the
    // width reported is 14.
    reduceRequested_ = options_.horizontalScale != 1 || options_.verticalScale != 1;
    if (out && frame_.present) {
        out->width = reduceRequested_ ? frame_.blocksWide : static_cast<uint16_t>(OutputWidth());
        out->height = reduceRequested_ ? frame_.blocksHigh : static_cast<uint16_t>(OutputHeight());
        out->componentCount = frame_.componentCount;
        out->colorFormat = proposedFormat_;
    }
    return status;
}

int32_t JPEGDecoder::ReadTiled(int32_t colorFormat, const PVJPEGTiledContentWriter& writer)
{
    requestedFormat_ = colorFormat;
    writer_ = writer;
    useSSE2_ = SSE2Enabled();
    return Parse(reduceRequested_ ? kModeReduced : kModeFull);
}

int32_t JPEGDecoder::SetScale(uint32_t denominator)
{
    if (denominator != 1 && denominator != 2 && denominator != 4)
        return kPVJPEGErrParam;
    // Denominators 1, 2 and 4 give output blocks of 8, 4 and 2 samples a side.
    scaledBlock_ = 8 / denominator;
    return kPVJPEGNoErr;
}

uint32_t JPEGDecoder::OutputWidth() const
{
    if (mode_ & kModeReduced)
        return frame_.blocksWide;
    // Rounds up so that a partial last sample is kept: width 101 at half scale is (101 * 4 + 7) /
    // 8 = 51.
    return (uint32_t{frame_.width} * scaledBlock_ + 7) / 8;
}

uint32_t JPEGDecoder::OutputHeight() const
{
    if (mode_ & kModeReduced)
        return frame_.blocksHigh;
    return (uint32_t{frame_.height} * scaledBlock_ + 7) / 8;
}

int32_t JPEGDecoder::ReadCoefficients()
{
    // Drops the writer of any earlier tiled read, since this mode delivers no image.
    writer_ = PVJPEGTiledContentWriter{};
    useSSE2_ = SSE2Enabled();
    return Parse(kModeCoefficients);
}

}  // namespace PVJPEG::impl

using PVJPEG::impl::GuardStatus;
using PVJPEG::impl::JPEGDecoder;

namespace {

// The input type selects the JPEGDecoder constructor. On success the handle owns the decoder; on
// failure everything made here is freed and the caller's pointer is left null.
template <class Input>
int32_t CreateDecoder(const Input& input, PVJPEGDecodeOptions options, bool reportWarnings,
                      PVJPEGWarningHandler* handler, PVJPEGDecoder** out)
{
    if (!out)
        return kPVJPEGErrParam;
    *out = nullptr;
    PVJPEG::BuildDecoderTables();
    auto* decoder = new (std::nothrow) JPEGDecoder(input, options, reportWarnings, handler);
    // Covers both a failed allocation and a decoder that could not set itself up; deleting null
    // does nothing.
    if (!decoder || !decoder->Valid()) {
        delete decoder;
        return kPVJPEGErrMemory;
    }
    auto* handle = new (std::nothrow) PVJPEGDecoder{decoder};
    if (!handle) {
        delete decoder;
        return kPVJPEGErrMemory;
    }
    *out = handle;
    return kPVJPEGNoErr;
}

}  // namespace

extern "C" {

int32_t PVJPEGDecoderCreate(PVJPEGReader reader, PVJPEGDecodeOptions options, bool reportWarnings,
                            PVJPEGWarningHandler* handler, PVJPEGDecoder** out)
{
    return CreateDecoder(reader, options, reportWarnings, handler, out);
}

// The bytes are read where they lie: no copy through the input buffer.
int32_t PVJPEGDecoderCreateUsingData(PVJPEGData data, PVJPEGDecodeOptions options, bool reportWarnings,
                                     PVJPEGWarningHandler* handler, PVJPEGDecoder** out)
{
    return CreateDecoder(data, options, reportWarnings, handler, out);
}

int32_t PVJPEGDecoderReadHeader(PVJPEGDecoder* decoder, PVJPEGMetaDataHandler* handler, PVJPEGHeader* out)
{
    if (!decoder)
        return kPVJPEGErrParam;
    return GuardStatus([&] { return decoder->decoder->ReadHeader(handler, out); });
}

int32_t PVJPEGDecoderReadContent(PVJPEGDecoder* decoder, int32_t colorFormat, PVJPEGImageContent content)
{
    if (!decoder || !PVJPEG::impl::IsKnownColorFormat(colorFormat))
        return kPVJPEGErrParam;
    auto* copy = new (std::nothrow) PVJPEG::impl::ContentCopy{content};
    if (!copy)
        return kPVJPEGErrMemory;
    const PVJPEGTiledContentWriter writer{copy, PVJPEG::impl::ContentBegin, PVJPEG::impl::ContentGetBand,
                                          PVJPEG::impl::ContentBandDone, PVJPEG::impl::ContentEnd};
    // The copy must outlive this call, because ContentGetBand reads it for each band.
    const int32_t status = PVJPEGDecoderReadTiledContent(decoder, colorFormat, writer);
    delete copy;
    return status;
}

int32_t PVJPEGDecoderReadTiledContent(PVJPEGDecoder* decoder, int32_t colorFormat, PVJPEGTiledContentWriter writer)
{
    if (!decoder || !PVJPEG::impl::IsKnownColorFormat(colorFormat))
        return kPVJPEGErrParam;
    return GuardStatus([&] { return decoder->decoder->ReadTiled(colorFormat, writer); });
}

void PVJPEGDecoderRelease(PVJPEGDecoder* decoder)
{
    if (!decoder)
        return;
    // The inner decoder goes first, as its pointer is stored in the handle.
    delete decoder->decoder;
    delete decoder;
}

}  // extern "C"
