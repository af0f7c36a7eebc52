// The small RGB preview that illustration documents carry in a PostScript comment
// section, and the render callback that tells how such a document can be drawn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugins/swatchbook/core/SwatchReader.h"

namespace Swatchfolio {

constexpr size_t kPreviewBufferBytes = 49152;  // 128 x 128 x 3

// The stream stands at the start of the file. With no pixels only width and height are read. False for a missing or malformed
// preview and for one that does not fit `capacity` bytes.
bool ReadPreview(KovraSwatchbookStream& stream, int32_t& width, int32_t& height, uint8_t* pixels, size_t capacity);

constexpr int32_t kRenderParm = 0x5061726D;        // "Parm"
constexpr int32_t kRenderCannotOpen = 0x43534543;  // "CSEC"
constexpr int32_t kRenderAsPdf = 1;
constexpr int32_t kRenderThumbnail = 2;
constexpr int32_t kRenderNothing = 3;

int32_t RenderMethod(const char* path, int32_t* result);

}  // namespace Swatchfolio
