#pragma once
// Reads a reduced image rectangle by rectangle into planar buffers of its own:
// tiles of one width run left to right, then the next band below.

#include <cstdint>
#include <vector>

#include "platform/imaging/Document.h"

namespace platform::imaging {

struct Rect64 {
    int64_t top = 0, left = 0, bottom = 0, right = 0;
    int64_t Width() const { return right - left; }
    int64_t Height() const { return bottom - top; }
};

class TileReader {
public:
    TileReader(const Reduced& pixels, int64_t tileWidth, int64_t tileHeight);
    // Answers whether a further rectangle was read.
    bool Next();

    Rect64 current;
    uint64_t rowBytes = 0;
    std::vector<std::vector<uint8_t>> planes;
    uint32_t allocations = 0;  // how often the buffers were (re)made

private:
    const Reduced& pixels;
    Rect64 bounds;
    int64_t tileWidth, tileHeight;
};

}  // namespace platform::imaging
