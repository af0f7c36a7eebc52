/*
 * Walks a reduced image in row-major tile order and copies each rectangle, plane by plane, into
 * the reader's own buffers. The position lives wholly in `current`: each `Next` derives the
 * following rectangle from it.
 */
#include "platform/imaging/TileReader.h"

#include <algorithm>
#include <cstring>

namespace platform::imaging {

// Keeps a reference, so `source` must outlive the reader. Sizes below 1 become 1, otherwise the
// walk would not advance.
TileReader::TileReader(const Reduced& source, int64_t tw, int64_t th)
    : pixels(source), tileWidth(std::max<int64_t>(tw, 1)), tileHeight(std::max<int64_t>(th, 1))
{
    bounds = Rect64{0, 0, int64_t(source.height), int64_t(source.width)};
}

bool TileReader::Next()
{
    // `current` stays on the last tile, so further calls also answer false.
    if (current.bottom == bounds.bottom && current.right == bounds.right)
        return false;
    Rect64 next;
    // An all-zero rectangle means nothing has been read yet.
    if (current.top == 0 && current.left == 0 && current.bottom == 0 && current.right == 0) {
        next = Rect64{bounds.top, bounds.left, std::min(bounds.top + tileHeight, bounds.bottom),
                      std::min(bounds.left + tileWidth, bounds.right)};
    } else if (current.right < bounds.right) {
        next = Rect64{current.top, current.right, current.bottom, std::min(current.right + tileWidth, bounds.right)};
    } else {
        // With 4x4 tiles on a 10 wide, 5 high image, right edges run 4, 8, 10; then this band
        // covers row 4 alone.
        next = Rect64{current.bottom, bounds.left, std::min(current.bottom + tileHeight, bounds.bottom),
                      std::min(bounds.left + tileWidth, bounds.right)};
    }
    if (next.Width() * next.Height() != current.Width() * current.Height()) {
        rowBytes = uint64_t(next.Width());
        planes.assign(pixels.planes.size(), std::vector<uint8_t>(rowBytes * uint64_t(next.Height())));
        ++allocations;
    }
    current = next;
    for (size_t c = 0; c < planes.size(); ++c)
        for (int64_t y = 0; y < current.Height(); ++y)
            std::memcpy(&planes[c][uint64_t(y) * rowBytes],
                        &pixels.planes[c][uint64_t(current.top + y) * pixels.width + uint64_t(current.left)],
                        size_t(current.Width()));
    return true;
}

}  // namespace platform::imaging
