// The image-resource parser and the thumbnail-resource scan on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "framework/core/CException.h"
#include "thumbmeta/EmbeddedMetadata.h"

// Feeds the same in-memory bytes first to the image-resource parser as big-endian data, then,
// rewound, to the thumbnail scan, which runs whether or not the parse threw a CException.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Tarvik::CMemoryContainer container(4096);
    if (size)
        container.Write(data, uint32_t(size));
    container.SetPosition(0);
    container.SetBigEndian(true);
    try {
        auto resources = ThumbMetaLib::ImageResources::Parse(container, int32_t(size));
        resources->Has(1036);
    } catch (const Tarvik::CException&) {
    }
    container.SetPosition(0);
    VantorCommon::TReadStream stream(&container, false);
    // Sits outside the try, so an exception leaving this scan ends the run.
    ThumbMetaLib::FindResourceThumbnail(stream, int32_t(size));
    return 0;
}
