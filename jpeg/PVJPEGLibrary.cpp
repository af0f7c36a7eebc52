// Library set-up and option defaults of the C interface.
#include "jpeg/JPEGCommon.h"

extern "C" {

int32_t PVJPEGLibInit(void)
{
    PVJPEG::BuildDecoderTables();
    PVJPEG::BuildEncoderTables();
    return kPVJPEGNoErr;
}

// Does nothing, so calls to it need no pairing with PVJPEGLibInit.
void PVJPEGLibTerminate(void) {}

int32_t PVJPEGDecodeOptionsInitDefault(PVJPEGDecodeOptions* options)
{
    if (!options)
        return kPVJPEGErrParam;
    *options = PVJPEGDecodeOptions{1, 1};
    return kPVJPEGNoErr;
}

// Overwrites every field, so call it before setting choices of your own.
int32_t PVJPEGEncodeOptionsInitDefault(PVJPEGEncodeOptions* options)
{
    if (!options)
        return kPVJPEGErrParam;
    *options = PVJPEGEncodeOptions{8, 0, 0};
    return kPVJPEGNoErr;
}

int32_t PVJPEGRotateOptionsInitDefault(PVJPEGRotateOptions* options)
{
    if (!options)
        return kPVJPEGErrParam;
    // In MakeRotateContentHandler, 1 selects the clockwise quarter turn.
    options->rotation = 1;
    // The member's address cannot be null here, so this returns 0.
    return PVJPEGEncodeOptionsInitDefault(&options->encodeOptions);
}

}  // extern "C"
