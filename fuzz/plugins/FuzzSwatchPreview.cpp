// Reads outside bytes as an illustration document's preview into a buffer of exactly the
// read-continue size, so that any write past it is caught.
#include <cstdint>
#include <cstring>
#include <memory>

#include "plugins/swatchbook/core/Preview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto copy = std::make_unique<uint8_t[]>(size ? size : 1);
    if (size)
        std::memcpy(copy.get(), data, size);
    auto pixels = std::make_unique<uint8_t[]>(Swatchfolio::kPreviewBufferBytes);
    int32_t width = 0, height = 0;
    // Read start asks for the size alone: what it accepts must fit the host's 16-bit rows
    // and columns.
    Swatchfolio::MemoryStream start(copy.get(), size);
    if (Swatchfolio::ReadPreview(start, width, height, nullptr, 0) &&
        (width <= 0 || height <= 0 || width > INT16_MAX || height > INT16_MAX))
        __builtin_trap();
    Swatchfolio::MemoryStream sizes(copy.get(), size);
    const bool sized = Swatchfolio::ReadPreview(sizes, width, height, nullptr, Swatchfolio::kPreviewBufferBytes);
    Swatchfolio::MemoryStream full(copy.get(), size);
    if (Swatchfolio::ReadPreview(full, width, height, pixels.get(), Swatchfolio::kPreviewBufferBytes) &&
        (!sized || width <= 0 || height <= 0 || size_t(width) * size_t(height) * 3 > Swatchfolio::kPreviewBufferBytes))
        __builtin_trap();
    return 0;
}
