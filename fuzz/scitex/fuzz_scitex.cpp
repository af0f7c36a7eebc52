// Decodes an outside file as a Scitex CT image.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/core/CString.h"
#include "pluginhost/files/ZFileSpec.h"
#include "thumbmeta/formats/ScitexFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path = [] {
        char name[] = "/tmp/fuzz_scitexXXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ZFileSpec spec(Tarvik::CString(path.c_str()));
    ThumbMetaLib::ThumbnailInfo info;
    auto pixels = ThumbMetaLib::FBScitexFormat::Instance()->CreateThumbnail(spec, 64, &info);
    if (pixels && pixels->GetAddress() && pixels->height > 0) {
        // Touch the last row so that a short buffer shows under the sanitizer.
        volatile uint8_t last = pixels->GetAddress()[pixels->GetByteSize() - 1];
        (void)last;
    }
    return 0;
}
