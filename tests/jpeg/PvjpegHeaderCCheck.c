/* The public header must stay valid C. */
#include "jpeg/PVJPEG.h"

int PVJPEGHeaderCompilesAsC(void)
{
    PVJPEGDecodeOptions options;
    return PVJPEGDecodeOptionsInitDefault(&options);
}
