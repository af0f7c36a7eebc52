// The exported rotation entry.
#include "jpeg/jpeg_common.h"
#include "jpeg/rotate.h"

extern "C" int32_t PVJPEGRotateImage(PVJPEGReader, PVJPEGWriter, PVJPEGRotateOptions options)
{
    if (options.rotation > 3)
        return kPVJPEGErrParam;
    // The decoder's coefficient mode feeds the handler; until it is wired in
    // the source is refused.
    return kPVJPEGErrRefused;
}
