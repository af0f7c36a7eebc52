// Mutated TIFF files through the TIFF road of the layered-image format: the embedded
// preview, the image information and the reduced image, as a request reads them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/core/CString.h"
#include "fuzz/ScratchFile.h"
#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/TessariumLibFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t(1) << 20))
        return 0;
    if (!kvfuzz::WriteScratch(data, size))
        return 0;
    const std::string& path = kvfuzz::ScratchPath();
    ZFileSpec spec(Tarvik::CString(path.c_str()));
    const auto format = ThumbMetaLib::TessariumLibFormat::Instance();
    const uint32_t side = size & 1 ? 0 : 48;
    try {
        std::string why;
        ThumbMetaLib::ThumbnailInfo info;
        (void)ThumbMetaLib::TryDecode([&] { return format->GetEmbeddedThumbnail(spec, &info); }, &why);
        auto pixels = ThumbMetaLib::TryDecode([&] { return format->CreateThumbnail(spec, side, &info); }, &why);
        if (pixels && pixels->GetAddress() && pixels->height > 0) {
            if (side > 0 && (pixels->width > side || pixels->height > side))
                std::abort();
            // The last byte, so that a short buffer shows under the sanitizer.
            volatile uint8_t last = pixels->GetAddress()[pixels->GetByteSize() - 1];
            (void)last;
        }
    } catch (const ThumbMetaLib::ThumbError&) {
        // Refused by the decode budget: an answer, not a fault.
    }
    return 0;
}
