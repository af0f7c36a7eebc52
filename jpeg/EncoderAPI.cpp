// C entry points of the encoder.
#include <new>

#include "jpeg/Encoder.h"
#include "jpeg/JPEGCommon.h"

using PVJPEG::JPEGEncoder;
using PVJPEG::impl::GuardStatus;

// The opaque handle C callers hold. It owns the encoder, which PVJPEGEncoderRelease deletes
// together with it.
struct PVJPEGEncoder {
    JPEGEncoder* encoder;
};

namespace {

// Hands out the caller's one buffer band by band for PVJPEGEncoderWriteContent.
struct WholeContentSource {
    // A copy of the description only; the pixels stay in the caller's memory and must remain valid
    // during the write.
    PVJPEGImageContent content;

    // Splits position into a column in the high 16 bits and a row in the low 16. RequestBand
    // passes just a row, so position 32 means column 0, row 32, and each plane moves on by 32 *
    // rowStep. Null planes stay null, letting RequestBand detect a missing one.
    static bool GetBand(void* refcon, uint32_t position, uint32_t, PVJPEGImageContent* band)
    {
        const auto* self = static_cast<const WholeContentSource*>(refcon);
        ptrdiff_t column = position >> 16, row = position & 0xFFFF;
        *band = self->content;
        for (uint8_t k = 0; k < 4; ++k)
            if (band->planes[k])
                band->planes[k] += column * self->content.columnStep + row * self->content.rowStep;
        return true;
    }
    static bool Begin(void*, uint32_t, uint32_t) { return true; }
    static void End(void*) {}
};

}  // namespace

extern "C" {

// On failure the caller's pointer is left null and the handle is freed, so there is nothing to
// release. The encoder is constructed inside GuardStatus because its allocations can throw.
int32_t PVJPEGEncoderCreate(PVJPEGWriter writer, PVJPEGEncodeOptions options, PVJPEGEncoder** out)
{
    if (!out)
        return kPVJPEGErrParam;
    *out = nullptr;
    auto* handle = new (std::nothrow) PVJPEGEncoder{nullptr};
    if (!handle)
        return kPVJPEGErrMemory;
    int32_t status = GuardStatus([&] {
        handle->encoder = new JPEGEncoder(writer, options);
        return int32_t{kPVJPEGNoErr};
    });
    if (status) {
        delete handle;
        return status;
    }
    *out = handle;
    return kPVJPEGNoErr;
}

int32_t PVJPEGEncoderWriteMetaData(PVJPEGEncoder* encoder, PVJPEGMetaData segment)
{
    if (!encoder || !encoder->encoder)
        return kPVJPEGErrParam;
    return GuardStatus(
        [&] { return encoder->encoder->WriteMetaData(segment.bytes, segment.length, segment.appNumber); });
}

int32_t PVJPEGEncoderBulkWriteMetaData(PVJPEGEncoder* encoder, const uint8_t* bytes, uint32_t length)
{
    if (!encoder || !encoder->encoder)
        return kPVJPEGErrParam;
    return GuardStatus([&] { return encoder->encoder->BulkWriteMetaData(bytes, length); });
}

// The automatic format is refused here because WriteContent would otherwise treat it as
// three-component input.
int32_t PVJPEGEncoderWriteTiledContent(PVJPEGEncoder* encoder, PVJPEGHeader image, PVJPEGTiledContentReader reader)
{
    if (!encoder || !encoder->encoder || image.colorFormat == PVJPEGFormatAuto)
        return kPVJPEGErrParam;
    return GuardStatus([&] { return encoder->encoder->WriteContent(image, reader); });
}

int32_t PVJPEGEncoderWriteContent(PVJPEGEncoder* encoder, PVJPEGHeader image, PVJPEGImageContent content)
{
    if (!encoder || !encoder->encoder || image.colorFormat == PVJPEGFormatAuto)
        return kPVJPEGErrParam;
    // Both objects live on this stack frame. That works because WriteContent finishes all band
    // requests before returning, and Encode clears its reader pointer.
    WholeContentSource source{content};
    PVJPEGTiledContentReader reader{&source, &WholeContentSource::Begin, &WholeContentSource::GetBand,
                                    &WholeContentSource::End};
    return GuardStatus([&] { return encoder->encoder->WriteContent(image, reader); });
}

// Null is ignored. The encoder goes before the handle that points to it, and the handle must not
// be used afterwards.
void PVJPEGEncoderRelease(PVJPEGEncoder* encoder)
{
    if (!encoder)
        return;
    delete encoder->encoder;
    delete encoder;
}

}  // extern "C"
