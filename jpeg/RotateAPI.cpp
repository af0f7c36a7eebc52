// The exported rotation entry: decode to coefficients, turn, re-encode.
#include <cstring>
#include <vector>

#include "jpeg/DecoderContentHandler.h"
#include "jpeg/Encoder.h"
#include "jpeg/JPEGCommon.h"
#include "jpeg/Rotate.h"

namespace PVJPEG {

namespace {

// Reads the transform byte of the source's colour-transform segment; the
// segments themselves are not carried over.
struct TransformProbe {
    std::vector<uint8_t> buffer;
    int transform = -1;  // -1: no colour-transform segment

    static void Allocate(void* refcon, uint16_t appNumber, uint16_t length, uint8_t** out)
    {
        auto* self = static_cast<TransformProbe*>(refcon);
        if (appNumber != 14 || length < impl::kAPP14PayloadLength)
            return;
        self->buffer.assign(length, 0);
        *out = self->buffer.data();
    }
    static void Handle(void* refcon, uint16_t, uint16_t length, uint8_t* data, bool complete)
    {
        auto* self = static_cast<TransformProbe*>(refcon);
        if (complete && data && length >= impl::kAPP14PayloadLength &&
            std::memcmp(data, impl::kAPP14Identifier, sizeof impl::kAPP14Identifier) == 0)
            self->transform = data[impl::kAPP14TransformOffset];
    }
};

// Untransformed sources stay untransformed: a source whose colour-transform
// segment says transform 0 keeps transform 0, so that the turned file decodes
// to the same colours. Every other source reads as transformed, as the
// decoder reads it, and gets the encoder's usual transform 1.
uint8_t TurnedTransform(const TransformProbe& probe, uint8_t componentCount)
{
    return componentCount >= 3 && probe.transform == 0 ? 0 : 1;
}

struct DecoderHandle {
    PVJPEGDecoder* decoder = nullptr;
    ~DecoderHandle() { PVJPEGDecoderRelease(decoder); }
};

int32_t RotateAndReencode(PVJPEGReader reader, PVJPEGWriter writer, PVJPEGRotateOptions options)
{
    std::unique_ptr<RotateContentHandler> handler = MakeRotateContentHandler(options.rotation);
    if (!handler)
        return kPVJPEGErrParam;
    DecoderHandle decoder;
    PVJPEGDecodeOptions decodeOptions{1, 1};
    if (int32_t status = PVJPEGDecoderCreate(reader, decodeOptions, false, nullptr, &decoder.decoder))
        return status;
    SetDecoderContentHandler(decoder.decoder, handler.get());
    TransformProbe probe;
    PVJPEGMetaDataHandler metadata{&probe, &TransformProbe::Allocate, &TransformProbe::Handle};
    PVJPEGHeader header{};
    if (int32_t status = PVJPEGDecoderReadHeader(decoder.decoder, &metadata, &header))
        return status;
    if (int32_t status = handler->AbortCode())
        return status;
    if (int32_t status = DecoderReadCoefficients(decoder.decoder))
        return status;
    if (int32_t status = handler->AbortCode())
        return status;

    JPEGEncoder encoder(writer, options.encodeOptions);
    encoder.SetColorTransform(TurnedTransform(probe, handler->ComponentCount()));
    return encoder.EncodeCoefficients(handler->Width(), handler->Height(), handler->ComponentCount(),
                                      header.colorFormat, *handler, handler->Setup());
}

}  // namespace

}  // namespace PVJPEG

extern "C" int32_t PVJPEGRotateImage(PVJPEGReader reader, PVJPEGWriter writer, PVJPEGRotateOptions options)
{
    if (options.rotation > 3)
        return kPVJPEGErrParam;
    return PVJPEG::impl::GuardStatus([&] { return PVJPEG::RotateAndReencode(reader, writer, options); });
}
