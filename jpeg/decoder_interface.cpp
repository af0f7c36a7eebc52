// The decoder's entry points of the C interface.
#include "jpeg/jpeg_common.h"

namespace PVJPEG {
void BuildDecoderTables() {}
}  // namespace PVJPEG

extern "C" {

int32_t PVJPEGDecoderCreate(PVJPEGReader, PVJPEGDecodeOptions, bool, PVJPEGWarningHandler*, PVJPEGDecoder** out) {
    if (out)
        *out = nullptr;
    return kPVJPEGErrMemory;
}

int32_t PVJPEGDecoderCreateUsingData(PVJPEGData, PVJPEGDecodeOptions, bool, PVJPEGWarningHandler*,
                                     PVJPEGDecoder** out) {
    if (out)
        *out = nullptr;
    return kPVJPEGErrMemory;
}

int32_t PVJPEGDecoderReadHeader(PVJPEGDecoder*, PVJPEGMetaDataHandler*, PVJPEGHeader*) { return kPVJPEGErrParam; }

int32_t PVJPEGDecoderReadContent(PVJPEGDecoder*, int32_t, PVJPEGImageContent) { return kPVJPEGErrParam; }

int32_t PVJPEGDecoderReadTiledContent(PVJPEGDecoder*, int32_t, PVJPEGTiledContentWriter) { return kPVJPEGErrParam; }

void PVJPEGDecoderRelease(PVJPEGDecoder*) {}

}  // extern "C"
