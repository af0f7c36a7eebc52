// Lossless rotation in the DCT domain.
#include "jpeg/jpeg_common.h"

extern "C" int32_t PVJPEGRotateImage(PVJPEGReader, PVJPEGWriter, PVJPEGRotateOptions options)
{
    if (options.rotation > 3)
        return kPVJPEGErrParam;
    return kPVJPEGErrRefused;
}
