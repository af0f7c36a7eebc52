/*
 * Translates the plug-in's flag word and row requester into the codec encoder's options and band
 * reader. Encode writes the start of image, the ready-made segments and the provider's segments in
 * that order, then starts the content. During that last step the encoder pulls pixels through
 * RowSource::GetBand, which asks the requester for rows and describes their layout as plane
 * pointers and steps.
 */
#include "jpeg/RWJPEG.h"

#include <algorithm>

#include "jpeg/Encoder.h"
#include "jpeg/JPEGCommon.h"

namespace RWJPEG {

namespace {

PVJPEGEncodeOptions CodecOptions(const EncodeOptions& options)
{
    // kProgressive wins over kBaseline, and with neither set the process is 2, so kExtended itself
    // is not tested. Flags 0x500 give 3, and the default flags give 0.
    uint32_t process = options.flags & kProgressive ? 3 : options.flags & kBaseline ? 0 : 2;
    uint32_t statistics = options.flags & kFullStatistics ? 2 : 0;
    return PVJPEGEncodeOptions{options.quality, process, statistics};
}

int32_t ColorFormat(uint32_t flags)
{
    // Grey is tested before CMYK, and RGB is the fallback when neither flag is set.
    if (flags & kGrey)
        return PVJPEGFormatGray;
    if (flags & kCMYK)
        return PVJPEGFormatCMYK;
    return PVJPEGFormatRGB;
}

// Turns band requests of the encoder into row requests of the plug-in.
struct RowSource {
    EncoderState* state;
    uint32_t flags;
    uint32_t bytesPerPixel;

    static bool GetBand(void* refcon, uint32_t position, uint32_t size, PVJPEGImageContent* content)
    {
        auto* self = static_cast<RowSource*>(refcon);
        RowMemoryRequester& rows = *self->state->rows;
        // The low half of position is the row; the column in the high half is not used, as whole
        // rows are requested.
        uint32_t first = position & 0xFFFF;
        rows.firstRow = first;
        // Cuts the last band at the image's end: with height 100, first row 96 and 16 rows asked
        // for, 4 are requested. The subtraction is unsigned, so first must not exceed height.
        rows.rowCount = std::min<uint32_t>(size & 0xFFFF, self->state->height - first);
        if (!rows.RequestRows())
            return false;
        *content = PVJPEGImageContent{};
        content->rowStep = rows.rowStride;
        if (self->flags & kPlanar) {
            std::copy_n(rows.channels, 4, content->planes);
            content->columnStep = 1;
            return true;
        }
        // Interleaved pixels are located from channels[0] alone; the other entries are not read.
        uint8_t* pixel = rows.channels[0];
        if (!pixel)
            return false;
        content->columnStep = static_cast<int32_t>(self->bytesPerPixel);
        if (self->flags & (kGrey | kCMYK)) {
            for (int k = 0; k < 4; ++k)
                content->planes[k] = pixel + k;
            return true;
        }
        if (self->flags & kOrderRGB) {
            // Moves R, G, B to bytes 1, 2, 3 of the pixel. The flag has no effect on B, G, R
            // order.
            uint32_t lead = self->flags & kLeadingByte ? 1 : 0;
            for (uint32_t k = 0; k < 3; ++k)
                content->planes[k] = pixel + lead + k;
            return true;
        }
        content->planes[0] = pixel + 2;  // B, G, R in memory
        content->planes[1] = pixel + 1;
        content->planes[2] = pixel;
        return true;
    }
};

}  // namespace

void InitColorTables()
{
    PVJPEG::BuildEncoderTables();
}

int32_t Encode(EncoderState& state, JPEGOutputStream& stream, const EncodeOptions& options, MetaDataProvider* metadata,
               const PVJPEGData* readyMade, uint32_t bytesPerPixel)
{
    // Refused before the encoder exists, so nothing reaches the stream.
    if (!state.rows || (options.flags & kCoefficients))
        return kPVJPEGErrParam;
    return PVJPEG::impl::GuardStatus([&]() -> int32_t {
        PVJPEG::JPEGEncoder encoder(stream, CodecOptions(options));
        encoder.WriteStartOfImage();
        if (readyMade && readyMade->bytes)
            encoder.WriteReadyMadeSegments(readyMade->bytes, readyMade->length);
        uint16_t appNumber = 0, length = 0;
        const uint8_t* bytes = nullptr;
        // The first non-zero status ends the whole encode, before any content is written.
        while (metadata && metadata->NextSegment(&appNumber, &bytes, &length))
            if (int32_t status = encoder.WriteApplicationSegment(bytes, length, appNumber))
                return status;
        // A zero bytesPerPixel means 4. The reader keeps a pointer to this local, so it has to
        // live until WriteContent returns.
        RowSource source{&state, options.flags, bytesPerPixel ? bytesPerPixel : 4};
        PVJPEGTiledContentReader reader{&source, nullptr, &RowSource::GetBand, nullptr};
        int32_t format = ColorFormat(options.flags);
        PVJPEGHeader header{state.width, state.height,
                            static_cast<uint8_t>(format == PVJPEGFormatGray   ? 1
                                                 : format == PVJPEGFormatCMYK ? 4
                                                                              : 3),
                            format};
        return encoder.WriteContent(header, reader);
    });
}

}  // namespace RWJPEG
