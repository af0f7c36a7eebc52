// Placeholders for the encoder and lossless rotation until their units arrive.
#include "jpeg/jpeg_common.h"

namespace {
// Every call below that returns a status returns this value, whatever its arguments.
constexpr int32_t kNotImplemented = -1000;
}

namespace PVJPEG {
void BuildEncoderTables() {}
}  // namespace PVJPEG

extern "C" {

// Clears the caller's handle when given a place for it, so that a failed creation does not leave a
// stale pointer behind.
int32_t PVJPEGEncoderCreate(PVJPEGWriter, PVJPEGEncodeOptions, PVJPEGEncoder** out) {
    if (out)
        *out = nullptr;
    return kNotImplemented;
}

int32_t PVJPEGEncoderWriteMetaData(PVJPEGEncoder*, PVJPEGMetaData) { return kNotImplemented; }

int32_t PVJPEGEncoderBulkWriteMetaData(PVJPEGEncoder*, const uint8_t*, uint32_t) { return kNotImplemented; }

int32_t PVJPEGEncoderWriteContent(PVJPEGEncoder*, PVJPEGHeader, PVJPEGImageContent) { return kNotImplemented; }

int32_t PVJPEGEncoderWriteTiledContent(PVJPEGEncoder*, PVJPEGHeader, PVJPEGTiledContentReader) {
    return kNotImplemented;
}

// Nothing to free, since PVJPEGEncoderCreate hands out no encoder.
void PVJPEGEncoderRelease(PVJPEGEncoder*) {}

int32_t PVJPEGRotateImage(PVJPEGReader, PVJPEGWriter, PVJPEGRotateOptions) { return kNotImplemented; }

}  // extern "C"
