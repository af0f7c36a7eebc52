// Decodes an outside file as a Scitex CT image.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/ScratchFile.h"
#include "framework/core/CString.h"
#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/ScitexFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!kvfuzz::WriteScratch(data, size))
        return 0;
    const std::string& path = kvfuzz::ScratchPath();
    ZFileSpec spec(Tarvik::CString(path.c_str()));
    ThumbMetaLib::ThumbnailInfo info;
    try {
        // As a request decodes: a file without a thumbnail is an empty answer.
        std::string why;
        auto pixels = ThumbMetaLib::TryDecode(
            [&] { return ThumbMetaLib::FBScitexFormat::Instance()->CreateThumbnail(spec, 64, &info); }, &why);
        if (pixels && pixels->GetAddress() && pixels->height > 0) {
            // Touch the last row so that a short buffer shows under the sanitizer.
            volatile uint8_t last = pixels->GetAddress()[pixels->GetByteSize() - 1];
            (void)last;
        }
    } catch (const ThumbMetaLib::ThumbError&) {
        // Refused by the decode budget: an answer, not a fault.
    }
    return 0;
}
