// Decodes the stored thumbnail of an outside XMP packet and asks whether it is trusted.
#include <cstdint>
#include <string>

#include "framework/core/CString.h"
#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/XMPRead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ThumbMetaLib::ThumbnailXMP xmp;
    xmp.packet.assign(reinterpret_cast<const char*>(data), size);
    auto pixels = ThumbMetaLib::ReadXMPThumbnail(xmp);
    if (pixels && pixels->GetAddress() && pixels->GetByteSize() > 0) {
        volatile uint8_t last = pixels->GetAddress()[pixels->GetByteSize() - 1];
        (void)last;
    }
    ZFileSpec spec(Tarvik::CString("/nonexistent/doc.ai"));
    (void)ThumbMetaLib::IsTrustedXMPThumbnailSource(spec, xmp);
    return 0;
}
