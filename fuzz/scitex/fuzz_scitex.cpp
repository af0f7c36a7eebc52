// Decodes an outside file as a Scitex CT image.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/ScratchFile.h"
#include "framework/core/CString.h"
#include "pluginhost/files/ZFileSpec.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/formats/ScitexFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!kvfuzz::WriteScratch(data, size))
        return 0;
    const std::string& path = kvfuzz::ScratchPath();
    ZFileSpec spec(Tarvik::CString(path.c_str()));
    ThumbMetaLib::ThumbnailInfo info;
    std::shared_ptr<ThumbMetaLib::Pixels> pixels;
    try {
        pixels = ThumbMetaLib::FBScitexFormat::Instance()->CreateThumbnail(spec, 64, &info);
    } catch (const ThumbMetaLib::ThumbError&) {
        return 0;  // the format's own refusal of a damaged file, with its reason
    }
    if (pixels && pixels->GetAddress() && pixels->height > 0) {
        // Touch the last row so that a short buffer shows under the sanitizer.
        volatile uint8_t last = pixels->GetAddress()[pixels->GetByteSize() - 1];
        (void)last;
    }
    return 0;
}
