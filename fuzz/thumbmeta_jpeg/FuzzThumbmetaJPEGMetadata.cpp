// A JPEG decode with its application segments handed to the metadata handler
// (Exif, ICC chains, colour marker), at thumbnail size.
#include <cstddef>
#include <cstdint>

#include "framework/core/CException.h"
#include "thumbmeta/JPEGStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Tarvik::CMemoryContainer container(4096);
    if (size)
        container.Write(data, uint32_t(size));
    container.SetPosition(0);
    ThumbMetaLib::ThumbnailInfo info;
    ThumbMetaLib::FBJPEGStream stream;
    std::shared_ptr<ThumbMetaLib::Pixels> pixels;
    try {
        stream.Decode(pixels, &container, 256, &info);
    } catch (const Tarvik::CException&) {
    }
    container.SetPosition(0);
    ThumbMetaLib::ThumbnailInfo record;
    ThumbMetaLib::FBJPEGStream header;
    header.ReadInfo(&container, &record);
    return 0;
}
