/* The public header must stay valid C. */
#include "jpeg/pvjpeg.h"

int PVJPEGHeaderCompilesAsC(void)
{
    PVJPEGDecodeOptions options;
    return PVJPEGDecodeOptionsInitDefault(&options);
}
