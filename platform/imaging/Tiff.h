#pragma once
// TIFF files through libtiff: the first image, read as RGBA band by band and reduced by
// area averaging like a document's composite.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/Document.h"

namespace platform::imaging {

// Most pixels of a TIFF image read whole (256 MiB of RGBA).
constexpr uint64_t kMaxTIFFPixels = uint64_t(1) << 26;

struct TIFFInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mode = 0;  // image mode of the photometric interpretation (ImageMode)
    double resolution = 0;
    std::vector<uint8_t> icc;
    std::vector<uint8_t> xmp;  // the packet of tag 700, as stored
};

// The first image's facts without its pixels; raises DocumentError when the file is not
// a readable TIFF.
void ReadTIFFInfo(const std::string& path, TIFFInfo& info);

// Raises DocumentError when the file cannot be read or is too large. What the reading
// holds is reserved through `reserve` before it is allocated. Different files may be
// read on different threads at once. `stop` is asked between bands of strips or tiles;
// what it throws ends the reading and reaches the caller.
Reduced ReduceTIFF(const std::string& path, uint32_t size, TIFFInfo& info, const ReserveBytes& reserve = {},
                   const StopCheck& stop = {});

}  // namespace platform::imaging
