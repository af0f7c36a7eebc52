/*
 * Integer arithmetic that settles the size a page is drawn at and whether a drawing is within
 * bounds, with no state kept.
 */
#include "platform/pdf/worker/PageSizes.h"

#include <algorithm>

#include "platform/pdf/drawing/PdfEngine.h"

namespace platform::pdf {

void FitPageSize(int64_t width, int64_t height, uint32_t limit, uint64_t mostPixels, uint32_t* outWidth,
                 uint32_t* outHeight)
{
    *outWidth = *outHeight = 0;
    if (width <= 0 || height <= 0)
        return;
    uint64_t w = uint64_t(width), h = uint64_t(height);
    if (limit > 0 && (w > limit || h > limit)) {
        // The longer side becomes the limit and the other is scaled, rounding down but never below
        // 1: 2000 x 1000 at limit 300 gives 300 x 150.
        if (w >= h)
            h = std::max<uint64_t>(1, h * limit / w), w = limit;
        else
            w = std::max<uint64_t>(1, w * limit / h), h = limit;
    }
    // Stops at 1 x 1, so a mostPixels of 0 cannot loop forever.
    while (w * h > mostPixels && (w > 1 || h > 1)) {
        w = std::max<uint64_t>(1, w / 2);
        h = std::max<uint64_t>(1, h / 2);
    }
    *outWidth = uint32_t(std::min<uint64_t>(w, UINT32_MAX));
    *outHeight = uint32_t(std::min<uint64_t>(h, UINT32_MAX));
}

bool DrawableSize(uint64_t width, uint64_t height)
{
    const uint64_t bytes = width * height * 4;
    return width > 0 && height > 0 && width <= 0x7FFF && height <= 0x7FFF && bytes <= kMaxDrawBytes &&
           (width * 24 + 31) / 32 * 4 * height <= kMaxDrawBytes;
}

}  // namespace platform::pdf
